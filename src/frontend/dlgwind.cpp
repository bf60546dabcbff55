// Program-built dialogs on Qt widgets (see dlgwind.h).
#include "frontend/dlgwind.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>

#include "frontend/cmdwind.h"
#include "frontend/main.h"
#include "frontend/mainwind.h"
#include "frontend/statwind.h"

namespace {
// Turns dialog requests into Qt widgets and runs a program's callbacks when the user works them.
// TMxDialogHost::create builds a widget and returns a QtDialogWindow holder, through which later
// calls set text, lines or positions. Buttons and scroll bars start their callbacks through
// run_callback. Destroying a holder hands its widget to retire, which hides it at once but puts
// off deletion while a dialog callback is running, so a callback can erase the very window it was
// started from. Holders find the host through the pointer below, which the host sets and clears.
TMxDialogHost *installed = nullptr;

QString qs(const std::string &utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Window-system coordinates stay within 16 bits; a top-level window no larger than the
// screen, so no size a program asks for can exhaust memory.
QRect bounded(const PixelRect &r, bool top_level) {
    // With 1920 usable pixels across the screen, a requested width of 50000 becomes 32767 here and
    // 1920 below for a top-level window; a child control keeps the 32767 and may also be 0 wide.
    constexpr int lim = 32767;
    int w = std::clamp(r.w, 0, lim), h = std::clamp(r.h, 0, lim);
    if (top_level) {
        QSize most(4096, 4096);
        if (QScreen *s = QGuiApplication::primaryScreen()) most = s->availableGeometry().size();
        w = std::clamp(w, 1, std::max(1, most.width()));
        h = std::clamp(h, 1, std::max(1, most.height()));
    }
    return {std::clamp(r.x, -lim, lim), std::clamp(r.y, -lim, lim), w, h};
}

// Runs a callback as the Commander runs a command line, then lets a waiting close go on.
void run_callback(const std::shared_ptr<DialogCallback> &cb, bool scroll) {
    guarded([&] {
        run_dialog_callback(cb, scroll);
        if (MainWindowx) {
            if (MainWindowx->status_window()) MainWindowx->status_window()->update_status_evals();
            MainWindowx->after_toplevel();
        }
    });
}

// The registry's holder of one window object.
class QtDialogWindow : public DialogWindow {
  public:
    QtDialogWindow(WindowKind kind, QWidget *w) : kind_(kind), w_(w) {}
    ~QtDialogWindow() override {
        // w_ is already null if Qt deleted the widget along with its parent, and then there is
        // nothing to retire.
        if (w_ && installed) installed->retire(w_);
    }
    QWidget *widget() const { return w_; }

    void show() override {
        if (!w_) return;
        w_->show();
        w_->raise();
    }
    void set_text(const std::string &t) override {
        if (!w_) return;
        // List boxes and scroll bars match no branch and ignore the text; a combo box takes it in
        // its edit field.
        if (auto *b = dynamic_cast<QAbstractButton *>(w_.data()))
            b->setText(qs(t));
        else if (auto *l = dynamic_cast<QLabel *>(w_.data()))
            l->setText(qs(t));
        else if (auto *c = dynamic_cast<TMxComboBox *>(w_.data()))
            c->edit()->setText(qs(t));
        else if (kind_ == KIND_DIALOG)
            w_->setWindowTitle(qs(t));
    }
    std::string text() const override {
        auto *c = dynamic_cast<TMxComboBox *>(w_.data());
        return c ? c->edit()->text().toStdString() : std::string();
    }
    void add_string(const std::string &t) override {
        if (TMyListBox *l = lines()) l->add_sorted(qs(t));
    }
    void delete_string(int i) override {
        TMyListBox *l = lines();
        if (l && i >= 0 && i < l->count()) delete l->takeItem(i);
    }
    void select(int i) override {
        TMyListBox *l = lines();
        if (!l) return;
        // An index outside the list, such as -1, removes the selection; a combo box's edit text
        // stays as it was.
        if (i < 0 || i >= l->count()) {
            l->setCurrentRow(-1);
            l->clearSelection();
            return;
        }
        l->setCurrentRow(i);
        if (auto *c = dynamic_cast<TMxComboBox *>(w_.data()))
            c->edit()->setText(l->item(i)->text());
    }
    bool selection(std::string &line) const override {
        auto *l = dynamic_cast<TMyListBox *>(w_.data());
        // The current line can be unselected, so both are checked; the row test also keeps
        // currentItem from being null. A combo box fails the cast and gives false, with the
        // caller's string left as it was.
        if (!l || l->currentRow() < 0 || !l->currentItem()->isSelected()) return false;
        line = l->currentItem()->text().toStdString();
        return true;
    }
    void set_range(int low, int high) override {
        // A high below low collapses the range to one value: 10 and 5 give 10 to 10.
        if (auto *s = dynamic_cast<TMyScrollBar *>(w_.data()))
            s->setRange(low, std::max(low, high));
    }
    void set_position(int p) override {
        // setValue keeps the value within the range and does not emit actionTriggered, so a
        // program moving the thumb does not start the callback.
        if (auto *s = dynamic_cast<TMyScrollBar *>(w_.data())) s->setValue(p);
    }
    int position() const override {
        auto *s = dynamic_cast<TMyScrollBar *>(w_.data());
        return s ? s->value() : 0;
    }

  private:
    TMyListBox *lines() const {
        if (auto *l = dynamic_cast<TMyListBox *>(w_.data())) return l;
        if (auto *c = dynamic_cast<TMxComboBox *>(w_.data())) return c->list();
        return nullptr;
    }
    WindowKind kind_;
    // Becomes null when the widget is deleted, which turns the methods above into no-ops:
    // dynamic_cast of a null pointer gives null.
    QPointer<QWidget> w_;
};
} // namespace

// ---- the windows --------------------------------------------------------------------------
TMxWindow::TMxWindow(QWidget *parent, const QString &title)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(title);
}

