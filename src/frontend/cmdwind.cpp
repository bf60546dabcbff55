// The Commander window and the console output shown in its history.
#include "frontend/cmdwind.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "core/init.h"
#include "core/logodata.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "frontend/main.h"
#include "frontend/mainwind.h"
#include "frontend/statwind.h"
#include "frontend/wiring.h"

// Set to 1 at the end of the window's constructor and back to 0 at the start of its destructor. In
// between, putcombobox adds lines to the history; outside that span it drops them, so output can't
// reach a list that is half built or going away.
int Command_OK = 0;

namespace {
constexpr size_t console_line_limit = 254;

// All history lines are one size (which keeps a long history quick), as wide as the
// widest line shown, so the horizontal scroll bar reaches the end of every line.
class HistoryLines : public QStyledItemDelegate {
  public:
    HistoryLines(QObject *parent, const int &widest)
        : QStyledItemDelegate(parent), widest_(widest) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        const int margin =
            2 * (option.widget
                     ? option.widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1
                     : 4);
        s.setWidth(std::max(s.width(), widest_ + margin));
        return s;
    }

  private:
    const int &widest_;
};
} // namespace

// A window of its own, not the main window's child: the console prompt, modal to the main
// window, leaves the Commander's buttons usable (Halt gives the prompt up).
TMyCommandWindow::TMyCommandWindow(TMyWindow *) : QWidget(nullptr, Qt::Window) {
    setObjectName("DIALOGCOMMAND");
    setWindowTitle("Commander");
    list_ = new QListWidget(this);
    list_->setObjectName(QString::number(int(CommanderControl::History)));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    // A line wider than the list is scrolled to, never cut short.
    list_->setTextElideMode(Qt::ElideNone);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setItemDelegate(new HistoryLines(list_, widest_));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::number(int(CommanderControl::Input)));
    execute_ =
        make_button(CommanderControl::Execute, "Execute", &TMyCommandWindow::DoButtonExecute);
    halt_ = make_button(CommanderControl::Halt, "Halt", &TMyCommandWindow::DoButtonHalt);
    trace_ = make_button(CommanderControl::Trace, ev.traceflag ? "UnTrace" : "Trace",
                         &TMyCommandWindow::DoButtonTrace);
    pause_ = make_button(CommanderControl::Pause, "Pause", &TMyCommandWindow::DoButtonPause);
    status_ = make_button(CommanderControl::Status, status_flag ? "NoStatus" : "Status",
                          &TMyCommandWindow::DoButtonStatus);
    yield_ = make_button(CommanderControl::Yield, yield_flag ? "NoYield" : "Yield",
                         &TMyCommandWindow::DoButtonYield);
    reset_ = make_button(CommanderControl::Reset, "Reset", &TMyCommandWindow::DoButtonReset);
    execute_->setDefault(true);

    connect(edit_, &QLineEdit::returnPressed, this,
            [this] { guarded([&] { DoButtonExecute(); }); });
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { guarded([&] { DoListBoxSelect(); }); });
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this] { guarded([&] { DoListBoxDoubleClick(); }); });
    flush_timer_.setSingleShot(true);
    flush_timer_.setInterval(16);
    connect(&flush_timer_, &QTimer::timeout, this, [this] { guarded([&] { flush_history(); }); });
    edit_->installEventFilter(this);
    list_->installEventFilter(this);

    // The small buttons share one size, wide enough for every label they take.
    for (const char *label :
         {"Halt", "Trace", "UnTrace", "Pause", "Status", "NoStatus", "NoYield", "Yield", "Reset"}) {
        QPushButton probe(label);
        Xbutton = std::max(Xbutton, probe.sizeHint().width());
        Ybutton = std::max(Ybutton, probe.sizeHint().height());
    }
    const int e = edit_->sizeHint().height();
    setMinimumSize(2 * Xbutton + 60, 3 * Ybutton + e + 8);
    WMSize();
    edit_->setFocus();
    Command_OK = 1;
}

TMyCommandWindow::~TMyCommandWindow() {
    // Cleared first, so a line printed from here on is dropped by putcombobox.
    Command_OK = 0;
    const Placement p = placement_of(this);
    // A minimized window, or one whose width and height are both 36, is not recorded, so the
    // placement written earlier stays.
    if (!isMinimized() && !(p.w == 36 && p.h == 36)) write_placement("Commander", p);
}

