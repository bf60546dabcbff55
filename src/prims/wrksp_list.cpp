// Workspace listing and management: contents lists, "po" and "pot", "erase", the bury,
// trace and step flags, and "edit" with its exchange file.
#include "prims/wrksp_list.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "core/primtab.h"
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
    for (size_t i = 0; i < v.size(); i++)
        (i % 2 == 0 ? odd : even).push_back(std::move(v[i]));
    mergesort(odd);
    mergesort(even);
    size_t i = 0, j = 0, k = 0;
    while (i < odd.size() && j < even.size())
        v[k++] = key_less(odd[i], even[j]) ? std::move(odd[i++]) : std::move(even[j++]);
    while (i < odd.size())
        v[k++] = std::move(odd[i++]);
    while (j < even.size())
        v[k++] = std::move(even[j++]);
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
    for (size_t i = found.size(); i-- > 0;)
        list = cons(found[i].name, list);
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

// Gives `act` the word of each name in turn; a bad name, a halt, an error or a false from
// `act` ends the part.
template <class Act> void each_name(NODE names, Act act) {
    for (NODE n = names; is_cons(n); n = cdr(n)) {
        if (bad_name(car(n)) || !act(intern(car(n))) || part_interrupted()) return;
    }
}

// ---- circular values --------------------------------------------------------------------
// A value that contains itself (made with .setbf, .setfirst or .setitem) has no text that
// reads back, and would print without end: the listing refuses it.
bool is_circular(NODE value) {
    // Depth first over cells (car, then cdr) and arrays; coming back to a node that is
    // still on the path is a cycle, meeting a finished one is only sharing.
    std::unordered_map<NODE, bool> finished;
    struct Step {
        NODE node;
        int32_t next;
    };
    std::vector<Step> path;
    auto enter = [&](NODE n) {
        if (!is_cons(n) && nodetype(n) != NODE_ARRAY) return true;
        auto [it, fresh] = finished.try_emplace(n, false);
        if (fresh) path.push_back({n, 0});
        return fresh || it->second;
    };
    if (!enter(value)) return true;
    while (!path.empty()) {
        Step &top = path.back();
        const NODE n = top.node;
        NODE child;
        if (nodetype(n) == NODE_ARRAY ? top.next >= getarrdim(n) : top.next > 1) {
            finished[n] = true;
            path.pop_back();
            continue;
        }
        if (nodetype(n) == NODE_ARRAY)
            child = getarrptr(n)[top.next];
        else
            child = top.next == 0 ? car(n) : cdr(n);
        top.next++;
        if (!enter(child)) return true;
    }
    return false;
}

// The value as far as it goes without coming back to itself, with "..." where it would.
NODE finite_view(NODE v, std::unordered_set<NODE> &on_path, int depth) {
    if (!is_cons(v) && nodetype(v) != NODE_ARRAY) return v;
    if (on_path.count(v) || depth > 100) return make_static_strnode("...");
    std::vector<NODE> cells;
    NodeRef elem;
    ListBuilder out;
    if (nodetype(v) == NODE_ARRAY) {
        on_path.insert(v);
        for (int32_t i = 0; i < getarrdim(v); i++) {
            elem = finite_view(getarrptr(v)[i], on_path, depth + 1);
            out.append(elem);
        }
        on_path.erase(v);
        NodeRef list(out.take());
        return list_to_array(list);
    }
    NODE c = v;
    for (; is_cons(c) && !on_path.count(c); c = cdr(c)) {
        on_path.insert(c);
        cells.push_back(c);
        elem = finite_view(car(c), on_path, depth + 1);
        out.append(elem);
    }
    if (is_cons(c)) out.append(make_static_strnode("..."));
    for (NODE cell : cells)
        on_path.erase(cell);
    return out.take();
}

// Reports a circular value; true when it was one.
bool refuse_circular(NODE value) {
    if (!is_circular(value)) return false;
    std::unordered_set<NODE> on_path;
    NodeRef view(finite_view(value, on_path, 0));
    err_logo(ERR_DOESNT_LIKE_HARD, view);
    return true;
}

