// The installed Host and the string host used by tests.
#include "host/host.h"

#include <cstdio>
#include <cstdlib>

#include "core/mem.h"

namespace {
StringHost default_host;
// Never null: set_host(nullptr) goes back to default_host, so host() needs no check.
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
    // Steps past the line feed, or stops at the end after an unended last line: "a\nb" gives "a",
    // "b", then false.
    input_pos = nl < input.size() ? nl + 1 : nl;
    return true;
}

bool read_text_line(FILE *in, std::string &line) {
    line.clear();
    // Only what shows that a line is too long for the node memory is kept of it: the whole
    // line might not fit in the process's memory at all. The reader refuses such a line.
    constexpr size_t CHECK_EVERY = 65536;
    size_t next_check = CHECK_EVERY;
    bool keep = true, any = false;
    for (int c; (c = getc_unlocked(in)) != EOF;) {
        any = true;
        if (c == '\n') break;
        if (!keep) continue;
        line.push_back((char)c);
        if (line.size() >= next_check) {
            next_check = line.size() + CHECK_EVERY;
            keep = mem_has_room(2 * line.size() * sizeof(lchar));
        }
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
