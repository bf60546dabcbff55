// The installed Host and the string host used by tests.
#include "host/host.h"

#include <cstdlib>

#include "prims/help.h"
#include "prims/print.h"

namespace {
StringHost default_host;
Host *current_host = &default_host;
} // namespace

void set_host(Host *h) { current_host = h ? h : &default_host; }
Host &host() { return *current_host; }

bool StringHost::console_read_line(std::string &line, const char *) {
    line.clear();
    if (input_pos >= input.size()) return false;
    size_t nl = input.find('\n', input_pos);
    if (nl == std::string::npos) nl = input.size();
    line.assign(input, input_pos, nl - input_pos);
    input_pos = nl < input.size() ? nl + 1 : nl;
    return true;
}

void Host::show_help(const std::string &key) { print_text(console_out, help_text(key).c_str()); }

bool read_text_line(FILE *in, std::string &line) {
    line.clear();
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&buf, &cap, in);
    if (n >= 0) line.assign(buf, (size_t)n);
    std::free(buf);
    if (n < 0) return false;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
