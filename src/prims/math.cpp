// Arithmetic and comparison: the arithmetic engine (`binary`) with its integer rules and
// their overflow into floats, the exact degree sine, conversion to integer, bit operations
// and shifts, random numbers, and the comparison helpers the whole interpreter uses.
//
// Floating faults are found by looking at results: a NaN made from numbers, or an
// infinity made from finite numbers, is reported as the input's fault. Nothing traps.
#include "prims/math.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "prims/lists.h"

const FLONUM degrad = 0.017453292519943295;

// Sine of degrees: the angle is reduced to 0...90 in degrees before it becomes radians, so
// the multiples of 90 are exact and the reduced angles lose nothing to pi's rounding. 30 is
// the one other angle up to 90 with a rational sine; its radians would give 0.49999999999999994.
FLONUM degree_sin(FLONUM x) {
    bool neg = x < 0;
    if (neg) x = -x;
    x = std::fmod(x, 360.0);
    if (x > 180) {
        x -= 180;
        neg = !neg;
    }
    if (x > 90) x = 180 - x;
    FLONUM v = x == 30 ? 0.5 : x > 45 ? std::cos((90 - x) * degrad) : std::sin(x * degrad);
    if (neg) v = -v;
    return v + 0.0; // an exact zero prints as 0, never -0
}

FLONUM degree_cos(FLONUM x) { return degree_sin(90 - std::fmod(x, 360.0)); }

