// Line editing for the terminal program on a terminal (GNU readline): the history, kept
// across sessions in $XDG_STATE_HOME/tessaly/history and bounded; Tab completion of
// primitive and procedure names, and of variable names after ':' or '"'; and a Ctrl-C
// that discards the line being typed. Input is edited as UTF-8 whatever the locale says.
// The SIGINT handler stays the program's own: it sets `read_interrupted`, which the
// read loop here watches.
#pragma once

#include <csignal>
#include <string>

extern volatile sig_atomic_t read_interrupted;

namespace lineedit {

// Before the first read: the locale, the completion and the history file.
void start();
// Writes this session's entries to the history file.
void finish();

enum class Read { Line, Interrupted, End };
// Reads one line after `prompt`. A `continuation` line (inside open brackets, after a tilde)
// joins the history entry of the line before, so a multi-line entry is recalled as one.
// Interrupted: Ctrl-C; the half-typed line is gone and the cursor is on a fresh line.
// `empty` then says whether nothing had been typed.
Read read_line(const char *prompt, bool continuation, std::string &line, bool &empty);

} // namespace lineedit
