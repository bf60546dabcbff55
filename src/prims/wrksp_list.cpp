// Workspace listing and management: contents lists, "po" and "pot", "erase", the bury,
// trace and step flags, and "edit" with its exchange file.
#include "prims/wrksp_list.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "prims/files.h"
#include "prims/math.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "reader/paren.h"
#include "reader/parse.h"

extern char **environ;

bool (*popup_edit_hook)(const std::string &path) = nullptr;

namespace {
enum ContentsKind { KIND_PROCS = 0, KIND_VARS = 1, KIND_PLISTS = 2 };

// ---- collecting and sorting ---------------------------------------------------------------
struct SortKey {
    NodeRef name; // the canonical name
    NodeRef key;  // the name as a number when it reads as one, so 9 sorts before 10
};

bool key_less(const SortKey &a, const SortKey &b) { return compare_node(a.key, b.key, false) < 0; }

// Splits by position (first, third, ... against second, fourth, ...), sorts each half and
// merges them; on a tie the second half's head goes first.
void mergesort(std::vector<SortKey> &v) {
    if (v.size() < 2) return;
    std::vector<SortKey> odd, even;
    for (size_t i = 0; i < v.size(); i++) (i % 2 == 0 ? odd : even).push_back(std::move(v[i]));
    mergesort(odd);
    mergesort(even);
    size_t i = 0, j = 0, k = 0;
    while (i < odd.size() && j < even.size())
        v[k++] = key_less(odd[i], even[j]) ? std::move(odd[i++]) : std::move(even[j++]);
    while (i < odd.size()) v[k++] = std::move(odd[i++]);
    while (j < even.size()) v[k++] = std::move(even[j++]);
}

// The sorted canonical names of every entry of one kind that is buried (or not).
NODE get_contents(ContentsKind kind, bool want_buried) {
    const int bury_bit = FLAG_PROC_BURIED << kind;
    std::vector<SortKey> found;
    map_oblist([&](object_record *r) {
        bool present = kind == KIND_PROCS  ? is_cons(r->procedure)
                       : kind == KIND_VARS ? r->value != Unbound
                                           : r->plist != NIL;
        if (!present || ((r->flags & bury_bit) != 0) != want_buried) return;
        SortKey k;
        k.name = r->canonical;
        k.key = numberp(r->canonical) ? cnv_node_to_numnode(r->canonical) : r->canonical;
        found.push_back(std::move(k));
    });
    mergesort(found);
    NODE list = NIL;
    for (size_t i = found.size(); i-- > 0;) list = cons(found[i].name, list);
    return list;
}

NODE contents_helper(bool want_buried) {
    NodeRef plists(get_contents(KIND_PLISTS, want_buried));
    NodeRef vars(get_contents(KIND_VARS, want_buried));
    NodeRef procs(get_contents(KIND_PROCS, want_buried));
    return cons_list(procs, vars, plists);
}

// ---- name lists ------------------------------------------------------------------------
struct ThreeLists {
    NodeRef procs, vars, plists;
};

// Reads a word, a list of procedure names or a contents list; three empty lists (and an
// error) when a part is not a list.
ThreeLists three_lists(NODE args) {
    ThreeLists t;
    NODE input = car(args);
    NODE work = is_cons(input) ? input : args;
    if (is_list(car(work))) {
        t.procs = car(work);
        t.vars = cadr(work);
        t.plists = caddr(work);
        if (is_word(t.vars.get())) t.vars = cons(t.vars, NIL);
        if (is_word(t.plists.get())) t.plists = cons(t.plists, NIL);
    } else {
        t.procs = work;
    }
    if (!is_list(t.procs) || !is_list(t.vars) || !is_list(t.plists)) {
        err_logo(ERR_DOESNT_LIKE_HARD, input);
        t = ThreeLists();
    }
    return t;
}

// A list or array where a name belongs: reported, and the part being processed ends.
bool bad_name(NODE name) {
    if (!is_aggregate(name)) return false;
    err_logo(ERR_DOESNT_LIKE_HARD, name);
    return true;
}

// After each name: a halt or an error ends the part.
bool part_interrupted() { return check_ibm_stop() != 0 || throwing(); }

// ---- printing definitions --------------------------------------------------------------
// Writes listing text; values go to a file in full, to the console within the limits.
class Lister {
  public:
    explicit Lister(FILE *strm) : strm_(strm) {
        bool file = strm != stdout && strm != nullptr;
        depth_ = file ? -1 : find_limit(Printdepthlimit);
        width_ = file ? -1 : find_limit(Printwidthlimit);
    }
    void text(const char *utf8) { print_text(strm_, utf8); }
    void value(NODE nd) {
        // The printer would apply the console's limits to a quoted word's text.
        if (nodetype(nd) == NODE_QUOTE) {
            print_char(strm_, '"');
            nd = car(nd);
        }
        real_print_node(strm_, nd, depth_, width_);
    }
    void quoted(NODE nd) {
        NodeRef q(maybe_quote(nd));
        value(q);
    }
    void nobrak(NODE nd) {
        if (is_list(nd)) real_print_help(strm_, nd, depth_, width_);
        else value(nd);
    }

