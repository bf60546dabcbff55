// The registry of program-built windows, the headless window model, and the window
// primitives (see dlgwind_reg.h).
#include "prims/dlgwind_reg.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/casemap.h"
#include "core/init.h"
#include "core/logodata.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "host/host.h"
#include "prims/print.h"
#include "reader/parse.h"

// Keeps the windows a Logo program builds in one shared ring, dialogboxes, and carries out the
// primitives that act on them. A primitive reads its inputs through Inputs, finds its window by
// name in the ring and calls the DialogWindow stored there. Creation goes through create_item,
// which asks the current DialogHost for the object and registers it under its name and its
// parent's name. Unless another host is set, that object is a DialogModel, which only remembers
// state. Control comes back through run_dialog_callback, whose callback may itself create or
// delete entries of the same ring.
const char *const Windowname[7] = {"?",        "Dialog", "Static",   "ListBox",
                                   "ComboBox", "Button", "ScrollBar"};

slist dialogboxes;
int dialog_callback_depth = 0;

namespace {
constexpr size_t text_limit = 255; // characters of a text handed to or taken from a window

// The limit counts characters, not bytes, so a multi-byte character is never cut in half. Text
// that fits comes back with its original bytes.
std::string cap_chars(const std::string &utf8, size_t limit) {
    std::u32string t = utf8_to_u32(utf8);
    if (t.size() <= limit) return utf8;
    return to_utf8(t.data(), limit);
}

} // namespace

// ---- the headless window model -----------------------------------------------------------
void DialogModel::add_string(const std::string &t) {
    if (!has_lines()) return;
    // Stops at the first line that must come after t, so an equal line already there stays ahead.
    // With "apple" and "Pear" present, "APPLE" is not before "apple" but is before "Pear", so it
    // goes in at index 1. Without such a line it is appended.
    auto at = std::find_if(lines_.begin(), lines_.end(),
                           [&](const std::string &l) { return line_before(t, l); });
    lines_.insert(at, t);
}
void DialogModel::delete_string(int i) {
    // selected_ is not adjusted here and may point past the shortened list. Callers must follow
    // with select, as llistboxdeletestring does, before selection reads the line again.
    if (has_lines() && i >= 0 && size_t(i) < lines_.size()) lines_.erase(lines_.begin() + i);
}
void DialogModel::select(int i) {
    if (!has_lines()) return;
    // An index outside the lines clears the selection, so select(0) on an emptied list gives -1. A
    // combo box keeps its old text in that case, because the return comes before the copy below.
    if (i < 0 || size_t(i) >= lines_.size()) {
        selected_ = -1;
        return;
    }
    selected_ = i;
    if (kind_ == KIND_COMBOBOX) text_ = lines_[size_t(i)];
}
bool DialogModel::selection(std::string &line) const {
    // Only a list box answers; a combo box reports its choice through text() instead. Line is left
    // untouched when the result is false.
    if (kind_ != KIND_LISTBOX || selected_ < 0) return false;
    line = lines_[size_t(selected_)];
    return true;
}
void DialogModel::set_range(int low, int high) {
    if (kind_ != KIND_SCROLLBAR) return;
    low_ = low;
    // std::clamp needs low_ <= high_, so a reversed range collapses onto its low end: 50 and 10
    // become 50..50, and the position moves to 50.
    high_ = std::max(low, high);
    pos_ = std::clamp(pos_, low_, high_);
}
void DialogModel::set_position(int p) {
    if (kind_ == KIND_SCROLLBAR) pos_ = std::clamp(p, low_, high_);
}

namespace {
class HeadlessHost : public DialogHost {
  public:
    // Reporting exactly 34 by 10 makes dialog_units_to_pixels return its inputs unchanged while
    // this host is in use.
    void button_size(int &x, int &y) override {
        x = 34;
        y = 10;
    }
    std::unique_ptr<DialogWindow> create(const DialogSpec &spec) override {
        return std::make_unique<DialogModel>(spec);
    }
};

HeadlessHost headless_host;
DialogHost *current_dialog_host = &headless_host;
} // namespace

