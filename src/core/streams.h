// The typed streams between the interpreter and the outside: OutStream, where printed
// text goes (the console, a text buffer, a file); InStream, where the reader reads (the
// console or a file); and FileStream, one open file, which is both. The printer writes
// through OutStream::put; the reader decodes a file's bytes and keeps what it read ahead
// in the InStream, so nothing of one file outlives it.
#pragma once

#include <cstdio>
#include <string>

#include "core/mem.h"

class FileStream;

class OutStream {
  public:
    // One character; a line feed ends a line.
    virtual void put(lchar c) = 0;
    // The file behind the stream, or null for the console and a text buffer (which show
    // values within the print limits; a file gets them in full).
    virtual FileStream *as_file() { return nullptr; }

  protected:
    OutStream() = default;
    ~OutStream() = default;
    OutStream(const OutStream &) = delete;
    OutStream &operator=(const OutStream &) = delete;
};

class InStream {
  public:
    // The console's input (console_in) reads a line at a time from the front end.
    explicit InStream(FILE *file) : file_(file) {}
    ~InStream() = default;
    bool is_console() const;
    // The file, or null for the console and for a file already closed.
    FILE *file() const { return file_; }
    // Bytes the reader took from the file and gave back, delivered before the file's own.
    std::string read_ahead;

    InStream(const InStream &) = delete;
    InStream &operator=(const InStream &) = delete;

  protected:
    void detach() { file_ = nullptr; }

  private:
    FILE *file_;
};

extern InStream console_in;
inline bool InStream::is_console() const { return this == &console_in; }

// An open file, written as UTF-8 and read through the reader; closed with its owner.
class FileStream final : public OutStream, public InStream {
  public:
    explicit FileStream(FILE *file) : InStream(file) {}
    ~FileStream() { close(); }

    void put(lchar c) override;
    FileStream *as_file() override { return this; }
    // True while no write to the file has failed (since the error was last cleared).
    bool written() const;
    // Pushes buffered text to the file; false when a write failed.
    bool flush();
    // After a failed write: drops the buffered text, so that it is reported once and not
    // tried again at the close, and clears the error.
    void forget_failed_text();
    // Clears the error and end-of-file marks.
    void clear_marks();
    // Closes the file (once); false when the close failed.
    bool close();
};
