// The main window and the Status window: the close check, window placements in LOGO.INI,
// the picture view with its turtle, the bitmap menu, and the Status window's lines.
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QScrollBar>
#include <QSettings>
#include <QTextBrowser>
#include <QTreeWidget>
#include <tuple>

#include "frontend/dlgwind.h"
#include "frontend/exampleswind.h"
#include "frontend/helpwind.h"
#include "frontend/statwind.h"
#include "frontend/wiring.h"
#include "graphics/bmp.h"
#include "prims/dlgwind_reg.h"
#include "support.h"

using namespace frontend_testing;
using tessaly::graphics::BitMap;
using tessaly::graphics::black_pixel;
using tessaly::graphics::Pixel;
using tessaly::graphics::white_pixel;

namespace {
using Lines = std::vector<std::string>;

// ---- start-up switches and placements -------------------------------------------------------
struct SwitchCase {
    // What follows the program name; the test puts "tessaly" in front, as the first entry of a
    // real argument list.
    std::vector<const char *> args;
    StartAction action;
    // The bitmap size after parsing. A side that the switches don't set, or set to a refused
    // value, stays at the 1000 the test starts from.
    int width, height;
    const char *load;
    const char *message = ""; // a part of the text to print
};

TEST(CommandLine, SizesTheFileToLoadHelpAndErrors) {
    const SwitchCase cases[] = {
        {{"-w640", "-h480", "-l", "c:\\logo\\demo.lgo"},
         StartAction::Run,
         640,
         480,
         "c:\\logo\\demo.lgo"},
        {{"-w", "1200"}, StartAction::Run, 1200, 1000, ""},
        {{"-w1200"}, StartAction::Run, 1200, 1000, ""},
        {{"-w0", "-h99999"},
         StartAction::Run,
         1000,
         1000,
         ""}, // sizes a bitmap cannot have: ignored
        {{"-l", "my work.lg", "-w", "300"}, StartAction::Run, 300, 1000, "my work.lg"},
        {{"drawing.lg"}, StartAction::Run, 1000, 1000, "drawing.lg"},
        {{"-h", "300", "drawing.lg"}, StartAction::Run, 1000, 300, "drawing.lg"},
        {{"--width=320", "--load", "a.lg"}, StartAction::Run, 320, 1000, "a.lg"},
        {{"--help"}, StartAction::Help, 1000, 1000, "", "-l, --load <FILE>"},
        {{"--version"}, StartAction::Version, 1000, 1000, "", "tessaly 0.1"},
        {{"-x"}, StartAction::Error, 1000, 1000, "", "Unknown option 'x'."},
        {{"--frobnicate"}, StartAction::Error, 1000, 1000, "", "Unknown option 'frobnicate'."},
        {{"-w"}, StartAction::Error, 1000, 1000, "", "Missing value after '-w'."},
        {{"a.lg", "b.lg"}, StartAction::Error, 1000, 1000, "", "one file to load at most"},
        // One-letter options run together, a value after "=", either dash for a name, and
        // "--" before a file whose name starts with a dash.
        {{"-xy"}, StartAction::Error, 1000, 1000, "", "Unknown options: x, y."},
        {{"-w=300", "--h", "200"}, StartAction::Run, 300, 200, ""},
        {{"--", "-w.lg"}, StartAction::Run, 1000, 1000, "-w.lg"},
        {{"--help=all"}, StartAction::Error, 1000, 1000, "", "Unexpected value after '--help'."},
    };
    for (const SwitchCase &c : cases) {
        // The parser writes its results to globals, so both sides go back to 1000 before each
        // case; otherwise the 1200 of one case would show up in the next. commandarg is not reset
        // here, so a name left by the previous case fails a case that expects another.
        BitMapWidth = BitMapHeight = 1000;
        QStringList args{"tessaly"};
        for (const char *a : c.args)
            args << a;
        // The joined command line labels each check, since a failure in a table loop would not
        // otherwise tell which case it came from.
        const std::string line = args.join(' ').toStdString();
        QString message;
        EXPECT_EQ(parse_command_line(args, message), c.action) << line;
        EXPECT_EQ(BitMapWidth, c.width) << line;
        EXPECT_EQ(BitMapHeight, c.height) << line;
        EXPECT_EQ(commandarg, c.load) << line;
        EXPECT_TRUE(message.contains(c.message)) << line << ": " << message.toStdString();
    }
    // These globals outlive the test. The view tests below count on a bitmap of 1000 by 1000, so
    // the size must not stay at what the last case left.
    BitMapWidth = BitMapHeight = 1000;
    commandarg.clear();
}

TEST(Placements, AreKeptOnTheDisplay) {
    // The window tests compare against the real display size, so it is put back at the end. The
    // checks between are EXPECTs, which don't leave the function, so the restoring lines are
    // reached even after a failure.
    const int saved_w = MaxWidth, saved_h = MaxHeight;
    MaxWidth = 1024;
    MaxHeight = 768;
    // Too large and off the top left corner: the size is cut to 1024 by 768, and the position is
    // then 0,0, the one place where that size fits.
    EXPECT_EQ(checkwindow({-50, -20, 5000, 5000}), (Placement{0, 0, 1024, 768}));
    // A window that fits is moved, not shrunk: 900 + 400 passes the right edge at 1024, so x
    // becomes 1024 - 400 = 624.
    EXPECT_EQ(checkwindow({900, 0, 400, 300}), (Placement{624, 0, 400, 300}));
    // The same downwards: 700 + 100 passes 768, so y becomes 668 while x and the size stay.
    EXPECT_EQ(checkwindow({10, 700, 200, 100}), (Placement{10, 668, 200, 100}));
    MaxWidth = saved_w;
    MaxHeight = saved_h;
}

using MainWindow = Desktop;

TEST_F(MainWindow, PlacementsPersistInLogoIni) {
    window()->move(20, 30);
    window()->resize(500, 400);
    commander()->move(40, 450);
    commander()->resize(520, 160);
    // The Status window is closed again before the program ends, so its place has to be remembered
    // when nostatus closes it, not just when the main window closes.
    execute("status");
    window()->status_window()->move(300, 60);
    execute("nostatus");
    // Moves and resizes may still be waiting as events; they are delivered before the placements
    // are read for comparison.
    QCoreApplication::processEvents();
    const Placement screen = placement_of(window()), console = placement_of(commander());
    auto text = [](const Placement &p) {
        return QString("%1,%2,%3,%4").arg(p.x).arg(p.y).arg(p.w).arg(p.h);
    };
    // With unsaved procedures close() would open a question box and wait for an answer.
    top_level.IsDirty = 0;
    window()->close();

    const QString path = QString::fromStdString(config.file("tessaly/LOGO.INI"));
    ASSERT_TRUE(QFile::exists(path));
    QSettings ini(path, QSettings::IniFormat);
    // The literal start guards against placement_of and the saved text being wrong in the same
    // way; the next line then compares all four numbers.
    EXPECT_TRUE(ini.value("LOGO/Screen").toString().startsWith("20,30,"));
    EXPECT_EQ(ini.value("LOGO/Screen").toString(), text(screen));
    EXPECT_EQ(ini.value("LOGO/Commander").toString(), text(console));
    // Just the position is compared, because the test never gave the Status window a size.
    EXPECT_TRUE(ini.value("LOGO/Status").toString().startsWith("300,60,"));

    // Ends the first program and starts a second in the same process. What it knows of the old
    // placements has to come from LOGO.INI.
    app.reset();
    start();
    QCoreApplication::processEvents();
    EXPECT_EQ(placement_of(window()), screen);
    EXPECT_EQ(placement_of(commander()), console);
    execute("status");
    EXPECT_EQ(window()->status_window()->pos(), QPoint(300, 60));
}

TEST_F(MainWindow, WithoutLogoIniTheCommanderSitsBelowTheScreen) {
    const QRect main = window()->frameGeometry();
    EXPECT_EQ(main.topLeft(), QPoint(0, 0));
    // The main window is no wider than the 1000 pixels of the bitmap, and narrower on a smaller
    // display.
    EXPECT_EQ(window()->width(), std::min(MaxWidth, 1000));
    // The frame's height is known only once the window is framed, which may be later.
    EXPECT_EQ(commander()->x(), 0);
    // The tolerance is the height the frame adds. With a window of 700 and a frame of 720, y may
    // lie from 700 to 740, which covers a Commander placed before the frame was known.
    EXPECT_NEAR(commander()->y(), main.height(), main.height() - window()->height());
    EXPECT_EQ(commander()->width(), window()->width());
    // A quarter of the display's height, rounded down: 768 gives 192.
    EXPECT_EQ(commander()->height(), int(0.25 * MaxHeight));
}

TEST_F(MainWindow, WithoutLogoIniTheStatusWindowOpensBesideTheScreen) {
    // A small window in the corner leaves free room on the display, so that the Status window can
    // open without covering it.
    window()->move(0, 0);
    window()->resize(400, 300);
    execute("status");
    // Frames are compared, not client areas: title bars and borders must not overlap either.
    const QRect main = window()->frameGeometry(),
                status = window()->status_window()->frameGeometry();
    EXPECT_FALSE(status.intersects(main)) << status.x() << "," << status.y();
    EXPECT_EQ(status.top(), main.top());
}

TEST_F(MainWindow, PlacementsFromLogoIniAreKeptOnTheDisplay) {
    // The fixture has already started the program. It is ended first, so that the file below is in
    // place when the next start reads it.
    app.reset();
    std::filesystem::create_directories(config.file("tessaly"));
    {
        // The inner block closes the file, and so writes out its contents, before start() reads
        // them.
        QFile f(QString::fromStdString(config.file("tessaly/LOGO.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[LOGO]\nScreen=-50,-20,5000,5000\nCommander=junk\n");
    }
    start();
    // The same correction as in the Placements test, now applied to what the file says: 5000 is
    // cut to the display and -50,-20 becomes 0,0.
    EXPECT_EQ(placement_of(window()), (Placement{0, 0, MaxWidth, MaxHeight}));
    // An entry that is not four numbers must not stop the start; the Commander then opens in the
    // corner.
    EXPECT_EQ(commander()->pos(), QPoint(0, 0));
}

// ---- closing ----------------------------------------------------------------------------
TEST_F(MainWindow, CloseAsksWhenProceduresAreUnsaved) {
    // Marks the workspace as unsaved, which is what makes close() ask.
    top_level.IsDirty = 1;
    std::string text;
    // The question is "Return to LOGO?", so Yes means stay and No means leave. The answer must be
    // ready before close(), which does not return until the box is answered.
    ModalAnswers keep({ModalAnswers::press(QMessageBox::Yes, &text)});
    window()->close();
    EXPECT_EQ(keep.captions(), (Lines{"You have not done a SAVE"}));
    EXPECT_EQ(text, "Return to LOGO?");
    EXPECT_TRUE(window()->isVisible());
    // The refused close must also take back the closing state, or the program would go on as if it
    // were ending.
    EXPECT_FALSE(window()->closing());

    ModalAnswers leave({ModalAnswers::press(QMessageBox::No)});
    window()->close();
    EXPECT_FALSE(window()->isVisible());
    // The main window gives up its pointer to the Commander once it has closed, so the pointer has
    // to be checked before use from then on.
    EXPECT_EQ(window()->commander(), nullptr);
}

TEST_F(MainWindow, ByeClosesOnceTheLineHasStopped) {
    // bye stops the rest of its line: the history holds the typed line, but not the "never" that
    // print would have added.
    execute("bye print \"never");
    EXPECT_EQ(history(), (Lines{"bye print \"never"}));
    // At this point the close has been decided but not carried out; the window goes when the event
    // loop next runs, after the interpreter has left the line.
    EXPECT_TRUE(window()->closing());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(MainWindow, ByeRefusedKeepsTheProgramRunning) {
    top_level.IsDirty = 1;
    ModalAnswers keep({ModalAnswers::press(QMessageBox::Yes)});
    // The question is asked while bye runs. As the answer is to stay, bye simply returns and the
    // rest of the line prints "still".
    execute("bye print \"still");
    QCoreApplication::processEvents();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(history().back(), "still");
}

// Every way a person ends the program takes all its windows with it.
TEST_F(MainWindow, ClosingTakesEveryOtherWindowWithIt) {
    // The functions look up their windows when called, not when listed. That matters because each
    // pass ends with a new start of the program, which replaces the windows.
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"main window", [this] { window()->close(); }},
        {"Commander", [this] { commander()->close(); }},
        {"bye", [this] { execute("bye"); }},
        {"bye from a dialog button",
         [this] {
             // Here bye runs from a button's own click handler, so the dialog that must disappear
             // is still busy with the click.
             execute("buttoncreate \"d \"b [Quit] 10 10 34 10 [bye]");
             auto *b = static_cast<QPushButton *>(TMxDialogHost::widget_of("b"));
             // The ASSERT leaves this function alone; the loop's own checks still follow and
             // report the windows left open.
             ASSERT_NE(b, nullptr) << testing::PrintToString(history());
             QTest::mouseClick(b, Qt::LeftButton);
         }},
    };
    for (const auto &[name, close] : ways) {
        TMxDialogHost dialogs;
        execute("dialogcreate \"main \"d [My dialog] 34 10 340 100");
        execute("status");
        execute("help");
        execute("edit \"nothing");
        QCoreApplication::processEvents();
        // Cleared as late as possible, after the commands that set the windows up, so that no
        // question about unsaved procedures holds up the close.
        top_level.IsDirty = 0;
        // A question box nobody answers would block close() for ever. After two seconds such a box
        // is reported as a failure and closed, so the remaining ways are still tried.
        QTimer::singleShot(2000, [] {
            if (QWidget *m = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "waiting: " << m->windowTitle().toStdString();
                m->close();
            }
        });
        close();
        // Handling one event may post another, such as the close that bye leaves for the event
        // loop, so a single round might not be enough.
        for (int i = 0; i < 3; i++)
            QCoreApplication::processEvents();
        std::vector<std::string> shown;
        // Hidden windows are in this list too, hence the test for visibility. Titles are collected
        // instead of a count so that a failure names the window left behind.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) shown.push_back(w->windowTitle().toStdString());
        EXPECT_EQ(shown, Lines{}) << name;
        EXPECT_NE(TMxDialogHost::widget_of("d"), nullptr) << name; // hidden, not deleted by hand
        TearDown();                                                // as a new run of the program
        // The start in the last pass also gives the fixture's own TearDown a running program to
        // end after the test.
        start();
    }
}

// ---- the picture view -------------------------------------------------------------------
TEST_F(MainWindow, ViewShowsThePictureWithTheTurtleInverted) {
    window()->resize(400, 300);
    QCoreApplication::processEvents();
    auto &surface = window()->surface();
    // Turtle coordinates have their origin at the bitmap's centre with y upwards, so (x, y) lands
    // on column 500 + x and row 500 - y. This line covers columns 400 to 600.
    surface.ibmfrom(-100, -50);
    surface.ibmto(100, -50); // a line below the turtle, bitmap row 550
    const auto &view = window()->view();
    const QSize client = window()->canvas()->viewport()->size();
    // The picture must be wider than the view; without room to scroll, the centring checks below
    // would mean nothing.
    ASSERT_GT(view.range_x, 0);
    // The view starts centred on the turtle's home.
    EXPECT_NEAR(view.scroll_x, (1000 - client.width()) / 2, 1);
    EXPECT_NEAR(view.scroll_y, (1000 - client.height()) / 2, 1);

    const QImage shown = window()->render_view(QRect(QPoint(0, 0), client));
    auto at = [&](int bx, int by) {
        // Subtracting the scroll position turns a bitmap position into one in the view. The OR
        // forces the alpha byte to opaque, so that only the colour counts in the comparison.
        return shown.pixel(bx - view.scroll_x, by - view.scroll_y) | 0xff000000u;
    };
    EXPECT_EQ(at(550, 550), black_pixel);
    EXPECT_EQ(at(490, 495), black_pixel); // a side of the triangle, only on the window
    // The turtle is drawn while the view is rendered and never goes into the bitmap, or it would
    // end up in saved pictures.
    EXPECT_EQ(surface.MemoryBitMap.pixel(490, 495), white_pixel);
    EXPECT_EQ(at(500, 480), white_pixel);

    // Zoom 2 shows each pixel twice as large, keeping the relative place.
    window()->zoom(2);
    EXPECT_EQ(view.zoom_flag, 1);
    EXPECT_FALSE(window()->canvas()->horizontalScrollBar()->hasTracking());
    const QImage zoomed = window()->render_view(QRect(QPoint(0, 0), client));
    // At zoom 2 the scroll position counts enlarged pixels, so the bitmap position is doubled
    // before it is subtracted.
    const int wx = 2 * 550 - view.scroll_x, wy = 2 * 550 - view.scroll_y;
    // Bitmap pixel 550 now covers 1100 and 1101 in both directions. Both are black, while row 1102
    // belongs to bitmap row 551, below the line, and is white.
    EXPECT_EQ(zoomed.pixel(wx, wy) | 0xff000000u, black_pixel);
    EXPECT_EQ(zoomed.pixel(wx + 1, wy + 1) | 0xff000000u, black_pixel);
    EXPECT_EQ(zoomed.pixel(wx, wy + 2) | 0xff000000u, white_pixel);
    // The picture is now 2000 wide and its middle is still in the middle of the view. The
    // tolerance is 2 because one bitmap pixel is two view pixels.
    EXPECT_NEAR(view.scroll_x, (2000 - client.width()) / 2, 2);

    window()->zoom(1);
    // Back at zoom 1 both changes are undone: the flag is cleared and the scroll bars follow the
    // drag again.
    EXPECT_EQ(view.zoom_flag, 0);
    EXPECT_TRUE(window()->canvas()->horizontalScrollBar()->hasTracking());
    window()->zoom(0); // refused
    EXPECT_EQ(view.the_zoom, 1.0);
}

TEST_F(MainWindow, ResizeKeepsTheRelativePlace) {
    window()->resize(400, 300);
    QCoreApplication::processEvents();
    // The distance is far more than the picture is wide: scroll_by stops at the edge instead of
    // passing it.
    window()->scroll_by(-100000, 0); // to the left edge
    EXPECT_EQ(window()->view().scroll_x, 0);
    window()->resize(600, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(window()->view().scroll_x, 0);
    window()->scroll_by(100000, 0);
    const int right = window()->view().range_x;
    EXPECT_EQ(window()->view().scroll_x, right);
    window()->resize(500, 300);
    QCoreApplication::processEvents();
    // Narrowing the view makes the range larger. A view at the right end has to move to the new
    // end, since keeping the old number would leave it short of the edge.
    EXPECT_EQ(window()->view().scroll_x, window()->view().range_x);
    // The scroll bar and the view hold the position separately, so they must agree after a resize.
    EXPECT_EQ(window()->canvas()->horizontalScrollBar()->value(), window()->view().scroll_x);
}

TEST_F(MainWindow, BitmapSaveWritesTheFileAndNewClearsThePicture) {
    TempDir dir;
    auto &surface = window()->surface();
    // The line runs from home up to y 100, column 500 from row 500 to 400, so the pixel checked
    // later at (500, 450) is its middle.
    surface.ibmfrom(0, 0);
    surface.ibmto(0, 100);
    // With a name set and the bitmap not marked as new, Save writes straight to the file. No
    // answers are prepared here, so a file dialog would block the test.
    window()->BitmapFileName = dir.file("pic.bmp");
    window()->IsNewBitmap = 0;
    menu_item(window(), MenuId::BitmapSave)->trigger();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(dir.file("pic.bmp"))));

    menu_item(window(), MenuId::BitmapNew)->trigger();
    EXPECT_EQ(window()->IsNewBitmap, 1);
    EXPECT_EQ(surface.MemoryBitMap.pixel(500, 450), white_pixel);

    EXPECT_EQ(surface.LoadBitmapFile(dir.file("pic.bmp"), 0, 0), "");
    EXPECT_EQ(surface.MemoryBitMap.pixel(500, 450), black_pixel);
}

TEST_F(MainWindow, FileLoadRunsTheFileAtTheTopLevel) {
    TempDir dir;
    {
        QFile f(QString::fromStdString(dir.file("w.lg")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The last line fails on purpose, after the procedure has been defined and run, to show
        // what an error during loading does.
        f.write("to greet\nprint \"hello\nend\ngreet\nprint :undefined\n");
    }
    // Running as the top level means the error is reported in the history and goes no further,
    // leaving halt_flag clear. The file's own lines are not echoed, just what they print.
    window()->run_as_toplevel([&] { workspace_load(dir.file("w.lg"), false); });
    EXPECT_EQ(history(), (Lines{"hello", "undefined has no value"}));
    EXPECT_EQ(halt_flag, 0);
}

TEST(FileDialogs, ANameWithoutSuffixGetsTheChosenTypes) {
    const char *logo = "Logo files (*.lg)", *all = "All files (*)",
               *png = "PNG pictures (*.png *.PNG)";
    // The name as typed, the type chosen in the dialog, and the name expected. The dot in "my.dir"
    // belongs to a folder and must not pass for a suffix, and of a type's patterns the first one
    // counts: "*.png", not "*.PNG".
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"/home/u/work", logo, "/home/u/work.lg"},
        {"/home/u/work", all, "/home/u/work.lg"}, // all files: the first type's
        {"/home/u/work.txt", logo, "/home/u/work.txt"},
        {"/home/u/my.dir/work", logo, "/home/u/my.dir/work.lg"},
        {"/home/u/pic", png, "/home/u/pic.png"},
        {"", logo, ""},
    };
    for (auto [name, filter, expected] : cases)
        EXPECT_EQ(with_default_suffix(name, filter, logo).toStdString(), expected)
            << name << " " << filter;
}

// Answers a file dialog as a user would: picks the type, types the name, presses Save.
ModalAnswers::Answer save_as(const QString &name, const QString &type,
                             QStringList *types = nullptr) {
    // The answer runs after save_as has returned, so it holds copies of its arguments. The list
    // behind types is written through the pointer and must live until the dialog has been
    // answered.
    return [=](QWidget *w) {
        auto *dlg = dynamic_cast<QFileDialog *>(w);
        ASSERT_NE(dlg, nullptr);
        if (types) *types = dlg->nameFilters();
        if (!type.isEmpty()) dlg->selectNameFilter(type);
        // "fileNameEdit" is the object name Qt's own file dialog gives its name field; a native
        // dialog of the platform has no such child.
        dlg->findChild<QLineEdit *>("fileNameEdit")->setText(name);
        // done() ends the dialog without the checks that accept() makes on the name. QFileDialog
        // makes it protected, so it is called through QDialog.
        static_cast<QDialog *>(dlg)->done(QDialog::Accepted);
    };
}

// Up to eight bytes, enough to tell the file types apart by their signatures. A file that can't be
// opened gives an empty result, so the checks on it fail.
QByteArray start_of(const std::string &path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
}

TEST_F(MainWindow, SavingTakesTheTypeFromTheName) {
    TempDir dir;
    QStringList logo_types, picture_types;
    // The answers are used up in the order the dialogs open, so they must match the three menu
    // commands below: work becomes work.lg, pic becomes pic.png and old becomes old.bmp.
    ModalAnswers answers({save_as(QString::fromStdString(dir.file("work")), "", &logo_types),
                          save_as(QString::fromStdString(dir.file("pic")),
                                  "PNG pictures (*.png *.PNG)", &picture_types),
                          save_as(QString::fromStdString(dir.file("old")), "", nullptr)});
    menu_item(window(), MenuId::FileSaveAs)->trigger();
    menu_item(window(), MenuId::BitmapSaveAs)->trigger(); // PNG chosen
    menu_item(window(), MenuId::BitmapSaveAs)->trigger(); // the first type
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(logo_types, (QStringList{"Logo files (*.lg)", "All files (*)"}));
    // Just the first two types are compared, so further picture types may follow them in the
    // dialog.
    EXPECT_EQ(picture_types.mid(0, 2),
              (QStringList{"BMP pictures (*.bmp *.BMP)", "PNG pictures (*.png *.PNG)"}));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("work.lg"))));
    EXPECT_TRUE(start_of(dir.file("pic.png")).startsWith("\x89PNG"));
    EXPECT_TRUE(start_of(dir.file("old.bmp")).startsWith("BM"));

    // bitsave by the name as well; a BMP is the same bytes whichever way it is saved.
    execute(QString::fromStdString("bitsave \"" + dir.file("logo.PNG")));
    execute(QString::fromStdString("bitsave \"" + dir.file("logo.bmp")));
    // The suffix decides whatever its case: "PNG" also gives a PNG file.
    EXPECT_TRUE(start_of(dir.file("logo.PNG")).startsWith("\x89PNG"));
    // The picture has not changed between the two saves, so any difference in the bytes would come
    // from the way of saving.
    QFile a(QString::fromStdString(dir.file("logo.bmp"))),
        b(QString::fromStdString(dir.file("old.bmp")));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

