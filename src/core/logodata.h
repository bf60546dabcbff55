// Words, numbers and lists on top of the node store: string nodes as windows on shared
// character buffers, the character copiers and comparers of the quoting conventions, the
// number syntax, the two conversions `cnv_node_to_strnode` and `cnv_node_to_numnode`, and
// the small list and array constructors. Also UTF-8 in and out: words hold code points,
// console and files are UTF-8, and bytes that are not valid UTF-8 read as Latin-1.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/mem.h"

extern NODE Null_Word;

// The 21 characters that delimit or mean something to the parser and runparse.
bool is_special_char(lchar c);

typedef void (*copier_t)(lchar *dst, const lchar *src, size_t count);
void strnzcpy(lchar *dst, const lchar *src, size_t count);
void noparity_strnzcpy(lchar *dst, const lchar *src, size_t count);
void low_strnzcpy(lchar *dst, const lchar *src, size_t count);
void cap_strnzcpy(lchar *dst, const lchar *src, size_t count);
void noparitylow_strnzcpy(lchar *dst, const lchar *src, size_t count);
void quote_strnzcpy(lchar *dst, const lchar *src, size_t count);
void colon_strnzcpy(lchar *dst, const lchar *src, size_t count);

int low_strncmp(const lchar *a, const lchar *b, size_t count);
int noparity_strncmp(const lchar *a, const lchar *b, size_t count);
int noparitylow_strncmp(const lchar *a, const lchar *b, size_t count);
int strncmp_exact(const lchar *a, const lchar *b, size_t count);

// A fresh buffer of `len` characters (plus the terminator) with share count 0, and room
// for `room` more after them.
strbuf *new_strbuf(size_t len, size_t room = 0);

[[nodiscard]] NODE make_strnode(const lchar *text, strbuf *buf, size_t len, NODETYPES type,
                                copier_t copier);
// The characters of string node `s` followed by those of `t`, as a word of string type
// `type`. When `s` ends where its buffer's text ends and the buffer has room, `t` is
// written after it and the word shares the buffer; a word that grows at its end but did
// not fit gets a buffer with room to grow, so that adding to a word is not a copy each
// time. May throw std::bad_alloc, before anything is made.
[[nodiscard]] NODE join_words(NODE s, NODE t, NODETYPES type);
[[nodiscard]] NODE make_static_strnode(const char *ascii_text);
// A word of `count` characters mended from the text at `text` by the parser's rules: bars
// dropped and the specials between them quoted, a tilde before a line feed and (with
// `semicolons`) comments left out. Nothing at or after `end` is read.
[[nodiscard]] NODE make_mended_strnode(const lchar *text, const lchar *end, size_t count,
                                       NODETYPES type, bool semicolons);
// The shared word of the one unquoted character `c` (below CHAR_WORDS): the same node on
// every call, as small integers are. All are made before main.
[[nodiscard]] inline NODE char_word(lchar c) { return &char_words[c]; }
// The same when nothing has to be taken from the heap, else NIL: the piece would be a
// copy, or no node is at hand. Never fails.
[[nodiscard]] inline NODE word_piece_if_free(NODE s, size_t start, size_t len) {
    const lchar *text = getstrptr(s) + start;
    const NODETYPES type = nodetype(s);
    if (len == 1 && type == NODE_STRING && *text < CHAR_WORDS) return char_word(*text);
    if (len == 0 && Null_Word) return Null_Word;
    strbuf *buf = getstrhead(s);
    NODE nd = buf ? newnode_if_free(type) : NIL;
    if (!nd) return NIL;
    buf->share_count++;
    nd->nstr = text;
    nd->nbuf = buf;
    nd->nlen = (intptr_t)len;
    return nd;
}
// A piece of a string node: a window on the same buffer with the same string type.
// Program-owned texts have no buffer; their pieces are copies. A plain character of its
// own is the shared word of that character.
[[nodiscard]] inline NODE word_piece(NODE s, size_t start, size_t len) {
    if (NODE nd = word_piece_if_free(s, start, len)) return nd;
    return make_strnode(getstrptr(s) + start, getstrhead(s), len, nodetype(s), strnzcpy);
}
// A NODE_STRING holding the given UTF-8 text (invalid bytes read as Latin-1).
[[nodiscard]] NODE make_strnode_utf8(std::string_view utf8);
[[nodiscard]] NODE make_strnode_u32(const std::u32string &text, NODETYPES type = NODE_STRING);
[[nodiscard]] NODE make_quote(NODE datum);
[[nodiscard]] NODE make_colon(NODE caseobj);
[[nodiscard]] NODE maybe_quote(NODE datum);
[[nodiscard]] NODE make_fresh_intnode(FIXNUM value);
// Small integers are shared (make_small_intnode); numbers read from text stay fresh nodes,
// so each number written in a line is a node of its own, as ".eq" shows.
[[nodiscard]] inline NODE make_intnode(FIXNUM value) {
    if (value >= SMALL_INT_MIN && value <= SMALL_INT_MAX) return make_small_intnode(value);
    return make_fresh_intnode(value);
}
[[nodiscard]] NODE make_floatnode(FLONUM value);
[[nodiscard]] NODE make_array(FIXNUM size);
[[nodiscard]] NODE make_cont(int label, NODE datum);

