// Fuzz target: "load" of arbitrary file contents. The input becomes a file in the scratch
// directory, loaded as the "load" primitive loads it (procedure bodies read from the file),
// within the step budget of harness.cpp.
#include <cstdio>
#include <string>

#include "core/init.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start();
    fuzz::begin_input("");
    const std::string path = fuzz::scratch_dir() + "/fuzzed.lg";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    do_execution("load \"fuzzed.lg");
    fuzz::end_input();
    return 0;
}
