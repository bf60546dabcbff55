// Typing at and running lines on a string console (see console.h).
#include "support/console.h"

#include "core/init.h"
#include "prims/print.h"
#include "reader/parse.h"

std::string type_at_console(StringHost &console, const std::string &lines) {
    set_host(&console);
    console.output.clear();
    console.input = lines;
    console.input_pos = 0;
    top_level.console_eof = false;
    console_toplevel_loop();
    top_level.console_eof = false; // the next typing starts a fresh input
    return console.output;
}

std::string run_lines(StringHost &console, const std::string &lines) {
    set_host(&console);
    console.output.clear();
    for (size_t from = 0; from < lines.size();) {
        size_t nl = lines.find('\n', from);
        if (nl == std::string::npos) nl = lines.size();
        do_execution(std::string_view(lines).substr(from, nl - from));
        from = nl + 1;
    }
    flush_console();
    return console.output;
}
