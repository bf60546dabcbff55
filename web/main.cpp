// The interpreter in a web page: the Host of the page (console lines to and from the page's
// console, Halt and Pause from its buttons, help pages, the editor, the canvas shown after
// each change) and the functions the page's script calls. Built in three ways:
//
// - TESSALY_WORKER: in a Web Worker of a cross-origin isolated page (web/page/worker.js).
//   main() only starts the interpreter; each time the page sends work the worker's script
//   calls tessaly_run, which returns once the work is done, so the worker's own events
//   (the browser storage's callbacks) get their turn between lines. While a line runs,
//   the page's messages and its Halt and Pause wait in memory shared with the page, read at
//   the interrupt check; a program waiting for a line waits there with Atomics.wait.
// - the page's own thread (neither macro): the interpreter gives the browser its turn at
//   every pump of the interrupt check and while it waits for a line (Asyncify's
//   emscripten_sleep), for pages that cannot share memory with a worker.
// - TESSALY_NODE: the same program reads standard input and writes standard output, for
//   running the behaviour cases under Node. Message boxes go to standard error, or with
//   --boxes FILE to the end of FILE (the behaviour cases keep them out of the console, as
//   the in-process runner does).
//
// In both page builds the functions below reach the page through Module.tessaly: the page's
// own object on its thread, the worker's stand-in for it (which posts to the page) there.
#include <cstdio>
#include <deque>
#include <emscripten.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

#include "core/init.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "graphics/qt_surface.h"
#include "graphics/surface_ops.h"
#include "host/host.h"
#include "prims/dlgwind_reg.h"
#include "prims/files.h"
#include "prims/help.h"
#include "prims/math.h"
#include "prims/print.h"
#include "prims/wrksp_list.h"

using tessaly::graphics::QtSurface;
using tessaly::graphics::Rect;

#ifndef TESSALY_NODE
// ---- the page's side, written in its script (web/page/page.js, web/page/worker.js) ----------
EM_JS(void, js_console_write, (const char *text, int len),
      { Module.tessaly.consoleWrite(UTF8ToString(text, len)); });
EM_JS(void, js_prompt, (const char *caption), { Module.tessaly.prompt(UTF8ToString(caption)); });
EM_JS(void, js_console_clear, (), { Module.tessaly.consoleClear(); });
EM_JS(void, js_present,
      (const void *pixels, int width, int height, int left, int top, int right, int bottom,
       double tx, double ty, double heading, int shown),
      {
          Module.tessaly.present(pixels, width, height, left, top, right, bottom, tx, ty, heading,
                                 shown);
      });
EM_JS(void, js_message_box, (const char *caption, const char *text),
      { Module.tessaly.messageBox(UTF8ToString(caption), UTF8ToString(text)); });
EM_JS(void, js_show_help, (const char *key), { Module.tessaly.showHelp(UTF8ToString(key)); });
EM_JS(void, js_open_editor, (const char *text), { Module.tessaly.openEditor(UTF8ToString(text)); });
EM_JS(int, js_ask, (const char *question),
      { return Module.tessaly.ask(UTF8ToString(question)) ? 1 : 0; });
EM_JS(void, js_persist, (), { Module.tessaly.persist(); });
EM_JS(void, js_bye, (), { Module.tessaly.bye(); });
EM_JS(void, js_set_zoom, (double factor), { Module.tessaly.setZoom(factor); });
// Program-built windows: each one an element of the page, known by a number.
EM_JS(void, js_dlg_create,
      (int id, int parent, int kind, const char *text, int x, int y, int w, int h),
      { Module.tessaly.dialogs.create(id, parent, kind, UTF8ToString(text), x, y, w, h); });
EM_JS(void, js_dlg_destroy, (int id), { Module.tessaly.dialogs.destroy(id); });
EM_JS(void, js_dlg_show, (int id), { Module.tessaly.dialogs.show(id); });
EM_JS(void, js_dlg_set_text, (int id, const char *text),
      { Module.tessaly.dialogs.setText(id, UTF8ToString(text)); });
