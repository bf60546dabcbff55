// Files and streams, the loader, and the directory primitives.
#include "prims/files.h"

#include "prims/examples.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/init.h"
#include "core/intern.h"
#include "core/logodata.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "host/host.h"
#include "host/replace_file.h"
#include "prims/math.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "prims/wrksp_list.h"
#include "reader/paren.h"
#include "reader/parse.h"

// Never destroyed: the names it holds must not be released after the node store is gone.
FileStreams &file_streams = *new FileStreams;

namespace {

// A word's text for the file system: its characters exactly, quoting marks dropped.
// Empty when the input has no word form or could not name a file.
std::string file_path(NODE name) {
    if (!is_word(name)) return "";
    NODE s = cnv_node_to_strnode(name);
    if (s == Unbound) return "";
    std::string path = to_utf8(getstrptr(s), getstrlen(s));
    if (s != name) gc_if_unused(s);
    if (path.find('\0') != std::string::npos) return "";
    return path;
}

// fopen that refuses directories: reading one would only fail later, and quietly.
FILE *open_path(const std::string &path, const char *mode) {
    if (path.empty()) return nullptr;
    FILE *f = std::fopen(path.c_str(), mode);
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// Pushes a file's buffered text out; false when some write to it failed (a full disk).
bool flush_file(FileStream &f) {
    const bool ok = f.flush();
    if (!ok) f.forget_failed_text(); // reported once: the close does not try the lost text again
    f.clear_marks();
    return ok;
}

// Names compare as words, case significant (1 and 1.0 are the same name).
std::vector<OpenFile>::iterator find_file(NODE name) {
    std::vector<OpenFile> &open = file_streams.open;
    return std::find_if(open.begin(), open.end(),
                        [&](const OpenFile &o) { return compare_node(name, o.name, false) == 0; });
}

NODE file_error(const char *text) {
    NodeRef msg(make_static_strnode(text));
    err_logo(ERR_FILE_SYSTEM, msg);
    return Unbound;
}

NODE open_helper(NODE args, const char *mode) {
    NODE name = car(args);
    std::vector<OpenFile> &open = file_streams.open;
    if (find_file(name) != open.end()) return file_error("File already open");
    FILE *f = open_path(file_path(name), mode);
    if (!f) return file_error("I can't open that file");
    open.insert(open.begin(), OpenFile{NodeRef(name), std::make_unique<FileStream>(f)});
    return Unbound;
}

void use_console_for_reading() {
    file_streams.reader = &console_in;
    file_streams.reader_name = NIL;
}
void use_console_for_writing() {
    printer.writer = &console_out;
    file_streams.writer_name = NIL;
}

NODE startup_run = NIL; // counted: the "startup" list a load ran last

// The value of "startup" runs after a load that changed it to a non-empty list. A list
// that a nested load has already run is not run again by the loads around it.
void runstartup(NODE previous) {
    NODE now = value_of(Startup);
    if (now == previous || now == NIL || !is_list(now) || now == startup_run) return;
    _reref(startup_run, now);
    NodeRef hold(now);
    ev.val_status = VS_COMMAND;
    eval_driver(now);
}

// Each load nests the evaluator on the C stack, so a file that loads itself (or calls a
// procedure it never defines, loading itself again) must end in an error, not a crash.
int load_depth = 0;
constexpr int MAX_LOAD_DEPTH = 100;
} // namespace

// Saves and restores what a nested load (or a load in the middle of building a line's
// tree) would disturb.
void load_from_stream(InStream &f, const std::string &name) {
    CodeSource source(f, name);
    const int saved_status = ev.val_status;
    InStream *const saved_loadstream = file_streams.loadstream;
    NodeRef saved_line(current_line);
    file_streams.loadstream = &f;
    // A stray "stop" or "output" ends the load too: later lines could not run anyway.
    while (stopping_flag == FLOW_NORMAL && !rd_at_eof(f)) {
        NodeRef line(reader_code(f, ""));
        _reref(current_line, line.get());
        NodeRef parsed(parser(line, true));
        if (throwing()) break;
        ev.val_status = VS_COMMAND;
        if (parsed.get() != NIL) eval_driver(parsed);
    }
    ev.val_status = saved_status;
    file_streams.loadstream = saved_loadstream;
    _reref(current_line, saved_line.get());
}

namespace {
void load_stream(FILE *file, const std::string &name) {
    FileStream f(file);
    if (load_depth >= MAX_LOAD_DEPTH) {
        f.close();
        err_logo(ERR_STACK_OVERFLOW, NIL);
        return;
    }
    ++load_depth;
    NodeRef startup(value_of(Startup));
    const int saved_dirty = top_level.IsDirty;
    const int16_t saved_dk_how = tree_dk_how;
    load_from_stream(f, name);
    f.close();
    if (stopping_flag == FLOW_NORMAL) runstartup(startup);
    top_level.IsDirty = saved_dirty;
    tree_dk_how = saved_dk_how;
    --load_depth;
}

// A procedure name may become a file name only as a plain name: no path separator, and
// not one of the directory entries "." and "..".
bool name_is_safe(const std::string &n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\0') == std::string::npos;
}

// Names whose file is being loaded on demand: a call of the name while its own file runs
// stays undefined instead of loading the file again.
std::vector<object_record *> autoloading;

void autoload(NODE name, bool from_library) {
    object_record *rec = object_of(intern(name));
    if (std::find(autoloading.begin(), autoloading.end(), rec) != autoloading.end()) return;
    autoloading.push_back(rec);
    const bool saved_defining = top_level.defining_library;
    top_level.defining_library = from_library;
    if (!from_library) {
        silent_load(name, "");
    } else {
        for (const std::string &dir : library_dirs())
            if (silent_load(name, dir)) break;
    }
    top_level.defining_library = saved_defining;
    autoloading.pop_back();
}

// Installed with the module: the evaluator and tree builder call it for undefined names.
const bool autoload_installed = (load_procedure_hook = autoload, true);

// Directory messages go to the console's output only: not to a file writer, not to the
// transcript.
void console_line(const std::string &text) {
    flush_console();
    host().console_write(text);
}

// A directory name as "print" would show the input.
std::string dir_name_arg(NODE args) {
    PrintToBuffer buf(4096);
    ndprintf(buf, "%p", car(args));
    return buf.utf8();
}

std::string current_dir() {
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return "";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}
} // namespace

// ---- the loader -------------------------------------------------------------------------
bool load_file(const std::string &path) {
    FILE *f = open_path(path, "r");
    if (!f) {
        file_error("Could not open file");
        return false;
    }
    load_stream(f, path);
    return true;
}

bool silent_load(NODE name, const std::string &dir) {
    if (name == NIL && dir.empty()) return false;
    std::string path = dir;
    if (name != NIL) {
        NODE s = cnv_node_to_strnode(name);
        if (s == Unbound) return false;
        std::u32string low(getstrlen(s), U'\0');
        noparitylow_strnzcpy(low.data(), getstrptr(s), low.size());
        if (s != name) gc_if_unused(s);
        std::string base = to_utf8(low.data(), low.size());
        if (!name_is_safe(base)) return false;
        path += base;
        if (dir.empty()) path += ".lg";
    }
    FILE *f = open_path(path, "r");
    if (!f) {
        if (name == NIL) {
            ErrorText report;
            ndprintf(console_out, "File not found: %t\n", path.c_str());
        }
        return false;
    }
    load_stream(f, path);
    return true;
}

void load_startup_file(const std::string &path) {
    run_toplevel_action([&] { silent_load(NIL, path); });
}

std::vector<std::string> data_dirs(const std::string &name) {
    std::vector<std::string> dirs;
    auto add = [&dirs](std::string d) {
        if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(std::move(d));
    };
    std::vector<char> exe(4096);
    ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n > 0) {
        std::string p(exe.data(), (size_t)n);
        size_t slash = p.rfind('/');
        if (slash != std::string::npos) {
            std::string bin = p.substr(0, slash + 1);
            add(bin + name + "/");
#ifdef TESSALY_DATA_RELATIVE_DIR
            // An installed tree that was moved (or staged under DESTDIR) keeps its layout.
            add(bin + TESSALY_DATA_RELATIVE_DIR "/" + name + "/");
#endif
        }
    }
#ifdef TESSALY_WEB
    add("/tessaly/" + name + "/"); // where the web page puts its data files
#endif
#ifdef TESSALY_DATA_INSTALL_DIR
    add(TESSALY_DATA_INSTALL_DIR "/" + name + "/");
#endif
    return dirs;
}

