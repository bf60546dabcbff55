// Words, numbers and lists: string nodes over shared buffers, the copiers and comparers,
// the number syntax and conversions, list and array constructors, UTF-8 in and out.
#include "core/logodata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/casemap.h"
#include "core/err.h"

NODE Null_Word = NIL;

bool is_special_char(lchar c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '(':
    case ')':
    case '[':
    case ']':
    case '+':
    case '-':
    case '*':
    case '/':
    case '=':
    case '<':
    case '>':
    case '"':
    case '\\':
    case '~':
    case ':':
    case ';':
    case '|':
    case '?':
    case 0: return true;
    default: return false;
    }
}

// ---- copiers ----------------------------------------------------------------------------
// Every source here has its own length, and a word may hold the character 0: all count
// characters are copied.
void strnzcpy(lchar *dst, const lchar *src, size_t count) {
    for (size_t i = 0; i < count; i++)
        dst[i] = src[i];
    dst[count] = 0;
}
void noparity_strnzcpy(lchar *dst, const lchar *src, size_t count) {
    for (size_t i = 0; i < count; i++)
        dst[i] = clearparity(src[i]);
    dst[count] = 0;
}
void low_strnzcpy(lchar *dst, const lchar *src, size_t count) {
    for (size_t i = 0; i < count; i++)
        dst[i] = is_quoted_char(src[i]) ? src[i] : lower_char(src[i]);
    dst[count] = 0;
}
void cap_strnzcpy(lchar *dst, const lchar *src, size_t count) {
    for (size_t i = 0; i < count; i++)
        dst[i] = is_quoted_char(src[i]) ? src[i] : upper_char(src[i]);
    dst[count] = 0;
}
namespace {
[[gnu::noinline]] void fold_beyond_ascii(lchar *dst, const lchar *src, size_t count) {
    for (size_t i = 0; i < count; i++)
        dst[i] = fold_char(clearparity(src[i]));
}
} // namespace
void noparitylow_strnzcpy(lchar *dst, const lchar *src, size_t count) {
    // Every name lookup makes this copy: a branch-free ASCII pass, and the table only for
    // a word that holds other characters (out of line, so the ASCII pass stays a leaf).
    lchar seen = 0;
    for (size_t i = 0; i < count; i++) {
        const lchar c = clearparity(src[i]);
        seen |= c;
        dst[i] = ascii_lower(c);
    }
    if (seen >= 0x80) fold_beyond_ascii(dst, src, count);
    dst[count] = 0;
}
void quote_strnzcpy(lchar *dst, const lchar *src, size_t count) {
    dst[0] = '"';
    strnzcpy(dst + 1, src, count - 1);
}
void colon_strnzcpy(lchar *dst, const lchar *src, size_t count) {
    dst[0] = ':';
    strnzcpy(dst + 1, src, count - 1);
}

namespace {
// The parser's mending of a word: bars dropped and the specials between them quoted, a
// tilde before a line feed and (with `semicolons`) comments left out. Past `end` the text
// reads as zero, as the parser reads it, whatever the buffer holds beyond the word.
void mend_copy(lchar *dst, const lchar *src, const lchar *end, size_t count, bool semicolons) {
    auto at = [&](size_t k) -> lchar { return src + k < end ? src[k] : 0; };
    bool inbar = false;
    size_t i = 0;
    while (i < count) {
        while (at(0) == '|') {
            inbar = !inbar;
            src++;
        }
        if (inbar) {
            lchar c = at(0);
            src++;
            dst[i++] = is_special_char(c) ? setparity(c) : c;
            continue;
        }
        for (;;) {
            if (at(0) == '~' && at(1) == '\n') {
                src += 2;
            } else if (semicolons && at(0) == ';') {
                while (!(at(0) == 0 || at(0) == '~' || at(1) == '\n'))
                    src++;
                if (at(0) == ';') break; // a comment of its own end: nothing to skip
            } else {
                break;
            }
        }
        if (at(0) == '|') continue;
        dst[i++] = at(0);
        src++;
    }
    dst[count] = 0;
}
} // namespace

