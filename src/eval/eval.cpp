// The evaluator state machine, procedure entry and binding, and the states of the control
// primitives. The continuation stack is private to one evaluator run: a vector of words,
// each a counted node reference or a raw number, pushed and popped in mirror order.
#include "eval/eval.h"

#include <new>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/bindings.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "eval/vm.h"
#include "prims/math.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "reader/paren.h"
#include "reader/parse.h"

NODE fun = NIL, ufun = NIL, last_ufun = NIL, this_line = NIL, last_line = NIL;
NODE last_call = NIL;
var_mark var_stack = 0, var = 0;
NODE didnt_output_name = NIL;
value_request didnt_get_output;
NODE output_node = NIL, throw_node = NIL;
int val_status = VS_COMMAND;
int tailcall = 0;
int ift_iff_flag = -1;
int dont_fix_ift = 0;
uint16_t eval_count = 0;
NODE template_inputs = NIL;
int16_t trace_indent = 0;
int16_t traceflag = 0;
int global_repcount_index = 0;

namespace {
std::vector<FIXNUM> global_repcount(128, 0);
} // namespace

FIXNUM current_repcount() { return global_repcount[global_repcount_index]; }
void count_repeat_round() { global_repcount[global_repcount_index]++; }
void claim_repcount_slot() {
    global_repcount_index++;
    if ((size_t)global_repcount_index >= global_repcount.size())
        global_repcount.resize(global_repcount.size() * 2, 0);
    global_repcount[global_repcount_index] = 1;
}
void release_repcount_slot() {
    if (global_repcount_index > 0) global_repcount_index--;
}

void init_evaluator() {
    output_node = valref(Unbound);
    throw_node = valref(Unbound);
    template_inputs = NIL;
}

NODE reverse(NODE list) {
    // The links are counted: the old head gains the link that the new head loses.
    NODE old_head = list, prev = NIL;
    while (list) {
        NODE next = list->ncdr;
        list->ncdr = prev;
        prev = list;
        list = next;
    }
    if (prev != old_head) {
        old_head->ref_count++;
        prev->ref_count--;
    }
    return prev;
}

NODE append(NODE a, NODE b) {
    if (!is_cons(a)) return b;
    NODE head = NIL, tail = NIL;
    for (; is_cons(a); a = cdr(a)) {
        NODE cell = newnode(NODE_CONS);
        cell->ncar = valref(car(a));
        if (tail) {
            tail->ncdr = valref(cell);
        } else {
            head = cell;
        }
        tail = cell;
    }
    tail->ncdr = valref(b);
    return head;
}

std::vector<saved_binding> binding_stack;

namespace {
size_t bindings_noted = 0; // capacity already counted against the node cap
} // namespace

void grow_binding_stack() {
    auto &b = binding_stack;
    b.reserve(b.empty() ? 64 : b.capacity() * 2);
    mem_note_external((ptrdiff_t)((b.capacity() - bindings_noted) * sizeof(saved_binding)));
    bindings_noted = b.capacity();
}

namespace {
// Has the current frame (between `var` and `mark`) not yet saved this name?
bool not_local(NODE name, var_mark mark) { return binding_absent(name, var, mark); }

void tell_shadow(NODE name) {
    if (flagp(name, FLAG_VAL_STEPPED)) err_logo(ERR_SHADOWED_BY_LOCAL, name);
}

void save_name(NODE name, var_mark mark) {
    if (not_local(name, mark)) push_binding(name);
    tell_shadow(name);
}

void set_request(value_request &r, NODE f, NODE u, NODE l) {
    r.fun = f;
    r.ufun = u;
    _reref(r.line, l);
}

void print_spaces(OutStream &strm, int n) {
    for (int i = 0; i < n; i++)
        print_space(strm);
}
} // namespace

void bind_name(NODE name, NODE value, var_mark mark) {
    save_name(name, mark);
    set_value(name, value);
}

namespace {
// The continuation stack of one evaluator run.
class EvalStack {
  public:
    EvalStack() { words_.reserve(64); }
    ~EvalStack() { mem_note_external(-(ptrdiff_t)(noted_ * sizeof(uintptr_t))); }
    void push(NODE nd) { push_word(reinterpret_cast<uintptr_t>(valref(nd))); }
    void push_num(intptr_t n) { push_word(static_cast<uintptr_t>(n)); }
    // Pops a counted reference into a register that owns one count.
    void pop(NODE &reg) {
        NODE nd = reinterpret_cast<NODE>(words_.back());
        words_.pop_back();
        deref(reg);
        reg = nd;
    }
    void pop(NodeRef &reg) {
        NODE nd = reinterpret_cast<NODE>(words_.back());
        words_.pop_back();
        reg.adopt_counted(nd);
    }
    // Moves a register's count onto the stack and leaves the register empty: for registers
    // whose value is dead until the matching pop.
    void push_moved(NodeRef &reg) { push_word(reinterpret_cast<uintptr_t>(reg.release_counted())); }
    // Case objects live for the whole run: they are saved without counting.
    void push_word_of(NODE caseobj) { push_word(reinterpret_cast<uintptr_t>(caseobj)); }
    void pop_word_of(NODE &reg) {
        reg = reinterpret_cast<NODE>(words_.back());
        words_.pop_back();
    }
    // The node saved `k` words below the top, left in place.
    NODE peek(size_t k) const { return reinterpret_cast<NODE>(words_[words_.size() - 1 - k]); }
    intptr_t pop_num() {
        intptr_t n = static_cast<intptr_t>(words_.back());
        words_.pop_back();
        return n;
    }
    void push_request(const value_request &r) {
        push_word_of(r.fun);
        push_word_of(r.ufun);
        push(r.line);
    }
    void pop_request(value_request &r) {
        pop(r.line);
        pop_word_of(r.ufun);
        pop_word_of(r.fun);
    }