// A name typed without its suffix names the file it will be saved as: when that file
// exists, the dialog asks before replacing it.
TEST_F(MainWindow, SavingOverAnExistingFileAsksFirst) {
    TempDir dir;
    const std::tuple<MenuId, const char *, const char *> menus[] = {
        {MenuId::FileSaveAs, "work", ""},
        {MenuId::BitmapSaveAs, "pic", "PNG pictures (*.png *.PNG)"}};
    // In the same order as menus: files[i] is the name that menus[i] gives once its suffix is
    // added.
    const char *files[] = {"work.lg", "pic.png"};
    for (const char *f : files) {
        QFile out(QString::fromStdString(dir.file(f)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("kept");
    }
    auto type_and_save = [&](const char *name, const char *type) {
        // The strings are held as copied pointers to literals; dir is held by reference, which is
        // fine because it outlives both sets of answers.
        return [=, &dir](QWidget *w) {
            auto *dlg = dynamic_cast<QFileDialog *>(w);
            ASSERT_NE(dlg, nullptr);
            if (*type) dlg->selectNameFilter(type);
            dlg->findChild<QLineEdit *>("fileNameEdit")
                ->setText(QString::fromStdString(dir.file(name)));
            // The Save button, pressed once this answer is done: the question it may ask
            // is the next answer's.
            QMetaObject::invokeMethod(
                dlg, [dlg] { static_cast<QDialog *>(dlg)->accept(); }, Qt::QueuedConnection);
        };
    };
    for (size_t i = 0; i < 2; i++) {
        auto [id, name, type] = menus[i];
        const std::string saving = std::string("saving ") + files[i];
        std::string question;
        // After No the file dialog is open again, so a third answer is needed to dismiss it;
        // without one the menu command would not return.
        ModalAnswers keep({type_and_save(name, type),
                           ModalAnswers::press(QMessageBox::No, &question),
                           [](QWidget *w) { static_cast<QDialog *>(w)->reject(); }});
        menu_item(window(), id)->trigger();
        EXPECT_TRUE(keep.all_used()) << saving << ": the dialog did not ask before replacing";
        // The question has to name the completed file, work.lg and not the typed "work", so that
        // the user sees which file is at stake.
        EXPECT_NE(question.find(files[i]), std::string::npos) << question;
        EXPECT_EQ(start_of(dir.file(files[i])), "kept")
            << saving << ": answering No replaced the file";

        // The same steps with Yes: the question is the last box, and the file dialog closes by
        // itself.
        ModalAnswers replace({type_and_save(name, type), ModalAnswers::press(QMessageBox::Yes)});
        menu_item(window(), id)->trigger();
        EXPECT_TRUE(replace.all_used()) << saving;
        EXPECT_NE(start_of(dir.file(files[i])), "kept")
            << saving << ": answering Yes kept the old file";
    }
}

// Counts the canvas's repaints.
class Paints : public QObject {
  public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) count++;
        // False passes the event on, so the canvas still paints itself while being counted.
        return false;
    }
};