std::vector<std::string> names_ending_in(const std::string &dir, const std::string &suffix) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > suffix.size() &&
                n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> library_dirs() { return data_dirs("logolib"); }

// A name "examples/NAME" that is no file here loads the shipped example of that name.
NODE lload(NODE args) {
    std::string path = file_path(car(args));
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::string example = example_path(path);
        if (!example.empty()) path = example;
    }
    load_file(path);
    return Unbound;
}

// ---- saving -----------------------------------------------------------------------------
bool save_file(const std::string &path) {
    // The listing is complete in memory before the file is touched, so an interrupt or an
    // error while it is made keeps the old file whole.
    char *text = nullptr;
    size_t len = 0;
    FILE *memory = open_memstream(&text, &len);
    if (!memory) {
        file_error("Could not write file");
        return false;
    }
    FileStream mem(memory);
    NodeRef contents(lcontents(NIL));
    print_contents(mem, contents);
    const bool listed = mem.close() && !throwing();
    const ReplaceStatus status =
        listed ? replace_file(path, {text, len}) : ReplaceStatus::CannotWrite;
    std::free(text);
    if (status == ReplaceStatus::Ok) {
        top_level.IsDirty = 0;
        return true;
    }
    if (!throwing())
        file_error(status == ReplaceStatus::CannotOpen ? "Could not open file"
                                                       : "Could not write file");
    return false;
}

