// Windows built by Logo programs, without a window system: the registry `slist` (a ring
// of named entries with parent links), the primitives that create, change, query and
// delete the windows, "messagebox" and the cursor primitives, and `DialogHost`, the narrow
// interface through which they reach real windows. The desktop program installs a Qt
// DialogHost; without one a headless model keeps each control's lines, text and position,
// so programs using these primitives still run in the terminal program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/mem.h"

enum WindowKind : int16_t {
    KIND_UNKNOWN = 0,
    KIND_DIALOG = 1,
    KIND_STATIC = 2,
    KIND_LISTBOX = 3,
    KIND_COMBOBOX = 4,
    KIND_BUTTON = 5,
    KIND_SCROLLBAR = 6,
};
// The kind names the listing uses, by kind number.
extern const char *const Windowname[7];

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};
// A scroll bar lies horizontally only when it is wider than high.
inline bool scrollbar_horizontal(const PixelRect &r) { return r.h < r.w; }

// Sort order of list box and combo box lines: letter case ignored, ties in the order added.
bool line_before(const std::string &a, const std::string &b);

// One window object made by a DialogHost. Destroying it closes the window and its child
// windows. Operations a kind of window has no use for do nothing.
class DialogWindow {
  public:
    virtual ~DialogWindow() = default;
    virtual void show() {}                          // "dialogmode"
    virtual void set_text(const std::string &) {}   // caption, label, edit field
    virtual std::string text() const { return {}; } // a combo box's edit field
    virtual void add_string(const std::string &) {} // takes its sorted place
    virtual void delete_string(int) {}              // an index out of range is ignored
    virtual void select(int) {}                     // also fills a combo box's edit field
    virtual bool selection(std::string &) const { return false; }
    virtual void set_range(int, int) {}
    virtual void set_position(int) {}
    virtual int position() const { return 0; }
};

struct DialogSpec;

// What the terminal program has in place of windows: each control's state, kept so that
// programs read back what they set (list lines in their sorted order, the selection, a
// combo box's text, a scroll bar's range and position). A front end whose windows show
// this state elsewhere (the web page) builds on it.
class DialogModel : public DialogWindow {
  public:
    explicit DialogModel(const DialogSpec &s);
    void set_text(const std::string &t) override { text_ = t; }
    std::string text() const override { return kind_ == KIND_COMBOBOX ? text_ : std::string(); }
    void add_string(const std::string &t) override;
    void delete_string(int i) override;
    void select(int i) override;
    bool selection(std::string &line) const override;
    void set_range(int low, int high) override;
    void set_position(int p) override;
    int position() const override { return pos_; }

  protected:
    bool has_lines() const { return kind_ == KIND_LISTBOX || kind_ == KIND_COMBOBOX; }
    WindowKind kind_;
    std::string text_;
    std::vector<std::string> lines_;
    int selected_ = -1;
    int low_ = 0, high_ = 100, pos_ = 0;
};

// The instructions of a button or scroll bar, and its busy mark. Shared, so a callback
// that deletes its own window still finds them when it returns.
struct DialogCallback {
    std::string text;
    int16_t busy = 0;
};

struct DialogSpec {
    WindowKind kind = KIND_UNKNOWN;
    DialogWindow *parent = nullptr; // the parent item's window; none: the main window
    std::string name;
    std::string text;                         // a dialog's title, a button's label, a static's text
    PixelRect rect;                           // a dialog's on the screen, a control's in its parent
    std::shared_ptr<DialogCallback> callback; // buttons and scroll bars
};

enum class DialogCursor { Arrow, Wait };

inline DialogModel::DialogModel(const DialogSpec &s) : kind_(s.kind), text_(s.text) {}

class DialogHost {
  public:
    virtual ~DialogHost() = default;
    // The size in pixels of a Commander button, which is 34 x 10 dialog units.
    virtual void button_size(int &x, int &y) = 0;
    // Makes the window, visible at once. Never null.
    virtual std::unique_ptr<DialogWindow> create(const DialogSpec &spec) = 0;
    virtual void set_cursor(DialogCursor) {}
    // The outermost dialog callback has returned: windows closed meanwhile may now go.
    virtual void callbacks_done() {}
};

void set_dialog_host(DialogHost *h); // nullptr: the headless model
DialogHost &dialog_host();

// Dialog units to pixels with the measured button size (truncated, like the window system).
PixelRect dialog_units_to_pixels(int x, int y, int w, int h);

// The registry. Names are compared exactly, letter case included.
class slist {
  public:
    struct entry {
        entry *next = nullptr, *prev = nullptr;
        std::string key, parent_key;
        int16_t kind = KIND_UNKNOWN;
        std::unique_ptr<DialogWindow> object;
    };
    slist() = default;
    slist(const slist &) = delete;
    slist &operator=(const slist &) = delete;
    ~slist() { clear(); }

    // The first entry becomes the head; later ones go right after it.
    void insert(std::unique_ptr<DialogWindow> object, const std::string &key,
                const std::string &parent_key, int16_t kind);
    entry *find(const std::string &key) const;
    DialogWindow *get(const std::string &key) const;
    // The name of the first entry whose parent key is `key`, or nullptr.
    const std::string *getparent(const std::string &key) const;
    // Drops the entry of `key` and every entry below it, closing their windows.
    void zap(const std::string &key);
    // The listing lines of the subtree of `key` ("debugwindows"); none when it is missing.
    std::vector<std::string> list(const std::string &key) const;
    void clear();
    bool empty() const { return head_ == nullptr; }

  private:
    void unlink(entry *e);
    std::unordered_map<std::string_view, std::vector<entry *>> children() const;
    entry *head_ = nullptr;
};

extern slist dialogboxes;

// Runs a button's or scroll bar's instructions as a command line, unless they are running
// already. A scroll callback runs with yielding off, so no event can start another.
void run_dialog_callback(const std::shared_ptr<DialogCallback> &cb, bool scroll);
// The number of dialog callbacks running, nested.
extern int dialog_callback_depth;

NODE ldialogcreate(NODE args);
NODE ldialogmode(NODE args);
NODE ldialogdelete(NODE args);
NODE llistboxcreate(NODE args);
NODE llistboxdelete(NODE args);
NODE llistboxgetselect(NODE args);
NODE llistboxaddstring(NODE args);
NODE llistboxdeletestring(NODE args);
NODE lcomboboxcreate(NODE args);
NODE lcomboboxdelete(NODE args);
NODE lcomboboxgettext(NODE args);
NODE lcomboboxsettext(NODE args);
NODE lcomboboxaddstring(NODE args);
NODE lcomboboxdeletestring(NODE args);
NODE lstaticcreate(NODE args);
NODE lstaticupdate(NODE args);
NODE lstaticdelete(NODE args);
NODE lbuttoncreate(NODE args);
NODE lbuttondelete(NODE args);
NODE lscrollbarcreate(NODE args);
NODE lscrollbarset(NODE args);
NODE lscrollbarget(NODE args);
NODE lscrollbardelete(NODE args);
NODE ldebugwindows(NODE args);
NODE lmessagebox(NODE args);
NODE lsetcursorwait(NODE args);
NODE lsetcursorarrow(NODE args);
