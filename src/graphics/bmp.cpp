// Picture files: the 8-bit bitmap writer with its median-cut colour table, the checked
// bitmap reader, and PNG through QImage.
#include "graphics/bmp.h"

#ifndef TESSALY_WEB // the web page has its own PNG writer (web/png_web.cpp)
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "host/replace_file.h"

namespace tessaly::graphics {

namespace {

// Saving counts the distinct colours of a raster, reduces them to at most 256 table entries and
// writes one index byte per pixel; loading checks the headers, then expands table indices or
// 24-bit triples into pixels. encode_bmp takes its table and indices from index_colours, which
// runs median_cut, weighted_means and NearestColour once there are more than 256 colours. Those
// steps refer to the histogram by position, so it must keep its order after the cut. decode_bmp
// and load_bmp_file both rely on read_layout for the same limits. Loads assign the caller's
// picture only when everything before has succeeded.
constexpr std::uint32_t rgb_mask = 0x00ffffffu;

// ---- median cut ----

struct ColourCount {
    std::uint32_t rgb;
    std::uint32_t count;
};

// Channel 0 is red, 1 green and 2 blue: the shift is 16, 8 or 0, so the top byte of a pixel never
// gets in.
int channel(std::uint32_t rgb, int c) { return int((rgb >> (16 - 8 * c)) & 255); }

struct Box {
    std::size_t begin, end; // a range of the colour histogram
    // widest is a channel number and range the highest minus the lowest value in it. Both hold
    // only after measure has run on the box, so every new box must be measured before it is
    // compared.
    int widest = 0, range = 0;
};

void measure(const std::vector<ColourCount> &hist, Box &box) {
    std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], channel(hist[i].rgb, c));
            hi[c] = std::max(hi[c], channel(hist[i].rgb, c));
        }
    box.widest = 0;
    // Starting below zero lets a box of one colour, whose ranges are all 0, still record a range
    // of 0. The strict comparison below gives ties to the earlier channel, red before green before
    // blue.
    box.range = -1;
    for (int c = 0; c < 3; ++c)
        if (hi[c] - lo[c] > box.range) {
            box.range = hi[c] - lo[c];
            box.widest = c;
        }
}

// Splits the box with the widest channel range at the pixel-weighted median of that
// channel until there are 256 boxes or no box has two colours.
std::vector<Box> median_cut(std::vector<ColourCount> &hist, std::size_t boxes_wanted) {
    std::vector<Box> boxes{{0, hist.size()}};
    measure(hist, boxes[0]);
    while (boxes.size() < boxes_wanted) {
        // boxes.size() stands for "nothing picked yet". Boxes of one colour are passed over
        // because they cannot be split; if only such boxes are left, the loop ends with fewer
        // boxes than wanted.
        std::size_t pick = boxes.size();
        for (std::size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b].end - boxes[b].begin > 1 &&
                (pick == boxes.size() || boxes[b].range > boxes[pick].range))
                pick = b;
        if (pick == boxes.size()) break;
        Box box = boxes[pick];
        const int c = box.widest;
        // The weighted median of the channel from a 256-bin count, then one partition.
        std::array<std::uint64_t, 256> bins{};
        std::uint64_t total = 0;
        int top = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            bins[std::size_t(channel(hist[i].rgb, c))] += hist[i].count;
            total += hist[i].count;
            top = std::max(top, channel(hist[i].rgb, c));
        }
        int median = 0;
        // Stops at the first value by which at least half the pixels are counted. With value 10 on
        // 1 pixel and 20 on 9, seen is 1 and then 10 of 10, so the median is 20.
        for (std::uint64_t seen = 0; median < 256; ++median) {
            seen += bins[std::size_t(median)];
            if (2 * seen >= total) break;
        }
        // In that example every colour would be <= 20 and the high half empty; top - 1 = 19 sends
        // 20 to the high side. The box holds two different colours, so its widest range is at
        // least 1 and the lowest value stays on the low side.
        median = std::min(median, top - 1); // both halves keep at least one colour
        // Only entries inside this box move, so the ranges of the other boxes stay valid. The
        // histogram is no longer sorted by colour afterwards.
        const auto middle = std::partition(
            hist.begin() + std::ptrdiff_t(box.begin), hist.begin() + std::ptrdiff_t(box.end),
            [c, median](const ColourCount &e) { return channel(e.rgb, c) <= median; });
        const std::size_t cut = std::size_t(middle - hist.begin());
        Box low{box.begin, cut}, high{cut, box.end};
        measure(hist, low);
        measure(hist, high);
        boxes[pick] = low;
        boxes.push_back(high);
    }
    return boxes;
}

