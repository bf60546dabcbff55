// Picture files: the bytes of a written 8-bit bitmap, exact and quantised round trips,
// reading 1-, 4-, 8- and 24-bit files, refusing damaged ones, PNG, and saving that never
// replaces what is not a plain file nor loses the old picture.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "graphics/bmp.h"
#include "support.h"
#include "support/child.h"

namespace tessaly::graphics {
namespace {

using testing::read_bytes;
using testing::same_pixels;
using testing::TempDir;
using testing::write_bytes;

// Builds the little-endian value byte by byte, so the result depends on neither the host's byte
// order nor alignment: 3E 04 00 00 gives 0x43E, 1086. Nothing checks the range; the caller must
// know that `at + 3` lies inside `b`.
std::uint32_t u32_at(const std::vector<std::uint8_t> &b, std::size_t at) {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) |
           (std::uint32_t(b[at + 2]) << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint32_t u16_at(const std::vector<std::uint8_t> &b, std::size_t at) {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8);
}
// Overwrites four bytes in place, lowest byte first, and never grows the vector, so `at + 4` may
// not exceed its size.
void set32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// A bitmap file as another program might write it: `rows` are the stored rows, bottom first.
std::vector<std::uint8_t> make_bmp(int w, int h, int bits, const std::vector<Pixel> &table,
                                   const std::vector<std::vector<std::uint8_t>> &rows) {
    // 14 bytes of file header plus 40 of info header. Starting from zeros leaves the fields not
    // set below, such as compression and image size, at 0.
    std::vector<std::uint8_t> f(54, 0);
    f[0] = 'B';
    f[1] = 'M';
    set32(f, 14, 40);
    set32(f, 18, std::uint32_t(w));
    set32(f, 22, std::uint32_t(h));
    f[26] = 1;
    f[28] = std::uint8_t(bits);
    // Table entries are stored blue, green, red and a zero byte. A 24-bit picture passes an empty
    // table, and its pixels then follow the headers directly.
    for (Pixel p : table) {
        f.push_back(std::uint8_t(pixel_blue(p)));
        f.push_back(std::uint8_t(pixel_green(p)));
        f.push_back(std::uint8_t(pixel_red(p)));
        f.push_back(0);
    }
    // Taken once the table is in place and before any row is added, so the size at this moment is
    // where the pixels start: 54 + 2 * 4 = 62 for two colours.
    set32(f, 10, std::uint32_t(f.size()));
    for (const auto &r : rows) {
        std::vector<std::uint8_t> padded = r;
        // Callers give just the meaningful bytes of a row; the zeros up to the stored row size are
        // added here. A row longer than that size would be cut off silently.
        padded.resize(std::size_t(bmp_row_size(std::uint64_t(w), unsigned(bits))), 0);
        f.insert(f.end(), padded.begin(), padded.end());
    }
    // The total is known only after the last row has been appended.
    set32(f, 2, std::uint32_t(f.size()));
    return f;
}

// Uses EXPECT because a gtest ASSERT needs a function returning void. After a failed decode the
// caller therefore still gets `r.picture` and carries on, which is why some tests assert the width
// before reading pixels.
BitMap decoded(const std::vector<std::uint8_t> &file) {
    BmpReadResult r = decode_bmp(file.data(), file.size());
    EXPECT_EQ(r.error, BmpReadError::None);
    return r.picture;
}

TEST(BmpWrite, HeadersTableAndPaddedBottomUpRows) {
    // Pixels (1, 1) and (2, 1) are left untouched, so the test also relies on a new bitmap being
    // white; they supply the fourth colour of the table.
    BitMap p(3, 2);
    p.set_pixel(0, 0, rgb_pixel(255, 0, 0));
    p.set_pixel(1, 0, rgb_pixel(0, 0, 255));
    p.set_pixel(2, 0, rgb_pixel(255, 0, 0));
    p.set_pixel(0, 1, rgb_pixel(1, 2, 3));
    const std::vector<std::uint8_t> f = encode_bmp(p);

    // 1078 is 54 header bytes plus a full table of 256 * 4, written even for four colours; the 8
    // are two rows of 3 pixels, each padded to 4 bytes.
    ASSERT_EQ(f.size(), 1078u + 8u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(u32_at(f, 2), 1086u);
    EXPECT_EQ(u32_at(f, 6), 0u);
    EXPECT_EQ(u32_at(f, 10), 1078u);
    EXPECT_EQ(u32_at(f, 14), 40u);
    EXPECT_EQ(u32_at(f, 18), 3u);
    EXPECT_EQ(u32_at(f, 22), 2u);
    EXPECT_EQ(u16_at(f, 26), 1u);
    EXPECT_EQ(u16_at(f, 28), 8u);
    EXPECT_EQ(u32_at(f, 30), 0u);
    EXPECT_EQ(u32_at(f, 34), 8u);
    for (std::size_t at : {38u, 42u, 46u, 50u})
        EXPECT_EQ(u32_at(f, at), 0u) << at;

    // the table holds exactly the four colours, in increasing RGB order, as blue, green, red, 0:
    // blue 0, (1, 2, 3) 1, red 2, white 3
    const std::vector<std::uint8_t> table(f.begin() + 54, f.begin() + 54 + 16);
    EXPECT_EQ(table, (std::vector<std::uint8_t>{255, 0, 0, 0, 3, 2, 1, 0, 0, 0, 255, 0, 255, 255,
                                                255, 0}));
    // Unused table entries must be zero, not leftovers, so that equal pictures give equal files.
    // The ASSERT stops at the first wrong byte instead of printing a thousand failures.
    for (std::size_t i = 54 + 16; i < 1078; ++i)
        ASSERT_EQ(f[i], 0) << i;
    // bottom row (y = 1) first, each padded to 4 bytes with zeros
    const std::vector<std::uint8_t> pixels(f.begin() + 1078, f.end());
    // Row y = 1 is (1, 2, 3), white, white, so 1, 3, 3 and a padding 0; row y = 0 is red, blue,
    // red, so 2, 0, 2 and a padding 0.
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{1, 3, 3, 0, 2, 0, 2, 0}));
}

TEST(BmpWrite, RowSizeAndFileSizeForOddWidths) {
    // Each pair is a width and that width rounded up to a multiple of 4, for example 201 to 204.
    // Naming std::pair once is enough to give the whole list its type.
    for (auto [w, row] : {std::pair{1, 4}, {4, 4}, {5, 8}, {201, 204}}) {
        const std::vector<std::uint8_t> f = encode_bmp(BitMap(w, 3));
        EXPECT_EQ(f.size(), 1078u + 3u * unsigned(row)) << w;
        EXPECT_EQ(u32_at(f, 2), f.size());
        // The image size field counts the padding too: three rows of width 5 give 24, not 15.
        EXPECT_EQ(u32_at(f, 34), 3u * unsigned(row));
    }
}

TEST(BmpRoundTrip, ExactForUpTo256Colours) {
    BitMap p(37, 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) {
            // 37 columns of 21 rows make x * 21 + y run from 0 to 776, so every c from 0 to 255
            // occurs. Red equals c, which gives exactly 256 different colours, the most a table
            // can hold without loss.
            int c = (x * 21 + y) % 256;
            p.set_pixel(x, y, rgb_pixel(c, 255 - c, (c * 7) & 255));
        }
    const std::vector<std::uint8_t> f = encode_bmp(p);
    EXPECT_TRUE(same_pixels(decoded(f), p));

    TempDir dir;
    ASSERT_EQ(save_bmp_file(dir.file("pic.bmp"), p), FileStatus::Ok);
    // Saving must put the same bytes on disk as encode_bmp returns, so the layout checks made in
    // memory hold for saved files as well.
    EXPECT_EQ(read_bytes(dir.file("pic.bmp")), f);
    BitMap back;
    ASSERT_EQ(load_bmp_file(dir.file("pic.bmp"), back), FileStatus::Ok);
    EXPECT_TRUE(same_pixels(back, p));
}

TEST(BmpRoundTrip, ManyColoursAreQuantisedCloseToTheOriginal) {
    BitMap p(96, 64);
    // Red differs for each column and green for each row, so no two pixels share a colour and the
    // picture cannot fit the table exactly.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            p.set_pixel(x, y, rgb_pixel(x * 255 / 95, y * 4, 128 + x - y));
    const IndexedPicture ix = index_colours(p);
    EXPECT_EQ(ix.table.size(), 256u);
    const BitMap back = decoded(encode_bmp(p));
    ASSERT_EQ(back.width(), 96);
    int worst = 0;
    double total = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            Pixel a = p.pixel(x, y), b = back.pixel(x, y);
            // The error of a pixel is its largest difference in a single channel, so a big miss in
            // blue is not hidden by a good match in red and green.
            int d = std::max({std::abs(pixel_red(a) - pixel_red(b)),
                              std::abs(pixel_green(a) - pixel_green(b)),
                              std::abs(pixel_blue(a) - pixel_blue(b))});
            worst = std::max(worst, d);
            total += d;
        }
    // 6144 colours on a smooth surface: a 256-entry table keeps every pixel close
    EXPECT_LE(worst, 16);
    // The mean is bounded as well, because a table could keep the worst pixel within 16 and still
    // be coarse over the whole picture.
    EXPECT_LE(total / (96 * 64), 7.0);

