// Errors, interruption and pausing: the error reporter `err_logo`, the pending error list
// `err_mesg`, the interrupt check `check_ibm_stop`, the Halt and Pause requests, and the
// pause loop. The codes, the flow flag, the reporter's and the check's declarations are
// in core/err.h, where the layers below the evaluator see them.
#pragma once

#include <chrono>

#include "core/err.h"
#include "core/mem.h"

extern NODE err_mesg;       // the pending error list (code message procedure line), or NIL
extern int errors_reported; // error reports printed so far (warnings not counted)
extern int16_t halt_flag;
extern int16_t yield_flag;
extern int16_t to_pending;

void err_print();

// Test hook: called once per CHECK_INTERVAL interrupt checks (at each clock read), so a
// harness can bound how long one input runs by requesting a Halt. Null in the programs.
extern void (*interrupt_check_hook)();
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
