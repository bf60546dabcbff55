// The drawing surface: turtle coordinates on the bitmap, lines by pen state, clearing,
// fill, labels and fonts, bitmap blocks, saving and loading with the active area, the
// turtle triangle, and the view arithmetic.
#include <gtest/gtest.h>

#include <cctype>

#include "graphics/bmp.h"
#include "graphics/graphwin.h"
#include "support.h"

namespace tessaly::graphics {
namespace {

using namespace testing; // the pixel queries and TempDir of support.h

constexpr Pixel red = rgb_pixel(255, 0, 0);

// Gathers the union of the reported rectangles and the number of reports. A surface holds a
// pointer to it, so it must outlive the drawing it listens to.
struct Recorder : SurfaceListener {
    Rect all;
    int calls = 0;
    void surface_changed(const Rect &r) override {
        all = all.united(r);
        ++calls;
    }
};

// Every pixel that differs between two pictures lies inside `r`.
bool changes_within(const BitMap &a, const BitMap &b, const Rect &r) {
    // The loops follow the size of `a`, so both pictures must be equally large. The right and
    // bottom edges of `r` are exclusive.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) &&
                !(x >= r.left && x < r.right && y >= r.top && y < r.bottom))
                return false;
    return true;
}

TEST(SurfaceLines, TurtleCoordinatesMapToTheBitmapWithYUp) {
    Surface s(100, 80);
    EXPECT_EQ(s.xoffset, 50);
    EXPECT_EQ(s.yoffset, 40);
    s.ibmfrom(0, 0);
    s.ibmto(0, 20);
    // Turtle y counts up and rows count down: y = 0 is row 40 and y = 20 is row 20. The line
    // covers rows 40 to 21, 20 pixels.
    for (int y = 21; y <= 40; ++y)
        EXPECT_EQ(s.MemoryBitMap.pixel(50, y), black_pixel) << y;
    EXPECT_EQ(s.MemoryBitMap.pixel(50, 20), white_pixel); // the last pixel is left out
    EXPECT_EQ(count_pixels(s.MemoryBitMap, black_pixel), 20);

    // coordinates are truncated toward zero: -0.7 is column xoffset, not xoffset - 1
    Surface t(100, 80);
    t.ibmfrom(-10.9, 5);
    t.ibmto(-0.7, 5);
    // -10.9 becomes -10, column 40, and -0.7 becomes 0, column 50, which is the end pixel left
    // out. Columns 40 to 49 remain, on row 40 - 5 = 35. Rounding down would start at column 39.
    EXPECT_EQ(ink_box(t.MemoryBitMap, white_pixel), (Rect{40, 35, 50, 36}));
}

TEST(SurfaceLines, PenStateChoosesTheOperation) {
    Surface s(40, 40);
    s.thescreencolor(10, 20, 30);
    const Pixel screen = rgb_pixel(10, 20, 30);
    s.thepencolor(300, 0, 0); // drawn modulo 256
    // The pen keeps the number as given; only the drawn colour wraps, 300 - 256 = 44.
    EXPECT_EQ(s.pen.dpenr, 300);
    s.set_ibm_pen_width(3);
    s.ibmfrom(-10, 0);
    s.ibmto(10, 0);
    EXPECT_EQ(s.MemoryBitMap.pixel(20, 20), rgb_pixel(44, 0, 0));
    // The line runs over columns 10 to 29, and a pen of width 3 adds one pixel on each side and at
    // each end: 22 columns by 3 rows.
    EXPECT_EQ(count_pixels(s.MemoryBitMap, rgb_pixel(44, 0, 0)), 3 * 22);

    s.pen.current_vis = -1; // pen up
    // This snapshot serves twice: the pen-up line must not change it, and the second reversing
    // line must bring it back.
    BitMap before = s.MemoryBitMap;
    s.ibmfrom(-10, 5);
    s.ibmto(10, 5);
    EXPECT_TRUE(same_pixels(s.MemoryBitMap, before));
    s.pen.current_vis = 0;

    s.ibm_pen_xor();
    EXPECT_EQ(s.get_ibm_pen_mode(), reverse_mode);
    s.ibmfrom(0, -15);
    s.ibmto(0, 15);
    // Reversing takes each channel from 255: (10, 20, 30) becomes (245, 235, 225). Doing it again
    // restores the picture, including where the line crosses the red one.
    EXPECT_EQ(s.MemoryBitMap.pixel(20, 10), rgb_pixel(245, 235, 225));
    s.ibmfrom(0, -15);
    s.ibmto(0, 15);
    EXPECT_TRUE(same_pixels(s.MemoryBitMap, before));

    s.ibm_pen_erase();
    EXPECT_EQ(s.get_ibm_pen_mode(), erase_mode);
    s.ibmfrom(-10, 0);
    s.ibmto(10, 0);
    // Erasing draws in the screen colour with the pen still 3 wide, so the same path covers the
    // first line completely and all 1600 pixels match again.
    EXPECT_EQ(count_pixels(s.MemoryBitMap, screen), 40 * 40);

    s.set_ibm_pen_mode(77); // not a mode: ignored
    EXPECT_EQ(s.get_ibm_pen_mode(), erase_mode);
    s.set_ibm_pen_mode(paint_mode);
    EXPECT_EQ(s.get_ibm_pen_mode(), paint_mode);
    EXPECT_FALSE(s.pen.in_erase_mode);
}

TEST(SurfaceLines, ListenerHearsEveryChangedPixel) {
    Surface s(60, 60);
    Recorder rec;
    s.set_listener(&rec);
    BitMap before = s.MemoryBitMap;
    // A wide pen paints beside the path, so a report built from the end points alone would be too
    // small.
    s.set_ibm_pen_width(4);
    s.ibmfrom(-20, -13);
    s.ibmto(17, 25);
    s.thefloodcolor(0, 0, 255);
    s.logofill(20, -20);
    // One report for the line and one for the fill; moving the start point and setting colours or
    // width add none. The reported area may be larger than the change, but not smaller.
    EXPECT_EQ(rec.calls, 2);
    EXPECT_TRUE(changes_within(before, s.MemoryBitMap, rec.all));
    EXPECT_FALSE(rec.all.empty());

    // pen and flood colours change no pixels; the screen colour clears the whole picture
    rec = Recorder();
    s.thepencolor(1, 2, 3);
    EXPECT_EQ(rec.calls, 0);
    s.thescreencolor(0, 255, 0);
    EXPECT_EQ(rec.all, s.MemoryBitMap.bounds());
    EXPECT_EQ(count_pixels(s.MemoryBitMap, rgb_pixel(0, 255, 0)), 3600);
}

TEST(SurfaceFill, StopsOnlyAtThePenColour) {
    Surface s(50, 50);
    // a square drawn in red, then the pen turned black: the fill floods past the square
    s.thepencolor(255, 0, 0);
    const double corners[5][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}};
    // Each side leaves out its last pixel, and the next side draws it as its first. The fifth
    // corner repeats the first and closes the outline; a gap there would let the fill escape.
    for (int i = 0; i < 4; ++i) {
        s.ibmfrom(corners[i][0], corners[i][1]);
        s.ibmto(corners[i + 1][0], corners[i + 1][1]);
    }
    // The copy has its own picture and its own pen, which is still red, so both fills start from
    // the same square.
    Surface same = s;
    s.thepencolor(0, 0, 0);
    s.logofill(0, 0);
    // No pixel is black, so nothing stops the fill and it covers the red outline too, 50 * 50
    // pixels. Grey 119 is the flood colour a surface starts with.
    EXPECT_EQ(count_pixels(s.MemoryBitMap, rgb_pixel(119, 119, 119)), 2500);

