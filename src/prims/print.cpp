// The value printer and the print, show and type primitives.
#include "prims/print.h"

#include <cstdarg>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "host/host.h"
#include "reader/parse.h"

namespace {
// The console's text not yet handed to the front end; while ErrorText scopes are open
// (error_depth) it is an error report.
class ConsoleOut final : public OutStream {
  public:
    void put(lchar c) override {
        append_utf8(text, c);
        if (c == '\n' || text.size() >= 65536) flush_console();
        if (printer.dribble) printer.dribble->put(c);
    }
    std::string text;
    int error_depth = 0;
};
ConsoleOut console_stream;
} // namespace

OutStream &console_out = console_stream;
Printer printer;

std::string PrintToBuffer::utf8() const { return to_utf8(text_.data(), text_.size()); }

ErrorText::ErrorText(bool warning) {
    flush_console();
    ++console_stream.error_depth;
    if (!warning) ++errors_reported;
}
ErrorText::~ErrorText() {
    flush_console();
    --console_stream.error_depth;
}

void flush_console() {
    // The transcript keeps up with the console line by line, so a write error shows at once.
    flush_dribble();
    if (console_stream.text.empty()) return;
    std::string out;
    out.swap(console_stream.text);
    if (console_stream.error_depth > 0)
        host().error_write(out);
    else
        host().console_write(out);
}

void reader_flush_output() { flush_console(); }
bool reader_transcript_on() { return printer.dribble != nullptr; }
void reader_transcript_char(lchar c) { printer.dribble->put(c); }

bool flush_dribble() {
    if (!printer.dribble || printer.dribble->flush()) return true;
    printer.dribble.reset();
    ErrorText report;
    print_text(console_out, "File system error: Could not write file\n");
    return false;
}

bool check_written(OutStream &strm) {
    FileStream *file = strm.as_file();
    if (!file || file->written()) return true;
    file->forget_failed_text(); // the text that failed is reported now, not again at the close
    NodeRef msg(make_static_strnode("Could not write file"));
    err_logo(ERR_FILE_SYSTEM, msg);
    return false;
}

void print_space(OutStream &strm) { print_char(strm, ' '); }
void new_line(OutStream &strm) { print_char(strm, '\n'); }
void print_text(OutStream &strm, const char *utf8) {
    for (char32_t c : utf8_to_u32(utf8))
        print_char(strm, c);
}

// Reads a limit variable as a signed 16-bit number, with -1 for unbound or non-integer values.
// Only the low 16 bits count: 70000 gives 4464 and 65535 gives -1. Negative means no limit.
int find_limit(NODE var) {
    NODE val = value_of(var);
    if (val == Unbound) return -1;
    NODE num = cnv_node_to_numnode(val);
    int limit = nodetype(num) == NODE_INT ? (int)(int16_t)(getint(num) & 0xFFFF) : -1;
    if (num != val) gc_if_unused(num);
    return limit;
}

namespace {
// Characters that the line reader or the parser take as more than a character of a word.
bool reader_special(lchar c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case 0:
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
    case '\\':
    case ';':
    case '~': return true;
    default: return false;
    }
}

} // namespace

bool needs_mark_after_quote(lchar c) { return reader_special(c) || c == '(' || c == ')'; }

namespace {
size_t shown_length(size_t len, int width) {
    if (width >= 0 && len > (size_t)(width > 10 ? width : 10)) return width > 10 ? width : 10;
    return len;
}
} // namespace

