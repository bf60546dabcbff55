// The canvas raster: a 32-bit RGB pixel grid and the small, exact raster routines the
// drawing surface is made of — lines with a pen width and a raster mode, flood fill,
// rectangle fills, block copies and stretches. No Qt here; the pixel layout is the one
// QImage::Format_RGB32 uses, so text can be drawn into the same memory (see text.h).
#pragma once

#include <cstdint>
#include <vector>

namespace tessaly::graphics {

// One pixel, 0xffRRGGBB.
using Pixel = std::uint32_t;

constexpr Pixel rgb_pixel(int r, int g, int b) {
    return 0xff000000u | (std::uint32_t(r & 255) << 16) | (std::uint32_t(g & 255) << 8) |
           std::uint32_t(b & 255);
}
constexpr int pixel_red(Pixel p) { return int((p >> 16) & 255); }
constexpr int pixel_green(Pixel p) { return int((p >> 8) & 255); }
constexpr int pixel_blue(Pixel p) { return int(p & 255); }

// Colour values as the pen state keeps them: 0x00bbggrr, red in the lowest byte.
constexpr Pixel pixel_from_colorref(std::uint32_t c) {
    return rgb_pixel(int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255));
}
constexpr std::uint32_t colorref_from_pixel(Pixel p) {
    return std::uint32_t(pixel_red(p)) | (std::uint32_t(pixel_green(p)) << 8) |
           (std::uint32_t(pixel_blue(p)) << 16);
}

constexpr Pixel black_pixel = rgb_pixel(0, 0, 0);
constexpr Pixel white_pixel = rgb_pixel(255, 255, 255);

// A pixel rectangle; right and bottom are exclusive.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    Rect intersected(const Rect &o) const;
    Rect united(const Rect &o) const; // the bounding box; an empty side is ignored
    bool operator==(const Rect &) const = default;
};

// Raster modes of a line: the values are the ones the pen state passes around.
enum class LineMode : int {
    Not = 6,      // invert the pixels under the pen
    CopyPen = 13, // put the pen colour
};

// How a block lands on its destination.
enum class BlitOp {
    Copy, // source replaces destination
    Xor,  // source is xor-ed into the destination; doing it twice restores it
};

class BitMap {
  public:
    BitMap() = default;
    BitMap(int width, int height, Pixel fill = white_pixel);

    int width() const { return width_; }
    int height() const { return height_; }
    bool is_null() const { return width_ == 0 || height_ == 0; }
    Rect bounds() const { return {0, 0, width_, height_}; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // Unchecked access; the caller keeps (x, y) inside.
    Pixel pixel(int x, int y) const { return pix()[std::size_t(y) * width_ + x]; }
    void set_pixel(int x, int y, Pixel p) { pix()[std::size_t(y) * width_ + x] = p; }
    Pixel *row(int y) { return pix() + std::size_t(y) * width_; }
    const Pixel *row(int y) const { return pix() + std::size_t(y) * width_; }
    Pixel *data() { return pix(); }
    const Pixel *data() const { return pix(); }

    // Each drawing routine clips to the raster and returns the rectangle it changed.

    Rect fill_rect(const Rect &r, Pixel colour);

    // A line from (x1, y1) towards (x2, y2) in raster pixels. The end point itself is not
    // drawn, so a polyline touches each joint once and a zero-length line draws nothing.
    // A pen wider than one pixel is a round stamp of that diameter centred on every point
    // of the thin line; each covered pixel is changed once, so a reversed wide line drawn
    // twice restores what was under it.
    Rect line(int x1, int y1, int x2, int y2, int pen_width, LineMode mode, Pixel colour);

    // Paints `fill` over the 4-connected region around (x, y) of pixels that are not
    // `boundary`. Nothing happens when the start is outside or has the boundary colour.
    Rect flood_fill(int x, int y, Pixel boundary, Pixel fill);

    // Puts the part `from` of `src` with its top-left corner at (x, y).
    Rect blit(const BitMap &src, const Rect &from, int x, int y, BlitOp op = BlitOp::Copy);

    // The part `r` of this raster as a raster of its own; pixels of `r` outside this
    // raster become `outside`.
    BitMap copy(const Rect &r, Pixel outside) const;

    // This raster resampled to w × h by nearest pixel (rows and columns are repeated or
    // dropped, never blended).
    BitMap stretched(int w, int h) const;

  private:
    // The pixels are made on first use: a fresh canvas of a million pixels would otherwise
    // cost every start of the program a few milliseconds of filling and page faults.
    Pixel *pix() const {
        if (__builtin_expect(pixels_.empty(), 0)) materialize();
        return pixels_.data();
    }
    void materialize() const;
    static constexpr std::size_t LAZY_PIXELS = 1000 * 1000;

    int width_ = 0, height_ = 0;
    Pixel fill_ = white_pixel;
    mutable std::vector<Pixel> pixels_;
};

} // namespace tessaly::graphics