    same.logofill(0, 0);
    // The outline lies on columns and rows 15 and 35, so 16 to 34 are inside, 19 each way.
    EXPECT_EQ(count_pixels(same.MemoryBitMap, rgb_pixel(119, 119, 119)), 19 * 19);
    EXPECT_EQ(same.MemoryBitMap.pixel(2, 2), white_pixel);
}

TEST(SurfaceText, LabelsStartTheFontEngineOnlyWhenNeeded) {
    // The engine's state belongs to the process, not to a surface. Once another test has drawn
    // text, a late start can no longer be observed, so the test steps aside.
    if (text_engine_started()) GTEST_SKIP() << "another test in this process drew text first";
    Surface s(200, 120);
    // Everything up to the check draws, fills, saves or loads without text, and none of it may
    // start the engine.
    s.ibmfrom(0, 0);
    s.ibmto(30, 30);
    s.logofill(-50, 0);
    s.bitblock(0, 0, 5, 5);
    TempDir dir;
    s.DumpBitmapFile(dir.file("a.bmp"));
    s.LoadBitmapFile(dir.file("a.bmp"), 0, 0);
    EXPECT_FALSE(text_engine_started());
    s.label(0, 0, 90, "x");
    EXPECT_TRUE(text_engine_started());
}

TEST(SurfaceText, LabelInkIsPenColouredAndTurnsWithTheHeading) {
    struct Case {
        double heading;
        bool wide;  // runs across (true) or along the y axis
        int dx, dy; // the side of the start point the ink lies on
    };
    // At heading 90 the start point is the top left of the text, and the other cases turn that
    // corner with it: at 0 the text runs up with its ink to the right, at 270 it lies upside down
    // to the left and above. Positive dy means down, as in bitmap rows.
    const Case cases[] = {
        {90, true, 1, 1}, {0, false, 1, -1}, {180, false, -1, 1}, {270, true, -1, -1}};
    for (const Case &c : cases) {
        Surface s(240, 240);
        s.thepencolor(0, 0, 200);
        s.textsize = 20;
        Recorder rec;
        s.set_listener(&rec);
        s.label(0, 0, c.heading, "Tessaly");
        const Rect ink = ink_box(s.MemoryBitMap, white_pixel);
        ASSERT_FALSE(ink.empty()) << c.heading;
        // no smoothing: every touched pixel is exactly the pen colour
        EXPECT_EQ(count_pixels(s.MemoryBitMap, white_pixel) +
                      count_pixels(s.MemoryBitMap, rgb_pixel(0, 0, 200)),
                  240 * 240);
        EXPECT_EQ(ink.width() > ink.height(), c.wide) << c.heading;
        EXPECT_GT(std::max(ink.width(), ink.height()), 40) << c.heading;
        EXPECT_LT(std::min(ink.width(), ink.height()), 24) << c.heading;
        // Turtle (0, 0) is the middle of the 240 x 240 picture. The checks allow one pixel of
        // overlap, as glyph edges need not meet the start point exactly.
        const int px = 120, py = 120;
        if (c.dx > 0) {
            EXPECT_GE(ink.left, px - 1) << c.heading;
        } else {
            EXPECT_LE(ink.right, px + 1) << c.heading;
        }
        if (c.dy > 0) {
            EXPECT_GE(ink.top, py - 1) << c.heading;
        } else {
            EXPECT_LE(ink.bottom, py + 1) << c.heading;
        }
        const Rect r = rec.all;
        // The reported area must enclose the ink; too small a report would leave parts of the
        // label not redrawn.
        EXPECT_TRUE(r.left <= ink.left && r.top <= ink.top && r.right >= ink.right &&
                    r.bottom >= ink.bottom);
    }
}

