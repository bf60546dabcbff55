// The evaluator state machine, procedure entry and binding, and the states of the control
// primitives. The continuation stack is private to one evaluator run: a vector of words,
// each a counted node reference or a raw number, pushed and popped in mirror order.
#include "eval/eval.h"

#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "prims/math.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "reader/paren.h"
#include "reader/parse.h"

NODE fun = NIL, ufun = NIL, last_ufun = NIL, this_line = NIL, last_line = NIL;
NODE var_stack = NIL, var = NIL, last_call = NIL;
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

void reset_args(NODE mark) {
    while (var_stack != mark && var_stack) {
        NODE top = var_stack;
        set_value(car(top), getobject(top));
        _reref(var_stack, cdr(top));
    }
}

namespace {
// Has the current frame (between `mark` and `var`) not yet saved this name?
bool not_local(NODE name, NODE mark) {
    for (NODE cell = mark; cell && cell != var; cell = cdr(cell))
        if (same_object(car(cell), name)) return false;
    return true;
}

void tell_shadow(NODE name) {
    if (flagp(name, FLAG_VAL_STEPPED)) err_logo(ERR_SHADOWED_BY_LOCAL, name);
}

void save_name(NODE name, NODE mark) {
    if (not_local(name, mark)) {
        NODE cell = cons(name, var_stack);
        cell->nobj = valref(value_of(name));
        _reref(var_stack, cell);
    }
    tell_shadow(name);
}

void set_request(value_request &r, NODE f, NODE u, NODE l) {
    r.fun = f;
    r.ufun = u;
    _reref(r.line, l);
}

void print_spaces(FILE *strm, int n) {
    for (int i = 0; i < n; i++) print_space(strm);
}
} // namespace

void bind_name(NODE name, NODE value, NODE mark) {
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
        reg = nd;
        deref(nd);
    }
    // Case objects live for the whole run: they are saved without counting.
    void push_word_of(NODE caseobj) { push_word(reinterpret_cast<uintptr_t>(caseobj)); }
    void pop_word_of(NODE &reg) {
        reg = reinterpret_cast<NODE>(words_.back());
        words_.pop_back();
    }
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

inline bool is_user_macro(NODE caseobj) {
    return flagp(caseobj, FLAG_MACRO) && is_list(proc_of(caseobj));
}
inline bool is_call_of(NODE exp, NODE word) {
    return is_cons(exp) && nodetype(exp) != NODE_CONT && is_caseobj(car(exp)) &&
           same_object(car(exp), word);
}
} // namespace

