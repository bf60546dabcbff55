// Procedures and variables: "to" and ".macro" (reading their lines from the loadstream),
// "define" and ".defmacro", "text", "fulltext", "copydef", the procedure predicates, and
// "make", "local", "thing" and "namep".
#include "prims/wrksp.h"

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "prims/files.h"
#include "prims/lists.h"
#include "prims/math.h"
#include "prims/print.h"
#include "reader/paren.h"
#include "reader/parse.h"

NODE make_procnode(NODE text, NODE source, int min, int def, int max) {
    return cons(text, cons(source, cons(make_intnode(min),
                                        cons(make_intnode(def), cons(make_intnode(max), NIL)))));
}

bool redefining_primitives() { return compare_node(value_of(Redefp), Truex, true) == 0; }

NODE name_arg(NODE args) {
    NODE arg = car(args);
    while (is_aggregate(arg) && !throwing()) {
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        arg = car(args);
    }
    return arg;
}

namespace {
// The input counts of a formal list, gathered one formal at a time.
struct FormalCounts {
    int min = 0, def = 0, max = 0;
    bool rest_seen = false;

    // Takes one formal (already in its stored form); false when it breaks the rules: a
    // required input after an optional or rest one, a list after the rest input, a
    // default count outside minimum..maximum, or anything else.
    bool add(NODE formal) {
        if (is_caseobj(formal) || nodetype(formal) == NODE_COLON) {
            if (max != min) return false;
            min++;
            def++;
            max++;
            return true;
        }
        if (nodetype(formal) == NODE_INT) {
            int n = getint(formal);
            if (n < min || (max >= 0 && n > max)) return false;
            def = n;
            return true;
        }
        if (is_cons(formal) && is_caseobj(car(formal)) && !rest_seen) {
            if (cdr(formal) == NIL) {
                max = -1;
                rest_seen = true;
            } else if (max >= 0) {
                max++;
            }
            return true;
        }
        return false;
    }
};

// The default input count a name's calls were grouped with, or -1 when it has none.
int old_default_count(NODE name) {
    NODE old = proc_of(name);
    if (is_list(old)) return proc_def_args(old);
    if (is_prim(old)) return old->nprim_info.def_args;
    return -1;
}

void install_procedure(NODE name, NODE text, NODE source, const FormalCounts &c, bool macro,
                       int old_def) {
    NodeRef rec(make_procnode(text, source, c.min, c.def, c.max));
    untreeify_proc(name);
    set_proc(name, rec);
    if (macro)
        setflag(name, FLAG_MACRO);
    else
        clearflag(name, FLAG_MACRO);
    // A library definition is buried; the user's own definition of that name is not.
    if (top_level.defining_library) {
        setflag(name, FLAG_PROC_BURIED | FLAG_PROC_LIBRARY);
    } else if (flagp(name, FLAG_PROC_LIBRARY)) {
        clearflag(name, FLAG_PROC_BURIED | FLAG_PROC_LIBRARY);
    }
    // Calls already grouped with the old count would take the wrong number of inputs.
    if (old_def >= 0 && old_def != c.def) new_generation();
}

// A read error ends a file as surely as its end does.
bool at_end(InStream &stream) {
    if (stream.is_console()) return top_level.console_eof;
    FILE *f = stream.file();
    return !f || feof(f) != 0 || ferror(f) != 0;
}

NODE to_body(NODE args, bool macro) {
    if (ev.ufun != NIL && file_streams.loadstream->is_console()) {
        err_logo(ERR_TO_IN_PROCEDURE, NIL);
        return Unbound;
    }
    if (args == NIL) {
        err_logo(ERR_NOT_ENOUGH_INPUTS, NIL);
        return Unbound;
    }
    NODE name = car(args);
    if (!is_caseobj(name)) {
        err_logo(ERR_DOESNT_LIKE_HARD, name);
        return Unbound;
    }
    NODE old = proc_of(name);
    if ((old != Unbound && file_streams.loadstream->is_console()) || is_prim(old)) {
        err_logo(ERR_ALREADY_DEFINED, name);
        return Unbound;
    }
    int old_def = is_list(old) ? proc_def_args(old) : -1;
    FormalCounts counts;
    ListBuilder formals;
    for (NODE a = cdr(args); a; a = cdr(a)) {
        NODE f = car(a);
        NodeRef formal(f);
        if (nodetype(f) == NODE_COLON) {
            formal = car(f);
        } else if (is_cons(f)) {
            NodeRef rp(runparse(f));
            if (nodetype(car(rp)) != NODE_COLON) {
                err_logo(ERR_DOESNT_LIKE_HARD, f);
                return Unbound;
            }
            formal = cons(car(car(rp)), cdr(rp));
        }
        if (!counts.add(formal)) {
            err_logo(ERR_DOESNT_LIKE_HARD, f);
            return Unbound;
        }
        formals.append(formal);
    }
    if (throwing()) return Unbound;

    ListBuilder source, text;
    source.append(current_line);
    text.append(formals.head());
    to_pending++;
    InStream &in = *file_streams.loadstream;
    while (!throwing() && to_pending && !at_end(in)) {
        NodeRef line(reader_body(in, "> "));
        if (at_end(in) && line.get() == Null_Word) break;
        source.append(line);
        NodeRef parsed(parser(line, true));
        if (is_end_line(parsed)) break;
        if (parsed.get() != NIL) text.append(parsed);
    }
    if (to_pending && !throwing()) {
        install_procedure(name, text.head(), source.head(), counts, macro, old_def);
        if (file_streams.loadstream->is_console()) ndprintf(console_out, "%s defined\n", name);
    }
    to_pending = 0;
    return Unbound;
}

NODE to_helper(NODE args, bool macro) {
    // Called by the tree builder, not through apply: name ourselves for error messages.
    NODE saved_fun = ev.fun; // case objects: no counts
    ev.fun = macro ? Macro : To;
    top_level.IsDirty = 1;
    input_mode = 1;
    NODE result = to_body(args, macro);
    input_mode = 0;
    ev.fun = saved_fun;
    return result;
}

NODE define_helper(NODE args, bool macro) {
    NODE name = name_arg(args);
    STOP_IF_THROWING;
    name = intern(name);
    if (is_prim(proc_of(name)) && !redefining_primitives()) {
        err_logo(ERR_IS_PRIMITIVE, name);
        return Unbound;
    }
    int old_def = old_default_count(name);
    NODE text = cadr(args);
    // A line that is not a list would not run, and would list as a line of its own words;
    // one that runs in a circle would never end.
    auto list_of_lists = [](NODE t) {
        for (NODE l = t; is_cons(l); l = cdr(l))
            if (!is_list(car(l)) || runs_in_circle(car(l))) return false;
        return is_cons(t);
    };
    // A text that runs in a circle could never be listed, saved or edited.
    while ((runs_in_circle(text) || !list_of_lists(text)) && !throwing()) {
        setcar(cdr(args), err_logo(ERR_DOESNT_LIKE, text));
        text = cadr(args);
    }
    STOP_IF_THROWING;
    NodeRef hold_text(text);
    NodeRef given(car(text) == NIL ? NIL : runparse(car(text)));
    FormalCounts counts;
    ListBuilder formals;
    for (NODE f = given; f; f = cdr(f)) {
        NODE e = car(f);
        NodeRef formal(e);
        if (is_cons(e) && !counts.rest_seen) formal = runparse(e);
        // Anything the evaluator could not bind (a quoted word, a float) stops here.
        if (!counts.add(formal)) {
            err_logo(ERR_DOESNT_LIKE_HARD, e);
            return Unbound;
        }
        formals.append(formal);
        if (check_ibm_stop() || throwing()) return Unbound;
    }
    // The caller's list keeps its own formal list; the body lines are shared. Empty lines
    // are not kept, as "to" keeps none.
    ListBuilder newtext;
    newtext.append(formals.head());
    for (NODE l = cdr(text); is_cons(l); l = cdr(l))
        if (car(l) != NIL) newtext.append(car(l));
    install_procedure(name, newtext.head(), NIL, counts, macro, old_def);
    return Unbound;
}

// The procedure record of the name in the first input, reporting a missing procedure
// or a primitive; Unbound after a report.
NODE user_proc_arg(NODE args) {
    NODE name = name_arg(args);
    if (throwing()) return Unbound;
    name = intern(name);
    NODE proc = proc_of(name);
    if (proc == Unbound) {
        err_logo(ERR_DONT_KNOW_HOW_HARD, name);
        return Unbound;
    }
    if (is_prim(proc)) {
        err_logo(ERR_IS_PRIMITIVE, name);
        return Unbound;
    }
    return proc;
}

// The interned name of the first input, or Unbound after an error.
NODE interned_name_arg(NODE args) {
    NODE name = name_arg(args);
    if (throwing()) return Unbound;
    return intern(name);
}

enum ProcKind { KIND_DEFINED = 0, KIND_PRIMITIVE = 1, KIND_MACRO = 2 };

NODE check_proctype(NODE args, ProcKind kind) {
    NODE name = interned_name_arg(args);
    STOP_IF_THROWING;
    NODE proc = proc_of(name);
    if (proc == Unbound) return Falsex;
    switch (kind) {
    case KIND_MACRO: return torf(flagp(name, FLAG_MACRO));
    case KIND_PRIMITIVE: return torf(is_prim(proc));
    default: return torf(is_list(proc));
    }
}
} // namespace