EM_JS(void, js_dlg_set_lines, (int id, const char *lines),
      { Module.tessaly.dialogs.setLines(id, UTF8ToString(lines)); });
EM_JS(int, js_dlg_selected, (int id), { return Module.tessaly.dialogs.selected(id); });
EM_JS(void, js_dlg_select, (int id, int index), { Module.tessaly.dialogs.select(id, index); });
EM_JS(char *, js_dlg_text, (int id), {
    var t = Module.tessaly.dialogs.text(id);
    var n = lengthBytesUTF8(t) + 1;
    var p = _malloc(n);
    stringToUTF8(t, p, n);
    return p;
});
EM_JS(void, js_dlg_scroll, (int id, int lo, int hi, int pos),
      { Module.tessaly.dialogs.scroll(id, lo, hi, pos); });
EM_JS(int, js_dlg_position, (int id), { return Module.tessaly.dialogs.position(id); });
#endif
#ifdef TESSALY_WORKER
// The page's messages that came meanwhile, handed to the exports below.
EM_JS(void, js_take_messages, (), { Module.tessaly.takeMessages(); });
// Waits up to `ms` milliseconds for the page to send something, then takes it.
EM_JS(void, js_wait, (int ms), { Module.tessaly.wait(ms); });
// The buttons pressed since the last call: 1 Halt, 2 Pause.
EM_JS(int, js_requests, (), { return Module.tessaly.requests(); });
#endif

namespace {
QtSurface *canvas = nullptr;

// The part of the picture changed since the page last showed it.
class DirtyRect : public tessaly::graphics::SurfaceListener {
  public:
    void surface_changed(const Rect &r) override { rect = rect.united(r); }
    Rect rect;
    bool turtle_moved = true;
};
DirtyRect dirty;

// Lines typed into the page's console, and the text of an editor just closed.
std::deque<std::string> typed;
bool editor_closed = false;
std::string editor_text, editor_path; // the closed editor's text, and its exchange file

void present() {
#ifndef TESSALY_NODE
    if (!canvas || (dirty.rect.empty() && !dirty.turtle_moved)) return;
    const auto &bm = canvas->canvas().MemoryBitMap;
    const auto &t = canvas->turtle();
    js_present(bm.data(), bm.width(), bm.height(), dirty.rect.left, dirty.rect.top,
               dirty.rect.right, dirty.rect.bottom, t.x, t.y, t.heading, t.shown ? 1 : 0);
#endif
    dirty.rect = {};
    dirty.turtle_moved = false;
}

#ifndef TESSALY_NODE
// Halt and Pause pressed in the page while the interpreter runs in its worker.
void take_requests() {
#ifdef TESSALY_WORKER
    const int pressed = js_requests();
    if (pressed & 1) request_halt();
    if (pressed & 2) request_pause();
#endif
}

// A short wait for the page while the interpreter has nothing to do.
void wait_for_page() {
#ifdef TESSALY_WORKER
    js_wait(15);
    take_requests();
#else
    emscripten_sleep(15);
#endif
}
#endif

// A closed editor's text runs as a top-level action, as a file would; after an error the
// user may go back to the text.
void reload_edit() {
    editor_closed = false;
    if (FILE *f = std::fopen(editor_path.c_str(), "w")) {
        std::fwrite(editor_text.data(), 1, editor_text.size(), f);
        std::fclose(f);
    }
    bool failed = false;
    auto top_level = [](auto &&action) {
        if (++halt_flag < 1) halt_flag = 1;
        action();
        finish_toplevel();
        if (--halt_flag < 0) halt_flag = 0;
        flush_console();
    };
    top_level([&] {
        lendedit();
        failed = stopping_flag == FLOW_THROW && compare_node(ev.throw_node, System, true) != 0 &&
                 compare_node(ev.throw_node, Toplevel, true) != 0;
    });
#ifndef TESSALY_NODE
    if (failed && js_ask("Your edit cannot be loaded\nReturn to EDIT?"))
        top_level([] { gc_if_unused(ledit(NIL)); });
    js_persist();
#endif
}

#ifndef TESSALY_NODE
void run_dialog_events(); // the clicks and scrolls waiting in program-built windows
#endif

class WebHost : public Host {
  public:
    void console_write(std::string_view utf8) override {
#ifdef TESSALY_NODE
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
#else
        js_console_write(utf8.data(), (int)utf8.size());
#endif
    }