NODE evaluator(NODE list, labels where) {
    EvalStack stk;
    const int caller_tailcall = tailcall;
    const int caller_ift = ift_iff_flag;

    NodeRef exp, val(Unbound), proc, argl, unev, lst(list), formals, parm, catch_tag;
    NODE entry_mark = NIL; // a position in var_stack, which keeps it alive
    FIXNUM repcount = 0;
    int cont = cont_done;

#define NEWCONT(label)                                                                        \
    do {                                                                                      \
        stk.push_num(cont);                                                                   \
        cont = (label);                                                                       \
    } while (0)
#define FETCH goto fetch_cont

    stk.push(var);
    stk.push(this_line);
    _reref(var, var_stack);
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
    stk.pop(var);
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
    make_tree(lst);
    if (!is_tree(lst)) {
        val = Unbound;
        FETCH;
    }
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
    stk.push(unev);
    stk.push_word_of(fun);
    stk.push_num(ift_iff_flag);
    stk.push_num(val_status);
    stk.push_word_of(ufun);
    stk.push_word_of(last_ufun);
    stk.push(this_line);
    stk.push(last_line);
    stk.push(var);
    _reref(var, var_stack);
    tailcall = 0;
    NEWCONT(cont_after_instruction);
    goto eval_dispatch;

after_instruction:
    reset_args(var);
    stk.pop(var);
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
        if (stopping_flag == FLOW_NORMAL || stopping_flag == FLOW_STOP) _reref(output_node, Unbound);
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
    case NODE_QUOTE:
        val = car(exp);
        FETCH;
    case NODE_COLON: {
        NODE name = car(exp);
        val = value_of(name);
        while (val.get() == Unbound && !throwing()) val = err_logo(ERR_HAS_NO_VALUE, name);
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
    default:
        val = exp;
        FETCH;
    }

    // ---- input evaluation --------------------------------------------------------------
eval_args:
    // Inputs that are constants or bound variables need no frame of their own: their
    // values are taken at once. Any call among the inputs takes the general path.
    {
        NODE head = NIL, tail = NIL;
        NODE e = cdr(exp);
        for (; e; e = cdr(e)) {
            NODE in = car(e);
            NODE v;
            switch (nodetype(in)) {
            case NODE_QUOTE: v = car(in); break;
            case NODE_COLON: v = value_of(car(in)); break;
            case NODE_CONS: v = Unbound; break;
            default: v = in; break;
            }
            if (v == Unbound) break;
            NODE cell = newnode(NODE_CONS);
            cell->ncar = valref(v);
            if (tail) {
                tail->ncdr = valref(cell);
            } else {
                head = cell;
            }
            tail = cell;
        }
        if (e == NIL) {
            argl = head;
            last_call = fun;
            goto apply;
        }
        gc_if_unused(head);
    }
    unev = cdr(exp);
    argl = NIL;
    stk.push_num(tailcall);
    stk.push(var);
    stk.push_num(val_status);
    stk.push_num(ift_iff_flag);
    stk.push_request(didnt_get_output);
    stk.push_word_of(didnt_output_name);
eval_arg_loop:
    if (unev.get() == NIL) goto args_done;
    exp = car(unev);
    if (exp.get() == Not_Enough_Node) {
        if (!throwing()) err_logo(ERR_NOT_ENOUGH_INPUTS, NIL);
        goto args_done;
    }
    stk.push(argl);
    stk.push(unev);
    stk.push_word_of(fun);
    stk.push_word_of(ufun);
    stk.push_word_of(last_ufun);
    stk.push(this_line);
    stk.push(last_line);
    _reref(var, var_stack);
    tailcall = -1;
    val_status = VS_VALUE;
    set_request(didnt_get_output, fun, ufun, this_line);
    didnt_output_name = NIL;
    NEWCONT(cont_after_input);
    goto eval_dispatch;

after_input:
    reset_args(var);
    stk.pop(last_line);
    stk.pop(this_line);
    stk.pop_word_of(last_ufun);
    stk.pop_word_of(ufun);
    last_call = fun;
    stk.pop_word_of(fun);
    stk.pop(unev);
    stk.pop(argl);
    while (!throwing() && val.get() == Unbound) val = err_logo(ERR_DIDNT_OUTPUT, NIL);
    argl = cons(val, argl);
    unev = cdr(unev);
    goto eval_arg_loop;

args_done:
    stk.pop_word_of(didnt_output_name);
    stk.pop_request(didnt_get_output);
    ift_iff_flag = (int)stk.pop_num();
    val_status = (int)stk.pop_num();
    stk.pop(var);
    tailcall = (int)stk.pop_num();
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
        stk.push_num(tailcall);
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
    } else {
        NODE result = proc->nprim(argl);
        val = result;
    }
    argl = NIL;
    FETCH;

    // ---- procedure entry ---------------------------------------------------------------
lambda_apply:
    check_ibm_stop();
    if (flagp(fun, FLAG_PROC_TRACED) || traceflag) {
        print_spaces(writestream, trace_indent);
        trace_indent++;
        ndprintf(writestream, "( %s ", fun);
    }
    entry_mark = var_stack;
    formals = proc_formals(proc);
