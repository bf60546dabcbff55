// Picture files: the 8-bit Windows bitmap layout written byte for byte (with its colour
// table chosen from the picture), reading bitmaps of 1, 4, 8 and 24 bits per pixel with
// every size checked against the data, and PNG through Qt's image reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/bitmap.h"

namespace tessaly::graphics {

// A picture as at most 256 table colours and one table index per pixel (rows top first).
struct IndexedPicture {
    int width = 0, height = 0;
    std::vector<Pixel> table;
    std::vector<std::uint8_t> index;
};

// Exact when the picture holds 256 colours or fewer (the table is those colours in
// increasing RGB order). Otherwise the table comes from median cut over the picture's
// colour histogram, refined by nearest-colour reassignment, and every pixel takes its
// nearest table colour.
IndexedPicture index_colours(const BitMap &picture);

// Size in bytes of one stored row: bits per pixel rounded up to whole 32-bit words.
constexpr std::uint64_t bmp_row_size(std::uint64_t width, unsigned bits) {
    return (width * bits + 31) / 32 * 4;
}

inline constexpr std::size_t bmp_pixel_offset = 14 + 40 + 256 * 4; // 1078

// The whole file: 14-byte file header, 40-byte information header, 256 colour entries
// (blue, green, red, 0), then one byte per pixel, bottom row first, rows padded with 0.
std::vector<std::uint8_t> encode_bmp(const BitMap &picture);

enum class BmpReadError {
    None,
    NotWindows30, // the information header is not the 40-byte kind
    Unusable,     // unsupported depth, impossible sizes, or data missing
};

struct BmpReadResult {
    BitMap picture;
    BmpReadError error = BmpReadError::None;
};

// Reads the information header at offset 14, the colour table of 2^bits entries right
// after it (none for 24 bits) and uncompressed rows right after that table. The type
// letters, file size, pixel offset, compression and colours-used fields are not used.
BmpReadResult decode_bmp(const std::uint8_t *data, std::size_t size);

// Pictures larger than this (in either direction) are refused as damaged.
inline constexpr int max_picture_side = 32767;
inline constexpr std::int64_t max_picture_pixels = std::int64_t(1) << 26;

enum class FileStatus { Ok, CannotOpen, CannotWrite, NotWindows30, Unusable };

// Saving makes the whole file in memory and replaces the old one only when it is complete
// (host/replace_file.h): a full disk leaves the old picture as it was.
FileStatus save_bmp_file(const std::string &path, const BitMap &picture);
FileStatus load_bmp_file(const std::string &path, BitMap &picture);
FileStatus save_png_file(const std::string &path, const BitMap &picture);
FileStatus load_png_file(const std::string &path, BitMap &picture);

} // namespace tessaly::graphics