// The main window's menus, in a bar of the Commander's own: reachable, shortcuts and all,
// while the Commander has the focus.
void TMyCommandWindow::share_menus(QMenuBar *main_menus) {
    if (!menus_) menus_ = new QMenuBar(this);
    menus_->clear();
    for (QAction *menu : main_menus->actions())
        menus_->addAction(menu);
    setMinimumHeight(3 * Ybutton + edit_->sizeHint().height() + 8 + menus_->sizeHint().height());
    WMSize();
}

QString TMyCommandWindow::word_at_cursor() const {
    const QString text = edit_->text();
    auto in_word = [&](qsizetype i) {
        const QChar c = text[i];
        return !c.isSpace() && !QStringLiteral("[](){}\"").contains(c);
    };
    qsizetype from = edit_->cursorPosition(), to = from;
    while (from > 0 && in_word(from - 1))
        from--;
    while (to < text.size() && in_word(to))
        to++;
    return text.mid(from, to - from);
}

QPushButton *TMyCommandWindow::make_button(CommanderControl id, const char *text,
                                           void (TMyCommandWindow::*fn)()) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::number(int(id)));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, fn] { guarded([&] { (this->*fn)(); }); });
    return b;
}

// ---- layout -------------------------------------------------------------------------------
void TMyCommandWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    WMSize();
}

// Below the menu bar (when there is one) the controls keep their places.
void TMyCommandWindow::WMSize() {
    const int m = menus_ ? menus_->sizeHint().height() : 0;
    if (menus_) menus_->setGeometry(0, 0, width(), m);
    const int W = width(), H = height(), b = Xbutton, h = Ybutton;
    const int e = edit_->sizeHint().height();
    list_->setGeometry(4, m + 1, W - 2 * b - 10, H - m - e - 5);
    edit_->setGeometry(4, H - e - 2, W - 2 * b - 10, e);
    halt_->setGeometry(W - 2 * b - 4, m + 1, b, h);
    trace_->setGeometry(W - b - 4, m + 1, b, h);
    pause_->setGeometry(W - 2 * b - 4, m + h + 1, b, h);
    status_->setGeometry(W - b - 4, m + h + 1, b, h);
    yield_->setGeometry(W - 2 * b - 4, m + 2 * h + 1, b, h);
    reset_->setGeometry(W - b - 4, m + 2 * h + 1, b, h);
    execute_->setGeometry(W - 2 * b - 4, H - e - 2, 2 * b, e);
}

// ---- console output -----------------------------------------------------------------------
void TMyCommandWindow::console_write(std::string_view utf8) {
    for (char32_t c : utf8_to_u32(utf8))
        putcombochar(c);
}

// combo_buff keeps an unfinished line between calls; its text appears only when a newline comes or
// the line overflows. Two newlines in a row add an empty item.
void TMyCommandWindow::putcombochar(char32_t c) {
    if (c == '\n') {
        putcombobox(QString::fromUcs4(combo_buff.data(), qsizetype(combo_buff.size())));
        combo_buff.clear();
    } else if (c == '\r') {
        return; // a list line has no use for it
    } else if (combo_buff.size() < console_line_limit) {
        combo_buff.push_back(c);
    } else {
        // The buffer is full: show it and start the next line with the character that didn't fit.
        // 300 characters and a newline give items of 254 and 46; exactly 254 and a newline give
        // one item, with no blank one after it.
        putcombobox(QString::fromUcs4(combo_buff.data(), qsizetype(combo_buff.size())));
        combo_buff.assign(1, c);
    }
}

QString TMyCommandWindow::pending_line() const {
    return QString::fromUcs4(combo_buff.data(), qsizetype(combo_buff.size()));
}

// Lines wait in `pending_` and join the list in one step, at most once a frame while a
// command line runs (and at once when it ends), so printing costs little per line.
void TMyCommandWindow::putcombobox(const QString &line) {
    if (!Command_OK) return;
    pending_.append(line);
    // Only the newest lines can be shown; the oldest go in bulk, which keeps a line cheap
    // even when a program prints millions of them without yielding.
    if (pending_.size() >= 2 * max_history_lines)
        pending_.remove(0, pending_.size() - max_history_lines);
    if (!flush_timer_.isActive()) flush_timer_.start();
}

void TMyCommandWindow::flush_history() {
    flush_timer_.stop();
    if (pending_.isEmpty()) return;
    if (pending_.size() > max_history_lines)
        pending_.remove(0, pending_.size() - max_history_lines);
    const qsizetype overflow = list_->count() + pending_.size() - max_history_lines;
    if (overflow > 0)
        list_->model()->removeRows(0, int(std::min<qsizetype>(overflow, list_->count())));
    const QFontMetrics metrics = list_->fontMetrics();
    for (const QString &line : pending_)
        widest_ = std::max(widest_, metrics.horizontalAdvance(line));
    list_->addItems(pending_);
    pending_.clear();
    list_->scrollToBottom();
}

