// The main window: view, menus, close check, input prompt and child windows.
#include "frontend/mainwind.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/init.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "frontend/areawind.h"
#include "frontend/cmdwind.h"
#include "frontend/editwind.h"
#include "frontend/exampleswind.h"
#include "frontend/helpwind.h"
#include "frontend/main.h"
#include "frontend/menu_ids.h"
#include "frontend/printer.h"
#include "frontend/statwind.h"
#include "frontend/wiring.h"
#include "graphics/surface_ops.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "prims/wrksp_list.h"

using tessaly::graphics::BitMap;
using tessaly::graphics::LineMode;
using tessaly::graphics::Pixel;
using tessaly::graphics::Surface;

namespace {
// What the client area shows beyond the picture's edges.
constexpr Pixel outside_pixel = tessaly::graphics::rgb_pixel(192, 192, 192);

QAction *add_command(QMenu *menu, const char *text, MenuId id, TMyWindow *w,
                     void (TMyWindow::*fn)()) {
    QAction *a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(action_name(id));
    QObject::connect(a, &QAction::triggered, w, [w, fn] { guarded([&] { (w->*fn)(); }); });
    return a;
}

void show_error(QWidget *owner, const std::string &text) {
    if (!text.empty()) QMessageBox::warning(owner, "Error", QString::fromStdString(text));
}

const QStringList logo_files{"Logo files (*.lg)", "All files (*)"};
const QStringList picture_files{"BMP pictures (*.bmp *.BMP)", "PNG pictures (*.png *.PNG)",
                                "All files (*)"};

// Qt's file dialog. Saving, a name typed without a suffix gets the chosen type's (the
// first type's for "All files") before the dialog checks it, so that it asks before
// replacing the file of that full name.
class TMyFileDialog : public QFileDialog {
  public:
    TMyFileDialog(QWidget *parent, const QString &caption, const QStringList &filters, bool save)
        : QFileDialog(parent, caption) {
        setNameFilters(filters);
        setAcceptMode(save ? AcceptSave : AcceptOpen);
        setFileMode(save ? AnyFile : ExistingFile);
    }
    void accept() override {
        if (acceptMode() == AcceptSave)
            setDefaultSuffix(
                QFileInfo(with_default_suffix("f", selectedNameFilter(), nameFilters().value(0)))
                    .suffix());
        QFileDialog::accept();
    }
};

// A file chosen in Qt's file dialog; empty when the user cancelled.
QString choose_file(QWidget *parent, const char *caption, const QStringList &filters, bool save) {
    TMyFileDialog dlg(parent, caption, filters, save);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    const QString name = dlg.selectedFiles().front();
    return save ? with_default_suffix(name, dlg.selectedNameFilter(), filters.front()) : name;
}

// The File and Bitmap menus' choice of a file: `current` holds `pattern` while the dialog
// is open, and keeps it after a cancel; a chosen file becomes `current` and is not new.
bool choose_into(QWidget *parent, const char *caption, const QStringList &filters, bool save,
                 std::string &current, const char *pattern, int &is_new) {
    current = pattern;
    const QString name = choose_file(parent, caption, filters, save);
    if (name.isEmpty()) return false;
    is_new = 0;
    current = name.toStdString();
    return true;
}
} // namespace

QString with_default_suffix(const QString &name, const QString &filter,
                            const QString &first_filter) {
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty() || name.endsWith('/')) return name;
    static const QRegularExpression pattern(R"(\*\.(\w+))");
    QRegularExpressionMatch m = pattern.match(filter);
    if (!m.hasMatch()) m = pattern.match(first_filter);
    return m.hasMatch() ? name + '.' + m.captured(1) : name;
}

// ---- the client area ----------------------------------------------------------------------
TMyCanvasView::TMyCanvasView(TMyWindow *owner) : QAbstractScrollArea(owner), owner_(owner) {
    // The picture's scroll bars are always there, as the window's own.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // Qt then does not erase the background before a paint. That works because render_view fills
    // the whole exposed rectangle, with `outside_pixel` where there is no picture.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMyCanvasView::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    guarded([&] { owner_->Paint(painter, event->rect()); });
}

