// Word and list primitives and the argument checkers.
#include "prims/lists.h"

#include "core/logodata.h"
#include "eval/error.h"

namespace {
// The replacement loop shared by every checker: `accept` answers whether an input is good.
template <typename Accept> NODE checked_arg(NODE args, Accept accept) {
    NODE arg = car(args);
    while (!accept(arg) && !throwing()) {
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        arg = car(args);
    }
    return throwing() ? Unbound : arg;
}

bool word_length_one(NODE arg) {
    if (!is_word(arg)) return false;
    NODE s = cnv_node_to_strnode(arg);
    bool ok = s != Unbound && getstrlen(s) == 1;
    gc_if_unused(s);
    return ok;
}
} // namespace

NODE bfable_arg(NODE args) {
    return checked_arg(args, [](NODE a) {
        return a != NIL && a != Null_Word && a != Unbound && nodetype(a) != NODE_ARRAY;
    });
}

NODE list_arg(NODE args) {
    return checked_arg(args, [](NODE a) { return is_list(a); });
}

NODE string_arg(NODE args) {
    NODE arg = checked_arg(args, [](NODE a) { return is_word(a); });
    if (arg == Unbound) return Unbound;
    NODE s = cnv_node_to_strnode(arg);
    setcar(args, s);
    return s;
}

NODE char_arg(NODE args) {
    NODE arg = checked_arg(args, word_length_one);
    if (arg == Unbound) return Unbound;
    NODE s = cnv_node_to_strnode(arg);
    setcar(args, s);
    return s;
}

NODE integer_arg(NODE args) {
    NODE arg = car(args);
    for (;;) {
        NODE num = cnv_node_to_numnode(arg);
        if (nodetype(num) == NODE_INT) {
            setcar(args, num);
            return num;
        }
        gc_if_unused(num);
        if (throwing()) return Unbound;
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        if (throwing()) return Unbound;
        arg = car(args);
    }
}

FIXNUM int_arg(NODE args) {
    NODE n = integer_arg(args);
    return n == Unbound ? 0 : getint(n);
}

FLONUM float_arg(NODE args) {
    NODE arg = car(args);
    for (;;) {
        NODE num = cnv_node_to_numnode(arg);
        if (num != Unbound) {
            setcar(args, num);
            return nodetype(num) == NODE_INT ? (FLONUM)getint(num) : getfloat(num);
        }
        if (throwing()) return 0;
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        if (throwing()) return 0;
        arg = car(args);
    }
}
