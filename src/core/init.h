// Startup and the top level: `init` builds the fixed part of the workspace (Unbound, one
// primitive node per row of the primitive table, the special words, the marker cells);
// `do_execution` runs one line of Logo text at the top level and `finish_toplevel`
// settles whatever stop or throw is left when it ends.
#pragma once

#include <string_view>

#include "core/mem.h"

// The special words, compared against by identity.
extern NODE Truex, Falsex, Left_Paren, Right_Paren, Minus_Sign, Minus_Tight, Query, To,
    Macro, Toplevel, System, Error, End, If, Ifelse, Redefp, Caseignoredp, Erract,
    Printdepthlimit, Printwidthlimit, Pause, Startup, Output, Op, Stop;

extern NODE the_generation;  // replaced to make every cached expression tree stale
extern NODE Not_Enough_Node; // stands where an input is missing in an expression tree
extern NODE current_line;    // the text of the line being (or last) executed

void init();
void do_execution(std::string_view utf8_text);
// The same for a line that is already a word (the terminal program's line reader).
void do_execution_word(NODE text);
void finish_toplevel();
// Reads console lines through the line reader and runs each at the top level, until the
// console input ends or the host is closing. Returns when it does.
void console_toplevel_loop();
// Runs a parsed line at the top level with the discipline of do_execution.
void run_toplevel_line(NODE line);