// The pixel-weighted mean colour of each group; a group left empty keeps black.
std::vector<Pixel> weighted_means(const std::vector<ColourCount> &hist,
                                  const std::vector<std::uint8_t> &owner, std::size_t groups) {
    // Per group: the red, green and blue sums weighted by pixel count, then the pixel count
    // itself. 64 bits leave room for 255 times the count of a large picture.
    std::vector<std::array<std::uint64_t, 4>> sum(groups, std::array<std::uint64_t, 4>{});
    for (std::size_t i = 0; i < hist.size(); ++i) {
        auto &s = sum[owner[i]];
        for (int c = 0; c < 3; ++c)
            s[std::size_t(c)] += std::uint64_t(channel(hist[i].rgb, c)) * hist[i].count;
        s[3] += hist[i].count;
    }
    std::vector<Pixel> out;
    for (const auto &s : sum) {
        // The minimum of 1 avoids dividing by zero for an empty group, whose sums are 0. Adding n
        // / 2 rounds to nearest: 10 on one pixel and 20 on three sum to 70, and (70 + 2) / 4 gives
        // 18.
        const std::uint64_t n = std::max<std::uint64_t>(s[3], 1);
        out.push_back(
            rgb_pixel(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n)));
    }
    return out;
}

// Nearest table colour by squared distance. The table is searched outward from the
// colour's red value and stops once red alone is farther than the best match.
class NearestColour {
  public:
    explicit NearestColour(const std::vector<Pixel> &table) {
        // With the top byte masked off, red is the most significant part of the key, so sorting
        // the pairs orders them by red. The original table position travels along, and it fits a
        // byte because the table has at most 256 entries.
        for (std::size_t t = 0; t < table.size(); ++t)
            by_red_.push_back({table[t] & rgb_mask, std::uint8_t(t)});
        std::sort(by_red_.begin(), by_red_.end());
    }

    std::uint8_t operator()(std::uint32_t rgb) const {
        const int r = channel(rgb, 0), g = channel(rgb, 1), b = channel(rgb, 2);
        // The first entry whose red is at least r. From here red distance can only grow in either
        // direction, which is what allows both walks below to stop early.
        const auto start =
            std::lower_bound(by_red_.begin(), by_red_.end(),
                             std::pair<std::uint32_t, std::uint8_t>{rgb & 0xff0000u, 0});
        int best = INT_MAX;
        std::uint8_t pick = 0;
        auto consider = [&](const std::pair<std::uint32_t, std::uint8_t> &e) {
            const int dr = channel(e.first, 0) - r, dg = channel(e.first, 1) - g,
                      db = channel(e.first, 2) - b;
            // Red alone already costs as much as the best match, so no entry further along can be
            // closer. With best at 25 and r at 100, the upward walk ends at red 105.
            if (dr * dr >= best) return false;
            const int d = dr * dr + dg * dg + db * db;
            // Among entries compared at equal distance the lower table index wins, so the choice
            // does not depend on which walk met it first.
            if (d < best || (d == best && e.second < pick)) {
                best = d;
                pick = e.second;
            }
            return true;
        };
        for (auto it = start; it != by_red_.end() && consider(*it); ++it) {
        }
        for (auto it = start; it != by_red_.begin() && consider(*(it - 1)); --it) {
        }
        return pick;
    }

  private:
    std::vector<std::pair<std::uint32_t, std::uint8_t>> by_red_;
};

// ---- little-endian fields ----