NODE lsave(NODE args) {
    NODE echo = lprint(args); // the name is echoed as "print" would
    gc_if_unused(echo);
    STOP_IF_THROWING;
    save_file(file_path(car(args)));
    return Unbound;
}

// ---- opening and choosing ---------------------------------------------------------------
NODE lopenread(NODE args) { return open_helper(args, "r"); }
NODE lopenwrite(NODE args) { return open_helper(args, "w"); }
NODE lopenappend(NODE args) { return open_helper(args, "a"); }
NODE lopenupdate(NODE args) { return open_helper(args, "a+"); }

NODE lclose(NODE args) {
    auto it = find_file(car(args));
    if (it == file_streams.open.end()) return file_error("File not open");
    OpenFile f = std::move(*it);
    file_streams.open.erase(it);
    // The reader or writer never goes on with a closed stream: it returns to the console.
    if (file_streams.reader == f.stream.get()) use_console_for_reading();
    if (printer.writer == f.stream.get()) use_console_for_writing();
    bool written = flush_file(*f.stream);
    written = f.stream->close() && written;
    if (!written) return file_error("Could not write file");
    return Unbound;
}

NODE lallopen(NODE) {
    NODE list = NIL;
    const std::vector<OpenFile> &open = file_streams.open;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        list = cons(it->name, list);
    return list;
}

NODE lsetread(NODE args) {
    NODE name = car(args);
    if (name == NIL) {
        use_console_for_reading();
        return Unbound;
    }
    auto it = find_file(name);
    if (it == file_streams.open.end()) return file_error("File not open");
    // A stream written before must be flushed before it is read (an update file).
    it->stream->flush();
    file_streams.reader = it->stream.get();
    file_streams.reader_name = name;
    return Unbound;
}

