// Arithmetic and comparison.
#include "prims/math.h"

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"

NODE numeric_arg(NODE args) {
    NODE arg = car(args);
    for (;;) {
        NODE num = cnv_node_to_numnode(arg);
        if (num != Unbound) {
            setcar(args, num);
            return num;
        }
        if (throwing()) return Unbound;
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        if (throwing()) return Unbound;
        arg = car(args);
    }
}

int compare_numnodes(NODE a, NODE b) {
    if (nodetype(a) == NODE_INT && nodetype(b) == NODE_INT) {
        FIXNUM x = getint(a), y = getint(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    FLONUM x = nodetype(a) == NODE_INT ? (FLONUM)getint(a) : getfloat(a);
    FLONUM y = nodetype(b) == NODE_INT ? (FLONUM)getint(b) : getfloat(b);
    FLONUM d = x - y;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int compare_node(NODE a, NODE b, bool ignorecase) {
    if (a == b) return 0;
    if (!is_word(a) || !is_word(b)) return -9999;
    if (ignorecase && is_caseobj(a) && is_caseobj(b) && same_object(a, b)) return 0;
    if (is_number(a) && is_number(b)) return compare_numnodes(a, b);
    if (is_number(a) || is_number(b)) {
        NODE other = is_number(a) ? b : a;
        NODE num = cnv_node_to_numnode(other);
        if (num != Unbound) {
            int r = is_number(a) ? compare_numnodes(a, num) : compare_numnodes(num, b);
            gc_if_unused(num);
            return r;
        }
    }
    NODE sa = cnv_node_to_strnode(a), sb = cnv_node_to_strnode(b);
    size_t la = getstrlen(sa), lb = getstrlen(sb);
    int r;
    if (la == lb && getstrptr(sa) == getstrptr(sb)) {
        r = 0;
    } else {
        size_t n = la < lb ? la : lb;
        bool plain = nodetype(sa) == NODE_STRING && nodetype(sb) == NODE_STRING;
        if (plain)
            r = ignorecase ? low_strncmp(getstrptr(sa), getstrptr(sb), n)
                           : strncmp_exact(getstrptr(sa), getstrptr(sb), n);
        else
            r = ignorecase ? noparitylow_strncmp(getstrptr(sa), getstrptr(sb), n)
                           : noparity_strncmp(getstrptr(sa), getstrptr(sb), n);
        if (r == 0) r = la < lb ? -1 : la > lb ? 1 : 0;
    }
    if (sa != a) gc_if_unused(sa);
    if (sb != b) gc_if_unused(sb);
    return r;
}

bool equalp_help(NODE a, NODE b, bool ignorecase) {
    if (is_list(a)) {
        if (!is_list(b)) return false;
        while (is_cons(a) && is_cons(b)) {
            if (!equalp_help(car(a), car(b), ignorecase)) return false;
            a = cdr(a);
            b = cdr(b);
            if (check_ibm_stop() || throwing()) return false;
        }
        return a == NIL && b == NIL;
    }
    if (is_list(b)) return false;
    if (nodetype(a) == NODE_ARRAY || nodetype(b) == NODE_ARRAY) return a == b;
    return compare_node(a, b, ignorecase) == 0;
}

NODE torf(bool cond) { return cond ? Truex : Falsex; }

bool caseignored() {
    return compare_node(value_of(Caseignoredp), Truex, true) == 0;
}