TEST_F(MainWindow, TurtleSpeedShowsEachMoveAndDrawsTheSame) {
    window()->resize(500, 400);
    QCoreApplication::processEvents();
    // It starts with cs so that both runs draw from the same state; the move with the pen up
    // checks that pacing leaves no line there either.
    const QString drawing = "cs repeat 6 [fd 40 rt 60] pu setxy 30 30 pd fd 20";
    execute(drawing);
    // A copy, not a reference, because the second run draws into the same bitmap.
    const BitMap fastest = window()->surface().MemoryBitMap;
    EXPECT_EQ(window()->turtle_speed(), TurtleSpeed::Fastest);

    window()->findChild<QAction *>("speedMedium")->trigger();
    EXPECT_EQ(window()->turtle_speed(), TurtleSpeed::Medium);
    Paints paints;
    window()->canvas()->viewport()->installEventFilter(&paints);
    execute(drawing);
    // The repeat alone makes 6 moves and 6 turns, 12 in all. The other commands and the window
    // system may add repaints, so this is a lower limit.
    EXPECT_GE(paints.count, 12); // a repaint for every move and turn
    const BitMap &paced = window()->surface().MemoryBitMap;
    // std::equal takes its length from paced alone, so the widths are compared before fastest is
    // read to the same length.
    ASSERT_EQ(paced.width(), fastest.width());
    EXPECT_TRUE(std::equal(paced.data(),
                           paced.data() + size_t(paced.width()) * size_t(paced.height()),
                           fastest.data()));

    // Halt at the slowest speed.
    window()->findChild<QAction *>("speedSlow")->trigger();
    // Set up before the endless line, since execute() returns only when that line stops. The timer
    // can fire because the paced drawing lets events through.
    QTimer::singleShot(200, [this] { control(commander(), CommanderControl::Halt)->click(); });
    execute("forever [fd 1 rt 1]");
    EXPECT_EQ(history().back(), "Stopping...");
    // The halt has been used up by the line it stopped; if it stayed set, the next line would be
    // stopped as well.
    EXPECT_EQ(halt_flag, 0);
    window()->set_turtle_speed(TurtleSpeed::Fastest);
    execute("cs");
}