    bool console_read_line(std::string &line, const char *caption) override {
        line.clear();
#ifdef TESSALY_NODE
        (void)caption;
        if (read_text_line(stdin, line)) return true;
        at_end_ = true;
        return false;
#else
        present();
        js_prompt(caption ? caption : "");
        js_persist();
        while (typed.empty()) {
            wait_for_page();
            if (closing_) return false;
            if (halt_flag > 0 && (Time_To_Halt || Time_To_Pause)) return false;
        }
        line = typed.front();
        typed.pop_front();
        return true;
#endif
    }
    bool console_at_end() override { return at_end_ || closing_; }
    void console_clear() override {
#ifndef TESSALY_NODE
        js_console_clear();
#endif
    }
    // Called by the interrupt check every few milliseconds of work. The page shows the
    // picture about thirty times a second: more often would spend the program's time on
    // the page, less would make the picture stutter. On the page's thread the browser gets
    // its turn (a repaint, the Halt button's click) as often; in the worker the page's
    // messages are taken at every call.
    void pump() override {
#ifdef TESSALY_WORKER
        js_take_messages();
        const double now = emscripten_get_now();
        if (now - last_turn_ >= 33) {
            present();
            last_turn_ = now;
        }
        run_dialog_events();
#elif !defined(TESSALY_NODE)
        const double now = emscripten_get_now();
        if (now - last_turn_ < 33) return;
        present();
        emscripten_sleep(0);
        last_turn_ = emscripten_get_now();
        run_dialog_events();
#endif
    }
    void exit_program(int code) override {
        exit_code = code;
        closing_ = true;
#ifndef TESSALY_NODE
        js_bye();
#endif
    }
    bool closing() const override { return closing_; }
    void message_box(const std::string &caption, const std::string &text) override {
#ifdef TESSALY_NODE
        std::fflush(stdout);
        FILE *to = boxes_path.empty() ? stderr : std::fopen(boxes_path.c_str(), "a");
        if (!to) return;
        std::fprintf(to, "%s: %s\n", caption.c_str(), text.c_str());
        if (to != stderr) std::fclose(to);
#else
        js_message_box(caption.c_str(), text.c_str());
#endif
    }
#ifndef TESSALY_NODE
    void show_help(const std::string &key) override { js_show_help(key.c_str()); }
#endif

    int exit_code = 0;
#ifdef TESSALY_NODE
    std::string boxes_path;
#endif

