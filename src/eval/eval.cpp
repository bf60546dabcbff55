// The evaluator state machine, procedure entry and binding, and the states of the control
// primitives. The continuation stack is private to one evaluator run: a record of one of
// the frame kinds per saved state, each kind a struct whose fields say what is counted.
#include "eval/eval.h"

#include <cassert>
#include <cstring>
#include <new>
#include <type_traits>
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

EvalState ev;
NODE this_line = NIL;

namespace {
std::vector<FIXNUM> global_repcount(128, 0);
} // namespace

FIXNUM current_repcount() { return global_repcount[ev.global_repcount_index]; }
void count_repeat_round() { global_repcount[ev.global_repcount_index]++; }
void claim_repcount_slot() {
    ev.global_repcount_index++;
    if ((size_t)ev.global_repcount_index >= global_repcount.size())
        global_repcount.resize(global_repcount.size() * 2, 0);
    global_repcount[ev.global_repcount_index] = 1;
}
void release_repcount_slot() {
    if (ev.global_repcount_index > 0) ev.global_repcount_index--;
}

void init_evaluator() {
    ev.output_node = valref(Unbound);
    ev.throw_node = valref(Unbound);
    ev.template_inputs = NIL;
}

void reset_evaluator() {
    reset_args(0);
    for (NODE counted : {ev.last_line, ev.output_node, ev.throw_node, ev.didnt_get_output.line,
                         ev.template_inputs})
        deref(counted);
    ev = EvalState{};
    init_evaluator();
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
bool not_local(NODE name, var_mark mark) { return binding_absent(name, ev.var, mark); }

void tell_shadow(NODE name) {
    if (flagp(name, FLAG_VAL_STEPPED)) err_logo(ERR_SHADOWED_BY_LOCAL, name);
}

void save_name(NODE name, var_mark mark) {
    if (not_local(name, mark)) push_binding(name);
    tell_shadow(name);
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
// ---- the continuation stack and its frame kinds ----------------------------------------
// A counted reference held by a frame: it takes one count when the frame is pushed and
// hands it to a register when the frame is popped. Plain NODE fields of a frame hold case
// objects (or NIL), which live for the whole run and are saved without counting.
struct Held {
    NODE nd;
    static Held of(NODE n) { return {valref(n)}; }
    // The register's count moves to the frame and the register is left empty: for
    // registers whose value is dead until the frame is popped.
    static Held moved(NodeRef &reg) { return {reg.release_counted()}; }
    // Into a register that owns one count.
    void into(NODE &reg) const {
        deref(reg);
        reg = nd;
    }
    void into(NodeRef &reg) const { reg.adopt_counted(nd); }
};

// A saved value_request: only its line is counted.
struct SavedRequest {
    NODE fun, ufun;
    Held line;
    static SavedRequest of(const value_request &r) { return {r.fun, r.ufun, Held::of(r.line)}; }
    void into(value_request &r) const {
        line.into(r.line);
        r.ufun = ufun;
        r.fun = fun;
    }
};

// tailcall, val_status and ift_iff_flag (each a small number, -512 to 511) in one 32-bit
// word, so that a frame that saves all three stays narrow.
struct Statuses {
    int tailcall : 10;
    int val_status : 10;
    int ift_iff_flag : 10;
};

// The evaluator's caller (cont_done).
struct RunFrame {
    var_mark var;
    Held this_line;
    NODE fun, ufun;
};

// A top-level line being run (cont_line_finished).
struct LineFrame {
    Held line;
};

// An instruction in the middle of a sequence: the rest of the sequence and the context it
// goes on in (cont_after_instruction).
struct InstructionFrame {
    Held unev;
    NODE fun, ufun, last_ufun;
    Held this_line, last_line;
    var_mark var;
    int val_status, ift_iff_flag;
};

// The context a call's inputs (or an optional input's default) are evaluated in, put back
// when they are done.
struct CallContext {
    NODE fun, ufun, last_ufun, didnt_output_name;
    var_mark var;
    Held this_line, last_line;
    SavedRequest request;
    static CallContext save() {
        return {ev.fun,
                ev.ufun,
                ev.last_ufun,
                ev.didnt_output_name,
                ev.var,
                Held::of(::this_line),
                Held::of(ev.last_line),
                SavedRequest::of(ev.didnt_get_output)};
    }
    void restore() const {
        request.into(ev.didnt_get_output);
        ev.didnt_output_name = didnt_output_name;
        last_line.into(ev.last_line);
        this_line.into(::this_line);
        ev.last_ufun = last_ufun;
        ev.ufun = ufun;
        ev.fun = fun;
        ev.var = var;
    }
};

// A call whose inputs are being evaluated: every input starts from the same context and
// gets it back afterwards, so it is saved once for all of them (cont_after_input reads it
// in place).
struct ArgsFrame {
    CallContext context;
    Statuses statuses;
};

// One input being evaluated: the values so far and the inputs still to come
// (cont_after_input).
struct InputFrame {
    Held argl, unev;
};

// A macro's call, waiting for the list it outputs (cont_macro_result).
struct MacroFrame {
    int val_status, tailcall;
};

// A user macro called as an input: its list runs in the caller's context, saved here
// (cont_macro_input_result).
struct MacroInputFrame {
    NODE ufun;
    Held this_line;
    NODE didnt_output_name;
    SavedRequest request;
    int val_status;
};

// A traced procedure, waiting to report its exit (cont_trace_exit).
struct TraceExitFrame {
    NODE fun;
};

// A procedure entry evaluating the default of an optional input (cont_after_default).
struct DefaultFrame {
    CallContext context;
    var_mark entry_mark;
    Held formals, argl;
    int val_status, ift_iff_flag;
};

// A round of "repeat" or "forever" (cont_repeat_next); `repcount` -1 for forever.
struct RepeatFrame {
    Held lst;
    FIXNUM repcount;
    int val_status, tailcall;
};

// What the list of "catch" or of a template runs in place of, put back when it ends: what
// the context wants and who waits for a value.
struct ListContext {
    NODE didnt_output_name;
    SavedRequest request;
    int val_status, tailcall;
    static ListContext save() {
        return {ev.didnt_output_name, SavedRequest::of(ev.didnt_get_output), ev.val_status,
                ev.tailcall};
    }
    void restore() const {
        ev.tailcall = tailcall;
        ev.val_status = val_status;
        request.into(ev.didnt_get_output);
        ev.didnt_output_name = didnt_output_name;
    }
};

// A "catch" running its list (cont_catch_end).
struct CatchFrame {
    Held tag;
    NODE fun;
    ListContext context;
};

// A template using "?" (cont_template_done): the template inputs it shadows.
struct TemplateFrame {
    Held template_inputs;
    ListContext context;
};

// The continuation stack of one evaluator run: records of the frame kinds above, each
// pushed whole (with the label to go on with above it, where there is one) and popped
// whole by the state its label names. Builds with assertions also store each record's
// kind above it and check it when the record is read.
class EvalStack {
    using Word = uintptr_t;
#ifdef NDEBUG
    static constexpr size_t kind_words = 0;
#else
    static constexpr size_t kind_words = 1;
#endif
    template <class F>
    static constexpr size_t words = (sizeof(F) + sizeof(Word) - 1) / sizeof(Word);
    template <class F> static Word kind() {
        static const char id = 0;
        return reinterpret_cast<Word>(&id);
    }

  public:
    EvalStack() : base_(new Word[64]), top_(base_), end_(base_ + 64) {}
    ~EvalStack() {
        mem_note_external(-(ptrdiff_t)(noted_ * sizeof(Word)));
        delete[] base_;
    }
    EvalStack(const EvalStack &) = delete;
    EvalStack &operator=(const EvalStack &) = delete;

    template <class F> __attribute__((always_inline)) void push(const F &f) {
        Word *p = room(words<F> + kind_words);
        put(p, f);
        top_ = p + words<F> + kind_words;
    }
    // `f` with the continuation to go on with when the state it was pushed for ends.
    template <class F> __attribute__((always_inline)) void push(const F &f, int label) {
        Word *p = room(words<F> + kind_words + 1);
        put(p, f);
        p[words<F> + kind_words] = static_cast<Word>(label);
        top_ = p + words<F> + kind_words + 1;
    }
    void push_label(int label) {
        Word *p = room(1);
        *p = static_cast<Word>(label);
        top_ = p + 1;
    }
    int pop_label() { return static_cast<int>(*--top_); }
    // The record on top, left in place.
    template <class F> __attribute__((always_inline)) F top() const {
        const Word *p = top_ - kind_words - words<F>;
        assert(kind_words == 0 || p[words<F>] == kind<F>());
        F f;
        std::memcpy(&f, p, sizeof(F));
        return f;
    }
    template <class F> __attribute__((always_inline)) F pop() {
        F f = top<F>();
        top_ -= words<F> + kind_words;
        return f;
    }

  private:
    template <class F> __attribute__((always_inline)) static void put(Word *p, const F &f) {
        static_assert(std::is_trivially_copyable_v<F> && alignof(F) <= alignof(Word));
        std::memcpy(p, &f, sizeof(F));
        if constexpr (kind_words != 0) p[words<F>] = kind<F>();
    }
    // Where `n` more words go.
    __attribute__((always_inline)) Word *room(size_t n) {
        if (__builtin_expect((size_t)(end_ - top_) < n, 0)) grow(n);
        return top_;
    }
    // The first 64 words count against the node cap once the stack outgrows them.
    __attribute__((noinline)) void grow(size_t n) {
        const size_t used = (size_t)(top_ - base_);
        size_t cap = (size_t)(end_ - base_) * 2;
        while (cap - used < n)
            cap *= 2;
        Word *fresh = new Word[cap];
        std::memcpy(fresh, base_, used * sizeof(Word));
        delete[] base_;
        base_ = fresh;
        top_ = fresh + used;
        end_ = fresh + cap;
        mem_note_external((ptrdiff_t)((cap - noted_) * sizeof(Word)));
        noted_ = cap;
    }
    Word *base_, *top_, *end_;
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
        : mark_(ev.var_stack), var_(ev.var), fun_(ev.fun), ufun_(ev.ufun), line_(this_line),
          tail_(ev.tailcall), ift_(ev.ift_iff_flag), repcount_(ev.global_repcount_index),
          indent_(ev.trace_indent), frames_(vm_height()) {}
    ~EvalExitGuard() {
        if (!armed_) return;
        vm_unwind_to(frames_);
        reset_args(mark_);
        ev.var = var_;
        ev.fun = fun_;
        ev.ufun = ufun_;
        _reref(this_line, line_.get());
        ev.tailcall = tail_;
        ev.ift_iff_flag = ift_;
        ev.global_repcount_index = repcount_;
        ev.trace_indent = indent_;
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
    if (ev.val_status >= VS_REPEAT_BODY || ev.tailcall == 0) return false;
    if ((stopping_flag == FLOW_NORMAL || stopping_flag == FLOW_STOP) && ev.output_node != Unbound)
        _reref(ev.output_node, Unbound);
    if (stopping_flag != FLOW_STOP && stopping_flag != FLOW_OUTPUT) return false;
    stopping_flag = FLOW_NORMAL;
    val = ev.output_node;
    if (val.get() != Unbound && ev.val_status < VS_BODY_OUTPUTS)
        err_logo(ERR_WHAT_TO_DO_CALLER, val);
    return true;
}
} // namespace

NODE evaluator(NODE list, labels where) {
    EvalExitGuard exit_guard;
    EvalStack stk;
    const int caller_tailcall = ev.tailcall;
    const int caller_ift = ev.ift_iff_flag;

    NodeRef exp, val(Unbound), proc, argl, unev, lst(list), formals, parm, catch_tag;
    var_mark entry_mark = 0;
    FIXNUM repcount = 0;
    VmHandover handover;
    int cont = cont_done;

#define NEWCONT(label)                                                                             \
    do {                                                                                           \
        stk.push_label(cont);                                                                      \
        cont = (label);                                                                            \
    } while (0)
    // Pushes a frame and makes `label` the state that pops it.
#define PUSH_CONT(label, ...)                                                                      \
    do {                                                                                           \
        stk.push(__VA_ARGS__, cont);                                                               \
        cont = (label);                                                                            \
    } while (0)
#define FETCH goto fetch_cont

    stk.push(RunFrame{ev.var, Held::of(this_line), ev.fun, ev.ufun}, cont);
    ev.var = ev.var_stack;
    switch (where) {
    case cont_run_line: goto run_line;
    default: goto run_list;
    }

fetch_cont : {
    int label = cont;
    cont = stk.pop_label();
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
    case cont_macro_input_result: goto macro_input_result;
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

done : {
    ev.tailcall = caller_tailcall;
    ev.ift_iff_flag = caller_ift;
    const auto f = stk.pop<RunFrame>();
    ev.ufun = f.ufun;
    ev.fun = f.fun;
    reset_args(ev.var);
    f.this_line.into(this_line);
    ev.var = f.var;
    exit_guard.dismiss();
    return val.release_uncounted();
}

    // ---- lines and lists ---------------------------------------------------------------
run_line:
    PUSH_CONT(cont_line_finished, LineFrame{Held::of(lst)});
    _reref(this_line, lst);
    goto run_list;

line_finished:
    if (val.get() != Unbound && !throwing()) err_logo(ERR_WHAT_TO_DO, val);
    val = NIL;
    stk.pop<LineFrame>().line.into(lst);
    lst = NIL;
    FETCH;

run_list:
    ensure_tree(lst);
    if (!is_tree(lst)) {
        val = Unbound;
        FETCH;
    }
    if (ev.val_status == VS_REPEAT_BODY && vm_enabled() && stopping_flag == FLOW_NORMAL &&
        !(ev.ufun && flagp(ev.ufun, FLAG_PROC_STEPPED)) && vm_enter_loop_body(lst, handover))
        goto code_handover;
    unev = tree_of(lst);
    val = Unbound;
    goto eval_sequence;

    // ---- the sequence loop -------------------------------------------------------------
eval_sequence:
    if (stopping_flag != FLOW_NORMAL || val.get() != Unbound) FETCH;
    if (nodetype(unev) == NODE_LINE) {
        _reref(this_line, getobject(unev));
        if (ev.ufun && flagp(ev.ufun, FLAG_PROC_STEPPED)) step_pause();
    }
    exp = car(unev);
    unev = cdr(unev);
    if (is_cons(exp.get()) && is_caseobj(car(exp)) &&
        nodetype(proc_of(car(exp))) == NODE_TAIL_PRIM && cdr(exp) != NIL &&
        cadr(exp) != Not_Enough_Node) {
        NODE word = car(exp);
        if (same_object(word, Output) || same_object(word, Op)) {
            set_request(ev.didnt_get_output, word, ev.ufun, this_line);
            ev.didnt_output_name = NIL;
            if (ev.val_status == VS_BODY_OUTPUTS || ev.val_status == VS_BODY_MAYBE) {
                ev.val_status = VS_VALUE;
                exp = cadr(exp);
                goto eval_tail;
            }
            if (ev.ufun == NIL) {
                err_logo(ERR_ONLY_IN_PROCEDURE, word);
                val = Unbound;
                FETCH;
            }
            if (ev.val_status == VS_COMMAND || ev.val_status == VS_VALUE) {
                ev.val_status = VS_VALUE;
                exp = cadr(exp);
                unev = NIL;
                goto non_tail_eval;
            }
        } else {
            ev.didnt_output_name = ev.fun;  // blamed if the value wanted from this call never comes
            ev.val_status = VS_MAYBE_VALUE; // .maybeoutput
            exp = cadr(exp);
            goto eval_tail;
        }
    } else if (is_call_of(exp, Stop) && nodetype(proc_of(car(exp))) == NODE_TAIL_PRIM) {
        if (ev.ufun == NIL) {
            err_logo(ERR_ONLY_IN_PROCEDURE, car(exp));
            val = Unbound;
            FETCH;
        }
        if (ev.val_status == VS_COMMAND || ev.val_status == VS_BODY_MAYBE) {
            val = Unbound;
            FETCH;
        }
        if (ev.val_status == VS_VALUE || ev.val_status == VS_BODY_OUTPUTS) {
            ev.didnt_output_name = ev.fun;
            val = Unbound;
            FETCH;
        }
    }
    if (unev.get() == NIL) {
        if (ev.val_status == VS_BODY_OUTPUTS) {
            ev.didnt_output_name = ev.fun;
            unev = Unbound;
            goto non_tail_eval;
        }
        // The body of a loop runs again in the same frame: a procedure (or a list a macro
        // runs) at its end gets a frame of its own, so the bindings it makes are undone
        // before the next round.
        if (ev.val_status == VS_REPEAT_BODY && is_cons(exp.get()) && nodetype(exp) == NODE_CONS &&
            is_caseobj(car(exp)) &&
            (is_list(proc_of(car(exp))) || nodetype(proc_of(car(exp))) == NODE_MACRO_PRIM))
            goto non_tail_eval;
        goto eval_tail;
    }
    if (is_call_of(car(unev), Stop)) {
        if ((ev.val_status == VS_COMMAND || ev.val_status == VS_BODY_MAYBE) && ev.ufun != NIL)
            goto eval_tail;
        if (ev.val_status < VS_REPEAT_BODY) {
            ev.didnt_output_name = ev.fun;
            goto eval_tail;
        }
    }

non_tail_eval:
    PUSH_CONT(cont_after_instruction,
              InstructionFrame{Held::moved(unev), ev.fun, ev.ufun, ev.last_ufun,
                               Held::of(this_line), Held::of(ev.last_line), ev.var, ev.val_status,
                               ev.ift_iff_flag});
    ev.var = ev.var_stack;
    ev.tailcall = 0;
    goto eval_dispatch;

after_instruction : {
    reset_args(ev.var);
    const auto f = stk.pop<InstructionFrame>();
    ev.var = f.var;
    f.last_line.into(ev.last_line);
    f.this_line.into(this_line);
    ev.last_ufun = f.last_ufun;
    ev.ufun = f.ufun;
    if (ev.dont_fix_ift) {
        ev.dont_fix_ift = 0;
    } else {
        ev.val_status = f.val_status;
        ev.ift_iff_flag = f.ift_iff_flag;
    }
    ev.fun = f.fun;
    f.unev.into(unev);
}
    if (stopping_flag == FLOW_SPLICE) {
        if (unev.get() == Unbound) unev = NIL;
        unev = append(val, unev);
        val = Unbound;
        stopping_flag = FLOW_NORMAL;
        if (unev.get() == NIL) FETCH;
        goto eval_sequence;
    }
    if (ev.val_status < VS_REPEAT_BODY) {
        if (stopping_flag == FLOW_NORMAL || stopping_flag == FLOW_STOP)
            _reref(ev.output_node, Unbound);
        if (stopping_flag == FLOW_STOP || stopping_flag == FLOW_OUTPUT) {
            stopping_flag = FLOW_NORMAL;
            val = ev.output_node;
            if (val.get() != Unbound && ev.val_status < VS_BODY_OUTPUTS) {
                ev.didnt_output_name = Output;
                err_logo(ERR_DIDNT_OUTPUT, Output);
            }
            if (val.get() == Unbound && ev.val_status == VS_VALUE) {
                ev.didnt_output_name = Stop;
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
    if (unev.get() == NIL && ev.val_status == VS_REPEAT_BODY) FETCH; // the loop body's last call
    if (unev.get() == NIL || unev.get() == Unbound) {
        err_logo(ERR_DIDNT_OUTPUT, NIL);
        FETCH;
    }
    goto eval_sequence;

    // ---- expression dispatch -----------------------------------------------------------
eval_tail:
    ev.tailcall = 1;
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
        if (ev.tailcall == 1 && is_user_macro(car(exp))) {
            unev = NIL;
            goto non_tail_eval;
        }
        ev.fun = car(exp);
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
    stk.push(ArgsFrame{CallContext::save(), Statuses{ev.tailcall, ev.val_status, ev.ift_iff_flag}});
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
    ev.var = ev.var_stack;
    ev.tailcall = -1;
    ev.val_status = VS_VALUE;
    set_request(ev.didnt_get_output, ev.fun, ev.ufun, this_line);
    ev.didnt_output_name = NIL;
    PUSH_CONT(cont_after_input, InputFrame{Held::moved(argl), Held::moved(unev)});
    goto eval_dispatch;

after_input : {
    reset_args(ev.var);
    const auto in = stk.pop<InputFrame>();
    in.unev.into(unev);
    in.argl.into(argl);
    ev.last_call = ev.fun;
    const auto call = stk.top<ArgsFrame>().context;
    ev.fun = call.fun;
    ev.ufun = call.ufun;
    ev.last_ufun = call.last_ufun;
    if (this_line != call.this_line.nd) _reref(this_line, call.this_line.nd);
    if (ev.last_line != call.last_line.nd) _reref(ev.last_line, call.last_line.nd);
}
    while (!throwing() && val.get() == Unbound)
        val = err_logo(ERR_DIDNT_OUTPUT, NIL);
    argl = cons(val, argl);
    unev = cdr(unev);
    goto eval_arg_loop;

args_done : {
    const auto f = stk.pop<ArgsFrame>();
    f.context.restore();
    ev.tailcall = f.statuses.tailcall;
    ev.val_status = f.statuses.val_status;
    ev.ift_iff_flag = f.statuses.ift_iff_flag;
}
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
    ev.eval_count++;
    proc = proc_of(ev.fun);
    if (flagp(ev.fun, FLAG_MACRO)) {
        if (ev.tailcall == -1 && is_list(proc.get())) {
            PUSH_CONT(cont_macro_input_result,
                      MacroInputFrame{ev.ufun, Held::of(this_line), ev.didnt_output_name,
                                      SavedRequest::of(ev.didnt_get_output), ev.val_status});
        } else {
            PUSH_CONT(cont_macro_result, MacroFrame{ev.val_status, ev.tailcall});
        }
        ev.val_status = VS_VALUE;
    }
    if (proc.get() == Unbound) {
        if (ev.ufun != NIL) untreeify_proc(ev.ufun);
        val = throwing() ? Unbound : err_logo(ERR_DONT_KNOW_HOW, ev.fun);
        FETCH;
    }
    if (is_list(proc.get())) goto lambda_apply;
    if (throwing()) {
        val = Unbound;
    } else if (NODE a = car(argl), rest = cdr(argl), pair;
               nodetype(a) == NODE_INT && nodetype(car(rest)) == NODE_INT && !cdr(rest) &&
               int_pair_shortcut(proc->nprim, getint(a), getint(car(rest)), pair)) {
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
    entry_mark = ev.var_stack;
    if (__builtin_expect(!(flagp(ev.fun, FLAG_PROC_TRACED) || ev.traceflag), 1)) {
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
        print_spaces(printer.out(), ev.trace_indent);
        ev.trace_indent++;
        ndprintf(printer.out(), "( %s ", ev.fun);
        formals = proc_formals(proc);
    }
lambda_bind_loop:
    if (formals.get() == NIL || nodetype(car(formals)) == NODE_INT) goto lambda_bound;
    parm = argl.get() ? car(argl) : Unbound;
    if ((flagp(ev.fun, FLAG_PROC_TRACED) || ev.traceflag) && argl.get()) {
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
    if (flagp(ev.fun, FLAG_PROC_TRACED) || ev.traceflag) {
        if (!throwing()) print_char(printer.out(), ')');
        new_line(printer.out());
        PUSH_CONT(cont_trace_exit, TraceExitFrame{ev.fun});
    }
lambda_body:
    val = Unbound;
    ev.last_ufun = ev.ufun;
    ev.ufun = ev.fun;
    deref(ev.last_line); // the line's count moves to last_line
    ev.last_line = this_line;
    this_line = NIL;
    proc = proc_of(ev.fun);
    if (!is_list(proc.get())) FETCH;
    {
        NODE body = proc_body(proc);
        if (!is_tree(body) || car(getobject(body)) != the_generation) make_tree_from_body(body);
        if (!is_tree(body)) FETCH;
        unev = tree_of(body);
    }
    if (!throwing()) stopping_flag = FLOW_NORMAL;
    if (ev.output_node != Unbound) _reref(ev.output_node, Unbound);
    ev.val_status = ev.val_status == VS_VALUE         ? VS_BODY_OUTPUTS
                    : ev.val_status == VS_MAYBE_VALUE ? VS_BODY_MAYBE
                                                      : VS_COMMAND;
    if (vm_enabled() && !flagp(ev.ufun, FLAG_PROC_STEPPED) &&
        vm_enter_body(proc, ev.val_status, handover))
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
        PUSH_CONT(cont_repeat_next, RepeatFrame{Held::moved(rep_list), handover.rep_count,
                                                handover.rep_status, handover.rep_tail});
    }
    switch (handover.action) {
    case VmAction::ret: val.adopt_counted(handover.val); FETCH;
    case VmAction::callout:
    case VmAction::tail_callout:
        if (handover.push_resume) NEWCONT(cont_code_resume);
        ev.fun = handover.fun;
        argl.adopt_counted(handover.argl);
        ev.tailcall = handover.tailcall;
        ev.val_status = handover.val_status;
        val = Unbound;
        goto apply;
    case VmAction::deopt:
        if (handover.push_resume) NEWCONT(cont_code_resume);
        unev.adopt_counted(handover.unev);
        ev.val_status = handover.val_status;
        val = Unbound;
        goto eval_sequence;
    case VmAction::repeat_again:
        lst.adopt_counted(handover.rep_list);
        repcount = handover.rep_count;
        ev.val_status = handover.rep_status;
        ev.tailcall = handover.rep_tail;
        goto repeat_loop;
    }
    FETCH;

eval_default:
    stk.push(DefaultFrame{CallContext::save(), entry_mark, Held::of(formals), Held::of(argl),
                          ev.val_status, ev.ift_iff_flag});
    ev.var = ev.var_stack;
    ev.tailcall = -1;
    ev.val_status = VS_VALUE;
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
    const auto f = stk.pop<DefaultFrame>();
    entry_mark = f.entry_mark;
    f.argl.into(argl);
    f.formals.into(formals);
    reset_args(ev.var);
    ev.val_status = f.val_status;
    ev.ift_iff_flag = f.ift_iff_flag;
    f.context.restore();
    parm = val;
    set_value(car(car(formals)), parm);
    val = Unbound;
    goto lambda_next_formal;
}

trace_exit:
    ev.fun = stk.pop<TraceExitFrame>().fun;
    ev.trace_indent--;
    if (!throwing()) {
        print_spaces(printer.out(), ev.trace_indent);
        print_node(printer.out(), ev.fun);
        if (val.get() == Unbound) {
            print_text(printer.out(), " stops\n");
        } else {
            NodeRef shown(maybe_quote(val));
            ndprintf(printer.out(), " outputs %s\n", shown.get());
        }
    }
    FETCH;

    // ---- macros ------------------------------------------------------------------------
macro_input_result : {
    // A user macro used as an input: its list runs in the caller's context, as it does for
    // an instruction. The macro's own inputs and locals (above the input's mark) are
    // undone, and errors (a missing value among them) name the caller again.
    const auto f = stk.pop<MacroInputFrame>();
    f.request.into(ev.didnt_get_output);
    ev.didnt_output_name = f.didnt_output_name;
    f.this_line.into(this_line);
    ev.ufun = f.ufun;
    ev.tailcall = -1;
    reset_args(ev.var);
    ev.val_status = f.val_status;
    goto macro_returned;
}
macro_result : {
    const auto f = stk.pop<MacroFrame>();
    ev.tailcall = f.tailcall;
    ev.val_status = f.val_status;
}
macro_returned:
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
    if (ev.tailcall == 0) {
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
    ev.val_status = VS_MAYBE_VALUE;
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
        !(ev.ufun && flagp(ev.ufun, FLAG_PROC_STEPPED)) &&
        vm_enter_repeat(lst.get(), repcount, ev.val_status, ev.tailcall, handover))
        goto code_handover;
    PUSH_CONT(cont_repeat_next, RepeatFrame{Held::of(lst), repcount, ev.val_status, ev.tailcall});
    ev.val_status = VS_REPEAT_BODY;
    goto run_list;

repeat_next:
    if (val.get() != Unbound && !throwing()) err_logo(ERR_WHAT_TO_DO, val);
    {
        const auto f = stk.pop<RepeatFrame>();
        ev.tailcall = f.tailcall;
        ev.val_status = f.val_status;
        f.lst.into(lst);
        repcount = f.repcount;
    }
    if (settle_flow_at_control_end(val)) {
        if (repcount >= 0) release_repcount_slot();
        FETCH;
    }
    if (repcount > 0) {
        repcount--;
        global_repcount[ev.global_repcount_index]++;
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
    PUSH_CONT(cont_catch_end, CatchFrame{Held::of(catch_tag), ev.fun, ListContext::save()});
    ev.val_status = VS_MAYBE_VALUE;
    goto run_list;

catch_end : {
    const auto f = stk.pop<CatchFrame>();
    f.context.restore();
    ev.fun = f.fun; // a catch that outputs nothing is named, not what ran inside it
    f.tag.into(catch_tag);
}
    settle_flow_at_control_end(val);
    if (throwing() && compare_node(ev.throw_node, catch_tag, true) == 0) {
        _reref(ev.throw_node, Unbound);
        stopping_flag = FLOW_NORMAL;
        val = ev.output_node;
        _reref(ev.output_node, Unbound);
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
        const int saved_tail = ev.tailcall;
        ev.tailcall = 0;
        {
            NodeRef local_args(car(what));
            llocal(local_args);
        }
        ev.tailcall = saved_tail;
        NODE in = inputs;
        for (NODE n = car(what); n && in && !throwing(); n = cdr(n), in = cdr(in))
            set_value(intern(car(n)), car(in));
        val = cdr(what);
        goto macro_list;
    }
    if (is_cons(what)) {
        // a template using "?"
        NodeRef outer_inputs(ev.template_inputs);
        _reref(ev.template_inputs, inputs);
        lst = what;
        ensure_tree(lst);
        if (!is_tree(lst)) {
            _reref(ev.template_inputs, outer_inputs);
            FETCH;
        }
        unev = tree_of(lst);
        PUSH_CONT(cont_template_done,
                  TemplateFrame{Held::moved(outer_inputs), ListContext::save()});
        ev.val_status = VS_MAYBE_VALUE;
        goto eval_sequence;
    }
    {
        NODE name = intern(what);
        if (name == Unbound) FETCH;
        ev.fun = name;
    }
    if (proc_of(ev.fun) == Unbound && !throwing() && ev.fun != Null_Word && load_procedure_hook) {
        load_procedure_hook(ev.fun, false);
        if (proc_of(ev.fun) == Unbound && !throwing()) load_procedure_hook(ev.fun, true);
    }
    if (proc_of(ev.fun) == Unbound && !throwing()) err_logo(ERR_DONT_KNOW_HOW_HARD, ev.fun);
    if (throwing() || proc_of(ev.fun) == Unbound) FETCH;
    {
        NODE p = proc_of(ev.fun);
        int min, max;
        if (is_list(p)) {
            min = proc_min_args(p);
            max = proc_max_args(p);
        } else {
            if (p->nprim_info.def_args < 0) {
                err_logo(ERR_DONT_KNOW_HOW_HARD, ev.fun);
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

template_done : {
    const auto f = stk.pop<TemplateFrame>();
    f.context.restore();
    settle_flow_at_control_end(val);
    f.template_inputs.into(ev.template_inputs);
    FETCH;
}

#undef PUSH_CONT
#undef NEWCONT
#undef FETCH
}

void eval_driver(NODE line) {
    NODE result = evaluator(line, cont_run_line);
    gc_if_unused(result);
    vm_sweep_loop_bodies();
}

NODE err_eval_driver(NODE list) {
    ev.val_status = VS_MAYBE_VALUE;
    return evaluator(list, cont_run_list);
}