// Compares whole characters after folding, not UTF-8 bytes. A line that is a prefix of another
// comes first, and lines differing only in case are before each other in neither direction, which
// add_string relies on for ties.
bool line_before(const std::string &a, const std::string &b) {
    const std::u32string x = utf8_to_u32(a), y = utf8_to_u32(b);
    return std::lexicographical_compare(
        x.begin(), x.end(), y.begin(), y.end(),
        [](lchar p, lchar q) { return fold_char(p) < fold_char(q); });
}

// The host is borrowed, never deleted here, so it must outlive its use or be replaced first. Null
// brings back the headless host, which keeps dialog_host() from dereferencing a null pointer.
void set_dialog_host(DialogHost *h) { current_dialog_host = h ? h : &headless_host; }
DialogHost &dialog_host() { return *current_dialog_host; }

PixelRect dialog_units_to_pixels(int x, int y, int w, int h) {
    int bx = 0, by = 0;
    dialog_host().button_size(bx, by);
    auto conv = [](int units, int pixels, int per) {
        // Multiplies before dividing to keep precision, in long long so that the product of two
        // ints cannot overflow. With a button of 51 by 15 pixels, x = 10 gives 510 / 34 = 15 and y
        // = 7 gives 105 / 10 = 10.
        long long v = (long long)pixels * units / per;
        return int(std::clamp(v, (long long)INT_MIN, (long long)INT_MAX));
    };
    return {conv(x, bx, 34), conv(y, by, 10), conv(w, bx, 34), conv(h, by, 10)};
}

// ---- the registry -------------------------------------------------------------------------
void slist::insert(std::unique_ptr<DialogWindow> object, const std::string &key,
                   const std::string &parent_key, int16_t kind) {
    // Does not look for a duplicate key; create_item checks that first. A second entry of the same
    // name could hide behind the first, since find stops at its first match.
    auto *e = new entry;
    e->key = key;
    e->parent_key = parent_key;
    e->kind = kind;
    e->object = std::move(object);
    if (!head_) {
        e->next = e->prev = e;
        head_ = e;
        return;
    }
    // Goes in between the head and its successor. Inserting A, B, C therefore gives the walk order
    // A, C, B: the oldest first, then the newest to the older ones. Listings show siblings in this
    // order.
    e->prev = head_;
    e->next = head_->next;
    head_->next->prev = e;
    head_->next = e;
}

slist::entry *slist::find(const std::string &key) const {
    if (!head_) return nullptr;
    entry *e = head_;
    do {
        if (e->key == key) return e;
        e = e->next;
    } while (e != head_);
    return nullptr;
}

// The registry keeps ownership; the pointer is good only until the entry is zapped or cleared.
DialogWindow *slist::get(const std::string &key) const {
    entry *e = find(key);
    return e ? e->object.get() : nullptr;
}

// Looks for a child, not for the parent: with B created inside D, asking for "D" yields "B". The
// pointer refers to the entry's own key and dies with it.
const std::string *slist::getparent(const std::string &key) const {
    if (!head_) return nullptr;
    const entry *e = head_;
    do {
        if (e->parent_key == key) return &e->key;
        e = e->next;
    } while (e != head_);
    return nullptr;
}

// Takes the entry out of the ring without freeing it; the caller deletes it.
void slist::unlink(entry *e) {
    if (e->next == e) {
        head_ = nullptr;
    } else {
        // The head moves back to its predecessor, which is the oldest of the remaining entries.
        // Removing A from the walk A, C, B leaves B, C.
        if (head_ == e) head_ = e->prev;
        e->prev->next = e->next;
        e->next->prev = e->prev;
    }
    e->next = e->prev = nullptr;
}