  private:
    FILE *strm_;
    int depth_, width_;
};

enum PoMode { PO_EDIT = -1, PO_FULL = 0, PO_TITLES = 1 };

void po_procedures(Lister &out, NODE names, PoMode mode) {
    for (NODE n = names; is_cons(n); n = cdr(n)) {
        NODE name = car(n);
        if (bad_name(name)) return;
        NODE co = intern(name);
        NodeRef proc(proc_of(co));
        if (proc.get() == Unbound) {
            if (mode != PO_EDIT) {
                err_logo(ERR_DONT_KNOW_HOW_HARD, co);
                return;
            }
            out.text("to ");
            out.nobrak(name);
            out.text("\nend\n\n");
        } else if (is_prim(proc)) {
            err_logo(ERR_IS_PRIMITIVE, co);
            return;
        } else {
            NodeRef lines(get_bodywords(proc, co));
            if (mode == PO_TITLES) {
                out.nobrak(car(lines));
                out.text("\n");
            } else {
                for (NODE l = lines; is_cons(l); l = cdr(l)) {
                    out.nobrak(car(l));
                    out.text("\n");
                }
                out.text("\n");
            }
        }
        if (part_interrupted()) return;
    }
}

void po_variables(Lister &out, NODE names, PoMode mode) {
    for (NODE n = names; is_cons(n); n = cdr(n)) {
        NODE name = car(n);
        if (bad_name(name)) return;
        NodeRef val(value_of(intern(name)));
        if (val.get() == Unbound) {
            if (mode != PO_EDIT) {
                err_logo(ERR_HAS_NO_VALUE, name);
                return; // a replacement from "erract" does not resume the listing
            }
        } else {
            NodeRef q(make_quote(name));
            out.text("Make ");
            out.value(q);
            out.text(" ");
            out.quoted(val);
            out.text("\n");
        }
        if (part_interrupted()) return;
    }
}

void po_plists(Lister &out, NODE names, PoMode mode) {
    for (NODE n = names; is_cons(n); n = cdr(n)) {
        NODE name = car(n);
        if (bad_name(name)) return;
        NodeRef plist(plist_of(intern(name)));
        if (mode == PO_TITLES) {
            if (plist.get() != NIL) {
                NodeRef q(make_quote(name));
                out.text("Plist ");
                out.value(q);
                out.text(" = ");
                out.value(plist);
                out.text("\n");
            }
        } else {
            for (NODE p = plist; is_cons(p) && is_cons(cdr(p)); p = cddr(p)) {
                out.text("Pprop ");
                out.quoted(name);
                out.text(" ");
                out.quoted(car(p));
                out.text(" ");
                out.quoted(cadr(p));
                out.text("\n");
            }
        }
        if (part_interrupted()) return;
    }
}

void po_helper(NODE args, PoMode mode) {
    ThreeLists t = three_lists(args);
    if (throwing()) return;
    Lister out(writestream);
    print_backslashes = 1;
    po_procedures(out, t.procs, mode);
    if (!throwing()) po_variables(out, t.vars, mode);
    if (!throwing()) po_plists(out, t.plists, mode);
    print_backslashes = 0;
}

// ---- flags -----------------------------------------------------------------------------
// Sets or clears `flag` on the procedures, the flag shifted once on the variables and
// twice on the property lists.
void flag_helper(NODE args, int flag, bool set) {
    ThreeLists t = three_lists(args);
    NODE parts[3] = {t.procs, t.vars, t.plists};
    for (int kind = 0; kind < 3 && !throwing(); kind++) {
        int bit = flag << kind;
        for (NODE n = parts[kind]; is_cons(n); n = cdr(n)) {
            if (bad_name(car(n))) break;
            NODE co = intern(car(n));
            if (set) setflag(co, bit);
            else clearflag(co, bit);
            if (part_interrupted()) break;
        }
    }
}
} // namespace

