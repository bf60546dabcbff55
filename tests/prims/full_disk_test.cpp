// Files on a full disk, simulated by a file-size limit (RLIMIT_FSIZE) in a forked child:
// a save that cannot be completed keeps the previous file, and a transcript that can no
// longer be written is given up with a notice while the session goes on.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "core/init.h"
#include "host/host.h"
#include "support/child.h"

namespace {
namespace fs = std::filesystem;

constexpr rlim_t LIMIT = 64 * 1024;

std::string file_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tessaly-full-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Types `input` in a child whose files may not grow past LIMIT; returns its output.
    std::string run_limited(const std::string &input) {
        return run_in_child([&] {
            if (chdir(dir_.c_str()) != 0) _exit(3);
            init();
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
            struct rlimit rl = {LIMIT, LIMIT};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(4);
            StringHost h;
            h.input = input;
            set_host(&h);
            console_toplevel_loop();
            return h.output;
        }, 60);
    }

    fs::path dir_;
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
    for (int i = 0; i < 2000; i++) expected += line + "\n";
    EXPECT_EQ(without, expected + "alive\ndone\n");
    EXPECT_LE(fs::file_size(dir_ / "log.txt"), LIMIT);
    EXPECT_GT(fs::file_size(dir_ / "log.txt"), 0u);
}
} // namespace
