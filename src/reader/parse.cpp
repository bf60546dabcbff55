// The line reader, the parser and runparse.
#include "reader/parse.h"

#include <string>
#include <vector>

#include "core/err.h"
#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "host/host.h"

int16_t input_blocking = 0;
int16_t input_mode = 0;

// ---- character sources ------------------------------------------------------------------
namespace {
std::u32string buffer_input; // the rest of the last console line
size_t buffer_index = 0;

// The stream's read-ahead holds bytes read while decoding UTF-8 from a file that turned
// out not to be UTF-8, and text given back by rd_unread.
int next_byte(InStream &f) {
    if (!f.read_ahead.empty()) {
        int b = (unsigned char)f.read_ahead.front();
        f.read_ahead.erase(0, 1);
        return b;
    }
    return f.file() ? std::getc(f.file()) : EOF;
}

void push_back_bytes(InStream &f, const std::string &bytes) {
    if (!bytes.empty()) f.read_ahead.insert(0, bytes);
}

long file_getc(InStream &f) {
    int b0 = next_byte(f);
    if (b0 == EOF) return -1;
    if (b0 == '\r') {
        // The one line-end rule for files: CR LF is one line end, as a text-mode stream
        // would deliver it, for every reader of the file alike (lines, words, characters,
        // inside bars too). A CR alone is a character, wherever it stands.
        int b1 = next_byte(f);
        if (b1 == '\n') return '\n';
        if (b1 != EOF) push_back_bytes(f, std::string(1, (char)b1));
        return b0;
    }
    const int need = utf8_tail_length((unsigned char)b0);
    if (need == 0) return b0; // ASCII, or Latin-1
    // The lead byte and the continuation bytes after it, up to the first byte that is
    // none (kept, to be read again if the sequence is not a character).
    std::string seq(1, (char)b0);
    for (int k = 0; k < need; k++) {
        int b = next_byte(f);
        if (b == EOF) break;
        seq.push_back((char)b);
        if ((b & 0xC0) != 0x80) break;
    }
    size_t used = 0;
    const char32_t cp = utf8_decode(seq, used);
    push_back_bytes(f, seq.substr(used));
    // A byte-order mark that editors put at the start of a UTF-8 file is no character.
    if (cp == 0xFEFF && f.read_ahead.empty() && ftell(f.file()) == 3) return file_getc(f);
    return (long)cp;
}

const char *const captions[] = {"Input Mode", "To Mode (Enter END to Exit)", "List Mode",
                                "Pause Mode (Enter CONTINUE to Exit)"};

// Set when a line was too long for the node cap; the line reader reports it.
bool line_refused = false;

// Room for a line of `chars` characters: its text, and the word made of it, below the cap.
// Lines of up to 64K characters are always taken, so that a full memory can be freed.
constexpr size_t LINE_ALWAYS_FITS = 65536;
bool line_fits(size_t chars) {
    return chars < LINE_ALWAYS_FITS || mem_has_room(2 * chars * sizeof(lchar));
}

// Asks the front end for the next console line.
void promptuser() {
    std::string line;
    bool got = host().console_read_line(line, input_mode_caption());
    if (!got && host().console_at_end()) top_level.console_eof = true;
    check_ibm_stop();
    if (!line_fits(line.size())) {
        line_refused = true;
        std::string().swap(line);
    }
    buffer_input = utf8_to_u32(line);
    // Input piped from a file may start with the byte-order mark of a UTF-8 file.
    static bool first_line = true;
    if (first_line && !buffer_input.empty() && buffer_input[0] == 0xFEFF) buffer_input.erase(0, 1);
    first_line = false;
    buffer_input.push_back('\n');
    buffer_index = 0;
}

long console_getc() {
    if (buffer_index + 1 > buffer_input.size()) {
        if (top_level.console_eof) return -1;
        promptuser();
        if (top_level.console_eof && buffer_input.size() == 1) return -1;
    }
    return (long)buffer_input[buffer_index++];
}

// A windowed console shows the mode in the prompt's caption; a terminal shows the prompt.
void rd_print_prompt(const char *prompt) { host().show_prompt(prompt); }

void dribble_char(long c) {
    if (c >= 0 && reader_transcript_on()) reader_transcript_char((lchar)c);
}
void dribble_text(const char *s) {
    if (!reader_transcript_on()) return;
    for (; *s; s++)
        reader_transcript_char((lchar)(unsigned char)*s);
}
} // namespace