void put16(std::uint8_t *p, std::uint32_t v) {
    // Bytes are placed by shifting, so the file order is the same whatever the byte order of the
    // machine.
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t get16(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}
std::uint32_t get32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Sizes and offsets in bytes, derived from the header by read_layout; total is the length a file
// needs for headers, colour table and all rows. They are 64-bit so that the products are not cut
// to int.
struct BmpLayout {
    int width = 0, height = 0;
    unsigned bits = 0;
    std::uint64_t table_entries = 0, pixel_offset = 0, row_size = 0, total = 0;
};

// Checks the header fields the reader uses; `size` is the number of bytes available,
// at least the 54 bytes of both headers.
BmpReadError read_layout(const std::uint8_t *data, std::size_t size, BmpLayout &out) {
    // The header length at byte 14 needs 18 bytes to be read. Anything shorter counts as the wrong
    // kind of file, while a right header length followed by fewer than 54 bytes is unusable.
    if (size < 18 || get32(data + 14) != 40) return BmpReadError::NotWindows30;
    if (size < 54) return BmpReadError::Unusable;
    const std::int32_t width = std::int32_t(get32(data + 18));
    const std::int32_t height = std::int32_t(get32(data + 22));
    const unsigned bits = get16(data + 28);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return BmpReadError::Unusable;
    // A negative height, which marks a top-down bitmap, is refused here too, so the decoder can
    // assume bottom-up rows. The product is taken in 64 bits because two valid sides could
    // overflow an int.
    if (width <= 0 || height <= 0 || width > max_picture_side || height > max_picture_side ||
        std::int64_t(width) * height > max_picture_pixels)
        return BmpReadError::Unusable;
    out.width = width;
    out.height = height;
    out.bits = bits;
    // 1, 4 and 8 bits give 2, 16 and 256 entries of four bytes, so the pixels start at byte 62,
    // 118 or 1078; 24-bit pixels have no table and start at 54.
    out.table_entries = bits <= 8 ? (std::uint64_t(1) << bits) : 0;
    out.pixel_offset = 54 + 4 * out.table_entries;
    out.row_size = bmp_row_size(std::uint64_t(width), bits);
    out.total = out.pixel_offset + out.row_size * std::uint64_t(height);
    return BmpReadError::None;
}

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

// Pictures with up to 256 colours keep them exactly; beyond that each colour is mapped to a table
// entry. An empty picture returns its size with no table and no indices.
IndexedPicture index_colours(const BitMap &picture) {
    IndexedPicture out;
    out.width = picture.width();
    out.height = picture.height();
    const std::size_t n = std::size_t(out.width) * std::size_t(out.height);
    out.index.resize(n);
    if (n == 0) return out;

    std::vector<std::uint32_t> sorted(n);
    // The top byte is dropped so that it cannot make two equal colours count as different; the
    // lookup at the end masks the same way.
    for (std::size_t i = 0; i < n; ++i)
        sorted[i] = picture.data()[i] & rgb_mask;
    std::sort(sorted.begin(), sorted.end());
    std::vector<ColourCount> hist;
    // Equal colours are neighbours after the sort, so comparing with the last entry is enough to
    // count each one. The histogram comes out ascending by colour.
    for (std::uint32_t rgb : sorted) {
        if (hist.empty() || hist.back().rgb != rgb) hist.push_back({rgb, 0});
        ++hist.back().count;
    }
    sorted.clear();
    sorted.shrink_to_fit();

    // colour -> table index, sorted by colour for lookup
    std::vector<std::pair<std::uint32_t, std::uint8_t>> lookup;
    lookup.reserve(hist.size());
    if (hist.size() <= 256) {
        // The histogram is still ascending here, so lookup needs no sort of its own.
        for (std::size_t i = 0; i < hist.size(); ++i) {
            out.table.push_back(0xff000000u | hist[i].rgb);
            lookup.emplace_back(hist[i].rgb, std::uint8_t(i));
        }
    } else {
        // With more than 256 colours some box can always be split until 256 exist, so the result
        // is exactly 256 boxes and each box number fits a byte.
        std::vector<Box> boxes = median_cut(hist, 256);
        std::vector<std::uint8_t> owner(hist.size());
        for (std::size_t b = 0; b < boxes.size(); ++b)
            for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i)
                owner[i] = std::uint8_t(b);
        // Each table colour is the pixel-weighted mean of the colours it stands for; after the
        // cut, every colour moves once to its nearest table colour and the means are taken
        // again, which repairs colours that sit near the edge of their box.
        for (int pass = 0; pass < 2; ++pass) {
            out.table = weighted_means(hist, owner, boxes.size());
            const NearestColour nearest(out.table);
            for (std::size_t i = 0; i < hist.size(); ++i)
                owner[i] = nearest(hist[i].rgb);
        }
        for (std::size_t i = 0; i < hist.size(); ++i)
            lookup.emplace_back(hist[i].rgb, owner[i]);
        // Splitting and moving left the histogram out of colour order, and the binary search below
        // depends on that order.
        std::sort(lookup.begin(), lookup.end());
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t rgb = picture.data()[i] & rgb_mask;
        // Every pixel colour was counted from this same picture, so the search always lands on an
        // exact match and needs no check for the end.
        auto it = std::lower_bound(lookup.begin(), lookup.end(), rgb,
                                   [](const auto &e, std::uint32_t v) { return e.first < v; });
        out.index[i] = it->second;
    }
    return out;
}