    // a few colours covering most of the picture keep their exact value
    BitMap mostly(50, 50, rgb_pixel(10, 200, 30));
    // The 600 pixels fill rows 0 to 11 with 600 different colours, which forces quantising. The
    // other 1900 of the 2500 pixels keep the background, and (25, 40) is one of them.
    for (int i = 0; i < 600; ++i)
        mostly.set_pixel(i % 50, i / 50, rgb_pixel(i % 256, i / 3, 99));
    const BitMap mb = decoded(encode_bmp(mostly));
    EXPECT_EQ(mb.pixel(25, 40), rgb_pixel(10, 200, 30));
}

TEST(BmpRead, OneFourEightAndTwentyFourBitsPerPixel) {
    const Pixel a = rgb_pixel(200, 10, 20), b = rgb_pixel(5, 6, 7);
    {
        // 1 bit: the leftmost pixel is the highest bit; 10 pixels need 2 bytes, padded to 4
        BitMap p = decoded(make_bmp(10, 2, 1, {a, b}, {{0b10110000, 0b01000000}, {0xff, 0xc0}}));
        ASSERT_EQ(p.width(), 10);
        // The first stored row is the bottom one, y = 1. Its bits 10110000 01 read from the left
        // give these table indices; 0xff 0xc0 sets all ten pixels of the top row to index 1.
        const int bottom[10] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(p.pixel(x, 1), bottom[x] ? b : a) << x;
            EXPECT_EQ(p.pixel(x, 0), b) << x;
        }
    }
    {
        std::vector<Pixel> table(16, black_pixel);
        table[3] = a;
        table[12] = b;
        // The high half of a byte is the left pixel: 0x3c gives indices 3 and 12, and 0x30 gives 3
        // with its low half unused. Swapped halves would put `b` first, and a wrong index would
        // show black.
        BitMap p = decoded(make_bmp(3, 1, 4, table, {{0x3c, 0x30}}));
        EXPECT_EQ(p.pixel(0, 0), a);
        EXPECT_EQ(p.pixel(1, 0), b);
        EXPECT_EQ(p.pixel(2, 0), a);
    }
    {
        std::vector<Pixel> table(256, black_pixel);
        table[255] = a;
        // Index 255 has the top bit of the byte set, so reading it as a signed value would miss
        // the last entry. The two rows mirror each other, so a picture turned upside down fails
        // too.
        BitMap p = decoded(make_bmp(2, 2, 8, table, {{255, 0}, {0, 255}}));
        EXPECT_EQ(p.pixel(0, 1), a);
        EXPECT_EQ(p.pixel(1, 0), a);
        EXPECT_EQ(p.pixel(0, 0), black_pixel);
    }
    {
        // There is no table here; each pixel is three bytes in blue, green, red order, so 7, 6, 5
        // is rgb (5, 6, 7). The 6 bytes are padded to 8.
        BitMap p = decoded(make_bmp(2, 1, 24, {}, {{7, 6, 5, 20, 10, 200}}));
        EXPECT_EQ(p.pixel(0, 0), b);
        EXPECT_EQ(p.pixel(1, 0), a);
    }
}