const char *input_mode_caption() {
    return captions[(input_mode >= 0 && input_mode <= 3) ? input_mode : 0];
}

long rd_getc(InStream &stream) { return stream.is_console() ? console_getc() : file_getc(stream); }

// The file primitives share the decoder's read-ahead: a peek, a position or a seek must
// account for the bytes it holds.
bool rd_at_eof(InStream &stream) {
    if (stream.is_console()) {
        if (buffer_index < buffer_input.size()) return false;
        if (top_level.console_eof) return true;
        if (top_level.interactive) return false; // never block a terminal user to answer
        promptuser();
        return top_level.console_eof && buffer_input.size() == 1;
    }
    if (!stream.read_ahead.empty()) return false;
    FILE *f = stream.file();
    if (!f) return true;
    int b = std::getc(f);
    if (b == EOF) return true;
    std::ungetc(b, f);
    return false;
}

long rd_tell(InStream &stream) {
    if (!stream.file()) return 0;
    long pos = std::ftell(stream.file());
    if (pos >= 0) pos -= (long)stream.read_ahead.size();
    return pos;
}

// ---- the line reader --------------------------------------------------------------------
CodeSource *CodeSource::innermost = nullptr;

CodeSource::CodeSource(InStream &stream_, std::string name_)
    : stream(stream_), name(std::move(name_)), outer(innermost) {
    innermost = this;
}
CodeSource::~CodeSource() { innermost = outer; }

namespace {
const std::string console_name = "standard input";
long console_lines = 0; // the console's physical lines, read in the whole session

} // namespace

void reset_console_reader() {
    input_blocking = 0;
    input_mode = 0;
    console_lines = 0;
    top_level.console_eof = false;
    buffer_input.clear();
    buffer_index = 0;
    console_in.read_ahead.clear();
}

namespace {
// The name and line count of the stream a line is read from; no name for a data file.
struct Origin {
    const std::string *name = nullptr;
    long *lines = nullptr;
};
Origin origin_of(InStream &stream) {
    for (CodeSource *s = CodeSource::innermost; s; s = s->outer)
        if (&s->stream == &stream) return {&s->name, &s->lines};
    if (stream.is_console()) return {&console_name, &console_lines};
    return {};
}

// Gives characters back to a stream: its next reads deliver them first, and a file whose
// end was seen in reading them is not at its end any more.
void rd_unread(InStream &stream, const std::u32string &text) {
    if (text.empty()) return;
    if (stream.is_console()) {
        buffer_input.replace(0, buffer_index, text);
        buffer_index = 0;
    } else {
        push_back_bytes(stream, to_utf8(text.data(), text.size()));
        if (stream.file() && !std::ferror(stream.file())) std::clearerr(stream.file());
    }
}

// Reads the next physical line ahead and gives it back: whether it is the word end alone
// (in any case, blanks around it, perhaps a comment after it). A console read abandoned for
// an interrupt is dropped.
bool next_line_is_end(InStream &stream) {
    std::u32string seen;
    size_t matched = 0; // letters of "end" seen so far
    bool is_end = false;
    for (;;) {
        long c = rd_getc(stream);
        if (c == -1 || c == '\n' || (c == ';' && matched == 3)) {
            is_end = matched == 3;
            if (c != -1) seen.push_back((lchar)c);
            break;
        }
        seen.push_back((lchar)c);
        if (c == ' ' || c == '\t' || c == '\r') {
            if (matched == 0 || matched == 3) continue;
            break;
        }
        if (matched < 3 && (c | 0x20) == "end"[matched]) {
            matched++;
            continue;
        }
        break;
    }
    if (stream.is_console() && input_blocking == 0) return false;
    rd_unread(stream, seen);
    return is_end;
}

// What a line of code leaves open, outside bars: brackets and braces, and parentheses outside
// them (inside a list they are data), with the outermost opener and its line; and whether a
// comment runs, in which none of these count and bars do not either, as in the parser.
struct OpenCode {
    long brackets = 0, parens = 0;
    lchar first = 0;
    long first_line = 0;
    bool comment = false;

