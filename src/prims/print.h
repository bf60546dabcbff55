// The value printer: Logo notation for every value the interpreter shows, with the limits
// of printdepthlimit and printwidthlimit, onto a stream. `stdout` stands for the console
// (the front end's console output, echoed to the dribble file); nullptr stands for the
// current text buffer (see PrintToBuffer); any other FILE is a file, written as UTF-8.
// Printing is iterative: a list nested a million deep prints without host recursion.
// Words print plainly, with backslashes before quoted characters (error messages, lines
// as typed), or readably: so that loading the text gives the same words (the listings).
#pragma once

#include <cstdio>
#include <string>

#include "core/mem.h"

extern FILE *writestream;    // where print, show and type write; stdout is the console
extern FILE *readstream;     // where readlist and friends read; stdin is the console
extern FILE *dribblestream;  // the transcript, or nullptr
extern int16_t print_backslashes;
// While set, values print so that reading them back gives the same values (the workspace
// listings): words as print_readable_word writes a list's elements, numbers exactly.
extern bool print_readable;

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
void print_readable_word(FILE *strm, NODE word, WordPlace place, int width = -1);
// A character that a quoted word of a line of code can hold only marked: the blanks,
// brackets, bars and the like, and the parentheses that end a quoted word.
bool needs_mark_after_quote(lchar c);

void print_char(FILE *strm, lchar c);
void print_space(FILE *strm);
void new_line(FILE *strm);
void print_text(FILE *strm, const char *utf8);
// %s a value with brackets, %p a list without its outer brackets, %t plain text.
void ndprintf(FILE *strm, const char *fmt, ...);
void print_node(FILE *strm, NODE nd);
void print_help(FILE *strm, NODE nd);
void print_nobrak(FILE *strm, NODE nd);
void real_print_node(FILE *strm, NODE nd, int depth, int width);
void real_print_help(FILE *strm, NODE nd, int depth, int width);
int find_limit(NODE var);
// A file writer whose buffered text could not be written (a full disk) reports
// "Could not write file" once per failure; false then. The console always passes.
bool check_written(FILE *strm);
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

// While alive, printing to the nullptr stream collects text here (at most max_len chars).
class PrintToBuffer {
  public:
    explicit PrintToBuffer(size_t max_len = 255);
    ~PrintToBuffer();
    const std::u32string &text() const { return text_; }
    std::string utf8() const;

  private:
    std::u32string text_;
    size_t max_len_;
    PrintToBuffer *outer_;
    friend void print_char(FILE *, lchar);
};

// The first input as text, lists without their brackets (captions, labels, file names).
std::string cnv_strnode_string(NODE args);

NODE lprint(NODE args);
NODE lshow(NODE args);
NODE ltype(NODE args);