// The view has to be refitted on each size change, since the scroll ranges depend on the client
// size.
void TMyCanvasView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    guarded([&] { owner_->WMSize(); });
}

// The base class is not called, so no pixels are shifted on screen. The distances are ignored too:
// WMScroll reads the bars' absolute values and repaints the whole client area.
void TMyCanvasView::scrollContentsBy(int, int) {
    guarded([&] { owner_->WMScroll(); });
}

// ---- the window ---------------------------------------------------------------------------
// The turtle layer's surface for this window: drawing goes to the canvas, the turtle and
// the "zoom" and "scroll" primitives come back to the window.
class TMyWindow::WindowSurface : public tessaly::graphics::QtSurface {
  public:
    // `window_` is a plain back pointer. The window owns this surface through `surface_`, so the
    // surface does not outlive it.
    WindowSurface(TMyWindow *w, int width, int height) : QtSurface(width, height), window_(w) {}
    void zoom(double factor) override { window_->zoom(factor); }
    void scroll_by(int dx, int dy) override { window_->scroll_by(dx, dy); }

  private:
    TMyWindow *window_;
};

TMyWindow::TMyWindow(const QString &caption, int bitmap_width, int bitmap_height) {
    setWindowTitle(caption);
    setObjectName("TMyWindow");
    try {
        surface_ = std::make_unique<WindowSurface>(this, bitmap_width, bitmap_height);
    } catch (const std::bad_alloc &) {
        QMessageBox::warning(this, "Error", "Not enough Memory");
        surface_ = std::make_unique<WindowSurface>(this, 1000, 1000);
    }
    BitMapWidth = surface().BitMapWidth;
    BitMapHeight = surface().BitMapHeight;
    surface().set_listener(this);
    set_help_run_handler([this](const std::string &code) { RunHelpExample(code); });
    surface_->on_turtle_changed = [this] { ibmturt(); };
    canvas_ = new TMyCanvasView(this);
    repaint_timer_.setSingleShot(true);
    connect(&repaint_timer_, &QTimer::timeout, this, [this] { guarded([&] { repaint_dirty(); }); });
    setCentralWidget(canvas_);
    build_menus();
    Printer = std::make_unique<TPrinter>();
    MainWindowx = this;
    popup_edit_hook = TMyWindow_MyPopupEdit; // "edit" opens the editor window
    set_surface(surface_.get());             // last: installing it shows the turtle
}

TMyWindow::~TMyWindow() {
    // The globals are cleared only if they still refer to this window, so a window created later
    // keeps its own registration.
    if (MainWindowx == this) {
        MainWindowx = nullptr;
        popup_edit_hook = nullptr;
    }
    // The child windows go first, while `surface_` still exists, because the Status window was
    // handed the surface when it was made. Left to Qt's parent clean-up they would die only after
    // this class's members.
    delete status_;
    status_ = nullptr;
    status_flag = 0;
    delete commander_;
    commander_ = nullptr;
    // The turtle layer must let go of the surface before the member `surface_` is destroyed at the
    // end of this destructor.
    set_surface(nullptr);
    surface().set_listener(nullptr);
}