// The children of every key, each in walk order.
std::unordered_map<std::string_view, std::vector<slist::entry *>> slist::children() const {
    // The keys are views into the entries' parent_key strings, so the index must not be searched
    // once entries have been deleted. Building it takes one walk, which saves scanning the ring
    // again for every entry of a subtree.
    std::unordered_map<std::string_view, std::vector<entry *>> index;
    if (!head_) return index;
    entry *e = head_;
    do {
        index[e->parent_key].push_back(e);
        e = e->next;
    } while (e != head_);
    return index;
}

// Iterative, and each entry is taken once: a parent key of "ROOT" can make a loop (an item
// named ROOT inside a dialog of the main window), and trees may be deep.
void slist::zap(const std::string &key) {
    const auto index = children();
    std::unordered_set<const entry *> seen;
    entry *self = find(key);
    if (self) seen.insert(self);
    std::vector<entry *> subtree; // parents before their children
    // The search starts from the key itself, whether or not an entry has that name. Without an
    // entry named ROOT, zapping "ROOT" would still remove the dialogs of the main window and all
    // below them.
    std::vector<std::string_view> pending{key};
    while (!pending.empty()) {
        auto it = index.find(pending.back());
        pending.pop_back();
        if (it == index.end()) continue;
        for (entry *c : it->second) {
            // Skips an entry already collected. In a loop of parent keys it would otherwise be
            // queued forever and later deleted twice.
            if (!seen.insert(c).second) continue;
            subtree.push_back(c);
            pending.push_back(c->key);
        }
    }
    if (self) subtree.insert(subtree.begin(), self);
    // Deletion starts only after the whole subtree is collected, because index and pending hold
    // views into the entries. Going backwards destroys children before their parents, so a window
    // has lost its registered children by the time its own object goes.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        unlink(*it);
        delete *it;
    }
}

std::vector<std::string> slist::list(const std::string &key) const {
    std::vector<std::string> lines;
    const entry *top = find(key);
    if (!top) return lines;
    // A number outside 0..6 is shown as "?", which keeps the table index in bounds.
    auto kind_name = [](int16_t k) { return Windowname[k >= 0 && k <= 6 ? k : 0]; };
    lines.push_back(std::string(kind_name(top->kind)) + " " + top->key);
    const auto index = children();
    // Static, so that a frame can point to this empty list for an entry without children.
    static const std::vector<entry *> none;
    auto children_of = [&](const entry *e) -> const std::vector<entry *> & {
        auto it = index.find(e->key);
        return it == index.end() ? none : it->second;
    };
    struct Frame {
        const std::vector<entry *> *kids;
        size_t at;
        size_t depth;
    };
    // An explicit stack replaces recursion, so depth is not bound by the C stack, and seen ends a
    // loop of parent keys.
    std::unordered_set<const entry *> seen{top};
    std::vector<Frame> stack{{&children_of(top), 0, 0}};
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.at == f.kids->size()) {
            stack.pop_back();
            continue;
        }
        const entry *c = (*f.kids)[f.at++];
        if (!seen.insert(c).second) continue;
        // Copied because push_back may move the stack's storage; f must not be used after it.
        const size_t depth = f.depth;
        // The top line has no indent, its children have two spaces, and each further level adds
        // one: "Dialog D", then "  Button B", then three spaces for an item inside B.
        lines.push_back("  " + std::string(depth, ' ') + kind_name(c->kind) + " " + c->key);
        stack.push_back({&children_of(c), 0, depth + 1});
    }
    return lines;
}

void slist::clear() {
    while (head_) {
        entry *e = head_;
        unlink(e);
        delete e;
    }
}