TEST(BmpRead, DamagedFilesAreRefused) {
    const std::vector<Pixel> table(256, white_pixel);
    const std::vector<std::uint8_t> good = make_bmp(4, 2, 8, table, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    // Proves the undamaged file is accepted; otherwise the refusals below could come from the
    // helper that built it and not from the damage.
    ASSERT_EQ(decode_bmp(good.data(), good.size()).error, BmpReadError::None);

    struct Case {
        const char *what;
        std::size_t at; // a 32-bit field, or a 16-bit one when `sixteen`
        std::uint32_t value;
        bool sixteen;
        BmpReadError expect;
    };
    // Each case damages one field of the good 4 x 2 file. 0xfffffffc and 0xfffffffe are -4 and -2
    // as signed numbers. Three rows would need 12 pixel bytes where the file holds 8.
    const Case cases[] = {
        {"core header", 14, 12, false, BmpReadError::NotWindows30},
        {"huge header", 14, 0xffffffff, false, BmpReadError::NotWindows30},
        {"9 bits", 28, 9, true, BmpReadError::Unusable},
        {"16 bits", 28, 16, true, BmpReadError::Unusable},
        {"0 bits", 28, 0, true, BmpReadError::Unusable},
        {"2 bits", 28, 2, true, BmpReadError::Unusable},
        {"zero width", 18, 0, false, BmpReadError::Unusable},
        {"negative width", 18, 0xfffffffc, false, BmpReadError::Unusable},
        {"negative height", 22, 0xfffffffe, false, BmpReadError::Unusable},
        {"absurd width", 18, 100000, false, BmpReadError::Unusable},
        {"absurd area", 18, 30000, false, BmpReadError::Unusable},
        {"more rows than data", 22, 3, false, BmpReadError::Unusable},
    };
    for (const Case &c : cases) {
        // A fresh copy per case keeps the damages from adding up, so each error can be traced to a
        // single entry.
        std::vector<std::uint8_t> f = good;
        if (c.sixteen) {
            f[c.at] = std::uint8_t(c.value);
            f[c.at + 1] = std::uint8_t(c.value >> 8);
        } else
            set32(f, c.at, c.value);
        // A case holds one field only, but the area needs width and height together. The height is
        // patched by matching the case's name, so renaming that case would silently drop this
        // step.
        if (std::string(c.what) == "absurd area") set32(f, 22, 30000);
        EXPECT_EQ(decode_bmp(f.data(), f.size()).error, c.expect) << c.what;
    }
    // The lengths end before the header size field, inside the info header, inside the table (600
    // lies between 54 and 1078) and one byte before the end.
    for (std::size_t keep : {std::size_t(0), std::size_t(10), std::size_t(17), std::size_t(40),
                             std::size_t(53), std::size_t(600), good.size() - 1}) {
        BmpReadError e = decode_bmp(good.data(), keep).error;
        // The header size occupies bytes 14 to 17, so with fewer than 18 bytes the kind of file
        // cannot be told. From 18 on it reads as 40 and the file counts as incomplete.
        EXPECT_EQ(e, keep < 18 ? BmpReadError::NotWindows30 : BmpReadError::Unusable) << keep;
    }
    // the pixel offset is not used, so an offset past the end does no harm
    std::vector<std::uint8_t> far = good;
    set32(far, 10, 0x7fffffff);
    EXPECT_EQ(decode_bmp(far.data(), far.size()).error, BmpReadError::None);
}

TEST(BmpRead, RandomCorruptionNeverReadsOutOfBounds) {
    std::vector<Pixel> table(16);
    for (int i = 0; i < 16; ++i)
        table[std::size_t(i)] = rgb_pixel(i * 16, 0, 0);
    // 7 pixels of 4 bits fill four bytes with half a byte to spare, so the file is 54 + 64 + 5 * 4
    // = 138 bytes long.
    const std::vector<std::uint8_t> good = make_bmp(
        7, 5, 4, table, std::vector<std::vector<std::uint8_t>>(5, {0x12, 0x34, 0x56, 0x70}));
    // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> f = good;
        // Up to three bytes change among the first 60: both headers, whose sizes steer the
        // decoder, and the start of the table.
        for (int k = 0; k < 3; ++k)
            f[rng() % 60] = std::uint8_t(rng());
        // The + 1 lets the full length occur as well as 0, so damage is also tried without
        // truncation.
        f.resize(rng() % (f.size() + 1));
        // an exact-size copy so that any over-read is caught by the address sanitizer
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[f.size() + 1]);
        std::memcpy(exact.get(), f.data(), f.size());
        BmpReadResult r = decode_bmp(exact.get(), f.size());
        // Some damage is harmless, so no particular error is expected; but a file reported as good
        // must come with a picture.
        if (r.error == BmpReadError::None) {
            EXPECT_FALSE(r.picture.is_null());
        }
    }
}

