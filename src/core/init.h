// Startup and the top level: `init` builds the fixed part of the workspace (Unbound, one
// primitive node per row of the primitive table, the special words, the marker cells);
// `do_execution` runs one line of Logo text at the top level and `finish_toplevel`
// settles whatever stop or throw is left when it ends.
#pragma once

#include <new>
#include <string_view>

#include "core/mem.h"

// The special words, compared against by identity.
extern NODE Truex, Falsex, Left_Paren, Right_Paren, Minus_Sign, Minus_Tight, Query, To, Macro,
    Toplevel, System, Error, End, If, Ifelse, Redefp, Caseignoredp, Erract, Printdepthlimit,
    Printwidthlimit, Pause, Startup, Output, Op, Stop;

extern NODE the_generation;  // replaced to make every cached expression tree stale
extern NODE Not_Enough_Node; // stands where an input is missing in an expression tree
extern NODE current_line;    // the text of the line being (or last) executed

// The top level's flags, one set for the session.
struct TopLevel {
    bool console_eof = false; // the console's input has ended
    bool interactive = false; // the console is a terminal: show prompts
    int IsDirty = 0;          // procedures changed since the last save
    // Set while a file of the procedure library loads: what it defines is buried, so the
    // library stays out of listings and saved workspaces, as primitives do.
    bool defining_library = false;
};
extern TopLevel top_level;

void init();
void do_execution(std::string_view utf8_text);
// The same for a line that is already a word (the terminal program's line reader).
void do_execution_word(NODE text);
void finish_toplevel();
// Reads console lines through the line reader and runs each at the top level, until the
// console input ends or the host is closing. Returns when it does.
void console_toplevel_loop();
// Runs one top-level action (a line, the start-up load, a menu command's Logo work): the
// execution count raised around it, the node cap and the Halt rule starting afresh, the
// remaining throw settled at its end. An allocation failure that reaches here (the
// evaluator puts its own state back on the way out) ends the action with
// "stack overflow"; the workspace is kept.
void toplevel_out_of_memory();
void enter_toplevel_action();
void leave_toplevel_action();
template <class F> void run_toplevel_action(F &&action) {
    struct Count {
        Count() { enter_toplevel_action(); }
        ~Count() { leave_toplevel_action(); }
    } count;
    try {
        action();
        finish_toplevel();
    } catch (const std::bad_alloc &) {
        toplevel_out_of_memory();
    }
}
