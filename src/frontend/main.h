// The desktop program's shell: the start-up switches, the application object `TMyApp`
// with its idle hook, the Host that routes the interpreter's console, pump, exit and
// window requests to the windows, the window placements kept in "LOGO.INI", and the
// front end's globals.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <string>

#include "host/host.h"

class TMyWindow;

extern int BitMapWidth, BitMapHeight; // the picture's size, from "-w" and "-h"
extern std::string commandarg;        // the "-l" file, loaded once at the first idle moment
extern int MaxWidth, MaxHeight;       // the display's size
extern int JustDidEdit;               // the last action opened a window: leave the focus
extern TMyWindow *MainWindowx;        // the main window while it exists

// The command line, the program's name first: "-w W" and "-h H" (the picture's size; a
// size it cannot have is ignored), "-l FILE" or a FILE argument (loaded at start-up),
// "--help" and "--version". Help, Version and Error come with the text to print (an
// error ends the program with status 2).
enum class StartAction { Run, Help, Version, Error };
StartAction parse_command_line(const QStringList &args, QString &message);

// A window placement: left, top, width and height of the window rectangle.
struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Placement &) const = default;
};
// Keeps a placement on the display.
Placement checkwindow(Placement p);
// "LOGO.INI" in the user's config directory (looked up on each use).
QString profile_path();
// Section "LOGO", format "%d,%d,%d,%d"; a missing key gives `def`; the result is clamped.
Placement read_placement(const char *key, Placement def);
void write_placement(const char *key, Placement p);
class QWidget;
// A window's placement: the frame's top-left corner and the window's own size, which is
// what moving and resizing take, so a placement comes back exactly as it was left.
Placement placement_of(const QWidget *w);
void apply_placement(QWidget *w, const Placement &p, bool with_size);

// Runs `f`, turning a C++ exception into an "Error" box: none may leave a Qt slot.
void report_exception(const char *what);
template <class F> void guarded(F &&f) {
    try {
        f();
    } catch (const std::exception &e) {
        report_exception(e.what());
    } catch (...) {
        report_exception("unexpected failure");
    }
}

// The Host of the desktop program.
class TMyHost : public Host {
  public:
    void console_write(std::string_view utf8) override;
    bool console_read_line(std::string &line, const char *caption) override;
    void pump() override;
    void exit_program(int exit_code) override;
    bool closing() const override;
    void message_box(const std::string &caption, const std::string &text) override;
    void yield_changed(bool yielding) override;
    void show_status(bool shown) override;
    void status_changed(StatusItem item) override;
    void console_clear() override;
    void show_help(const std::string &key) override;
};

class TMyApp : public QObject {
  public:
    // Installs the Host; the interpreter must be initialised already.
    explicit TMyApp(const QString &name);
    ~TMyApp() override;
    // Measures the display and makes the main window (which opens the Commander).
    void InitMainWindow();
    // Run once the windows are up: loads the "-l" file.
    void IdleAction();
    // Shows the windows and runs the event loop; returns the exit status.
    int Run();
    // Shows the main window and sets it up (which opens the Commander).
    void ShowWindows();
    TMyWindow *window() const { return window_.get(); }

  private:
    QString name_;
    TMyHost host_;
    std::unique_ptr<TMyWindow> window_;
};

// The entry point: switches, interpreter start, windows, event loop.
int WINMAIN(int argc, char **argv);
