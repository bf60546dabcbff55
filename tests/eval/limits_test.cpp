// Limits that must hold: a runaway recursion stops with an ordinary error when node memory
// passes its cap, and the workspace survives; lines, words and nesting far beyond what
// anyone types are read, run, printed and freed; an endless print ends at a Halt. Each
// case runs in a forked child, so a crash fails the case instead of the suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "core/init.h"
#include "core/mem.h"
#include "eval/error.h"
#include "host/host.h"
#include "support/child.h"
#include "support/console.h"

namespace {
// Runs `body` in a forked child of an initialised interpreter; returns what it returns.
std::string in_child(const std::function<std::string()> &body) {
    return run_in_child(
        [&] {
            init();
            return body();
        },
        120);
}

// In a child: types `input` at the console; returns the console output.
std::string type_lines(const std::string &input) {
    StringHost h;
    return type_at_console(h, input);
}

// Types `input` at the console of a fresh interpreter; returns the console output.
std::string console(const std::string &input) {
    return in_child([&] { return type_lines(input); });
}

// The same with node memory capped at `room` nodes above what the interpreter holds.
std::string console_capped(const std::string &input, size_t room) {
    return in_child([&] {
        mem_set_node_cap(mem_nodes_used() + room);
        return type_lines(input);
    });
}

// The same with the cap set above every slot of the node blocks, free ones included: a
// program that grows a list meets the cap only once the blocks are full.
std::string console_node_capped(const std::string &input, size_t room) {
    return in_child([&] {
        mem_set_node_room(room);
        return type_lines(input);
    });
}

// Types `input` while the interrupt check requests a Halt at each of the given ticks
// (a tick is one clock read of the check), as from the Halt button.
std::string console_halted_at(const std::string &input, std::vector<int> ticks) {
    return in_child([&] {
        static std::vector<int> at;
        static int tick;
        at = ticks;
        interrupt_check_hook = [] {
            ++tick;
            for (int t : at)
                if (t == tick) request_halt();
        };
        return type_lines(input);
    });
}

std::string repeated(const std::string &piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++)
        s += piece;
    return s;
}

TEST(Limits, RunawayRecursionIsAStackOverflowAndKeepsTheWorkspace) {
    std::string out = console_capped(
        "to down\ndown\nprint \"x\nend\ndown\nprint \"alive\nmake \"v 5\nprint :v\n", 200000);
    EXPECT_EQ(out, "down defined\nstack overflow  in down\n[down]\nalive\n5\n");
}

