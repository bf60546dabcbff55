// The window primitives against a recording DialogHost and a string console: the boxes
// they show, the pixels they ask for, the cursor they leave, and registries too deep or
// too tangled for a recursive walk.
#include <gtest/gtest.h>

#include "core/init.h"
#include "eval/error.h"
#include "host/host.h"
#include "prims/dlgwind_reg.h"
#include "support/console.h"

namespace {

// Takes the place of the window system: it opens nothing and keeps each request in call order, so
// made[0] is the first window a test created.
class RecordingHost : public DialogHost {
  public:
    struct Made {
        DialogSpec spec;
    };
    // Fixed sizes give the unit conversion known results, worked through in
    // DialogUnitsBecomeButtonSizedPixelsTruncated.
    void button_size(int &x, int &y) override {
        x = 75;
        y = 23;
    }
    // The spec is copied, so tests can read it after the primitive has returned. The caller owns
    // the plain DialogWindow it gets back.
    std::unique_ptr<DialogWindow> create(const DialogSpec &spec) override {
        made.push_back({spec});
        return std::make_unique<DialogWindow>();
    }
    void set_cursor(DialogCursor c) override { cursors.push_back(c); }
    std::vector<Made> made;
    std::vector<DialogCursor> cursors;
};

class DialogPrims : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init(); }
    void SetUp() override {
        set_host(&console);
        set_dialog_host(&windows);
    }
    // The registry is shared by all tests, so names left in it would be refused as existing in the
    // next one. It is emptied while both hosts are still set.
    void TearDown() override {
        dialogboxes.clear();
        set_dialog_host(nullptr);
        set_host(nullptr);
    }
    // Clears the boxes first, so console.boxes holds only what the latest run showed.
    std::string run(const std::string &lines) {
        console.boxes.clear();
        return run_lines(console, lines);
    }
    StringHost console;
    RecordingHost windows;
};

TEST_F(DialogPrims, RefusalsShowTheNameInABoxAndStop) {
    struct Case {
        const char *lines, *boxes;
    } cases[] = {
        {"dialogcreate \"x \"d1 [] 1 1 1 1\ndialogcreate \"x \"d1 [] 1 1 1 1 print \"no",
         "Already exists: d1\n"},
        {"listboxcreate \"nowhere \"l1 1 1 1 1 print \"no", "Does not exist: nowhere\n"},
        {"dialogcreate \"x \"d2 [] 1 1 1 1\nlistboxcreate \"d2 \"d2 1 1 1 1 print \"no",
         "Already exists: d2\n"},
        {"scrollbarset [no such bar] 1 2 3 print \"no", "Does not exist: no such bar\n"},
        {"debugwindows \"gone print \"no", "Does not exist: gone\n"},
        {"dialogmode \"gone 1 print \"yes", ""},
        {"messagebox \"Note \"Done", "Note: Done\n"},
        {"messagebox [A title] [two words]", "A title: two words\n"},
    };
    // A refusal must also end the rest of its line, so the trailing print "no" may not appear. The
    // case with empty boxes is the opposite: dialogmode on an unknown name shows nothing and the
    // line goes on to print "yes".
    for (const Case &c : cases) {
        const std::string out = run(c.lines);
        EXPECT_EQ(console.boxes, c.boxes) << c.lines;
        EXPECT_EQ(out.find("no\n"), std::string::npos) << c.lines;
        if (!*c.boxes) EXPECT_EQ(out, "yes\n");
        dialogboxes.clear();
    }
}

