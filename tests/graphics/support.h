// Helpers shared by the graphics tests: a private temporary directory and pixel queries.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "support/temp_dir.h"

namespace tessaly::graphics::testing {

using ::TempDir;

// A file that cannot be opened gives an empty vector and no error, so compare the content or size,
// not just the call.
inline std::vector<std::uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any old content. The stream closes on return, so the bytes can be read back straight
// away; a failed write goes unreported.
inline void write_bytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The bounding box of the pixels that differ from `background`.
inline Rect ink_box(const BitMap &b, Pixel background) {
    // Starts empty and grows by one-pixel rectangles whose right and bottom are exclusive: a lone
    // pixel (3, 4) gives {3, 4, 4, 5}. Without ink it stays empty.
    Rect box;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) != background) box = box.united({x, y, x + 1, y + 1});
    return box;
}

inline int count_pixels(const BitMap &b, Pixel colour) {
    int n = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            n += b.pixel(x, y) == colour;
    return n;
}

inline bool same_pixels(const BitMap &a, const BitMap &b) {
    // Sizes come first, since the loops use the size of `a` to read `b`.
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

} // namespace tessaly::graphics::testing