std::vector<std::uint8_t> encode_bmp(const BitMap &picture) {
    const IndexedPicture indexed = index_colours(picture);
    const std::uint32_t w = std::uint32_t(indexed.width), h = std::uint32_t(indexed.height);
    const std::uint32_t row = std::uint32_t(bmp_row_size(w, 8));
    const std::uint32_t image_size = row * h;
    // Zero filling supplies everything not written below: the remaining header fields, the fourth
    // byte of each table entry, unused table entries and any row bytes past the picture width.
    std::vector<std::uint8_t> file(bmp_pixel_offset + image_size, 0);
    std::uint8_t *p = file.data();
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, std::uint32_t(bmp_pixel_offset) + image_size);
    put32(p + 10, std::uint32_t(bmp_pixel_offset));
    put32(p + 14, 40);
    put32(p + 18, w);
    put32(p + 22, h);
    put16(p + 26, 1);
    put16(p + 28, 8);
    put32(p + 34, image_size);
    for (std::size_t i = 0; i < indexed.table.size(); ++i) {
        std::uint8_t *e = p + 54 + 4 * i;
        e[0] = std::uint8_t(pixel_blue(indexed.table[i]));
        e[1] = std::uint8_t(pixel_green(indexed.table[i]));
        e[2] = std::uint8_t(pixel_red(indexed.table[i]));
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        // Rows are stored bottom first: with h = 3, file row 0 takes picture row 2. Source rows
        // are w bytes apart, file rows `row` bytes apart.
        const std::uint8_t *from = indexed.index.data() + std::size_t(h - 1 - y) * w;
        std::memcpy(p + bmp_pixel_offset + std::size_t(y) * row, from, w);
    }
    return file;
}

