// The example programs: their headers, the list the Help menu shows, and load's lookup.
#include "prims/examples.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

#include "prims/files.h"

namespace {
// Turns the comment lines at the top of ".lg" files into ExampleProgram records and resolves
// "examples/NAME" to a file. example_programs reads each file of a folder through read_example and
// sorts the result, while example_path only checks that a file exists. Both try the folders of
// data_dirs in order and rely on each ending in a slash.
bool is_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ends_with(const std::string &s, const std::string &tail) {
    // The size test must come first: the unsigned subtraction would wrap for a shorter string and
    // compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

bool read_example(const std::string &path, ExampleProgram &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Clears what an earlier call left, so the lists do not accumulate; a failed open leaves out
    // untouched.
    out = ExampleProgram{};
    out.path = path;
    size_t slash = path.rfind('/');
    out.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (ends_with(out.name, ".lg")) out.name.resize(out.name.size() - 3);
    std::string line;
    while (std::getline(in, line) && line.rfind(";", 0) == 0) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Drops the semicolon and at most one space; a bare ";" gives an empty text.
        std::string text = line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1);
        auto field = [&](const char *key, std::string &value) {
            std::string k = std::string(key) + ": ";
            if (text.rfind(k, 0) != 0) return false;
            value = text.substr(k.size());
            return true;
        };
        std::string v;
        // The title is tested first, so an opening "; Topic: Drawing" becomes the title, not the
        // topic.
        if (out.title.empty())
            out.title = text;
        else if (field("Topic", v))
            out.topic = v;
        else if (field("Run", v))
            out.runs.push_back(v);
        else if (field("Input", v))
            out.inputs.push_back(v);
        else if (field("Output", v))
            out.outputs.push_back(v);
    }
    if (out.title.empty()) out.title = out.name;
    return true;
}

std::vector<ExampleProgram> example_programs() {
    std::vector<ExampleProgram> out;
    for (const std::string &dir : data_dirs("examples")) {
        for (const std::string &n : names_ending_in(dir, ".lg")) {
            ExampleProgram ex;
            if (read_example(dir + n, ex)) out.push_back(ex);
        }
        // Folders are not merged: the first with a readable example wins.
        if (!out.empty()) break;
    }
    std::sort(out.begin(), out.end(), [](const ExampleProgram &a, const ExampleProgram &b) {
        return a.topic != b.topic ? a.topic < b.topic : a.title < b.title;
    });
    return out;
}

std::string example_path(const std::string &name) {
    const std::string prefix = "examples/";
    if (name.rfind(prefix, 0) != 0) return "";
    std::string rest = name.substr(prefix.size());
    // A further slash is refused, which keeps the lookup inside the folder itself.
    // "examples/spiral" passes and becomes "spiral.lg" below.
    if (rest.empty() || rest.find('/') != std::string::npos || rest == "." || rest == "..")
        return "";
    if (!ends_with(rest, ".lg")) rest += ".lg";
    for (const std::string &dir : data_dirs("examples"))
        if (is_file(dir + rest)) return dir + rest;
    return "";
}