// ---- printing definitions --------------------------------------------------------------
// Writes listing text; values go to a file in full, to the console within the limits.
// Lines as typed print as they were read (with a backslash before each quoted
// character); every other value prints so that reading it back gives the same value.
class Lister {
  public:
    explicit Lister(OutStream &strm) : strm_(strm) {
        bool file = strm.as_file() != nullptr;
        depth_ = file ? -1 : find_limit(Printdepthlimit);
        width_ = file ? -1 : find_limit(Printwidthlimit);
    }
    void text(const char *utf8) { print_text(strm_, utf8); }
    // A line as typed ("to" keeps them), or a word of program text such as "end".
    void source(NODE line) { real_print_node(strm_, line, depth_, width_); }
    // An input of a "Make" or "Pprop" line: numbers (and words that read back as the same
    // number) bare, other words after a double quote, lists and arrays as they are.
    void input(NODE nd) {
        Readable r;
        if (!is_word(nd))
            real_print_node(strm_, nd, depth_, width_);
        else if (reads_back_as_itself(nd))
            print_readable_word(strm_, nd, WordPlace::element);
        else if (!word_of_pieces(nd))
            quoted(nd);
    }
    // A variable's or property list's name, after a double quote whatever it holds.
    void quoted(NODE word) {
        print_char(strm_, '"');
        print_readable_word(strm_, word, WordPlace::quoted, width_);
    }
    // A title line built from a record: to name :input [:optional default] count.
    void title(NODE line) {
        Readable r;
        for (NODE l = line; is_cons(l); l = cdr(l)) {
            NODE e = car(l);
            if (l != line) print_char(strm_, ' ');
            if (l == line) {
                source(e);
            } else if (l == cdr(line) || nodetype(e) == NODE_COLON) {
                if (nodetype(e) == NODE_COLON) print_char(strm_, ':');
                print_readable_word(strm_, nodetype(e) == NODE_COLON ? car(e) : e, WordPlace::name);
            } else if (is_cons(e) && nodetype(car(e)) == NODE_COLON) {
                text("[:");
                print_readable_word(strm_, car(car(e)), WordPlace::name);
                if (cdr(e) != NIL) print_char(strm_, ' ');
                real_print_help(strm_, cdr(e), depth_, width_);
                print_char(strm_, ']');
            } else {
                real_print_node(strm_, e, depth_, width_);
            }
        }
    }
    // A value as it reads back, list or array brackets included.
    void readable(NODE nd) {
        Readable r;
        real_print_node(strm_, nd, depth_, width_);
    }
    // A body line of a procedure made by "define". One that "to" would take for its "end"
    // gets a backslash on its first character.
    void body_line(NODE line) {
        Readable r;
        if (is_end_line(line)) print_char(strm_, '\\');
        real_print_help(strm_, line, depth_, width_);
    }

  private:
    struct Readable {
        Readable() { printer.print_readable = true; }
        ~Readable() { printer.print_readable = false; }
    };
    // A word with quoted marks beside plain characters that a quoted word holds only
    // marked (a marked bracket and a plain blank, say), or one that ends in a carriage
    // return, is written as the word of its pieces: char for each such plain character,
    // quoted words for the rest. False for any other word, which is left to be written
    // after one double quote.
    bool word_of_pieces(NODE word) {
        NODE s = cnv_node_to_strnode(word);
        NodeRef hold(s);
        const lchar *t = getstrptr(s);
        const size_t len = getstrlen(s);
        bool marked = false, plain_special = false;
        for (size_t i = 0; i < len; i++) {
            marked |= is_quoted_char(t[i]);
            plain_special |= !is_quoted_char(t[i]) && needs_mark_after_quote(t[i]);
        }
        // A line end is read as one with a carriage return before it.
        const bool cr_last = len > 0 && t[len - 1] == '\r';
        if (!(marked && plain_special) && !(cr_last && !marked)) return false;
        text("(word");
        size_t run = 0; // start of the pending run of other characters
        auto flush = [&](size_t end) {
            if (end == run) return;
            bool run_marked = false;
            for (size_t k = run; k < end; k++)
                run_marked |= is_quoted_char(t[k]);
            NodeRef piece(make_strnode(t + run, nullptr, end - run,
                                       run_marked ? NODE_VBAR_STRING : NODE_STRING, strnzcpy));
            text(" ");
            quoted(piece);
        };
        for (size_t i = 0; i < len; i++) {
            if (is_quoted_char(t[i]) || !needs_mark_after_quote(t[i])) continue;
            flush(i);
            text((" char " + format_int((FIXNUM)t[i])).c_str());
            run = i + 1;
        }
        flush(len);
        text(")");
        return true;
    }
    // A word that reads as a number whose text is the word's own text (10, but not 010).
    static bool reads_back_as_itself(NODE word) {
        if (is_number(word)) return true;
        if (!numberp(word)) return false;
        NODE num = cnv_node_to_numnode(word);
        std::string as_number =
            nodetype(num) == NODE_INT ? format_int(getint(num)) : format_float_exact(getfloat(num));
        gc_if_unused(num);
        return as_number == node_to_utf8(word);
    }
    OutStream &strm_;
    int depth_, width_;
};

