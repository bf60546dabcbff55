// The entry point, the application object, the desktop Host and the window placements.
#include "frontend/main.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/init.h"
#include "frontend/cmdwind.h"
#include "frontend/dlgwind.h"
#include "frontend/helpwind.h"
#include "frontend/mainwind.h"
#include "frontend/statwind.h"
#include "frontend/usage.h"
#include "frontend/wiring.h"
#include "host/command_line.h"
#include "prims/wrksp.h"

// Starts the program and links the interpreter to its windows. WINMAIN parses the command line
// first, which leaves the bitmap size and the start-up file in globals; InitMainWindow then builds
// the window from the size, and IdleAction loads the file once the event loop runs. TMyHost
// forwards the interpreter's requests to the window in MainWindowx and copes with its absence.
// Placements are kept as four numbers in an INI file and fitted to the screen whenever they are
// read.
int BitMapWidth = 1000, BitMapHeight = 1000;
std::string commandarg;
int MaxWidth = 1024, MaxHeight = 768;
int JustDidEdit = 0;
TMyWindow *MainWindowx = nullptr;

// ---- the command line ---------------------------------------------------------------------
namespace {

// The letter h belongs to height, so help has only its long name; 0 stands for no letter.
const std::vector<command_line::Option> options = {
    {'w', "width", true}, {'h', "height", true}, {'l', "load", true},
    {0, "help", false},   {0, "version", false},
};

// A size the bitmap cannot have is ignored, keeping the one set before.
void take_size(const std::string &text, int &size) {
    const std::string trimmed = QString::fromStdString(text).trimmed().toStdString();
    command_line::parse_size(trimmed, size);
}
} // namespace

StartAction parse_command_line(const QStringList &args, QString &message) {
    using command_line::Item;
    // The file and the message start afresh on each call, but the bitmap sizes keep their values
    // unless an option changes them.
    commandarg.clear();
    message.clear();
    std::vector<std::string> words;
    for (const QString &a : args)
        words.push_back(a.toStdString());
    // Every fault is gathered; a missing or unexpected value (the last) is reported before
    // unknown options.
    std::vector<std::string> unknown, files;
    std::string fault;
    // These lists point into items, which therefore has to stay unchanged until the values have
    // been read at the end.
    std::vector<const Item *> found[command_line::FirstOwnOption];
    const std::vector<Item> items =
        command_line::scan(words, options, command_line::Grammar::Compacted);
    for (const Item &it : items) {
        switch (it.kind) {
        case Item::Found: found[it.option].push_back(&it); break;
        case Item::Argument: files.push_back(it.value); break;
        case Item::Unknown: unknown.push_back(it.name); break;
        case Item::MissingValue: fault = "Missing value after '" + it.text + "'."; break;
        case Item::UnexpectedValue: fault = "Unexpected value after '" + it.text + "'."; break;
        }
    }
    // Help and version are answered only when the whole line is free of faults, and before files
    // are counted, so help with two file names still prints the help.
    const bool parsed = fault.empty() && unknown.empty();
    if (parsed && !found[command_line::Help].empty()) {
        message = usage_text;
        return StartAction::Help;
    }
    if (parsed && !found[command_line::Version].empty()) {
        message = QString::fromStdString(command_line::version_line("tessaly", TESSALY_VERSION));
        return StartAction::Version;
    }
    const bool load = !found[command_line::Load].empty();
    // A bare file name and -l are two ways to name the same thing. With -l no bare name may
    // follow, so "-l a.lg b.lg" is an error; without it one is allowed.
    if (!parsed || files.size() > (load ? 0u : 1u)) {
        auto joined = [](const std::vector<std::string> &list, const char *between) {
            std::string all;
            for (size_t i = 0; i < list.size(); i++)
                all += (i ? between : "") + list[i];
            return all;
        };
        // For a.lg and b.lg the separator closes one quote and opens the next, giving 'a.lg'
        // 'b.lg'.
        std::string why =
            !parsed ? fault : "one file to load at most, not '" + joined(files, "' '") + "'.";
        // The text is still empty only when unknown options are the sole fault.
        if (why.empty())
            why = unknown.size() == 1 ? "Unknown option '" + unknown.front() + "'."
                                      : "Unknown options: " + joined(unknown, ", ") + ".";
        message = QString::fromStdString(command_line::usage_error("tessaly", why));
        return StartAction::Error;
    }
    // Sizes are stored only now, so a rejected command line changes none. They are taken in order:
    // the last usable one wins, and "-w 500 -w junk" leaves 500.
    for (const Item *it : found[command_line::Width])
        take_size(it->value, BitMapWidth);
    for (const Item *it : found[command_line::Height])
        take_size(it->value, BitMapHeight);
    if (load)
        commandarg = found[command_line::Load].back()->value; // the last -l
    else if (!files.empty())
        commandarg = files.front();
    return StartAction::Run;
}

