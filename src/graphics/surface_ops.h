// The drawing-surface operations the turtle layer draws through, as an interface with no
// Qt in it: the interpreter library calls them, a front end installs an implementation
// (see qt_surface.h). With none installed, drawing does nothing and the turtle's geometry
// still works. Coordinates are turtle coordinates (home 0, 0; y upward) already rounded.
#pragma once

#include <string>

class SurfaceOps {
  public:
    virtual ~SurfaceOps() = default;

    // The canvas size in pixels; the turtle's field is derived from it.
    virtual int bitmap_width() const = 0;
    virtual int bitmap_height() const = 0;

    // ---- lines ----
    virtual void ibmfrom(double x, double y) = 0; // where the next line starts
    virtual void ibmto(double x, double y) = 0;   // a line from there with the pen
    // The turtle moved, turned, appeared or vanished. It is never part of the picture: a
    // window draws it over the picture from this state.
    virtual void turtle_changed(double x, double y, double heading, bool shown) = 0;

    // ---- the picture ----
    virtual void ibm_clear_screen() = 0; // all of it in the screen colour
    virtual void logofill(double x, double y) = 0;
    virtual void label(double x, double y, double heading, const std::string &utf8) = 0;
    // Selects the label font ignoring letter case. Outputs "" on success, otherwise the
    // console text that lists the faces there are.
    virtual std::string setfont(const std::string &name) = 0;
    virtual void set_text_size(int size) = 0;
    virtual void set_text_weight(int weight) = 0;

    // ---- pen and colours ---- (components as Logo gave them; drawn modulo 256)
    virtual void set_pen_vis(int vis) = 0;   // 0 down, anything else up
    virtual void set_pen_mode(int mode) = 0; // 2 erase, 12 paint, 199 reverse
    virtual void set_pen_width(int width) = 0;
    virtual void set_pen_color(int r, int g, int b) = 0;
    virtual void set_flood_color(int r, int g, int b) = 0;
    virtual void set_screen_color(int r, int g, int b) = 0; // clearing is a separate step

    // ---- bitmap blocks and files ---- Each outputs "" or the text of a message box.
    // Blocks have their lower-left corner at the turtle (x, y).
    virtual std::string bitcut(double x, double y, int w, int h) = 0;
    virtual std::string bitfit(int w, int h) = 0;
    virtual std::string bitpaste(double x, double y) = 0;
    virtual void bitblock(double x, double y, int w, int h) = 0;
    virtual std::string DumpBitmapFile(const std::string &path) = 0;
    virtual std::string LoadBitmapFile(const std::string &path, double x, double y) = 0;

    // ---- the view ---- (a window's zoom and scroll position; no effect on the picture)
    virtual void zoom(double factor) = 0; // factor > 0
    virtual void scroll_by(int dx, int dy) = 0;
};

// The installed surface, or nullptr. Installing one takes the turtle's field from its
// size and hands it the current pen, colour and text state.
void set_surface(SurfaceOps *ops);
SurfaceOps *surface();