// A request to close, for example from the keyboard, is refused; the window goes through retire
// when its holder is destroyed.
void TMxWindow::closeEvent(QCloseEvent *event) { event->ignore(); }

TMyListBox::TMyListBox(QWidget *parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::Box);
}

void TMyListBox::add_sorted(const QString &line) {
    const std::string key = line.toStdString();
    int at = 0;
    // Stops at the first line the new one comes before, or at the end; this relies on the list
    // already being in line_before order.
    while (at < count() && !line_before(key, item(at)->text().toStdString()))
        at++;
    insertItem(at, line);
}

TMxComboBox::TMxComboBox(QWidget *parent) : QWidget(parent) {
    edit_ = new QLineEdit(this);
    list_ = new TMyListBox(this);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Choosing a line puts it into the edit field, as in every simple combo box.
    QObject::connect(list_, &QListWidget::itemClicked, edit_,
                     [this](QListWidgetItem *item) { edit_->setText(item->text()); });
}

void TMxComboBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The edit field gives way in a low box, so the list height never goes negative: with a hint
    // of 24, height 100 leaves 76 and height 10 leaves 0.
    const int e = std::min(edit_->sizeHint().height(), height());
    edit_->setGeometry(0, 0, width(), e);
    list_->setGeometry(0, e, width(), height() - e);
}

TMyStatic::TMyStatic(QWidget *parent, const QString &text) : QLabel(parent) {
    // Without this, text that looks like markup would be rendered as rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setText(text);
}

TMyButton::TMyButton(QWidget *parent, const QString &label,
                     std::shared_ptr<DialogCallback> callback)
    : QPushButton(label, parent), callback_(std::move(callback)) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { DoClick(); });
}

void TMyButton::DoClick() { run_callback(callback_, false); }

TMyScrollBar::TMyScrollBar(QWidget *parent, Qt::Orientation orientation,
                           std::shared_ptr<DialogCallback> callback)
    : QScrollBar(orientation, parent), callback_(std::move(callback)) {
    setRange(0, 100);
    setSingleStep(1);
    setPageStep(10);
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int action) { DoAction(action); });
    // Letting the thumb go runs the callback once more, with the final position.
    connect(this, &QAbstractSlider::sliderReleased, this, [this] { DoAction(SliderMove); });
}

// The thumb has moved when the callback runs (the slider would only take the new value
// after this signal).
void TMyScrollBar::DoAction(int action) {
    if (action == SliderNoAction) return;
    setValue(sliderPosition());
    run_callback(callback_, true);
}