TEST_F(MainWindow, WindowsCarryTheProgramsIcon) {
    // Opened first because status_window() gives null while there is no Status window.
    execute("status");
    for (QWidget *w : {static_cast<QWidget *>(window()), static_cast<QWidget *>(commander()),
                       static_cast<QWidget *>(window()->status_window())})
        EXPECT_FALSE(w->windowIcon().pixmap(32, 32).isNull()) << w->windowTitle().toStdString();
}

TEST_F(MainWindow, UsingHelpOpensThePageAboutTheHelpWindow) {
    menu_item(window(), MenuId::HelpHelp)->trigger();
    auto *help = window()->findChild<TMyHelpWindow *>();
    ASSERT_NE(help, nullptr);
    // The menu item must lead to the page with this key, not just open the help window on
    // whichever page it shows first.
    EXPECT_EQ(help->CurrentKey(), "helpwindow");
    EXPECT_TRUE(help->findChild<QTextBrowser *>()->toPlainText().contains("Forward"));
}

TEST_F(MainWindow, AFailedSaveIsReportedAtOnceAndTheNextLineRuns) {
    TempDir dir;
    // The folder is not created, so opening the file for writing has to fail.
    const QString path = QString::fromStdString(dir.file("no such folder/work.lg"));
    std::string text;
    ModalAnswers answers(
        {[path](QWidget *w) {
             auto *dlg = dynamic_cast<QFileDialog *>(w);
             ASSERT_NE(dlg, nullptr);
             dlg->findChild<QLineEdit *>("fileNameEdit")->setText(path); // as typed
             // Ending the dialog through done() lets the impossible path through to the save
             // itself, whose error is what this test is about.
             static_cast<QDialog *>(dlg)->done(QDialog::Accepted);
         },
         ModalAnswers::press(QMessageBox::Ok, &text)});
    menu_item(window(), MenuId::FileSaveAs)->trigger();
    EXPECT_TRUE(answers.all_used());
    EXPECT_EQ(answers.captions().back(), "Error");
    EXPECT_NE(text.find("Could not open file"), std::string::npos) << text;
    // The error has been dealt with in its box. A stop still pending here would end the next line
    // before it printed.
    EXPECT_EQ(stopping_flag, FLOW_NORMAL);
    execute("print 2");
    EXPECT_EQ(history(), (Lines{"print 2", "2"}));
}