TEST(SurfaceText, SizeAndWeightShapeTheText) {
    // A new surface for each sample keeps the inks apart. The start (-190, 40) is column 10, row
    // 10, which leaves room to the right and below for the largest text.
    auto ink_of = [](int size, int weight) {
        Surface s(400, 100);
        s.textsize = size;
        s.textweight = weight;
        s.label(-190, 40, 90, "Mmmm");
        return std::pair{ink_box(s.MemoryBitMap, white_pixel),
                         count_pixels(s.MemoryBitMap, black_pixel)};
    };
    auto [small, small_ink] = ink_of(12, 400);
    auto [big, big_ink] = ink_of(36, 400);
    auto [bold, bold_ink] = ink_of(36, 700);
    // The size triples, but only more than double is asked for, since glyph heights are rounded to
    // whole pixels.
    EXPECT_GT(big.height(), 2 * small.height());
    EXPECT_GT(big_ink, small_ink);
    EXPECT_GT(bold_ink, big_ink);
    EXPECT_GE(bold.height(), big.height());
}

TEST(SurfaceText, SetfontMatchesFacesIgnoringCaseAndKeepsTheTypedName) {
    Surface s(10, 10);
    // Installed fonts differ between machines, so the test takes whichever family is listed first
    // instead of naming one.
    const std::vector<std::string> faces = font_families();
    ASSERT_FALSE(faces.empty());
    std::string shouted = faces.front();
    for (char &ch : shouted)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(s.setfont(shouted), "");
    EXPECT_EQ(s.textfont, shouted);

    const std::string answer = s.setfont("No Such Face");
    // A refused name leaves the earlier font selected.
    EXPECT_EQ(s.textfont, shouted);
    std::string expect =
        "Sorry, No Such Face Font does not exist, choose one of the following:\n\n";
    for (const std::string &f : faces)
        expect += f + "\n";
    // The message lists the families in the order of font_families(), one per line.
    EXPECT_EQ(answer, expect);
}

