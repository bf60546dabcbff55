// The terminal program: reads Logo lines from standard input through the line reader until
// the end of input or "bye", writes console output to standard output, and error reports
// and message boxes to standard error. On a terminal it prompts and offers line editing
// and history (lineedit.h); Ctrl-C while a line runs is a Halt request. The turtle draws
// on a canvas of -w by -h pixels, which --save-bmp and --save-png write to a file when the
// session ends. Exit status: 0, or 1 after an error report, a failed output or a fatal
// error, or 2 for a wrong command line (usage.txt, the text of --help, lists them).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/lineedit.h"
#include "cli/usage.h"
#include "core/init.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "host/command_line.h"
#include "host/host.h"
#include "prims/files.h"
#include "prims/print.h"
#include "prims/wrksp_list.h"
#include "reader/parse.h"
#ifdef TESSALY_CANVAS
#include <QString>
#include <QtGlobal>

#include "graphics/qt_surface.h"
#endif

#if defined(TESSALY_SANITIZE) && defined(TESSALY_CANVAS)
// Leak-checker exception: fontconfig keeps its configuration, loaded with the first
// label's font, until the process ends.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\n"; }
// The exception is expected: saying that it was used would put words on the error stream
// of a session that reported no error.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
#endif

volatile sig_atomic_t read_interrupted = 0;
namespace {
volatile sig_atomic_t idle_interrupts = 0;

const char *const quit_hint = "(To leave, type bye, press Ctrl-D, or press Ctrl-C again.)\n";

// Console output that cannot be written ends the program, as a broken pipe does with
// SIGPIPE at its default: the report goes to standard error, open files are flushed.
[[noreturn]] void output_failed(int error) {
    std::fprintf(stderr, "tessaly-cli: cannot write to standard output: %s\n",
                 std::strerror(error ? error : EIO));
    std::fflush(nullptr);
    std::_Exit(1);
}

class TerminalHost : public Host {
  public:
    explicit TerminalHost(bool tty) : tty_(tty) {}

    void console_write(std::string_view utf8) override {
        errno = 0;
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        if (tty_) std::fflush(stdout);
        if (std::ferror(stdout)) output_failed(errno);
    }

    // Standard output is flushed first, so that a merged stream (2>&1) keeps the order.
    void error_write(std::string_view utf8) override {
        errno = 0;
        if (std::fflush(stdout) != 0) output_failed(errno);
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    }

    bool console_read_line(std::string &line, const char *) override {
        errno = 0;
        if (std::fflush(stdout) != 0) output_failed(errno);
        line.clear();
        if (at_end_) return false;
        // A Ctrl-C that came while a line ran was that line's halt request; one at the idle
        // prompt that no read has answered yet (it came between two reads) still counts.
        if (idle_interrupts == idle_answered_) read_interrupted = 0;
        bool got = tty_ ? read_terminal(line) : read_pipe(line);
        if (got) idle_interrupts = idle_answered_ = 0;
        return got;
    }

    bool console_at_end() override { return at_end_; }
    void console_clear() override {
        if (tty_) std::fputs("\033[H\033[2J", stdout);
    }
    void show_prompt(const char *prompt) override {
        if (tty_) prompt_ = prompt;
    }
    void exit_program(int code) override {
        exit_requested = true;
        exit_code = code;
    }
    bool closing() const override { return exit_requested; }
    void message_box(const std::string &caption, const std::string &text) override {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }

    bool exit_requested = false;
    int exit_code = 0;

  private:
    // A line through readline. Ctrl-C discards what was typed; while a line runs (a read
    // by readlist, the pause prompt) the halt request then stops it; at the top level the
    // whole entry is given up for a fresh prompt, and a second Ctrl-C at an empty prompt
    // ends the session as the end of input does.
    bool read_terminal(std::string &line) {
        bool continuation = prompt_ == "~ " || prompt_ == "| " || prompt_ == "\\ ";
        bool empty = true;
        lineedit::Read r = lineedit::read_line(prompt_.c_str(), continuation, line, empty);
        prompt_ = "";
        if (r == lineedit::Read::Line) return true;
        if (r == lineedit::Read::End) {
            at_end_ = true;
            return false;
        }
        if (halt_flag > 0) return false;
        idle_answered_ = idle_interrupts;
        if (!empty) {
            // Not an idle Ctrl-C: the next one at the empty prompt is the first again.
            idle_interrupts = idle_answered_ = 0;
        } else if (idle_interrupts >= 2) {
            at_end_ = true;
            return false;
        } else {
            std::fputs(quit_hint, stdout);
        }
        unblock_input(); // the reader gives up the entry, continuation lines and all
        return false;
    }

    bool read_pipe(std::string &line) {
        if (!read_interrupted && read_text_line(stdin, line)) return true;
        idle_answered_ = idle_interrupts;
        if (read_interrupted && idle_interrupts < 2) {
            clearerr(stdin);
            return false;
        }
        at_end_ = true;
        return false;
    }

    bool tty_;
    bool at_end_ = false;
    sig_atomic_t idle_answered_ = 0; // idle Ctrl-Cs a read has already answered
    std::string prompt_;
};

// Ctrl-C: a Halt request while a line runs (a second one within two seconds is a hard halt,
// which no "catch" stops); at an idle prompt the read gives up, and a second one in a row
// ends the session (read_terminal, read_pipe). Only flags are set here: the interrupt
// check reads the clock.
void on_sigint(int) {
    read_interrupted = 1;
    if (halt_flag > 0)
        Time_To_Halt = KEYBOARD_HALT;
    else
        idle_interrupts = idle_interrupts + 1;
}

void install_sigint() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocked read returns so the request is seen
    sigaction(SIGINT, &sa, nullptr);
}

