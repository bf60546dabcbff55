// The Status window and its update routines.
#include "frontend/statwind.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>

#include "eval/eval.h"
#include "frontend/main.h"
#include "frontend/mainwind.h"
#include "frontend/wiring.h"
#include "graphics/graphwin.h"

int status_flag = 0;

namespace {
// The values pass through C varargs unchecked, so each must match its conversion; that is why the
// colour parts are cast to int for %d. Text beyond 255 bytes is cut off.
QString format(const char *fmt, auto... values) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, values...);
    return QString::fromUtf8(buf);
}

// The id serves twice: as the value label's object name and as its key in `values_`.
struct Line {
    const char *label;
    int id;
};
// An initializer_list doesn't own its elements. They live as long as the local `groups` array in
// the constructor, so a Group must not be kept beyond it.
struct Group {
    const char *heading;
    std::initializer_list<Line> lines;
};
} // namespace

// The window hints leave a title bar without a close button. `surface` is kept by reference and
// read at each update, so it must outlive this window.
TMyStatusWindow::TMyStatusWindow(QWidget *parent, const tessaly::graphics::Surface &surface)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      surface_(surface) {
    setObjectName("DIALOGSTATUS");
    setWindowTitle("Status");
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    const Group groups[] = {
        {"Pen", {{"Contact:", 506}, {"Width:", 508}, {"Style:", 509}}},
        {"Font", {{"Name:", 501}, {"Size:", 502}, {"Weight:", 534}}},
        {"Turtle", {{"Position X,Y:", 503}, {"Heading:", 504}, {"Visability:", 505}}},
        {" Color",
         {{"Pen(R,G,B):", 507},
          {"Flood(R,G,B):", 535},
          {"Screen(R,G,B):", 536},
          {"Palette use:", 537}}},
        {"Kernel", {{"Calls:", 575}}},
    };
    for (const Group &g : groups) {
        auto *box = new QGroupBox(g.heading, this);
        box->setAlignment(Qt::AlignHCenter);
        auto *form = new QFormLayout(box);
        for (const Line &l : g.lines) {
            // Qt's parent chain owns the label; `values_` only borrows the pointer for set() and
            // value().
            auto *value = new QLabel(box);
            value->setObjectName(QString::number(l.id));
            value->setMinimumWidth(110);
            form->addRow(l.label, value);
            values_[l.id] = value;
        }
        layout->addWidget(box);
    }
    // Ties the dialog to its layout's size hint: it grows when a value gets longer than its
    // label's minimum width, and the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// An id without a label is ignored, so a mistyped number in an update routine shows up only as a
// line that stays blank.
void TMyStatusWindow::set(int id, const QString &text) {
    auto it = values_.find(id);
    if (it != values_.end()) it->second->setText(text);
}

// An unknown id gives a null string, which compares equal to the text of a label not yet filled.
QString TMyStatusWindow::value(int id) const {
    auto it = values_.find(id);
    return it == values_.end() ? QString() : it->second->text();
}

// A nonzero `current_vis` means the pen is up, the reverse of what the name suggests.
void TMyStatusWindow::update_status_pencontact() {
    set(506, surface_.pen.current_vis ? "Up" : "Down");
}
void TMyStatusWindow::update_status_penwidth() { set(508, format("%d", surface_.pen.width)); }
// Erasing is tested first, so it hides the write mode: a pen in erase mode shows "Erase" even when
// its write mode is reverse.
void TMyStatusWindow::update_status_penstyle() {
    const auto &p = surface_.pen;
    set(509, p.in_erase_mode                                           ? "Erase"
             : p.current_write_mode == tessaly::graphics::reverse_mode ? "Reverse"
                                                                       : "Normal");
}
void TMyStatusWindow::update_status_fontname() {
    set(501, QString::fromStdString(surface_.textfont));
}
void TMyStatusWindow::update_status_fontsize() { set(502, format("%d", surface_.textsize)); }
void TMyStatusWindow::update_status_fontwieght() { set(534, format("%d", surface_.textweight)); }
// Turtle values come from current_turtle(), not from `surface_`. Two decimals are always shown: x
// 0.5 and y -100 read "0.50,-100.00".
void TMyStatusWindow::update_status_turtleposition() {
    const TurtleView t = current_turtle();
    set(503, format("%1.2f,%1.2f", t.x, t.y));
}
void TMyStatusWindow::update_status_turtleheading() {
    set(504, format("%1.2f", current_turtle().heading));
}
void TMyStatusWindow::update_status_turtlevisability() {
    set(505, current_turtle().shown ? "Shown" : "Hidden");
}
void TMyStatusWindow::update_status_pencolor() {
    const auto &p = surface_.pen;
    set(507, format("%d,%d,%d", int(p.dpenr), int(p.dpeng), int(p.dpenb)));
}
// The pen record holds three colours side by side: plain names for the pen, an `f` prefix for the
// flood colour and an `s` prefix for the screen colour.
void TMyStatusWindow::update_status_floodcolor() {
    const auto &p = surface_.pen;
    set(535, format("%d,%d,%d", int(p.fdpenr), int(p.fdpeng), int(p.fdpenb)));
}
void TMyStatusWindow::update_status_screencolor() {
    const auto &p = surface_.pen;
    set(536, format("%d,%d,%d", int(p.sdpenr), int(p.sdpeng), int(p.sdpenb)));
}
void TMyStatusWindow::update_status_paletteuse() {
    // The canvas is true colour: there is never a palette to count.
    set(537, tessaly::graphics::EnablePalette ? format("%d", 0) : QString("N/A"));
}
void TMyStatusWindow::update_status_evals() { set(575, format("%d", int(ev.eval_count))); }

// Fills every label without waiting for a change; the constructor leaves them blank, so a new
// window needs this call before it shows anything.
void TMyStatusWindow::update_all() {
    update_status_turtleposition();
    update_status_pencolor();
    update_status_floodcolor();
    update_status_screencolor();
    update_status_paletteuse();
    update_status_penwidth();
    update_status_turtleheading();
    update_status_penstyle();
    update_status_pencontact();
    update_status_turtlevisability();
    update_status_fontsize();
    update_status_fontwieght();
    update_status_fontname();
    update_status_evals();
}

// QDialog::reject is not called; closing is handed to the main window, which holds the pointer to
// this one. When there is no main window, or it holds another status window, Escape does nothing.
void TMyStatusWindow::reject() {
    if (MainWindowx && MainWindowx->status_window() == this) MainWindowx->MyPopupStatusKill();
}
