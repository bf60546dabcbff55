// PNG pictures in the web build, without an image library: writing uses stored (uncompressed)
// deflate blocks, which every PNG reader takes; reading is left to the page (the browser
// decodes PNG itself), so load_png_file reports the picture unusable.
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/bmp.h"

namespace tessaly::graphics {
namespace {
// Returns the CRC register before its final inversion, so the caller must XOR the result with
// 0xffffffff.
std::uint32_t crc32_of(const std::uint8_t *p, std::size_t n, std::uint32_t crc = 0xffffffffu) {
    static std::uint32_t table[256];
    // Entry 0 is 0 even in a filled table, so entry 1, which is nonzero once computed, marks the
    // table as built.
    if (!table[1])
        for (std::uint32_t i = 0; i < 256; i++) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    for (std::size_t i = 0; i < n; i++)
        crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

void put_be32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(std::uint8_t(v >> s));
}

// The length counts the data alone, while the CRC covers the four type bytes and the data but not
// the length.
void chunk(std::vector<std::uint8_t> &out, const char *type,
           const std::vector<std::uint8_t> &data) {
    put_be32(out, std::uint32_t(data.size()));
    // Kept as an index because the inserts below may reallocate the buffer.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32_of(out.data() + start, out.size() - start) ^ 0xffffffffu);
}
} // namespace

FileStatus save_png_file(const std::string &path, const BitMap &picture) {
    if (picture.is_null()) return FileStatus::CannotWrite;
    const int w = picture.width(), h = picture.height();
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(h) * (std::size_t(w) * 3 + 1));
    for (int y = 0; y < h; y++) {
        raw.push_back(0); // no filter
        const Pixel *row = picture.row(y);
        for (int x = 0; x < w; x++) {
            raw.push_back(std::uint8_t(row[x] >> 16));
            raw.push_back(std::uint8_t(row[x] >> 8));
            raw.push_back(std::uint8_t(row[x]));
        }
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // Adler-32 sums over the unpacked bytes, filter bytes included; reducing at each step keeps
    // them within 32 bits.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block's length field has 16 bits, hence the 65535 limit. A 100 by 300 picture gives
    // 300 * 301 = 90300 bytes: a block of 65535 with flag 0, then one of 24765 with flag 1, which
    // marks the last. Empty input would still get one empty final block, and the break then ends
    // the loop.
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(std::uint8_t(n));
        z.push_back(std::uint8_t(n >> 8));
        // The length is followed by its ones' complement, both low byte first, unlike the
        // big-endian checksum after the blocks.
        z.push_back(std::uint8_t(~n));
        z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
        if (n == 0) break;
    }
    put_be32(z, (b << 16) | a);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, std::uint32_t(w));
    put_be32(ihdr, std::uint32_t(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return FileStatus::CannotOpen;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok ? FileStatus::Ok : FileStatus::CannotWrite;
}

FileStatus load_png_file(const std::string &, BitMap &) { return FileStatus::Unusable; }
} // namespace tessaly::graphics