NODE lsetwrite(NODE args) {
    NODE name = car(args);
    const auto none = file_streams.open.end();
    auto it = name == NIL ? none : find_file(name);
    if (name != NIL && it == none) return file_error("File not open");
    // The writer left behind shows its failed writes now, not at some later close.
    FileStream *left = printer.writer->as_file();
    const bool written = !left || flush_file(*left);
    if (name == NIL) {
        use_console_for_writing();
    } else {
        printer.writer = it->stream.get();
        file_streams.writer_name = name;
    }
    if (!written) return file_error("Could not write file");
    return Unbound;
}

NODE lreader(NODE) { return file_streams.reader_name; }
NODE lwriter(NODE) { return file_streams.writer_name; }

// ---- reading ----------------------------------------------------------------------------
namespace {
// One line from the reader, or Unbound at the end of its input. A last line without a
// line end is still delivered; only a read that found nothing at all is the end.
NODE read_data_line() {
    InStream &in = *file_streams.reader;
    NODE line = reader(in, "");
    bool ended = in.is_console() ? top_level.console_eof : std::feof(in.file()) != 0;
    if (line == Null_Word && ended) return Unbound;
    return line;
}
} // namespace

NODE lreadlist(NODE) {
    input_mode = 2;
    NodeRef line(read_data_line());
    input_mode = 0;
    STOP_IF_THROWING;
    if (line.get() == Unbound) return Null_Word;
    return parser(line.release_uncounted(), false);
}

NODE lreadword(NODE) {
    NodeRef line(read_data_line());
    STOP_IF_THROWING;
    if (line.get() == Unbound) return NIL;
    return line.release_uncounted();
}

NODE lreadchar(NODE) {
    for (;;) {
        input_blocking++;
        long c = rd_getc(*file_streams.reader);
        input_blocking = 0;
        STOP_IF_THROWING;
        if (c == -1) return NIL;
        if (c == 17) { // control-Q
            to_pending = 0;
            err_logo(ERR_STOPPING, NIL);
            return Unbound;
        }
        if (c == 23) { // control-W
            logo_pause();
            STOP_IF_THROWING;
            continue;
        }
        lchar ch = (lchar)c;
        return make_strnode(&ch, nullptr, 1, c >= 128 ? NODE_STRING : NODE_BACKSLASH_STRING,
                            strnzcpy);
    }
}

NODE lreadchars(NODE args) {
    NODE count = pos_int_arg(args);
    STOP_IF_THROWING;
    const FIXNUM n = getint(count);
    std::u32string text;
    bool high = false;
    input_blocking++;
    while ((FIXNUM)text.size() < n) {
        long c = rd_getc(*file_streams.reader);
        if (c == -1 || throwing()) break;
        high |= c >= 128;
        // The text, and the word made of it, must fit below the node cap.
        if (text.size() % 65536 == 65535) mem_need_room(2 * text.size() * sizeof(lchar));
        text.push_back((lchar)c);
    }
    input_blocking = 0;
    STOP_IF_THROWING;
    // Characters read before the end are delivered; only an empty read at the end is [].
    if (text.empty() && n > 0) return NIL;
    return make_strnode_u32(text, high ? NODE_BACKSLASH_STRING : NODE_STRING);
}

NODE leofp(NODE) { return torf(rd_at_eof(*file_streams.reader)); }

NODE lkeyp(NODE) {
    InStream &in = *file_streams.reader;
    if (in.is_console() && top_level.interactive) return Truex;
    return torf(!rd_at_eof(in));
}

// ---- positions --------------------------------------------------------------------------
NODE lreadpos(NODE) {
    InStream &in = *file_streams.reader;
    if (in.is_console()) return make_intnode(0);
    return make_intnode((FIXNUM)std::max(0L, rd_tell(in)));
}