// ---- the Status window ------------------------------------------------------------------
using StatusWindow = Desktop;

TEST_F(StatusWindow, ShowsTheStateWhenOpened) {
    QPushButton *button = control(commander(), CommanderControl::Status);
    // The calls line shows this counter, so it is cleared to make the "0" expected for 575
    // independent of what ran during the start.
    ev.eval_count = 0;
    button->click();
    TMyStatusWindow *status = window()->status_window();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(button->text(), "NoStatus");
    EXPECT_EQ(status->windowTitle(), "Status");
    // The id of each field and its text for a program just started. The FollowsTheTurtleAndPenLive
    // test shows some of them changing: 503 is the position, 504 the heading and 506 the pen.
    const std::pair<int, const char *> lines[] = {
        {506, "Down"},        {508, "1"},           {509, "Normal"}, {501, ""},      {502, "24"},
        {534, "400"},         {503, "0.00,0.00"},   {504, "0.00"},   {505, "Shown"}, {507, "0,0,0"},
        {535, "119,119,119"}, {536, "255,255,255"}, {537, "N/A"},    {575, "0"}};
    for (auto [id, text] : lines)
        EXPECT_EQ(status->value(id).toStdString(), text) << id;

    auto &pen = window()->surface().pen;
    // The pen is changed directly, not by a command, so the window has to be told to read it
    // again.
    pen.current_write_mode = 199;
    status->update_status_penstyle();
    EXPECT_EQ(status->value(509), "Reverse");
    // The write mode is still 199 here, so this also shows that erasing takes precedence over it.
    pen.in_erase_mode = true;
    status->update_status_penstyle();
    EXPECT_EQ(status->value(509), "Erase");
    pen = {};

    // The same button closes the window, after which status must no longer be used.
    button->click();
    EXPECT_EQ(window()->status_window(), nullptr);
    EXPECT_EQ(status_flag, 0);
    EXPECT_EQ(button->text(), "Status");
}

