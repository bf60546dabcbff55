// The main window "Tessaly Screen": its view onto the picture (repaint from the bitmap at
// most once a frame, zoom, scrolling, resize keeping the relative view, the turtle triangle
// inverted on the window only, the turtle's speed), its File, Bitmap and Help menus and
// their file dialogs, the close check that takes every other window with it, the console
// input prompt, and the Commander and Status windows it owns.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "graphics/graphwin.h"
#include "graphics/qt_surface.h"

class QDialog;
class TMyCommandWindow;
class TMyStatusWindow;
class TPrinter;
class TMyWindow;

// How fast the turtle moves while a line runs: each move waits this long (0: no wait).
enum class TurtleSpeed { Fastest, Fast, Medium, Slow };
int turtle_pace_ms(TurtleSpeed s);
QString turtle_speed_name(TurtleSpeed s); // the menu item's text

// A file name to save under: without a suffix it gets the one of the dialog's chosen
// type `filter` ("Logo files (*.lg)"), or of `first_filter` when that one names none.
QString with_default_suffix(const QString &name, const QString &filter,
                            const QString &first_filter);

// The client area: shows the picture through the main window's view state.
class TMyCanvasView : public QAbstractScrollArea {
  public:
    explicit TMyCanvasView(TMyWindow *owner);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    TMyWindow *owner_;
};

class TMyWindow : public QMainWindow, public tessaly::graphics::SurfaceListener {
  public:
    TMyWindow(const QString &caption, int bitmap_width, int bitmap_height);
    ~TMyWindow() override;

    // Centres the view, draws the turtle and opens the Commander.
    void SetupWindow();

    // ---- the view ----
    // Paints the part `exposed` (client pixels) of the view.
    void Paint(QPainter &painter, const QRect &exposed);
    // The client area changed size: new scroll ranges, same relative place.
    void WMSize();
    // Sets the zoom factor; factors that are not positive numbers are refused.
    void zoom(double z);
    // Scrolls the view by whole pixels of the zoomed picture.
    void scroll_by(int dx, int dy);
    // A scroll bar moved.
    void WMScroll();
    // The turtle moved, turned, appeared or vanished: redraw its triangle.
    void ibmturt();
    // Bitmap > Turtle Speed; the fastest at start.
    void set_turtle_speed(TurtleSpeed s);
    TurtleSpeed turtle_speed() const { return turtle_speed_; }
    const tessaly::graphics::ViewState &view() const { return view_; }
    tessaly::graphics::Surface &surface() { return surface_->canvas(); }
    const tessaly::graphics::Surface &surface() const { return surface_->canvas(); }
    TMyCanvasView *canvas() const { return canvas_; }
    // The client pixels the view shows, turtle included (what Paint draws).
    QImage render_view(const QRect &exposed);

    // ---- menu commands ----
    void CMFileNew();
    void CMFileOpen();
    void CMFileSave();
    void CMFileSaveAs();
    void CMFileEdit();
    void CMExit();
    void CMBitmapNew();
    void CMBitmapOpen();
    void CMBitmapSave();
    void CMBitmapSaveAs();
    void CMBitmapPrint();
    void CMBitmapPrinterSetup();
    void CMBitmapPrinterArea();
    void CMHelp();
    void CMHelpMCI();
    void CMHelpTutorial();
    void CMHelpExamples();
    void RunHelpExample(const std::string &code);
    void CMHelpHelp();
    void CMHelpAbout();
    void SaveFile();
    void SaveFileAs();
    void SaveBitmap();
    void SaveBitmapAs();
    // Runs `action` at the top level the way a command line runs (Halt and Pause work,
    // a pending error is printed afterwards).
    void run_as_toplevel(const std::function<void()> &action);
    // The main window may close: asks "Return to LOGO?" when procedures are unsaved.
    bool CanClose();

    // ---- child windows ----
    void MyPopupCommander();
    TMyCommandWindow *commander() const { return commander_; }
    void MyPopupStatus();
    void MyPopupStatusKill();
    TMyStatusWindow *status_window() const { return status_; }
    // The modal console input prompt. False when the read was given up (Halt, Pause, or
    // the program closing); Cancel gives an empty line.
    bool MyPopupInput(const char *caption, std::string &line);
    void abandon_input();

    // ---- closing ----
    // "bye": the close check, then the running command lines stop and the program ends.
    void exit_program(int code);
    bool closing() const { return close_accepted_; }
    // The editors' save questions, then the close check; true once closing is decided.
    bool accept_close();
    // Closes every editor (each asks about unsaved text); false when one stays open.
    bool close_editors();
    // Called when a top-level entry returns: completes a close that waited for it.
    void after_toplevel();

    std::unique_ptr<TPrinter> Printer; // the printer chosen last, for the whole run
    std::string FileName, BitmapFileName;
    int IsNewFile = 1, IsNewBitmap = 1;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void surface_changed(const tessaly::graphics::Rect &bitmap_rect) override;

  private:
    void build_menus();
    void sync_scrollbars();
    void stop_running();
    QRect window_rect_of(const tessaly::graphics::Rect &bitmap_rect) const;
    void schedule_repaint();
    void repaint_dirty();
    void settle_turtle(); // the triangle of where the turtle is now
    QRect turtle_window_rect() const;

    // The canvas the turtle layer draws on; zoom and scroll requests come back here.
    class WindowSurface;
    std::unique_ptr<tessaly::graphics::QtSurface> surface_;
    tessaly::graphics::ViewState view_;
    std::array<tessaly::graphics::TurtleSide, 3> TurtlePoints{};
    bool turtle_drawn_ = false;
    static constexpr int frame_ms = 16;    // the repaints' pace, about the display's rate
    QRect dirty_;                          // client pixels to repaint at the next frame
    tessaly::graphics::Rect dirty_bitmap_; // and picture pixels drawn since the last one
    bool turtle_stale_ = false;
    TurtleSpeed turtle_speed_ = TurtleSpeed::Fastest;
    bool pacing_ = false;
    void pace_turtle(); // the turtle moved since its triangle was worked out
    QTimer repaint_timer_;
    QElapsedTimer last_repaint_;
    TMyCanvasView *canvas_ = nullptr;
    TMyCommandWindow *commander_ = nullptr;
    TMyStatusWindow *status_ = nullptr;
    QDialog *input_dialog_ = nullptr;
    bool input_abandoned_ = false;
    bool syncing_ = false;
    bool in_can_close_ = false;
    bool close_accepted_ = false;
    bool close_pending_ = false;
};