// ---- placements ---------------------------------------------------------------------------
Placement checkwindow(Placement p) {
    // The size is capped before the corner is shifted, so the shift cannot make the corner
    // negative. With MaxWidth 1024, x 900 and w 300 overshoot by 176, and x becomes 724.
    p.x = std::max(p.x, 0);
    p.y = std::max(p.y, 0);
    p.w = std::min(p.w, MaxWidth);
    p.h = std::min(p.h, MaxHeight);
    if (p.x + p.w > MaxWidth) p.x -= p.x + p.w - MaxWidth;
    if (p.y + p.h > MaxHeight) p.y -= p.y + p.h - MaxHeight;
    return p;
}

// The generic location adds no application name, so the path does not depend on what
// setApplicationName was given.
QString profile_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/tessaly/LOGO.INI";
}

Placement read_placement(const char *key, Placement def) {
    QSettings ini(profile_path(), QSettings::IniFormat);
    ini.beginGroup("LOGO");
    const QVariant v = ini.value(key);
    // The default is fitted to the screen too, since it may come from a bitmap size larger than
    // that.
    if (!v.isValid()) return checkwindow(def);
    // Unquoted, the INI reader hands the comma-separated value over as a list.
    const QString text =
        v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(",") : v.toString();
    const std::string s = text.toStdString();
    const char *q = s.c_str();
    // Fields that are missing stay 0: "10,20" gives 10, 20, 0, 0.
    long values[4] = {0, 0, 0, 0};
    for (long &value : values) {
        char *end = nullptr;
        value = std::strtol(q, &end, 10);
        // One separator character is skipped after each number. At the end of the text q stays on
        // the terminator, so further rounds read 0 and do not run past it.
        q = *end ? end + 1 : end;
    }
    // Clamping comes before the conversion to int, so a huge number in the file neither wraps nor
    // overflows the sums in checkwindow.
    auto narrow = [](long x) { return int(std::clamp(x, -32768L, 32767L)); };
    return checkwindow(
        {narrow(values[0]), narrow(values[1]), narrow(values[2]), narrow(values[3])});
}

void write_placement(const char *key, Placement p) {
    QSettings ini(profile_path(), QSettings::IniFormat);
    ini.beginGroup("LOGO");
    // Four ints of up to 11 characters, three commas and the terminator need 48 bytes at most.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", p.x, p.y, p.w, p.h);
    ini.setValue(key, QString::fromLatin1(buf));
}

Placement placement_of(const QWidget *w) {
    // The corner includes the window frame but the size does not. That matches move() and resize()
    // in apply_placement, so a window saved and restored does not creep by the width of its frame.
    const QPoint corner = w->frameGeometry().topLeft();
    return {corner.x(), corner.y(), w->width(), w->height()};
}

void apply_placement(QWidget *w, const Placement &p, bool with_size) {
    w->move(p.x, p.y);
    // A stored size can be 0 or negative, since checkwindow limits it only from above; at least
    // one pixel is kept.
    if (with_size) w->resize(std::max(p.w, 1), std::max(p.h, 1));
}

void report_exception(const char *what) {
    QMessageBox::warning(MainWindowx, "Error", QString::fromUtf8(what));
}

// ---- the Host -----------------------------------------------------------------------------
void TMyHost::console_write(std::string_view utf8) {
    if (MainWindowx && MainWindowx->commander()) MainWindowx->commander()->console_write(utf8);
}

bool TMyHost::console_read_line(std::string &line, const char *caption) {
    // The line is emptied first, so the caller does not see old text when there is no window to
    // ask.
    line.clear();
    return MainWindowx && MainWindowx->MyPopupInput(caption, line);
}