void print_readable_word(OutStream &strm, NODE word, WordPlace place, int width) {
    if (is_number(word)) {
        std::string text = nodetype(word) == NODE_INT ? format_int(getint(word))
                                                      : format_float_exact(getfloat(word));
        print_text(strm, text.c_str());
        return;
    }
    NODE s = cnv_node_to_strnode(word);
    if (s == Unbound) return;
    const lchar *t = getstrptr(s);
    const size_t len = getstrlen(s), shown = shown_length(len, width);
    bool marked = false;
    for (size_t i = 0; i < len; i++)
        marked |= is_quoted_char(t[i]);
    // Reading a quoted word in code clears the marks that backslashes made, and a word
    // whose last marking was a bar keeps its marks: a bar pair at the end keeps them.
    bool keep_marks = marked && (place == WordPlace::quoted ||
                                 (place == WordPlace::element && nodetype(s) == NODE_VBAR_STRING));
    const bool number_text = place == WordPlace::name && numberp(s);
    if (len == 0) print_text(strm, "||");
    for (size_t i = 0; i < shown; i++) {
        lchar c = clearparity(t[i]);
        bool escape = is_quoted_char(t[i]) || reader_special(c);
        if (place == WordPlace::quoted) escape = escape || needs_mark_after_quote(c);
        if (place == WordPlace::name && !escape)
            escape = is_special_char(c) || (i == 0 && number_text);
        // A plain character that only a backslash or bars protect cannot stand unmarked
        // in a quoted word that keeps its marks: such a word is written without them.
        if (keep_marks && place == WordPlace::quoted && !is_quoted_char(t[i]) && escape)
            keep_marks = false;
        if (escape) print_char(strm, '\\');
        print_char(strm, c);
    }
    if (shown < len) print_text(strm, "...");
    // Bars also keep a carriage return at the end from being read as part of a line end.
    else if (keep_marks ||
             (place == WordPlace::element && len > 0 && clearparity(t[len - 1]) == '\r'))
        print_text(strm, "||");
    if (s != word) gc_if_unused(s);
}

namespace {
void print_word(OutStream &strm, NODE nd, int width) {
    if (printer.print_readable) {
        print_readable_word(strm, nd, WordPlace::element, width);
        return;
    }
    NODE s = cnv_node_to_strnode(nd);
    if (s == Unbound) return;
    const lchar *t = getstrptr(s);
    size_t len = getstrlen(s);
    size_t shown = shown_length(len, width);
    for (size_t i = 0; i < shown; i++) {
        if (printer.print_backslashes && is_quoted_char(t[i])) print_char(strm, '\\');
        print_char(strm, clearparity(t[i]));
    }
    if (shown < len) print_text(strm, "...");
    if (s != nd) gc_if_unused(s);
}

// One aggregate being printed: a list (its remaining cells) or an array (its index).
struct Open {
    NODE list;     // list: the cell whose element is next or was just printed
    NODE array;    // array, or NIL
    int32_t index; // array: the next element
    int32_t shown; // array: how many elements are shown
    int depth;     // depth for the elements
    int n;         // list: width countdown
    bool after;    // list: the element at `list` has been printed
    bool brackets; // false for the outer level of print_help
};

void print_origin(OutStream &strm, NODE arr) {
    if ((printer.print_backslashes || printer.print_readable) && getarrorg(arr) != 1) {
        print_char(strm, '@');
        print_text(strm, format_int(getarrorg(arr)).c_str());
    }
}

void print_all(OutStream &strm, NODE nd, int depth, int width, bool outer_brackets) {
    std::vector<Open> open;
    // Prints an atom, or opens an aggregate on the stack.
    auto value = [&](NODE v, int d, bool brackets) {
        if (d == 0) {
            print_text(strm, "...");
        } else if (v == NIL) {
            if (brackets) print_text(strm, "[]");
        } else if (v == Unbound) {
            print_text(strm, "UNBOUND");
        } else if (nodetype(v) & NT_PRIM) {
            print_text(strm, "PRIM");
        } else if (is_list(v)) {
            if (brackets) print_char(strm, '[');
            if (open.size() % 65536 == 0) mem_need_room(open.size() * sizeof(Open));
            open.push_back(Open{v, NIL, 0, 0, d - 1, width, false, brackets});
        } else if (nodetype(v) == NODE_ARRAY) {
            int32_t size = getarrdim(v);
            int32_t shown = (width >= 0 && width < size) ? width : size;
            print_char(strm, '{');
            open.push_back(Open{NIL, v, 0, shown, d - 1, 0, false, true});
        } else if (nodetype(v) == NODE_QUOTE) {
            print_char(strm, '"');
            print_node(strm, car(v));
        } else {
            print_word(strm, v, width);
        }
    };
    auto close = [&]() {
        Open &top = open.back();
        if (top.array) {
            if (top.shown < getarrdim(top.array)) print_text(strm, "...");
            print_char(strm, '}');
            print_origin(strm, top.array);
        } else if (top.brackets) {
            print_char(strm, ']');
        }
        open.pop_back();
    };
    if (!outer_brackets && is_list(nd)) {
        if (nd == NIL) return;
        open.push_back(Open{nd, NIL, 0, 0, depth, width, false, false});
    } else {
        value(nd, depth, true);
    }
    while (!open.empty()) {
        Open &top = open.back();
        if (top.array) {
            if (top.after) {
                top.after = false;
                if (top.index < getarrdim(top.array)) print_space(strm);
            }
            if (top.index >= top.shown) {
                close();
                continue;
            }
            if (check_ibm_stop() || throwing()) return;
            NODE elem = getarrptr(top.array)[top.index++];
            top.after = true;
            value(elem, top.depth, true);
            continue;
        }
        if (top.after) {
            top.after = false;
            NODE next = cdr(top.list);
            if (!is_cons(next)) {
                close();
                continue;
            }
            print_space(strm);
            if (--top.n == 0) {
                print_text(strm, "...");
                close();
                continue;
            }
            top.list = next;
        }
        if (check_ibm_stop() || throwing()) return;
        top.after = true;
        NODE elem = car(top.list);
        value(elem, top.depth, true);
    }
}
} // namespace

