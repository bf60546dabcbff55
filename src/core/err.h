// The error entry and the argument checkers, as every layer sees them: the error codes,
// the flow flag, the reporter `err_logo`, the interrupt check and the checkers of primitive
// inputs. Declared here so that the node store, the words and the reader report errors
// without including anything above the core; the evaluator implements the reporter and
// the check (eval/error.cpp), the word primitives the checkers (prims/lists.cpp).
//
// Logo errors are not C++ exceptions: a report sets `stopping_flag` to FLOW_THROW and
// every caller checks it (use STOP_IF_THROWING right after taking inputs).
#pragma once

#include <csignal>
#include <cstdint>

#include "core/mem.h"

// The error codes, in code order (build_message in eval/error.cpp words their messages).
#define LOGO_ERRORS(X)                                                                             \
    X(ERR_FATAL_INTERNAL, 0)                                                                       \
    X(ERR_OUT_OF_MEMORY, 1)                                                                        \
    X(ERR_STACK_OVERFLOW, 2)                                                                       \
    X(ERR_TURTLE_BOUNDS, 3)                                                                        \
    X(ERR_DOESNT_LIKE_HARD, 4)                                                                     \
    X(ERR_DIDNT_OUTPUT, 5)                                                                         \
    X(ERR_NOT_ENOUGH_INPUTS, 6)                                                                    \
    X(ERR_DOESNT_LIKE, 7)                                                                          \
    X(ERR_TOO_MUCH_IN_PARENS, 8)                                                                   \
    X(ERR_WHAT_TO_DO, 9)                                                                           \
    X(ERR_TOO_MANY_OPEN_PARENS, 10)                                                                \
    X(ERR_HAS_NO_VALUE, 11)                                                                        \
    X(ERR_UNEXPECTED_CLOSE_PAREN, 12)                                                              \
    X(ERR_DONT_KNOW_HOW, 13)                                                                       \
    X(ERR_NO_CATCH_TAG, 14)                                                                        \
    X(ERR_ALREADY_DEFINED, 15)                                                                     \
    X(ERR_STOPPING, 16)                                                                            \
    X(ERR_ALREADY_DRIBBLING, 17)                                                                   \
    X(ERR_FILE_SYSTEM, 18)                                                                         \
    X(ERR_ASSUMING_IFELSE, 19)                                                                     \
    X(ERR_SHADOWED_BY_LOCAL, 20)                                                                   \
    X(ERR_THROW_ERROR, 21)                                                                         \
    X(ERR_IS_PRIMITIVE, 22)                                                                        \
    X(ERR_TO_IN_PROCEDURE, 23)                                                                     \
    X(ERR_DONT_KNOW_HOW_HARD, 24)                                                                  \
    X(ERR_WITHOUT_TEST, 25)                                                                        \
    X(ERR_UNEXPECTED_BRACKET, 26)                                                                  \
    X(ERR_UNEXPECTED_BRACE, 27)                                                                    \
    X(ERR_GRAPHICS_INIT, 28)                                                                       \
    X(ERR_MACRO_RETURNED, 29)                                                                      \
    X(ERR_WHAT_TO_DO_CALLER, 30)                                                                   \
    X(ERR_ONLY_IN_PROCEDURE, 31)

enum ERR_TYPES : int {
#define X(name, code) name = code,
    LOGO_ERRORS(X)
#undef X
};

// Flow flag values (`stopping_flag`).
enum FLOW_TYPES : int16_t {
    FLOW_NORMAL = 0,
    FLOW_STOP = 1,
    FLOW_OUTPUT = 2,
    FLOW_THROW = 3,
    FLOW_SPLICE = 4
};

extern int16_t stopping_flag;
inline bool throwing() { return stopping_flag == FLOW_THROW; }
#define STOP_IF_THROWING                                                                           \
    do {                                                                                           \
        if (stopping_flag == FLOW_THROW) return Unbound;                                           \
    } while (0)

// Reports an error; returns a replacement value for a recoverable error when "erract"
// supplied one, otherwise Unbound (check stopping_flag afterwards).
NODE err_logo(int code, NODE datum);
// Prints the fatal message and ends the program with status 1.
[[noreturn]] void fatal_error(int code);
// The line being run or built: an error report names it.
extern NODE this_line;
// The code of the error "erract" is handling: the same error again is an "Erract loop".
// A console read clears it.
extern int16_t erract_errtype;

// Requests from the front end (see request_halt in eval/error.h).
extern volatile sig_atomic_t Time_To_Halt; // 1 a Halt, 2 a hard halt, KEYBOARD_HALT
extern volatile int Time_To_Pause;
// The interrupt check, cheap unless a request is pending or the pump is due.
int check_ibm_stop_slow();
extern int ibm_stop_countdown;
// Counts a step; true when the check is due: the pump's turn, or a request pending. Callers
// that keep registers of their own write them back before check_ibm_stop_slow.
inline bool interrupt_due() {
    return __builtin_expect(
        --ibm_stop_countdown <= 0 || (Time_To_Halt | Time_To_Pause | Memory_Over_Cap), 0);
}
inline int check_ibm_stop() { return interrupt_due() ? check_ibm_stop_slow() : 0; }

// A checker reads an input from its cell of the argument list and, while the input is bad
// and no error is pending, replaces it with what `err_logo(ERR_DOESNT_LIKE, input)`
// returns (an "erract" replacement), storing the accepted value back into the cell.
NODE bfable_arg(NODE args);
NODE list_arg(NODE args);
NODE string_arg(NODE args);
NODE char_arg(NODE args);
NODE integer_arg(NODE args);
FIXNUM int_arg(NODE args);
FLONUM float_arg(NODE args);
