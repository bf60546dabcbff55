// What "save" does to the name it is given: a plain file is replaced whole, a symbolic link
// keeps being a link and its target gets the text, hard links keep sharing one file, and
// what is not a plain file (a FIFO, a folder, a device), or a read-only file, is refused
// and left as it was. An interrupted save keeps the old file. Each case is a session in a
// forked child working in a fresh temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "prims/print.h"
#include "support/session_dir.h"

namespace {
namespace fs = std::filesystem;

class SaveTarget : public SessionDir {
  protected:
    void write(const std::string &name, const std::string &text, fs::perms mode = fs::perms(0644)) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        fs::permissions(dir_ / name, mode);
    }
    // No "name.saving-..." file stays behind.
    void expect_no_leftovers() {
        for (const auto &e : fs::directory_iterator(dir_))
            EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
    }
};

const std::string saved = "Make \"x 1\n";
const std::string refused = "t\nFile system error: Could not open file\n";

TEST_F(SaveTarget, WhatIsNotAWritablePlainFileIsRefusedAndLeftAsItWas) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> make;
        fs::file_type type;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         fs::file_type::fifo},
        {"a folder", [](const fs::path &p) { fs::create_directory(p); }, fs::file_type::directory},
        {"a symbolic link to a FIFO",
         [](const fs::path &p) {
             ASSERT_EQ(mkfifo((p.string() + "-fifo").c_str(), 0644), 0);
             fs::create_symlink(p.filename().string() + "-fifo", p);
         },
         fs::file_type::symlink},
        // A device node of its own in the temporary folder (the null device's numbers):
        // replacing it would harm nothing outside the test.
        {"a device",
         [](const fs::path &p) {
             [[maybe_unused]] int made =
                 mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)); // root only
         },
         fs::file_type::character},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        c.make(dir_ / "t");
        if (!fs::exists(fs::symlink_status(dir_ / "t"))) continue; // no device without root
        EXPECT_EQ(session("make \"x 1\nsave \"t\nprint \"alive\n"), refused + "alive\n");
        EXPECT_EQ(fs::symlink_status(dir_ / "t").type(), c.type);
        expect_no_leftovers();
    }
}

TEST_F(SaveTarget, AReadOnlyFileIsRefusedWhoeverRunsTheProgram) {
    write("t", "old\n", fs::perms(0444));
    EXPECT_EQ(session("make \"x 1\nsave \"t\n"), refused);
    EXPECT_EQ(file_text(dir_ / "t"), "old\n");
    EXPECT_EQ(fs::status(dir_ / "t").permissions(), fs::perms(0444));
}

TEST_F(SaveTarget, APlainFileIsReplacedAndKeepsItsPermissions) {
    write("t", "old\n", fs::perms(0640));
    EXPECT_EQ(session("make \"x 1\nsave \"t\n"), "t\n");
    EXPECT_EQ(file_text(dir_ / "t"), saved);
    EXPECT_EQ(fs::status(dir_ / "t").permissions(), fs::perms(0640));
    expect_no_leftovers();
}

TEST_F(SaveTarget, ASymbolicLinkStaysALinkAndItsTargetGetsTheText) {
    fs::create_directory(dir_ / "sub");
    write("sub/real", "old\n");
    fs::create_symlink("sub/real", dir_ / "t");
    fs::create_symlink("missing", dir_ / "sub/dangling"); // relative to the link's folder
    EXPECT_EQ(session("make \"x 1\nsave \"t\nsave \"sub/dangling\n"), "t\nsub/dangling\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "t"));
    EXPECT_EQ(file_text(dir_ / "sub/real"), saved);
    EXPECT_TRUE(fs::is_symlink(dir_ / "sub/dangling"));
    EXPECT_EQ(file_text(dir_ / "sub/missing"), saved);
}

TEST_F(SaveTarget, HardLinksKeepSharingOneFile) {
    write("t", "old\n");
    fs::create_hard_link(dir_ / "t", dir_ / "other");
    EXPECT_EQ(session("make \"x 1\nsave \"t\n"), "t\n");
    EXPECT_EQ(file_text(dir_ / "other"), saved);
    EXPECT_TRUE(fs::equivalent(dir_ / "t", dir_ / "other"));
    EXPECT_EQ(fs::hard_link_count(dir_ / "t"), 2u);
}

TEST_F(SaveTarget, AHaltDuringTheSaveKeepsTheOldFile) {
    write("t", "old\n");
    // The Halt arrives while the listing is being made, as from Ctrl-C: the hook runs once
    // every few thousand interrupt checks, and listing each name is one check.
    std::string out =
        session("repeat 20000 [define word \"p repcount [[] []]]\nsave \"t\nprint \"alive\n", [] {
            interrupt_check_hook = [] {
                // Once the last procedure exists the only work left is the save.
                static NODE last = intern(make_static_strnode("p20000"));
                if (proc_of(last) != Unbound) request_halt();
            };
        });
    EXPECT_EQ(out, "t\nStopping...\nalive\n");
    EXPECT_EQ(file_text(dir_ / "t"), "old\n");
    expect_no_leftovers();
}
} // namespace
