// Word and list primitives, and the argument checkers almost every primitive uses. A
// checker reads an input from its cell of the argument list and, while the input is bad
// and no error is pending, replaces it with what `err_logo(ERR_DOESNT_LIKE, input)`
// returns (an "erract" replacement), storing the accepted value back into the cell.
#pragma once

#include "core/mem.h"

NODE bfable_arg(NODE args);
NODE list_arg(NODE args);
NODE string_arg(NODE args);
NODE char_arg(NODE args);
NODE integer_arg(NODE args);
FIXNUM int_arg(NODE args);
FLONUM float_arg(NODE args);