void TMyHost::pump() {
    QCoreApplication::processEvents();
    // The windows are looked up after the events have run, because an event may have opened or
    // closed one.
    if (MainWindowx && MainWindowx->status_window())
        MainWindowx->status_window()->update_status_evals();
}

void TMyHost::exit_program(int exit_code) {
    if (MainWindowx) MainWindowx->exit_program(exit_code);
}

bool TMyHost::closing() const { return MainWindowx && MainWindowx->closing(); }

void TMyHost::message_box(const std::string &caption, const std::string &text) {
    // The history is flushed before exec(), which does not return until the box is closed.
    if (MainWindowx && MainWindowx->commander()) MainWindowx->commander()->flush_history();
    // Only the exact caption "Error" gets the warning icon; other captions count as information.
    QMessageBox box(caption == "Error" ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    MainWindowx);
    box.exec();
}

void TMyHost::yield_changed(bool yielding) {
    if (MainWindowx && MainWindowx->commander())
        MainWindowx->commander()->set_yield_label(yielding);
}

void TMyHost::show_status(bool shown) {
    if (!MainWindowx) return;
    if (!shown) {
        // Asking for the state the window is already in must not open a second one; JustDidEdit is
        // set only when a window is really opened.
        MainWindowx->MyPopupStatusKill();
    } else if (!MainWindowx->status_window()) {
        MainWindowx->MyPopupStatus();
        JustDidEdit = 1; // the Commander leaves the focus with the new window
    }
}

void TMyHost::status_changed(StatusItem item) {
    TMyStatusWindow *st = MainWindowx ? MainWindowx->status_window() : nullptr;
    if (!st) return; // costs nothing while the window is closed
    // There is no default case, so a new StatusItem needs its own line here or its changes will
    // not show.
    switch (item) {
    case StatusItem::TurtlePosition: st->update_status_turtleposition(); break;
    case StatusItem::TurtleHeading: st->update_status_turtleheading(); break;
    case StatusItem::TurtleVisibility: st->update_status_turtlevisability(); break;
    case StatusItem::PenContact: st->update_status_pencontact(); break;
    case StatusItem::PenWidth: st->update_status_penwidth(); break;
    case StatusItem::PenStyle: st->update_status_penstyle(); break;
    case StatusItem::PenColor: st->update_status_pencolor(); break;
    case StatusItem::FloodColor: st->update_status_floodcolor(); break;
    case StatusItem::ScreenColor: st->update_status_screencolor(); break;
    case StatusItem::PaletteUse: st->update_status_paletteuse(); break;
    case StatusItem::FontName: st->update_status_fontname(); break;
    case StatusItem::FontSize: st->update_status_fontsize(); break;
    case StatusItem::FontWeight: st->update_status_fontwieght(); break;
    }
}

// "help" opens the help window (the index when the key is empty).
void TMyHost::show_help(const std::string &key) {
    if (MainWindowx) show_help_page(MainWindowx, key);
    JustDidEdit = 1;
}

// cleartext empties the Commander's history.
void TMyHost::console_clear() {
    if (MainWindowx && MainWindowx->commander()) MainWindowx->commander()->clearcombobox();
}

// ---- the application ----------------------------------------------------------------------
TMyApp::TMyApp(const QString &name) : name_(name) {
    // The host is registered before the main window exists, which is why its methods check
    // MainWindowx.
    set_host(&host_);
    // Every window carries the program's icon; the desktop entry's name ties it to the
    // entry's icon as well.
    QApplication::setWindowIcon(QIcon::fromTheme("tessaly", QIcon(":/icons/tessaly.svg")));
    QGuiApplication::setDesktopFileName("tessaly");
}

TMyApp::~TMyApp() {
    // The window goes first, while the host is still registered for calls made during its
    // destruction. The host is unregistered before host_ itself is destroyed with the other
    // members.
    window_.reset();
    set_host(nullptr);
}