  private:
    __attribute__((always_inline)) void push_word(uintptr_t w) {
        if (__builtin_expect(words_.size() == words_.capacity(), 0)) return grow_and_push(w);
        words_.push_back(w);
    }
    __attribute__((noinline)) void grow_and_push(uintptr_t w) {
        words_.push_back(w);
        mem_note_external((ptrdiff_t)((words_.capacity() - noted_) * sizeof(uintptr_t)));
        noted_ = words_.capacity();
    }
    std::vector<uintptr_t> words_;
    size_t noted_ = 0;
};

} // namespace

// Releases an input list the evaluator made (the caller holds one count on it). Cells
// only the call held go straight back to the free list; the walk stops at a cell that
// something else (a handler's result) still shares, which keeps the rest alive.
void release_args(NODE args) {
    while (args) {
        if (args->ref_count != 1 || args->node_type != NODE_CONS || args->nobj) {
            deref(args);
            return;
        }
        NODE next = args->ncdr; // its count moves from the cell to us
        deref(args->ncar);
        free_cons_cell(args);
        args = next;
    }
}

namespace {

// Calls a primitive's handler. An allocation that fails inside it (past the node cap's
// reserve, or in the heap) ends it with the "stack overflow" that passing the cap gives;
// what the handler had made so far and not stored is lost, nothing else.
__attribute__((always_inline)) inline NODE call_primitive(NODE proc, NODE args) {
    try {
        return proc->nprim(args);
    } catch (const std::bad_alloc &) {
        report_memory_exhausted();
        return Unbound;
    }
}

// Puts back what an evaluator run changes in its caller's context when an exception (an
// allocation failure in the evaluator itself) leaves it: the bindings made in it, the
// frame mark and the registers. What its stack held stays counted: a leak, not damage.
class EvalExitGuard {
  public:
    EvalExitGuard()
        : mark_(var_stack), var_(var), fun_(fun), ufun_(ufun), line_(this_line), tail_(tailcall),
          ift_(ift_iff_flag), repcount_(global_repcount_index), indent_(trace_indent),
          frames_(vm_height()) {}
    ~EvalExitGuard() {
        if (!armed_) return;
        vm_unwind_to(frames_);
        reset_args(mark_);
        var = var_;
        fun = fun_;
        ufun = ufun_;
        _reref(this_line, line_.get());
        tailcall = tail_;
        ift_iff_flag = ift_;
        global_repcount_index = repcount_;
        trace_indent = indent_;
    }
    void dismiss() { armed_ = false; }

  private:
    var_mark mark_, var_;
    NODE fun_, ufun_;
    NodeRef line_;
    int tail_, ift_, repcount_;
    int16_t indent_;
    size_t frames_;
    bool armed_ = true;
};

} // namespace

// Sums, differences, remainders and comparisons of two integers decided here, without a
// call; every other pair goes to the arithmetic's own shortcut.
bool int_pair_fast(logofunc h, FIXNUM a, FIXNUM b, NODE &result) {
    if (h == llessp) return result = a < b ? Truex : Falsex, true;
    if (h == ladd || h == lsub) {
        int64_t r = h == ladd ? (int64_t)a + b : (int64_t)a - b;
        if (r >= INT32_MIN && r <= INT32_MAX) return result = make_intnode((FIXNUM)r), true;
    } else if (h == lgreaterp) {
        return result = a > b ? Truex : Falsex, true;
    } else if (h == lequalp) {
        return result = a == b ? Truex : Falsex, true;
    } else if (h == lremainder && b != 0 && b != -1) {
        FIXNUM r = a % b; // the sign of the divisor, as the arithmetic's shortcut gives it
        if (r != 0 && (r < 0) != (b < 0)) r += b;
        return result = make_intnode(r), true;
    }
    return int_pair_shortcut(h, a, b, result);
}

namespace {

// tailcall, val_status and ift_iff_flag (each a small number, -512 to 511) saved as one
// word, ten bits each, so that the word may be as narrow as 32 bits.
inline intptr_t pack_statuses(int tail, int status, int ift) {
    return (intptr_t)((uint32_t)(tail & 0x3FF) | (uint32_t)(status & 0x3FF) << 10 |
                      (uint32_t)(ift & 0x3FF) << 20);
}
inline int status_field(intptr_t w, int shift) {
    const int v = (int)(((uintptr_t)w >> shift) & 0x3FF);
    return v >= 512 ? v - 1024 : v;
}
inline void unpack_statuses(intptr_t w, int &tail, int &status, int &ift) {
    tail = status_field(w, 0);
    status = status_field(w, 10);
    ift = status_field(w, 20);
}

} // namespace

