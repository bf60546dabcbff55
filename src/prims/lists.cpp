// Word and list primitives and the argument checkers: taking words, lists and arrays
// apart and building them, the predicates on them, "form", "char" and "ascii", and the
// list and array mutators.
#include "prims/lists.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "prims/math.h"
#include "prims/print.h"
#include "reader/paren.h"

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

// A word with at least one character. Only `Null_Word` should be empty, but a zero-length
// string from elsewhere must not be taken apart either.
bool nonempty_word(NODE a) {
    if (!is_word(a) || a == Null_Word) return false;
    if (is_string(a)) return getstrlen(a) > 0;
    if (is_caseobj(a)) return getstrlen(strnode_of(a)) > 0;
    return true; // numbers, quoted and colon words always have text
}

bool word_length_one(NODE arg) {
    if (!is_word(arg)) return false;
    NODE s = cnv_node_to_strnode(arg);
    bool ok = s != Unbound && getstrlen(s) == 1;
    gc_if_unused(s);
    return ok;
}

} // namespace

namespace {

enum class Walk { Done, Stopped, Interrupted, Cycle };

// Visits the cells of a list in order; `visit(cell)` returns false to stop. Checks for an
// interrupt before each element. A chain of cells that runs in a circle (".setbf") is
// noticed once every cell in it has been visited: a mark is left at the cells whose
// distance from the start is a power of two, and coming back to the mark means a cycle.
// The cursor and the mark are counted, so a pause that changes the list cannot free a
// cell under the walk.
template <typename Visit> Walk walk_cells(NODE list, Visit visit) {
    NodeRef cell(list), mark(list);
    size_t power = 1, steps = 0;
    while (is_cons(cell.get())) {
        if (check_ibm_stop() || throwing()) return Walk::Interrupted;
        if (!visit(cell.get())) return Walk::Stopped;
        cell = cdr(cell.get());
        if (cell.get() == mark.get()) return Walk::Cycle;
        if (++steps == power) {
            mark = cell.get();
            power *= 2;
            steps = 0;
        }
    }
    return Walk::Done;
}

// A circular list as an error message can show it: each cell's element once, then "...".
NODE finite_view(NODE list) {
    std::unordered_set<NODE> seen;
    ListBuilder out;
    for (NODE c = list; is_cons(c) && seen.insert(c).second; c = cdr(c))
        out.append(car(c));
    out.append(make_static_strnode("..."));
    return out.take();
}

// The replacement loop's step for a circular list in an input cell.
void refuse_circular(NODE cell) {
    NodeRef view(finite_view(car(cell)));
    setcar(cell, err_logo(ERR_DOESNT_LIKE, view));
}

// A list that was run caches its instruction list and tree on its first cell; a change
// to that cell's contents makes them stale.
void forget_cached_tree(NODE list) {
    if (nodetype(list) == NODE_TREE || nodetype(list) == NODE_RUNPARSE) untreeify(list);
}
} // namespace

bool runs_in_circle(NODE list) {
    return walk_cells(list, [](NODE) { return true; }) == Walk::Cycle;
}

