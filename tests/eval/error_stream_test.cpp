// Which text is an error report: a host with a separate error stream (the terminal
// program's standard error) gets every report whole, the message and the line it happened
// in, and nothing else; console text keeps its place around it, and errors_reported counts
// the reports that are not warnings. Each case runs in a forked child of a fresh interpreter.
#include <gtest/gtest.h>

#include <string>

#include "core/init.h"
#include "eval/error.h"
#include "host/host.h"
#include "support/child.h"
#include "support/console.h"

namespace {
// A StringHost that keeps error text apart, and marks where it came between console text.
class SplitHost : public StringHost {
  public:
    std::string errors;
    void console_write(std::string_view utf8) override {
        StringHost::console_write(utf8);
        in_error_ = false;
    }
    void error_write(std::string_view utf8) override {
        errors.append(utf8);
        if (!in_error_) output += "<E>";
        in_error_ = true;
    }

  private:
    bool in_error_ = false;
};

struct Case {
    const char *input;
    const char *console; // console output, <E> where error text came
    const char *errors;
    int counted;
};

const Case cases[] = {
    {"print 1\nprint nosuch\nprint 2\n", "1\n<E>2\n", "I don't know how  to nosuch\n", 1},
    {"to f\nprint \"in\nfd :zz\nend\nf\n", "f defined\nin\n<E>",
     "zz has no value  in f\n[fd :zz]\n", 1},
    {"stop\n", "<E>", "Can only use stop inside a procedure\n", 1},
    {"throw \"foo\n", "<E>", "Can't find catch tag for foo\n", 1},
    {"make \"erract [0] print :a + :b\n", "<E>", "Erract loop\n", 1},
    {"make \"erract [[x]] throw \"error\n", "<E>", "I don't know what to do with [x]\n", 1},
    {"if \"true [print 1] [print 2]\n", "<E>1\n", "Assuming you mean IFELSE, not IF\n", 0},
    {"catch \"error [print nosuch] print 3\n", "3\n", "", 0},
    {"type \"ab print nosuch\n", "ab<E>", "I don't know how  to nosuch\n", 1},
    {"load \"/nonexistent/x.lg\n", "<E>", "File system error: Could not open file\n", 1},
};

TEST(ErrorStream, ReportsGoWholeToTheErrorStreamAndAreCounted) {
    for (const Case &c : cases) {
        std::string got = run_in_child(
            [&] {
                init();
                const auto before = errors_reported; // earlier suites of the same process count too
                SplitHost h;
                type_at_console(h, c.input);
                set_host(nullptr);
                return h.output + "|" + h.errors + "|" + std::to_string(errors_reported - before);
            },
            60);
        EXPECT_EQ(got, std::string(c.console) + "|" + c.errors + "|" + std::to_string(c.counted))
            << "input: " << c.input;
    }
}

// The Commander and the script cases see one stream: by default error text joins the
// console output.
TEST(ErrorStream, ByDefaultErrorsJoinTheConsole) {
    std::string got = run_in_child(
        [] {
            init();
            StringHost h;
            std::string out = type_at_console(h, "print 1\nprint nosuch\nprint 2\n");
            set_host(nullptr);
            return out;
        },
        60);
    EXPECT_EQ(got, "1\nI don't know how  to nosuch\n2\n");
}
} // namespace
