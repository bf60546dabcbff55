// The value printer: Logo notation for every value the interpreter shows, with the limits
// of printdepthlimit and printwidthlimit, onto an OutStream: the console (console_out:
// the front end's console output, echoed to the transcript), a text buffer (PrintToBuffer)
// or a file (FileStream, written as UTF-8).
// Printing is iterative: a list nested a million deep prints without host recursion.
// Words print plainly, with backslashes before quoted characters (error messages, lines
// as typed), or readably: so that loading the text gives the same words (the listings).
#pragma once

#include <memory>
#include <string>

#include "core/mem.h"
#include "core/streams.h"

// The console: text handed to the front end a line at a time, echoed to the transcript.
extern OutStream &console_out;

// The printer's state, one for the session.
struct Printer {
    OutStream *writer = &console_out;    // where print, show and type write ("setwrite")
    std::unique_ptr<FileStream> dribble; // the transcript, or none
    // While set, words print with a backslash before each quoted character.
    int16_t print_backslashes = 0;
    // While set, values print so that reading them back gives the same values (the
    // workspace listings): words as print_readable_word writes a list's elements, numbers
    // exactly.
    bool print_readable = false;

    OutStream &out() const { return *writer; }
};
extern Printer printer;

// Where a word stands in text that is read again.
enum class WordPlace {
    element, // an element of a list or array
    quoted,  // after a double quote in a line of code (the value of a "Make" line)
    name,    // a bare word of a line of code: a procedure's or an input's name
};
// Writes a word or number so that reading it back in that place gives the same word: a
// backslash before each quoted character and before each character that the reader, the
// parser or runparse would take as more than a character there; bars for the empty word
// and at the end of a word whose marks only bars keep; numbers with the text that reads
// back as the same number. At most `width` characters when width >= 0 (then "...").
void print_readable_word(OutStream &strm, NODE word, WordPlace place, int width = -1);
// A character that a quoted word of a line of code can hold only marked: the blanks,
// brackets, bars and the like, and the parentheses that end a quoted word.
bool needs_mark_after_quote(lchar c);

inline void print_char(OutStream &strm, lchar c) { strm.put(c); }
void print_space(OutStream &strm);
void new_line(OutStream &strm);
void print_text(OutStream &strm, const char *utf8);
// %s a value with brackets, %p a list without its outer brackets, %t plain text.
void ndprintf(OutStream &strm, const char *fmt, ...);
void print_node(OutStream &strm, NODE nd);
void print_help(OutStream &strm, NODE nd);
void print_nobrak(OutStream &strm, NODE nd);
void real_print_node(OutStream &strm, NODE nd, int depth, int width);
void real_print_help(OutStream &strm, NODE nd, int depth, int width);
int find_limit(NODE var);
// A file writer whose buffered text could not be written (a full disk) reports
// "Could not write file" once per failure; false then. The console and buffers pass.
bool check_written(OutStream &strm);
// Hands buffered console output to the front end.
void flush_console();
// Pushes the transcript's buffered text to its file. A transcript that can no longer be
// written (a full disk) is closed with a notice on the console, and the session goes on.
// Returns false when the transcript failed.
bool flush_dribble();

// While alive, console text is an error report: the front end receives it through
// Host::error_write (the terminal program's standard error), the transcript as usual.
// Scopes nest; console text printed before and after keeps its order. Each scope counts
// one report in `errors_reported`, unless it is a warning.
class ErrorText {
  public:
    explicit ErrorText(bool warning = false);
    ~ErrorText();
    ErrorText(const ErrorText &) = delete;
    ErrorText &operator=(const ErrorText &) = delete;
};

// Collects the text printed to it (at most max_len characters, quoting marks dropped).
class PrintToBuffer final : public OutStream {
  public:
    explicit PrintToBuffer(size_t max_len = 255) : max_len_(max_len) {}
    void put(lchar c) override {
        if (text_.size() < max_len_) text_.push_back(clearparity(c));
    }
    const std::u32string &text() const { return text_; }
    std::string utf8() const;

  private:
    std::u32string text_;
    size_t max_len_;
};

// The first input as text, lists without their brackets (captions, labels, file names).
std::string cnv_strnode_string(NODE args);

NODE lprint(NODE args);
NODE lshow(NODE args);
NODE ltype(NODE args);