// ---- argument checkers ------------------------------------------------------------------
NODE bfable_arg(NODE args) {
    return checked_arg(args, [](NODE a) { return is_cons(a) || nonempty_word(a); });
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

// ---- taking apart -----------------------------------------------------------------------
NODE lfirst(NODE args) {
    if (nodetype(car(args)) == NODE_ARRAY) return make_intnode(getarrorg(car(args)));
    NODE arg = bfable_arg(args);
    STOP_IF_THROWING;
    if (is_list(arg)) return car(arg);
    NodeRef s(cnv_node_to_strnode(arg));
    return word_piece(s, 0, 1);
}

NODE lbutfirst(NODE args) {
    NODE arg = bfable_arg(args);
    STOP_IF_THROWING;
    if (is_list(arg)) return cdr(arg);
    NodeRef s(cnv_node_to_strnode(arg));
    return word_piece(s, 1, getstrlen(s) - 1);
}

namespace {
// "last" and "butlast": a word gives its last character or all before it; a list is walked
// once, and a circular one is refused and the input that replaces it tried again.
NODE from_end(NODE args, bool all_but_last) {
    for (;;) {
        NODE arg = bfable_arg(args);
        STOP_IF_THROWING;
        if (!is_list(arg)) {
            NodeRef s(cnv_node_to_strnode(arg));
            size_t len = getstrlen(s);
            return all_but_last ? word_piece(s, 0, len - 1) : word_piece(s, len - 1, 1);
        }
        NodeRef last;
        ListBuilder out;
        Walk w = walk_cells(arg, [&](NODE cell) {
            if (!all_but_last)
                last = cell;
            else if (is_cons(cdr(cell)))
                out.append(car(cell));
            return true;
        });
        if (w == Walk::Done) return all_but_last ? out.take() : car(last);
        if (w == Walk::Interrupted) return Unbound;
        refuse_circular(args);
    }
}
} // namespace

NODE llast(NODE args) { return from_end(args, false); }
NODE lbutlast(NODE args) { return from_end(args, true); }

namespace {
// "firsts" and "butfirsts": each element goes to `part` as its one input, in a cell of its
// own so that a replacement for a bad element never changes the caller's list.
NODE map_parts(NODE args, logofunc part) {
    for (;;) {
        NODE list = list_arg(args);
        STOP_IF_THROWING;
        ListBuilder out;
        Walk w = walk_cells(list, [&](NODE cell) {
            NodeRef one(cons(car(cell), NIL));
            NODE piece = part(one);
            if (throwing()) return false;
            out.append(piece);
            return true;
        });
        if (w == Walk::Done) return out.take();
        if (w != Walk::Cycle) return Unbound;
        refuse_circular(args);
    }
}
} // namespace

NODE lfirsts(NODE args) { return map_parts(args, lfirst); }
NODE lbfs(NODE args) { return map_parts(args, lbutfirst); }

// ---- building ---------------------------------------------------------------------------
NODE lfput(NODE args) {
    NODE list = list_arg(cdr(args));
    STOP_IF_THROWING;
    return cons(car(args), list);
}

NODE llput(NODE args) {
    for (;;) {
        NODE list = list_arg(cdr(args));
        STOP_IF_THROWING;
        ListBuilder out;
        Walk w = walk_cells(list, [&](NODE cell) {
            out.append(car(cell));
            return true;
        });
        if (w == Walk::Done) {
            out.append(car(args));
            return out.take();
        }
        if (w == Walk::Interrupted) return Unbound;
        refuse_circular(cdr(args));
    }
}

NODE llist(NODE args) { return args; }

NODE lsentence(NODE args) {
    ListBuilder out;
    for (NODE input = args; input; input = cdr(input)) {
        for (;;) {
            NODE arg = car(input);
            if (is_word(arg)) {
                out.append(arg);
                break;
            }
            if (is_list(arg)) {
                ListBuilder part;
                Walk w = walk_cells(arg, [&](NODE cell) {
                    part.append(car(cell));
                    return true;
                });
                if (w == Walk::Interrupted) return Unbound;
                if (w == Walk::Done) {
                    out.splice(part);
                    break;
                }
                refuse_circular(input);
            } else {
                setcar(input, err_logo(ERR_DOESNT_LIKE, arg));
            }
            STOP_IF_THROWING;
        }
    }
    return out.take();
}

NODE lword(NODE args) {
    size_t total = 0;
    bool marked = false;
    for (NODE input = args; input; input = cdr(input)) {
        NODE s = string_arg(input);
        STOP_IF_THROWING;
        total += getstrlen(s);
        if (backslashed(s)) marked = true;
    }
    if (total == 0) return Null_Word;
    const NODETYPES type = marked ? NODE_VBAR_STRING : NODE_STRING;
    if (args && cdr(args) && !cddr(args)) return join_words(car(args), cadr(args), type);
    strbuf *buf = new_strbuf(total);
    lchar *p = buf->text;
    for (NODE input = args; input; input = cdr(input)) {
        NODE s = car(input);
        std::memcpy(p, getstrptr(s), getstrlen(s) * sizeof(lchar));
        p += getstrlen(s);
    }
    return make_strnode(buf->text, buf, total, type, nullptr);
}

// ---- questions --------------------------------------------------------------------------
NODE lcount(NODE args) {
    for (;;) {
        NODE arg = car(args);
        if (is_list(arg)) {
            FIXNUM n = 0;
            Walk w = walk_cells(arg, [&](NODE) {
                n++;
                return true;
            });
            if (w == Walk::Done) return make_intnode(n);
            if (w == Walk::Interrupted) return Unbound;
            refuse_circular(args);
        } else if (nodetype(arg) == NODE_ARRAY) {
            return make_intnode(getarrdim(arg));
        } else if (is_word(arg)) {
            NodeRef s(cnv_node_to_strnode(arg));
            if (s.get() != Unbound) return make_intnode((FIXNUM)getstrlen(s));
            setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        } else {
            setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        }
        STOP_IF_THROWING;
    }
}

NODE lemptyp(NODE args) {
    NODE arg = car(args);
    return torf(arg == NIL || (is_word(arg) && !nonempty_word(arg)));
}

NODE lwordp(NODE args) {
    NODE arg = car(args);
    return torf(arg != Unbound && !is_list(arg) && nodetype(arg) != NODE_ARRAY);
}

NODE llistp(NODE args) { return torf(is_list(car(args))); }

NODE lnumberp(NODE args) {
    NODE num = cnv_node_to_numnode(car(args));
    if (num == Unbound) return Falsex;
    setcar(args, num);
    return Truex;
}

NODE larrayp(NODE args) { return torf(nodetype(car(args)) == NODE_ARRAY); }

namespace {
// "memberp" (want_rest false) and "member" (true).
NODE member_help(NODE args, bool want_rest) {
    bool ignorecase = caseignored();
    NODE thing = car(args), coll = cadr(args);
    NODE none = want_rest ? (is_word(coll) ? Null_Word : NIL) : Falsex;
    // Identity first: a list that contains itself is equal to itself without comparing.
    auto same = [&](NODE elem) { return elem == thing || equalp_help(thing, elem, ignorecase); };
    if (is_list(coll)) {
        NodeRef found;
        // A circular list ends the search once each of its cells has been compared.
        walk_cells(coll, [&](NODE cell) {
            if (same(car(cell))) found = cell;
            return found.get() == NIL && !throwing();
        });
        STOP_IF_THROWING;
        if (found.get() == NIL) return none;
        return want_rest ? found.release_uncounted() : Truex;
    }
    if (nodetype(coll) == NODE_ARRAY) {
        if (want_rest) {
            err_logo(ERR_DOESNT_LIKE_HARD, coll);
            return Unbound;
        }
        for (int32_t i = 0; i < getarrdim(coll); i++) {
            if (same(getarrptr(coll)[i])) return Truex;
            if (check_ibm_stop() || throwing()) return Unbound;
        }
        return Falsex;
    }
    if (!is_word(coll) || !is_word(thing)) return none;
    NODE t = string_arg(args);
    NODE c = string_arg(cdr(args));
    STOP_IF_THROWING;
    size_t tlen = getstrlen(t), clen = getstrlen(c);
    for (size_t i = 0; tlen <= clen && i <= clen - tlen; i++) {
        NodeRef window(word_piece(c, i, tlen));
        if (compare_node(t, window, ignorecase) == 0)
            return want_rest ? word_piece(c, i, clen - i) : Truex;
        if (check_ibm_stop() || throwing()) return Unbound;
    }
    return none;
}
} // namespace

NODE lmemberp(NODE args) { return member_help(args, false); }
NODE lmember(NODE args) { return member_help(args, true); }

// ---- items and arrays -------------------------------------------------------------------
NODE litem(NODE args) {
    NODE index = integer_arg(args);
    STOP_IF_THROWING;
    NODE coll = checked_arg(cdr(args), [](NODE a) {
        return is_cons(a) || nonempty_word(a) || nodetype(a) == NODE_ARRAY;
    });
    STOP_IF_THROWING;
    // The whole integer is the index: cutting it to 16 bits would pick the wrong item.
    int64_t i = getint(index);
    if (nodetype(coll) == NODE_ARRAY) {
        int64_t k = i - getarrorg(coll);
        if (k >= 0 && k < getarrdim(coll)) return getarrptr(coll)[k];
    } else if (is_word(coll)) {
        NodeRef s(cnv_node_to_strnode(coll));
        if (i >= 1 && (uint64_t)i <= getstrlen(s)) return word_piece(s, (size_t)i - 1, 1);
    } else if (i >= 1) {
        NodeRef cell(coll);
        for (int64_t k = 1; k < i && is_cons(cell.get()); k++) {
            cell = cdr(cell.get());
            if (check_ibm_stop() || throwing()) return Unbound;
        }
        if (is_cons(cell.get())) return car(cell);
    }
    err_logo(ERR_DOESNT_LIKE_HARD, index);
    return Unbound;
}

namespace {
// Whether storing `value` into `array` would make the array contain itself: the value is
// the array, or holds it somewhere inside its lists and arrays. Each aggregate is looked
// at once, so values that already contain cycles are safe.
bool circular(NODE array, NODE value) {
    if (value == NIL || !is_aggregate(value)) return value == array;
    std::vector<NODE> todo{value};
    std::unordered_set<NODE> seen;
    while (!todo.empty()) {
        NODE v = todo.back();
        todo.pop_back();
        if (v == array) return true;
        if (v == NIL || !is_aggregate(v) || !seen.insert(v).second) continue;
        if (nodetype(v) == NODE_ARRAY) {
            for (int32_t i = 0; i < getarrdim(v); i++)
                todo.push_back(getarrptr(v)[i]);
        } else if (is_cons(v)) {
            todo.push_back(cdr(v));
            todo.push_back(car(v));
        }
    }
    return false;
}

NODE setitem_help(NODE args, bool check_circular) {
    NODE index = integer_arg(args);
    STOP_IF_THROWING;
    NODE array = checked_arg(cdr(args), [](NODE a) { return nodetype(a) == NODE_ARRAY; });
    STOP_IF_THROWING;
    NODE value_cell = cddr(args);
    if (check_circular) {
        while (circular(array, car(value_cell)) && !throwing())
            setcar(value_cell, err_logo(ERR_DOESNT_LIKE, car(value_cell)));
        STOP_IF_THROWING;
    }
    int64_t k = (int64_t)getint(index) - getarrorg(array);
    if (k < 0 || k >= getarrdim(array)) {
        err_logo(ERR_DOESNT_LIKE_HARD, index);
        return Unbound;
    }
    NODE &slot = getarrptr(array)[k];
    _reref(slot, car(value_cell));
    return Unbound;
}
} // namespace

NODE lsetitem(NODE args) { return setitem_help(args, true); }
NODE l_setitem(NODE args) { return setitem_help(args, false); }

NODE larray(NODE args) {
    for (;;) {
        NODE size = pos_int_arg(args);
        STOP_IF_THROWING;
        FIXNUM origin = 1;
        if (cdr(args)) {
            origin = int_arg(cdr(args));
            STOP_IF_THROWING;
        }
        if (getint(size) <= ARRAY_MAX_SIZE) {
            if (NODE arr = make_array(getint(size))) {
                arr->narray_info.origin = origin;
                return arr;
            }
        }
        setcar(args, err_logo(ERR_DOESNT_LIKE, size));
        STOP_IF_THROWING;
    }
}

// ---- form -------------------------------------------------------------------------------
namespace {
// Precisions and widths above this would make texts of any length; they are refused.
constexpr FIXNUM FORM_MAX_DIGITS = 1000;

template <typename... Args> std::string sized_printf(const char *fmt, Args... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n < 0) return {};
    std::string out((size_t)n + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, args...);
#pragma GCC diagnostic pop
    out.resize((size_t)n);
    return out;
}

// A format text is one conversion of a double (flags, width, precision, then e E f g G)
// among plain characters and %%.
bool valid_form_format(const std::u32string &f) {
    int conversions = 0;
    auto number = [&](size_t &i) {
        FIXNUM v = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
            v = v * 10 + (FIXNUM)(f[i++] - '0');
            if (v > FORM_MAX_DIGITS) return false;
        }
        return true;
    };
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            i++;
            continue;
        }
        i++;
        while (i < f.size() &&
               (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0'))
            i++;
        if (!number(i)) return false;
        if (i < f.size() && f[i] == '.') {
            i++;
            if (!number(i)) return false;
        }
        if (i >= f.size()) return false;
        char32_t conv = f[i];
        if (conv != 'e' && conv != 'E' && conv != 'f' && conv != 'g' && conv != 'G') return false;
        conversions++;
    }
    return conversions == 1;
}