bool is_end_line(NODE parsed) {
    if (!is_cons(parsed) || !is_word(car(parsed))) return false;
    if (compare_node(car(parsed), End, true) != 0) return false;
    NODE s = cnv_node_to_strnode(car(parsed));
    bool marked = false;
    for (size_t i = 0; i < getstrlen(s); i++)
        marked |= is_quoted_char(getstrptr(s)[i]);
    if (s != car(parsed)) gc_if_unused(s);
    return !marked;
}

NODE title_line(NODE rec, NODE name) {
    ListBuilder title;
    title.append(flagp(name, FLAG_MACRO) ? Macro : To);
    title.append(name);
    for (NODE f = proc_formals(rec); f; f = cdr(f)) {
        NODE e = car(f);
        if (is_caseobj(e))
            title.append(make_colon(e));
        else if (is_cons(e))
            title.append(cons(make_colon(car(e)), cdr(e)));
        else
            title.append(e); // the default count, or a colon word as given to define
    }
    return title.take();
}

NODE get_bodywords(NODE rec, NODE name) {
    if (cadr(rec) != NIL) return cadr(rec);
    ListBuilder lines;
    NodeRef title(title_line(rec, name));
    lines.append(title);
    for (NODE l = proc_body(rec); is_cons(l); l = cdr(l))
        lines.append(car(l));
    lines.append(End);
    setcar(cdr(rec), lines.head());
    return cadr(rec);
}

