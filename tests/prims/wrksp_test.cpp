// The workspace listing as a file and back, and "edit" with a real editor process: each
// test runs Logo lines through a string console and works in real files under a
// temporary directory whose name holds a space and a semicolon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "host/host.h"
#include "prims/files.h"
#include "prims/wrksp.h"
#include "prims/wrksp_list.h"
#include "reader/parse.h"
#include "support/console.h"

namespace fs = std::filesystem;

namespace {
fs::path suite_dir;
std::string saved_tmpdir; // TMPDIR as the suite found it ("" when unset)
bool had_tmpdir = false;

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path &p, const std::string &text, bool executable = false) {
    std::ofstream(p, std::ios::binary) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all);
}

class Workspace : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        init();
        char templ[] = "/tmp/tessaly-wrksp-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        suite_dir = fs::path(templ) / "tmp dir;x";
        fs::create_directory(suite_dir);
        const char *tmpdir = std::getenv("TMPDIR");
        had_tmpdir = tmpdir != nullptr;
        if (tmpdir) saved_tmpdir = tmpdir;
        setenv("TMPDIR", suite_dir.c_str(), 1);
    }
    static void TearDownTestSuite() {
        // Later suites make their temporary directories there too.
        if (had_tmpdir)
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(suite_dir.parent_path());
    }

    void SetUp() override { set_host(&host_); }
    void TearDown() override {
        run("erase procedures\nerase [[] [printwidthlimit mine]]\n");
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        set_host(nullptr);
        top_level.console_eof = false; // later tests read a console of their own
    }

    // Runs console lines at the top level; returns what they printed.
    std::string run(const std::string &lines) { return type_at_console(host_, lines); }

    // An editor script (beside the temporary directory: an editor command is split at
    // spaces): records its arguments, then runs `body` on the file ($f).
    std::string editor(const std::string &name, const std::string &body) {
        // The empty for loop leaves f at the last argument, which is the file to edit. The copy to
        // "seen" is taken before the body runs, so it holds the text as the editor received it,
        // not as it left it.
        fs::path p = suite_dir.parent_path() / name;
        write_file(p,
                   "#!/bin/sh\n"
                   "echo $# > \"$(dirname \"$0\")/argc\"\n"
                   "for f; do :; done\n"
                   "cp \"$f\" \"$(dirname \"$0\")/seen\"\n" +
                       body,
                   true);
        return p.string();
    }
    std::string seen() { return slurp(suite_dir.parent_path() / "seen"); }

    StringHost host_;
};

TEST_F(Workspace, ListingWrittenToAFileLoadsBackToTheSameWorkspace) {
    run("to greet :who [:how \"hello] 1\n"
        "print :how   ; greeting\n"
        "print \"a\\ b\n"
        "end\n"
        "define \"twice [[x] [print :x] [print :x]]\n"
        ".defmacro \"nothing [[] [output []]]\n"
        "make \"w \"word\n"
        "make \"n 12.5\n"
        "make \"l [1 [2 [3 4 5 6]] a\\[b]\n"
        "make \"mine [[greet nothing twice] [l n printwidthlimit w]]\n");
    NodeRef mine(value_of(intern(make_strnode_utf8("mine"))));
    run("make \"printwidthlimit 2\n");

    const fs::path first = suite_dir / "first.lg", second = suite_dir / "second.lg";
    FileStream f(std::fopen(first.c_str(), "w"));
    print_contents(f, mine);
    f.close();
    const std::string expected = "to greet :who [:how \"hello] 1\n"
                                 "print :how   ; greeting\n"
                                 "print \"a\\ b\n"
                                 "end\n"
                                 "\n"
                                 ".macro nothing\n"
                                 "output []\n"
                                 "end\n"
                                 "\n"
                                 "to twice :x\n"
                                 "print :x\n"
                                 "print :x\n"
                                 "end\n"
                                 "\n"
                                 "Make \"l [1 [2 [3 4 5 6]] a\\[b]\n"
                                 "Make \"n 12.5\n"
                                 "Make \"printwidthlimit 2\n"
                                 "Make \"w \"word\n";
    EXPECT_EQ(slurp(first), expected); // no print limit cuts a file listing short
    EXPECT_NE(run("po [[] l]\n").find("..."), std::string::npos); // the console's is cut

    run("erase :mine\n");
    EXPECT_EQ(run("show procedurep \"greet\nshow namep \"l\n"), "false\nfalse\n");
    FileStream in(std::fopen(first.c_str(), "r"));
    load_from_stream(in);
    in.close();
    EXPECT_EQ(host_.output, "false\nfalse\n"); // loading said nothing
    EXPECT_TRUE(file_streams.loadstream->is_console());
    EXPECT_FALSE(throwing());

    FileStream out(std::fopen(second.c_str(), "w"));
    print_contents(out, mine);
    out.close();
    EXPECT_EQ(slurp(second), expected);
    EXPECT_EQ(run("make \"printwidthlimit -1\n(greet \"Ann \"hi)\n"), "hi\na b\n");
}

