// The value printer: Logo notation for every value the interpreter shows, with the limits
// of printdepthlimit and printwidthlimit, onto a stream. `stdout` stands for the console
// (the front end's console output, echoed to the dribble file); nullptr stands for the
// current text buffer (see PrintToBuffer); any other FILE is a file, written as UTF-8.
// Printing is iterative: a list nested a million deep prints without host recursion.
#pragma once

#include <cstdio>
#include <string>

#include "core/mem.h"

extern FILE *writestream;    // where print, show and type write; stdout is the console
extern FILE *readstream;     // where readlist and friends read; stdin is the console
extern FILE *dribblestream;  // the transcript, or nullptr
extern int16_t print_backslashes;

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
