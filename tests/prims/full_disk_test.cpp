// Files on a full disk, simulated by a file-size limit (RLIMIT_FSIZE) in a forked child, or
// the device /dev/full: a save that cannot be completed keeps the previous file (also one
// with several hard links, written in place), a data file's failed writes are reported by
// the print that spilled them or at the latest by setwrite or close, and a transcript that
// can no longer be written is given up with a notice while the session goes on.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "support/session_dir.h"

namespace {
namespace fs = std::filesystem;

constexpr rlim_t LIMIT = 64 * 1024;

class FullDisk : public SessionDir {
  protected:
    // Types `input` in a child whose files may not grow past LIMIT; returns its output.
    std::string run_limited(const std::string &input) {
        return session(input, [] {
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
            struct rlimit rl = {LIMIT, LIMIT};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(4);
        });
    }
};

// A value whose listing is larger than the limit.
const std::string big_value = "make \"big \"" + std::string(2 * LIMIT, 'x') + "\n";

TEST_F(FullDisk, SaveThatCannotCompleteKeepsThePreviousFile) {
    std::ofstream(dir_ / "ws.lg", std::ios::binary) << "make \"old 1\n";
    std::string out = run_limited(big_value + "to small\nend\nsave \"ws.lg\nprint \"alive\n");
    EXPECT_EQ(out, "small defined\nws.lg\nFile system error: Could not write file\nalive\n");
    EXPECT_EQ(file_text(dir_ / "ws.lg"), "make \"old 1\n");
    for (const auto &e : fs::directory_iterator(dir_)) // no half-written file left behind
        EXPECT_EQ(e.path().filename(), "ws.lg");
}

TEST_F(FullDisk, SaveWithinTheLimitStillReplacesTheFile) {
    std::ofstream(dir_ / "ws.lg", std::ios::binary) << "make \"old 1\n";
    std::string out = run_limited("make \"new 2\nsave \"ws.lg\n");
    EXPECT_EQ(out, "ws.lg\n");
    EXPECT_EQ(file_text(dir_ / "ws.lg"), "Make \"new 2\n");
}

TEST_F(FullDisk, SaveOverAHardLinkedFileKeepsItsTextUnderEveryName) {
    std::ofstream(dir_ / "ws.lg", std::ios::binary) << "make \"old 1\n";
    fs::create_hard_link(dir_ / "ws.lg", dir_ / "other.lg");
    std::string out = run_limited(big_value + "save \"ws.lg\nprint \"alive\n");
    EXPECT_EQ(out, "ws.lg\nFile system error: Could not write file\nalive\n");
    EXPECT_EQ(file_text(dir_ / "other.lg"), "make \"old 1\n");
    EXPECT_TRUE(fs::equivalent(dir_ / "ws.lg", dir_ / "other.lg"));
}

TEST_F(FullDisk, ADataFilesFailedWritesAreReportedNeverSilent) {
    const std::string failed = "File system error: Could not write file\n";
    struct Case {
        const char *when, *input;
    };
    const Case cases[] = {
        // reported once: the close does not report the same lost text again
        {"at the print that spills the buffer",
         "openwrite \"/dev/full\nsetwrite \"/dev/full\nrepeat 2000 [print \"abcdefghij]\n"
         "setwrite []\nprint \"next\nclose \"/dev/full\n"},
        {"at setwrite", "openwrite \"/dev/full\nsetwrite \"/dev/full\nprint \"abc\nsetwrite []\n"
                        "print \"next\nclose \"/dev/full\n"},
        {"at close", "openwrite \"/dev/full\nsetwrite \"/dev/full\nprint \"abc\nclose \"/dev/full\n"
                     "print \"next\n"},
        {"at close, appending", "openappend \"/dev/full\nsetwrite \"/dev/full\nprint \"abc\n"
                                "setwrite []\nclose \"/dev/full\nprint \"next\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.when);
        EXPECT_EQ(run_limited(c.input), failed + "next\n");
    }
}

TEST_F(FullDisk, TranscriptReportsItsFirstFailedLine) {
    EXPECT_EQ(run_limited("dribble \"/dev/full\nprint \"a\nprint \"b\nnodribble\nprint \"c\n"),
              "a\nFile system error: Could not write file\nb\nc\n");
}

TEST_F(FullDisk, TranscriptOnAFullDiskIsGivenUpAndTheSessionGoesOn) {
    const std::string line(99, 'y');
    std::string out = run_limited("dribble \"log.txt\nrepeat 2000 [print \"" + line +
                                  "]\nprint \"alive\nnodribble\nprint \"done\n");
    const std::string notice = "File system error: Could not write file\n";
    size_t at = out.find(notice);
    ASSERT_NE(at, std::string::npos) << out.substr(0, 300);
    EXPECT_EQ(out.find(notice, at + 1), std::string::npos); // reported once
    std::string without = out;
    without.erase(at, notice.size());
    std::string expected;
    for (int i = 0; i < 2000; i++)
        expected += line + "\n";
    EXPECT_EQ(without, expected + "alive\ndone\n");
    EXPECT_LE(fs::file_size(dir_ / "log.txt"), LIMIT);
    EXPECT_GT(fs::file_size(dir_ / "log.txt"), 0u);
}
} // namespace
