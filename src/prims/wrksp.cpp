// Procedures and variables.
#include "prims/wrksp.h"

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "prims/math.h"
#include "prims/print.h"
#include "reader/paren.h"
#include "reader/parse.h"

FILE *loadstream = stdin;
int IsDirty = 0;

NODE make_procnode(NODE text, NODE source, int min, int def, int max) {
    return cons(text, cons(source, cons(make_intnode(min),
                                        cons(make_intnode(def), cons(make_intnode(max), NIL)))));
}

namespace {
// Counts the formals by the rules for required, optional and rest inputs and a default
// count; reports the offending formal and returns false when one breaks them.
struct FormalCounts {
    int min = 0, def = 0, max = 0;
    bool rest_seen = false;
};

bool count_formal(NODE formal, FormalCounts &c) {
    if (is_caseobj(formal)) {
        if (c.max != c.min) {
            err_logo(ERR_DOESNT_LIKE_HARD, formal);
            return false;
        }
        c.min++;
        c.def++;
        c.max++;
        return true;
    }
    if (nodetype(formal) == NODE_INT) {
        int n = getint(formal);
        if (n >= c.min && (c.max < 0 || n <= c.max)) {
            c.def = n;
            return true;
        }
    } else if (is_cons(formal) && is_caseobj(car(formal)) && !c.rest_seen) {
        if (cdr(formal) == NIL) {
            c.max = -1;
            c.rest_seen = true;
        } else if (c.max >= 0) {
            c.max++;
        }
        return true;
    }
    err_logo(ERR_DOESNT_LIKE_HARD, formal);
    return false;
}

void install_procedure(NODE name, NODE text, NODE source, const FormalCounts &c, bool macro) {
    NODE old = proc_of(name);
    int old_def = is_list(old) ? proc_def_args(old) : -1;
    NodeRef rec(make_procnode(text, source, c.min, c.def, c.max));
    untreeify_proc(name);
    set_proc(name, rec);
    if (macro) setflag(name, FLAG_MACRO);
    else clearflag(name, FLAG_MACRO);
    if (old_def != -1 && old_def != c.def) new_generation();
}

// The name may be redefined: not a primitive unless "redefp" says so.
bool may_define(NODE name) {
    NODE old = proc_of(name);
    if (is_prim(old) && compare_node(value_of(Redefp), Truex, true) != 0) {
        err_logo(ERR_IS_PRIMITIVE, name);
        return false;
    }
    return true;
}

struct ListTail {
    NodeRef head;
    NODE tail = NIL;
    void append(NODE e) {
        NODE cell = cons(e, NIL);
        if (tail) tail->ncdr = valref(cell);
        else head = cell;
        tail = cell;
    }
};

NODE to_helper(NODE args, bool macro) {
    if (ufun != NIL && loadstream == stdin) {
        err_logo(ERR_TO_IN_PROCEDURE, NIL);
        return Unbound;
    }
    if (args == NIL) {
        err_logo(ERR_NOT_ENOUGH_INPUTS, NIL);
        return Unbound;
    }
    NODE name = car(args);
    if (!is_caseobj(name) || numberp(name)) {
        err_logo(ERR_DOESNT_LIKE_HARD, name);
        return Unbound;
    }
    NODE old = proc_of(name);
    if ((old != Unbound && loadstream == stdin) ||
        (is_prim(old) && compare_node(value_of(Redefp), Truex, true) != 0)) {
        err_logo(ERR_ALREADY_DEFINED, name);
        return Unbound;
    }
    FormalCounts counts;
    ListTail formals;
    for (NODE a = cdr(args); a; a = cdr(a)) {
        NODE f = car(a);
        NodeRef formal;
        if (nodetype(f) == NODE_COLON) {
            formal = car(f);
        } else if (is_list(f) && f != NIL) {
            NodeRef rp(runparse(f));
            if (nodetype(car(rp)) != NODE_COLON) {
                err_logo(ERR_DOESNT_LIKE_HARD, f);
                return Unbound;
            }
            formal = cons(car(car(rp)), cdr(rp));
        } else if (is_number(f)) {
            formal = f;
        } else {
            formal = f;
        }
        if (!count_formal(formal, counts)) return Unbound;
        formals.append(formal);
    }
    if (throwing()) return Unbound;
    ListTail source, text;
    source.append(current_line);
    text.append(formals.head);
    to_pending++;
    input_mode = 1;
    while (!throwing() && to_pending && !(loadstream == stdin ? console_eof : feof(loadstream))) {
        NodeRef line(reader_code(loadstream, "> "));
        if (loadstream != stdin && feof(loadstream) && line.get() == Null_Word) break;
        source.append(line);
        NodeRef parsed(parser(line, true));
        if (is_cons(parsed.get()) && compare_node(car(parsed), End, true) == 0) break;
        if (parsed.get() != NIL) text.append(parsed);
    }
    input_mode = 0;
    if (to_pending && !throwing()) {
        install_procedure(name, text.head, source.head, counts, macro);
        if (loadstream == stdin) ndprintf(stdout, "%s defined\n", name);
        IsDirty = 1;
    }
    to_pending = 0;
    return Unbound;
}

NODE define_helper(NODE args, bool macro) {
    NODE name = car(args);
    while (!is_word(name) && !throwing()) {
        setcar(args, err_logo(ERR_DOESNT_LIKE, name));
        name = car(args);
    }
    STOP_IF_THROWING;
    name = intern(name);
    NODE text = cadr(args);
    while ((!is_cons(text) || !is_list(car(text))) && !throwing()) {
        setcar(cdr(args), err_logo(ERR_DOESNT_LIKE, text));
        text = cadr(args);
    }
    STOP_IF_THROWING;
    if (!may_define(name)) return Unbound;
    FormalCounts counts;
    ListTail formals;
    for (NODE f = car(text); f; f = cdr(f)) {
        NodeRef formal(car(f));
        if (is_word(formal.get()) && !is_number(formal.get())) formal = intern(formal);
        else if (is_cons(formal.get())) formal = cons(intern(car(formal)), cdr(formal));
        if (!count_formal(formal, counts)) return Unbound;
        formals.append(formal);
    }
    NodeRef newtext(cons(formals.head, cdr(text)));
    install_procedure(name, newtext, NIL, counts, macro);
    IsDirty = 1;
    return Unbound;
}
} // namespace