    bool any() const { return brackets > 0 || parens > 0; }
    void opened(lchar c, long line) {
        if (any()) return;
        first = c;
        first_line = line;
    }
    void note(lchar c, long line) {
        if (comment) {
            comment = c != '~'; // the parser ends a comment at a tilde
            return;
        }
        switch (c) {
        case ';': comment = true; break;
        case '[':
        case '{':
            opened(c, line);
            brackets++;
            break;
        case ']':
        case '}':
            if (brackets > 0) brackets--;
            break;
        case '(':
            if (brackets == 0) {
                opened(c, line);
                parens++;
            }
            break;
        case ')':
            if (brackets == 0 && parens > 0) parens--;
            break;
        default: break;
        }
    }
};

// The code ended with a bracket, brace or parenthesis open: an error, so the line, which
// may have taken in the rest of the file, is not run.
void report_unclosed(const OpenCode &open, const std::string *name) {
    const char first = (char)open.first;
    const char close = first == '[' ? ']' : first == '{' ? '}' : ')';
    std::string text = std::string("missing '") + close + "' for the '" + first + "' at line " +
                       std::to_string(open.first_line);
    if (name && !name->empty()) text += " of " + *name;
    NodeRef msg(make_strnode_utf8(text));
    err_logo(ERR_THROW_ERROR, msg);
}

enum class LineKind { Data, Code, Body };

// Lines of code (the top level, loading, procedure bodies) go on where a physical line
// ends with a bracket, brace or parenthesis open, outside bars: the line break is stored as
// " ~" and a line feed, so the parser separates the words on both sides and a definition's
// source text reads back the same way. In a body, a line that is just "end" ends such a
// line anyway and is read next. Code that ends with one open is reported.
NODE read_line(InStream &stream, const char *prompt, LineKind kind) {
    const bool console = stream.is_console();
    const bool dribbling = console && reader_transcript_on();
    const bool code = kind != LineKind::Data;
    auto continuation = [&](const char *p) {
        if (!console) return;
        if (top_level.interactive) rd_print_prompt(p);
        if (dribbling) dribble_text(p);
    };
    reader_flush_output();
    const Origin origin = origin_of(stream);
    long uncounted = 0;
    long &lines = origin.lines ? *origin.lines : uncounted;
    auto next = [&] {
        long ch = rd_getc(stream);
        if (ch == '\n') lines++;
        return ch;
    };
    NODETYPES type = NODE_STRING;
    bool inbar = false;
    bool ended = false; // the stream ended (rather than the line or an interrupt)
    std::u32string line;
    OpenCode open;
    if (console && *prompt) {
        if (top_level.interactive) rd_print_prompt(prompt);
        if (dribbling) dribble_text(prompt);
    }
    if (console) {
        input_blocking++;
        erract_errtype = 0;
    }
    long c = next();
    size_t next_size_check = LINE_ALWAYS_FITS;
    for (;;) {
        if (console &&
            input_blocking == 0) { // the read was abandoned for an interrupt: it reads nothing
            line.clear();
            break;
        }
        if (line.size() >= next_size_check) {
            next_size_check = line.size() + LINE_ALWAYS_FITS;
            if (!line_fits(line.size())) {
                // Nothing more of the line is kept: the rest of a console line goes too.
                line_refused = true;
                if (console) buffer_index = buffer_input.size();
                break;
            }
        }
        if (c == -1) {
            ended = true;
            break;
        }
        if (c == '\n' && !inbar) {
            if (!open.any()) break;
            open.comment = false;
            if (dribbling) dribble_char(c);
            continuation("~ ");
            if (kind == LineKind::Body && next_line_is_end(stream)) break;
            if (console && input_blocking == 0) {
                line.clear();
                break;
            }
            line.append(U" ~\n");
            c = next();
            continue;
        }
        if (dribbling) dribble_char(c);
        if (c == '\\') {
            c = next();
            if (c == -1) continue;
            if (dribbling) dribble_char(c);
            if (c == '\n') continuation("\\ ");
            line.push_back(setparity((lchar)c));
            type = NODE_BACKSLASH_STRING;
            c = next();
            continue;
        }
        line.push_back((lchar)c);
        if (code && !inbar) open.note((lchar)c, lines + 1);
        if (c == '|' && !open.comment) inbar = !inbar;
        if (c == '\n') continuation("| ");
        while (!inbar && c == '~') {
            do
                c = next();
            while (c == ' ' || c == '\t');
            if (c == -1) break;
            if (dribbling) dribble_char(c);
            line.push_back((lchar)c);
            if (c == '\n')
                continuation("~ ");
            else if (code)
                open.note((lchar)c, lines + 1);
        }
        if (c != -1) c = next();
    }
    input_blocking = 0;
    if (dribbling) dribble_char('\n');
    if (line_refused) {
        line_refused = false;
        err_logo(ERR_STACK_OVERFLOW, NIL);
        return Null_Word;
    }
    if (ended && open.any() && !throwing()) report_unclosed(open, origin.name);
    if (line.empty()) return Null_Word;
    return make_strnode_u32(line, type);
}
} // namespace