TEST(SurfaceBlocks, BlockCutPasteAndFitAtTheTurtle) {
    Surface s(1000, 1000);
    s.bitblock(0, 0, 20, 10);
    // The turtle is at column 500, row 500, and the block stands on that point: columns 500 to 519
    // and rows 490 to 499, with the turtle's own row excluded.
    EXPECT_EQ(ink_box(s.MemoryBitMap, white_pixel), (Rect{500, 490, 520, 500}));
    // A block fill records its size in the same fields that cutting uses.
    EXPECT_EQ(s.CutWidth, 20);
    EXPECT_EQ(s.CutHeight, 10);
}

TEST(SurfaceBlocks, CutMovesTheBlockAndPasteRepeats) {
    Surface s(100, 100);
    // a 5 × 3 block with a marked lower-left pixel, at the turtle (10, 10)
    s.MemoryBitMap.fill_rect({60, 37, 65, 40}, rgb_pixel(0, 0, 255));
    s.MemoryBitMap.set_pixel(60, 39, red);
    EXPECT_EQ(s.bitcut(10, 10, 5, 3), "");
    EXPECT_EQ(s.cut_flag, 1);
    EXPECT_EQ(count_pixels(s.MemoryBitMap, white_pixel), 100 * 100); // cut removes it

    EXPECT_EQ(s.bitpaste(-20, -5), "");
    EXPECT_EQ(s.MemoryBitMap.pixel(30, 54), red); // lower-left corner at the turtle
    // (-20, -5) is column 30, row 55; 55 is the exclusive bottom edge, so the red corner is on row
    // 54.
    EXPECT_EQ(ink_box(s.MemoryBitMap, white_pixel), (Rect{30, 52, 35, 55}));
    s.bitpaste(0, 0);
    EXPECT_EQ(s.MemoryBitMap.pixel(50, 49), red);

    // fit doubles it; nothing is drawn until the paste
    BitMap before = s.MemoryBitMap;
    EXPECT_EQ(s.bitfit(10, 6), "");
    EXPECT_TRUE(same_pixels(s.MemoryBitMap, before));
    s.bitpaste(20, 20);
    // Two pastes at the original size left one red pixel each; the doubled block adds a 2 x 2
    // square of red.
    EXPECT_EQ(count_pixels(s.MemoryBitMap, red), 2 + 4);
    // (20, 20) puts the 10 x 6 block on columns 70 to 79 and rows 24 to 29, with red on columns 70
    // and 71 of rows 28 and 29.
    EXPECT_EQ(s.MemoryBitMap.pixel(70, 29), red);
    EXPECT_EQ(s.MemoryBitMap.pixel(71, 28), red);
    EXPECT_EQ(s.MemoryBitMap.pixel(72, 28), rgb_pixel(0, 0, 255));

    // a block fill in between leaves the cut block its own size
    s.bitblock(-40, -40, 2, 2);
    EXPECT_EQ(s.CutWidth, 2);
    // Width of the cut picture itself: it stays 10 after the fit, while CutWidth already describes
    // the filled block.
    EXPECT_EQ(s.CutMemoryBitMap.width(), 10);

    // pasting with xor twice leaves the picture as it was
    before = s.MemoryBitMap;
    s.bitpaste(-30, 30, BlitOp::Xor);
    // The first paste must show a change; without this check, a paste that draws nothing would
    // pass the test as well.
    EXPECT_FALSE(same_pixels(s.MemoryBitMap, before));
    s.bitpaste(-30, 30, BlitOp::Xor);
    EXPECT_TRUE(same_pixels(s.MemoryBitMap, before));
}