void print_contents(FILE *stream, NODE contents_list) {
    FILE *saved = writestream;
    writestream = stream;
    NodeRef args(cons(contents_list, NIL));
    po_helper(args, PO_FULL);
    writestream = saved;
}

// contents
NODE lcontents(NODE) { return contents_helper(false); }
// buried
NODE lburied(NODE) { return contents_helper(true); }
// procedures
NODE lprocedures(NODE) { return get_contents(KIND_PROCS, false); }

// names
NODE lnames(NODE) {
    NodeRef vars(get_contents(KIND_VARS, false));
    return cons_list(NIL, vars);
}

// plists
NODE lplists(NODE) {
    NodeRef plists(get_contents(KIND_PLISTS, false));
    return cons_list(NIL, NIL, plists);
}

// po
NODE lpo(NODE args) {
    po_helper(args, PO_FULL);
    return Unbound;
}

// pot
NODE lpot(NODE args) {
    po_helper(args, PO_TITLES);
    return Unbound;
}

// erase, er
NODE lerase(NODE args) {
    bool redef = redefining_primitives();
    ThreeLists t = three_lists(args);
    STOP_IF_THROWING;
    // A cached call of an erased procedure must fail when it runs again.
    if (t.procs.get() != NIL) new_generation();
    for (NODE n = t.procs; is_cons(n); n = cdr(n)) {
        if (bad_name(car(n))) break;
        NODE co = intern(car(n));
        if (is_prim(proc_of(co)) && !redef) {
            err_logo(ERR_IS_PRIMITIVE, co);
            break;
        }
        set_proc(co, Unbound);
        if (part_interrupted()) break;
    }
    for (NODE n = t.vars; is_cons(n) && !throwing(); n = cdr(n)) {
        if (bad_name(car(n))) break;
        set_value(intern(car(n)), Unbound);
        if (part_interrupted()) break;
    }
    for (NODE n = t.plists; is_cons(n) && !throwing(); n = cdr(n)) {
        if (bad_name(car(n))) break;
        set_plist(intern(car(n)), NIL);
        if (part_interrupted()) break;
    }
    return Unbound;
}

// bury
NODE lbury(NODE args) {
    flag_helper(args, FLAG_PROC_BURIED, true);
    return Unbound;
}
// unbury
NODE lunbury(NODE args) {
    flag_helper(args, FLAG_PROC_BURIED, false);
    return Unbound;
}
// trace
NODE ltrace(NODE args) {
    flag_helper(args, FLAG_PROC_TRACED, true);
    return Unbound;
}
// untrace
NODE luntrace(NODE args) {
    flag_helper(args, FLAG_PROC_TRACED, false);
    return Unbound;
}
// step
NODE lstep(NODE args) {
    flag_helper(args, FLAG_PROC_STEPPED, true);
    return Unbound;
}
// unstep
NODE lunstep(NODE args) {
    flag_helper(args, FLAG_PROC_STEPPED, false);
    return Unbound;
}

