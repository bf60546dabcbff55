// Logo lines run against a string console, the way the tests drive the interpreter.
#pragma once

#include <string>

#include "host/host.h"

// Installs `console` as the host and types `lines` at it: the top level reads them
// through the line reader, continuation lines and all, until the input ends. Returns
// what they printed.
std::string type_at_console(StringHost &console, const std::string &lines);

// Installs `console` as the host and runs each line of `lines` as a top-level action of
// its own, as the Commander runs what is typed into it. Returns what they printed.
std::string run_lines(StringHost &console, const std::string &lines);