// ---- callbacks ----------------------------------------------------------------------------
void run_dialog_callback(const std::shared_ptr<DialogCallback> &cbp, bool scroll) {
    std::shared_ptr<DialogCallback> cb = cbp; // the window may go while its callback runs
    // A set busy mark means these same instructions are already running further up the stack, so
    // the new event is dropped, not queued.
    if (!cb || cb->busy) return;
    // A guard object, so that the marks are undone however do_execution is left, an exception
    // included.
    struct Running {
        std::shared_ptr<DialogCallback> cb;
        bool scroll;
        int16_t save_yield_flag;
        Running(std::shared_ptr<DialogCallback> c, bool s)
            : cb(std::move(c)), scroll(s), save_yield_flag(yield_flag) {
            cb->busy = 1;
            if (scroll) yield_flag = 0;
            dialog_callback_depth++;
        }
        ~Running() {
            // The depth drops first so that the test below sees 0 when the outermost callback
            // ends. callbacks_done comes last, after the busy mark and the yield flag are back to
            // their idle state.
            dialog_callback_depth--;
            if (scroll) yield_flag = save_yield_flag;
            cb->busy = 0;
            if (dialog_callback_depth == 0) dialog_host().callbacks_done();
        }
    } running(cb, scroll);
    do_execution(cb->text);
}

// ---- the primitives -----------------------------------------------------------------------
namespace {
// Takes the inputs in order: names and texts as "print" shows them, numbers as
// non-negative integers of which the low 16 bits count. False once one is refused.
class Inputs {
  public:
    // Calls are chained, and after a refusal the later ones do nothing, so a primitive tests ok()
    // once at the end. Outputs may be partly filled by then and must not be used if ok() is false.
    explicit Inputs(NODE args) : args_(args) {}
    Inputs &text(std::string &out) {
        if (!ok_) return *this;
        out = cnv_strnode_string(args_);
        return next();
    }
    Inputs &number(int &out) {
        if (!ok_) return *this;
        NODE n = pos_int_arg(args_);
        if (throwing()) {
            ok_ = false;
            return *this;
        }
        // Keeps the result within 0..65535: 70000 becomes 4464. No negative index or coordinate
        // can therefore reach a window.
        out = int(getint(n) & 0xFFFF);
        return next();
    }
    bool ok() const { return ok_ && !throwing(); }