[[nodiscard]] NODE cnv_node_to_strnode(NODE nd);
[[nodiscard]] NODE cnv_node_to_numnode(NODE nd);
// The number-syntax kind of a word: 0 not a number, 1 integer form, 2+ floating form.
int numberp(NODE nd);
// The same for the text of a word (the editor colours numbers by it).
int number_kind(const lchar *s, size_t len);

[[nodiscard]] NODE cons_list(NODE a);
[[nodiscard]] NODE cons_list(NODE a, NODE b);
[[nodiscard]] NODE cons_list(NODE a, NODE b, NODE c);
[[nodiscard]] NODE cons_list(NODE a, NODE b, NODE c, NODE d);
[[nodiscard]] NODE copy_list(NODE list);
size_t list_length(NODE list);

// A list built front to back. It holds what it built, and frees it unless it was taken.
class ListBuilder {
  public:
    ListBuilder() = default;
    ListBuilder(ListBuilder &&o) noexcept : head_(std::move(o.head_)), tail_(o.tail_) {
        o.tail_ = NIL;
    }
    ListBuilder(const ListBuilder &) = delete;
    ListBuilder &operator=(const ListBuilder &) = delete;

    void append(NODE v) {
        NODE cell = cons(v, NIL);
        if (tail_)
            tail_->ncdr = valref(cell);
        else
            head_ = cell;
        tail_ = cell;
    }
    // Moves the other's cells to the end of this list.
    void splice(ListBuilder &other) {
        if (!other.tail_) return;
        if (tail_)
            setcdr(tail_, other.head_);
        else
            head_ = other.head_.get();
        tail_ = other.tail_;
        other.head_ = NIL;
        other.tail_ = NIL;
    }
    bool empty() const { return tail_ == NIL; }
    // The list so far, still held here.
    NODE head() const { return head_.get(); }
    // Hands the list over uncounted (the fresh-result convention) and starts afresh.
    [[nodiscard]] NODE take() {
        tail_ = NIL;
        return head_.release_uncounted();
    }

  private:
    NodeRef head_;
    NODE tail_ = NIL;
};

// Text of numbers as the printer writes them ("%ld" and "%0.15g").
std::string format_int(FIXNUM n);
std::string format_float(FLONUM d);
// The text with the fewest digits that reads back as exactly this double (for files that
// are loaded again); display keeps format_float.
std::string format_float_exact(FLONUM d);

// UTF-8 conversion; quoted marks are dropped on the way out. The one decoder: the first
// character of `bytes` (not empty) and in `used` the bytes it took. A byte that does not
// begin a valid UTF-8 sequence is one Latin-1 character.
char32_t utf8_decode(std::string_view bytes, size_t &used);
// How many continuation bytes a lead byte calls for: 0 for ASCII and bytes that lead none.
int utf8_tail_length(unsigned char lead);
std::u32string utf8_to_u32(std::string_view utf8);
void append_utf8(std::string &out, lchar c);
std::string to_utf8(const lchar *text, size_t len);
std::string node_to_utf8(NODE word); // a word's text, or "" for a non-word

NODE llowercase(NODE args);
NODE luppercase(NODE args);
