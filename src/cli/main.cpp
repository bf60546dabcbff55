// The terminal program: reads Logo lines from standard input through the line reader until
// the end of input or "bye", writes console output to standard output and message boxes
// to standard error. On a terminal it prompts and offers line editing and history; Ctrl-C
// while a line runs is a Halt request. The turtle draws on a canvas of -w by -h pixels,
// which --save-bmp and --save-png write to a file when the session ends.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <readline/history.h>
#include <readline/readline.h>

#include "core/init.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/eval.h"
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
#endif

namespace {
const char *const usage_text =
    "usage: tessaly-cli [-w WIDTH] [-h HEIGHT] [-l FILE] [--save-bmp FILE] [--save-png FILE]\n"
    "Reads Logo from standard input and writes the console output to standard output.\n"
    "  -w WIDTH    canvas width in pixels (default 1000)\n"
    "  -h HEIGHT   canvas height in pixels (default 1000)\n"
    "  -l FILE     load FILE before reading standard input\n"
    "  --save-bmp FILE  write the picture to FILE as an 8-bit bitmap at the end\n"
    "  --save-png FILE  write the picture to FILE as PNG at the end\n"
    "  --help      show this text\n";

volatile sig_atomic_t idle_interrupts = 0;
volatile sig_atomic_t read_interrupted = 0;
volatile sig_atomic_t leave_requested = 0; // a second Ctrl-C at an idle prompt: as Ctrl-D

// Readline's key reader, but a second Ctrl-C at the idle prompt reads as Ctrl-D on an
// empty line, so the session ends by the usual path (open files flushed and closed, the
// picture saved, the editor's folder removed).
int read_key(FILE *in) {
    for (;;) {
        if (leave_requested) {
            rl_replace_line("", 0);
            return EOF;
        }
        unsigned char c;
        ssize_t n = read(fileno(in), &c, 1);
        if (n == 1) return c;
        if (n == 0 || errno != EINTR) return EOF;
        rl_check_signals(); // readline's own handling of the signal, which calls on_sigint
    }
}

class TerminalHost : public Host {
  public:
    explicit TerminalHost(bool tty) : tty_(tty) {}

    void console_write(std::string_view utf8) override {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        if (tty_) std::fflush(stdout);
    }

    bool console_read_line(std::string &line, const char *) override {
        std::fflush(stdout);
        line.clear();
        if (at_end_) return false;
        read_interrupted = 0;
        if (tty_) {
            char *got = readline(prompt_.c_str());
            prompt_ = "";
            if (!got) {
                if (read_interrupted && !leave_requested) return false;
                at_end_ = true;
                return false;
            }
            line = got;
            if (*got) add_history(got);
            std::free(got);
            return true;
        }
        char *buf = nullptr;
        size_t cap = 0;
        ssize_t n = getline(&buf, &cap, stdin);
        if (n < 0) {
            std::free(buf);
            if (read_interrupted && !leave_requested) {
                clearerr(stdin);
                return false;
            }
            at_end_ = true;
            return false;
        }
        line.assign(buf, (size_t)n);
        std::free(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    bool console_at_end() override { return at_end_; }
    void console_clear() override {
        if (tty_) std::fputs("\033[H\033[2J", stdout);
    }
    void show_prompt(const char *prompt) override {
        if (tty_) prompt_ = prompt;
        idle_interrupts = 0;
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
    bool tty_;
    bool at_end_ = false;
    std::string prompt_;
};

void on_sigint(int) {
    read_interrupted = 1;
    if (halt_flag > 0) {
        Time_To_Halt = 1;
        return;
    }
    idle_interrupts = idle_interrupts + 1;
    if (idle_interrupts >= 2) leave_requested = 1;
}

void install_sigint() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocked read returns so the request is seen
    sigaction(SIGINT, &sa, nullptr);
}

bool parse_size(const char *text, int &out) {
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < 1 || v > 32767) return false;
    out = (int)v;
    return true;
}

struct SaveRequest {
    std::string bmp, png;
};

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
    int width = 1000, height = 1000;
    std::string load_path;
    bool have_load = false;
    SaveRequest save;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if ((a == "-w" || a == "-h") && i + 1 < argc && parse_size(argv[i + 1], a == "-w" ? width : height)) {
            i++;
            continue;
        }
        if (a == "-l" && i + 1 < argc) {
            load_path = argv[++i];
            have_load = true;
            continue;
        }
        if ((a == "--save-bmp" || a == "--save-png") && i + 1 < argc && argv[i + 1][0]) {
            (a == "--save-bmp" ? save.bmp : save.png) = argv[++i];
            continue;
        }
        std::fputs(usage_text, stderr);
        return 2;
    }
#ifndef TESSALY_CANVAS
    (void)width;
    (void)height;
    if (!save.bmp.empty() || !save.png.empty()) {
        std::fputs("tessaly-cli: built without a canvas: no picture to save\n", stderr);
        return 1;
    }
#endif

    bool tty = isatty(0) && isatty(1);
    TerminalHost term(tty);
    set_host(&term);
    interactive = tty;
    install_sigint();
    rl_getc_function = read_key;
    // A file-size limit makes a write fail like a full disk instead of ending the session.
    signal(SIGXFSZ, SIG_IGN);
    // An editor needs the terminal: run with piped input it would take the rest of the
    // script for its own commands. "edit" then reports that it cannot start one.
    if (!tty) popup_edit_hook = [](const std::string &) { return false; };
    init();
#ifdef TESSALY_CANVAS
    qInstallMessageHandler(quiet_qt_messages);
    tessaly::graphics::QtSurface canvas(width, height);
    set_surface(&canvas);
#endif
    if (have_load) load_startup_file(load_path);

    console_toplevel_loop();
    flush_console();
    std::fflush(stdout);
#ifdef TESSALY_CANVAS
    set_surface(nullptr);
    if (!save_picture(canvas, save)) return 1;
#endif
    return term.exit_code;
}