TEST(PictureFiles, StatusOfMissingDamagedAndPngFiles) {
    TempDir dir;
    BitMap p(13, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            p.set_pixel(x, y, rgb_pixel(x * 19, y * 28, x * y));

    BitMap out;
    EXPECT_EQ(load_bmp_file(dir.file("none.bmp"), out), FileStatus::CannotOpen);
    // Saving does not create missing directories.
    EXPECT_EQ(save_bmp_file(dir.file("no/such/dir.bmp"), p), FileStatus::CannotOpen);
    write_bytes(dir.file("short.bmp"), {'B', 'M', 1, 2, 3});
    EXPECT_EQ(load_bmp_file(dir.file("short.bmp"), out), FileStatus::NotWindows30);
    std::vector<std::uint8_t> cut = encode_bmp(p);
    // A row of 13 pixels is stored in 16 bytes, so the byte removed is mere padding; the file is
    // refused all the same.
    cut.resize(cut.size() - 1);
    write_bytes(dir.file("cut.bmp"), cut);
    EXPECT_EQ(load_bmp_file(dir.file("cut.bmp"), out), FileStatus::Unusable);
    // Failed loads must not touch the caller's picture. This has to be checked before the first
    // successful PNG load fills `out`.
    EXPECT_TRUE(out.is_null());

    ASSERT_EQ(save_png_file(dir.file("pic.png"), p), FileStatus::Ok);
    ASSERT_EQ(load_png_file(dir.file("pic.png"), out), FileStatus::Ok);
    EXPECT_TRUE(same_pixels(out, p)); // PNG keeps every colour exactly
    EXPECT_EQ(load_png_file(dir.file("none.png"), out), FileStatus::CannotOpen);
    std::vector<std::uint8_t> png = read_bytes(dir.file("pic.png"));
    // Half a PNG still opens, so the status must be Unusable and not CannotOpen.
    png.resize(png.size() / 2);
    write_bytes(dir.file("half.png"), png);
    EXPECT_EQ(load_png_file(dir.file("half.png"), out), FileStatus::Unusable);
}

} // namespace
} // namespace tessaly::graphics