void TMyWindow::build_menus() {
    QMenu *file = menuBar()->addMenu("&File");
    add_command(file, "&New", MenuId::FileNew, this, &TMyWindow::CMFileNew)
        ->setShortcut(QKeySequence::New);
    add_command(file, "&Load...", MenuId::FileOpen, this, &TMyWindow::CMFileOpen)
        ->setShortcut(QKeySequence::Open);
    add_command(file, "&Save", MenuId::FileSave, this, &TMyWindow::CMFileSave)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    add_command(file, "Save&As...", MenuId::FileSaveAs, this, &TMyWindow::CMFileSaveAs)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    add_command(file, "&Edit...", MenuId::FileEdit, this, &TMyWindow::CMFileEdit);
    file->addSeparator();
    add_command(file, "E&xit", MenuId::Exit, this, &TMyWindow::CMExit)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *bitmap = menuBar()->addMenu("&Bitmap");
    add_command(bitmap, "&New", MenuId::BitmapNew, this, &TMyWindow::CMBitmapNew);
    add_command(bitmap, "&Load...", MenuId::BitmapOpen, this, &TMyWindow::CMBitmapOpen);
    add_command(bitmap, "&Save", MenuId::BitmapSave, this, &TMyWindow::CMBitmapSave);
    add_command(bitmap, "Save&As...", MenuId::BitmapSaveAs, this, &TMyWindow::CMBitmapSaveAs);
    bitmap->addSeparator();
    add_command(bitmap, "&Print", MenuId::BitmapPrint, this, &TMyWindow::CMBitmapPrint);
    add_command(bitmap, "P&rinter setup...", MenuId::BitmapPrinterSetup, this,
                &TMyWindow::CMBitmapPrinterSetup);
    add_command(bitmap, "&Active Area...", MenuId::BitmapPrinterArea, this,
                &TMyWindow::CMBitmapPrinterArea);
    bitmap->addSeparator();
    // How fast the turtle moves, to watch a drawing form; what is drawn stays the same.
    QMenu *speed = bitmap->addMenu("Turtle &Speed");
    auto *speeds = new QActionGroup(speed);
    for (TurtleSpeed s :
         {TurtleSpeed::Fastest, TurtleSpeed::Fast, TurtleSpeed::Medium, TurtleSpeed::Slow}) {
        QAction *a = speed->addAction(turtle_speed_name(s));
        a->setObjectName(QString("speed") + turtle_speed_name(s).remove('&'));
        a->setCheckable(true);
        a->setChecked(s == turtle_speed_);
        speeds->addAction(a);
        connect(a, &QAction::triggered, this, [this, s] { set_turtle_speed(s); });
    }

    QMenu *help = menuBar()->addMenu("&Help");
    add_command(help, "&Index", MenuId::Help, this, &TMyWindow::CMHelp)
        ->setShortcut(QKeySequence(Qt::Key_F1));
    add_command(help, "&Getting started", MenuId::HelpTutorial, this, &TMyWindow::CMHelpTutorial);
    add_command(help, "&Examples...", MenuId::HelpExamples, this, &TMyWindow::CMHelpExamples);
    add_command(help, "&MCI", MenuId::HelpMCI, this, &TMyWindow::CMHelpMCI);
    add_command(help, "&Using Help", MenuId::HelpHelp, this, &TMyWindow::CMHelpHelp);
    add_command(help, "&About Logo...", MenuId::HelpAbout, this, &TMyWindow::CMHelpAbout);
}

void TMyWindow::SetupWindow() {
    // The view must know the client size before ibmturt, which uses its zoom and scroll offsets to
    // work out which pixels to repaint.
    WMSize();
    ibmturt();
    MyPopupCommander();
}