void TMyApp::InitMainWindow() {
    // This must come before read_placement, which fits the window to these limits. Without a
    // screen the initial 1024 by 768 stay.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        MaxWidth = screen->geometry().width();
        MaxHeight = screen->geometry().height();
    }
    window_ = std::make_unique<TMyWindow>(name_, BitMapWidth, BitMapHeight);
    // The window defaults to the bitmap's size, but no wider than the screen and no taller than
    // three quarters of it: on a 1920 by 1080 screen a 1000 by 1000 bitmap gives 1000 by 810.
    const Placement def{0, 0, std::min(MaxWidth, BitMapWidth),
                        std::min(int(0.75 * MaxHeight), BitMapHeight)};
    apply_placement(window_.get(), read_placement("Screen", def), true);
}

void TMyApp::ShowWindows() {
    window_->show();
    window_->SetupWindow();
}

void TMyApp::IdleAction() {
    if (commandarg.empty() || !window_) return;
    // The name is copied and cleared before the load, so the file is loaded once even if the load
    // fails or this is called again meanwhile.
    const std::string path = commandarg;
    commandarg.clear();
    window_->run_as_toplevel([&] { workspace_load(path, true); });
}

int TMyApp::Run() {
    ShowWindows();
    // A zero timer fires only when events are processed, so the load starts after the windows are
    // set up.
    QTimer::singleShot(0, this, [this] { guarded([&] { IdleAction(); }); });
    // For end-to-end tests and documentation: TESSALY_SCREENSHOT=FILE grabs the main
    // window once the start-up file has run, writes it to FILE and closes the program.
    if (const char *shot = std::getenv("TESSALY_SCREENSHOT")) {
        const QString path = QString::fromLocal8Bit(shot);
        QTimer::singleShot(1000, this, [this, path] {
            guarded([&] {
                if (!window_) return;
                // TESSALY_SCREENSHOT_SCREEN=1 grabs the whole screen, every window on it,
                // the bare screen between them painted in the colour of
                // TESSALY_SCREENSHOT_DESKTOP (a virtual X server's own is black).
                const bool screen = std::getenv("TESSALY_SCREENSHOT_SCREEN") != nullptr;
                QImage shot =
                    (screen ? window_->screen()->grabWindow(0) : window_->grab()).toImage();
                if (const char *desktop = std::getenv("TESSALY_SCREENSHOT_DESKTOP");
                    screen && desktop) {
                    // The region starts as the whole image and loses the frame of each visible
                    // top-level window; what remains is the bare screen, and clipping to it keeps
                    // the fill off the windows.
                    QRegion bare(shot.rect());
                    for (QWidget *w : QApplication::topLevelWidgets())
                        if (w->isVisible()) bare -= w->frameGeometry();
                    QPainter painter(&shot);
                    painter.setClipRegion(bare);
                    painter.fillRect(shot.rect(), QColor(desktop));
                }
                shot.save(path);
                // The flag is reset before close(), so that the closing window finds no changes
                // pending in the workspace.
                top_level.IsDirty = 0;
                window_->close();
            });
        });
    }
    return QApplication::exec();
}

int WINMAIN(int argc, char **argv) {
    // Read before the application connects to the display: --help needs none.
    QStringList args;
    for (int i = 0; i < argc; i++)
        args << QString::fromLocal8Bit(argv[i]);
    QString message;
    // Help and version go to stdout with exit code 0, a usage error to stderr with 2, so scripts
    // can tell them apart.
    switch (parse_command_line(args, message)) {
    case StartAction::Help:
    case StartAction::Version: std::fputs(message.toLocal8Bit().constData(), stdout); return 0;
    case StartAction::Error: std::fputs(message.toLocal8Bit().constData(), stderr); return 2;
    case StartAction::Run: break;
    }
    // Qt needs the application object before any widget is made, and it has to outlive them all.
    // The locals below are destroyed in reverse order, so tessaly goes first and app last.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("tessaly");
    QCoreApplication::setApplicationVersion(TESSALY_VERSION);
    // A fixed seed makes rand() start with the same sequence on every run.
    std::srand(1);
    signal(SIGXFSZ, SIG_IGN); // past a file-size limit a save fails like on a full disk
    init();
    TMxDialogHost dialogs; // outlives the main window, which owns the dialogs
    TMyApp tessaly("Tessaly Screen");
    tessaly.InitMainWindow();
    return tessaly.Run();
}