NODE lwritepos(NODE) {
    FileStream *out = printer.writer->as_file();
    if (!out) return make_intnode(0);
    return make_intnode((FIXNUM)std::max(0L, std::ftell(out->file())));
}

NODE lsetreadpos(NODE args) {
    NODE pos = pos_int_arg(args);
    STOP_IF_THROWING;
    InStream &in = *file_streams.reader;
    if (!in.is_console()) {
        in.read_ahead.clear();
        std::fseek(in.file(), getint(pos), SEEK_SET);
    }
    return Unbound;
}

NODE lsetwritepos(NODE args) {
    NODE pos = pos_int_arg(args);
    STOP_IF_THROWING;
    if (FileStream *out = printer.writer->as_file()) std::fseek(out->file(), getint(pos), SEEK_SET);
    return Unbound;
}

NODE lerasefile(NODE args) {
    std::string path = file_path(car(args));
    if (!path.empty()) unlink(path.c_str()); // files only: never a folder, even an empty one
    return Unbound;
}

// ---- the transcript ---------------------------------------------------------------------
NODE ldribble(NODE args) {
    if (printer.dribble) {
        err_logo(ERR_ALREADY_DRIBBLING, NIL);
        return Unbound;
    }
    FILE *f = open_path(file_path(car(args)), "w+");
    if (!f) {
        err_logo(ERR_FILE_SYSTEM, Null_Word);
        return Unbound;
    }
    printer.dribble = std::make_unique<FileStream>(f);
    return Unbound;
}

NODE lnodribble(NODE) {
    if (printer.dribble && flush_dribble()) {
        std::unique_ptr<FileStream> f = std::move(printer.dribble);
        if (!f->close()) print_text(console_out, "File system error: Could not write file\n");
    }
    return Unbound;
}

// ---- directories ------------------------------------------------------------------------
// The handler of "chdir": changes the current folder and says which it is now.
NODE lpushdir(NODE args) {
    std::string name = dir_name_arg(args);
    if (chdir(name.c_str()) == 0)
        console_line("Pushed to " + current_dir() + "\n");
    else
        console_line("Could not Push to directory " + name + "\n");
    return Unbound;
}

NODE lpopdir(NODE) {
    [[maybe_unused]] int moved = chdir(".."); // the directory shown tells the outcome
    console_line("Popped to " + current_dir() + "\n");
    return Unbound;
}

NODE lmkdir(NODE args) {
    std::string name = dir_name_arg(args);
    if (mkdir(name.c_str(), 0777) != 0) {
        console_line("Failed to create directory " + name + "\n");
        return Unbound;
    }
    [[maybe_unused]] int entered = chdir(name.c_str()); // created is what is reported
    console_line("Now in newly created directory " + name + "\n");
    return Unbound;
}

NODE lrmdir(NODE args) {
    std::string name = dir_name_arg(args);
    if (rmdir(name.c_str()) == 0) {
        console_line("Logo directory " + name + " removed\n");
    } else {
        console_line("Failed to remove directory " + name + "\n");
        console_line("Make sure the directory is empty before trying to remove\n");
    }
    return Unbound;
}

// dir: ordinary files first, then directories, each in name order; names starting with a
// point are hidden, except the entries "." and "..".
NODE ldir(NODE) {
    std::vector<std::string> files, dirs{".", ".."};
    if (DIR *d = opendir(".")) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.empty() || n[0] == '.') continue;
            struct stat st;
            if (stat(n.c_str(), &st) != 0) continue;
            if (S_ISREG(st.st_mode))
                files.push_back(n);
            else if (S_ISDIR(st.st_mode))
                dirs.push_back(n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin() + 2, dirs.end());
    for (const std::string &f : files)
        console_line("File " + f + "\n");
    for (const std::string &dn : dirs)
        console_line("Directory " + dn + "\n");
    return Unbound;
}