// ---- the view -----------------------------------------------------------------------------
QImage TMyWindow::render_view(const QRect &exposed) {
    settle_turtle();
    const int w = std::max(0, exposed.width()), h = std::max(0, exposed.height());
    BitMap frame(std::max(w, 1), std::max(h, 1), outside_pixel);
    const BitMap &pic = surface().MemoryBitMap;
    const double z = view_.the_zoom;
    // Client pixel (wx, wy) shows picture pixel ((wx + ScrollX) / z, (wy + ScrollY) / z).
    std::vector<int> column(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        column[size_t(x)] = int(std::floor((exposed.left() + x + view_.scroll_x) / z));
    for (int y = 0; y < h; ++y) {
        const int by = int(std::floor((exposed.top() + y + view_.scroll_y) / z));
        if (by < 0 || by >= pic.height()) continue;
        const Pixel *src = pic.row(by);
        Pixel *dst = frame.row(y);
        for (int x = 0; x < w; ++x) {
            const int bx = column[size_t(x)];
            if (bx >= 0 && bx < pic.width()) dst[x] = src[bx];
        }
    }
    // The turtle exists on the window only: its sides invert what the picture shows,
    // each at the zoomed place of its bitmap pixels, one pixel wide whatever the zoom.
    if (turtle_drawn_) {
        for (const auto &side : TurtlePoints) {
            auto wx = [&](int bx) { return int(bx * z) - view_.scroll_x - exposed.left(); };
            auto wy = [&](int by) { return int(by * z) - view_.scroll_y - exposed.top(); };
            frame.line(wx(side.from.x), wy(side.from.y), wx(side.to.x), wy(side.to.y), 1,
                       LineMode::Not, tessaly::graphics::black_pixel);
        }
    }
    QImage img(reinterpret_cast<const uchar *>(frame.data()), frame.width(), frame.height(),
               frame.width() * 4, QImage::Format_RGB32);
    return img.copy(0, 0, w, h);
}

void TMyWindow::Paint(QPainter &painter, const QRect &exposed) {
    if (exposed.isEmpty()) return;
    painter.drawImage(exposed.topLeft(), render_view(exposed));
}

// The order counts: view_.resize settles the new ranges and offsets, then sync_scrollbars copies
// them to the bars, then the repaint uses them.
void TMyWindow::WMSize() {
    const QSize client = canvas_->viewport()->size();
    view_.resize(BitMapWidth, BitMapHeight, client.width(), client.height());
    sync_scrollbars();
    canvas_->viewport()->update();
}

void TMyWindow::sync_scrollbars() {
    // Setting a range or value can make Qt call scrollContentsBy at once, and so WMScroll. With
    // one bar updated and the other still old, that would write a mixed position back into the
    // view, so the flag makes WMScroll ignore these calls.
    syncing_ = true;
    const QSize client = canvas_->viewport()->size();
    QScrollBar *h = canvas_->horizontalScrollBar(), *v = canvas_->verticalScrollBar();
    // The range goes before the value, because a scroll bar clamps its value to the range it has
    // at that moment.
    h->setRange(0, view_.range_x);
    h->setPageStep(std::max(1, client.width()));
    h->setValue(view_.scroll_x);
    v->setRange(0, view_.range_y);
    v->setPageStep(std::max(1, client.height()));
    v->setValue(view_.scroll_y);
    // While zoomed the view follows a dragged thumb only when it is let go, so dragging
    // does not rescale the picture at every step.
    h->setTracking(view_.zoom_flag == 0);
    v->setTracking(view_.zoom_flag == 0);
    syncing_ = false;
}

void TMyWindow::zoom(double z) {
    const QSize client = canvas_->viewport()->size();
    // When the view refuses the factor it returns false, and neither the bars nor the screen are
    // touched.
    if (!view_.zoom(z, BitMapWidth, BitMapHeight, client.width(), client.height())) return;
    sync_scrollbars();
    ibmturt();
    canvas_->viewport()->update();
}

// Here the view leads and the bars follow; in WMScroll it is the other way round. The bars are set
// from what scroll_to left in the view, not from the requested sum.
void TMyWindow::scroll_by(int dx, int dy) {
    view_.scroll_to(view_.scroll_x + dx, view_.scroll_y + dy);
    sync_scrollbars();
    canvas_->viewport()->update();
}

void TMyWindow::WMScroll() {
    // The change came from sync_scrollbars, so the view already holds the right position.
    if (syncing_) return;
    view_.scroll_to(canvas_->horizontalScrollBar()->value(), canvas_->verticalScrollBar()->value());
    canvas_->viewport()->update();
}

// Low edges round down and high edges round up, so a client pixel that is only partly covered is
// repainted too. At zoom 1.5 without scrolling, picture x from 3 to 5 gives 4.5 and 7.5, hence 4
// and 8, and the extra margin makes it 3 to 9.
QRect TMyWindow::window_rect_of(const tessaly::graphics::Rect &r) const {
    const double z = view_.the_zoom;
    const int x0 = int(std::floor(r.left * z)) - view_.scroll_x;
    const int y0 = int(std::floor(r.top * z)) - view_.scroll_y;
    const int x1 = int(std::ceil(r.right * z)) - view_.scroll_x;
    const int y1 = int(std::ceil(r.bottom * z)) - view_.scroll_y;
    return QRect(QPoint(x0, y0), QPoint(x1, y1)).adjusted(-1, -1, 1, 1);
}

QRect TMyWindow::turtle_window_rect() const {
    tessaly::graphics::Rect box{TurtlePoints[0].from.x, TurtlePoints[0].from.y,
                                TurtlePoints[0].from.x + 1, TurtlePoints[0].from.y + 1};
    for (const auto &s : TurtlePoints)
        for (auto p : {s.from, s.to})
            box = box.united({p.x, p.y, p.x + 1, p.y + 1});
    return window_rect_of(box);
}

// The turtle's new triangle is worked out when the next frame is painted: a program that
// moves it thousands of times between two frames pays for one.
void TMyWindow::ibmturt() {
    if (!canvas_) return;
    if (!turtle_stale_) {
        if (turtle_drawn_) dirty_ = dirty_.united(turtle_window_rect());
        turtle_stale_ = true;
    }
    schedule_repaint();
    pace_turtle();
}

// Below the fastest speed each move of a running line is shown at once, then the line
// waits, the windows working on (Halt included), before the next move.
void TMyWindow::pace_turtle() {
    const int pace = turtle_pace_ms(turtle_speed_);
    if (pace <= 0 || pacing_ || halt_flag <= 0 || close_accepted_) return;
    pacing_ = true;
    repaint_dirty();
    QEventLoop wait;
    QTimer::singleShot(pace, &wait, &QEventLoop::quit);
    wait.exec();
    pacing_ = false;
}

void TMyWindow::set_turtle_speed(TurtleSpeed s) {
    turtle_speed_ = s;
    for (QAction *a : findChildren<QAction *>())
        if (a->objectName() == QString("speed") + turtle_speed_name(s).remove('&'))
            a->setChecked(true);
}

int turtle_pace_ms(TurtleSpeed s) {
    switch (s) {
    case TurtleSpeed::Fast: return 4;
    case TurtleSpeed::Medium: return 20;
    case TurtleSpeed::Slow: return 80;
    case TurtleSpeed::Fastest: break;
    }
    return 0;
}

QString turtle_speed_name(TurtleSpeed s) {
    switch (s) {
    case TurtleSpeed::Fast: return "F&ast";
    case TurtleSpeed::Medium: return "&Medium";
    case TurtleSpeed::Slow: return "S&low";
    case TurtleSpeed::Fastest: break;
    }
    return "&Fastest";
}

void TMyWindow::settle_turtle() {
    if (!turtle_stale_) return;
    turtle_stale_ = false;
    const TurtleView t = current_turtle();
    TurtlePoints = tessaly::graphics::turtle_triangle(surface().xoffset, surface().yoffset, t.x,
                                                      t.y, t.heading);
    turtle_drawn_ = t.shown;
    if (!turtle_drawn_) return;
    dirty_ = dirty_.united(turtle_window_rect());
    schedule_repaint();
}

void TMyWindow::surface_changed(const tessaly::graphics::Rect &bitmap_rect) {
    if (!canvas_) return;
    dirty_bitmap_ = dirty_bitmap_.united(bitmap_rect);
    schedule_repaint();
}

// Drawing only marks what changed; it is repainted at most once a frame, so a program
// drawing thousands of lines between two frames costs the window one repaint.
void TMyWindow::schedule_repaint() {
    if (repaint_timer_.isActive()) return;
    const qint64 wait = last_repaint_.isValid() ? frame_ms - last_repaint_.elapsed() : 0;
    repaint_timer_.start(int(std::clamp<qint64>(wait, 0, frame_ms)));
}

void TMyWindow::repaint_dirty() {
    repaint_timer_.stop();
    settle_turtle();
    QRect r = dirty_;
    if (!dirty_bitmap_.empty()) r = r.united(window_rect_of(dirty_bitmap_));
    dirty_ = QRect();
    dirty_bitmap_ = {};
    if (r.isEmpty()) return;
    canvas_->viewport()->update(r);
    last_repaint_.start();
}

// ---- menu commands ------------------------------------------------------------------------
void TMyWindow::run_as_toplevel(const std::function<void()> &action) {
    guarded([&] { run_toplevel_action(action); });
    after_toplevel();
}

void TMyWindow::CMFileNew() {
    // The next Save then asks for a name instead of writing to the previous file.
    IsNewFile = 1;
    workspace_erase_all();
}

void TMyWindow::CMFileOpen() {
    if (!choose_into(this, "File Open", logo_files, false, FileName, "*.*", IsNewFile)) return;
    const std::string path = FileName;
    run_as_toplevel([&] { workspace_load(path, false); });
}

// A workspace without a chosen file goes through the file dialog; otherwise the file named in
// `FileName` is written directly.
void TMyWindow::CMFileSave() { IsNewFile ? SaveFileAs() : SaveFile(); }

void TMyWindow::CMFileSaveAs() { SaveFileAs(); }

void TMyWindow::SaveFileAs() {
    if (!choose_into(this, "File Save As", logo_files, true, FileName, "*.*", IsNewFile)) return;
    SaveFile();
}

void TMyWindow::SaveFile() {
    std::string failure;
    run_as_toplevel([&] { failure = workspace_save(FileName); });
    show_error(this, failure);
}

void TMyWindow::CMFileEdit() { workspace_edit(); }

void TMyWindow::CMExit() { close(); }

void TMyWindow::CMBitmapNew() {
    surface().ibm_clear_screen();
    canvas_->viewport()->update();
    IsNewBitmap = 1;
}

void TMyWindow::CMBitmapOpen() {
    if (!choose_into(this, "File Open", picture_files, false, BitmapFileName, "*.BMP", IsNewBitmap))
        return;
    const TurtleView t = current_turtle();
    show_error(this, surface().LoadPictureFile(BitmapFileName, t.x, t.y));
    canvas_->viewport()->update();
}

void TMyWindow::CMBitmapSave() { IsNewBitmap ? SaveBitmapAs() : SaveBitmap(); }

void TMyWindow::CMBitmapSaveAs() { SaveBitmapAs(); }

void TMyWindow::SaveBitmapAs() {
    if (!choose_into(this, "File Save As", picture_files, true, BitmapFileName, "*.BMP",
                     IsNewBitmap))
        return;
    SaveBitmap();
}

void TMyWindow::SaveBitmap() { show_error(this, surface().DumpPictureFile(BitmapFileName)); }

void TMyWindow::CMBitmapPrint() {
    if (!Printer) return;
    // The printout can live on the stack, because Print returns only when the job has been handed
    // over or given up.
    TRulerOut printout(surface());
    Printer->Print(this, &printout);
}

void TMyWindow::CMBitmapPrinterSetup() {
    if (Printer) Printer->Setup(this);
}

// The leading :: is needed: inside the class the bare name finds this member, which takes no
// arguments.
void TMyWindow::CMBitmapPrinterArea() { ::CMBitmapPrinterArea(this, surface()); }

// The help pages live in the program's own help window. From the Commander (F1 there) the
// page is the one of the word at the input line's cursor, when there is one.
void TMyWindow::CMHelp() {
    const bool from_commander = commander_ && commander_->isActiveWindow();
    show_help_page(this, from_commander ? commander_->word_at_cursor().toStdString() : "");
}
void TMyWindow::CMHelpTutorial() { show_help_page(this, "tutorial"); }

// Loads the chosen example and leaves the line that runs it in the Commander's input line,
// ready for Enter.
void TMyWindow::CMHelpExamples() {
    std::optional<ExampleProgram> ex = choose_example(this);
    if (!ex) return;
    run_as_toplevel([&] { workspace_load(ex->path, false); });
    if (!commander_ || ex->runs.empty()) return;
    commander_->putcombobox(
        QString::fromStdString("Loaded " + ex->name + ".lg. To run it: " + ex->runs.front()));
    commander_->flush_history();
    commander_->input()->setText(QString::fromStdString(ex->runs.front()));
    // Enter runs it: the Commander takes the keyboard, whichever window the menu was in.
    commander_->raise();
    commander_->activateWindow();
    commander_->input()->setFocus();
}

// A help example's Run link: its lines go into the history and run like a loaded file.
void TMyWindow::RunHelpExample(const std::string &code) {
    if (commander_) {
        size_t at = 0;
        while (at < code.size()) {
            size_t nl = code.find('\n', at);
            if (nl == std::string::npos) nl = code.size();
            commander_->putcombobox(QString::fromStdString(code.substr(at, nl - at)));
            at = nl + 1;
        }
    }
    run_as_toplevel([&] { workspace_run_text(code); });
}

void TMyWindow::CMHelpMCI() { show_help_page(this, "mci"); }
void TMyWindow::CMHelpHelp() { show_help_page(this, "helpwindow"); }

void TMyWindow::CMHelpAbout() {
    QDialog about(this);
    about.setObjectName("ABOUTBOX");
    about.setWindowTitle("About");
    auto *layout = new QVBoxLayout(&about);
    for (const char *text : {"Tessaly", "Version 0.1",
                             "A Logo environment with turtle graphics, written in C++ on Qt."}) {
        auto *label = new QLabel(text, &about);
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }
    auto *ok = new QPushButton("OK", &about);
    ok->setObjectName("1");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &about, [&about] { about.done(1); });
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    about.exec();
}

