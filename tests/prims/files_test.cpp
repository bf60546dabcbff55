// Files as users have them, byte for byte: CRLF line ends, a last line without a line end,
// bytes that are not UTF-8, binary files, control characters read by readchar, and the
// loader's promises (the workspace is not marked as changed; -l reports a missing file).
// Each test works in a fresh temporary directory with its own file names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/init.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "host/host.h"
#include "prims/files.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "reader/parse.h"
#include "support/console.h"

namespace {
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init(); }
    void SetUp() override {
        old_dir_ = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "tessaly-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::current_path(dir_);
        set_host(&host_);
    }
    void TearDown() override {
        set_host(nullptr);
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }
    static void write_bytes(const std::string &name, const std::string &bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // Runs typed lines and returns what they printed.
    std::string run(const std::string &lines) { return type_at_console(host_, lines); }

    StringHost host_;
    fs::path old_dir_, dir_;
};

TEST_F(FilesTest, CrlfFileLoadsLikeLf) {
    // Covers the places where a stray carriage return would show: a procedure body, a list running
    // over two lines, a tilde continuation onto an empty line, and a last line without a line end.
    write_bytes("crlf.lg", "to crlf.show :x\r\nshow :x\r\nend\r\n"
                           "make \"crlf.v [a b\r\nc] ~\r\n\r\ncrlf.show :crlf.v\r\n"
                           "crlf.show \"last");
    EXPECT_EQ(run("load \"crlf.lg\n"), "[a b c]\nlast\n");
}

TEST_F(FilesTest, ReadlistOfCrlfLinesAndLastLineWithoutLineEnd) {
    // Four reads meet three lines. The blank one gives an empty list, shown as [], while the
    // fourth read, at the end of the file, shows as an empty line.
    write_bytes("rl.txt", "one two\r\n\r\nthree");
    EXPECT_EQ(run("openread \"rl.txt\nsetread \"rl.txt\n"
                  "repeat 4 [show readlist]\nsetread []\nclose \"rl.txt\n"),
              "[one two]\n[]\n[three]\n\n");
}

// One line-end rule for every reader of a file: CR LF is one line feed, a CR alone (inside
// a word, at the end of the file) is a character.
TEST_F(FilesTest, CarriageReturnEndsALineOnlyBeforeALineFeed) {
    struct Case {
        const char *what, *bytes, *logo, *shown;
    } cases[] = {
        {"a CR inside a word", "a\rb\r\nc", "show count readword\nshow count readword\n", "3\n1\n"},
        {"a CR at the end of the file", "c\r", "show count readword\nshow readword\n", "2\n[]\n"},
        {"readchar", "a\r\nb", "repeat 3 [show ascii readchar]\n", "97\n10\n98\n"},
    };
    for (const Case &c : cases) {
        write_bytes("cr.txt", c.bytes);
        EXPECT_EQ(run(std::string("openread \"cr.txt\nsetread \"cr.txt\n") + c.logo +
                      "setread []\nclose \"cr.txt\n"),
                  c.shown)
            << c.what;
    }
    // Loading: inside bars CR LF is a line feed too; a CR before other text stays.
    write_bytes("cr.lg", "make \"cr.w \"|a\r\nb|\r\nmake \"cr.v \"a\rb\r\n");
    EXPECT_EQ(run("load \"cr.lg\nshow count :cr.w\nshow ascii item 2 :cr.w\n"
                  "show count :cr.v\nshow ascii item 2 :cr.v\n"),
              "3\n10\n3\n13\n");
}

// Files and text decode UTF-8 with one decoder: each sequence that is not a character
// (overlong, a surrogate, past U+10FFFF, cut short, a stray continuation byte) reads as
// Latin-1 bytes, and the bytes after a cut-short sequence read again.
TEST_F(FilesTest, FileAndTextDecodeUtf8Alike) {
    const struct {
        std::string bytes;
        std::u32string chars;
    } cases[] = {
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x90\xa2", U"\u00e9\u20ac\U0001F422"},
        {"\xe0\x80\xaf", U"\u00e0\u0080\u00af"},
        {"\xed\xa0\x80", U"\u00ed\u00a0\u0080"},
        {"\xf4\x90\x80\x80", U"\u00f4\u0090\u0080\u0080"},
        {"\xe2\x82z", U"\u00e2\u0082z"},
        {"\x80\xc3", U"\u0080\u00c3"},
        {"\xf0\x9f\x90", U"\u00f0\u009f\u0090"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utf8_to_u32(c.bytes), c.chars) << c.bytes;
        write_bytes("u8.txt", c.bytes);
        FILE *f = std::fopen("u8.txt", "rb");
        ASSERT_NE(f, nullptr);
        FileStream file(f);
        std::u32string read;
        for (long ch; (ch = rd_getc(file)) != -1;)
            read.push_back((char32_t)ch);
        EXPECT_EQ(read, c.chars) << c.bytes;
    }
}

