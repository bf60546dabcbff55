// Label text drawn through QPainter into the canvas raster's memory.
#include "graphics/text.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace tessaly::graphics {

namespace {

bool engine_started = false;

// Fonts need a GUI application object. The desktop program has one; the terminal program
// gets an off-screen one the first time a label is drawn.
bool ensure_gui_application() {
    QCoreApplication *app = QCoreApplication::instance();
    if (app) {
        engine_started = qobject_cast<QGuiApplication *>(app) != nullptr;
        return engine_started;
    }
    static int argc = 3;
    static char arg0[] = "tessaly", arg1[] = "-platform", arg2[] = "offscreen";
    static char *argv[] = {arg0, arg1, arg2, nullptr};
    static QGuiApplication *own = new QGuiApplication(argc, argv); // lives until exit
    (void)own;
    engine_started = true;
    return true;
}

QFont make_font(const TextStyle &style) {
    QFont font;
    if (!style.family.empty()) font.setFamilies({QString::fromStdString(style.family)});
    font.setStyleStrategy(QFont::NoAntialias);
    font.setWeight(QFont::Weight(style.weight == 0 ? 400 : std::clamp(style.weight, 1, 1000)));
    int size = std::abs(style.size);
    if (size > 0) {
        // The size is the whole character cell; Qt's pixel size is the em, which is smaller.
        font.setPixelSize(size);
        int cell = QFontMetrics(font).height();
        if (cell > 0 && cell != size)
            font.setPixelSize(std::max(1, int(std::lround(double(size) * size / cell))));
    }
    return font;
}

} // namespace

Rect draw_text(BitMap &target, int x, int y, double angle_degrees, const std::string &text,
               const TextStyle &style, Pixel colour) {
    if (target.is_null() || text.empty() || !ensure_gui_application()) return {};
    QImage image(reinterpret_cast<uchar *>(target.data()), target.width(), target.height(),
                 qsizetype(target.width()) * 4, QImage::Format_RGB32);
    const QFont font = make_font(style);
    const QFontMetrics metrics(font);
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));

    QTransform turn;
    turn.translate(x, y);
    turn.rotate(-angle_degrees); // y grows downward, so a negative turn is counter-clockwise
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setTransform(turn);
        painter.setFont(font);
        painter.setPen(QColor(pixel_red(colour), pixel_green(colour), pixel_blue(colour)));
        painter.drawText(QPointF(0, metrics.ascent()), s);
    }
    QRectF box = QRectF(0, 0, metrics.horizontalAdvance(s), metrics.height())
                     .united(QRectF(metrics.boundingRect(s)).translated(0, metrics.ascent()));
    QRect touched = turn.mapRect(box).toAlignedRect().adjusted(-2, -2, 2, 2);
    return Rect{touched.left(), touched.top(), touched.right() + 1, touched.bottom() + 1}
        .intersected(target.bounds());
}

std::vector<std::string> font_families() {
    std::vector<std::string> out;
    if (!ensure_gui_application()) return out;
    for (const QString &family : QFontDatabase::families())
        out.push_back(family.toStdString());
    return out;
}

bool text_engine_started() { return engine_started; }

} // namespace tessaly::graphics
