// Control primitives.
#include "eval/coms.h"

#include <chrono>
#include <ctime>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "host/host.h"
#include "prims/math.h"
#include "prims/print.h"
#include "reader/parse.h"

// Implements the control words as handlers that mostly choose what runs next instead of running
// it. The input checkers loop until a value fits or an error is pending, and store each
// replacement from err_logo in the argument cell, so a handler must test throwing() before it
// relies on what a checker returned. Conditionals and run hand back an instruction list, while
// catch, repeat and apply hand back a continuation node that sends the evaluator to the matching
// state. Stop, output and throw travel through stopping_flag and registers in ev, which the
// evaluator settles later.
int torf_arg(NODE args) {
    for (;;) {
        NODE arg = car(args);
        if (compare_node(arg, Truex, true) == 0) return 1;
        if (compare_node(arg, Falsex, true) == 0) return 0;
        if (throwing()) return -1;
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        if (throwing()) return -1;
    }
}

NODE runnable_arg(NODE args) {
    NODE arg = car(args);
    // Parses a word as an instruction line. An array is an aggregate but no list, so it skips this
    // step and is rejected by the loop below.
    if (!is_aggregate(arg) && arg != Unbound) {
        setcar(args, parser(arg, true));
        arg = car(args);
    }
    while (!is_list(arg) && !throwing()) {
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        arg = car(args);
    }
    return arg;
}

NODE pos_int_arg(NODE args) {
    for (;;) {
        NODE arg = car(args);
        NODE num = cnv_node_to_numnode(arg);
        if (nodetype(num) == NODE_INT && getint(num) >= 0) {
            setcar(args, num);
            return num;
        }
        // A rejected conversion, such as -3 made from a word, was stored nowhere, so it is
        // released here; when num is arg itself the cell still holds it.
        if (num != arg) gc_if_unused(num);
        if (throwing()) return Unbound;
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        if (throwing()) return Unbound;
    }
}

void prepare_to_exit(int code) { host().exit_program(code == 1 ? 0 : code); }

// ---- leaving a procedure ----------------------------------------------------------------
NODE loutput(NODE args) {
    if (throwing()) return Unbound;
    stopping_flag = FLOW_OUTPUT;
    _reref(ev.output_node, car(args));
    // The value waits in ev.output_node; returning it here would make it look like the result of
    // the instruction.
    return Unbound;
}

NODE lstop(NODE) {
    if (!throwing()) stopping_flag = FLOW_STOP;
    return Unbound;
}

NODE lthrow(NODE args) {
    STOP_IF_THROWING;
    NODE tag = car(args);
    NODE value = cdr(args) ? cadr(args) : Unbound;
    // Throwing to Error goes through err_logo, so it gets a message and may run the Erract list
    // like other errors.
    if (compare_node(tag, Error, true) == 0) {
        err_logo(ERR_THROW_ERROR, value);
        return Unbound;
    }
    _reref(ev.throw_node, tag);
    stopping_flag = FLOW_THROW;
    _reref(ev.output_node, value);
    return Unbound;
}

NODE lcatch(NODE args) {
    NODE list = runnable_arg(cdr(args));
    STOP_IF_THROWING;
    // The tag becomes the head of the list: catch "x [fd 10] gives [x fd 10], which catch_start
    // splits again with car and cdr.
    NodeRef datum(cons(car(args), list));
    return make_cont(cont_catch, datum);
}

// ---- conditionals -----------------------------------------------------------------------
NODE lifelse(NODE args) {
    int cond = torf_arg(args);
    NODE yes = runnable_arg(cdr(args));
    NODE no = runnable_arg(cddr(args));
    // Needed before the choice, because the -1 of a failed check would count as true.
    STOP_IF_THROWING;
    return cond ? yes : no;
}

NODE lif(NODE args) {
    if (cddr(args) != NIL) return lifelse(args);
    int cond = torf_arg(args);
    NODE list = runnable_arg(cdr(args));
    STOP_IF_THROWING;
    return cond ? list : NIL;
}

NODE ltest(NODE args) {
    int cond = torf_arg(args);
    if (ev.tailcall != 0) return Unbound;
    if (!throwing()) ev.ift_iff_flag = cond;
    // The evaluator puts back the ift_iff_flag it saved before the instruction unless this is set;
    // without it the result would vanish as soon as test ended.
    ev.dont_fix_ift = 1;
    return Unbound;
}