// The format input as text: its printed form, at most 19 characters.
std::u32string form_format_text(NODE format) {
    PrintToBuffer buf(19);
    ndprintf(buf, "%p", format);
    return buf.text();
}
} // namespace

NODE lform(NODE args) {
    FLONUM number = float_arg(args);
    STOP_IF_THROWING;
    FIXNUM width = int_arg(cdr(args));
    STOP_IF_THROWING;
    NODE third = cddr(args);
    std::string text;
    if (width >= 0) {
        FIXNUM precision;
        for (;;) {
            precision = int_arg(third);
            STOP_IF_THROWING;
            if (precision <= FORM_MAX_DIGITS) break;
            setcar(third, err_logo(ERR_DOESNT_LIKE, car(third)));
            STOP_IF_THROWING;
        }
        if (width >= 100) width = 99;
        text = sized_printf("%*.*f", (int)width, (int)precision, number);
    } else {
        std::u32string format;
        for (;;) {
            format = form_format_text(car(third));
            if (valid_form_format(format)) break;
            setcar(third, err_logo(ERR_DOESNT_LIKE, car(third)));
            STOP_IF_THROWING;
        }
        text = sized_printf(to_utf8(format.data(), format.size()).c_str(), number);
    }
    return make_strnode_utf8(text);
}