// ---- child windows ------------------------------------------------------------------------
void TMyWindow::MyPopupCommander() {
    if (commander_) return;
    commander_ = new TMyCommandWindow(this);
    commander_->share_menus(menuBar());
    const QRect main = frameGeometry();
    // Right below the main window's frame, as wide as the main window.
    const Placement def{main.x(), main.y() + main.height(), width(), int(0.25 * MaxHeight)};
    apply_placement(commander_, read_placement("Commander", def), true);
    commander_->show();
}

void TMyWindow::MyPopupStatus() {
    if (status_) return;
    status_flag = 1;
    status_ = new TMyStatusWindow(this, surface());
    if (commander_) commander_->set_status_label(true);
    // The first time, beside the main window's frame, clear of its menu bar.
    const QRect main = frameGeometry();
    const QSize size = status_->sizeHint();
    const Placement beside{main.x() + main.width(), main.y(), size.width(), size.height()};
    apply_placement(status_, read_placement("Status", beside), false);
    status_->show();
    status_->update_all();
}

void TMyWindow::MyPopupStatusKill() {
    if (!status_) return;
    status_flag = 0;
    write_placement("Status", placement_of(status_));
    // Hidden at once, because deleteLater waits for the event loop. The pointer is cleared right
    // away as well, so MyPopupStatus can open a new window before the old one is gone.
    status_->hide();
    status_->deleteLater(); // it may be closing itself
    status_ = nullptr;
    if (commander_) commander_->set_status_label(false);
}