void TMyCommandWindow::clearcombobox() {
    pending_.clear();
    widest_ = 0;
    list_->clear();
}

QString TMyCommandWindow::last_line() {
    flush_history();
    return list_->count() ? list_->item(list_->count() - 1)->text() : QString();
}

// ---- controls -----------------------------------------------------------------------------
void TMyCommandWindow::DoButtonExecute() {
    const QString text = edit_->text();
    edit_->clear();
    if (!text.isEmpty()) {
        putcombobox(text);
        ev.eval_count = 0;
        if (MainWindowx && MainWindowx->status_window())
            MainWindowx->status_window()->update_status_evals();
        do_execution(text.toStdString());
        flush_history();
        if (MainWindowx) {
            if (MainWindowx->status_window()) MainWindowx->status_window()->update_status_evals();
            MainWindowx->after_toplevel();
        }
    }
    if (!JustDidEdit) edit_->setFocus();
    JustDidEdit = 0;
}

void TMyCommandWindow::DoButtonHalt() {
    edit_->setFocus();
    // With halt_flag at zero or below, the click only moves the focus and no halt is requested.
    if (halt_flag <= 0) return;
    // Must come before abandon_input, so the halt is already requested when the waiting prompt
    // gives up.
    request_halt();
    // A console prompt waiting for a line gives up, so the halt is served at once.
    if (MainWindowx) MainWindowx->abandon_input();
}

void TMyCommandWindow::DoButtonPause() {
    edit_->setFocus();
    request_pause();
}

void TMyCommandWindow::DoButtonTrace() {
    ev.traceflag = ev.traceflag ? 0 : 1;
    trace_->setText(ev.traceflag ? "UnTrace" : "Trace");
    edit_->setFocus();
}

void TMyCommandWindow::DoButtonStatus() {
    if (!MainWindowx) return;
    // The button's label isn't touched here; it changes through set_status_label. Only closing
    // puts the focus back in the input line.
    if (status_flag) {
        MainWindowx->MyPopupStatusKill();
        edit_->setFocus();
    } else {
        MainWindowx->MyPopupStatus();
    }
}

void TMyCommandWindow::DoButtonYield() {
    yield_flag = yield_flag ? 0 : 1;
    set_yield_label(yield_flag != 0);
    edit_->setFocus();
}

void TMyCommandWindow::DoButtonReset() {
    graphics_reset();
    edit_->setFocus();
}

void TMyCommandWindow::DoListBoxSelect() {
    SelectedText.clear();
    const QList<QListWidgetItem *> sel = list_->selectedItems();
    // Losing the selection forgets SelectedText but leaves the input line as it is.
    if (sel.isEmpty()) return;
    SelectedText = sel.front()->text();
    edit_->setText(SelectedText);
}

void TMyCommandWindow::DoListBoxDoubleClick() {
    SelectedText.clear();
    // The text is copied into the input line before running, because the run adds history lines
    // and may delete this very item. DoButtonExecute then echoes it as a new last line.
    if (QListWidgetItem *item = list_->currentItem()) edit_->setText(item->text());
    DoButtonExecute();
}

void TMyCommandWindow::set_status_label(bool shown) {
    status_->setText(shown ? "NoStatus" : "Status");
}

void TMyCommandWindow::set_yield_label(bool yielding) {
    yield_->setText(yielding ? "NoYield" : "Yield");
}

// Up or Down in the input line moves into the history; Left or Right there comes back.
bool TMyCommandWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == edit_ && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            list_->setFocus();
            // Up starts at the newest line; the list's own keys then go to older ones.
            flush_history();
            if (list_->count() && (key == Qt::Key_Up || list_->currentRow() < 0)) {
                list_->setCurrentRow(list_->count() - 1);
                DoListBoxSelect();
                return true;
            }
        } else if (watched == list_ && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            edit_->setFocus();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Closing the console closes the program, through the main window's close check.
void TMyCommandWindow::closeEvent(QCloseEvent *event) {
    event->ignore();
    if (TMyWindow *w = MainWindowx)
        QMetaObject::invokeMethod(
            w, [w] { w->close(); }, Qt::QueuedConnection);
}
