// The terminal program: reads Logo lines from standard input through the line reader until
// the end of input or "bye", writes console output to standard output and message boxes
// to standard error. On a terminal it prompts and offers line editing and history; Ctrl-C
// while a line runs is a Halt request.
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
#include "reader/parse.h"

namespace {
const char *const usage_text =
    "usage: tessaly-cli [-w WIDTH] [-h HEIGHT] [-l FILE]\n"
    "Reads Logo from standard input and writes the console output to standard output.\n"
    "  -w WIDTH    canvas width in pixels (default 1000)\n"
    "  -h HEIGHT   canvas height in pixels (default 1000)\n"
    "  -l FILE     load FILE before reading standard input\n"
    "  --help      show this text\n";

volatile sig_atomic_t idle_interrupts = 0;
volatile sig_atomic_t read_interrupted = 0;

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
                if (read_interrupted) return false;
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
            if (read_interrupted) {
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
    if (idle_interrupts >= 2) std::_Exit(0);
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
} // namespace

int main(int argc, char **argv) {
    int width = 1000, height = 1000;
    std::string load_path;
    bool have_load = false;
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
        std::fputs(usage_text, stderr);
        return 2;
    }
    (void)width;
    (void)height;

    bool tty = isatty(0) && isatty(1);
    TerminalHost term(tty);
    set_host(&term);
    interactive = tty;
    install_sigint();
    init();
    if (have_load) load_startup_file(load_path);

    console_toplevel_loop();
    flush_console();
    std::fflush(stdout);
    return term.exit_code;
}
