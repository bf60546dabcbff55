// Property lists: "pprop", "gprop", "remprop" and "plist", and the lookup they share.
#include "core/plist.h"

#include <cstdio>

#include "core/err.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/eval.h"
#include "prims/math.h"
#include "prims/print.h"

// Stepping by two cells keeps a value that equals the name from matching. With `before`, NIL means
// either a match on the first pair or no match, so lremprop tests the first pair itself.
NODE getprop(NODE plist, NODE name, bool before) {
    bool ignorecase = caseignored();
    NODE prev = NIL;
    for (NODE p = plist; p != NIL; p = cddr(p)) {
        if (compare_node(car(p), name, ignorecase) == 0) return before ? prev : p;
        prev = p;
    }
    return NIL;
}

namespace {
// The word's case object and the property name from the first two inputs, or false while
// an input error is pending.
bool word_and_name(NODE args, NODE &obj, NODE &name) {
    NODE word = string_arg(args);
    if (throwing() || word == Unbound) return false;
    name = string_arg(cdr(args));
    if (throwing() || name == Unbound) return false;
    obj = intern(word);
    return true;
}

void trace_pprop(NODE obj, NODE name, NODE value) {
    NodeRef qw(maybe_quote(obj)), qn(maybe_quote(name)), qv(maybe_quote(value));
    ndprintf(printer.out(), "Pprop %s %s %s", qw.get(), qn.get(), qv.get());
    if (ev.ufun != NIL) ndprintf(printer.out(), " in %s\n%s", ev.ufun, this_line);
    new_line(printer.out());
}
} // namespace

NODE lpprop(NODE args) {
    NODE obj, name;
    if (!word_and_name(args, obj, name)) return Unbound;
    NODE value = caddr(args);
    if (flagp(obj, FLAG_PLIST_TRACED)) {
        trace_pprop(obj, name, value);
        // An error raised while tracing leaves the property list unchanged.
        STOP_IF_THROWING;
    }
    NODE plist = plist_of(obj);
    NODE found = getprop(plist, name, false);
    // A known name keeps its place and only its value cell changes; a new pair goes in front, so a
    // 1 becomes b 2 a 1.
    if (found != NIL)
        setcar(cdr(found), value);
    else
        set_plist(obj, cons(name, cons(value, plist)));
    return Unbound;
}

NODE lgprop(NODE args) {
    NODE obj, name;
    if (!word_and_name(args, obj, name)) return NIL;
    NODE found = getprop(plist_of(obj), name, false);
    // A missing name gives the same NIL as a stored empty list.
    return found == NIL ? NIL : cadr(found);
}

NODE lremprop(NODE args) {
    NODE obj, name;
    if (!word_and_name(args, obj, name)) return Unbound;
    NODE plist = plist_of(obj);
    if (plist == NIL) return Unbound;
    if (compare_node(car(plist), name, caseignored()) == 0) {
        set_plist(obj, cddr(plist));
        return Unbound;
    }
    NODE prev = getprop(plist, name, true);
    if (prev != NIL) {
        NODE prev_value = cdr(prev);
        // In a 1 b 2 c 3, removing b links the cell of 1 to the cell of c; setcdr counts that cell
        // before releasing b's pair, so the tail survives.
        setcdr(prev_value, cddr(cddr(prev)));
    }
    return Unbound;
}

NODE lplist(NODE args) {
    NODE word = string_arg(args);
    if (throwing() || word == Unbound) return NIL;
    // A copy, because lpprop and lremprop change the stored cells in place.
    return copy_list(plist_of(intern(word)));
}