NODE reader(InStream &stream, const char *prompt) {
    return read_line(stream, prompt, LineKind::Data);
}
NODE reader_code(InStream &stream, const char *prompt) {
    return read_line(stream, prompt, LineKind::Code);
}
NODE reader_body(InStream &stream, const char *prompt) {
    return read_line(stream, prompt, LineKind::Body);
}

// ---- the parser -------------------------------------------------------------------------
NODE list_to_array(NODE list) {
    size_t n = list_length(list);
    NODE arr = make_array((FIXNUM)n);
    if (!arr) return NIL;
    NODE *elems = getarrptr(arr);
    for (size_t i = 0; i < n; i++, list = cdr(list))
        elems[i] = valref(car(list));
    return arr;
}

namespace {
inline bool is_bracket(lchar c) { return c == '[' || c == ']' || c == '{' || c == '}'; }

// The parser keeps one per open bracket or brace. What it holds is released if the parse
// is abandoned (an allocation failure unwinds it).
struct Frame {
    ListBuilder items;
    lchar end; // ']' or '}', 0 at the top level
};
} // namespace

NODE parser(NODE word, bool semicolons) {
    NODE str = cnv_node_to_strnode(word);
    if (str == Unbound) {
        gc_if_unused(word);
        return NIL;
    }
    NodeRef hold(str);
    if (str != word) gc_if_unused(word);
    const lchar *text = getstrptr(str);
    const size_t limit = getstrlen(str);
    strbuf *buf = getstrhead(str);
    size_t pos = 0;
    auto at = [&](size_t i) -> lchar { return i < limit ? text[i] : 0; };

    std::vector<Frame> frames(1);
    frames.back().end = 0;

    size_t start = 0, count = 0;
    NODETYPES wtype = NODE_STRING;
    bool mend = false, inbar = false;
    auto in_word = [&] { return count > 0 || mend; };
    auto reset_word = [&] {
        count = 0;
        wtype = NODE_STRING;
        mend = false;
    };
    auto emit_word = [&] {
        // A closed pair of bars with nothing between them is the empty word.
        if (count > 0 || (wtype == NODE_VBAR_STRING && !inbar)) {
            NODE w;
            if (mend) {
                w = make_mended_strnode(text + start, text + limit, count, wtype, semicolons);
            } else if (buf) {
                w = make_strnode(text + start, buf, count, wtype, nullptr);
            } else {
                w = make_strnode(text + start, nullptr, count, wtype, strnzcpy);
            }
            frames.back().items.append(w);
        }
        reset_word();
    };

    for (;;) {
        size_t chpos = pos;
        lchar ch = at(pos++);
        if (!inbar && !in_word()) start = chpos;
        if (!inbar) {
            for (;;) {
                if (ch == '~' && at(pos) == '\n') {
                    pos++;
                    chpos = pos;
                    ch = at(pos++);
                    if (in_word() && is_bracket(ch)) {
                        pos--; // the word ends here; the bracket is read next
                        ch = ' ';
                    } else if (in_word()) {
                        mend = true;
                    } else {
                        start = chpos;
                    }
                    continue;
                }
                if (semicolons && ch == ';') {
                    if (in_word()) mend = true;
                    while (!(ch == 0 || ch == '~' || at(pos) == '\n')) {
                        chpos = pos;
                        ch = at(pos++);
                    }
                    if (!in_word()) start = chpos;
                    if (ch == ';') break;
                    continue;
                }
                break;
            }
        }
        if (ch == 0 && chpos >= limit) { // the end of the text
            emit_word();
            break;
        }
        if (is_quoted_char(ch)) wtype = NODE_BACKSLASH_STRING;
        if (ch == '|') {
            inbar = !inbar;
            wtype = NODE_VBAR_STRING;
            mend = true;
        } else if (inbar || !(ch == ' ' || ch == '\t' || is_bracket(ch) || ch == 0)) {
            count++;
        }
        if (inbar) continue;
        Frame &fr = frames.back();
        if (fr.end && ch == fr.end) {
            NODE sub = fr.items.take();
            bool array = fr.end == '}';
            frames.pop_back();
            if (array) {
                NODE arr = list_to_array(sub);
                gc_if_unused(sub);
                if (at(pos) == '@') {
                    pos++;
                    bool neg = at(pos) == '-';
                    if (neg) pos++;
                    long origin = 0;
                    while (at(pos) >= '0' && at(pos) <= '9') {
                        if (origin < 100000000) origin = origin * 10 + (at(pos) - '0');
                        pos++;
                    }
                    if (arr) arr->narray_info.origin = (int32_t)(neg ? -origin : origin);
                }
                frames.back().items.append(arr);
            } else {
                frames.back().items.append(sub);
            }
        } else if (ch == ']' || ch == '}') {
            err_logo(ch == ']' ? ERR_UNEXPECTED_BRACKET : ERR_UNEXPECTED_BRACE, NIL);
        } else if (ch == '[' || ch == '{') {
            frames.push_back(Frame{});
            frames.back().end = ch == '[' ? ']' : '}';
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == 0 || is_bracket(at(pos))) emit_word();
    }
    // Missing closing brackets and braces are supplied silently at the end of the line.
    while (frames.size() > 1) {
        bool array = frames.back().end == '}';
        NODE sub = frames.back().items.take();
        frames.pop_back();
        if (array) {
            NODE arr = list_to_array(sub);
            gc_if_unused(sub);
            frames.back().items.append(arr);
        } else {
            frames.back().items.append(sub);
        }
    }
    return frames.back().items.take();
}

