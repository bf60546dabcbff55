// The drawing surface: pen state, drawing operations, bitmap blocks, picture files, the
// turtle triangle and the view arithmetic.
#include "graphics/graphwin.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <new>
#include <optional>

#include "graphics/bmp.h"

namespace tessaly::graphics {

namespace {

// Truncation toward zero to a 32-bit integer; nothing for values that do not fit.
std::optional<int> trunc_int(double v) {
    // Written as a negated range test so that NaN, which fails both comparisons, also gives
    // nothing. The limits lie one beyond the int range because the fraction is dropped:
    // 2147483647.5 still fits and becomes 2147483647.
    if (!(v > double(INT_MIN) - 1.0 && v < double(INT_MAX) + 1.0)) return std::nullopt;
    return int(v);
}

// Unlike trunc_int this always yields a number: NaN becomes 0 and anything too large, infinities
// included, lands on the nearest int limit. The clamp must come before the conversion, since
// converting an out-of-range double to int is undefined.
int trunc_clamped(double v) {
    if (std::isnan(v)) return 0;
    return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

// Red goes in the lowest byte, then green, then blue, so 255, 128, 0 gives 0x0080FF. Only the low
// 8 bits of each part count: 256 acts as 0 and -1 as 255.
std::uint32_t colour_value(int r, int g, int b) {
    return std::uint32_t(r & 255) | (std::uint32_t(g & 255) << 8) | (std::uint32_t(b & 255) << 16);
}

std::int16_t low16(int v) { return std::int16_t(std::uint16_t(unsigned(v) & 0xffffu)); }

// The product is taken in 64 bits because two int sides can overflow 32. It says nothing about
// signs: -5 by -5 gives 25 and passes, so callers test for negative sides first.
bool too_big(int w, int h) { return std::int64_t(w) * h > max_picture_pixels; }

} // namespace

// The corners lie 15 pixels from the turtle at 90 degrees left of the heading, straight ahead and
// 90 degrees right; the fourth repeats the first to close the outline. With heading 0 at the
// centre they are 15 left, 15 up and 15 right of the offsets.
std::array<TurtleSide, 3> turtle_triangle(int xoffset, int yoffset, double turtle_x,
                                          double turtle_y, double turtle_heading) {
    const int tx = trunc_clamped(turtle_x), ty = trunc_clamped(turtle_y);
    std::array<PointI, 4> corner;
    const double offsets[4] = {-90, 0, 90, -90};
    for (int i = 0; i < 4; ++i) {
        const double a = (turtle_heading + offsets[i]) * 0.01745329251994;
        // The corner's offset is truncated apart from the turtle's position, so the triangle's
        // shape depends on the heading alone and does not flicker as fractions of the position
        // change.
        const int px = tx + int(15 * std::sin(a)), py = ty + int(15 * std::cos(a));
        corner[std::size_t(i)] = {xoffset + px, yoffset - py};
    }
    return {TurtleSide{corner[0], corner[1]}, TurtleSide{corner[1], corner[2]},
            TurtleSide{corner[2], corner[3]}};
}

// Turtle coordinates have their origin at the middle of the bitmap with y upward, which is why
// xoffset and yoffset are half the size. The printer area is kept in turtle coordinates and starts
// out around that origin.
Surface::Surface(int width, int height)
    : MemoryBitMap(width, height, white_pixel), BitMapWidth(width), BitMapHeight(height),
      xoffset(width / 2), yoffset(height / 2), PrinterAreaXLow(-width / 2),
      PrinterAreaXHigh(width / 2), PrinterAreaYLow(-height / 2), PrinterAreaYHigh(height / 2) {}

// Drawing operations hand their touched rectangle here, so one that touched nothing causes no
// notification. A surface without a listener still draws.
void Surface::changed(const Rect &r) {
    if (listener_ && !r.empty()) listener_->surface_changed(r);
}

// The turtle marks the lower left corner and the block extends right and up. With both offsets
// 500, a turtle at (10, 20) and a 30 by 40 block give left 510, top 440, right 540, bottom 480.
Rect Surface::block_rect(double x, double y, int w, int h) const {
    return {trunc_clamped(xoffset + x), trunc_clamped(yoffset - y - h),
            trunc_clamped(xoffset + x + w), trunc_clamped(yoffset - y)};
}

// ---- pen and colours ----

void Surface::ibm_pen_down() {
    pen.current_write_mode = paint_mode;
    pen.in_erase_mode = false;
}

void Surface::ibm_pen_xor() {
    pen.current_write_mode = reverse_mode;
    pen.in_erase_mode = false;
}

void Surface::ibm_pen_erase() {
    if (pen.in_erase_mode) return;
    pen.current_write_mode = paint_mode;
    pen.in_erase_mode = true;
}

int Surface::get_ibm_pen_mode() const {
    // The erase flag has to win, because current_write_mode holds paint_mode while erasing.
    return pen.in_erase_mode ? erase_mode : pen.current_write_mode;
}

void Surface::set_ibm_pen_mode(int mode) {
    if (mode == erase_mode)
        ibm_pen_erase();
    else if (mode == paint_mode)
        ibm_pen_down();
    else if (mode == reverse_mode)
        ibm_pen_xor();
}

// The parts are kept as 16-bit numbers beside the packed colour, and the two can differ: a red of
// 300 stays 300 in dpenr but becomes 44 in pen.color.
void Surface::thepencolor(int r, int g, int b) {
    pen.dpenr = low16(r);
    pen.dpeng = low16(g);
    pen.dpenb = low16(b);
    pen.color = colour_value(r, g, b);
}

void Surface::thefloodcolor(int r, int g, int b) {
    pen.fdpenr = low16(r);
    pen.fdpeng = low16(g);
    pen.fdpenb = low16(b);
    pen.fcolor = colour_value(r, g, b);
}

void Surface::thescreencolor(int r, int g, int b) {
    pen.sdpenr = low16(r);
    pen.sdpeng = low16(g);
    pen.sdpenb = low16(b);
    pen.scolor = colour_value(r, g, b);
    // Setting the screen colour wipes the whole picture. pen.scolor must already hold the new
    // value, as the fill reads it.
    changed(MemoryBitMap.fill_rect(MemoryBitMap.bounds(), pixel_from_colorref(pen.scolor)));
}

void Surface::set_ibm_pen_width(int w) { pen.width = w; }

// ---- drawing ----

void Surface::ibmfrom(double x, double y) {
    // Only the start is remembered, and ibmto does not move it on, so each separate segment needs
    // its own ibmfrom first.
    ibmoldx = x;
    ibmoldy = y;
}

void Surface::ibmto(double x, double y) {
    if (pen.current_vis != 0) return;
    auto x1 = trunc_int(ibmoldx), y1 = trunc_int(ibmoldy), x2 = trunc_int(x), y2 = trunc_int(y);
    // A segment with an unusable end is dropped whole; clamping that end would change the line's
    // direction.
    if (!x1 || !y1 || !x2 || !y2) return;
    if (pen.in_erase_mode)
        eraseline(LineMode::CopyPen, *x1, *y1, *x2, *y2);
    else if (pen.current_write_mode == reverse_mode)
        transline(LineMode::Not, *x1, *y1, *x2, *y2);
    else
        transline(LineMode::CopyPen, *x1, *y1, *x2, *y2);
}

void Surface::line(LineMode mode, Pixel colour, int x1, int y1, int x2, int y2) {
    // Summed in 64 bits because an end near the int limits plus the offset would overflow an int.
    const std::int64_t bx1 = std::int64_t(xoffset) + x1, by1 = std::int64_t(yoffset) - y1;
    const std::int64_t bx2 = std::int64_t(xoffset) + x2, by2 = std::int64_t(yoffset) - y2;
    for (std::int64_t v : {bx1, by1, bx2, by2})
        if (v < INT_MIN || v > INT_MAX) return; // far beyond the canvas: nothing to show
    changed(MemoryBitMap.line(int(bx1), int(by1), int(bx2), int(by2), pen.width, mode, colour));
}

void Surface::transline(LineMode mode, int x1, int y1, int x2, int y2) {
    line(mode, pixel_from_colorref(pen.color), x1, y1, x2, y2);
}

void Surface::eraseline(LineMode mode, int x1, int y1, int x2, int y2) {
    line(mode, pixel_from_colorref(pen.scolor), x1, y1, x2, y2);
}

void Surface::ibm_clear_screen() {
    changed(MemoryBitMap.fill_rect(MemoryBitMap.bounds(), pixel_from_colorref(pen.scolor)));
}

void Surface::logofill(double turtle_x, double turtle_y) {
    changed(MemoryBitMap.flood_fill(
        trunc_clamped(xoffset + turtle_x), trunc_clamped(yoffset - turtle_y),
        pixel_from_colorref(pen.color), pixel_from_colorref(pen.fcolor)));
}

void Surface::label(double turtle_x, double turtle_y, double turtle_heading,
                    const std::string &text) {
    // Tenths of a degree, counter-clockwise from rightward: heading 90 writes to the right.
    const double escapement = std::trunc((360 - (turtle_heading - 90)) * 10);
    TextStyle style{textfont, low16(textsize), low16(textweight)};
    // Dividing by 10 again leaves degrees cut to a tenth. Heading 0 gives 4500, so 450 degrees,
    // which is the same as 90 and writes upward.
    changed(draw_text(MemoryBitMap, trunc_clamped(xoffset + turtle_x),
                      trunc_clamped(yoffset - turtle_y), escapement / 10, text, style,
                      pixel_from_colorref(pen.color)));
}

std::string Surface::setfont(const std::string &name) {
    const std::vector<std::string> faces = font_families();
    auto same_ignoring_case = [](const std::string &a, const std::string &b) {
        // The four-iterator form also compares lengths, so a mere prefix of a face name does not
        // match. The unsigned char parameters keep bytes above 127 valid for tolower.
        return std::equal(
            a.begin(), a.end(), b.begin(), b.end(),
            [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
    };
    for (const std::string &face : faces) {
        if (same_ignoring_case(face, name)) {
            // The caller's spelling is stored, not the face's own. An empty result means success;
            // on a refusal textfont stays as it was.
            textfont = name;
            return {};
        }
    }
    std::string out = "Sorry, " + name + " Font does not exist, choose one of the following:\n\n";
    for (const std::string &face : faces)
        out += face + "\n";
    return out;
}

// ---- bitmap blocks ----

std::string Surface::bitcut(double turtle_x, double turtle_y, int w, int h) {
    CutWidth = w;
    CutHeight = h;
    // The earlier block is released before anything else, so a cut of zero width or height empties
    // the clipboard and leaves the picture alone.
    if (cut_flag) {
        CutMemoryBitMap = BitMap();
        cut_flag = 0;
    }
    if (w == 0 || h == 0) return {};
    cut_flag = 1;
    std::string message;
    const Rect block = block_rect(turtle_x, turtle_y, w, h);
    if (w < 0 || h < 0 || too_big(w, h)) {
        message = "Cut failed, Possibly not enough Memory";
    } else {
        try {
            // Parts of the block beyond the picture come back as the screen colour.
            CutMemoryBitMap = MemoryBitMap.copy(block, pixel_from_colorref(pen.scolor));
        } catch (const std::bad_alloc &) {
            message = "Cut failed, Possibly not enough Memory";
        }
    }
    // This must follow the copy, since it wipes the same pixels with the screen colour.
    changed(MemoryBitMap.fill_rect(block, pixel_from_colorref(pen.scolor)));
    return message;
}

std::string Surface::bitfit(int w, int h) {
    if (w == 0 || h == 0 || !cut_flag) return {};
    std::string message;
    BitMap fitted;
    if (w < 0 || h < 0 || too_big(w, h)) {
        message = "Fit failed, Possibly not enough Memory";
    } else {
        try {
            fitted = CutMemoryBitMap.stretched(w, h);
        } catch (const std::bad_alloc &) {
            message = "Fit failed, Possibly not enough Memory";
        }
    }
    // The stretch is made in a separate bitmap because it reads the held block. After a refusal
    // fitted is still empty, so the held block is replaced either way.
    CutMemoryBitMap = std::move(fitted);
    CutWidth = w;
    CutHeight = h;
    return message;
}

std::string Surface::bitpaste(double turtle_x, double turtle_y, BlitOp op) {
    if (!cut_flag) return "Nothing to Paste";
    // The block keeps its own size; a "bitblock" in between changes only CutWidth/CutHeight.
    const Rect at =
        block_rect(turtle_x, turtle_y, CutMemoryBitMap.width(), CutMemoryBitMap.height());
    // The lower left corner goes to the turtle, as in bitcut, so pasting where the block was cut
    // puts it back in place.
    changed(MemoryBitMap.blit(CutMemoryBitMap, CutMemoryBitMap.bounds(), at.left, at.top, op));
    return {};
}

void Surface::bitblock(double turtle_x, double turtle_y, int w, int h) {
    CutWidth = w;
    CutHeight = h;
    if (w == 0 || h == 0) return;
    changed(MemoryBitMap.fill_rect(block_rect(turtle_x, turtle_y, w, h),
                                   pixel_from_colorref(pen.fcolor)));
}

// ---- picture files ----

BitMap Surface::saved_picture() const {
    if (CustomFlag != 1) return MemoryBitMap;
    // The top row comes from the high y limit because rows count downward. With offsets of 500, an
    // area of -100..100 by -50..50 starts at column 400, row 450 and measures 200 by 100.
    const int left = PrinterAreaXLow + xoffset, top = yoffset - PrinterAreaYHigh;
    const int w = PrinterAreaXHigh - PrinterAreaXLow, h = PrinterAreaYHigh - PrinterAreaYLow;
    if (w <= 0 || h <= 0) return BitMap();
    return MemoryBitMap.copy({left, top, left + w, top + h}, black_pixel);
}

void Surface::place_picture(const BitMap &picture, double turtle_x, double turtle_y) {
    int x = 0, y = 0;
    // Only a picture of at most half the canvas in both directions goes to the turtle, by its
    // lower left corner. On a 1000 by 1000 canvas 500 by 500 qualifies, while 501 by 10 is put at
    // the top left.
    if (picture.width() <= BitMapWidth / 2 && picture.height() <= BitMapHeight / 2) {
        x = trunc_clamped(xoffset + turtle_x);
        y = trunc_clamped(yoffset - turtle_y - picture.height());
    }
    MemoryBitMap.blit(picture, picture.bounds(), x, y);
    changed(MemoryBitMap.bounds());
}

std::string Surface::DumpBitmapFile(const std::string &path) {
    std::string message;
    const bool area_ok = CustomFlag != 1 ||
                         (PrinterAreaXHigh > PrinterAreaXLow && PrinterAreaYHigh > PrinterAreaYLow);
    if (!area_ok) message = "Write failed, Possibly no Memory"; // and an empty picture is written
    switch (save_bmp_file(path, saved_picture())) {
    // The area message is returned only when the file was written; a failure to open or write
    // takes its place.
    case FileStatus::Ok: return message;
    case FileStatus::CannotOpen: return "Could not Open .BMP";
    default: return "Could not Write .BMP";
    }
}

std::string Surface::LoadBitmapFile(const std::string &path, double turtle_x, double turtle_y) {
    BitMap picture;
    switch (load_bmp_file(path, picture)) {
    // The picture is placed only after a complete load, so a failed one leaves the canvas
    // unchanged.
    case FileStatus::Ok: place_picture(picture, turtle_x, turtle_y); return {};
    case FileStatus::CannotOpen: return "Cannot open bitmap file";
    case FileStatus::NotWindows30: return "Not a Windows 3.0 bitmap";
    default: return "Unable to create Windows 3.0 bitmap";
    }
}

namespace {
bool png_name(const std::string &path) {
    // Without this test the unsigned subtraction below would wrap around for short names.
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char &c : end)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".png";
}
} // namespace

std::string Surface::DumpPictureFile(const std::string &path) {
    // The name alone picks the format: any ending other than .png, in either case, means a bitmap
    // file.
    return png_name(path) ? DumpPngFile(path) : DumpBitmapFile(path);
}

std::string Surface::LoadPictureFile(const std::string &path, double turtle_x, double turtle_y) {
    return png_name(path) ? LoadPngFile(path, turtle_x, turtle_y)
                          : LoadBitmapFile(path, turtle_x, turtle_y);
}

std::string Surface::DumpPngFile(const std::string &path) {
    switch (save_png_file(path, saved_picture())) {
    case FileStatus::Ok: return {};
    case FileStatus::CannotOpen: return "Could not Open .PNG";
    default: return "Could not Write .PNG";
    }
}

std::string Surface::LoadPngFile(const std::string &path, double turtle_x, double turtle_y) {
    BitMap picture;
    switch (load_png_file(path, picture)) {
    case FileStatus::Ok: place_picture(picture, turtle_x, turtle_y); return {};
    case FileStatus::CannotOpen: return "Cannot open picture file";
    default: return "Unable to read PNG picture";
    }
}

// ---- view ----

void ViewState::resize(int bitmap_w, int bitmap_h, int client_w, int client_h) {
    const int new_x = std::max(0, int(bitmap_w * the_zoom - client_w));
    const int new_y = std::max(0, int(bitmap_h * the_zoom - client_h));
    // The old ranges must be read before they are overwritten, to keep the relative position: 300
    // of 600 becomes 600 of 1200. An axis that had no range starts in the middle.
    const double rx = range_x == 0 ? 0.5 : double(scroll_x) / range_x;
    const double ry = range_y == 0 ? 0.5 : double(scroll_y) / range_y;
    range_x = new_x;
    range_y = new_y;
    scroll_to(int(new_x * rx), int(new_y * ry));
}

bool ViewState::zoom(double z, int bitmap_w, int bitmap_h, int client_w, int client_h) {
    // The negated comparison also refuses NaN. False means nothing changed, including when the
    // zoom is already z.
    if (!(z > 0) || !std::isfinite(z) || z == the_zoom) return false;
    the_zoom = z;
    resize(bitmap_w, bitmap_h, client_w, client_h);
    zoom_flag = z != 1.0 ? 1 : 0;
    return true;
}

void ViewState::scroll_to(int x, int y) {
    // A range of 0, where the zoomed picture fits the window, forces the scroll to 0.
    scroll_x = std::clamp(x, 0, range_x);
    scroll_y = std::clamp(y, 0, range_y);
}

PointI ViewState::bitmap_to_window(double bx, double by) const {
    // Scroll is in zoomed pixels, so it is subtracted after scaling: at zoom 2 with scroll 30,
    // bitmap column 100 appears at 170.
    return {trunc_clamped(bx * the_zoom - scroll_x), trunc_clamped(by * the_zoom - scroll_y)};
}

} // namespace tessaly::graphics