TEST_F(Workspace, PropertyListsAreListedPropertyByProperty) {
    NodeRef fred(intern(make_strnode_utf8("fred")));
    NodeRef plist(parser(NodeRef(make_strnode_utf8("age 3 colours [red green] name Fred")), false));
    set_plist(fred, plist);
    const fs::path file = suite_dir / "plists.lg";
    FileStream f(std::fopen(file.c_str(), "w"));
    NodeRef names(parser(NodeRef(make_strnode_utf8("[] [] [fred]")), false));
    print_contents(f, names);
    f.close();
    // Loading puts each property in front, so the last one is written first.
    EXPECT_EQ(slurp(file), "Pprop \"fred \"name \"Fred\n"
                           "Pprop \"fred \"colours [red green]\n"
                           "Pprop \"fred \"age 3\n");
    EXPECT_EQ(run("pot [[] [] fred]\n"), "Plist \"fred = [age 3 colours [red green] name Fred]\n");
    set_plist(fred, NIL);
}

// What a pause in the middle of a save prints goes to the console as plain text, and the
// file is the whole listing with its backslashes.
TEST_F(Workspace, APauseDuringASaveLeavesTheFileAlone) {
    run("erase contents\n"); // the suite's earlier tests share the workspace
    run("to p :|a b|\nprint \"|c d|\nend\nto q\nprint \"\\e\nend\n"
        "make \"mine (list \"|x y| \"|;|)\n");
    const fs::path file = suite_dir / "paused.lg";
    host_.output.clear();
    host_.input = "print \"|a b|\ncontinue\n";
    host_.input_pos = 0;
    top_level.console_eof = false;
    Time_To_Pause = 1;
    EXPECT_TRUE(save_file(file.string()));
    finish_toplevel();
    EXPECT_EQ(host_.output, "Pausing...\n\n\na b\n\n");
    EXPECT_EQ(slurp(file), "to p :|a b|\nprint \"|c d|\nend\n\n"
                           "to q\nprint \"\\e\nend\n\n"
                           "Make \"mine [x\\ y|| \\;||]\n");
}

TEST_F(Workspace, LoadingRedefinesSilentlyAndStopsAtTheFirstError) {
    run("to p\nprint 0\nend\n");
    const fs::path file = suite_dir / "load.lg";
    write_file(file, "to p\nprint 1\nend\nto p\nprint 2\nend\nnosuch\nprint 3\n");
    FileStream f(std::fopen(file.c_str(), "r"));
    host_.output.clear();
    load_from_stream(f);
    f.close();
    EXPECT_TRUE(throwing());
    finish_toplevel();
    EXPECT_EQ(host_.output, "I don't know how  to nosuch\n");
    EXPECT_TRUE(file_streams.loadstream->is_console());
    EXPECT_EQ(run("p\n"), "2\n");
}

TEST_F(Workspace, EditRunsTheEditorOnAPrivateFileAndReloadsIt) {
    // The editor's own words and the file name arrive as separate arguments.
    setenv("EDITOR",
           (editor("ed.sh", "printf 'to p\\nprint \"edited\\nend\\n' > \"$f\"\n") + " -x").c_str(),
           1);
    EXPECT_EQ(run("edit \"p\np\n"), "edited\n");
    EXPECT_EQ(seen(), "to p\nend\n\n");
    EXPECT_EQ(slurp(suite_dir.parent_path() / "argc"), "2\n");

    const std::string path = edit_exchange_path();
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), suite_dir);
    struct stat st;
    ASSERT_EQ(stat(fs::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(path)); // loaded, so gone

    // VISUAL wins over EDITOR; an existing definition is written as po writes it.
    setenv("VISUAL", editor("vis.sh", "printf 'to q\\nprint \"visual\\nend\\n' > \"$f\"\n").c_str(),
           1);
    EXPECT_EQ(run("ed [p]\nq\n"), "visual\n");
    EXPECT_EQ(seen(), "to p\nprint \"edited\nend\n\n");

    // A private folder that went meanwhile (a clean-up of the temporary folder) is made
    // again.
    fs::remove_all(fs::path(path).parent_path());
    EXPECT_EQ(run("ed [q]\nq\n"), "visual\n");
}