// ---- runparse ---------------------------------------------------------------------------
namespace {
inline bool is_infix_char(lchar c) {
    switch (c) {
    case '(':
    case ')':
    case ';':
    case '*':
    case '/':
    case '+':
    case '-':
    case '=':
    case '<':
    case '>': return true;
    default: return false;
    }
}
inline bool ends_quoted_word(lchar c) { return c == '(' || c == ')' || c == ';'; }
inline bool digit_or_point(lchar c) { return (c >= '0' && c <= '9') || c == '.'; }

// A word cut out of `str` (characters i to j), sharing its buffer where it has one.
NODE piece(NODE str, size_t i, size_t j, NODETYPES type) {
    strbuf *buf = getstrhead(str);
    const lchar *t = getstrptr(str) + i;
    return buf ? make_strnode(t, buf, j - i, type, nullptr)
               : make_strnode(t, nullptr, j - i, type, strnzcpy);
}

// The same for a name, an operator or a parenthesis: it keeps the backslash or bar type of
// `str` only when it holds a quoted character itself, so the ) of "a\b) or of "|a b|) is
// the ordinary closing parenthesis and the + of a\b+c the ordinary plus.
NODE plain_piece(NODE str, size_t i, size_t j, NODETYPES type) {
    bool marked = false;
    if (type != NODE_STRING)
        for (const lchar *t = getstrptr(str), *k = t + i; k < t + j && !marked; k++)
            marked = is_quoted_char(*k);
    return piece(str, i, j, marked ? type : NODE_STRING);
}

} // namespace

bool ends_runparse_piece(std::u32string_view text, size_t from, size_t at) {
    const lchar d = text[at];
    if (d != '-') return is_infix_char(d);
    auto digits_and_points = [&](size_t to) {
        for (size_t k = from; k < to; k++)
            if (!digit_or_point(text[k])) return false;
        return to > from;
    };
    const bool exponent =
        at > from && (text[at - 1] == 'e' || text[at - 1] == 'E') && digits_and_points(at - 1);
    return !exponent;
}

