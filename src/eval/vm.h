// Compiled procedure bodies: a body's expression tree translated into an instruction array
// run by a dispatch loop over heap frames (no host recursion per Logo call). The
// continuation machine (eval.cpp) enters it at procedure entry and gets it back through a
// hand-over for everything the compiled form leaves to it (traced, stepped and macro
// calls, optional inputs, control primitives, and whatever changed under running code).
#pragma once

#include "core/intern.h"
#include "core/mem.h"
#include "eval/eval.h"

// What the compiled code asks the machine to do when it hands over.
enum class VmAction {
    ret,          // the body (and every compiled frame of this run) ended with `val`
    callout,      // apply `fun` to `argl`, then resume the compiled caller (cont_code_resume)
    tail_callout, // apply `fun` to `argl` in tail position, in place of the ended frame
    deopt,        // go on with the sequence `unev` in the machine, in place of the frame
    repeat_again, // go on with the repeat of `rep_list`, `rep_count` rounds left, in the machine
};

struct VmHandover {
    VmAction action = VmAction::ret;
    NODE val = NIL;           // ret: counted
    NODE fun = NIL;           // callouts: the case object as written
    NODE argl = NIL;          // callouts: the evaluated inputs, counted
    NODE unev = NIL;          // deopt: counted
    int tailcall = 0;         // callouts
    int val_status = 0;       // callouts and deopt
    bool push_resume = false; // a compiled caller waits: push cont_code_resume first
    // A repeat the compiled code ran ends its round in the machine: push the repeat's state
    // and cont_repeat_next first, as the machine's own round would have them.
    bool push_repeat = false;
    NODE rep_list = NIL; // held by the compiled body while the handover is read
    FIXNUM rep_count = 0;
    int rep_status = 0, rep_tail = 0;
};

// Compilation is on unless TESSALY_NO_COMPILE is set (to anything but "0").
bool vm_enabled();
// For tests and the differential fuzzer: switches compilation on or off from now on.
void vm_set_enabled(bool on);
// The machine has bound the inputs of the procedure now in `ufun` and wants to run its
// body (current tree `body`) with `status`. False: not compiled, the machine runs it.
bool vm_enter_body(NODE body, int status, VmHandover &h);
// The machine runs `list` (its tree current) as the body of a loop (VS_REPEAT_BODY).
// False: not compiled, the machine runs it.
bool vm_enter_loop_body(NODE list, VmHandover &h);
// The machine is at the start of a round of the repeat (or forever) of `list`, whose tree
// is current, with `count` rounds left (-1: forever), in the context `status`/`tail`. The
// compiled body runs this round and the following ones. False: the machine runs it.
bool vm_enter_repeat(NODE list, FIXNUM count, int status, int tail, VmHandover &h);
// Gives the value the machine computed to the compiled frame that handed over.
void vm_resume(NODE val, VmHandover &h);
// Frame-stack height, and dropping frames above one (an evaluator left by an exception).
size_t vm_height();
void vm_unwind_to(size_t height);
// Compiled loop bodies whose list nothing else holds go (after each top-level line).
void vm_sweep_loop_bodies();
// The compiled form of a body is no longer wanted (its procedure changed).
void vm_forget(NODE body);
// Every compiled form is out of date (a new generation of trees).
void vm_forget_all();

// A primitive called by compiled code may leave the machine's registers (fun, ufun,
// this_line, ...) unwritten until something reads them: err_logo and the interrupt check
// settle them first.
extern bool vm_registers_pending;
void vm_settle_registers();
inline void settle_registers() {
    if (__builtin_expect(vm_registers_pending, 0)) vm_settle_registers();
}

// Pieces of the machine the compiled form shares.
void release_args(NODE args);
bool ends_body(NODE seq);
// A procedure of the user's defined as a macro.
inline bool is_user_macro(NODE caseobj) {
    return flagp(caseobj, FLAG_MACRO) && is_list(proc_of(caseobj));
}
