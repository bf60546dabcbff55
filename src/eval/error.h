// Errors, interruption and pausing: the error reporter `err_logo`, the pending error list
// `err_mesg`, the interrupt check `check_ibm_stop`, the Halt and Pause requests, and the
// pause loop. Logo errors are not C++ exceptions: a report sets `stopping_flag` to
// FLOW_THROW and every caller checks it (use STOP_IF_THROWING right after taking inputs).
#pragma once

#include <chrono>
#include <csignal>

#include "core/mem.h"

// The error codes with the fixed words of their messages, in code order.
#define LOGO_ERRORS(X)                                                                        \
    X(ERR_FATAL_INTERNAL, 0)                                                                  \
    X(ERR_OUT_OF_MEMORY, 1)                                                                   \
    X(ERR_STACK_OVERFLOW, 2)                                                                  \
    X(ERR_TURTLE_BOUNDS, 3)                                                                   \
    X(ERR_DOESNT_LIKE_HARD, 4)                                                                \
    X(ERR_DIDNT_OUTPUT, 5)                                                                    \
    X(ERR_NOT_ENOUGH_INPUTS, 6)                                                               \
    X(ERR_DOESNT_LIKE, 7)                                                                     \
    X(ERR_TOO_MUCH_IN_PARENS, 8)                                                              \
    X(ERR_WHAT_TO_DO, 9)                                                                      \
    X(ERR_TOO_MANY_OPEN_PARENS, 10)                                                           \
    X(ERR_HAS_NO_VALUE, 11)                                                                   \
    X(ERR_UNEXPECTED_CLOSE_PAREN, 12)                                                         \
    X(ERR_DONT_KNOW_HOW, 13)                                                                  \
    X(ERR_NO_CATCH_TAG, 14)                                                                   \
    X(ERR_ALREADY_DEFINED, 15)                                                                \
    X(ERR_STOPPING, 16)                                                                       \
    X(ERR_ALREADY_DRIBBLING, 17)                                                              \
    X(ERR_FILE_SYSTEM, 18)                                                                    \
    X(ERR_ASSUMING_IFELSE, 19)                                                                \
    X(ERR_SHADOWED_BY_LOCAL, 20)                                                              \
    X(ERR_THROW_ERROR, 21)                                                                    \
    X(ERR_IS_PRIMITIVE, 22)                                                                   \
    X(ERR_TO_IN_PROCEDURE, 23)                                                                \
    X(ERR_DONT_KNOW_HOW_HARD, 24)                                                             \
    X(ERR_WITHOUT_TEST, 25)                                                                   \
    X(ERR_UNEXPECTED_BRACKET, 26)                                                             \
    X(ERR_UNEXPECTED_BRACE, 27)                                                               \
    X(ERR_GRAPHICS_INIT, 28)                                                                  \
    X(ERR_MACRO_RETURNED, 29)                                                                 \
    X(ERR_WHAT_TO_DO_CALLER, 30)                                                              \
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
extern NODE err_mesg;        // the pending error list (code message procedure line), or NIL
extern int errors_reported;  // error reports printed so far (warnings not counted)
extern int16_t erract_errtype;
extern volatile sig_atomic_t Time_To_Halt; // 1 a Halt, 2 a hard halt, KEYBOARD_HALT
extern volatile int Time_To_Pause;
extern int16_t halt_flag;
extern int16_t yield_flag;
extern int16_t input_blocking;
extern int16_t to_pending;
extern int16_t input_mode;

inline bool throwing() { return stopping_flag == FLOW_THROW; }
#define STOP_IF_THROWING                                                                      \
    do {                                                                                      \
        if (stopping_flag == FLOW_THROW) return Unbound;                                      \
    } while (0)

// Reports an error; returns a replacement value for a recoverable error when "erract"
// supplied one, otherwise Unbound (check stopping_flag afterwards).
NODE err_logo(int code, NODE datum);
void err_print();
// Prints the fatal message and ends the program with status 1.
[[noreturn]] void fatal_error(int code);

// The interrupt check, cheap unless a request is pending or the pump is due.
int check_ibm_stop_slow();
extern int ibm_stop_countdown;
// Test hook: called once per CHECK_INTERVAL interrupt checks (at each clock read), so a
// harness can bound how long one input runs by requesting a Halt. Null in the programs.
extern void (*interrupt_check_hook)();
inline int check_ibm_stop() {
    if (--ibm_stop_countdown > 0 && !(Time_To_Halt | Time_To_Pause | Memory_Over_Cap)) return 0;
    return check_ibm_stop_slow();
}
// Sleeps for `duration` in short slices, each one an interrupt check: the front end keeps
// answering and a Halt or Pause is served at once. Returns 1 when a Halt ended it.
int sleep_interruptibly(std::chrono::nanoseconds duration);
// Requests from the front end (signal-safe: they only set flags). A Halt requested while
// another is pending, or after one was served in the same top-level action (a program
// that catches errors may catch it), is a hard halt: it ends the whole action, and no
// "catch" or "erract" sees it. request_hard_halt asks for one at once.
void request_halt();
void request_hard_halt();
void request_pause();
// What a signal handler stores in Time_To_Halt for a Halt from the keyboard (Ctrl-C) while
// a line runs. The interrupt check serves it as a hard halt when the keyboard's Halt
// before came less than two seconds earlier, otherwise as an ordinary Halt.
constexpr sig_atomic_t KEYBOARD_HALT = 3;
// The throw tags of a hard halt and of memory exhausted past the node cap's reserve:
// matched by no "catch", reported by the top level ("Stopping...", "stack overflow").
extern NODE Hard_Halt, Memory_Exhausted;
// A new top-level action: the node cap and the hard-halt rule start afresh.
void begin_toplevel_action();
// An allocation failed (past the node cap's reserve, or in the heap): the running action
// ends with "stack overflow", which no "catch" stops, for a program that caught the cap's
// first report would only fail again.
void report_memory_exhausted();

void unblock_input();
void logo_pause();

NODE lerror(NODE args);
NODE lpause(NODE args);
NODE lcontinue(NODE args);
NODE lhalt(NODE args);
NODE lyield(NODE args);
NODE lnoyield(NODE args);

// The step pause at each line of a stepped procedure: shows the line, waits for a line.
void step_pause();
