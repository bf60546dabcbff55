// The turtle layer's drawing operations on the canvas, and the turtle and view state kept
// for a window.
#include "graphics/qt_surface.h"

#include <algorithm>
#include <cstdint>

namespace tessaly::graphics {

QtSurface::QtSurface(int width, int height)
    : surface_(width, height), client_w_(width), client_h_(height) {
    view_.resize(width, height, client_w_, client_h_);
}

void QtSurface::set_client_size(int w, int h) {
    client_w_ = w;
    client_h_ = h;
    view_.resize(surface_.BitMapWidth, surface_.BitMapHeight, w, h);
    if (on_view_changed) on_view_changed();
}

void QtSurface::turtle_changed(double x, double y, double heading, bool shown) {
    turtle_ = {x, y, heading, shown};
    if (on_turtle_changed) on_turtle_changed();
}

void QtSurface::set_screen_color(int r, int g, int b) {
    // Only the colour: the turtle layer clears the picture as a step of its own.
    surface_.pen.sdpenr = std::int16_t(r);
    surface_.pen.sdpeng = std::int16_t(g);
    surface_.pen.sdpenb = std::int16_t(b);
    surface_.pen.scolor = colorref_from_pixel(rgb_pixel(r, g, b));
}

void QtSurface::zoom(double factor) {
    if (view_.zoom(factor, surface_.BitMapWidth, surface_.BitMapHeight, client_w_, client_h_) &&
        on_view_changed)
        on_view_changed();
}

void QtSurface::scroll_by(int dx, int dy) {
    auto add = [](int a, int b) {
        return int(std::clamp<std::int64_t>(std::int64_t(a) + b, INT32_MIN, INT32_MAX));
    };
    view_.scroll_to(add(view_.scroll_x, dx), add(view_.scroll_y, dy));
    if (on_view_changed) on_view_changed();
}

} // namespace tessaly::graphics