// to
NODE lto(NODE args) { return to_helper(args, false); }
// .macro
NODE lmacro(NODE args) { return to_helper(args, true); }
// define
NODE ldefine(NODE args) { return define_helper(args, false); }
// .defmacro
NODE ldefmacro(NODE args) { return define_helper(args, true); }

namespace {
NODE name_arg(NODE args) {
    NODE arg = car(args);
    while (is_aggregate(arg) && !throwing()) {
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        arg = car(args);
    }
    return arg;
}
} // namespace

// make
NODE lmake(NODE args) {
    NODE name = name_arg(args);
    STOP_IF_THROWING;
    name = intern(name);
    set_value(name, cadr(args));
    if (flagp(name, FLAG_VAL_TRACED)) {
        NodeRef shown(maybe_quote(cadr(args)));
        ndprintf(writestream, "Make %s %s", make_quote(name), shown.get());
        if (ufun != NIL) ndprintf(writestream, " in %s\n%s", ufun, this_line);
        new_line(writestream);
    }
    return Unbound;
}

// local
NODE llocal(NODE args) {
    if (tailcall == 1) return Unbound; // in tail position it would outlive its frame
    NODE mark = var_stack;
    for (NODE a = args; a && !throwing(); a = cdr(a)) {
        NODE n = car(a);
        while (is_aggregate(n) && !throwing()) {
            setcar(a, err_logo(ERR_DOESNT_LIKE, n));
            n = car(a);
        }
        if (throwing()) break;
        NODE name = intern(n);
        bind_name(name, Unbound, mark);
    }
    _reref(var, var_stack);
    return Unbound;
}

// thing
NODE lthing(NODE args) {
    NODE name = name_arg(args);
    STOP_IF_THROWING;
    name = intern(name);
    NODE val = value_of(name);
    while (val == Unbound && !throwing()) val = err_logo(ERR_HAS_NO_VALUE, name);
    return val;
}
