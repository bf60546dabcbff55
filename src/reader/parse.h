// The line reader, the parser and runparse. The reader turns a character stream (the
// console or a file) into one logical line, a word; a line of code goes on while a bracket
// or parenthesis is open, and the reader counts the lines of the console and of the files
// being loaded (`CodeSource`) to say where one was left open. The parser splits a word into
// a Logo list (brackets, braces, bars, backslashes, comments, tilde continuation); runparse
// turns a list into an instruction list of interned words, quoted and colon words and
// numbers. None of them recurses on the host stack in proportion to the nesting of the text.
#pragma once

#include <string>
#include <string_view>

#include "core/mem.h"
#include "core/streams.h"

// Console input: console_in is the console in every stream argument. Its end and whether
// it is a terminal are flags of the top level (core/init.h).
// A console read is in progress while nonzero; an interrupt sets it to 0 to abandon it.
extern int16_t input_blocking;
// What the console input is for: 0 a line, 1 "to", 2 a list, 3 the pause loop.
extern int16_t input_mode;

// Reads one logical line from `stream` ("> " from "to", "? " from the pause loop).
[[nodiscard]] NODE reader(InStream &stream, const char *prompt);
// The same for a line of Logo code: a line break inside an open [, { or ( (outside brackets)
// continues the line; brackets in comments and bars do not count. Code that ends with one
// still open is an error naming the line it opened on. Data reads ("readlist",
// "readword") use the plain reader.
[[nodiscard]] NODE reader_code(InStream &stream, const char *prompt);
// The same for a line of a procedure body ("to"): a line that is just "end" also ends a
// line left open, so a missing ] never takes the rest of a file into one procedure.
[[nodiscard]] NODE reader_body(InStream &stream, const char *prompt);
// While it lives, the lines of `stream` are code read from the file `name`: the reader
// counts them, for the error about a bracket left open at its end. Nested loads nest.
struct CodeSource {
    CodeSource(InStream &stream, std::string name);
    ~CodeSource();
    CodeSource(const CodeSource &) = delete;
    CodeSource &operator=(const CodeSource &) = delete;

    InStream &stream;
    const std::string name;
    long lines = 0; // physical lines read so far
    CodeSource *const outer;
    static CodeSource *innermost;
};
// The caption of the console input prompt for `input_mode`.
const char *input_mode_caption();
// Reads one character (code point) from a stream, -1 at its end.
long rd_getc(InStream &stream);
// For the file primitives: end of input without consuming a character (a terminal console
// only reports an end already seen); the byte position net of read-ahead.
bool rd_at_eof(InStream &stream);
long rd_tell(InStream &stream);
// What the reader asks of the printer, which provides it (prims/print.cpp): console output
// reaches the front end before a read waits, and console input goes to the transcript
// while one is kept.
void reader_flush_output();
bool reader_transcript_on();
void reader_transcript_char(lchar c);
// Starts the console's reading afresh, as for a new session: lines count from one again
// (reports of code left open give the session's line), nothing read ahead is kept, and no
// read is in progress or waiting for a "to" or a list.
void reset_console_reader();

[[nodiscard]] NODE parser(NODE word, bool semicolons);
[[nodiscard]] NODE list_to_array(NODE list);
[[nodiscard]] NODE runparse(NODE list);
void make_runparse(NODE list);
// Runparse's cut of a word: whether text[at] ends the piece that starts at text[from], as
// an infix character does ( ) ; * / + - = < >, except the minus of an exponent (1e-3).
// The editor colours the words of a line by the same rule.
bool ends_runparse_piece(std::u32string_view text, size_t from, size_t at);

NODE lparse(NODE args);
NODE lrunparse(NODE args);
