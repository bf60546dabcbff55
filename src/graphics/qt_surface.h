// The drawing-surface operations of the turtle layer (surface_ops.h) carried out on the
// canvas `Surface`, together with the state a window needs to show it: where the turtle
// is drawn and the view's zoom and scroll position. Without a window (the terminal
// program) the picture alone is what counts.
#pragma once

#include <functional>
#include <string>

#include "graphics/graphwin.h"
#include "graphics/surface_ops.h"

namespace tessaly::graphics {

// The turtle as the window should draw it over the picture.
struct TurtleView {
    double x = 0, y = 0, heading = 0;
    bool shown = true;
};

class QtSurface : public SurfaceOps {
  public:
    explicit QtSurface(int width = 1000, int height = 1000);

    Surface &canvas() { return surface_; }
    const Surface &canvas() const { return surface_; }
    const TurtleView &turtle() const { return turtle_; }
    const ViewState &view() const { return view_; }
    // The window's client area, which the zoom and scroll arithmetic depend on. Until a
    // window says otherwise it is the size of the picture.
    void set_client_size(int w, int h);

    // Called after the turtle or the view changed; a window repaints.
    std::function<void()> on_turtle_changed, on_view_changed;

    int bitmap_width() const override { return surface_.BitMapWidth; }
    int bitmap_height() const override { return surface_.BitMapHeight; }

    void ibmfrom(double x, double y) override { surface_.ibmfrom(x, y); }
    void ibmto(double x, double y) override { surface_.ibmto(x, y); }
    void turtle_changed(double x, double y, double heading, bool shown) override;

    void ibm_clear_screen() override { surface_.ibm_clear_screen(); }
    void logofill(double x, double y) override { surface_.logofill(x, y); }
    void label(double x, double y, double heading, const std::string &utf8) override {
        surface_.label(x, y, heading, utf8);
    }
    std::string setfont(const std::string &name) override { return surface_.setfont(name); }
    void set_text_size(int size) override { surface_.textsize = size; }
    void set_text_weight(int weight) override { surface_.textweight = weight; }

    void set_pen_vis(int vis) override { surface_.pen.current_vis = std::int16_t(vis); }
    void set_pen_mode(int mode) override { surface_.set_ibm_pen_mode(mode); }
    void set_pen_width(int width) override { surface_.set_ibm_pen_width(width); }
    void set_pen_color(int r, int g, int b) override { surface_.thepencolor(r, g, b); }
    void set_flood_color(int r, int g, int b) override { surface_.thefloodcolor(r, g, b); }
    void set_screen_color(int r, int g, int b) override;

    std::string bitcut(double x, double y, int w, int h) override {
        return surface_.bitcut(x, y, w, h);
    }
    std::string bitfit(int w, int h) override { return surface_.bitfit(w, h); }
    std::string bitpaste(double x, double y) override { return surface_.bitpaste(x, y); }
    void bitblock(double x, double y, int w, int h) override { surface_.bitblock(x, y, w, h); }
    // "bitsave": a ".png" name writes PNG.
    std::string DumpBitmapFile(const std::string &path) override {
        return surface_.DumpPictureFile(path);
    }
    std::string LoadBitmapFile(const std::string &path, double x, double y) override {
        return surface_.LoadBitmapFile(path, x, y);
    }

    void zoom(double factor) override;
    void scroll_by(int dx, int dy) override;

  private:
    Surface surface_;
    TurtleView turtle_;
    ViewState view_;
    int client_w_, client_h_;
};

} // namespace tessaly::graphics