// Descriptors 0 to 2 closed by the caller are opened on /dev/null, so that no file the
// program opens takes their place; each the wrong way round, so that using it fails as
// the closed descriptor would (console output then reports its write error).
void guard_standard_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}

struct SaveRequest {
    std::string bmp, png;
};

struct Options {
    int width = 1000, height = 1000;
    std::vector<std::string> loads; // the -l files, loaded in the order given
    SaveRequest save;
};

int usage_error(const std::string &what) {
    std::fputs(command_line::usage_error("tessaly-cli", what).c_str(), stderr);
    return 2;
}

int print_and_exit(const char *text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

enum OwnOption { SaveBmp = command_line::FirstOwnOption, SavePng };
const std::vector<command_line::Option> options = {
    {'w', nullptr, true},  {'h', nullptr, true},  {'l', nullptr, true},  {0, "help", false},
    {0, "version", false}, {0, "save-bmp", true}, {0, "save-png", true},
};

// Reads the command line into `opt`, up to the first fault. Returns -1 to go on, or the
// exit status.
int parse_options(int argc, char **argv, Options &opt) {
    using command_line::Item;
    const std::vector<Item> items =
        command_line::scan({argv, argv + argc}, options, command_line::Grammar::Separate);
    for (const Item &it : items) {
        switch (it.kind) {
        case Item::Argument: return usage_error("unexpected argument '" + it.text + "'");
        case Item::Unknown:
        case Item::UnexpectedValue: return usage_error("unknown option '" + it.text + "'");
        case Item::MissingValue: return usage_error("option '" + it.text + "' needs a value");
        case Item::Found: break;
        }
        const std::string &value = it.value;
        switch (it.option) {
        case command_line::Help: return print_and_exit(usage_text);
        case command_line::Version:
            return print_and_exit(
                command_line::version_line("tessaly-cli", TESSALY_VERSION).c_str());
        case command_line::Width:
        case command_line::Height:
            if (!command_line::parse_size(value, it.option == command_line::Width ? opt.width
                                                                                  : opt.height))
                return usage_error("option '" + it.text + "': '" + value +
                                   "' is not a size in pixels from 1 to 32767");
            break;
        default:
            if (value.empty()) return usage_error("option '" + it.text + "' needs a file name");
            if (it.option == command_line::Load)
                opt.loads.push_back(value);
            else
                (it.option == SaveBmp ? opt.save.bmp : opt.save.png) = value;
        }
    }
    return -1;
}

#ifdef TESSALY_CANVAS
// Qt's notes about its environment (the font machinery starts with the first label) are
// not the session's output; only its serious complaints reach standard error.
void quiet_qt_messages(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "tessaly-cli: %s\n", text.toLocal8Bit().constData());
}

// Writes the picture where the switches asked; outputs false after reporting a failure.
bool save_picture(tessaly::graphics::QtSurface &canvas, const SaveRequest &save) {
    bool ok = true;
    auto report = [&ok](const std::string &path, const std::string &message) {
        if (message.empty()) return;
        std::fprintf(stderr, "tessaly-cli: %s: %s\n", path.c_str(), message.c_str());
        ok = false;
    };
    if (!save.bmp.empty()) report(save.bmp, canvas.canvas().DumpBitmapFile(save.bmp));
    if (!save.png.empty()) report(save.png, canvas.canvas().DumpPngFile(save.png));
    return ok;
}
#endif
} // namespace

int main(int argc, char **argv) {
    guard_standard_descriptors();
    Options opt;
    if (int status = parse_options(argc, argv, opt); status >= 0) return status;
    const SaveRequest &save = opt.save;
#ifndef TESSALY_CANVAS
    if (!save.bmp.empty() || !save.png.empty()) {
        std::fputs("tessaly-cli: built without a canvas: no picture to save\n", stderr);
        return 1;
    }
#endif

    bool tty = isatty(0) && isatty(1);
    TerminalHost term(tty);
    set_host(&term);
    top_level.interactive = tty;
    install_sigint();
    // A file-size limit makes a write fail like a full disk instead of ending the session.
    signal(SIGXFSZ, SIG_IGN);
    // An editor needs the terminal: run with piped input it would take the rest of the
    // script for its own commands. "edit" then reports that it cannot start one.
    if (!tty) popup_edit_hook = [](const std::string &) { return false; };
    init();
#ifdef TESSALY_CANVAS
    qInstallMessageHandler(quiet_qt_messages);
    std::unique_ptr<tessaly::graphics::QtSurface> made;
    try {
        made = std::make_unique<tessaly::graphics::QtSurface>(opt.width, opt.height);
    } catch (const std::bad_alloc &) {
        term.message_box("Error", "Not enough Memory");
        made = std::make_unique<tessaly::graphics::QtSurface>(1000, 1000);
    }
    tessaly::graphics::QtSurface &canvas = *made;
    set_surface(&canvas);
#endif
    if (tty) lineedit::start();
    for (const std::string &path : opt.loads)
        load_startup_file(path);

    console_toplevel_loop();
    flush_console();
    if (tty) lineedit::finish();
    int status = errors_reported > 0 ? 1 : term.exit_code;
#ifdef TESSALY_CANVAS
    set_surface(nullptr);
    if (!save_picture(canvas, save)) status = 1;
#endif
    // Console output still buffered goes out now; failing here fails the session.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) output_failed(errno);
    return status;
}
