// Runs the Logo behaviour cases of the *.txt files in this folder. Each case is Logo input
// and the exact console output it must give. A case runs in a fresh interpreter: a forked
// child of a process that has only initialised it, so no case sees another's workspace.
// Each case runs with its current directory set to a fresh temporary directory, removed
// afterwards, so cases may make files and directories freely; in the expected output
// "<tmp>" stands for that directory's full path.
//
// File format:
//   === name of the case
//   logo input lines
//   ---
//   expected console output lines
// Lines before the first "===" are comments. Output that does not end in a line feed is
// compared as if it did.
//
// Each case is also a node leak check: the child restores the workspace it started with,
// runs the case a second time (in a fresh directory, output unused) and restores again. The
// nodes in use must then be as many as after the first run; the first run may leave new
// interned names, which stay for good. A difference shows as a "<leaked ...>" line. Cases
// that use the mutators .setbf, .setfirst or .setitem are exempt: they may build cycles,
// which reference counts never free.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/init.h"
#include "core/mem.h"
#include "host/host.h"
#include "reader/parse.h"
#include "support/child.h"
#include "support/workspace_reset.h"

namespace {
struct ScriptCase {
    std::string file, name, input, expected;
};

std::vector<ScriptCase> load_cases() {
    std::vector<ScriptCase> cases;
    std::vector<std::string> files;
    if (DIR *d = opendir(TESSALY_SCRIPT_DIR)) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".txt") files.push_back(n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    for (const std::string &f : files) {
        std::ifstream in(std::string(TESSALY_SCRIPT_DIR) + "/" + f, std::ios::binary);
        std::string line;
        ScriptCase *cur = nullptr;
        bool in_expected = false;
        while (std::getline(in, line)) {
            if (line.rfind("=== ", 0) == 0) {
                cases.push_back({f.substr(0, f.size() - 4), line.substr(4), "", ""});
                cur = &cases.back();
                in_expected = false;
            } else if (!cur) {
                continue;
            } else if (line == "---" && !in_expected) {
                in_expected = true;
            } else {
                (in_expected ? cur->expected : cur->input) += line + "\n";
            }
        }
    }
    return cases;
}

bool may_build_cycles(const std::string &input) {
    std::string low = input;
    for (char &ch : low) ch = (char)tolower((unsigned char)ch);
    for (const char *m : {".setbf", ".setfirst", ".setitem"})
        if (low.find(m) != std::string::npos) return true;
    return false;
}

// Runs one case in a child process; returns its console output.
std::string run_case(const ScriptCase &c) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "tessaly-case-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return "<mkdtemp failed>";
    const std::string dir = fs::canonical(tmpl).string();
    std::string out = run_in_child([&] {
        if (chdir(dir.c_str()) != 0) _exit(3);
        reset_console_reader(); // each case is a session of its own
        workspace_snapshot();
        std::string sent;
        {
            StringHost h;
            h.input = c.input;
            set_host(&h);
            console_toplevel_loop();
            sent = h.output;
            if (!sent.empty() && sent.back() != '\n') sent += "\n";
        }
        if (may_build_cycles(c.input)) return sent;
        workspace_restore();
        const size_t after_first = mem_nodes_used();
        if (mkdir("again", 0700) != 0 || chdir("again") != 0) _exit(3);
        StringHost again;
        again.input = c.input;
        set_host(&again);
        console_toplevel_loop();
        workspace_restore();
        const size_t after_second = mem_nodes_used();
        if (after_second != after_first)
            sent += "<leaked " + std::to_string((long)after_second - (long)after_first) + " nodes>\n";
        return sent;
    }, 20);
    if (!out.empty() && out.back() != '\n') out += "\n";
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    for (size_t at; (at = out.find(dir)) != std::string::npos;) out.replace(at, dir.size(), "<tmp>");
    return out;
}

void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.file << ": " << c.name; }

class Script : public ::testing::TestWithParam<ScriptCase> {
  protected:
    static void SetUpTestSuite() { init(); }
};

TEST_P(Script, GivesExactOutput) {
    const ScriptCase &c = GetParam();
    EXPECT_EQ(run_case(c), c.expected) << "input:\n" << c.input;
}

std::string case_name(const ::testing::TestParamInfo<ScriptCase> &info) {
    std::string n = info.param.file + "_" + info.param.name;
    for (char &ch : n)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, Script, ::testing::ValuesIn(load_cases()), case_name);
} // namespace
