// Control primitives: leaving a procedure, throw and catch, conditionals, logic, running
// lists, loops, apply and "?", and the process-level bye, time, wait and shell. Most hand
// the evaluator an instruction list or a continuation node (make_cont) to run.
#pragma once

#include "core/mem.h"

// The first input as "true" (1) or "false" (0), -1 while an error is pending.
int torf_arg(NODE args);
// The first input as an instruction list (a word is parsed into one).
NODE runnable_arg(NODE args);
// The first input as a non-negative integer node, or Unbound while an error is pending.
NODE pos_int_arg(NODE args);
// Asks the front end to close the program.
void prepare_to_exit(int code);

NODE loutput(NODE args);
NODE lstop(NODE args);
NODE lthrow(NODE args);
NODE lcatch(NODE args);
NODE lif(NODE args);
NODE lifelse(NODE args);
NODE ltest(NODE args);
NODE liftrue(NODE args);
NODE liffalse(NODE args);
NODE lnot(NODE args);
NODE land(NODE args);
NODE lor(NODE args);
NODE lrun(NODE args);
NODE lrunresult(NODE args);
NODE lrepeat(NODE args);
NODE lforever(NODE args);
NODE lrepcount(NODE args);
NODE lbye(NODE args);
NODE ltime(NODE args);
NODE lwait(NODE args);
NODE lshell(NODE args);
NODE lapply(NODE args);
NODE lqm(NODE args);