namespace {
constexpr FLONUM int_max_f = 2147483647.0, int_min_f = -2147483647.0;
constexpr FIXNUM fix_min = INT32_MIN;
constexpr int64_t mul_bound = 16382;

uint32_t random_state = 1;

bool fits_fixnum(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// A result that the hardware would have signalled: invalid operation or overflow.
bool float_fault(FLONUM r, FLONUM x, FLONUM y) {
    if (std::isnan(r)) return !std::isnan(x) && !std::isnan(y);
    if (std::isinf(r)) return std::isfinite(x) && std::isfinite(y);
    return false;
}

// The accumulator of the engine: an integer while every result so far fits.
struct Acc {
    bool is_int;
    FIXNUM i;
    FLONUM f;

    explicit Acc(NODE num)
        : is_int(nodetype(num) == NODE_INT), i(is_int ? getint(num) : 0),
          f(is_int ? (FLONUM)i : getfloat(num)) {}
    void set_int(FIXNUM v) {
        is_int = true;
        i = v;
    }
    void set_float(FLONUM v) {
        is_int = false;
        f = v;
    }
    FLONUM as_float() const { return is_int ? (FLONUM)i : f; }
    NODE node() const { return is_int ? make_intnode(i) : make_floatnode(f); }
};

NODE doesnt_like(NODE datum) {
    err_logo(ERR_DOESNT_LIKE_HARD, datum);
    return Unbound;
}

// "int" and "round" of a float: an integer when it fits, else the float value.
void float_to_integer(Acc &acc, char op) {
    FLONUM x = acc.f;
    // std::round rather than adding one half: x + 0.5 rounds wrongly at 0.49999999999999994
    // and at odd values above 2^52.
    FLONUM v = op == 'r' ? std::round(x) : std::trunc(x);
    if (std::isnan(v) || v > int_max_f || v < int_min_f)
        acc.set_float(v);
    else
        acc.set_int((FIXNUM)v);
}

FIXNUM shift(FIXNUM a, FIXNUM b, bool arithmetic) {
    uint32_t u = (uint32_t)a;
    if (b >= 0) return b >= 32 ? 0 : (FIXNUM)(u << b);
    int64_t n = -(int64_t)b;
    if (arithmetic) return n >= 32 ? (a < 0 ? -1 : 0) : (FIXNUM)(a >> n);
    return n >= 32 ? 0 : (FIXNUM)(u >> n);
}

// The engine's answer for a single input `in` (the converted first input).
NODE one_input(Acc &acc, char op, NODE in) {
    if (acc.is_int) {
        switch (op) {
        case '-':
            if (acc.i == fix_min)
                acc.set_float(-(FLONUM)acc.i);
            else
                acc.i = -acc.i;
            return acc.node();
        case '~': acc.i = ~acc.i; return acc.node();
        case '/':
        case 's':
        case 'c':
        case 't':
        case 'S':
        case 'C':
        case 'T':
        case 'q':
        case 'e':
        case 'g':
        case 'n': acc.set_float((FLONUM)acc.i); break;
        default: return acc.node();
        }
    }
    FLONUM x = acc.f, r;
    switch (op) {
    case '-': r = -x; break;
    case '/':
        if (x == 0) return doesnt_like(in);
        r = 1 / x;
        break;
    case 'S': r = std::sin(x); break;
    case 'C': r = std::cos(x); break;
    case 'T': r = std::atan(x); break;
    case 't': r = std::atan(x) / degrad; break;
    case 's': r = degree_sin(x); break;
    case 'c': r = degree_cos(x); break;
    case 'q': r = std::sqrt(x); break;
    case 'e': r = std::exp(x); break;
    case 'g': r = std::log10(x); break;
    case 'n': r = std::log(x); break;
    case 'i':
    case 'r': float_to_integer(acc, op); return acc.node();
    case '~': return doesnt_like(in);
    default: return acc.node();
    }
    if (float_fault(r, x, x)) return doesnt_like(in);
    acc.set_float(r);
    return acc.node();
}

// One step with a float on either side. False when it reported an error.
bool float_step(Acc &acc, char op, NODE in) {
    FLONUM x = acc.as_float();
    FLONUM y = nodetype(in) == NODE_INT ? (FLONUM)getint(in) : getfloat(in);
    FLONUM r;
    switch (op) {
    case '+': r = x + y; break;
    case '-': r = x - y; break;
    case '*': r = x * y; break;
    case '/':
        if (y == 0) {
            doesnt_like(in);
            return false;
        }
        r = x / y;
        break;
    case 'p': r = std::pow(x, y); break;
    case 't': r = std::atan2(y, x) / degrad; break;
    case 'T': r = std::atan2(y, x); break;
    default: // an integer-only operation: blame whichever input was the float
        if (nodetype(in) == NODE_FLOAT) {
            doesnt_like(in);
        } else {
            NodeRef acc_node(make_floatnode(x));
            doesnt_like(acc_node);
        }
        return false;
    }
    if (float_fault(r, x, y)) {
        doesnt_like(in);
        return false;
    }
    acc.set_float(r);
    return true;
}

// One step with two integers. False when it reported an error.
bool integer_step(Acc &acc, char op, NODE in) {
    int64_t a = acc.i, b = getint(in);
    switch (op) {
    case '+':
    case '-': {
        int64_t r = op == '+' ? a + b : a - b;
        if (fits_fixnum(r))
            acc.set_int((FIXNUM)r);
        else
            acc.set_float(op == '+' ? (FLONUM)a + (FLONUM)b : (FLONUM)a - (FLONUM)b);
        return true;
    }
    case '*':
        if (std::abs(a) <= mul_bound && std::abs(b) <= mul_bound) {
            acc.set_int((FIXNUM)(a * b));
        } else {
            FLONUM p = (FLONUM)a * (FLONUM)b;
            if (p >= int_min_f && p <= int_max_f)
                acc.set_int((FIXNUM)p);
            else
                acc.set_float(p);
        }
        return true;
    case '/':
        if (b == 0) {
            doesnt_like(in);
            return false;
        }
        if (a % b == 0 && fits_fixnum(a / b))
            acc.set_int((FIXNUM)(a / b));
        else
            acc.set_float((FLONUM)a / (FLONUM)b);
        return true;
    case '%': {
        if (b == 0) {
            doesnt_like(in);
            return false;
        }
        int64_t r = a % b;
        if (r != 0 && (r < 0) != (b < 0)) r += b;
        acc.set_int((FIXNUM)r);
        return true;
    }
    case '&': acc.set_int((FIXNUM)(a & b)); return true;
    case '|': acc.set_int((FIXNUM)(a | b)); return true;
    case '^': acc.set_int((FIXNUM)(a ^ b)); return true;
    case 'a': acc.set_int(shift((FIXNUM)a, (FIXNUM)b, true)); return true;
    case 'l': acc.set_int(shift((FIXNUM)a, (FIXNUM)b, false)); return true;
    default: return float_step(acc, op, in);
    }
}

// The arithmetic engine: the first input, then each later one, by the selector `op`.
NODE binary(NODE args, char op) {
    if (args == NIL) return Unbound;
    NODE first = numeric_arg(args);
    if (throwing() || first == Unbound) return Unbound;
    Acc acc(first);
    if (cdr(args) == NIL) return one_input(acc, op, first);
    for (NODE cell = cdr(args); cell != NIL; cell = cdr(cell)) {
        NODE in = numeric_arg(cell);
        if (throwing() || in == Unbound) return Unbound;
        bool ok = acc.is_int && nodetype(in) == NODE_INT ? integer_step(acc, op, in)
                                                         : float_step(acc, op, in);
        if (!ok || throwing()) return Unbound;
    }
    return acc.node();
}

// The primitives that output their identity when called with no inputs.
NODE binary_or(NODE args, char op, FIXNUM identity) {
    return args == NIL ? make_intnode(identity) : binary(args, op);
}
} // namespace

// ---- numeric inputs and comparison helpers -----------------------------------------------
NODE numeric_arg(NODE args) {
    NODE arg = car(args);
    for (;;) {
        NODE num = cnv_node_to_numnode(arg);
        if (num != Unbound) {
            setcar(args, num);
            return num;
        }
        if (throwing()) {
            setcar(args, Unbound);
            return Unbound;
        }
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
    // The conversions below free an uncounted input they were given; a caller's fresh word
    // must outlive the comparison, so hold a count meanwhile and hand it back unfreed.
    struct Pin {
        NODE nd;
        explicit Pin(NODE n) : nd(valref(n)) {}
        ~Pin() { unref(nd); }
    } pin_a(a), pin_b(b);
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
    if (!is_string(sa) || !is_string(sb)) fatal_error(ERR_FATAL_INTERNAL);
    size_t la = getstrlen(sa), lb = getstrlen(sb);
    int r = 0;
    if (la != lb || getstrptr(sa) != getstrptr(sb)) {
        size_t n = la < lb ? la : lb;
        const lchar *pa = getstrptr(sa), *pb = getstrptr(sb);
        if (nodetype(sa) == NODE_STRING && nodetype(sb) == NODE_STRING)
            r = ignorecase ? low_strncmp(pa, pb, n) : strncmp_exact(pa, pb, n);
        else
            r = ignorecase ? noparitylow_strncmp(pa, pb, n) : noparity_strncmp(pa, pb, n);
        // Only the sign is kept: a length difference could otherwise read as -9999.
        if (r == 0) r = la < lb ? -1 : la > lb ? 1 : 0;
    }
    // Release only what was made here: an input may itself be an uncounted string.
    if (sa != a) gc_if_unused(sa);
    if (sb != b) gc_if_unused(sb);
    return r;
}

// Walks nested lists with an explicit stack, so depth costs no host stack.
bool equalp_help(NODE a, NODE b, bool ignorecase) {
    auto atoms_equal = [ignorecase](NODE x, NODE y) {
        if (nodetype(x) == NODE_ARRAY || nodetype(y) == NODE_ARRAY) return x == y;
        return compare_node(x, y, ignorecase) == 0;
    };
    if (!is_list(a)) return !is_list(b) && atoms_equal(a, b);
    if (!is_list(b)) return false;
    std::vector<std::pair<NODE, NODE>> rest{{a, b}}; // unvisited tails, innermost last
    while (!rest.empty()) {
        auto &[x, y] = rest.back();
        if (x == y) { // the same tail (both empty included) is equal to itself
            rest.pop_back();
            if (!rest.empty() && (check_ibm_stop() || throwing())) return false;
            continue;
        }
        if (!is_cons(x) || !is_cons(y)) return false;
        NODE ex = car(x), ey = car(y);
        x = cdr(x);
        y = cdr(y);
        if (is_list(ex) || is_list(ey)) {
            if (!is_list(ex) || !is_list(ey)) return false;
            // Lists that contain themselves nest without end: the stack is bounded too.
            if (rest.size() % 65536 == 0) mem_need_room(rest.size() * sizeof(rest[0]));
            rest.emplace_back(ex, ey);
            if (check_ibm_stop() || throwing()) return false;
            continue;
        }
        if (!atoms_equal(ex, ey)) return false;
        if (check_ibm_stop() || throwing()) return false;
    }
    return true;
}

NODE torf(bool cond) { return cond ? Truex : Falsex; }

bool caseignored() { return compare_node(value_of(Caseignoredp), Truex, true) == 0; }

void seed_random(uint32_t seed) { random_state = seed; }

// ---- arithmetic primitives ---------------------------------------------------------------
NODE ladd(NODE args) { return binary_or(args, '+', 0); }
NODE lsub(NODE args) { return binary(args, '-'); }
NODE lmul(NODE args) { return binary_or(args, '*', 1); }
NODE ldivide(NODE args) { return binary(args, '/'); }
NODE lremainder(NODE args) { return binary(args, '%'); }
NODE lbitand(NODE args) { return binary_or(args, '&', -1); }
NODE lbitor(NODE args) { return binary_or(args, '|', 0); }
NODE lbitxor(NODE args) { return binary_or(args, '^', 0); }
NODE lbitnot(NODE args) { return binary(args, '~'); }
NODE lashift(NODE args) { return binary(args, 'a'); }
NODE llshift(NODE args) { return binary(args, 'l'); }
NODE lsin(NODE args) { return binary(args, 's'); }
NODE lcos(NODE args) { return binary(args, 'c'); }
NODE latan(NODE args) { return binary(args, 't'); }
NODE lradsin(NODE args) { return binary(args, 'S'); }
NODE lradcos(NODE args) { return binary(args, 'C'); }
NODE lradatan(NODE args) { return binary(args, 'T'); }
NODE lsqrt(NODE args) { return binary(args, 'q'); }
NODE lexp(NODE args) { return binary(args, 'e'); }
NODE llog10(NODE args) { return binary(args, 'g'); }
NODE lln(NODE args) { return binary(args, 'n'); }
NODE lpower(NODE args) { return binary(args, 'p'); }
NODE linteg(NODE args) { return binary(args, 'i'); }
NODE lround(NODE args) { return binary(args, 'r'); }

// ---- the evaluator's shortcut for two integers ------------------------------------------
// The evaluator calls this before building an input list for a two-input primitive whose
// inputs are both integers: the same results as the engine and the comparisons give, but
// without the list, the conversions and the accumulator. False: not one of these.
bool int_pair_shortcut(logofunc handler, FIXNUM a, FIXNUM b, NODE &result) {
    int64_t x = a, y = b;
    if (handler == ladd || handler == lsub) {
        int64_t r = handler == ladd ? x + y : x - y;
        result = fits_fixnum(r) ? make_intnode((FIXNUM)r)
                                : make_floatnode(handler == ladd ? (FLONUM)x + (FLONUM)y
                                                                 : (FLONUM)x - (FLONUM)y);
        return true;
    }
    if (handler == lmul) {
        if (std::abs(x) > mul_bound || std::abs(y) > mul_bound) return false;
        result = make_intnode((FIXNUM)(x * y));
        return true;
    }
    if (handler == ldivide && b != 0) {
        result = x % y == 0 && fits_fixnum(x / y) ? make_intnode((FIXNUM)(x / y))
                                                  : make_floatnode((FLONUM)x / (FLONUM)y);
        return true;
    }
    if (handler == llessp) return result = torf(a < b), true;
    if (handler == lgreaterp) return result = torf(a > b), true;
    if (handler == lequalp) return result = torf(a == b), true;
    if (handler == lremainder && b != 0) {
        int64_t r = x % y;
        if (r != 0 && (r < 0) != (y < 0)) r += y;
        result = make_intnode((FIXNUM)r);
        return true;
    }
    return false;
}

// ---- random numbers ----------------------------------------------------------------------
NODE lrandom(NODE args) {
    NODE n = pos_int_arg(args);
    if (throwing() || n == Unbound) return Unbound;
    FIXNUM range = getint(n);
    if (range == 0) return make_intnode(0);
    random_state = random_state * 22695477u + 1u;
    FIXNUM value = (FIXNUM)((random_state >> 16) & 32767u);
    return make_intnode(value % range);
}

NODE lrerandom(NODE args) {
    if (args == NIL) {
        seed_random(1);
        return Unbound;
    }
    FIXNUM seed = int_arg(args);
    STOP_IF_THROWING;
    seed_random((uint32_t)seed & 0xFFFFu);
    return Unbound;
}

// ---- comparison primitives ---------------------------------------------------------------
namespace {
// Both inputs as numbers, compared; 2 while an error is pending.
int compare_numeric_inputs(NODE args) {
    NODE a = numeric_arg(args);
    if (throwing() || a == Unbound) return 2;
    NODE b = numeric_arg(cdr(args));
    if (throwing() || b == Unbound) return 2;
    return compare_numnodes(a, b);
}
} // namespace

NODE llessp(NODE args) {
    int c = compare_numeric_inputs(args);
    STOP_IF_THROWING;
    return torf(c < 0);
}

NODE lgreaterp(NODE args) {
    int c = compare_numeric_inputs(args);
    STOP_IF_THROWING;
    return torf(c > 0);
}

NODE lequalp(NODE args) {
    bool equal = equalp_help(car(args), cadr(args), caseignored());
    STOP_IF_THROWING; // a Halt while walking long lists
    return torf(equal);
}

NODE lbeforep(NODE args) {
    NODE a = string_arg(args);
    STOP_IF_THROWING;
    NODE b = string_arg(cdr(args));
    STOP_IF_THROWING;
    if (a == Unbound || b == Unbound) return Unbound;
    return torf(compare_node(a, b, caseignored()) < 0);
}

NODE l_eq(NODE args) { return torf(car(args) == cadr(args)); }