TEST_F(FilesTest, Utf8AndLatin1BytesReadAsCharacters) {
    // The first line is valid UTF-8, so its six bytes are four characters for readchars. In the
    // second, a lone \xe9 is not valid UTF-8 and is read as the character é. The ignored readchar
    // takes the line end between them.
    write_bytes("u.txt", "gr\xc3\xbc\xc3\x9f\n\xe9t\xe9\n");
    EXPECT_EQ(run("openread \"u.txt\nsetread \"u.txt\nprint readchars 4\n"
                  "ignore readchar\nprint readword\nsetread []\nclose \"u.txt\n"),
              "grüß\nété\n");
    // Written back as UTF-8.
    run("openwrite \"back.txt\nsetwrite \"back.txt\nprint \"grüß\nsetwrite []\n"
        "close \"back.txt\n");
    std::ifstream in("back.txt", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "gr\xc3\xbc\xc3\x9f\n");
}

// The byte after a Latin-1 character is read ahead while decoding; it stays with its own
// file: another reader meanwhile, or a file opened after it closes (which may get the same
// stream address), starts with its own bytes.
TEST_F(FilesTest, ReadAheadStaysWithItsFile) {
    write_bytes("a.txt", "\xe9xw");
    write_bytes("b.txt", "yz");
    write_bytes("c.txt", "qr");
    EXPECT_EQ(run("openread \"a.txt\nopenread \"b.txt\nsetread \"a.txt\nprint readchar\n"
                  "setread \"b.txt\nprint readchar\nsetread \"a.txt\nprint readpos\n"
                  "setread []\nclose \"a.txt\nopenread \"c.txt\nsetread \"c.txt\n"
                  "print readchars 3\nsetread []\nclose \"c.txt\nclose \"b.txt\n"),
              "\xc3\xa9\ny\n1\nqr\n");
}

TEST_F(FilesTest, BinaryFileStopsAtFirstBadLineAndLeavesWorkspaceUsable) {
    write_bytes("pic.dat",
                std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\nprint \"never\n", 27));
    std::string out = run("load \"pic.dat\nprint \"usable\n");
    EXPECT_EQ(out.rfind("I don't know how", 0), 0u) << out;
    EXPECT_EQ(out.find("never"), std::string::npos) << out;
    EXPECT_NE(out.find("\nusable\n"), std::string::npos) << out;
    EXPECT_EQ(stopping_flag, FLOW_NORMAL);
    EXPECT_TRUE(file_streams.loadstream->is_console());
}

TEST_F(FilesTest, ReadcharStopsOnControlQAndPausesOnControlW) {
    write_bytes("ctl.txt", "a\x17"
                           "b\x11"
                           "c");
    // Control-W pauses: the pause loop reads "continue" from the console, then the read
    // goes on with b; control-Q stops the line with "Stopping...".
    std::string out = run("openread \"ctl.txt\nsetread \"ctl.txt\n"
                          "show readchar\nshow readchar\ncontinue\nshow readchar\n"
                          "show readchar\n");
    EXPECT_NE(out.find("a\n"), std::string::npos) << out;
    EXPECT_NE(out.find("b\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Stopping..."), std::string::npos) << out;
    run("setread []\nclose \"ctl.txt\n");
}

TEST_F(FilesTest, LoadingNeverMarksTheWorkspaceChanged) {
    write_bytes("def.lg", "to dirty.probe\nend\n");
    top_level.IsDirty = 0;
    run("load \"def.lg\n");
    EXPECT_EQ(top_level.IsDirty, 0);
    top_level.IsDirty = 1;
    run("load \"def.lg\n");
    EXPECT_EQ(top_level.IsDirty, 1);
}

TEST_F(FilesTest, StartupFileLoadsOnceOrReportsItsAbsence) {
    write_bytes("start.lg", "print \"from.start\nmake \"startup [print \"startup.ran]\n");
    host_.output.clear();
    load_startup_file("start.lg");
    // The file's own instructions run first, then the list it stored in "startup".
    EXPECT_EQ(host_.output, "from.start\nstartup.ran\n");
    host_.output.clear();
    load_startup_file("absent.lg");
    EXPECT_EQ(host_.output, "File not found: absent.lg\n");
    host_.output.clear();
    write_bytes("err.lg", "nosuch.proc.here\n");
    load_startup_file("err.lg");
    EXPECT_EQ(host_.output.rfind("I don't know how", 0), 0u) << host_.output;
    EXPECT_EQ(stopping_flag, FLOW_NORMAL);
}

TEST_F(FilesTest, LibraryIsBesideTheProgramFirst) {
    std::vector<std::string> dirs = library_dirs();
    ASSERT_FALSE(dirs.empty());
    std::vector<char> exe(4096);
    // readlink adds no terminating NUL and returns the length, so the string is built from pointer
    // and count. The link names the running test program, beside which logolib must therefore lie.
    ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    ASSERT_GT(n, 0);
    fs::path beside = fs::path(std::string(exe.data(), (size_t)n)).parent_path() / "logolib/";
    EXPECT_EQ(dirs.front(), beside.string());
    EXPECT_TRUE(fs::exists(beside / "for"));
}
} // namespace