TEST_F(StatusWindow, CallsCountEachCommandLineFromZero) {
    execute("status");
    TMyStatusWindow *status = window()->status_window();
    ASSERT_NE(status, nullptr);
    execute("repeat 3 [make \"x 1]");
    // At least four calls: the repeat itself and three times make. The number is taken before the
    // next line starts its own count.
    const int many = status->value(575).toInt();
    EXPECT_GE(many, 4);
    execute("make \"y 1");
    // One call, the make alone. A count carried over from the line before would be five or more.
    EXPECT_EQ(status->value(575), "1");
}

TEST_F(StatusWindow, StatusAndNostatusOnlyChangeWhatNeedsChanging) {
    execute("status");
    TMyStatusWindow *first = window()->status_window();
    ASSERT_NE(first, nullptr);
    execute("status");
    // The same pointer shows that a second status neither opens another window nor replaces the
    // first.
    EXPECT_EQ(window()->status_window(), first);
    execute("nostatus");
    EXPECT_EQ(window()->status_window(), nullptr);
    execute("nostatus");
    EXPECT_EQ(window()->status_window(), nullptr);
    EXPECT_EQ(control(commander(), CommanderControl::Status)->text(), "Status");
    // Just the typed lines: a status or nostatus with nothing to do is no error and prints
    // nothing.
    EXPECT_EQ(history(), (Lines{"status", "status", "nostatus", "nostatus"}));
}
} // namespace