// Does this instruction sequence end with "output", "op" or "stop" in a form the sequence
// loop intercepts? At procedure level nothing after such a sequence can run.
bool ends_body(NODE seq) {
    while (cdr(seq))
        seq = cdr(seq);
    NODE last = car(seq);
    if (nodetype(last) != NODE_CONS || !is_caseobj(car(last))) return false;
    NODE word = car(last);
    if (nodetype(proc_of(word)) != NODE_TAIL_PRIM) return false;
    if (same_object(word, Stop)) return true;
    return (same_object(word, Output) || same_object(word, Op)) && cdr(last) != NIL &&
           cadr(last) != Not_Enough_Node;
}

namespace {

// make_tree, with the check for a tree already built in this generation done inline.
inline void ensure_tree(NODE list) {
    if (__builtin_expect(tree_current(list), 1)) return;
    make_tree(list);
}

inline bool is_user_macro(NODE caseobj) {
    return flagp(caseobj, FLAG_MACRO) && is_list(proc_of(caseobj));
}
inline bool is_call_of(NODE exp, NODE word) {
    return is_cons(exp) && nodetype(exp) != NODE_CONT && is_caseobj(car(exp)) &&
           same_object(car(exp), word);
}
} // namespace

namespace {
// The flow check at the end of a control state ("repeat", "forever", "catch", a template):
// at procedure level and in tail position a "stop" or "output" that ran inside ends here,
// with its value. Returns true when it settled one.
bool settle_flow_at_control_end(NodeRef &val) {
    if (val_status >= VS_REPEAT_BODY || tailcall == 0) return false;
    if ((stopping_flag == FLOW_NORMAL || stopping_flag == FLOW_STOP) && output_node != Unbound)
        _reref(output_node, Unbound);
    if (stopping_flag != FLOW_STOP && stopping_flag != FLOW_OUTPUT) return false;
    stopping_flag = FLOW_NORMAL;
    val = output_node;
    if (val.get() != Unbound && val_status < VS_BODY_OUTPUTS) err_logo(ERR_WHAT_TO_DO_CALLER, val);
    return true;
}
} // namespace

// Pushed in place of `tailcall` (-1) for a user macro called as an input: the caller's
// `ufun`, `this_line` and request for a value lie under it.
constexpr int MACRO_INPUT = -2;

