// Limits that must hold: a runaway recursion stops with an ordinary error when node memory
// passes its cap, and the workspace survives; lines, words and nesting far beyond what
// anyone types are read, run, printed and freed; an endless print ends at a Halt. Each
// case runs in a forked child, so a crash fails the case instead of the suite.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/init.h"
#include "core/mem.h"
#include "eval/error.h"
#include "host/host.h"
#include "support/child.h"

namespace {
// Runs `body` in a forked child of an initialised interpreter; returns what it returns.
std::string in_child(const std::function<std::string()> &body) {
    return run_in_child([&] {
        init();
        return body();
    }, 120);
}

// Types `input` at the console of a fresh interpreter; returns the console output.
std::string console(const std::string &input) {
    return in_child([&] {
        StringHost h;
        h.input = input;
        set_host(&h);
        console_toplevel_loop();
        return h.output;
    });
}

std::string repeated(const std::string &piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++) s += piece;
    return s;
}

TEST(Limits, RunawayRecursionIsAStackOverflowAndKeepsTheWorkspace) {
    std::string out = in_child([] {
        mem_set_node_room(200000);
        StringHost h;
        h.input = "to down\ndown\nprint \"x\nend\ndown\nprint \"alive\nmake \"v 5\nprint :v\n";
        set_host(&h);
        console_toplevel_loop();
        return h.output;
    });
    EXPECT_EQ(out, "down defined\nstack overflow  in down\n[down]\nalive\n5\n");
}

TEST(Limits, TenMegabyteLinesAndTenMillionCharacterWords) {
    const std::string word(10'000'000, 'a');
    std::string out = console("make \"w \"" + word + "\nprint count :w\n" +
                              "print count [" + repeated("ab ", 3'400'000) + "]\n" +
                              "print count word :w :w\nprint equalp :w word \"|" + word +
                              "| \"||\n");
    EXPECT_EQ(out, "10000000\n3400000\n20000000\ntrue\n");
}

TEST(Limits, MillionNestedBracketsAndBracesOnAConsoleLine) {
    // Read, parsed, run and printed back in full by the printer.
    const std::string braces = repeated("{", 1'000'000) + repeated("}", 1'000'000);
    const std::string mixed = repeated("[{", 500'000) + repeated("}]", 500'000);
    std::string out = console("print count " + braces + "\nshow " + mixed + "\nprint \"ok\n");
    EXPECT_EQ(out, "1\n" + mixed + "\nok\n");
}

TEST(Limits, MillionDeepListPrintsWithAndWithoutADepthLimitAndIsFreed) {
    std::string out = in_child([] {
        StringHost h;
        set_host(&h);
        do_execution("make \"x []");
        do_execution("erase [[] [printdepthlimit]]");
        const size_t before = mem_nodes_used();
        do_execution("repeat 1000000 [make \"x (list :x)]");
        do_execution("show :x");
        const bool full = h.output == repeated("[", 1'000'001) + repeated("]", 1'000'001) + "\n";
        h.output.clear();
        do_execution("make \"printdepthlimit 3 print :x show :x");
        do_execution("make \"x []");
        do_execution("erase [[] [printdepthlimit]]");
        return std::string(full ? "full\n" : "not in full\n") + h.output +
               (mem_nodes_used() == before ? "freed\n" : "kept nodes\n");
    });
    EXPECT_EQ(out, "full\n[[[...]]]\n[[[...]]]\nfreed\n");
}

TEST(Limits, PrintingACircularListEndsAtAHalt) {
    std::string out = in_child([] {
        StringHost h;
        h.input = "make \"x [a b]\n.setbf bf :x :x\nprint :x\nprint \"after\n";
        set_host(&h);
        // A Halt arrives while the list is being printed, as from the Halt button.
        static int ticks;
        interrupt_check_hook = [] {
            if (++ticks == 20) request_halt();
        };
        console_toplevel_loop();
        return h.output;
    });
    const std::string start = "a b a b a b";
    ASSERT_GE(out.size(), start.size());
    EXPECT_EQ(out.substr(0, start.size()), start);
    const std::string end = "Stopping...\nafter\n";
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}
} // namespace