namespace {
NODE run_if_test(NODE args, int wanted) {
    if (ev.ift_iff_flag < 0) return err_logo(ERR_WITHOUT_TEST, NIL);
    if (ev.ift_iff_flag == wanted) return lrun(args);
    return NIL;
}
} // namespace

NODE liftrue(NODE args) { return run_if_test(args, 1); }
NODE liffalse(NODE args) { return run_if_test(args, 0); }

// ---- logic ------------------------------------------------------------------------------
NODE lnot(NODE args) {
    int cond = torf_arg(args);
    STOP_IF_THROWING;
    return torf(!cond);
}

NODE land(NODE args) {
    // The inputs are already evaluated, so stopping at the first false only spares the rest the
    // check. No inputs gives true.
    for (NODE a = args; a && !throwing(); a = cdr(a))
        if (torf_arg(a) == 0) return Falsex;
    STOP_IF_THROWING;
    return Truex;
}

NODE lor(NODE args) {
    for (NODE a = args; a && !throwing(); a = cdr(a))
        if (torf_arg(a) == 1) return Truex;
    STOP_IF_THROWING;
    return Falsex;
}

// ---- running lists ----------------------------------------------------------------------
NODE lrun(NODE args) {
    NODE list = runnable_arg(args);
    STOP_IF_THROWING;
    return list;
}

NODE lrunresult(NODE args) {
    NODE list = lrun(args);
    STOP_IF_THROWING;
    return make_cont(cont_runresult, list);
}

// ---- loops ------------------------------------------------------------------------------
NODE lrepeat(NODE args) {
    // Claimed before the checks and released below if one fails; otherwise the evaluator's repeat
    // states release it when the loop ends.
    claim_repcount_slot();
    NODE count = pos_int_arg(args);
    NODE list = throwing() ? NIL : lrun(cdr(args));
    if (throwing()) {
        release_repcount_slot();
        return NIL;
    }
    NodeRef datum(cons(count, list));
    return make_cont(cont_repeat, datum);
}

NODE lforever(NODE args) {
    NODE list = lrun(args);
    if (throwing()) return NIL;
    // A count of -1 is never lowered and marks a loop without a repcount slot, so repcount inside
    // forever reads the enclosing slot.
    NodeRef datum(cons(make_intnode(-1), list));
    return make_cont(cont_repeat, datum);
}

NODE lrepcount(NODE) { return make_intnode(current_repcount()); }

// ---- the process ------------------------------------------------------------------------
NODE lbye(NODE) {
    prepare_to_exit(1);
    return Unbound;
}

NODE ltime(NODE) {
    std::time_t now = std::time(nullptr);
    char buf[64];
    std::tm tm_now;
    localtime_r(&now, &tm_now);
    std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tm_now);
    return make_strnode_utf8(buf);
}

NODE lwait(NODE args) {
    NODE n = pos_int_arg(args);
    STOP_IF_THROWING;
    // Sixtieths of a second, the whole count: Halt ends even the longest wait.
    using sixtieths = std::chrono::duration<int64_t, std::ratio<1, 60>>;
    if (getint(n) > 0)
        sleep_interruptibly(
            std::chrono::duration_cast<std::chrono::nanoseconds>(sixtieths(getint(n))));
    return Unbound;
}

NODE lshell(NODE args) {
    NODE cmd = car(args);
    while (!is_list(cmd) && !throwing()) {
        setcar(args, err_logo(ERR_DOESNT_LIKE, cmd));
        cmd = car(args);
    }
    STOP_IF_THROWING;
    if (cmd == NIL) print_text(console_out, "Type EXIT to return to Logo.\n");
    NodeRef why(make_static_strnode("Could not open shell (probably due to low memory)"));
    err_logo(ERR_FILE_SYSTEM, why);
    return Unbound;
}

// ---- apply and templates ----------------------------------------------------------------
NODE lapply(NODE args) { return make_cont(cont_apply, args); }

NODE lqm(NODE args) {
    FIXNUM n = 1;
    if (args) {
        NODE num = pos_int_arg(args);
        STOP_IF_THROWING;
        n = getint(num);
    }
    NODE walk = ev.template_inputs;
    // With inputs [10 20 30], n = 2 takes one step and gives 20; n = 4 runs off the end and is an
    // error.
    for (FIXNUM i = 1; i < n && walk; i++)
        walk = cdr(walk);
    if (walk == NIL) {
        NodeRef index(make_intnode(n));
        err_logo(ERR_DOESNT_LIKE_HARD, index);
        return Unbound;
    }
    return car(walk);
}