enum PoMode { PO_EDIT = -1, PO_FULL = 0, PO_TITLES = 1 };

// True when a title line as typed names this procedure (not so for a name that "copydef"
// gave the record).
bool titles_name(NODE title, NODE name) {
    NodeRef parsed(parser(title, true));
    NodeRef rp(runparse(parsed));
    return is_cons(rp.get()) && is_cons(cdr(rp)) && is_caseobj(cadr(rp)) &&
           same_object(cadr(rp), name);
}

// A name that every workspace starts with as a primitive. "to" never defines it, and
// "define" only while "redefp" is "true".
bool primitive_name(NODE name) {
    const std::string text = node_to_utf8(canonical_of(name));
    for (size_t i = 0; i < prims_count; i++)
        if (text == prims[i].name) return true;
    return false;
}

void po_definition(Lister &out, NODE proc, NODE name, PoMode mode) {
    if (primitive_name(name) && mode != PO_TITLES) {
        // Allowed for this line alone: the local binding ends with it.
        out.text("local \"redefp make \"redefp \"true ");
        out.text(flagp(name, FLAG_MACRO) ? ".defmacro " : "define ");
        out.quoted(name);
        out.text(" ");
        out.readable(proc_text(proc));
        out.text("\n\n");
        return;
    }
    NodeRef lines(get_bodywords(proc, name));
    NODE first = car(lines);
    if (is_word(first) && titles_name(first, name)) {
        out.source(first);
    } else {
        NodeRef title(title_line(proc, name));
        out.title(title);
    }
    out.text("\n");
    if (mode == PO_TITLES) return;
    for (NODE l = cdr(lines); is_cons(l); l = cdr(l)) {
        if (is_list(car(l)))
            out.body_line(car(l));
        else
            out.source(car(l));
        out.text("\n");
    }
    out.text("\n");
}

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
            NodeRef title(cons_list(To, co));
            out.title(title);
            out.text("\nend\n\n");
        } else if (is_prim(proc)) {
            err_logo(ERR_IS_PRIMITIVE, co);
            return;
        } else if (refuse_circular(proc_text(proc))) {
            return;
        } else {
            po_definition(out, proc, co, mode);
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
        } else if (refuse_circular(val)) {
            return;
        } else {
            out.text("Make ");
            out.quoted(name);
            out.text(" ");
            out.input(val);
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
        if (refuse_circular(plist)) return;
        if (mode == PO_TITLES) {
            if (plist.get() != NIL) {
                out.text("Plist ");
                out.quoted(name);
                out.text(" = ");
                out.source(plist);
                out.text("\n");
            }
        } else {
            // "pprop" puts a new property in front: the last pair is written first, so the
            // list is built again in its own order.
            std::vector<NODE> pairs;
            for (NODE p = plist; is_cons(p) && is_cons(cdr(p)); p = cddr(p))
                pairs.push_back(p);
            for (size_t i = pairs.size(); i-- > 0;) {
                out.text("Pprop ");
                out.quoted(name);
                out.text(" ");
                out.input(car(pairs[i]));
                out.text(" ");
                out.input(cadr(pairs[i]));
                out.text("\n");
            }
        }
        if (part_interrupted()) return;
    }
}

// The listing goes to `strm`, not through the printer's writer: what a pause in the middle of it
// prints goes where it always does.
void po_helper(NODE args, PoMode mode, OutStream &strm) {
    ThreeLists t = three_lists(args);
    if (throwing()) return;
    Lister out(strm);
    printer.print_backslashes = 1;
    po_procedures(out, t.procs, mode);
    if (!throwing()) po_variables(out, t.vars, mode);
    if (!throwing()) po_plists(out, t.plists, mode);
    printer.print_backslashes = 0;
}