TEST_F(StatusWindow, FollowsTheTurtleAndPenLive) {
    execute("status");
    TMyStatusWindow *status = window()->status_window();
    ASSERT_NE(status, nullptr);
    // The window stays open while the line runs and is not refreshed by hand. After rt 90 the
    // turtle faces right, so fd 10 moves it from 0,0 to 10,0.
    execute("rt 90 fd 10 pu setpc 255 0 0 setpensize [3 3] ht");
    EXPECT_EQ(status->value(503), "10.00,0.00");
    EXPECT_EQ(status->value(504), "90.00");
    EXPECT_EQ(status->value(505), "Hidden");
    EXPECT_EQ(status->value(506), "Up");
    EXPECT_EQ(status->value(507), "255,0,0");
    EXPECT_EQ(status->value(508), "3");
    // Puts the turtle and pen back to the state that ShowsTheStateWhenOpened expects at a start.
    execute("cs st pd setpc 0 0 0 setpensize [1 1]");
}

TEST_F(StatusWindow, CleartextEmptiesTheHistory) {
    execute("print \"a");
    execute("ct");
    QListWidget *history = commander()->findChild<QListWidget *>();
    ASSERT_NE(history, nullptr);
    // Nothing at all is left: the typed "ct" goes as well as the lines before it.
    EXPECT_EQ(history->count(), 0);
}

