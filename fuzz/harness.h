// What the interpreter fuzz targets share: a one-time start (the interpreter, a string
// console, a scratch directory, a bound on each input's running time) and the reset that
// returns the workspace to its start state after each input. The targets change the
// current directory: give the fuzzer absolute paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"

namespace fuzz {
// Starts the interpreter once per process; later calls do nothing.
void start();
// The console of the current input: its output is dropped at the next begin_input.
StringHost &console();
// Before one input: a fresh console reading `input`, a fresh running-time budget.
void begin_input(const std::string &input);
// After one input: the start workspace, no open files, the scratch directory again.
void end_input();
// The scratch directory the inputs run in (files they make land here).
const std::string &scratch_dir();
} // namespace fuzz
