// Checks a grab of the real desktop window made after `-l` drew a square of side 100 with
// the turtle hidden: the dark pixels of the picture form one square outline of that size.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    QGuiApplication app(argc, argv);
    QImage shot(argv[1]);
    if (shot.isNull()) {
        std::fprintf(stderr, "no picture in %s\n", argv[1]);
        return 1;
    }
    // The menu bar and the frame are at the edges: look only at the middle of the window.
    int x0 = shot.width(), y0 = shot.height(), x1 = -1, y1 = -1;
    for (int y = 40; y < shot.height() - 40; y++)
        for (int x = 40; x < shot.width() - 40; x++)
            if (qGray(shot.pixel(x, y)) < 64) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    const bool square = w >= 99 && w <= 102 && h >= 99 && h <= 102;
    const bool hollow = x1 > x0 && qGray(shot.pixel((x0 + x1) / 2, (y0 + y1) / 2)) > 192;
    if (!square || !hollow) {
        std::fprintf(stderr, "dark pixels span %dx%d at %d,%d; expected a hollow 100x100 square\n",
                     w, h, x0, y0);
        return 1;
    }
    return 0;
}