// ---- characters -------------------------------------------------------------------------
NODE lascii(NODE args) {
    NODE s = char_arg(args);
    STOP_IF_THROWING;
    return make_intnode((FIXNUM)clearparity(getstrptr(s)[0]));
}

NODE lchar_prim(NODE args) {
    FIXNUM code;
    for (;;) {
        NODE n = pos_int_arg(args);
        STOP_IF_THROWING;
        code = getint(n);
        // Any Unicode scalar value; surrogate halves are no characters.
        if (code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) break;
        setcar(args, err_logo(ERR_DOESNT_LIKE, n));
        STOP_IF_THROWING;
    }
    lchar c = (lchar)code;
    return make_strnode(&c, nullptr, 1, code < 128 ? NODE_BACKSLASH_STRING : NODE_STRING, strnzcpy);
}

NODE lbackslashedp(NODE args) {
    NODE s = char_arg(args);
    STOP_IF_THROWING;
    return torf(is_quoted_char(getstrptr(s)[0]));
}

// ---- list mutators ----------------------------------------------------------------------
namespace {
// "setfirst" and "setbf": `set` changes one slot of the first cell, and a tree cached from
// the list no longer holds.
NODE set_slot(NODE args, void (*set)(NODE, NODE)) {
    NODE list = checked_arg(args, [](NODE a) { return is_cons(a); });
    STOP_IF_THROWING;
    set(list, cadr(args));
    forget_cached_tree(list);
    return Unbound;
}
} // namespace

NODE l_setfirst(NODE args) { return set_slot(args, setcar); }
NODE l_setbf(NODE args) { return set_slot(args, setcdr); }
