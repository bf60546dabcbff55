// Fuzz target: the evaluator. The input is typed at the console line by line; each input
// runs within a step budget (see harness.cpp) and starts from the start workspace.
#include <string>

#include "core/init.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start();
    fuzz::begin_input(std::string(reinterpret_cast<const char *>(data), size));
    console_toplevel_loop();
    fuzz::end_input();
    return 0;
}
