// Word and list primitives, and the argument checkers almost every primitive uses
// (declared in core/err.h).
//
// Pieces of words ("first", "butfirst", "item", "member" ...) are windows on the whole
// word's character buffer, never copies. Primitives that walk a whole list notice a
// list made circular by ".setbf" and refuse it rather than run or grow without end.
#pragma once

#include "core/err.h"
#include "core/mem.h"

// Does the chain of cells run in a circle? (Interrupted like the walks: then false.)
bool runs_in_circle(NODE list);

// Largest array "array" makes: sizes are a 16-bit count.
constexpr FIXNUM ARRAY_MAX_SIZE = 32767;

NODE lfirst(NODE args);
NODE lbutfirst(NODE args);
NODE llast(NODE args);
NODE lbutlast(NODE args);
NODE lfirsts(NODE args);
NODE lbfs(NODE args);
NODE lfput(NODE args);
NODE llput(NODE args);
NODE llist(NODE args);
NODE lsentence(NODE args);
NODE lword(NODE args);
NODE lcount(NODE args);
NODE lemptyp(NODE args);
NODE lwordp(NODE args);
NODE llistp(NODE args);
NODE lnumberp(NODE args);
NODE larrayp(NODE args);
NODE lmemberp(NODE args);
NODE lmember(NODE args);
NODE litem(NODE args);
NODE lsetitem(NODE args);
NODE l_setitem(NODE args);
NODE larray(NODE args);
NODE lform(NODE args);
NODE lascii(NODE args);
NODE lchar_prim(NODE args);
NODE lbackslashedp(NODE args);
NODE l_setfirst(NODE args);
NODE l_setbf(NODE args);