NODE make_mended_strnode(const lchar *text, const lchar *end, size_t count, NODETYPES type,
                         bool semicolons) {
    if (count == 0) return make_strnode(text, nullptr, 0, type, strnzcpy);
    strbuf *buf = new_strbuf(count);
    mend_copy(buf->text, text, end, count, semicolons);
    return make_strnode(buf->text, buf, count, type, nullptr);
}

// ---- comparers --------------------------------------------------------------------------
int low_strncmp(const lchar *a, const lchar *b, size_t count) {
    for (size_t i = 0; i < count; i++) {
        lchar x = fold_char(a[i]), y = fold_char(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
int noparity_strncmp(const lchar *a, const lchar *b, size_t count) {
    for (size_t i = 0; i < count; i++) {
        lchar x = clearparity(a[i]), y = clearparity(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
int noparitylow_strncmp(const lchar *a, const lchar *b, size_t count) {
    for (size_t i = 0; i < count; i++) {
        lchar x = fold_char(clearparity(a[i])), y = fold_char(clearparity(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
int strncmp_exact(const lchar *a, const lchar *b, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// ---- word constructors ------------------------------------------------------------------
strbuf *new_strbuf(size_t len, size_t room) {
    // Counted against the node cap; refused (std::bad_alloc) past its reserve.
    constexpr size_t most = (SIZE_MAX - offsetof(strbuf, text)) / sizeof(lchar) - 1;
    if (len > most || room > most - len) throw std::bad_alloc();
    const size_t bytes = offsetof(strbuf, text) + (len + room + 1) * sizeof(lchar);
    mem_take_external(bytes);
    strbuf *buf = static_cast<strbuf *>(std::malloc(bytes));
    if (!buf) {
        mem_give_external(bytes);
        throw std::bad_alloc();
    }
    buf->share_count = 0;
    buf->bytes = bytes;
    buf->used = len;
    buf->text[len] = 0;
    return buf;
}

namespace {
// Does string node `s` end where its buffer's text ends, with room for `m` more?
inline bool fits_after(NODE s, strbuf *buf, size_t m) {
    return buf && getstrptr(s) + getstrlen(s) == buf->text + buf->used &&
           m <= strbuf_capacity(buf) - buf->used;
}

// Makes `nd` the join of `s` and `t`, the characters of `t` written after `s` in its buffer
// (fits_after). `t` is text below some buffer's `used`, so never the room written here.
inline NODE join_in_place(NODE nd, NODE s, NODE t, strbuf *buf) {
    const size_t m = getstrlen(t);
    lchar *dst = buf->text + buf->used;
    const lchar *src = getstrptr(t);
    for (size_t i = 0; i < m; i++)
        dst[i] = src[i];
    dst[m] = 0;
    buf->used += m;
    buf->share_count++;
    nd->nstr = getstrptr(s);
    nd->nbuf = buf;
    nd->nlen = (intptr_t)(getstrlen(s) + m);
    return nd;
}

// join_words off its quick path: the node from the allocator, and a fresh buffer when `t`
// does not fit after `s`, with room when `s` ended its buffer's text (a word that grows at
// its end).
__attribute__((noinline)) NODE join_slowly(NODE s, NODE t, NODETYPES type) {
    const size_t n = getstrlen(s), m = getstrlen(t);
    if (n + m == 0) return Null_Word;
    strbuf *buf = getstrhead(s);
    // the node first, so that a failure leaves the buffer as it was
    if (fits_after(s, buf, m)) return join_in_place(newnode(type), s, t, buf);
    // Room as large as the word: a word that keeps growing is copied O(log n) times. Near
    // the cap a word takes what it needs and no more, so that room never stops a program.
    constexpr size_t least_room = 8;
    const bool at_end = buf && getstrptr(s) + n == buf->text + buf->used;
    size_t room = at_end ? std::max(n + m, least_room) : 0;
    if (room && !mem_has_room((n + m + room) * sizeof(lchar))) room = 0;
    strbuf *fresh = new_strbuf(n + m, room);
    std::memcpy(fresh->text, getstrptr(s), n * sizeof(lchar));
    std::memcpy(fresh->text + n, getstrptr(t), m * sizeof(lchar));
    NODE nd;
    try {
        nd = newnode(type);
    } catch (...) {
        mem_give_external(fresh->bytes);
        std::free(fresh);
        throw;
    }
    fresh->share_count = 1;
    nd->nstr = fresh->text;
    nd->nbuf = fresh;
    nd->nlen = (intptr_t)(n + m);
    return nd;
}
} // namespace

NODE join_words(NODE s, NODE t, NODETYPES type) {
    // The quick path, a leaf: a few characters added in place, a node at hand.
    const size_t m = getstrlen(t);
    strbuf *buf = getstrhead(s);
    if (m == 0 || m > 4 || !fits_after(s, buf, m)) return join_slowly(s, t, type);
    NODE nd = newnode_if_free(type);
    return nd ? join_in_place(nd, s, t, buf) : join_slowly(s, t, type);
}

NODE make_strnode(const lchar *text, strbuf *buf, size_t len, NODETYPES type, copier_t copier) {
    if (len == 0 && Null_Word) return Null_Word;
    NODE nd = newnode(type);
    if (!buf) {
        buf = new_strbuf(len);
        copier(buf->text, text, len);
        text = buf->text;
    }
    buf->share_count++;
    nd->nstr = text;
    nd->nbuf = buf;
    nd->nlen = (intptr_t)len;
    return nd;
}

NODE make_static_strnode(const char *ascii_text) {
    // Program-owned text: converted once per distinct literal and kept for the whole run.
    static std::unordered_map<const char *, std::u32string> texts;
    auto it = texts.find(ascii_text);
    if (it == texts.end()) it = texts.emplace(ascii_text, utf8_to_u32(ascii_text)).first;
    NODE nd = newnode(NODE_STRING);
    nd->nstr = it->second.c_str();
    nd->nbuf = nullptr;
    nd->nlen = (intptr_t)it->second.size();
    return nd;
}

logo_node char_words[CHAR_WORDS];
namespace {
lchar char_word_texts[CHAR_WORDS][2]; // each character and its terminator
[[maybe_unused]] const bool char_words_made = [] {
    for (lchar c = 0; c < CHAR_WORDS; c++) {
        char_word_texts[c][0] = c;
        NODE nd = &char_words[c];
        nd->node_type = NODE_STRING;
        nd->ref_count = 1u << 30;
        nd->nstr = char_word_texts[c];
        nd->nbuf = nullptr;
        nd->nlen = 1;
    }
    return true;
}();
} // namespace

NODE make_strnode_u32(const std::u32string &text, NODETYPES type) {
    return make_strnode(text.data(), nullptr, text.size(), type, strnzcpy);
}

NODE make_strnode_utf8(std::string_view utf8) { return make_strnode_u32(utf8_to_u32(utf8)); }

NODE make_quote(NODE datum) {
    NODE nd = cons(datum, NIL);
    settype(nd, NODE_QUOTE);
    return nd;
}

NODE make_colon(NODE caseobj) {
    NODE nd = cons(caseobj, NIL);
    settype(nd, NODE_COLON);
    return nd;
}

NODE maybe_quote(NODE datum) {
    if (datum == Unbound || is_aggregate(datum)) return datum;
    if (numberp(datum)) return datum;
    return make_quote(datum);
}

NODE make_fresh_intnode(FIXNUM value) {
    NODE nd = newnumber(NODE_INT);
    nd->nint = value;
    return nd;
}

NODE make_floatnode(FLONUM value) {
    NODE nd = newnumber(NODE_FLOAT);
    nd->nfloat = value;
    return nd;
}

NODE make_array(FIXNUM size) {
    if (size < 0) size = 0;
    mem_take_external(array_bytes(size));
    NODE *elems = static_cast<NODE *>(std::calloc(array_bytes(size), 1));
    if (!elems) {
        mem_give_external(array_bytes(size));
        return NIL; // callers report the failure
    }
    NODE nd = newnode(NODE_ARRAY);
    nd->narray = elems;
    nd->narray_info.size = size;
    nd->narray_info.origin = 1;
    return nd;
}

NODE make_cont(int label, NODE datum) {
    NODE nd = newnode(NODE_CONT);
    nd->nlabel = label;
    nd->ncdr = valref(datum);
    return nd;
}

// ---- number syntax and conversions ------------------------------------------------------
namespace {
inline bool is_digit(lchar c) { return c >= '0' && c <= '9'; }
} // namespace

int number_kind(const lchar *s, size_t len) {
    if (len >= 50) return 0;
    size_t i = 0, ints = 0, frac = 0;
    if (i < len && s[i] == '-') i++;
    while (i < len && is_digit(s[i]))
        i++, ints++;
    if (i < len && s[i] == '.') {
        i++;
        while (i < len && is_digit(s[i]))
            i++, frac++;
    }
    if ((ints || frac) && i < len && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < len && (s[i] == '+' || s[i] == '-')) i++;
        while (i < len && is_digit(s[i]))
            i++, frac++;
    }
    if (ints + frac == 0 || i != len) return 0;
    return (int)frac + 1;
}

int numberp(NODE nd) {
    if (is_number(nd)) return 1;
    if (!is_word(nd)) return 0;
    NODE s = cnv_node_to_strnode(nd);
    if (s == Unbound) return 0;
    int kind = number_kind(getstrptr(s), getstrlen(s));
    if (s != nd) gc_if_unused(s);
    return kind;
}

NODE cnv_node_to_numnode(NODE nd) {
    if (is_number(nd)) return nd;
    NODE s = cnv_node_to_strnode(nd);
    if (s == Unbound) return Unbound;
    size_t len = getstrlen(s);
    int kind = number_kind(getstrptr(s), len);
    // Only the string made here is freed; the caller's node stays the caller's.
    if (kind == 0) {
        if (s != nd) gc_if_unused(s);
        return Unbound;
    }
    char work[64];
    for (size_t i = 0; i < len; i++)
        work[i] = (char)clearparity(getstrptr(s)[i]);
    if (len > 0 && work[len - 1] == '.') len--;
    work[len] = 0;
    if (s != nd) gc_if_unused(s);
    if (kind == 1 && len <= 9) {
        FIXNUM v = 0;
        size_t i = 0;
        bool neg = work[0] == '-';
        if (neg) i++;
        for (; i < len && is_digit(work[i]); i++)
            v = v * 10 + (work[i] - '0');
        return make_fresh_intnode(neg ? -v : v);
    }
    return make_floatnode(std::strtod(work, nullptr));
}

std::string format_int(FIXNUM n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%ld", (long)n);
    return buf;
}

std::string format_float(FLONUM d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%0.15g", d);
    return buf;
}

std::string format_float_exact(FLONUM d) {
    if (d == 0 && std::signbit(d)) return "-0.0"; // "-0" would read back as the integer 0
    // The display text when it is exact (0.1, 1e+20, 1000000000), else 16 or 17 digits.
    char buf[40];
    for (int digits = 15; digits <= 17; digits++) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}

NODE cnv_node_to_strnode(NODE nd) {
    if (nd == Unbound || nd == NIL) return Unbound;
    switch (nd->node_type) {
    case NODE_STRING:
    case NODE_BACKSLASH_STRING:
    case NODE_VBAR_STRING: return nd;
    case NODE_CASEOBJ: return nd->ncar;
    case NODE_QUOTE:
    case NODE_COLON: {
        NODE inner = cnv_node_to_strnode(nd->ncar);
        if (inner == Unbound) return Unbound;
        size_t len = getstrlen(inner) + 1;
        copier_t cp = nd->node_type == NODE_QUOTE ? quote_strnzcpy : colon_strnzcpy;
        NODE out = make_strnode(getstrptr(inner), nullptr, len, nodetype(inner), cp);
        gc_if_unused(inner);
        return out;
    }
    case NODE_INT: return make_strnode_utf8(format_int(nd->nint));
    case NODE_FLOAT: return make_strnode_utf8(format_float(nd->nfloat));
    default: return Unbound;
    }
}

// ---- lists ------------------------------------------------------------------------------
NODE cons_list(NODE a) { return cons(a, NIL); }
NODE cons_list(NODE a, NODE b) { return cons(a, cons(b, NIL)); }
NODE cons_list(NODE a, NODE b, NODE c) { return cons(a, cons(b, cons(c, NIL))); }
NODE cons_list(NODE a, NODE b, NODE c, NODE d) { return cons(a, cons(b, cons(c, cons(d, NIL)))); }

// Both walk lists a program made, which may run in a circle (".setbf"): every so many
// cells they stop at an interrupt or a pending error, which the caller sees as a throw.
namespace {
constexpr size_t WALK_CHECK_EVERY = 256;
inline bool walk_interrupted(size_t cells) {
    return cells % WALK_CHECK_EVERY == WALK_CHECK_EVERY - 1 && (check_ibm_stop() || throwing());
}
} // namespace

NODE copy_list(NODE list) {
    ListBuilder out;
    for (size_t n = 0; is_cons(list); list = cdr(list), n++) {
        if (walk_interrupted(n)) break;
        out.append(car(list));
    }
    return out.take();
}

size_t list_length(NODE list) {
    size_t n = 0;
    for (; is_cons(list); list = cdr(list)) {
        if (walk_interrupted(n)) break;
        n++;
    }
    return n;
}

// ---- UTF-8 ------------------------------------------------------------------------------
int utf8_tail_length(unsigned char lead) {
    return lead >= 0xC2 && lead <= 0xDF   ? 1
           : lead >= 0xE0 && lead <= 0xEF ? 2
           : lead >= 0xF0 && lead <= 0xF4 ? 3
                                          : 0;
}

char32_t utf8_decode(std::string_view s, size_t &used) {
    const unsigned char b0 = (unsigned char)s[0];
    used = 1;
    const int need = utf8_tail_length(b0);
    if (need == 0 || (size_t)need >= s.size()) return b0; // ASCII, or Latin-1
    char32_t cp = b0 & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
    for (int k = 1; k <= need; k++) {
        const unsigned char b = (unsigned char)s[k];
        if ((b & 0xC0) != 0x80) return b0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // overlong forms, surrogates and values past the Unicode range are no characters
    if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return b0;
    used = (size_t)need + 1;
    return cp;
}

std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t used = 0;
    for (size_t i = 0; i < s.size(); i += used)
        out.push_back(utf8_decode(s.substr(i), used));
    return out;
}

void append_utf8(std::string &out, lchar c) {
    c = clearparity(c);
    if (c < 0x80) {
        out.push_back((char)c);
    } else if (c < 0x800) {
        out.push_back((char)(0xC0 | (c >> 6)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back((char)(0xE0 | (c >> 12)));
        out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    } else {
        out.push_back((char)(0xF0 | ((c >> 18) & 0x07)));
        out.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
        out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    }
}

std::string to_utf8(const lchar *text, size_t len) {
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; i++)
        append_utf8(out, text[i]);
    return out;
}

std::string node_to_utf8(NODE word) {
    NODE s = cnv_node_to_strnode(word);
    if (s == Unbound) return {};
    std::string out = to_utf8(getstrptr(s), getstrlen(s));
    gc_if_unused(s);
    return out;
}

// ---- primitives -------------------------------------------------------------------------
namespace {
NODE change_case(NODE args, copier_t copier) {
    NODE arg = string_arg(args);
    STOP_IF_THROWING;
    return make_strnode(getstrptr(arg), nullptr, getstrlen(arg), nodetype(arg), copier);
}
} // namespace

NODE llowercase(NODE args) { return change_case(args, low_strnzcpy); }
NODE luppercase(NODE args) { return change_case(args, cap_strnzcpy); }
