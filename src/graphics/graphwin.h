// The drawing surface: the picture `MemoryBitMap` with its pen and colour state, the
// turtle-to-pixel mapping, the operations the turtle layer draws with (lines, clearing,
// fill, labels, fonts), the bitmap-block cut buffer, picture files honouring the active
// area, the turtle triangle's sides and the zoom and scroll arithmetic of a view.
//
// The surface never draws the turtle and has no window: whoever shows the picture
// listens for the rectangles that change and repaints them from `MemoryBitMap`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/text.h"

namespace tessaly::graphics {

// Told about every change of the picture, in bitmap pixels.
class SurfaceListener {
  public:
    virtual ~SurfaceListener() = default;
    virtual void surface_changed(const Rect &bitmap_rect) = 0;
};

struct PointD {
    double x = 0, y = 0;
};

struct PointI {
    int x = 0, y = 0;
    bool operator==(const PointI &) const = default;
};

// Pen and colour state. Colour values are 0x00bbggrr, each component modulo 256.
struct PenState {
    std::int16_t current_vis = 0;         // 0: pen down
    std::int16_t current_write_mode = 12; // 12 paint, 199 reverse
    bool in_erase_mode = false;           // erasing wins over current_write_mode
    int width = 1;
    std::int16_t dpenr = 0, dpeng = 0, dpenb = 0;
    std::int16_t fdpenr = 119, fdpeng = 119, fdpenb = 119;
    std::int16_t sdpenr = 255, sdpeng = 255, sdpenb = 255;
    std::uint32_t color = 0x000000, fcolor = 0x777777, scolor = 0xffffff;
};

constexpr int paint_mode = 12, reverse_mode = 199, erase_mode = 2;

inline constexpr int EnablePalette = 0; // true colour: there is no palette to manage

// One side of the turtle triangle, in bitmap pixels.
struct TurtleSide {
    PointI from, to;
};

// The three sides of the turtle triangle for a turtle at (turtle_x, turtle_y) heading
// `turtle_heading` degrees: the base runs through the turtle 15 pixels to either side
// across the heading, the apex lies 15 pixels ahead. The window inverts these sides.
std::array<TurtleSide, 3> turtle_triangle(int xoffset, int yoffset, double turtle_x,
                                          double turtle_y, double turtle_heading);

class Surface {
  public:
    explicit Surface(int width = 1000, int height = 1000);

    void set_listener(SurfaceListener *l) { listener_ = l; }

    // ---- coordinates ----
    PointD turtle_to_bitmap(double x, double y) const { return {xoffset + x, yoffset - y}; }
    PointD bitmap_to_turtle(double bx, double by) const { return {bx - xoffset, yoffset - by}; }
    // The pixels of a w × h block whose lower-left corner is at the turtle (x, y).
    Rect block_rect(double x, double y, int w, int h) const;

    // ---- pen and colours ----
    // The mode setters change the mode only; putting the pen down is the caller's step.
    void ibm_pen_down();             // paint
    void ibm_pen_xor();              // reverse
    void ibm_pen_erase();            // erase (a no-op while already erasing)
    int get_ibm_pen_mode() const;    // 2 erase, else current_write_mode
    void set_ibm_pen_mode(int mode); // 2, 12 or 199; others are ignored
    void thepencolor(int r, int g, int b);
    void thefloodcolor(int r, int g, int b);
    void thescreencolor(int r, int g, int b); // also clears the picture to the new colour
    void set_ibm_pen_width(int w);

    // ---- drawing ----
    void ibmfrom(double x, double y); // remembers where the next line starts
    void ibmto(double x, double y);   // a line from there with the pen (nothing while up)
    void transline(LineMode mode, int x1, int y1, int x2, int y2); // with the pen colour
    void eraseline(LineMode mode, int x1, int y1, int x2, int y2); // with the screen colour
    void ibm_clear_screen();
    void logofill(double turtle_x, double turtle_y);
    void label(double turtle_x, double turtle_y, double turtle_heading, const std::string &text);

    // Selects the label font by family, ignoring letter case, keeping the name as given.
    // Outputs "" on success, otherwise the console text listing the available faces.
    std::string setfont(const std::string &name);

    // ---- bitmap blocks ----  Each outputs "" or the text of the message to show.
    std::string bitcut(double turtle_x, double turtle_y, int w, int h);
    std::string bitfit(int w, int h);
    std::string bitpaste(double turtle_x, double turtle_y, BlitOp op = BlitOp::Copy);
    void bitblock(double turtle_x, double turtle_y, int w, int h);

    // ---- picture files ----  Each outputs "" or the text of the message to show.
    // Saving writes the active area when CustomFlag is 1, else the whole picture.
    std::string DumpBitmapFile(const std::string &path);
    std::string LoadBitmapFile(const std::string &path, double turtle_x, double turtle_y);
    std::string DumpPngFile(const std::string &path);
    std::string LoadPngFile(const std::string &path, double turtle_x, double turtle_y);
    // By the name: PNG for a name ending in ".png" (any letter case), BMP for every other.
    std::string DumpPictureFile(const std::string &path);
    std::string LoadPictureFile(const std::string &path, double turtle_x, double turtle_y);
    // The picture that saving writes: the active area or all of MemoryBitMap.
    BitMap saved_picture() const;
    // Puts a loaded picture in place: top-left when it is wider or taller than half the
    // bitmap, else with its lower-left corner at the turtle; the excess is clipped.
    void place_picture(const BitMap &picture, double turtle_x, double turtle_y);

    // ---- state ----
    BitMap MemoryBitMap;
    int BitMapWidth, BitMapHeight;
    int xoffset, yoffset; // bitmap pixel of the turtle's home
    double ibmoldx = 0, ibmoldy = 0;
    PenState pen;

    int textsize = 24, textweight = 400;
    std::string textfont;

    BitMap CutMemoryBitMap;
    int CutWidth = 0, CutHeight = 0;
    int cut_flag = 0;

    int CustomFlag = 0; // 1: saving takes only the active area
    int PrinterAreaXLow, PrinterAreaXHigh, PrinterAreaYLow, PrinterAreaYHigh; // turtle coordinates

  private:
    void changed(const Rect &r);
    void line(LineMode mode, Pixel colour, int x1, int y1, int x2, int y2);
    SurfaceListener *listener_ = nullptr;
};

// The zoom and scroll arithmetic of a window showing the picture.
struct ViewState {
    double the_zoom = 1.0;
    int zoom_flag = 0;
    int scroll_x = 0, scroll_y = 0;
    int range_x = 0, range_y = 0;

    // New client size, keeping the view's relative place in the picture.
    void resize(int bitmap_w, int bitmap_h, int client_w, int client_h);
    // Outputs false (and changes nothing) when z equals the zoom already set or is not a
    // positive number; otherwise sets it, keeps the relative place, and outputs true.
    bool zoom(double z, int bitmap_w, int bitmap_h, int client_w, int client_h);
    void scroll_to(int x, int y); // kept within 0..range
    // Where bitmap pixel (bx, by) shows in the client area.
    PointI bitmap_to_window(double bx, double by) const;
};

} // namespace tessaly::graphics