  private:
    bool at_end_ = false;
    bool closing_ = false;
    double last_turn_ = 0;
};

WebHost web_host;

#ifndef TESSALY_NODE
// Program-built windows as elements of the page. The lines of list and combo boxes are kept
// here, in their sorted order, and handed to the page whole; what the user chose is asked
// of the page. A click or a scroll is queued and runs as the desktop runs it: between
// lines, or at the next turn the browser gets while a program runs.
std::unordered_map<int, std::shared_ptr<DialogCallback>> dialog_callbacks;
std::deque<std::pair<int, bool>> dialog_events; // window number, is a scroll bar
int next_dialog_id = 1;

// The model keeps what the program set; the page shows it, and what the user chose there
// (a list line, a combo box's text, a scroll bar's place) is asked of the page.
class PageWindow : public DialogModel {
  public:
    PageWindow(const DialogSpec &spec, int parent) : DialogModel(spec), id_(next_dialog_id++) {
        const PixelRect &r = spec.rect;
        js_dlg_create(id_, parent, spec.kind, spec.text.c_str(), r.x, r.y, r.w, r.h);
        if (spec.callback) dialog_callbacks[id_] = spec.callback;
    }
    ~PageWindow() override {
        dialog_callbacks.erase(id_);
        js_dlg_destroy(id_);
    }
    int id() const { return id_; }
    void show() override { js_dlg_show(id_); }
    void set_text(const std::string &t) override {
        DialogModel::set_text(t);
        js_dlg_set_text(id_, t.c_str());
    }
    std::string text() const override {
        if (kind_ != KIND_COMBOBOX) return {};
        char *t = js_dlg_text(id_);
        std::string out = t;
        std::free(t);
        return out;
    }
    void add_string(const std::string &line) override {
        DialogModel::add_string(line);
        send_lines();
    }
    void delete_string(int index) override {
        DialogModel::delete_string(index);
        send_lines();
    }
    void select(int index) override {
        DialogModel::select(index);
        js_dlg_select(id_, selected_);
    }
    bool selection(std::string &out) const override {
        if (kind_ != KIND_LISTBOX) return false;
        const int i = js_dlg_selected(id_);
        if (i < 0 || i >= (int)lines_.size()) return false;
        out = lines_[(size_t)i];
        return true;
    }
    void set_range(int lo, int hi) override {
        DialogModel::set_range(lo, hi);
        js_dlg_scroll(id_, low_, high_, pos_);
    }
    void set_position(int p) override {
        DialogModel::set_position(p);
        js_dlg_scroll(id_, low_, high_, pos_);
    }
    int position() const override { return js_dlg_position(id_); }

  private:
    void send_lines() {
        if (!has_lines()) return;
        std::string joined;
        for (const std::string &l : lines_)
            joined += l + "\n";
        js_dlg_set_lines(id_, joined.c_str());
    }
    int id_;
};

class PageDialogs : public DialogHost {
  public:
    void button_size(int &x, int &y) override {
        x = 68;
        y = 20;
    }
    std::unique_ptr<DialogWindow> create(const DialogSpec &spec) override {
        auto *parent = dynamic_cast<PageWindow *>(spec.parent);
        return std::make_unique<PageWindow>(spec, parent ? parent->id() : 0);
    }
};
PageDialogs page_dialogs;

void run_dialog_events() {
    while (!dialog_events.empty() && dialog_callback_depth == 0) {
        auto [id, scroll] = dialog_events.front();
        dialog_events.pop_front();
        auto it = dialog_callbacks.find(id);
        if (it == dialog_callbacks.end()) continue;
        std::shared_ptr<DialogCallback> cb = it->second;
        run_dialog_callback(cb, scroll);
        flush_console();
    }
}
#endif

#ifndef TESSALY_NODE
// The page's top level works as the desktop Commander's: each typed line runs on its own,
// and a closed editor's text is loaded between lines, never inside one.
bool work_waiting() { return !typed.empty() || editor_closed || !dialog_events.empty(); }

// Runs one piece of waiting work; false when there was none.
bool top_level_turn() {
    if (!dialog_events.empty()) {
        run_dialog_events();
        return true;
    }
    if (editor_closed) {
        reload_edit();
        return true;
    }
    if (typed.empty()) return false;
    std::string line = typed.front();
    typed.pop_front();
    do_execution(line);
    flush_console();
    return true;
}

// Between lines: the picture and the prompt shown, the workspace folder stored.
void at_prompt() {
    present();
    js_prompt("");
    js_persist();
}

// The page's editor: the text goes to the page; its Close hands it back (tessaly_editor_closed).
bool open_page_editor(const std::string &path) {
    editor_path = path;
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
    }
    js_open_editor(text.c_str());
    return true;
}
#endif
} // namespace