// ---- editing ---------------------------------------------------------------------------
namespace {
std::string exchange_dir, exchange_path;
std::string tmp_filename; // the exchange file of the last edit, read back by lendedit

void remove_exchange_dir() {
    if (exchange_dir.empty()) return;
    unlink(exchange_path.c_str());
    rmdir(exchange_dir.c_str());
}

bool make_private_dir(const char *base) {
    if (!base || !*base) return false;
    std::string templ = std::string(base) + "/tessaly-edit-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return false; // mkdtemp makes it with mode 0700
    exchange_dir = buf.data();
    // An editor must not take the file name for an option.
    if (exchange_dir[0] != '/') exchange_dir = "./" + exchange_dir;
    exchange_path = exchange_dir + "/temp.txt";
    std::atexit(remove_exchange_dir);
    return true;
}

NODE message_word(const char *text) { return make_static_strnode(text); }

void report_file_error(const char *text) {
    NodeRef msg(message_word(text));
    err_logo(ERR_FILE_SYSTEM, msg);
}

std::string file_text(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// A missing or empty exchange file becomes a procedure skeleton to fill in.
bool ensure_skeleton(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs("to\nend\n", f);
    return std::fclose(f) == 0;
}

// Runs $VISUAL, $EDITOR or vi on the file and waits for it. The command's words and the
// file name are separate arguments; no shell sees them. False when it could not start.
bool run_editor(const std::string &path, int &exit_status) {
    const char *cmd = std::getenv("VISUAL");
    if (!cmd || !*cmd) cmd = std::getenv("EDITOR");
    if (!cmd || !*cmd) cmd = "vi";
    std::vector<std::string> words;
    std::string w;
    for (const char *p = cmd;; p++) {
        if (*p == ' ' || *p == '\t' || *p == '\0') {
            if (!w.empty()) words.push_back(w);
            w.clear();
            if (!*p) break;
        } else {
            w.push_back(*p);
        }
    }
    if (words.empty()) words.push_back("vi");
    words.push_back(path);
    std::vector<char *> argv;
    for (std::string &s : words) argv.push_back(s.data());
    argv.push_back(nullptr);

    flush_console();
    std::fflush(stdout);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (WIFEXITED(st) && WEXITSTATUS(st) == 127) return false; // the command was not found
    exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
}
} // namespace

const std::string &edit_exchange_path() {
    if (exchange_path.empty() && !make_private_dir(std::getenv("TMPDIR")))
        make_private_dir("/tmp");
    return exchange_path;
}

// edit, ed
NODE ledit(NODE args) {
    const std::string &path = edit_exchange_path();
    if (path.empty()) {
        report_file_error("Could not create editor file");
        return Unbound;
    }
    tmp_filename = path;
    if (args != NIL) {
        FILE *f = std::fopen(tmp_filename.c_str(), "w");
        if (!f) {
            report_file_error("Could not create editor file");
            return Unbound;
        }
        FILE *saved = writestream;
        writestream = f;
        po_helper(args, PO_EDIT);
        writestream = saved;
        std::fclose(f);
        STOP_IF_THROWING; // a primitive or a bad name: nothing to edit
    }
    if (popup_edit_hook) {
        if (!popup_edit_hook(tmp_filename)) {
            report_file_error("Could not launch the editor");
            return Unbound;
        }
        std::remove(tmp_filename.c_str()); // the editor holds the text now
        IsDirty = 1;
        return Unbound;
    }
    int status = 0;
    if (!ensure_skeleton(tmp_filename)) {
        report_file_error("Could not launch the editor");
        return Unbound;
    }
    const std::string before = file_text(tmp_filename);
    if (!run_editor(tmp_filename, status)) {
        report_file_error("Could not launch the editor");
        return Unbound;
    }
    IsDirty = 1;
    // An editor that gave up (vi's :cq) loads nothing; the text stays for the next edit.
    if (status != 0) return Unbound;
    // Leaving the text as it was is closing without saving: nothing runs.
    if (file_text(tmp_filename) == before) {
        std::remove(tmp_filename.c_str());
        return Unbound;
    }
    lendedit();
    // After a failed reload the text stays, so "edit" alone returns to it.
    if (stopping_flag == FLOW_NORMAL) std::remove(tmp_filename.c_str());
    return Unbound;
}

void lendedit() {
    if (tmp_filename.empty()) return;
    FILE *f = std::fopen(tmp_filename.c_str(), "r");
    if (!f) return; // closed without saving
    load_from_stream(f);
    std::fclose(f);
}