  private:
    Inputs &next() {
        if (throwing())
            ok_ = false;
        else
            args_ = cdr(args_);
        return *this;
    }
    NODE args_;
    bool ok_ = true;
};

// Shows the name in a message box and then raises the stopping error, so callers only have to
// return Unbound.
void refuse(const char *caption, const std::string &name) {
    host().message_box(caption, name);
    err_logo(ERR_STOPPING, NIL);
}

// Null means the refusal has already been reported; callers must not raise a second error.
DialogWindow *existing(const std::string &name) {
    DialogWindow *w = dialogboxes.get(name);
    if (!w) refuse("Does not exist", name);
    return w;
}

struct Creation {
    WindowKind kind;
    std::string parent, name, text, callback;
    int x = 0, y = 0, w = 0, h = 0;
};

NODE create_item(const Creation &c) {
    // Names are unique over the whole registry, across kinds and parents, because the later
    // primitives find a window by name alone.
    if (dialogboxes.find(c.name)) {
        refuse("Already exists", c.name);
        return Unbound;
    }
    slist::entry *pe = dialogboxes.find(c.parent);
    std::string parent_key;
    if (pe) {
        parent_key = c.parent;
    } else if (c.kind == KIND_DIALOG) {
        // A dialog whose parent is not registered belongs to the main window: it is filed under
        // "ROOT" and its spec.parent stays null. A control has no such fallback and is refused.
        parent_key = "ROOT";
    } else {
        refuse("Does not exist", c.parent);
        return Unbound;
    }
    DialogSpec spec;
    spec.kind = c.kind;
    spec.parent = pe ? pe->object.get() : nullptr;
    spec.name = c.name;
    spec.text = c.text;
    spec.rect = dialog_units_to_pixels(c.x, c.y, c.w, c.h);
    if (c.kind == KIND_BUTTON || c.kind == KIND_SCROLLBAR)
        spec.callback = std::make_shared<DialogCallback>(DialogCallback{c.callback, 0});
    std::unique_ptr<DialogWindow> object = dialog_host().create(spec);
    // Registered only once the host has delivered an object, so an entry always has a window
    // behind it.
    if (object) dialogboxes.insert(std::move(object), c.name, parent_key, c.kind);
    return Unbound;
}

// parent, name, [text,] x, y, width, height, [callback]
NODE create_control(NODE args, WindowKind kind, bool with_text, bool with_callback) {
    Creation c{kind, {}, {}, {}, {}};
    Inputs in(args);
    in.text(c.parent).text(c.name);
    if (with_text) in.text(c.text);
    // The order of these reads is the order of the primitive's inputs, with the text before the
    // numbers and the callback after them. Nothing is created until all of them are accepted.
    in.number(c.x).number(c.y).number(c.w).number(c.h);
    if (with_callback) in.text(c.callback);
    if (!in.ok()) return Unbound;
    return create_item(c);
}

// Serves the delete primitive of every kind. The entry's kind is not compared, and everything
// registered below the name goes with it.
NODE delete_item(NODE args) {
    std::string name;
    if (!Inputs(args).text(name).ok()) return Unbound;
    if (!existing(name)) return Unbound;
    dialogboxes.zap(name);
    return Unbound;
}

// name, text: hands the text to the window
template <class F> NODE with_text(NODE args, F f) {
    std::string name, text;
    if (!Inputs(args).text(name).text(text).ok()) return Unbound;
    if (DialogWindow *w = existing(name)) f(*w, text);
    return Unbound;
}

template <class F> NODE with_number(NODE args, F f) {
    std::string name;
    int n = 0;
    if (!Inputs(args).text(name).number(n).ok()) return Unbound;
    if (DialogWindow *w = existing(name)) f(*w, n);
    return Unbound;
}

// Empty until the first setcursorwait, which lets setcursorarrow tell that there is nothing to
// restore.
std::optional<DialogCursor> hCursorSave;
DialogCursor hCursorCurrent = DialogCursor::Arrow;
} // namespace

// dialogcreate parent name title x y width height
NODE ldialogcreate(NODE args) {
    Creation c{KIND_DIALOG, {}, {}, {}, {}};
    if (!Inputs(args)
             .text(c.parent)
             .text(c.name)
             .text(c.text)
             .number(c.x)
             .number(c.y)
             .number(c.w)
             .number(c.h)
             .ok())
        return Unbound;
    return create_item(c);
}

// dialogmode name mode: every mode shows the window modeless; an unknown name is ignored.
NODE ldialogmode(NODE args) {
    std::string name;
    int mode = 0;
    if (!Inputs(args).text(name).number(mode).ok()) return Unbound;
    if (DialogWindow *w = dialogboxes.get(name)) w->show();
    return Unbound;
}

NODE ldialogdelete(NODE args) { return delete_item(args); }
NODE llistboxdelete(NODE args) { return delete_item(args); }
NODE lcomboboxdelete(NODE args) { return delete_item(args); }
NODE lstaticdelete(NODE args) { return delete_item(args); }
NODE lbuttondelete(NODE args) { return delete_item(args); }
NODE lscrollbardelete(NODE args) { return delete_item(args); }

NODE llistboxcreate(NODE args) { return create_control(args, KIND_LISTBOX, false, false); }
NODE lcomboboxcreate(NODE args) { return create_control(args, KIND_COMBOBOX, false, false); }
NODE lstaticcreate(NODE args) { return create_control(args, KIND_STATIC, true, false); }
NODE lbuttoncreate(NODE args) { return create_control(args, KIND_BUTTON, true, true); }
NODE lscrollbarcreate(NODE args) { return create_control(args, KIND_SCROLLBAR, false, true); }