BmpReadResult decode_bmp(const std::uint8_t *data, std::size_t size) {
    BmpReadResult result;
    BmpLayout layout;
    result.error = read_layout(data, size, layout);
    if (result.error != BmpReadError::None) return result;
    // Everything read below lies before layout.total, so this one check covers the table and all
    // rows. Bytes after that point are ignored.
    if (layout.total > size) {
        result.error = BmpReadError::Unusable;
        return result;
    }
    // An index of 1, 4 or 8 bits cannot exceed the number of entries loaded for its depth, so the
    // lookups below need no range check.
    std::array<Pixel, 256> table{};
    for (std::uint64_t i = 0; i < layout.table_entries; ++i) {
        const std::uint8_t *e = data + 54 + 4 * i;
        table[i] = rgb_pixel(e[2], e[1], e[0]);
    }
    BitMap picture(layout.width, layout.height, black_pixel);
    for (int y = 0; y < layout.height; ++y) {
        const std::uint8_t *src =
            data + layout.pixel_offset + layout.row_size * std::uint64_t(layout.height - 1 - y);
        Pixel *dst = picture.row(y);
        for (int x = 0; x < layout.width; ++x) {
            switch (layout.bits) {
            case 24: dst[x] = rgb_pixel(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
            case 8: dst[x] = table[src[x]]; break;
            // The left pixel of a pair is in the high half: byte 0xA3 gives index 10 for even x
            // and 3 for odd x.
            case 4: dst[x] = table[(src[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
            // One bit per pixel, leftmost in the top bit: x = 9 reads bit 6 of byte 1.
            default: dst[x] = table[(src[x / 8] >> (7 - x % 8)) & 1]; break;
            }
        }
    }
    result.picture = std::move(picture);
    return result;
}

namespace {
FileStatus replace_with(const std::string &path, std::string_view bytes) {
    switch (replace_file(path, bytes)) {
    case ReplaceStatus::Ok: return FileStatus::Ok;
    case ReplaceStatus::CannotOpen: return FileStatus::CannotOpen;
    default: return FileStatus::CannotWrite;
    }
}
} // namespace

FileStatus save_bmp_file(const std::string &path, const BitMap &picture) {
    std::vector<std::uint8_t> bytes;
    // Encoding finishes before the path is touched, so running out of memory here leaves an
    // existing file as it was.
    try {
        bytes = encode_bmp(picture);
    } catch (const std::bad_alloc &) {
        return FileStatus::CannotWrite;
    }
    return replace_with(path, {reinterpret_cast<const char *>(bytes.data()), bytes.size()});
}

FileStatus load_bmp_file(const std::string &path, BitMap &picture) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return FileStatus::CannotOpen;
    // Read the headers, and the rest only once the file is known to be long enough for it.
    std::vector<std::uint8_t> bytes(54);
    // A short file shrinks the buffer to what was really read, which lets read_layout judge it by
    // its true length.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
    BmpLayout layout;
    switch (read_layout(bytes.data(), bytes.size(), layout)) {
    case BmpReadError::NotWindows30: return FileStatus::NotWindows30;
    case BmpReadError::Unusable: return FileStatus::Unusable;
    case BmpReadError::None: break;
    }
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return FileStatus::Unusable;
    const long length = std::ftell(f.get());
    // Comparing with the real length before the resize keeps a header that promises a huge picture
    // from causing a huge allocation. The rewind is needed because the second read takes the whole
    // file again, headers included.
    if (length < 0 || std::uint64_t(length) < layout.total || std::fseek(f.get(), 0, SEEK_SET) != 0)
        return FileStatus::Unusable;
    try {
        bytes.resize(std::size_t(layout.total));
        if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
            return FileStatus::Unusable;
        BmpReadResult read = decode_bmp(bytes.data(), bytes.size());
        if (read.error != BmpReadError::None) return FileStatus::Unusable;
        // The caller's raster is replaced only here, so every earlier failure leaves it unchanged.
        picture = std::move(read.picture);
    } catch (const std::bad_alloc &) {
        return FileStatus::Unusable;
    }
    return FileStatus::Ok;
}

#ifndef TESSALY_WEB
FileStatus save_png_file(const std::string &path, const BitMap &picture) {
    if (picture.is_null()) return FileStatus::CannotWrite;
    // The QImage borrows the raster's memory without copying, so picture must outlive it. The row
    // length is given explicitly because BitMap rows follow each other without gaps.
    const QImage image(reinterpret_cast<const uchar *>(picture.data()), picture.width(),
                       picture.height(), qsizetype(picture.width()) * 4, QImage::Format_RGB32);
    // The PNG is built in memory first, so a failed encode never reaches the file at path.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return FileStatus::CannotWrite;
    return replace_with(path, {bytes.constData(), std::size_t(bytes.size())});
}

FileStatus load_png_file(const std::string &path, BitMap &picture) {
    QImageReader reader(QString::fromStdString(path));
    // The size is asked for before decoding, so a picture over the limits is refused without its
    // pixels being read.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > max_picture_side || size.height() > max_picture_side ||
                           std::int64_t(size.width()) * size.height() > max_picture_pixels))
        return FileStatus::Unusable;
    QImage image = reader.read();
    // Failing to find or read the file is reported as CannotOpen; any other failure means the
    // content could not be decoded.
    if (image.isNull())
        return reader.error() == QImageReader::FileNotFoundError ||
                       reader.error() == QImageReader::DeviceError
                   ? FileStatus::CannotOpen
                   : FileStatus::Unusable;
    // Whatever format the reader produced, the rows now hold four bytes per pixel in BitMap's
    // layout, which makes the plain row copy below valid.
    image = image.convertToFormat(QImage::Format_RGB32);
    BitMap out(image.width(), image.height(), black_pixel);
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.row(y), image.constScanLine(y), std::size_t(out.width()) * 4);
    picture = std::move(out);
    return FileStatus::Ok;
}
#endif

} // namespace tessaly::graphics
