// Runs a piece of a test in a forked child process, so that it starts from the state the
// parent had (an interpreter that has only been initialised) and can set limits or crash
// without touching the test process.
#pragma once

#include <functional>
#include <string>

// Runs `body` in a child; what it returns is handed back as the child's output. A child
// that is killed or exits non-zero adds "<child died of signal N>" or "<exit status N>".
// The child is killed after `timeout_seconds`.
std::string run_in_child(const std::function<std::string()> &body, unsigned timeout_seconds);