void real_print_node(OutStream &strm, NODE nd, int depth, int width) {
    print_all(strm, nd, depth, width, true);
}
void real_print_help(OutStream &strm, NODE nd, int depth, int width) {
    print_all(strm, nd, depth, width, false);
}
void print_node(OutStream &strm, NODE nd) {
    real_print_node(strm, nd, find_limit(Printdepthlimit), find_limit(Printwidthlimit));
}
void print_help(OutStream &strm, NODE nd) {
    real_print_help(strm, nd, find_limit(Printdepthlimit), find_limit(Printwidthlimit));
}
void print_nobrak(OutStream &strm, NODE nd) {
    if (is_list(nd))
        print_help(strm, nd);
    else
        print_node(strm, nd);
}

void ndprintf(OutStream &strm, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::u32string f = utf8_to_u32(fmt);
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%' || i + 1 >= f.size()) {
            print_char(strm, f[i]);
            continue;
        }
        char32_t conv = f[++i];
        if (conv == 's') {
            print_node(strm, va_arg(ap, NODE));
        } else if (conv == 'p') {
            print_nobrak(strm, va_arg(ap, NODE));
        } else if (conv == 't') {
            print_text(strm, va_arg(ap, const char *));
        } else {
            print_char(strm, '%');
            print_char(strm, conv);
        }
    }
    va_end(ap);
}

std::string cnv_strnode_string(NODE args) {
    PrintToBuffer buf(255);
    ndprintf(buf, "%p", car(args));
    return buf.utf8();
}

namespace {
NODE print_inputs(NODE args, bool brackets, bool separate, bool newline) {
    for (NODE a = args; a; a = cdr(a)) {
        // Read again each time: a pause while printing may choose another writer.
        if (brackets)
            print_node(printer.out(), car(a));
        else
            print_nobrak(printer.out(), car(a));
        if (throwing()) return Unbound;
        if (separate && cdr(a)) print_space(printer.out());
    }
    if (newline) new_line(printer.out());
    check_written(printer.out());
    return Unbound;
}
} // namespace

// print, pr
NODE lprint(NODE args) { return print_inputs(args, false, true, true); }
// show
NODE lshow(NODE args) { return print_inputs(args, true, true, true); }
// type
NODE ltype(NODE args) { return print_inputs(args, false, false, false); }