// listboxgetselect name: the selected line, or no output without a selection
NODE llistboxgetselect(NODE args) {
    std::string name, line;
    if (!Inputs(args).text(name).ok()) return Unbound;
    DialogWindow *w = existing(name);
    if (!w || !w->selection(line)) return Unbound;
    return make_strnode_utf8(cap_chars(line, text_limit));
}

// Selects the top line after each addition. In the model's combo box this also replaces the edit
// text: adding "pear" and then "apple" leaves "apple" there.
NODE llistboxaddstring(NODE args) {
    return with_text(args, [](DialogWindow &w, const std::string &t) {
        w.add_string(t);
        w.select(0);
    });
}

NODE llistboxdeletestring(NODE args) {
    return with_number(args, [](DialogWindow &w, int i) {
        w.delete_string(i);
        // Brings the selection back to an existing line after the removal, or to none when the
        // list is now empty.
        w.select(0);
    });
}

// comboboxgettext name: the edit field's text as a list
NODE lcomboboxgettext(NODE args) {
    std::string name;
    if (!Inputs(args).text(name).ok()) return Unbound;
    DialogWindow *w = existing(name);
    if (!w) return Unbound;
    NodeRef word(make_strnode_utf8(w->text()));
    NodeRef list(parser(word, false));
    return list.release_uncounted();
}

NODE lcomboboxsettext(NODE args) {
    return with_text(args, [](DialogWindow &w, const std::string &t) { w.set_text(t); });
}

NODE lcomboboxaddstring(NODE args) { return llistboxaddstring(args); }
NODE lcomboboxdeletestring(NODE args) { return llistboxdeletestring(args); }

NODE lstaticupdate(NODE args) {
    return with_text(args, [](DialogWindow &w, const std::string &t) { w.set_text(t); });
}

// scrollbarset name low high position
NODE lscrollbarset(NODE args) {
    std::string name;
    int low = 0, high = 0, pos = 0;
    if (!Inputs(args).text(name).number(low).number(high).number(pos).ok()) return Unbound;
    if (DialogWindow *w = existing(name)) {
        // The range must be set first, since the position is clamped to it. From the initial
        // 0..100, setting 200 300 250 ends at 250; in the other order 250 would be cut to 100 and
        // then raised to 200.
        w->set_range(low, high);
        w->set_position(pos);
    }
    return Unbound;
}

NODE lscrollbarget(NODE args) {
    std::string name;
    if (!Inputs(args).text(name).ok()) return Unbound;
    DialogWindow *w = existing(name);
    if (!w) return Unbound;
    return make_intnode(w->position());
}

// debugwindows name: the subtree's lines go straight to the console, like the history lines
NODE ldebugwindows(NODE args) {
    std::string name;
    if (!Inputs(args).text(name).ok()) return Unbound;
    if (!existing(name)) return Unbound;
    flush_console();
    for (const std::string &line : dialogboxes.list(name))
        host().console_write(line + "\n");
    return Unbound;
}

// messagebox title text
NODE lmessagebox(NODE args) {
    std::string title, text;
    if (!Inputs(args).text(title).text(text).ok()) return Unbound;
    host().message_box(title, text);
    return Unbound;
}

// setcursorwait: the cursor it replaces is kept, even when that is the wait cursor itself
NODE lsetcursorwait(NODE) {
    hCursorSave = hCursorCurrent;
    hCursorCurrent = DialogCursor::Wait;
    dialog_host().set_cursor(hCursorCurrent);
    return Unbound;
}

NODE lsetcursorarrow(NODE) {
    // The saved cursor is not cleared, so repeated calls restore the same one. After two
    // setcursorwait calls in a row the saved cursor is Wait, and that is what this sets.
    if (hCursorSave) {
        hCursorCurrent = *hCursorSave;
        dialog_host().set_cursor(hCursorCurrent);
    }
    return Unbound;
}
