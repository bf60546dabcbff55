// Temporary folders and forked sessions for file tests.
#include "support/session_dir.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/init.h"
#include "host/host.h"
#include "support/child.h"
#include "support/console.h"

namespace fs = std::filesystem;

// Each test owns one folder, and each session enters it in its own child, so the parent's working
// directory and interpreter stay as they were.
void SessionDir::SetUp() {
    std::string tmpl = (fs::temp_directory_path() / "tessaly-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
}

void SessionDir::TearDown() { fs::remove_all(dir_); }

std::string SessionDir::session(const std::string &input, const std::function<void()> &prepare) {
    return run_in_child(
        [&] {
            // Comes first so that init and `prepare` already run in the folder; failure returns
            // "<exit status 3>".
            if (chdir(dir_.c_str()) != 0) _exit(3);
            init();
            if (prepare) prepare();
            StringHost h;
            return type_at_console(h, input);
        },
        60);
}

// A file that cannot be opened gives an empty string.
std::string SessionDir::file_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
