// Line editing on a terminal; see lineedit.h. Readline's alternate (callback) interface is
// used so that a Ctrl-C can end the read: the loop waits in ppoll with SIGINT blocked
// everywhere else, so the interrupt is seen at once and never lost between two waits.
#include "cli/lineedit.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <readline/history.h>
#include <readline/readline.h>

#include "core/intern.h"
#include "core/logodata.h"

namespace lineedit {
namespace {
constexpr int HISTORY_LIMIT = 1000;

std::string history_path;
bool extendable = false; // the last history entry is this session's and may be continued

// A line from readline's callback; `line_done` is set when it has come (or input ended).
bool line_done = false;
char *line_got = nullptr;

void on_line(char *text) {
    line_done = true;
    line_got = text;
    rl_callback_handler_remove();
}

bool utf8_ctype() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Console text is UTF-8 whatever the locale says, and readline edits by the locale's
// characters. Readline takes the character type from the environment at every read, so a
// locale that is not UTF-8 is replaced there: LC_CTYPE, or LC_ALL when that is set.
void ensure_utf8_ctype() {
    std::setlocale(LC_CTYPE, "");
    if (utf8_ctype()) return;
    const char *all = std::getenv("LC_ALL");
    setenv(all && *all ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
    if (!std::setlocale(LC_CTYPE, "") || !utf8_ctype()) std::setlocale(LC_CTYPE, "C");
}

// $XDG_STATE_HOME/tessaly/history, ~/.local/state by default; the folders are made.
std::string find_history_path() {
    std::string base;
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home) return "";
        base = std::string(home) + "/.local/state";
    }
    std::string dir = base + "/tessaly";
    for (size_t at = 1; at <= dir.size(); at++) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return "";
    }
    return dir + "/history";
}

// The terminal's settings before readline changed them. Readline's own signal handlers
// are off (the program keeps its SIGINT handler), so a signal that ends the program puts
// them back itself; tcsetattr may be called in a signal handler.
struct termios saved_terminal;
bool have_saved_terminal = false;

void restore_terminal_and_die(int sig) {
    if (have_saved_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    signal(sig, SIG_DFL);
    raise(sig);
}

void guard_terminal() {
    have_saved_terminal = tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old;
        // A signal the caller ignored stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        signal(sig, restore_terminal_and_die);
    }
}

// ---- completion ---------------------------------------------------------------------------
std::vector<std::string> candidates;
size_t next_candidate = 0;

bool starts_with_folded(const std::string &name, std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        unsigned char a = (unsigned char)name[i], b = (unsigned char)prefix[i];
        if (a != b && !(a < 0x80 && b < 0x80 && std::tolower(a) == std::tolower(b))) return false;
    }
    return true;
}

// Procedure names (primitives and the workspace's) or, for variables, names with a value.
void collect(std::string_view prefix, bool variables) {
    candidates.clear();
    next_candidate = 0;
    map_oblist([&](object_record *r) {
        bool wanted = variables ? r->value != Unbound && !(r->flags & FLAG_VAL_BURIED)
                                : r->procedure != Unbound;
        if (!wanted) return;
        std::string name = node_to_utf8(r->canonical);
        if (!name.empty() && starts_with_folded(name, prefix)) candidates.push_back(name);
    });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
}

char *generate(const char *, int state) {
    if (state == 0) next_candidate = 0;
    if (next_candidate >= candidates.size()) return nullptr;
    return strdup(candidates[next_candidate++].c_str());
}

char **complete(const char *text, int start, int) {
    rl_attempted_completion_over = 1; // never file names
    bool variables =
        start > 0 && (rl_line_buffer[start - 1] == ':' || rl_line_buffer[start - 1] == '"');
    collect(text, variables);
    return rl_completion_matches(text, generate);
}
} // namespace

void start() {
    ensure_utf8_ctype();
    rl_readline_name = "tessaly";
    rl_catch_signals = 0; // the program's own SIGINT handler stays in place
    guard_terminal();
    rl_attempted_completion_function = complete;
    rl_basic_word_break_characters = const_cast<char *>(" \t\n[](){}\":;=<>+-*/");
    rl_completer_word_break_characters = rl_basic_word_break_characters;
    rl_completer_quote_characters = nullptr;
    rl_basic_quote_characters = nullptr; // '"' begins a Logo word; it is no quote to close
    // Timestamp lines ("#" and the time) mark where each entry begins in the history file,
    // so that a multi-line entry reads back as one.
    history_comment_char = '#';
    history_write_timestamps = 1;
    history_multiline_entries = 1;
    history_path = find_history_path();
    if (!history_path.empty()) read_history(history_path.c_str());
    stifle_history(HISTORY_LIMIT);
}

void finish() {
    if (!history_path.empty()) write_history(history_path.c_str());
}

Read read_line(const char *prompt, bool continuation, std::string &line, bool &empty) {
    line.clear();
    empty = true;
    std::fflush(stdout);
    sigset_t block, before, waiting;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &before);
    waiting = before;
    sigdelset(&waiting, SIGINT);
    line_done = false;
    line_got = nullptr;
    rl_callback_handler_install(prompt, on_line);
    Read result = Read::Line;
    while (!line_done) {
        // Checked before every wait: a Ctrl-C may have come before this read began, and
        // SIGINT is blocked everywhere but inside ppoll, so none is missed between waits.
        if (read_interrupted) {
            empty = rl_end == 0;
            rl_replace_line("", 0);
            rl_callback_sigcleanup();
            rl_callback_handler_remove();
            std::fputs("\n", stdout);
            std::fflush(stdout);
            result = Read::Interrupted;
            break;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = ppoll(&p, 1, nullptr, &waiting);
        if (r < 0 && errno != EINTR) {
            rl_callback_handler_remove();
            result = Read::End;
            break;
        }
        if (r > 0) rl_callback_read_char();
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (result != Read::Line) {
        extendable = false;
        return result;
    }
    if (!line_got) {
        extendable = false;
        return Read::End;
    }
    line = line_got;
    std::free(line_got);
    empty = line.empty();
    if (continuation && extendable && history_length > 0) {
        HIST_ENTRY *last = history_get(history_base + history_length - 1);
        std::string joined = std::string(last ? last->line : "") + "\n" + line;
        HIST_ENTRY *old =
            replace_history_entry(history_length - 1, joined.c_str(), last ? last->data : nullptr);
        if (old) free_history_entry(old);
    } else if (!line.empty()) {
        add_history(line.c_str());
        extendable = true;
    } else {
        extendable = false;
    }
    return Read::Line;
}

} // namespace lineedit