TEST_F(Workspace, EditReloadContinuesALineInsideOpenBrackets) {
    setenv("EDITOR",
           editor("brackets.sh",
                  "printf 'to sq\\nrepeat 2 [\\n  print \"side\\n]\\nend\\n' > \"$f\"\n")
               .c_str(),
           1);
    unsetenv("VISUAL");
    // The bracketed list spans three lines of the file, so the reload must read on until the
    // bracket closes before repeat can run twice.
    EXPECT_EQ(run("edit \"sq\nsq\n"), "side\nside\n");
}

TEST_F(Workspace, EditReloadEndsABodyLeftOpenAtItsEndAndReportsCodeLeftOpenAtTheEnd) {
    unsetenv("VISUAL");
    // The first body lacks its ]: its end line still ends it, and the next one is defined.
    setenv(
        "EDITOR",
        editor("open.sh", "printf 'to a\\nprint [x\\nend\\nto b\\nprint \"b\\nend\\n' > \"$f\"\n")
            .c_str(),
        1);
    EXPECT_EQ(run("edit [a b]\na\nb\n"), "x\nb\n");
    // Left open at the end of the text: reported with the file and line, and not run.
    setenv("EDITOR",
           editor("eof.sh", "printf 'to c\\nprint \"c\\nend\\nmake \"v [1\\n' > \"$f\"\n").c_str(),
           1);
    EXPECT_EQ(run("edit \"c\n"),
              "missing ']' for the '[' at line 4 of " + edit_exchange_path() + "\n");
    EXPECT_EQ(run("c\nshow namep \"v\n"), "c\nfalse\n");
}

TEST_F(Workspace, AFailedOrAbandonedEditKeepsTheTextForEditAlone) {
    setenv("EDITOR",
           editor("quit.sh", "printf 'to r\\nprint \"kept\\nend\\n' > \"$f\"\nexit 1\n").c_str(),
           1);
    EXPECT_EQ(run("edit \"r\nshow procedures\n"), "[]\n");

    setenv("EDITOR", editor("keep.sh", "echo nosuch >> \"$f\"\n").c_str(), 1);
    EXPECT_EQ(run("edit\n"), "I don't know how  to nosuch\n");
    EXPECT_EQ(seen(), "to r\nprint \"kept\nend\n");
    EXPECT_EQ(run("r\n"), "kept\n");
    EXPECT_TRUE(fs::exists(edit_exchange_path()));

    setenv("EDITOR", editor("fix.sh", "sed -i '/nosuch/d' \"$f\"\n").c_str(), 1);
    EXPECT_EQ(run("edit\nr\n"), "kept\n");
    EXPECT_FALSE(fs::exists(edit_exchange_path()));
}

TEST_F(Workspace, AnEditThatChangesNothingRunsNothing) {
    setenv("EDITOR", editor("same.sh", "").c_str(), 1);
    // The file comes back as it was written, so the skeleton is not loaded and p stays undefined.
    EXPECT_EQ(run("edit \"p\nshow procedures\n"), "[]\n");
    EXPECT_EQ(seen(), "to p\nend\n\n");
    EXPECT_FALSE(fs::exists(edit_exchange_path()));
    EXPECT_EQ(run("edit\n"), ""); // not even the skeleton "to" with no name
    EXPECT_EQ(seen(), "to\nend\n");
}

TEST_F(Workspace, EditReportsAnEditorThatCannotStartAndAPrimitive) {
    // Split at its spaces, this names a program that does not exist.
    setenv("EDITOR", (suite_dir / "no such editor").c_str(), 1);
    EXPECT_EQ(run("edit \"p\n"), "File system error: Could not launch the editor\n");
    // The editor setting is still the broken one, so this message shows that primitives are
    // refused before any launch.
    EXPECT_EQ(run("edit \"print\n"), "print is a primitive\n");
}
} // namespace
