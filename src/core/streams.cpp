// The typed streams: the console's input stream and open files.
#include "core/streams.h"

#include <stdio_ext.h>

#include "core/logodata.h"

InStream console_in(nullptr);

void FileStream::put(lchar c) {
    if (!file()) return;
    std::string bytes;
    append_utf8(bytes, c);
    std::fwrite(bytes.data(), 1, bytes.size(), file());
}

bool FileStream::written() const { return !file() || !std::ferror(file()); }

void FileStream::forget_failed_text() {
    if (!file()) return;
    __fpurge(file());
    std::clearerr(file());
}

// The ferror test also reports an earlier failed write, which a successful fflush alone would
// hide.
bool FileStream::flush() { return !file() || (std::fflush(file()) == 0 && !std::ferror(file())); }

void FileStream::clear_marks() {
    if (file()) std::clearerr(file());
}

bool FileStream::close() {
    FILE *f = file();
    if (!f) return true;
    // Detaching before fclose makes a second close, such as the destructor's, return true without
    // touching the freed FILE, even when this fclose fails.
    detach();
    read_ahead.clear();
    return std::fclose(f) == 0;
}