// ---- the host -----------------------------------------------------------------------------
TMxDialogHost::TMxDialogHost() {
    installed = this;
    set_dialog_host(this);
}

TMxDialogHost::~TMxDialogHost() {
    // Must come while the installed pointer is still set: a holder destroyed after it is cleared
    // would not pass its widget to retire.
    dialogboxes.clear();
    installed = nullptr;
    set_dialog_host(nullptr);
    // No event loop may run again to serve deleteLater.
    for (QPointer<QWidget> &w : retired_)
        delete w.data();
    if (wait_cursor_) QGuiApplication::restoreOverrideCursor();
}

void TMxDialogHost::button_size(int &x, int &y) {
    if (MainWindowx && MainWindowx->commander()) {
        // 510 is the Commander's Trace button; its real size is used unless it is missing or has
        // no extent, and then the probe's size hint stands in.
        if (auto *b = MainWindowx->commander()->findChild<QPushButton *>("510")) {
            x = b->width();
            y = b->height();
            if (x > 0 && y > 0) return;
        }
    }
    QPushButton probe("Trace");
    x = probe.sizeHint().width();
    y = probe.sizeHint().height();
}

std::unique_ptr<DialogWindow> TMxDialogHost::create(const DialogSpec &spec) {
    // A null parent, or one that is not a QtDialogWindow, gives null; a dialog then falls under
    // the main window.
    auto *holder = dynamic_cast<QtDialogWindow *>(spec.parent);
    QWidget *parent = holder ? holder->widget() : nullptr;
    const QString text = qs(spec.text);
    QWidget *w = nullptr;
    if (spec.kind == KIND_DIALOG) {
        w = new TMxWindow(parent ? parent : MainWindowx, text);
        const QRect r = bounded(spec.rect, true);
        w->move(r.topLeft());
        w->resize(r.size());
    } else {
        // A parent whose window went by other means gets no children.
        if (!parent) return std::make_unique<QtDialogWindow>(spec.kind, nullptr);
        switch (spec.kind) {
        case KIND_STATIC: w = new TMyStatic(parent, text); break;
        case KIND_LISTBOX: w = new TMyListBox(parent); break;
        case KIND_COMBOBOX: w = new TMxComboBox(parent); break;
        case KIND_BUTTON: w = new TMyButton(parent, text, spec.callback); break;
        case KIND_SCROLLBAR:
            w = new TMyScrollBar(parent,
                                 scrollbar_horizontal(spec.rect) ? Qt::Horizontal : Qt::Vertical,
                                 spec.callback);
            break;
        default: return std::make_unique<QtDialogWindow>(spec.kind, nullptr);
        }
        w->setGeometry(bounded(spec.rect, false));
    }
    w->setObjectName(qs(spec.name));
    // A child added to a parent already on screen stays hidden until it is shown.
    w->show();
    return std::make_unique<QtDialogWindow>(spec.kind, w);
}

void TMxDialogHost::set_cursor(DialogCursor cursor) {
    // Qt stacks override cursors, so wait_cursor_ allows one push per restore: two Wait calls in a
    // row still need a single Arrow.
    if (cursor == DialogCursor::Wait && !wait_cursor_) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        wait_cursor_ = true;
    } else if (cursor == DialogCursor::Arrow && wait_cursor_) {
        QGuiApplication::restoreOverrideCursor();
        wait_cursor_ = false;
    }
}

void TMxDialogHost::retire(QWidget *w) {
    w->hide();
    retired_.emplace_back(w);
    if (dialog_callback_depth == 0) flush();
}

void TMxDialogHost::callbacks_done() { flush(); }

void TMxDialogHost::flush() {
    // Entries stay listed until the widget is really gone, so the destructor can still delete
    // those whose deleteLater was never served; a repeated deleteLater is harmless.
    std::erase_if(retired_, [](const QPointer<QWidget> &w) { return w.isNull(); });
    for (QPointer<QWidget> &w : retired_)
        w->deleteLater();
}

QWidget *TMxDialogHost::widget_of(const std::string &name) {
    auto *holder = dynamic_cast<QtDialogWindow *>(dialogboxes.get(name));
    return holder ? holder->widget() : nullptr;
}