TEST(SurfaceBlocks, EmptyAndFailedCutsAreReportedAndACutPastTheEdgeKeepsTheScreenColour) {
    Surface s(50, 50);
    EXPECT_EQ(s.bitpaste(0, 0), "Nothing to Paste");
    s.bitcut(0, 0, 4, 4);
    // Cutting nothing is no error, but it throws away the 4 x 4 block cut just before.
    EXPECT_EQ(s.bitcut(0, 0, 0, 7), "");
    EXPECT_EQ(s.cut_flag, 0);
    EXPECT_EQ(s.bitpaste(0, 0), "Nothing to Paste");
    EXPECT_EQ(s.bitfit(3, 3), ""); // nothing to fit

    // a size that became negative in 16 bits fails but leaves the buffer marked full
    EXPECT_EQ(s.bitcut(0, 0, -32768, 5), "Cut failed, Possibly not enough Memory");
    EXPECT_EQ(s.cut_flag, 1);
    BitMap before = s.MemoryBitMap;
    // Paste goes by the flag and therefore does not say "Nothing to Paste"; with no block to draw
    // it leaves the picture alone.
    EXPECT_EQ(s.bitpaste(0, 0), "");
    EXPECT_TRUE(same_pixels(s.MemoryBitMap, before));
    // Refills the buffer, because a fit with nothing cut returns an empty text and would not reach
    // the size failure.
    s.bitcut(0, 0, 3, 3);
    EXPECT_EQ(s.bitfit(60000, 60000), "Fit failed, Possibly not enough Memory");
    // The requested size is recorded even though the fit failed.
    EXPECT_EQ(s.CutWidth, 60000);

    // a cut reaching past the edge keeps the screen colour for the missing part
    Surface e(20, 20);
    e.thescreencolor(9, 9, 9);
    e.MemoryBitMap.fill_rect({15, 0, 20, 10}, red);
    // Turtle (5, 0) is column 15, row 10, so the cut asks for columns 15 to 24 while the picture
    // ends at 19. Columns 0 to 4 of the block are red and the rest have no source.
    e.bitcut(5, 0, 10, 10);
    EXPECT_EQ(e.CutMemoryBitMap.pixel(4, 0), red);
    EXPECT_EQ(e.CutMemoryBitMap.pixel(5, 0), rgb_pixel(9, 9, 9));
    // The red part was cut out and replaced, so the whole 20 x 20 picture is back to the screen
    // colour.
    EXPECT_EQ(count_pixels(e.MemoryBitMap, rgb_pixel(9, 9, 9)), 400);
}

