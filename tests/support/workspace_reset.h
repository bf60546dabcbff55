// Returning a used interpreter to the workspace it had after init, for harnesses that run
// many inputs in one process (the fuzz targets and the node leak check of the script
// cases): every name's procedure, value, property list and flags, the printer, the open
// files and the transcript, the top level's flags, the turtle and the pen, and the pending
// flow and error state.
#pragma once

#include <cstddef>

// Remembers the workspace as it is now (call right after init).
void workspace_snapshot();
// Puts back what workspace_snapshot saw; names made since then are left with nothing.
void workspace_restore();