TEST_F(StatusWindow, HelpOpensTheHelpWindowOnThePage) {
    execute("help \"forward");
    auto *help = window()->findChild<QDialog *>("helpWindow");
    ASSERT_NE(help, nullptr);
    auto *browser = help->findChild<QTextBrowser *>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains("forward"));
}

// ---- learning material --------------------------------------------------------------------
using Learning = Desktop;

// Help > Examples lists the shipped programs by topic; choosing one loads it and leaves the
// line that runs it in the input line, where Enter runs it.
TEST_F(Learning, ExamplesMenuLoadsTheChosenProgram) {
    window()->activateWindow(); // chosen from the main window's menu
    // The window system activates a window in its own time, so the test waits; the focus checks
    // further down depend on which window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    // The menu command does not return until the dialog is closed. The choice is therefore queued
    // beforehand and runs inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = dynamic_cast<TMyExamplesDialog *>(w);
            if (!dialog) continue;
            auto *tree = dialog->findChild<QTreeWidget *>();
            ASSERT_NE(tree, nullptr);
            // The programs lie below their topics, so a search of the top level alone would not
            // find them. Exactly one match also rules out a title listed twice.
            QList<QTreeWidgetItem *> found =
                tree->findItems("The towers of Hanoi", Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(found.size(), 1);
            EXPECT_EQ(found[0]->parent()->text(0), "Recursion");
            tree->setCurrentItem(found[0]);
            dialog->accept();
        }
    });
    QAction *examples = menu_item(window(), MenuId::HelpExamples);
    ASSERT_NE(examples, nullptr);
    examples->trigger();
    ASSERT_FALSE(history().empty());
    EXPECT_EQ(history().back(), "Loaded hanoi.lg. To run it: hanoi 3 \"left \"right \"middle");
    EXPECT_EQ(commander()->input()->text(), "hanoi 3 \"left \"right \"middle");
    // Enter runs it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(commander()));
    // After the choice the keyboard focus must be in the Commander's input line, although the menu
    // was used from the main window; otherwise Enter would go elsewhere.
    ASSERT_EQ(QApplication::focusWidget(), commander()->input());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The key press does not go through execute(), so the history is brought up to date here
    // before it is read.
    commander()->flush_history();
    // Three discs take seven moves, and the last one puts the smallest disc from left to right.
    EXPECT_EQ(history().back(), "left to right");
}

// The Run links of pages whose examples need something made first (a procedure, a
// dialog, a file) work in a fresh workspace, clicked in the help window.
TEST_F(Learning, RunLinksBringWhatTheirExamplesNeed) {
    TMxDialogHost dialogs;
    TempDir dir;
    struct InDir { // "load" saves and loads shapes.lg in the current folder
        // Remembered before the constructor changes the folder, and put back by the destructor
        // even when an ASSERT leaves the test early. As in_dir is declared after dir, the folder
        // is left before the TempDir ends.
        std::filesystem::path was = std::filesystem::current_path();
        explicit InDir(const std::string &d) { std::filesystem::current_path(d); }
        ~InDir() { std::filesystem::current_path(was); }
    } in_dir(dir.path());
    // Each page's link, then a line that shows what it did.
    const std::tuple<const char *, const char *, const char *> pages[] = {
        {"po", "print procedures", "square"},
        {"load", "print procedures", "shape"},
        {"buttoncreate", "print \"done", "done"}};
    for (auto [key, check, shows] : pages) {
        // An empty workspace for each page, so that an example can't lean on a procedure that an
        // earlier page defined.
        window()->CMFileNew();
        // The history is emptied too, so the lines checked below come from this page alone.
        commander()->clearcombobox();
        show_help_page(window(), key);
        auto *browser = window()->findChild<TMyHelpWindow *>()->findChild<QTextBrowser *>();
        const QString html = browser->toHtml();
        const qsizetype at = html.indexOf("run:");
        ASSERT_GE(at, 0) << key;
        // The link's address runs from "run:" to the closing quote of its href. Sending the
        // browser's signal with it has the effect of a click, without having to find the link on
        // the screen.
        emit browser->anchorClicked(QUrl(html.mid(at, html.indexOf('"', at) - at)));
        execute(check);
        const Lines lines = history();
        EXPECT_EQ(lines.back(), shows) << key << ": " << testing::PrintToString(lines);
        // Logo's complaint about an unknown procedure contains "know how". It could stand above a
        // correct last line, so the whole history is searched.
        for (const std::string &line : lines)
            EXPECT_EQ(line.find("know how"), std::string::npos) << key << ": " << line;
    }
    // The dialog page's example must also have left its button, which is named "go".
    EXPECT_NE(TMxDialogHost::widget_of("go"), nullptr);
}

// A help example's Run link runs its lines, a definition among them, without a To Mode
// prompt; the lines and what they print show in the history.
TEST_F(Learning, HelpRunLinkRunsTheExampleInTheCommander) {
    // The definition and the line that uses it come as one text. Asking for the body in a prompt
    // would block here, as no answer is prepared.
    window()->RunHelpExample("to twice :x\noutput :x * 2\nend\nprint twice 21\n");
    EXPECT_EQ(history(), (Lines{"to twice :x", "output :x * 2", "end", "print twice 21", "42"}));
    EXPECT_EQ(halt_flag, 0);
}