NODE evaluator(NODE list, labels where) {
    EvalExitGuard exit_guard;
    EvalStack stk;
    const int caller_tailcall = tailcall;
    const int caller_ift = ift_iff_flag;

    NodeRef exp, val(Unbound), proc, argl, unev, lst(list), formals, parm, catch_tag;
    var_mark entry_mark = 0;
    FIXNUM repcount = 0;
    VmHandover handover;
    int cont = cont_done;

#define NEWCONT(label)                                                                             \
    do {                                                                                           \
        stk.push_num(cont);                                                                        \
        cont = (label);                                                                            \
    } while (0)
#define FETCH goto fetch_cont

    stk.push_num((intptr_t)var);
    stk.push(this_line);
    var = var_stack;
    stk.push_word_of(fun);
    stk.push_word_of(ufun);
    NEWCONT(cont_done);
    switch (where) {
    case cont_run_line: goto run_line;
    default: goto run_list;
    }

fetch_cont : {
    int label = cont;
    cont = (int)stk.pop_num();
    switch (label) {
    case cont_done: goto done;
    case cont_run_line: goto run_line;
    case cont_line_finished: goto line_finished;
    case cont_run_list: goto run_list;
    case cont_apply: goto apply_cont;
    case cont_after_instruction: goto after_instruction;
    case cont_after_input: goto after_input;
    case cont_trace_exit: goto trace_exit;
    case cont_after_default: goto after_default;
    case cont_macro_result: goto macro_result;
    case cont_template_done: goto template_done;
    case cont_runresult: goto runresult;
    case cont_runresult_wrap: goto runresult_wrap;
    case cont_repeat: goto repeat_start;
    case cont_repeat_next: goto repeat_next;
    case cont_catch: goto catch_start;
    case cont_catch_end: goto catch_end;
    case cont_code_resume: goto code_resume;
    default: fatal_error(ERR_FATAL_INTERNAL);
    }
}

done:
    tailcall = caller_tailcall;
    ift_iff_flag = caller_ift;
    stk.pop_word_of(ufun);
    stk.pop_word_of(fun);
    reset_args(var);
    stk.pop(this_line);
    var = (var_mark)stk.pop_num();
    exit_guard.dismiss();
    return val.release_uncounted();

    // ---- lines and lists ---------------------------------------------------------------
run_line:
    stk.push(lst);
    _reref(this_line, lst);
    NEWCONT(cont_line_finished);
    goto run_list;

line_finished:
    if (val.get() != Unbound && !throwing()) err_logo(ERR_WHAT_TO_DO, val);
    val = NIL;
    stk.pop(lst);
    lst = NIL;
    FETCH;

run_list:
    ensure_tree(lst);
    if (!is_tree(lst)) {
        val = Unbound;
        FETCH;
    }
    if (val_status == VS_REPEAT_BODY && vm_enabled() && stopping_flag == FLOW_NORMAL &&
        !(ufun && flagp(ufun, FLAG_PROC_STEPPED)) && vm_enter_loop_body(lst, handover))
        goto code_handover;
    unev = tree_of(lst);
    val = Unbound;
    goto eval_sequence;

    // ---- the sequence loop -------------------------------------------------------------
eval_sequence:
    if (stopping_flag != FLOW_NORMAL || val.get() != Unbound) FETCH;
    if (nodetype(unev) == NODE_LINE) {
        _reref(this_line, getobject(unev));
        if (ufun && flagp(ufun, FLAG_PROC_STEPPED)) step_pause();
    }
    exp = car(unev);
    unev = cdr(unev);
    if (is_cons(exp.get()) && is_caseobj(car(exp)) &&
        nodetype(proc_of(car(exp))) == NODE_TAIL_PRIM && cdr(exp) != NIL &&
        cadr(exp) != Not_Enough_Node) {
        NODE word = car(exp);
        if (same_object(word, Output) || same_object(word, Op)) {
            set_request(didnt_get_output, word, ufun, this_line);
            didnt_output_name = NIL;
            if (val_status == VS_BODY_OUTPUTS || val_status == VS_BODY_MAYBE) {
                val_status = VS_VALUE;
                exp = cadr(exp);
                goto eval_tail;
            }
            if (ufun == NIL) {
                err_logo(ERR_ONLY_IN_PROCEDURE, word);
                val = Unbound;
                FETCH;
            }
            if (val_status == VS_COMMAND || val_status == VS_VALUE) {
                val_status = VS_VALUE;
                exp = cadr(exp);
                unev = NIL;
                goto non_tail_eval;
            }
        } else {
            didnt_output_name = fun;     // blamed if the value wanted from this call never comes
            val_status = VS_MAYBE_VALUE; // .maybeoutput
            exp = cadr(exp);
            goto eval_tail;
        }
    } else if (is_call_of(exp, Stop) && nodetype(proc_of(car(exp))) == NODE_TAIL_PRIM) {
        if (ufun == NIL) {
            err_logo(ERR_ONLY_IN_PROCEDURE, car(exp));
            val = Unbound;
            FETCH;
        }
        if (val_status == VS_COMMAND || val_status == VS_BODY_MAYBE) {
            val = Unbound;
            FETCH;
        }
        if (val_status == VS_VALUE || val_status == VS_BODY_OUTPUTS) {
            didnt_output_name = fun;
            val = Unbound;
            FETCH;
        }
    }
    if (unev.get() == NIL) {
        if (val_status == VS_BODY_OUTPUTS) {
            didnt_output_name = fun;
            unev = Unbound;
            goto non_tail_eval;
        }
        // The body of a loop runs again in the same frame: a procedure (or a list a macro
        // runs) at its end gets a frame of its own, so the bindings it makes are undone
        // before the next round.
        if (val_status == VS_REPEAT_BODY && is_cons(exp.get()) && nodetype(exp) == NODE_CONS &&
            is_caseobj(car(exp)) &&
            (is_list(proc_of(car(exp))) || nodetype(proc_of(car(exp))) == NODE_MACRO_PRIM))
            goto non_tail_eval;
        goto eval_tail;
    }
    if (is_call_of(car(unev), Stop)) {
        if ((val_status == VS_COMMAND || val_status == VS_BODY_MAYBE) && ufun != NIL)
            goto eval_tail;
        if (val_status < VS_REPEAT_BODY) {
            didnt_output_name = fun;
            goto eval_tail;
        }
    }

non_tail_eval:
    stk.push_moved(unev);
    stk.push_word_of(fun);
    stk.push_num(ift_iff_flag);
    stk.push_num(val_status);
    stk.push_word_of(ufun);
    stk.push_word_of(last_ufun);
    stk.push(this_line);
    stk.push(last_line);
    stk.push_num((intptr_t)var);
    var = var_stack;
    tailcall = 0;
    NEWCONT(cont_after_instruction);
    goto eval_dispatch;

after_instruction:
    reset_args(var);
    var = (var_mark)stk.pop_num();
    stk.pop(last_line);
    stk.pop(this_line);
    stk.pop_word_of(last_ufun);
    stk.pop_word_of(ufun);
    if (dont_fix_ift) {
        stk.pop_num();
        stk.pop_num();
        dont_fix_ift = 0;
    } else {
        val_status = (int)stk.pop_num();
        ift_iff_flag = (int)stk.pop_num();
    }
    stk.pop_word_of(fun);
    stk.pop(unev);
    if (stopping_flag == FLOW_SPLICE) {
        if (unev.get() == Unbound) unev = NIL;
        unev = append(val, unev);
        val = Unbound;
        stopping_flag = FLOW_NORMAL;
        if (unev.get() == NIL) FETCH;
        goto eval_sequence;
    }
    if (val_status < VS_REPEAT_BODY) {
        if (stopping_flag == FLOW_NORMAL || stopping_flag == FLOW_STOP)
            _reref(output_node, Unbound);
        if (stopping_flag == FLOW_STOP || stopping_flag == FLOW_OUTPUT) {
            stopping_flag = FLOW_NORMAL;
            val = output_node;
            if (val.get() != Unbound && val_status < VS_BODY_OUTPUTS) {
                didnt_output_name = Output;
                err_logo(ERR_DIDNT_OUTPUT, Output);
            }
            if (val.get() == Unbound && val_status == VS_VALUE) {
                didnt_output_name = Stop;
                err_logo(ERR_DIDNT_OUTPUT, Output);
            }
            FETCH;
        }
    }
    if (val.get() != Unbound) {
        err_logo(unev.get() == NIL ? ERR_WHAT_TO_DO_CALLER : ERR_WHAT_TO_DO, val);
        val = Unbound;
    }
    if (throwing()) goto eval_sequence;
    if (unev.get() == NIL && val_status == VS_REPEAT_BODY) FETCH; // the loop body's last call
    if (unev.get() == NIL || unev.get() == Unbound) {
        err_logo(ERR_DIDNT_OUTPUT, NIL);
        FETCH;
    }
    goto eval_sequence;

    // ---- expression dispatch -----------------------------------------------------------
eval_tail:
    tailcall = 1;
eval_dispatch:
    switch (nodetype(exp)) {
    case NODE_QUOTE: val = car(exp); FETCH;
    case NODE_COLON: {
        NODE name = car(exp);
        val = value_of(name);
        while (val.get() == Unbound && !throwing())
            val = err_logo(ERR_HAS_NO_VALUE, name);
        FETCH;
    }
    case NODE_CONS:
        if (tailcall == 1 && is_user_macro(car(exp))) {
            unev = NIL;
            goto non_tail_eval;
        }
        fun = car(exp);
        if (cdr(exp) == NIL) {
            argl = NIL;
            goto apply;
        }
        goto eval_args;
    default: val = exp; FETCH;
    }

    // ---- input evaluation --------------------------------------------------------------
eval_args:
    unev = cdr(exp);
    argl = NIL;
    stk.push_num(pack_statuses(tailcall, val_status, ift_iff_flag));
    stk.push_num((intptr_t)var);
    stk.push_request(didnt_get_output);
    stk.push_word_of(didnt_output_name);
    // Every input starts from the same context and gets it back afterwards, so it is saved
    // once for all of them (cont_after_input reads it in place).
    stk.push_word_of(fun);
    stk.push_word_of(ufun);
    stk.push_word_of(last_ufun);
    stk.push(this_line);
    stk.push(last_line);
eval_arg_loop:
    if (unev.get() == NIL) goto args_done;
    exp = car(unev);
    if (exp.get() == Not_Enough_Node) {
        // An "erract" that outputs nothing lets the report return without a throw; the call
        // must still not run short of inputs, so the report is repeated ("Erract loop").
        while (!throwing())
            err_logo(ERR_NOT_ENOUGH_INPUTS, NIL);
        goto args_done;
    }
    var = var_stack;
    tailcall = -1;
    val_status = VS_VALUE;
    set_request(didnt_get_output, fun, ufun, this_line);
    didnt_output_name = NIL;
    stk.push_moved(argl);
    stk.push_moved(unev);
    NEWCONT(cont_after_input);
    goto eval_dispatch;

after_input:
    reset_args(var);
    stk.pop(unev);
    stk.pop(argl);
    last_call = fun;
    fun = stk.peek(4);
    ufun = stk.peek(3);
    last_ufun = stk.peek(2);
    if (this_line != stk.peek(1)) _reref(this_line, stk.peek(1));
    if (last_line != stk.peek(0)) _reref(last_line, stk.peek(0));
    while (!throwing() && val.get() == Unbound)
        val = err_logo(ERR_DIDNT_OUTPUT, NIL);
    argl = cons(val, argl);
    unev = cdr(unev);
    goto eval_arg_loop;

args_done:
    stk.pop(last_line);
    stk.pop(this_line);
    stk.pop_word_of(last_ufun);
    stk.pop_word_of(ufun);
    stk.pop_word_of(fun);
    stk.pop_word_of(didnt_output_name);
    stk.pop_request(didnt_get_output);
    var = (var_mark)stk.pop_num();
    unpack_statuses(stk.pop_num(), tailcall, val_status, ift_iff_flag);
    if (throwing()) {
        val = Unbound;
        FETCH;
    }
    {
        NODE args = argl.release_uncounted();
        argl = reverse(args);
    }
    goto apply;

    // ---- apply -------------------------------------------------------------------------
apply:
    eval_count++;
    proc = proc_of(fun);
    if (flagp(fun, FLAG_MACRO)) {
        stk.push_num(val_status);
        if (tailcall == -1 && is_list(proc.get())) {
            stk.push_word_of(ufun);
            stk.push(this_line);
            stk.push_word_of(didnt_output_name);
            stk.push_request(didnt_get_output);
            stk.push_num(MACRO_INPUT);
        } else {
            stk.push_num(tailcall);
        }
        val_status = VS_VALUE;
        NEWCONT(cont_macro_result);
    }
    if (proc.get() == Unbound) {
        if (ufun != NIL) untreeify_proc(ufun);
        val = throwing() ? Unbound : err_logo(ERR_DONT_KNOW_HOW, fun);
        FETCH;
    }
    if (is_list(proc.get())) goto lambda_apply;
    if (throwing()) {
        val = Unbound;
    } else if (NODE a = car(argl), rest = cdr(argl), pair;
               nodetype(a) == NODE_INT && nodetype(car(rest)) == NODE_INT && !cdr(rest) &&
               int_pair_fast(proc->nprim, getint(a), getint(car(rest)), pair)) {
        val = pair; // two computed integers, e.g. the values of two procedure calls
    } else {
        NODE result = call_primitive(proc, argl);
        val = result;
    }
    {
        NODE args = valref(argl.get());
        argl = NIL;
        release_args(args);
    }
    FETCH;

    // ---- procedure entry ---------------------------------------------------------------
lambda_apply:
    check_ibm_stop();
    entry_mark = var_stack;
    if (__builtin_expect(!(flagp(fun, FLAG_PROC_TRACED) || traceflag), 1)) {
        // Required inputs, one value each: bound straight from the lists. Whatever is left
        // (optional or rest inputs, too few values) goes on through the loop below.
        NODE f = proc_formals(proc), a = argl.get();
        for (; f && a && is_caseobj(car(f)); f = cdr(f), a = cdr(a)) {
            NODE name = car(f);
            if (not_local(name, entry_mark)) push_binding(name);
            if (__builtin_expect(flagp(name, FLAG_VAL_STEPPED), 0)) tell_shadow(name);
            set_value(name, car(a));
        }
        if (a == NIL && (f == NIL || nodetype(car(f)) == NODE_INT)) {
            NODE args = valref(argl.get());
            argl = NIL;
            release_args(args);
            entry_mark = 0;
            goto lambda_body; // nothing ran that could have turned tracing on
        }
        formals = f;
        argl = a;
    } else {
        print_spaces(printer.out(), trace_indent);
        trace_indent++;
        ndprintf(printer.out(), "( %s ", fun);
        formals = proc_formals(proc);
    }
lambda_bind_loop:
    if (formals.get() == NIL || nodetype(car(formals)) == NODE_INT) goto lambda_bound;
    parm = argl.get() ? car(argl) : Unbound;
    if ((flagp(fun, FLAG_PROC_TRACED) || traceflag) && argl.get()) {
        NodeRef shown(maybe_quote(car(argl)));
        print_node(printer.out(), shown);
        print_space(printer.out());
    }
    if (is_caseobj(car(formals))) {
        bind_name(car(formals), parm, entry_mark);
    } else {
        NODE name = caar(formals);
        save_name(name, entry_mark);
        if (cdar(formals) == NIL) { // the rest input takes what is left
            set_value(name, argl);
            goto lambda_bound;
        }
        if (parm.get() == Unbound) goto eval_default;
        set_value(name, parm);
    }
lambda_next_formal:
    if (argl.get()) argl = cdr(argl);
    formals = cdr(formals);
    goto lambda_bind_loop;

lambda_bound:
    entry_mark = 0;
    argl = NIL;
    formals = NIL;
    parm = NIL;
    if (flagp(fun, FLAG_PROC_TRACED) || traceflag) {
        if (!throwing()) print_char(printer.out(), ')');
        new_line(printer.out());
        stk.push_word_of(fun);
        NEWCONT(cont_trace_exit);
    }
lambda_body:
    val = Unbound;
    last_ufun = ufun;
    ufun = fun;
    deref(last_line); // the line's count moves to last_line
    last_line = this_line;
    this_line = NIL;
    proc = proc_of(fun);
    if (!is_list(proc.get())) FETCH;
    {
        NODE body = proc_body(proc);
        if (!is_tree(body) || car(getobject(body)) != the_generation) make_tree_from_body(body);
        if (!is_tree(body)) FETCH;
        unev = tree_of(body);
    }
    if (!throwing()) stopping_flag = FLOW_NORMAL;
    if (output_node != Unbound) _reref(output_node, Unbound);
    val_status = val_status == VS_VALUE         ? VS_BODY_OUTPUTS
                 : val_status == VS_MAYBE_VALUE ? VS_BODY_MAYBE
                                                : VS_COMMAND;
    if (vm_enabled() && !flagp(ufun, FLAG_PROC_STEPPED) &&
        vm_enter_body(proc, val_status, handover))
        goto code_handover;
    goto eval_sequence;

    // ---- compiled bodies ---------------------------------------------------------------
code_resume : {
    NODE v = valref(val.get());
    val = NIL;
    vm_resume(v, handover);
}
code_handover:
    if (handover.push_repeat) {
        NodeRef rep_list;
        rep_list.adopt_counted(handover.rep_list);
        stk.push_num(handover.rep_count);
        stk.push(rep_list);
        stk.push_num(handover.rep_status);
        stk.push_num(handover.rep_tail);
        NEWCONT(cont_repeat_next);
    }
    switch (handover.action) {
    case VmAction::ret: val.adopt_counted(handover.val); FETCH;
    case VmAction::callout:
    case VmAction::tail_callout:
        if (handover.push_resume) NEWCONT(cont_code_resume);
        fun = handover.fun;
        argl.adopt_counted(handover.argl);
        tailcall = handover.tailcall;
        val_status = handover.val_status;
        val = Unbound;
        goto apply;
    case VmAction::deopt:
        if (handover.push_resume) NEWCONT(cont_code_resume);
        unev.adopt_counted(handover.unev);
        val_status = handover.val_status;
        val = Unbound;
        goto eval_sequence;
    case VmAction::repeat_again:
        lst.adopt_counted(handover.rep_list);
        repcount = handover.rep_count;
        val_status = handover.rep_status;
        tailcall = handover.rep_tail;
        goto repeat_loop;
    }
    FETCH;

eval_default:
    stk.push_word_of(fun);
    stk.push_num((intptr_t)var);
    stk.push_word_of(ufun);
    stk.push_word_of(last_ufun);
    stk.push(this_line);
    stk.push(last_line);
    stk.push_word_of(didnt_output_name);
    stk.push_request(didnt_get_output);
    stk.push_num(ift_iff_flag);
    stk.push_num(val_status);
    var = var_stack;
    tailcall = -1;
    val_status = VS_VALUE;
    stk.push(formals);
    stk.push(argl);
    stk.push_num((intptr_t)entry_mark);
    lst = cdr(car(formals));
    if (!throwing()) ensure_tree(lst);
    if (!is_tree(lst)) {
        val = Unbound;
        goto after_default;
    }
    unev = tree_of(lst);
    val = Unbound;
    NEWCONT(cont_after_default);
    goto eval_sequence;

after_default : {
    entry_mark = (var_mark)stk.pop_num();
    stk.pop(argl);
    stk.pop(formals);
    reset_args(var);
    val_status = (int)stk.pop_num();
    ift_iff_flag = (int)stk.pop_num();
    stk.pop_request(didnt_get_output);
    stk.pop_word_of(didnt_output_name);
    stk.pop(last_line);
    stk.pop(this_line);
    stk.pop_word_of(last_ufun);
    stk.pop_word_of(ufun);
    var = (var_mark)stk.pop_num();
    stk.pop_word_of(fun);
    parm = val;
    set_value(car(car(formals)), parm);
    val = Unbound;
    goto lambda_next_formal;
}

trace_exit:
    stk.pop_word_of(fun);
    trace_indent--;
    if (!throwing()) {
        print_spaces(printer.out(), trace_indent);
        print_node(printer.out(), fun);
        if (val.get() == Unbound) {
            print_text(printer.out(), " stops\n");
        } else {
            NodeRef shown(maybe_quote(val));
            ndprintf(printer.out(), " outputs %s\n", shown.get());
        }
    }
    FETCH;

    // ---- macros ------------------------------------------------------------------------
macro_result:
    tailcall = (int)stk.pop_num();
    if (tailcall == MACRO_INPUT) {
        // A user macro used as an input: its list runs in the caller's context, as it does
        // for an instruction. The macro's own inputs and locals (above the input's mark)
        // are undone, and errors (a missing value among them) name the caller again.
        stk.pop_request(didnt_get_output);
        stk.pop_word_of(didnt_output_name);
        stk.pop(this_line);
        stk.pop_word_of(ufun);
        tailcall = -1;
        reset_args(var);
    }
    val_status = (int)stk.pop_num();
    while (!is_list(val.get()) && !throwing())
        val = err_logo(ERR_MACRO_RETURNED, val);
    if (throwing()) {
        val = Unbound;
        FETCH;
    }
    if (nodetype(val) == NODE_CONT) {
        NEWCONT((int)val->nlabel);
        val = cdr(val);
        FETCH;
    }
macro_list:
    if (tailcall == 0) {
        ensure_tree(val);
        if (throwing()) { // a list the tree builder refused: its error stands
            val = Unbound;
            FETCH;
        }
        stopping_flag = FLOW_SPLICE;
        val = is_tree(val.get()) ? tree_of(val) : NIL;
        FETCH;
    }
    lst = val;
    goto run_list;

    // ---- runresult ---------------------------------------------------------------------
runresult:
    lst = val;
    NEWCONT(cont_runresult_wrap);
    val_status = VS_MAYBE_VALUE;
    goto run_list;

runresult_wrap:
    val = val.get() == Unbound ? NIL : cons(val, NIL);
    FETCH;

    // ---- repeat and forever ------------------------------------------------------------
repeat_start:
    lst = cdr(val);
    repcount = getint(car(val));
repeat_loop:
    val = Unbound;
    if (repcount == 0) {
        release_repcount_slot();
        FETCH;
    }
    // From the second round on (the first one built the tree) the compiled body runs the
    // rest of the loop.
    if (vm_enabled() && stopping_flag == FLOW_NORMAL && tree_current(lst.get()) &&
        !(ufun && flagp(ufun, FLAG_PROC_STEPPED)) &&
        vm_enter_repeat(lst.get(), repcount, val_status, tailcall, handover))
        goto code_handover;
    stk.push_num(repcount);
    stk.push(lst);
    stk.push_num(val_status);
    stk.push_num(tailcall);
    val_status = VS_REPEAT_BODY;
    NEWCONT(cont_repeat_next);
    goto run_list;

repeat_next:
    if (val.get() != Unbound && !throwing()) err_logo(ERR_WHAT_TO_DO, val);
    tailcall = (int)stk.pop_num();
    val_status = (int)stk.pop_num();
    stk.pop(lst);
    repcount = (FIXNUM)stk.pop_num();
    if (settle_flow_at_control_end(val)) {
        if (repcount >= 0) release_repcount_slot();
        FETCH;
    }
    if (repcount > 0) {
        repcount--;
        global_repcount[global_repcount_index]++;
    }
    check_ibm_stop();
    if (stopping_flag == FLOW_NORMAL) goto repeat_loop;
    val = Unbound;
    if (repcount >= 0) release_repcount_slot();
    FETCH;

    // ---- catch -------------------------------------------------------------------------
catch_start:
    lst = cdr(val);
    catch_tag = car(val);
    if (compare_node(catch_tag, Error, true) == 0) {
        push_binding(Erract);
        set_value(Erract, Unbound);
    }
    stk.push(catch_tag);
    stk.push_word_of(fun);
    stk.push_word_of(didnt_output_name);
    stk.push_request(didnt_get_output);
    stk.push_num(val_status);
    stk.push_num(tailcall);
    NEWCONT(cont_catch_end);
    val_status = VS_MAYBE_VALUE;
    goto run_list;

catch_end:
    tailcall = (int)stk.pop_num();
    val_status = (int)stk.pop_num();
    stk.pop_request(didnt_get_output);
    stk.pop_word_of(didnt_output_name);
    stk.pop_word_of(fun); // a catch that outputs nothing is named, not what ran inside it
    stk.pop(catch_tag);
    settle_flow_at_control_end(val);
    if (throwing() && compare_node(throw_node, catch_tag, true) == 0) {
        _reref(throw_node, Unbound);
        stopping_flag = FLOW_NORMAL;
        val = output_node;
        _reref(output_node, Unbound);
    }
    catch_tag = NIL;
    FETCH;

    // ---- apply -------------------------------------------------------------------------
apply_cont : {
    // `fun` only ever names a procedure; what is being applied lives in `what`, counted,
    // until it is known to be a name.
    NodeRef datum(val);
    NodeRef what(car(datum));
    while (nodetype(what) == NODE_ARRAY && !throwing())
        what = err_logo(ERR_DOESNT_LIKE, what);
    NodeRef inputs(cadr(datum));
    val = Unbound;
    while (!is_list(inputs.get()) && !throwing())
        inputs = err_logo(ERR_DOESNT_LIKE, inputs);
    if (throwing() || what.get() == NIL) FETCH;
    if (is_cons(what) && is_list(car(what)) && cdr(what) != NIL) {
        // a template with named inputs
        stk.push_num(tailcall);
        tailcall = 0;
        {
            NodeRef local_args(car(what));
            llocal(local_args);
        }
        tailcall = (int)stk.pop_num();
        NODE in = inputs;
        for (NODE n = car(what); n && in && !throwing(); n = cdr(n), in = cdr(in))
            set_value(intern(car(n)), car(in));
        val = cdr(what);
        goto macro_list;
    }
    if (is_cons(what)) {
        // a template using "?"
        stk.push(template_inputs);
        _reref(template_inputs, inputs);
        lst = what;
        ensure_tree(lst);
        if (!is_tree(lst)) {
            stk.pop(template_inputs);
            FETCH;
        }
        unev = tree_of(lst);
        stk.push_word_of(didnt_output_name);
        stk.push_request(didnt_get_output);
        stk.push_num(val_status);
        stk.push_num(tailcall);
        NEWCONT(cont_template_done);
        val_status = VS_MAYBE_VALUE;
        goto eval_sequence;
    }
    {
        NODE name = intern(what);
        if (name == Unbound) FETCH;
        fun = name;
    }
    if (proc_of(fun) == Unbound && !throwing() && fun != Null_Word && load_procedure_hook) {
        load_procedure_hook(fun, false);
        if (proc_of(fun) == Unbound && !throwing()) load_procedure_hook(fun, true);
    }
    if (proc_of(fun) == Unbound && !throwing()) err_logo(ERR_DONT_KNOW_HOW_HARD, fun);
    if (throwing() || proc_of(fun) == Unbound) FETCH;
    {
        NODE p = proc_of(fun);
        int min, max;
        if (is_list(p)) {
            min = proc_min_args(p);
            max = proc_max_args(p);
        } else {
            if (p->nprim_info.def_args < 0) {
                err_logo(ERR_DONT_KNOW_HOW_HARD, fun);
                FETCH;
            }
            min = p->nprim_info.min_args;
            max = p->nprim_info.max_args;
        }
        int n = (int)list_length(inputs);
        if (throwing()) FETCH; // interrupted: a circular list of inputs
        if (n < min) {
            err_logo(ERR_NOT_ENOUGH_INPUTS, NIL);
            FETCH;
        }
        if (max >= 0 && n > max) {
            err_logo(ERR_TOO_MUCH_IN_PARENS, NIL);
            FETCH;
        }
    }
    argl = copy_list(inputs); // checkers store into their cells: never the caller's list
    val = Unbound;
    goto apply;
}

template_done:
    tailcall = (int)stk.pop_num();
    val_status = (int)stk.pop_num();
    stk.pop_request(didnt_get_output);
    stk.pop_word_of(didnt_output_name);
    settle_flow_at_control_end(val);
    stk.pop(template_inputs);
    FETCH;

#undef NEWCONT
#undef FETCH
}

void eval_driver(NODE line) {
    NODE result = evaluator(line, cont_run_line);
    gc_if_unused(result);
    vm_sweep_loop_bodies();
}

NODE err_eval_driver(NODE list) {
    val_status = VS_MAYBE_VALUE;
    return evaluator(list, cont_run_list);
}