TEST(Limits, TenMegabyteLinesAndTenMillionCharacterWords) {
    const std::string word(10'000'000, 'a');
    std::string out = console(
        "make \"w \"" + word + "\nprint count :w\n" + "print count [" + repeated("ab ", 3'400'000) +
        "]\n" + "print count word :w :w\nprint equalp :w word \"|" + word + "| \"||\n");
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

constexpr size_t SMALL_CAP = 300000; // nodes: about ten megabytes

TEST(Limits, HittingTheCapStopsTheLineOnceAndTheSessionGoesOnAndSaves) {
    char dir[] = "/tmp/limits-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/kept.lg";
    std::string out = console_node_capped("make \"l []\nforever [make \"l fput 1 :l]\nmake \"l []\n"
                                          "print 1\nprint 2\nprint 3\nprint 4\nprint 5\nprint 6\n"
                                          "make \"v 5\nsave \"" +
                                              file + "\nprint count :l\n",
                                          SMALL_CAP);
    EXPECT_EQ(out, "stack overflow\n1\n2\n3\n4\n5\n6\n" + file + "\n0\n");
    std::ifstream in(file);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_NE(saved.str().find("Make \"v 5"), std::string::npos) << saved.str();
    std::remove(file.c_str());
    rmdir(dir);
}

TEST(Limits, AProgramThatCatchesTheCapIsStoppedAndItsDataCanBeReleased) {
    // The cap's report is an ordinary error; memory past the reserve ends the line
    // whatever catches errors, and the next lines still run and can free the list.
    std::string out =
        console_node_capped("make \"l []\nforever [catch \"error [make \"l fput 1 :l]]\n"
                            "print \"next\nmake \"l []\nprint count :l\n",
                            SMALL_CAP);
    EXPECT_EQ(out, "stack overflow\nnext\n0\n");
}

TEST(Limits, TextsPastTheCapAreAStackOverflowAndTheWorkspaceIsKept) {
    struct Case {
        const char *what;
        std::string input;
    } cases[] = {
        {"a word that keeps doubling", "make \"w \"ab\nrepeat 40 [make \"w word :w :w]\n"},
        {"a console line too long for the cap",
         "print count \"" + std::string(3'000'000, 'a') + "\n"},
        {"a line whose words do not fit", "print count [" + repeated("a ", 600'000) + "]\n"},
        {"loading an endless line", "load \"/dev/zero\n"},
        {"readword of an endless line",
         "openread \"/dev/zero\nsetread \"/dev/zero\nshow count readword\nsetread []\n"
         "close \"/dev/zero\n"},
        {"readchars of more than fits",
         "openread \"/dev/zero\nsetread \"/dev/zero\nshow count readchars 100000000\n"
         "setread []\nclose \"/dev/zero\n"},
    };
    for (const Case &c : cases) {
        std::string out = console_capped("make \"kept 5\n" + c.input + "print :kept\n", SMALL_CAP);
        EXPECT_EQ(out, "stack overflow\n5\n") << c.what;
    }
}

// A word grown at its end gets room to grow, but only while memory is plentiful: a word
// that fits below the cap still fits when it is added to.
TEST(Limits, AWordGrownNearTheCapTakesNoRoomItCannotHave) {
    const size_t nine_mb = 9 * 1024 * 1024 / sizeof(logo_node);
    std::string out =
        console_capped("make \"w \"a\nrepeat 20 [make \"w word :w :w]\nmake \"w word :w \"x\n"
                       "make \"w word :w \"y\nprint count :w\n",
                       nine_mb);
    EXPECT_EQ(out, "1048578\n");
}

TEST(Limits, AFailingHeapAllocationIsAStackOverflow) {
#if defined(TESSALY_SANITIZE)
    GTEST_SKIP() << "the sanitizer needs its own address space";
#else
    // The node cap leaves the heap unchecked here; the address-space limit makes malloc
    // fail, which the interpreter must catch like the cap.
    std::string out = in_child([] {
        mem_set_node_cap((size_t)1 << 36);
        long pages = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (256u << 20);
        if (setrlimit(RLIMIT_AS, &rl) != 0) return std::string("setrlimit failed");
        return type_lines("make \"w \"ab\nrepeat 40 [make \"w word :w :w]\nmake \"w 1\n"
                          "print \"alive\n");
    });
    EXPECT_EQ(out, "stack overflow\nalive\n");
#endif
}

TEST(Limits, WalksOverACircularListEndAtAHalt) {
    const char *commands[] = {
        "show apply \"first :a",
        "show apply \"word :a",
        "show apply \"sentence :a",
        "show apply \"sum :a",
        "show apply \"list :a",
        "show apply \"fput :a",
        "erase :a",
        "erase (list [] :a)",
        "show runparse :a",
        "show equalp :a :b",
        "bury (list [] :a)",
        "show equalp :m :n",
    };
    for (const char *cmd : commands) {
        std::string out =
            console_halted_at("make \"a [x y]\n.setbf bf :a :a\nmake \"b [x y]\n.setbf bf :b :b\n"
                              "make \"m [x]\n.setfirst :m :m\nmake \"n [x]\n.setfirst :n :n\n" +
                                  std::string(cmd) + "\nprint \"after\n",
                              {20});
        EXPECT_EQ(out, "Stopping...\nafter\n") << cmd;
    }
}

TEST(Limits, ASecondHaltStopsALoopThatCatchesTheFirst) {
    std::string out = console_halted_at(
        "make \"erract [print \"seen]\nforever [catch \"error [forever []]]\nprint \"after\n",
        {20, 40});
    EXPECT_EQ(out, "Stopping...\nafter\n");
}

// Compiled procedure bodies and loop bodies see a Halt at their interrupt checks: a
// tail-recursive loop that never ends, and repeats whose body the compiled form runs round
// after round, at top level and inside a procedure.
TEST(Limits, AHaltStopsCompiledRecursionsAndLoops) {
    std::string out = console_halted_at(
        "to spin :n\nspin :n + 1\nend\n"
        "spin 0\nprint \"one\nrepeat 200000000 [make \"x repcount]\nprint \"two\n"
        "to body\nrepeat 200000000 [make \"y :y + 1]\nend\nmake \"y 0\nbody\nprint \"three\n",
        {20, 40, 60});
    EXPECT_EQ(out, "spin defined\nStopping...  in spin\n[spin :n + 1]\none\nStopping...\ntwo\n"
                   "body defined\nStopping...  in body\n[repeat 200000000 [make \"y :y + 1]]\n"
                   "three\n");
}

} // namespace
