// Procedures and variables: defining procedures ("to", ".macro", "define", ".defmacro"),
// reading and copying them ("text", "fulltext", "copydef"), the procedure predicates, and
// setting, reading and localising variables. A procedure record is the list
// (text source-lines minimum default maximum); its text is the formal list followed by
// the body lines.
#pragma once

#include "core/mem.h"

[[nodiscard]] NODE make_procnode(NODE text, NODE source, int min, int def, int max);

// The source lines of a procedure record: the lines as typed for "to", or (built once and
// stored in the record) the title line, body lines and "end" for "define".
NODE get_bodywords(NODE rec, NODE name);
// A title line built from the record's formals, as a list: to (or .macro) name formals.
[[nodiscard]] NODE title_line(NODE rec, NODE name);
// A parsed line that ends a definition read by "to": its first word is "end" (in any
// case), with no character quoted by a backslash.
bool is_end_line(NODE parsed);

// The first input as a name: lists and arrays are refused (recoverably).
NODE name_arg(NODE args);

// True when the variable "redefp" says primitives may be redefined.
bool redefining_primitives();

NODE lto(NODE args);
NODE lmacro(NODE args);
NODE ldefine(NODE args);
NODE ldefmacro(NODE args);
NODE ltext(NODE args);
NODE lfulltext(NODE args);
NODE lcopydef(NODE args);
NODE lmake(NODE args);
NODE llocal(NODE args);
NODE lthing(NODE args);
NODE lnamep(NODE args);
NODE lprocedurep(NODE args);
NODE lprimitivep(NODE args);
NODE ldefinedp(NODE args);
NODE lmacrop(NODE args);
