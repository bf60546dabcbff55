// Runs the Logo behaviour cases of the *.txt files in this folder. Each case is Logo input
// and the exact console output it must give. A case runs in a fresh interpreter: a forked
// child of a process that has only initialised it, so no case sees another's workspace.
// Each case runs with its current directory set to a fresh temporary directory, removed
// afterwards, so cases may make files and directories freely; in the expected output
// "<tmp>" stands for that directory's full path.
//
// Each case is also a save test: after it, the workspace is saved, the file is loaded into
// a fresh interpreter (a second child, forked from the initialised parent), saved again,
// and the two files and the two workspaces must be the same.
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
#include "core/intern.h"
#include "core/logodata.h"
#include "core/mem.h"
#include "eval/error.h"
#include "host/host.h"
#include "prims/files.h"
#include "prims/wrksp_list.h"
#include "reader/paren.h"
#include "reader/parse.h"
#include "support/child.h"
#include "support/console.h"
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
    for (char &ch : low)
        ch = (char)tolower((unsigned char)ch);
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
    std::string out = run_in_child(
        [&] {
            if (chdir(dir.c_str()) != 0) _exit(3);
            reset_console_reader(); // each case is a session of its own
            workspace_snapshot();
            std::string sent;
            {
                StringHost h;
                sent = type_at_console(h, c.input);
                if (!sent.empty() && sent.back() != '\n') sent += "\n";
            }
            if (may_build_cycles(c.input)) return sent;
            workspace_restore();
            const size_t after_first = mem_nodes_used();
            if (mkdir("again", 0700) != 0 || chdir("again") != 0) _exit(3);
            StringHost again;
            type_at_console(again, c.input);
            workspace_restore();
            const size_t after_second = mem_nodes_used();
            if (after_second != after_first)
                sent += "<leaked " + std::to_string((long)after_second - (long)after_first) +
                        " nodes>\n";
            return sent;
        },
        20);
    if (!out.empty() && out.back() != '\n') out += "\n";
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    for (size_t at; (at = out.find(dir)) != std::string::npos;)
        out.replace(at, dir.size(), "<tmp>");
    return out;
}

// ---- saving and loading again -----------------------------------------------------------
// Characters that no saved text can hold unmarked inside a word of a list: a word there
// comes back with them quoted, which changes nothing it does.
bool marked_in_any_list(lchar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0 || c == '[' || c == ']' ||
           c == '{' || c == '}' || c == '|' || c == '\\' || c == ';' || c == '~';
}

// A value as text for comparing workspaces. Numbers and words compare by their text (a
// number by the text that reads back as it), so a number saved inside a list that comes
// back as a word is the same value. A quoted mark shows as a backslash and a word whose
// marks came from bars ends in "||".
void dump_value(std::string &out, NODE v, bool in_list, int depth) {
    if (depth > 2000) {
        out += "<deep>";
    } else if (v == NIL) {
        out += "[]";
    } else if (v == Unbound) {
        out += "UNBOUND";
    } else if (is_prim(v)) {
        out += "PRIM";
    } else if (is_list(v)) {
        out += "[";
        for (NODE l = v; is_cons(l); l = cdr(l)) {
            dump_value(out, car(l), true, depth + 1);
            if (is_cons(cdr(l))) out += " ";
        }
        out += "]";
    } else if (nodetype(v) == NODE_ARRAY) {
        out += "{";
        for (int32_t i = 0; i < getarrdim(v); i++) {
            dump_value(out, getarrptr(v)[i], true, depth + 1);
            out += " ";
        }
        out += "}@" + std::to_string(getarrorg(v));
    } else if (is_number(v)) {
        out += "'" +
               (nodetype(v) == NODE_INT ? format_int(getint(v)) : format_float_exact(getfloat(v))) +
               "'";
    } else {
        NODE s = cnv_node_to_strnode(v);
        if (s == Unbound) {
            out += "<node type " + std::to_string(nodetype(v)) + ">";
            return;
        }
        bool marks = false;
        out += "'";
        for (size_t i = 0; i < getstrlen(s); i++) {
            lchar c = getstrptr(s)[i], plain = clearparity(c);
            if (is_quoted_char(c) && !(in_list && marked_in_any_list(plain))) {
                out += "\\";
                marks = true;
            }
            if (plain < 33 || plain == '\'' || plain == '\\')
                out += "<" + std::to_string(plain) + ">";
            else
                append_utf8(out, plain);
        }
        out += "'";
        if (marks && nodetype(s) == NODE_VBAR_STRING) out += "||";
        if (s != v) gc_if_unused(s);
    }
}