// ---- flags -----------------------------------------------------------------------------
// Sets or clears `flag` on the procedures, the flag shifted once on the variables and
// twice on the property lists; gives the handler its Unbound result.
NODE flag_helper(NODE args, int flag, bool set) {
    ThreeLists t = three_lists(args);
    NODE parts[3] = {t.procs, t.vars, t.plists};
    for (int kind = 0; kind < 3 && !throwing(); kind++) {
        int bit = flag << kind;
        each_name(parts[kind], [&](NODE co) {
            if (set)
                setflag(co, bit);
            else
                clearflag(co, bit);
            // Running compiled code must notice a procedure stepped or unstepped.
            if (bit == FLAG_PROC_STEPPED) ++proc_epoch;
            return true;
        });
    }
    return Unbound;
}
} // namespace

void print_contents(OutStream &stream, NODE contents_list) {
    NodeRef args(cons(contents_list, NIL));
    po_helper(args, PO_FULL, stream);
}

NODE lcontents(NODE) { return contents_helper(false); }
NODE lburied(NODE) { return contents_helper(true); }
NODE lprocedures(NODE) { return get_contents(KIND_PROCS, false); }

NODE lnames(NODE) {
    NodeRef vars(get_contents(KIND_VARS, false));
    return cons_list(NIL, vars);
}

NODE lplists(NODE) {
    NodeRef plists(get_contents(KIND_PLISTS, false));
    return cons_list(NIL, NIL, plists);
}

NODE lpo(NODE args) {
    po_helper(args, PO_FULL, printer.out());
    return Unbound;
}

NODE lpot(NODE args) {
    po_helper(args, PO_TITLES, printer.out());
    return Unbound;
}

NODE lerase(NODE args) {
    bool redef = redefining_primitives();
    ThreeLists t = three_lists(args);
    STOP_IF_THROWING;
    // A cached call of an erased procedure must fail when it runs again.
    if (t.procs.get() != NIL) new_generation();
    each_name(t.procs, [&](NODE co) {
        if (is_prim(proc_of(co)) && !redef) {
            err_logo(ERR_IS_PRIMITIVE, co);
            return false;
        }
        set_proc(co, Unbound);
        return true;
    });
    if (!throwing())
        each_name(t.vars, [](NODE co) {
            set_value(co, Unbound);
            return true;
        });
    if (!throwing())
        each_name(t.plists, [](NODE co) {
            set_plist(co, NIL);
            return true;
        });
    return Unbound;
}

NODE lbury(NODE args) { return flag_helper(args, FLAG_PROC_BURIED, true); }
NODE lunbury(NODE args) { return flag_helper(args, FLAG_PROC_BURIED, false); }
NODE ltrace(NODE args) { return flag_helper(args, FLAG_PROC_TRACED, true); }
NODE luntrace(NODE args) { return flag_helper(args, FLAG_PROC_TRACED, false); }
NODE lstep(NODE args) { return flag_helper(args, FLAG_PROC_STEPPED, true); }
NODE lunstep(NODE args) { return flag_helper(args, FLAG_PROC_STEPPED, false); }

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
    static bool removal_registered = false;
    if (!removal_registered) std::atexit(remove_exchange_dir);
    removal_registered = true;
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
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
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
    for (std::string &s : words)
        argv.push_back(s.data());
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
    // The folder is made again if it went meanwhile (a clean-up of the temporary folder).
    struct stat st;
    if (!exchange_dir.empty() && stat(exchange_dir.c_str(), &st) != 0) {
        exchange_dir.clear();
        exchange_path.clear();
    }
    if (exchange_path.empty() && !make_private_dir(std::getenv("TMPDIR"))) make_private_dir("/tmp");
    return exchange_path;
}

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
        FileStream out(f);
        po_helper(args, PO_EDIT, out);
        out.close();
        STOP_IF_THROWING; // a primitive or a bad name: nothing to edit
    }
    if (popup_edit_hook) {
        if (!popup_edit_hook(tmp_filename)) {
            report_file_error("Could not launch the editor");
            return Unbound;
        }
        std::remove(tmp_filename.c_str()); // the editor holds the text now
        top_level.IsDirty = 1;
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
    top_level.IsDirty = 1;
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
    FileStream in(f);
    load_from_stream(in, tmp_filename);
}