// ---- called by the page's script --------------------------------------------------------
extern "C" {
EMSCRIPTEN_KEEPALIVE void tessaly_type_line(const char *line) { typed.emplace_back(line); }
#ifdef TESSALY_WORKER
// The worker's script calls this when the page has sent work: it runs what waits, and
// returns to the worker's events when nothing does.
EMSCRIPTEN_KEEPALIVE void tessaly_run() {
    take_requests(); // a Halt pressed between lines stops nothing
    while (!web_host.closing() && top_level_turn())
        at_prompt();
}
#endif
EMSCRIPTEN_KEEPALIVE void tessaly_halt() { request_halt(); }
EMSCRIPTEN_KEEPALIVE void tessaly_pause() { request_pause(); }
EMSCRIPTEN_KEEPALIVE void tessaly_editor_closed(const char *text) {
    editor_text = text;
    editor_closed = true;
}
// A button was clicked or a scroll bar moved in a program-built window.
EMSCRIPTEN_KEEPALIVE void tessaly_dialog_event(int id, int scroll) {
#ifndef TESSALY_NODE
    dialog_events.emplace_back(id, scroll != 0);
#else
    (void)id;
    (void)scroll;
#endif
}
EMSCRIPTEN_KEEPALIVE void tessaly_zoom(double factor) {
    if (canvas) canvas->zoom(factor);
}
// The HTML of a help page (empty key: the index), kept until the next call.
EMSCRIPTEN_KEEPALIVE const char *tessaly_help_html(const char *key) {
    static std::string html;
    const HelpBook &book = help_book();
    const HelpPage *page = book.find(key);
    html = page ? book.html(*page) : "<p>No help for " + std::string(key) + ".</p>";
    return html.c_str();
}
// Loads a file the page put into the file system, as File Load does.
EMSCRIPTEN_KEEPALIVE void tessaly_load_file(const char *path) {
    std::string p = path;
    typed.push_back("load \"" + p);
}
}

int main(int argc, char **argv) {
    int width = 1000, height = 1000;
    for (int i = 1; i + 1 < argc; i++) {
        std::string a = argv[i];
        if (a == "-w")
            width = std::atoi(argv[++i]);
        else if (a == "-h")
            height = std::atoi(argv[++i]);
#ifdef TESSALY_NODE
        else if (a == "--boxes")
            web_host.boxes_path = argv[++i];
#endif
    }
    if (width < 1 || width > 32767) width = 1000;
    if (height < 1 || height > 32767) height = 1000;
    umask(022); // the browser's file system starts with 0777, which would make new files unreadable
    set_host(&web_host);
    init();
    static QtSurface surface(width, height);
    canvas = &surface;
    surface.canvas().set_listener(&dirty);
    surface.on_turtle_changed = [] { dirty.turtle_moved = true; };
#ifndef TESSALY_NODE
    surface.on_view_changed = [] { js_set_zoom(canvas->view().the_zoom); }; // "zoom"
#endif
    dirty.rect = surface.canvas().MemoryBitMap.bounds();
    set_surface(&surface);
#ifndef TESSALY_NODE
    popup_edit_hook = open_page_editor;
    set_dialog_host(&page_dialogs);
#endif
#ifdef TESSALY_NODE
    console_toplevel_loop();
#elif defined(TESSALY_WORKER)
    // The worker reads Halt and Pause at the interrupt check, whether or not the program
    // yields (the page keeps its own thread).
    interrupt_check_hook = take_requests;
    at_prompt();
    return 0;
#else
    while (!web_host.closing()) {
        at_prompt();
        while (!work_waiting() && !web_host.closing())
            emscripten_sleep(15);
        if (!top_level_turn()) break;
    }
#endif
    flush_console();
    std::fflush(stdout);
    present();
    return web_host.exit_code;
}