namespace {
// Appends the runparsed cells of one word; returns false when a comment ends the list.
bool runparse_node(NODE word, ListBuilder &out) {
    NODE str = cnv_node_to_strnode(word);
    if (str == Unbound) return true;
    NodeRef hold(str);
    const lchar *text = getstrptr(str);
    const size_t len = getstrlen(str);
    const NODETYPES type = nodetype(str);
    bool minus_flag = false;
    size_t i = 0;
    while (i < len) {
        lchar c = text[i];
        if (c == ';') return false;
        if (c == '"') {
            size_t j = i + 1;
            while (j < len && !ends_quoted_word(text[j]))
                j++;
            bool marked = false;
            if (type == NODE_BACKSLASH_STRING)
                for (size_t k = i + 1; k < j; k++)
                    marked |= is_quoted_char(text[k]);
            // A backslash only protects a character from this cut; the quoted word itself
            // is the plain text ("\123 is the number's word, "a\ b holds a plain blank).
            // Words written with bars keep their marks.
            NODE w = marked ? make_strnode(text + i + 1, nullptr, j - i - 1, NODE_BACKSLASH_STRING,
                                           noparity_strnzcpy)
                            : piece(str, i + 1, j, type);
            out.append(make_quote(intern(w)));
            gc_if_unused(w);
            i = j;
            continue;
        }
        if (c == ':') {
            size_t j = i + 1;
            while (j < len && !is_infix_char(text[j]))
                j++;
            NODE w = plain_piece(str, i + 1, j, type);
            out.append(make_colon(intern(w)));
            gc_if_unused(w);
            i = j;
            continue;
        }
        if (c == '-' && i == 0 && !minus_flag && i + 1 < len && text[1] != ' ' && text[1] != '\t') {
            out.append(make_intnode(0));
            minus_flag = true;
            continue;
        }
        if (is_infix_char(c)) {
            if (minus_flag) {
                out.append(Minus_Tight);
            } else {
                NODE w = plain_piece(str, i, i + 1, type);
                out.append(intern(w));
                gc_if_unused(w);
            }
            minus_flag = false;
            i++;
            continue;
        }
        size_t j = i;
        bool question = c == '?';
        while (j < len && !ends_runparse_piece({text, len}, i, j))
            j++;
        bool qnum = question && j - i > 1;
        for (size_t k = i + 1; qnum && k < j; k++)
            qnum = digit_or_point(text[k]);
        if (qnum) {
            out.append(Left_Paren);
            out.append(Query);
            NODE w = piece(str, i + 1, j, type);
            NODE num = cnv_node_to_numnode(w);
            out.append(num);
            gc_if_unused(w);
            out.append(Right_Paren);
        } else {
            NODE w = plain_piece(str, i, j, type);
            out.append(intern(w));
            gc_if_unused(w);
        }
        i = j;
    }
    return true;
}
} // namespace

NODE runparse(NODE list) {
    if (nodetype(list) == NODE_RUNPARSE) return getobject(list);
    ListBuilder out;
    for (NODE rest = list; is_cons(rest); rest = cdr(rest)) {
        NODE elem = car(rest);
        if (!is_word(elem)) {
            out.append(elem);
        } else if (numberp(elem)) {
            out.append(cnv_node_to_numnode(elem));
        } else if (!runparse_node(elem, out)) {
            break;
        }
        if (check_ibm_stop() || throwing()) break;
    }
    return out.take();
}

void make_runparse(NODE list) {
    NODE rp = runparse(list);
    setobject(list, rp);
    settype(list, NODE_RUNPARSE);
}

NODE lparse(NODE args) {
    NODE word = string_arg(args);
    STOP_IF_THROWING;
    return parser(word, false);
}

NODE lrunparse(NODE args) {
    NODE arg = car(args);
    while (nodetype(arg) == NODE_ARRAY && !throwing()) {
        setcar(args, err_logo(ERR_DOESNT_LIKE, arg));
        arg = car(args);
    }
    STOP_IF_THROWING;
    NodeRef list(is_word(arg) ? parser(arg, true) : arg);
    NODE rp = runparse(list);
    NodeRef keep(rp);
    return keep.release_uncounted();
}