bool TMyWindow::MyPopupInput(const char *caption, std::string &line) {
    line.clear();
    if (close_accepted_) return false;
    if (commander_) commander_->flush_history(); // what the program printed before it asks
    QDialog dlg(this);
    dlg.setObjectName("32514");
    dlg.setWindowTitle(QString::fromUtf8(caption));
    dlg.setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(&dlg);
    // A question the program typed without ending its line is shown with the prompt, as
    // the history shows it only once the line ends.
    const QString question = commander_ ? commander_->pending_line().trimmed() : QString();
    auto *prompt = new QLabel(question.isEmpty() ? QString("Input:") : question, &dlg);
    prompt->setObjectName("4091");
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    auto *edit = new QLineEdit(&dlg);
    edit->setObjectName("4090");
    edit->setMaxLength(255);
    edit->setMinimumWidth(300);
    auto *buttons = new QDialogButtonBox(&dlg);
    QPushButton *ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("2");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(prompt);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    edit->setFocus();

    // Prompts nest when a command line run from inside a prompt reads again.
    QDialog *outer = input_dialog_;
    const bool outer_abandoned = input_abandoned_;
    input_dialog_ = &dlg;
    input_abandoned_ = false;
    const int result = dlg.exec();
    const bool abandoned = input_abandoned_;
    input_dialog_ = outer;
    input_abandoned_ = outer_abandoned;
    if (abandoned) return false;
    if (result == QDialog::Accepted) line = edit->text().toStdString();
    return true;
}