TEST(SurfaceFiles, WholePictureAndActiveAreaSaves) {
    TempDir dir;
    Surface s(1000, 1000);
    ASSERT_EQ(s.DumpBitmapFile(dir.file("full.bmp")), "");
    const std::vector<std::uint8_t> full = read_bytes(dir.file("full.bmp"));
    ASSERT_EQ(full.size(), 1078u + 1000000u);
    EXPECT_EQ(full[2] | (full[3] << 8) | (full[4] << 16) | (full[5] << 24), 1078 + 1000000);

    // the area X -100..100, Y -50..50 is columns 400..599 and rows 450..549
    s.MemoryBitMap.set_pixel(400, 450, red);
    s.MemoryBitMap.set_pixel(599, 549, rgb_pixel(0, 0, 255));
    // The green pixels sit one column outside each side, so an area off by one would include one
    // of them, while red and blue mark its outermost corners.
    s.MemoryBitMap.set_pixel(399, 450, rgb_pixel(0, 255, 0));
    s.MemoryBitMap.set_pixel(600, 549, rgb_pixel(0, 255, 0));
    // Switches saving from the whole picture to the PrinterArea limits.
    s.CustomFlag = 1;
    s.PrinterAreaXLow = -100;
    s.PrinterAreaXHigh = 100;
    s.PrinterAreaYLow = -50;
    s.PrinterAreaYHigh = 50;
    ASSERT_EQ(s.DumpBitmapFile(dir.file("area.bmp")), "");
    BitMap area;
    ASSERT_EQ(load_bmp_file(dir.file("area.bmp"), area), FileStatus::Ok);
    ASSERT_EQ(area.width(), 200);
    ASSERT_EQ(area.height(), 100);
    EXPECT_EQ(area.pixel(0, 0), red);
    EXPECT_EQ(area.pixel(199, 99), rgb_pixel(0, 0, 255));
    EXPECT_EQ(count_pixels(area, rgb_pixel(0, 255, 0)), 0);
    EXPECT_EQ(read_bytes(dir.file("area.bmp")).size(), 1078u + 200u * 100u);

    // The width is now -200 - (-100) = -100. The file is still created, but holds just the headers
    // and table, 1078 bytes.
    s.PrinterAreaXHigh = -200; // an area of negative size writes an empty picture
    EXPECT_EQ(s.DumpBitmapFile(dir.file("bad.bmp")), "Write failed, Possibly no Memory");
    EXPECT_EQ(read_bytes(dir.file("bad.bmp")).size(), 1078u);
    EXPECT_EQ(s.DumpBitmapFile(dir.file("none/x.bmp")), "Could not Open .BMP");
}

TEST(SurfaceFiles, LoadedPicturesGoTopLeftOrToTheTurtle) {
    TempDir dir;
    BitMap big(60, 40, rgb_pixel(0, 0, 255)), small(20, 10, red);
    big.set_pixel(0, 0, red);
    ASSERT_EQ(save_bmp_file(dir.file("big.bmp"), big), FileStatus::Ok);
    ASSERT_EQ(save_png_file(dir.file("small.png"), small), FileStatus::Ok);

    Surface s(100, 100);
    Recorder rec;
    s.set_listener(&rec);
    EXPECT_EQ(s.LoadBitmapFile(dir.file("big.bmp"), 5, 5), ""); // wider than half: top-left
    // 60 is more than half of 100 but 40 is not, so the width alone is enough to ignore the turtle
    // at (5, 5).
    EXPECT_EQ(ink_box(s.MemoryBitMap, white_pixel), (Rect{0, 0, 60, 40}));
    EXPECT_EQ(s.MemoryBitMap.pixel(0, 0), red);
    // The report covers the whole surface, though only 60 x 40 pixels were loaded.
    EXPECT_EQ(rec.all, s.MemoryBitMap.bounds());

    Surface t(100, 100);
    EXPECT_EQ(t.LoadPngFile(dir.file("small.png"), 5, 5), ""); // lower-left at the turtle
    // (5, 5) is column 55, row 45: the 20 x 10 picture stands on that row, from row 35 to 44.
    EXPECT_EQ(ink_box(t.MemoryBitMap, white_pixel), (Rect{55, 35, 75, 45}));
    EXPECT_EQ(t.LoadPngFile(dir.file("small.png"), 45, -50), ""); // clipped at the edges
    // At column 95 with its bottom edge at row 100, only the first five of the 20 columns fit.
    EXPECT_EQ(t.MemoryBitMap.pixel(99, 99), red);

    BitMap before = t.MemoryBitMap;
    EXPECT_EQ(t.LoadBitmapFile(dir.file("missing.bmp"), 0, 0), "Cannot open bitmap file");
    std::vector<std::uint8_t> core = read_bytes(dir.file("big.bmp"));
    core[14] = 12;
    testing::write_bytes(dir.file("core.bmp"), core);
    EXPECT_EQ(t.LoadBitmapFile(dir.file("core.bmp"), 0, 0), "Not a Windows 3.0 bitmap");
    // The header size must be restored first; otherwise the file would be refused for its header
    // again and the depth would not be tested.
    core[14] = 40;
    core[28] = 16;
    testing::write_bytes(dir.file("deep.bmp"), core);
    EXPECT_EQ(t.LoadBitmapFile(dir.file("deep.bmp"), 0, 0), "Unable to create Windows 3.0 bitmap");
    // None of the three failed loads may have altered the surface.
    EXPECT_TRUE(same_pixels(t.MemoryBitMap, before));

    // the picture saved as PNG comes back exactly, however many colours it has
    Surface u(64, 64);
    // Red follows x and green follows y, so all 4096 pixels differ, far beyond what a 256-entry
    // table could keep.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            u.MemoryBitMap.set_pixel(x, y, rgb_pixel(x * 4, y * 4, x ^ y));
    ASSERT_EQ(u.DumpPngFile(dir.file("u.png")), "");
    BitMap back;
    ASSERT_EQ(load_png_file(dir.file("u.png"), back), FileStatus::Ok);
    EXPECT_TRUE(same_pixels(back, u.MemoryBitMap));
}