NODE lto(NODE args) { return to_helper(args, false); }
NODE lmacro(NODE args) { return to_helper(args, true); }
NODE ldefine(NODE args) { return define_helper(args, false); }
NODE ldefmacro(NODE args) { return define_helper(args, true); }

NODE ltext(NODE args) {
    NODE proc = user_proc_arg(args);
    STOP_IF_THROWING;
    return proc_text(proc);
}

NODE lfulltext(NODE args) {
    NODE name = name_arg(args);
    STOP_IF_THROWING;
    NODE proc = user_proc_arg(args);
    STOP_IF_THROWING;
    return get_bodywords(proc, intern(name));
}

NODE lcopydef(NODE args) {
    NODE newname = name_arg(args);
    STOP_IF_THROWING;
    NODE oldname = name_arg(cdr(args));
    STOP_IF_THROWING;
    for (NODE n : {newname, oldname}) {
        if (numberp(n)) {
            err_logo(ERR_DOESNT_LIKE_HARD, n);
            return Unbound;
        }
    }
    newname = intern(newname);
    oldname = intern(oldname);
    if (proc_of(oldname) == Unbound) {
        err_logo(ERR_DONT_KNOW_HOW, oldname);
        return Unbound; // even with a replacement from "erract" there is nothing to copy
    }
    if (is_prim(proc_of(newname)) && !redefining_primitives()) {
        err_logo(ERR_IS_PRIMITIVE, newname);
        return Unbound;
    }
    int old_def = old_default_count(newname);
    NODE proc = proc_of(oldname);
    int new_def = is_list(proc) ? proc_def_args(proc) : proc->nprim_info.def_args;
    if (old_def >= 0 && old_def != new_def) new_generation();
    set_proc(newname, proc);
    setflag(newname, FLAG_PROC_BURIED);
    if (flagp(oldname, FLAG_MACRO))
        setflag(newname, FLAG_MACRO);
    else
        clearflag(newname, FLAG_MACRO);
    return Unbound;
}

NODE lmake(NODE args) {
    NODE name = name_arg(args);
    STOP_IF_THROWING;
    name = intern(name);
    set_value(name, cadr(args));
    if (flagp(name, FLAG_VAL_TRACED)) {
        NodeRef quoted(make_quote(name));
        NodeRef shown(maybe_quote(cadr(args)));
        ndprintf(printer.out(), "Make %s %s", quoted.get(), shown.get());
        if (ev.ufun != NIL) ndprintf(printer.out(), " in %s\n%s", ev.ufun, this_line);
        new_line(printer.out());
    }
    return Unbound;
}

NODE llocal(NODE args) {
    var_mark mark = ev.var_stack;
    // As the last instruction its bindings would end with it at once.
    if (ev.tailcall == 1) return Unbound;
    while (is_list(car(args)) && cdr(args) != NIL && !throwing())
        setcar(args, err_logo(ERR_DOESNT_LIKE, car(args)));
    NODE names = is_list(car(args)) ? car(args) : args;
    for (NODE a = names; is_cons(a) && !throwing(); a = cdr(a)) {
        while (!is_word(car(a)) && !throwing())
            setcar(a, err_logo(ERR_DOESNT_LIKE, car(a)));
        if (throwing()) break;
        NODE name = intern(car(a));
        setcar(a, name);
        bind_name(name, Unbound, mark);
        if (check_ibm_stop()) break;
    }
    ev.var = ev.var_stack;
    return Unbound;
}

NODE lthing(NODE args) {
    NODE name = name_arg(args);
    STOP_IF_THROWING;
    NODE val = value_of(intern(name));
    while (val == Unbound && !throwing())
        val = err_logo(ERR_HAS_NO_VALUE, car(args));
    return val;
}

NODE lnamep(NODE args) {
    NODE name = interned_name_arg(args);
    STOP_IF_THROWING;
    return torf(value_of(name) != Unbound);
}

NODE lprocedurep(NODE args) {
    NODE name = interned_name_arg(args);
    STOP_IF_THROWING;
    return torf(proc_of(name) != Unbound);
}

NODE lprimitivep(NODE args) { return check_proctype(args, KIND_PRIMITIVE); }
NODE ldefinedp(NODE args) { return check_proctype(args, KIND_DEFINED); }
NODE lmacrop(NODE args) { return check_proctype(args, KIND_MACRO); }