lambda_bind_loop:
    if (formals.get() == NIL || nodetype(car(formals)) == NODE_INT) goto lambda_bound;
    parm = argl.get() ? car(argl) : Unbound;
    if ((flagp(fun, FLAG_PROC_TRACED) || traceflag) && argl.get()) {
        NodeRef shown(maybe_quote(car(argl)));
        print_node(writestream, shown);
        print_space(writestream);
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
    entry_mark = NIL;
    argl = NIL;
    formals = NIL;
    parm = NIL;
    if (flagp(fun, FLAG_PROC_TRACED) || traceflag) {
        if (!throwing()) print_char(writestream, ')');
        new_line(writestream);
        stk.push_word_of(fun);
        NEWCONT(cont_trace_exit);
    }
    val = Unbound;
    last_ufun = ufun;
    ufun = fun;
    _reref(last_line, this_line);
    _reref(this_line, NIL);
    proc = proc_of(fun);
    if (!is_list(proc.get())) FETCH;
    {
        NODE body = proc_body(proc);
        make_tree_from_body(body);
        if (!is_tree(body)) FETCH;
        unev = tree_of(body);
    }
    if (!throwing()) stopping_flag = FLOW_NORMAL;
    _reref(output_node, Unbound);
    val_status = val_status == VS_VALUE         ? VS_BODY_OUTPUTS
                 : val_status == VS_MAYBE_VALUE ? VS_BODY_MAYBE
                                                : VS_COMMAND;
    goto eval_sequence;

eval_default:
    stk.push_word_of(fun);
    stk.push(var);
    stk.push_word_of(ufun);
    stk.push_word_of(last_ufun);
    stk.push(this_line);
    stk.push(last_line);
    stk.push_word_of(didnt_output_name);
    stk.push_request(didnt_get_output);
    stk.push_num(ift_iff_flag);
    stk.push_num(val_status);
    _reref(var, var_stack);
    tailcall = -1;
    val_status = VS_VALUE;
    stk.push(formals);
    stk.push(argl);
    stk.push(entry_mark);
    lst = cdr(car(formals));
    if (!throwing()) make_tree(lst);
    if (!is_tree(lst)) {
        val = Unbound;
        goto after_default;
    }
    unev = tree_of(lst);
    val = Unbound;
    NEWCONT(cont_after_default);
    goto eval_sequence;

after_default: {
    NODE mark = NIL;
    stk.pop(mark);
    entry_mark = mark;
    deref(mark); // the binding stack still holds it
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
    stk.pop(var);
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
        print_spaces(writestream, trace_indent);
        print_node(writestream, fun);
        if (val.get() == Unbound) {
            print_text(writestream, " stops\n");
        } else {
            NodeRef shown(maybe_quote(val));
            ndprintf(writestream, " outputs %s\n", shown.get());
        }
    }
    FETCH;

    // ---- macros ------------------------------------------------------------------------
macro_result:
    tailcall = (int)stk.pop_num();
    val_status = (int)stk.pop_num();
    while (!is_list(val.get()) && !throwing()) val = err_logo(ERR_MACRO_RETURNED, val);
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
        make_tree(val);
        // Building the tree may fail (a procedure loaded on demand can stop with an error);
        // the error must not be overwritten by the splice.
        if (throwing()) {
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
    if (val_status < VS_REPEAT_BODY && tailcall != 0 &&
        (stopping_flag == FLOW_STOP || stopping_flag == FLOW_OUTPUT)) {
        if (stopping_flag == FLOW_STOP) _reref(output_node, Unbound);
        stopping_flag = FLOW_NORMAL;
        val = output_node;
        if (val.get() != Unbound && val_status < VS_BODY_OUTPUTS)
            err_logo(ERR_WHAT_TO_DO_CALLER, val);
        if (repcount >= 0) release_repcount_slot();
        FETCH;
    }
    if (val_status < VS_REPEAT_BODY && tailcall != 0 && stopping_flag == FLOW_NORMAL)
        _reref(output_node, Unbound);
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
        NODE cell = cons(Erract, var_stack);
        cell->nobj = valref(value_of(Erract));
        _reref(var_stack, cell);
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
    if (val_status < VS_REPEAT_BODY && tailcall != 0) {
        if (stopping_flag == FLOW_NORMAL || stopping_flag == FLOW_STOP)
            _reref(output_node, Unbound);
        if (stopping_flag == FLOW_STOP || stopping_flag == FLOW_OUTPUT) {
            stopping_flag = FLOW_NORMAL;
            val = output_node;
            if (val.get() != Unbound && val_status < VS_BODY_OUTPUTS)
                err_logo(ERR_WHAT_TO_DO_CALLER, val);
        }
    }
    if (throwing() && compare_node(throw_node, catch_tag, true) == 0) {
        _reref(throw_node, Unbound);
        stopping_flag = FLOW_NORMAL;
        val = output_node;
        _reref(output_node, Unbound);
    }
    catch_tag = NIL;
    FETCH;

    // ---- apply -------------------------------------------------------------------------
apply_cont: {
    // `fun` only ever names a procedure; what is being applied lives in `what`, counted,
    // until it is known to be a name.
    NodeRef datum(val);
    NodeRef what(car(datum));
    while (nodetype(what) == NODE_ARRAY && !throwing()) what = err_logo(ERR_DOESNT_LIKE, what);
    NodeRef inputs(cadr(datum));
    val = Unbound;
    while (!is_list(inputs.get()) && !throwing()) inputs = err_logo(ERR_DOESNT_LIKE, inputs);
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
        make_tree(lst);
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
    if (val_status < VS_REPEAT_BODY && tailcall != 0) {
        if (stopping_flag == FLOW_NORMAL || stopping_flag == FLOW_STOP)
            _reref(output_node, Unbound);
        if (stopping_flag == FLOW_STOP || stopping_flag == FLOW_OUTPUT) {
            stopping_flag = FLOW_NORMAL;
            val = output_node;
            if (val.get() != Unbound && val_status < VS_BODY_OUTPUTS)
                err_logo(ERR_WHAT_TO_DO_CALLER, val);
        }
    }
    stk.pop(template_inputs);
    FETCH;

#undef NEWCONT
#undef FETCH
}

void eval_driver(NODE line) {
    NODE result = evaluator(line, cont_run_line);
    gc_if_unused(result);
}

NODE err_eval_driver(NODE list) {
    val_status = VS_MAYBE_VALUE;
    return evaluator(list, cont_run_list);
}