// Every unburied procedure (input counts, macro flag, formals and lines), variable and
// property list.
std::string dump_workspace() {
    std::string out;
    NodeRef contents(lcontents(NIL));
    for (NODE n = car(contents); is_cons(n); n = cdr(n)) {
        NODE co = intern(car(n)), proc = proc_of(co);
        out += "procedure ";
        dump_value(out, car(n), false, 0);
        out += " " + std::to_string(getint(caddr(proc))) + " " +
               std::to_string(proc_def_args(proc)) + " " +
               std::to_string(getint(cadr(cdddr(proc)))) +
               (flagp(co, FLAG_MACRO) ? " macro " : " ");
        dump_value(out, proc_text(proc), false, 0);
        out += "\n";
    }
    for (bool vars : {true, false}) {
        for (NODE n = vars ? cadr(contents) : caddr(contents); is_cons(n); n = cdr(n)) {
            out += vars ? "variable " : "plist ";
            dump_value(out, car(n), false, 0);
            out += " ";
            NODE co = intern(car(n));
            dump_value(out, vars ? value_of(co) : plist_of(co), false, 0);
            out += "\n";
        }
    }
    return out;
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct RoundTrip {
    std::string first_file, first_workspace, load_output, second_file, second_workspace;
};

// Runs the case, saves, loads the file into a fresh interpreter and saves again.
RoundTrip save_load_save(const ScriptCase &c) {
    namespace fs = std::filesystem;
    RoundTrip rt;
    std::string tmpl = (fs::temp_directory_path() / "tessaly-save-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return rt;
    const std::string dir = fs::canonical(tmpl).string();
    const std::string first = dir + "/first.lg", second = dir + "/second.lg";
    rt.first_workspace = run_in_child(
        [&] {
            if (mkdir((dir + "/case").c_str(), 0700) != 0 || chdir((dir + "/case").c_str()) != 0)
                _exit(3);
            StringHost h;
            type_at_console(h, c.input);
            stopping_flag = FLOW_NORMAL;
            if (!save_file(first)) return std::string("<save refused>");
            return dump_workspace();
        },
        20);
    rt.first_file = file_text(first);
    rt.second_workspace = run_in_child(
        [&] {
            if (chdir(dir.c_str()) != 0) _exit(3);
            StringHost h;
            set_host(&h);
            load_startup_file(first);
            std::string out = h.output + "\f";
            stopping_flag = FLOW_NORMAL;
            if (!save_file(second)) return out + "<save failed>";
            return out + dump_workspace();
        },
        20);
    size_t cut = rt.second_workspace.find('\f');
    if (cut != std::string::npos) {
        rt.load_output = rt.second_workspace.substr(0, cut);
        rt.second_workspace.erase(0, cut + 1);
    }
    rt.second_file = file_text(second);
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return rt;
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

// Saving after the case writes what loads back as the same workspace: loading prints
// nothing, and saving again writes the same file.
TEST_P(Script, SavesWhatLoadsBackTheSame) {
    const ScriptCase &c = GetParam();
    RoundTrip rt = save_load_save(c);
    // Only a value that contains itself has no text that reads back.
    if (rt.first_workspace == "<save refused>") {
        EXPECT_TRUE(may_build_cycles(c.input)) << "save refused; input:\n" << c.input;
        return;
    }
    // What "startup" runs after the load may print.
    if (rt.first_workspace.find("variable 'startup' ") == std::string::npos)
        EXPECT_EQ(rt.load_output, "") << "loading printed this; the file:\n" << rt.first_file;
    EXPECT_EQ(rt.second_file, rt.first_file) << "input:\n" << c.input;
    EXPECT_EQ(rt.second_workspace, rt.first_workspace) << "the file:\n" << rt.first_file;
}

std::string case_name(const ::testing::TestParamInfo<ScriptCase> &info) {
    std::string n = info.param.file + "_" + info.param.name;
    for (char &ch : n)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, Script, ::testing::ValuesIn(load_cases()), case_name);
} // namespace