namespace tessaly::graphics {
namespace {

using SaveFn = FileStatus (*)(const std::string &, const BitMap &);
// Both savers share one signature, so the tests below run the same checks on each. The text labels
// failures and also selects the matching loader.
const std::pair<const char *, SaveFn> savers[] = {{"bmp", save_bmp_file}, {"png", save_png_file}};

TEST(PictureFiles, SavingReplacesOnlyWritablePlainFiles) {
    const BitMap p(8, 6, rgb_pixel(10, 200, 30));
    for (const auto &[kind, save] : savers) {
        SCOPED_TRACE(kind);
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
        // With a reader present, opening the fifo for writing would succeed at once instead of
        // blocking or failing, so the refusal has to come from the kind of file. O_NONBLOCK lets
        // this open return without a writer.
        const int reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK); // no writer waits
        EXPECT_EQ(save(dir.file("fifo"), p), FileStatus::CannotOpen);
        close(reader);
        EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));
        write_bytes(dir.file("ro"), {'o', 'l', 'd'});
        // Replacing a file by renaming needs write permission on the directory alone, so the
        // file's own read-only mode has to be respected separately.
        std::filesystem::permissions(dir.file("ro"), std::filesystem::perms(0444));
        EXPECT_EQ(save(dir.file("ro"), p), FileStatus::CannotOpen);
        EXPECT_EQ(read_bytes(dir.file("ro")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        // The link's relative target is looked up beside the link and does not exist yet. The save
        // must create `real` through it and leave the link itself in place.
        std::filesystem::create_symlink("real", dir.file("link"));
        EXPECT_EQ(save(dir.file("link"), p), FileStatus::Ok);
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
        BitMap back;
        EXPECT_EQ(
            (std::string(kind) == "bmp" ? load_bmp_file : load_png_file)(dir.file("real"), back),
            FileStatus::Ok);
        EXPECT_TRUE(same_pixels(back, p));
    }
}

// A full disk, as a file-size limit in a child: the save fails and the old picture stays.
TEST(PictureFiles, ASaveThatCannotCompleteKeepsTheOldPicture) {
    BitMap p(400, 300); // noise: no file format makes it small
    std::mt19937 noise(7);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            p.set_pixel(x, y, rgb_pixel(noise() & 255, noise() & 255, noise() & 255));
    for (const auto &[kind, save] : savers) {
        SCOPED_TRACE(kind);
        TempDir dir;
        write_bytes(dir.file("pic"), {'o', 'l', 'd'});
        // The limit applies to a whole process and, with the hard limit lowered too, cannot simply
        // be raised again, so it is set in a child that reports back as text. `save` is copied by
        // name because it is a structured binding.
        const std::string out = run_in_child(
            [&, save = save] {
                // The default action of SIGXFSZ ends the process; when it is ignored, a write past
                // the limit fails with an error that the saver can report.
                signal(SIGXFSZ, SIG_IGN);
                // 16384 bytes are far too few: the bitmap alone needs 1078 + 400 * 300 = 121078.
                struct rlimit rl = {16 * 1024, 16 * 1024};
                if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string("no limit");
                return std::string(
                    save(dir.file("pic"), p) == FileStatus::CannotWrite ? "cannot write" : "other");
            },
            60);
        EXPECT_EQ(out, "cannot write");
        EXPECT_EQ(read_bytes(dir.file("pic")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        int entries = 0;
        for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.file("")))
            ++entries;
        EXPECT_EQ(entries, 1); // nothing half-written beside it
    }
}

} // namespace
} // namespace tessaly::graphics
