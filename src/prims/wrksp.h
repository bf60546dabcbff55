// Procedures and variables: defining procedures ("to", ".macro", "define", ".defmacro"),
// reading and copying them, and setting, reading and localising variables. A procedure
// record is the list (text source-lines minimum default maximum); its text is the formal
// list followed by the body lines.
#pragma once

#include <cstdio>

#include "core/mem.h"

extern FILE *loadstream; // where "to" reads its lines: stdin (the console) or a file
extern int IsDirty;      // procedures changed since the last save

[[nodiscard]] NODE make_procnode(NODE text, NODE source, int min, int def, int max);

NODE lto(NODE args);
NODE lmacro(NODE args);
NODE ldefine(NODE args);
NODE ldefmacro(NODE args);
NODE lmake(NODE args);
NODE llocal(NODE args);
NODE lthing(NODE args);
