// One screenshot of the real desktop window on an X server: a square drawn on the
// picture, the turtle inverted over one corner. Writes the grab to the PNG named by the
// first argument and exits 0 when the pixels are right, 1 otherwise.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/init.h"
#include "frontend/main.h"
#include "frontend/mainwind.h"
#include "prims/wrksp.h"

// Returns 2 when the output name or the temporary directory is missing, and 1 when the window
// never appears or a pixel is wrong.
int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const std::string out = argv[1];
    const std::string config =
        (std::filesystem::temp_directory_path() / "tessaly-shot-XXXXXX").string();
    std::string dir = config;
    // mkdtemp replaces the X's in place, so it needs a writable string; dir then holds the real
    // path. The variable is set before the program's objects exist, so that they find the private
    // directory.
    if (!mkdtemp(dir.data())) return 2;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("tessaly");
    init();
    int failures = 0;
    {
        // The inner block ends the program's windows before their config directory is removed and
        // while the QApplication still exists.
        TMyApp tessaly("Tessaly Screen");
        tessaly.InitMainWindow();
        tessaly.ShowWindows();
        TMyWindow *w = tessaly.window();
        if (!QTest::qWaitForWindowExposed(w)) {
            std::fprintf(stderr, "the window was never shown\n");
            return 1;
        }
        auto &s = w->surface();
        // The first corner is repeated at the end, so segment i runs from point i to point i + 1
        // and four segments close the square.
        const double corners[5][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
        for (int i = 0; i < 4; i++) {
            s.ibmfrom(corners[i][0], corners[i][1]);
            s.ibmto(corners[i + 1][0], corners[i + 1][1]);
        }
        QTest::qWait(200); // let the X server show the repaint
        const QImage shot = w->screen()->grabWindow(w->winId()).toImage();
        shot.save(QString::fromStdString(out));

        const QPoint origin = w->canvas()->viewport()->mapTo(w, QPoint(0, 0));
        const auto &view = w->view();
        // Goes from bitmap to grab coordinates: subtract the scroll offset, then add the
        // viewport's place in the window. With a scroll of 400,300, bitmap 550,500 is viewport
        // 150,200.
        auto dark = [&](int bx, int by) {
            const QPoint p = origin + QPoint(bx - view.scroll_x, by - view.scroll_y);
            return qGray(shot.pixel(p)) < 64;
        };
        // Picture 0,0 is bitmap 500,500 and y grows upwards, so the top side is on row 400. The
        // turtle inverts what it covers: dark at 490 on white, light at 505 on the black side.
        struct Check {
            int bx, by;
            bool dark;
            const char *what;
        } checks[] = {
            {550, 500, true, "bottom side"},
            {600, 450, true, "right side"},
            {550, 400, true, "top side"},
            {500, 450, true, "left side"},
            {550, 450, false, "inside"},
            {650, 450, false, "outside"},
            {490, 500, true, "turtle base on the white"},
            {505, 500, false, "turtle base over the black side, inverted"},
        };
        for (const Check &c : checks) {
            if (dark(c.bx, c.by) != c.dark) {
                std::fprintf(stderr, "wrong pixel at bitmap %d,%d (%s)\n", c.bx, c.by, c.what);
                failures++;
            }
        }
        top_level.IsDirty = 0;
    }
    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
