// The evaluator: one function, `evaluator`, an explicit state machine over the
// continuation states `labels`, with its own stack instead of host recursion, so Logo
// recursion is bounded by node memory alone and calls in tail position push nothing.
// It owns the evaluator globals below, procedure entry with dynamic (shallow) binding,
// tracing and stepping, and the states behind "run", "repeat", "catch" and "apply".
#pragma once

#include "core/mem.h"

enum labels : int {
    cont_done = 0,
    cont_run_line = 1,
    cont_line_finished = 2,
    cont_run_list = 3,
    cont_apply = 4,
    cont_after_instruction = 5,
    cont_after_input = 6,
    cont_trace_exit = 7,
    cont_after_default = 8,
    cont_macro_result = 9,
    cont_template_done = 10,
    cont_runresult = 11,
    cont_runresult_wrap = 12,
    cont_repeat = 13,
    cont_repeat_next = 14,
    cont_catch = 15,
    cont_catch_end = 16,
    cont_code_resume = 17,
    cont_macro_input_result = 18,
};

// What the surrounding context wants from the expression or body now running.
enum VAL_STATUS : int {
    VS_COMMAND = 0,
    VS_VALUE = 1,
    VS_BODY_OUTPUTS = 2,
    VS_BODY_MAYBE = 3,
    VS_REPEAT_BODY = 4,
    VS_MAYBE_VALUE = 5,
};

// Who waits for a value: the procedure wanting it, and the procedure and line it was in
// (only the line is counted).
struct value_request {
    NODE fun = NIL, ufun = NIL, line = NIL;
};
inline void set_request(value_request &r, NODE fun, NODE ufun, NODE line) {
    r.fun = fun;
    r.ufun = ufun;
    _reref(r.line, line);
}

// The binding stack (the values that procedure inputs and "local" shadowed, newest on top)
// is measured by its height: `var_stack` is the height now, `var` the height at which the
// current frame's bindings begin. An array of entries rather than a list of nodes, so a
// binding costs no node and no freeing.
typedef size_t var_mark;

// The evaluator's registers and flags, in one object. fun, ufun, last_ufun, last_call and
// didnt_output_name only ever hold case objects (or NIL), which live for the whole run, so
// they hold no counts; last_line, output_node, throw_node and the request's line do.
// The line being run (`this_line`) and the flow flag (`stopping_flag`) are the core's,
// which the reader and the primitives set too.
struct EvalState {
    NODE fun = NIL;       // the procedure being applied (or whose inputs are evaluated)
    NODE ufun = NIL;      // the user procedure whose body runs
    NODE last_ufun = NIL; // the user procedure that called it
    NODE last_line = NIL; // the caller's line
    NODE last_call = NIL; // the culprit of a missing value: the call that gave none
    var_mark var_stack = 0, var = 0;
    NODE didnt_output_name = NIL;
    value_request didnt_get_output; // who waits for the value now
    NODE output_node = NIL, throw_node = NIL;
    int val_status = VS_COMMAND; // what the context wants of the running expression
    int tailcall = 0;            // 1: the body's last instruction, 0: another one, -1: an input
    int ift_iff_flag = -1;       // what the last "test" found: 1 true, 0 false, -1 no test yet
    int dont_fix_ift = 0;
    uint16_t eval_count = 0;    // calls made, for the status window
    NODE template_inputs = NIL; // the inputs of the template being run ("?", "?1", ...)
    int16_t trace_indent = 0;
    int16_t traceflag = 0; // the Commander's Trace button: every procedure is traced
    int global_repcount_index = 0;
};
extern EvalState ev;
FIXNUM current_repcount();
void claim_repcount_slot();
void release_repcount_slot();
// The innermost repeat starts its next round.
void count_repeat_round();

void init_evaluator();
// A fresh session's evaluator state, between top-level actions: bindings undone, every
// register and flag as at start-up.
void reset_evaluator();
[[nodiscard]] NODE evaluator(NODE list, labels where);
// Runs a line; any value it leaves is an error. Callers set val_status first.
void eval_driver(NODE line);
// Runs a list whose value is optional ("erract") and returns the value (uncounted).
[[nodiscard]] NODE err_eval_driver(NODE list);

[[nodiscard]] NODE reverse(NODE list);
[[nodiscard]] NODE append(NODE a, NODE b);
// Saves `name` on the binding stack (unless this frame already did) and gives it `value`.
void bind_name(NODE name, NODE value, var_mark mark);