void TMyWindow::abandon_input() {
    // With nested prompts this ends the innermost one only.
    if (!input_dialog_) return;
    input_abandoned_ = true;
    input_dialog_->reject();
}

// ---- closing ------------------------------------------------------------------------------
bool TMyWindow::CanClose() {
    if (!top_level.IsDirty) return true;
    if (in_can_close_) return false; // the question is already on screen
    in_can_close_ = true;
    QMessageBox box(QMessageBox::Question, "You have not done a SAVE", "Return to LOGO?",
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("CanClose");
    const int answer = box.exec();
    in_can_close_ = false;
    return answer == QMessageBox::No;
}

void TMyWindow::stop_running() {
    abandon_input();
    if (halt_flag <= 0) return;
    // Unwinds every running command line silently, as a "bye" would.
    stopping_flag = FLOW_THROW;
    _reref(ev.throw_node, System);
    _reref(ev.output_node, Unbound);
}

bool TMyWindow::close_editors() {
    for (TMyFileWindow *ed : findChildren<TMyFileWindow *>(Qt::FindDirectChildrenOnly))
        if (ed->isVisible() && !ed->close()) return false;
    // A failed reload may have offered the text again in a new editor: that one is answered
    // before the program ends.
    for (TMyFileWindow *ed : findChildren<TMyFileWindow *>(Qt::FindDirectChildrenOnly))
        if (ed->isVisible()) return false;
    return true;
}

bool TMyWindow::accept_close() {
    if (close_accepted_) return true;
    if (!close_editors() || !CanClose()) return false;
    close_accepted_ = true;
    return true;
}

void TMyWindow::exit_program(int code) {
    if (code != 0) {
        // A fatal error: the interpreter ends the process right after this call, so the
        // message it just wrote must be seen here.
        QMessageBox::critical(this, "Error",
                              commander_ ? commander_->last_line()
                                         : QString("Logo: Fatal Internal Error."));
        return;
    }
    if (!accept_close()) return;
    stop_running();
    close_pending_ = true;
    after_toplevel();
}

void TMyWindow::after_toplevel() {
    if (commander_) commander_->flush_history();
    if (!close_pending_ || halt_flag > 0) return;
    close_pending_ = false;
    // Closed from the event loop, never from inside the slot that ran the command line.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TMyWindow::closeEvent(QCloseEvent *event) {
    bool accept = false;
    guarded([&] {
        if (!accept_close()) return;
        if (halt_flag > 0) {
            // Command lines are still running: stop them; the last to end closes.
            stop_running();
            close_pending_ = true;
            return;
        }
        accept = true;
        write_placement("Screen", placement_of(this));
        // The Status window's place is kept only when it is closed by itself.
        delete status_;
        status_ = nullptr;
        status_flag = 0;
        delete commander_; // records its own placement
        commander_ = nullptr;
        // Every other window of the program goes with the main window: program-built
        // dialogs, the help window, editors whose question was answered.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible()) w->hide();
    });
    if (!accept) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}