TEST(SurfaceTurtle, TriangleSidesFollowTheHeading) {
    auto sides = turtle_triangle(50, 50, 0, 0, 0);
    // The sides run from one base end to the apex, to the other base end and back, so they close.
    // The base lies 15 pixels either side of the turtle.
    EXPECT_EQ(sides[0].from, (PointI{35, 50}));
    EXPECT_EQ(sides[0].to, (PointI{50, 35})); // apex 15 pixels up
    EXPECT_EQ(sides[1].to, (PointI{65, 50}));
    EXPECT_EQ(sides[2].to, (PointI{35, 50}));
    sides = turtle_triangle(50, 50, 10.8, -3.9, 90);
    // The centre is column 50 + 10 = 60 and row 50 + 3 = 53. Turning right by 90 degrees moves the
    // left base end to the top, (60, 38), and the right one to the bottom.
    EXPECT_EQ(sides[0].to, (PointI{75, 53})); // truncated position (10, -3), apex to the right
    EXPECT_EQ(sides[0].from, (PointI{60, 38}));
    EXPECT_EQ(sides[1].to, (PointI{60, 68}));
}

TEST(SurfaceView, ZoomAndResizeKeepTheRelativePlace) {
    ViewState v;
    v.resize(1000, 1000, 400, 300);
    // The range is how far the view can scroll: picture size minus window size, 1000 - 400 and
    // 1000 - 300.
    EXPECT_EQ(v.range_x, 600);
    EXPECT_EQ(v.range_y, 700);
    EXPECT_EQ(v.scroll_x, 300); // a fresh view starts in the middle
    v.scroll_to(150, 9999);
    // Positions beyond the range are limited to its end.
    EXPECT_EQ(v.scroll_y, 700);

    // Refused because the factor is already 1; zero and negative factors are refused too. The
    // checks below show the scroll position survives these calls.
    EXPECT_FALSE(v.zoom(1.0, 1000, 1000, 400, 300));
    EXPECT_FALSE(v.zoom(0, 1000, 1000, 400, 300));
    EXPECT_FALSE(v.zoom(-2, 1000, 1000, 400, 300));
    ASSERT_TRUE(v.zoom(2.0, 1000, 1000, 400, 300));
    EXPECT_EQ(v.zoom_flag, 1);
    // The picture is now 2000 pixels wide, so the range is 2000 - 400. 150 of 600 was a quarter,
    // hence 400 of 1600; the vertical position was at its end and stays there, at 2000 - 300.
    EXPECT_EQ(v.range_x, 1600);
    EXPECT_EQ(v.scroll_x, 400); // a quarter of the way, as before
    EXPECT_EQ(v.scroll_y, 1700);
    // Scale first, then subtract the scroll: 300 * 2 - 400 = 200 and 900 * 2 - 1700 = 100.
    EXPECT_EQ(v.bitmap_to_window(300, 900), (PointI{200, 100}));
    // The same factor that was refused above is accepted now, because the current one is 2.
    ASSERT_TRUE(v.zoom(1.0, 1000, 1000, 400, 300));
    EXPECT_EQ(v.zoom_flag, 0);
    v.zoom(0.25, 1000, 1000, 400, 300);
    // At a quarter the picture is 250 wide and fits the 400 window, so the range is held at 0
    // instead of becoming -150.
    EXPECT_EQ(v.range_x, 0);
    EXPECT_EQ(v.scroll_x, 0);
}

} // namespace
} // namespace tessaly::graphics