// With a 75 by 23 button, x and width scale by 75/34, y and height by 23/10, and fractions are
// dropped. So x 68 gives 150, y 5 gives 11 (from 11.5), width 3 gives 6 and height 65535 gives
// 150730.
TEST_F(DialogPrims, DialogUnitsBecomeButtonSizedPixelsTruncated) {
    run("dialogcreate \"x \"d [Title] 34 10 1 65535\n"
        "scrollbarcreate \"d \"s 68 5 3 7 [print \"moved]\n"
        "buttoncreate \"d \"b [Go on] 0 0 0 0 [print \"pressed]");
    ASSERT_EQ(windows.made.size(), 3u);
    const PixelRect d = windows.made[0].spec.rect, s = windows.made[1].spec.rect;
    EXPECT_EQ(std::vector<int>({d.x, d.y, d.w, d.h}), std::vector<int>({75, 23, 2, 150730}));
    EXPECT_EQ(std::vector<int>({s.x, s.y, s.w, s.h}), std::vector<int>({150, 11, 6, 16}));
    // The parent name x is not registered, and the dialog is then created with no parent instead
    // of being refused.
    EXPECT_EQ(windows.made[0].spec.parent, nullptr);
    EXPECT_EQ(windows.made[0].spec.text, "Title");
    EXPECT_EQ(windows.made[1].spec.parent, dialogboxes.get("d"));
    EXPECT_EQ(windows.made[1].spec.callback->text, "print \"moved");
    EXPECT_EQ(windows.made[2].spec.text, "Go on");
    EXPECT_EQ(windows.made[2].spec.callback->text, "print \"pressed");
    EXPECT_EQ(windows.made[0].spec.callback, nullptr);
}

TEST_F(DialogPrims, ArrowRestoresTheCursorTheLastWaitReplaced) {
    run("setcursorarrow");
    EXPECT_TRUE(windows.cursors.empty()); // nothing kept yet
    run("setcursorwait\nsetcursorarrow");
    EXPECT_EQ(windows.cursors.back(), DialogCursor::Arrow);
    // Each wait keeps the cursor it replaces. The first keeps Arrow, the second overwrites that
    // with Wait, so setcursorarrow brings back Wait.
    run("setcursorwait\nsetcursorwait\nsetcursorarrow");
    EXPECT_EQ(windows.cursors.back(), DialogCursor::Wait);
}

// The chain is inserted straight into the registry, each entry the child of the one before, so a
// walk that called itself for each level would go 20000 calls deep.
TEST_F(DialogPrims, DeepAndLoopedTreesAreWalkedWithoutRecursion) {
    constexpr int depth = 20000;
    run("dialogcreate \"x \"n0 [] 1 1 1 1");
    for (int i = 1; i < depth; i++)
        dialogboxes.insert(std::make_unique<DialogWindow>(), "n" + std::to_string(i),
                           "n" + std::to_string(i - 1), KIND_STATIC);
    const std::vector<std::string> lines = dialogboxes.list("n19990");
    ASSERT_EQ(lines.size(), 10u);
    // n19999 is nine levels below n19990: two spaces for the first level and one for each of the
    // eight after it.
    EXPECT_EQ(lines[9], "  " + std::string(8, ' ') + "Static n19999");
    // Deleting n1 takes its 19998 descendants along and leaves only n0.
    run("staticdelete \"n1");
    EXPECT_EQ(dialogboxes.list("n0"), std::vector<std::string>{"Dialog n0"});

    // ROOT inside a dialog of the main window: each entry is listed and zapped once.
    run("dialogcreate \"x \"A [] 1 1 1 1\nstaticcreate \"A \"ROOT \"t 1 1 1 1");
    EXPECT_EQ(dialogboxes.list("ROOT"),
              (std::vector<std::string>{"Static ROOT", "  Dialog n0", "  Dialog A"}));
    // A holds the static ROOT, and ROOT is in turn the parent of n0 and A. Zapping A therefore
    // reaches n0 through ROOT and has to stop on meeting A again.
    dialogboxes.zap("A");
    EXPECT_TRUE(dialogboxes.empty());
}

TEST_F(DialogPrims, ZapOfAMissingKeyStillDropsItsChildren) {
    dialogboxes.insert(std::make_unique<DialogWindow>(), "a", "ROOT", KIND_DIALOG);
    dialogboxes.insert(std::make_unique<DialogWindow>(), "b", "a", KIND_BUTTON);
    // No entry is named ROOT here, it is only the parent name of a. The zap still removes a, and b
    // along with it.
    dialogboxes.zap("ROOT");
    EXPECT_TRUE(dialogboxes.empty());
}

} // namespace
