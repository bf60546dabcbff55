// The raster routines: thin and wide lines, raster modes, clipping, flood fill, blits and
// stretches, checked pixel by pixel on small rasters.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "graphics/bitmap.h"
#include "support.h"

namespace tessaly::graphics {
namespace {

using testing::count_pixels;
using testing::ink_box;
using testing::same_pixels;

constexpr Pixel red = rgb_pixel(255, 0, 0);
constexpr Pixel green = rgb_pixel(0, 255, 0);
constexpr Pixel blue = rgb_pixel(0, 0, 255);

std::set<std::pair<int, int>> inked(const BitMap &b, Pixel background = white_pixel) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) != background) out.insert({x, y});
    return out;
}

TEST(RasterLine, ThinLinesCoverTheirPathButNotTheLastPixel) {
    struct Case {
        int x1, y1, x2, y2;
        std::set<std::pair<int, int>> pixels;
    };
    const Case cases[] = {
        {5, 10, 5, 6, {{5, 10}, {5, 9}, {5, 8}, {5, 7}}},
        {2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {6, 3, 2, 3, {{6, 3}, {5, 3}, {4, 3}, {3, 3}}},
        {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {7, 7, 7, 7, {}},
    };
    for (const Case &c : cases) {
        BitMap b(12, 12);
        b.line(c.x1, c.y1, c.x2, c.y2, 1, LineMode::CopyPen, black_pixel);
        EXPECT_EQ(inked(b), c.pixels) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

TEST(RasterLine, AnyThinLineIsAnEightConnectedChainOfItsLength) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 39);
    for (int round = 0; round < 300; ++round) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        BitMap b(40, 40);
        b.line(x1, y1, x2, y2, 1, LineMode::CopyPen, black_pixel);
        const auto px = inked(b);
        const int n = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        ASSERT_EQ(int(px.size()), n);
        if (n == 0) continue;
        EXPECT_TRUE(px.count({x1, y1}));
        EXPECT_FALSE(px.count({x2, y2}));
        // every pixel but the start has a neighbour one step closer to the start
        for (auto [x, y] : px) {
            if (x == x1 && y == y1) continue;
            const int d = std::max(std::abs(x - x1), std::abs(y - y1));
            bool linked = false;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    if (px.count({x + dx, y + dy}) &&
                        std::max(std::abs(x + dx - x1), std::abs(y + dy - y1)) == d - 1)
                        linked = true;
            EXPECT_TRUE(linked) << "gap at " << x << "," << y;
        }
    }
}

TEST(RasterLine, ClippingKeepsExactlyThePixelsOfTheWholeLine) {
    // Lines drawn on a small raster must match the same lines drawn on a raster big
    // enough to hold them, cut down to the small raster's window.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(-60, 80);
    for (int width : {1, 4}) {
        for (int round = 0; round < 200; ++round) {
            const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
            BitMap small(20, 20), big(200, 200);
            small.line(x1, y1, x2, y2, width, LineMode::Not, black_pixel);
            big.line(x1 + 90, y1 + 90, x2 + 90, y2 + 90, width, LineMode::Not, black_pixel);
            ASSERT_TRUE(same_pixels(small, big.copy({90, 90, 110, 110}, white_pixel)))
                << x1 << "," << y1 << " -> " << x2 << "," << y2 << " width " << width;
        }
    }
}

TEST(RasterLine, HugeCoordinatesAreClippedNotWalked) {
    BitMap b(20, 20);
    Rect r = b.line(-2000000000, 5, 2000000000, 5, 1, LineMode::CopyPen, black_pixel);
    EXPECT_EQ(r, (Rect{0, 5, 20, 6}));
    EXPECT_EQ(count_pixels(b, black_pixel), 20);
    b.line(2147483647, -2147483647 - 1, -2147483647 - 1, 2147483647, 3, LineMode::CopyPen, red);
    EXPECT_GT(count_pixels(b, red), 0); // the anti-diagonal passes through the raster
}

// The thin line one point at a time: step i of n = max(|dx|, |dy|) moves i along the longer
// axis and i·(shorter)/n, rounded half up, along the other, both away from the start; the
// end point is not drawn. Only the steps whose longer-axis coordinate is on the raster are
// visited, so lines with coordinates of any size can be checked.
Rect reference_line(BitMap &b, int x1, int y1, int x2, int y2, LineMode mode, Pixel colour) {
    using i64 = std::int64_t;
    const i64 dx = i64(x2) - x1, dy = i64(y2) - y1;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const i64 n = x_major ? std::llabs(dx) : std::llabs(dy),
              m = x_major ? std::llabs(dy) : std::llabs(dx);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const i64 start = x_major ? x1 : y1, size = x_major ? b.width() : b.height();
    const int s = x_major ? sx : sy;
    Rect box;
    for (i64 c = 0; c < size; ++c) {
        const i64 i = (c - start) * s;
        if (i < 0 || i >= n) continue;
        const i64 off = i64((__int128(2) * i * m + n) / (__int128(2) * n));
        const i64 x = x_major ? x1 + sx * i : x1 + sx * off;
        const i64 y = x_major ? y1 + sy * off : y1 + sy * i;
        if (x < 0 || y < 0 || x >= b.width() || y >= b.height()) continue;
        const Pixel under = b.pixel(int(x), int(y));
        b.set_pixel(int(x), int(y), mode == LineMode::Not ? (under ^ 0x00ffffffu) : colour);
        box = box.united({int(x), int(y), int(x) + 1, int(y) + 1});
    }
    return box;
}

TEST(RasterLine, ThinLinesMatchAPointByPointReference) {
    // Lines of every kind drawn in turn over one patterned raster: the fast walks and the
    // reference must set the same pixels (a pixel inverted twice shows up at once) and
    // report the same changed rectangle.
    constexpr int W = 67, H = 43;
    BitMap fast(W, H), slow(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            fast.set_pixel(x, y, rgb_pixel(x * 3, y * 5, (x ^ y) & 255));
            slow.set_pixel(x, y, fast.pixel(x, y));
        }
    std::mt19937 rng(2027);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    struct Line {
        int x1, y1, x2, y2;
    };
    // Steps along the longer axis, then the shorter one: any slope, the axes, the diagonals
    // and the slopes next to them, where the rounding of half-way points decides.
    auto shape = [&](int kind, int n) -> std::pair<int, int> {
        switch (kind) {
        case 0: return {n, uniform(0, n)};
        case 1: return {n, 0};
        case 2: return {n, n};
        case 3: return {n, std::max(0, n - 1)};
        case 4: return {n, n / 2};
        case 5: return {n, (n + 1) / 2};
        default: return {n, n / 3 + uniform(0, 1)};
        }
    };
    std::vector<Line> lines;
    for (int round = 0; round < 6000; ++round) {
        const int n = uniform(0, round % 7 == 0 ? 8 : 600);
        auto [major, minor] = shape(round % 7, n);
        if (uniform(0, 1)) major = -major;
        if (uniform(0, 1)) minor = -minor;
        const bool x_major = uniform(0, 1);
        // starts inside, near the edges and well outside
        const int x1 = uniform(-W, 2 * W), y1 = uniform(-H, 2 * H);
        lines.push_back(x_major ? Line{x1, y1, x1 + major, y1 + minor}
                                : Line{x1, y1, x1 + minor, y1 + major});
    }
    // Lines so long that their rounding needs more than 64 bits, crossing the raster.
    constexpr int lo = INT_MIN, hi = INT_MAX;
    for (int round = 0; round < 200; ++round) {
        const int a = uniform(0, 6 * W), b = uniform(0, 6 * H);
        const int r1 = uniform(0, 1000), r2 = uniform(0, 1000);
        switch (round % 4) {
        case 0: lines.push_back({lo + r1, a - 3 * W, hi - r2, b - 3 * H}); break;
        case 1: lines.push_back({a - 3 * W, hi - r1, b - 3 * H, lo + r2}); break;
        case 2: lines.push_back({lo + r1, lo + r2 + a, hi - r2, hi - r1 - b}); break;
        default: lines.push_back({hi - r1, lo + r2, lo + a, hi - b}); break;
        }
    }
    int drawn = 0;
    for (const Line &l : lines) {
        const LineMode mode = uniform(0, 2) ? LineMode::Not : LineMode::CopyPen;
        const Pixel colour = rgb_pixel(uniform(0, 255), uniform(0, 255), uniform(0, 255));
        const Rect got = fast.line(l.x1, l.y1, l.x2, l.y2, 1, mode, colour);
        const Rect want = reference_line(slow, l.x1, l.y1, l.x2, l.y2, mode, colour);
        drawn += !want.empty();
        ASSERT_EQ(got, want) << l.x1 << "," << l.y1 << " -> " << l.x2 << "," << l.y2;
        ASSERT_TRUE(same_pixels(fast, slow)) << l.x1 << "," << l.y1 << " -> " << l.x2 << "," << l.y2
                                             << (mode == LineMode::Not ? " inverting" : " copying");
    }
    EXPECT_GT(drawn, 1200); // a good share of the lines reached the raster
}

TEST(RasterLine, WidePenIsARoundStampAlongThePath) {
    BitMap b(20, 20);
    Rect r = b.line(4, 10, 14, 10, 5, LineMode::CopyPen, black_pixel);
    // centres 4..13; the stamp reaches 2 across on its middle rows and 1 on its outer rows
    EXPECT_EQ(r, (Rect{2, 8, 16, 13}));
    for (int y = 8; y <= 12; ++y) {
        int expect_l = (y == 8 || y == 12) ? 3 : 2, expect_r = (y == 8 || y == 12) ? 14 : 15;
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(b.pixel(x, y) == black_pixel, x >= expect_l && x <= expect_r)
                << x << "," << y;
    }
    EXPECT_EQ(count_pixels(b, black_pixel), 3 * 14 + 2 * 12);
}

TEST(RasterLine, ReversedWideLineChangesEachPixelOnceAndTwiceRestores) {
    BitMap b(30, 30, white_pixel);
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 30; y += 3)
            b.set_pixel(x, y, rgb_pixel(x * 8, y * 8, 77));
    const BitMap before = b;
    for (int width : {1, 2, 3, 6}) {
        BitMap once(30, 30, white_pixel);
        once.line(3, 4, 25, 17, width, LineMode::Not, red);
        // inverted white is black; a pixel touched twice would have turned white again
        for (int y = 0; y < 30; ++y) {
            int first = -1, last = -1, count = 0;
            for (int x = 0; x < 30; ++x) {
                Pixel p = once.pixel(x, y);
                ASSERT_TRUE(p == white_pixel || p == black_pixel);
                if (p == black_pixel) {
                    if (first < 0) {
                        first = x;
                    }
                    last = x;
                    ++count;
                }
            }
            if (count) {
                EXPECT_EQ(count, last - first + 1) << "row " << y << " width " << width;
            }
        }
        b.line(3, 4, 25, 17, width, LineMode::Not, red);
        EXPECT_FALSE(same_pixels(b, before));
        b.line(3, 4, 25, 17, width, LineMode::Not, red);
        EXPECT_TRUE(same_pixels(b, before)) << "width " << width;
    }
}

TEST(RasterFill, FillsTheBoundedRegionThroughOtherColours) {
    BitMap b(20, 20);
    // a closed square of black, with a green stroke inside it
    b.line(2, 2, 12, 2, 1, LineMode::CopyPen, black_pixel);
    b.line(12, 2, 12, 12, 1, LineMode::CopyPen, black_pixel);
    b.line(12, 12, 2, 12, 1, LineMode::CopyPen, black_pixel);
    b.line(2, 12, 2, 2, 1, LineMode::CopyPen, black_pixel);
    b.line(4, 6, 9, 6, 1, LineMode::CopyPen, green);
    Rect r = b.flood_fill(6, 9, black_pixel, red);
    EXPECT_EQ(r, (Rect{3, 3, 12, 12}));
    EXPECT_EQ(count_pixels(b, red), 9 * 9);
    EXPECT_EQ(count_pixels(b, green), 0);
    EXPECT_EQ(count_pixels(b, white_pixel), 400 - 81 - 40);
}

TEST(RasterFill, WholeCanvasDiagonalWallsAndDegenerateStarts) {
    {
        BitMap b(16, 16);
        EXPECT_EQ(b.flood_fill(3, 3, black_pixel, blue), b.bounds());
        EXPECT_EQ(count_pixels(b, blue), 256);
    }
    {
        // an eight-connected diagonal holds a four-connected fill
        BitMap b(16, 16);
        b.line(0, 0, 16, 16, 1, LineMode::CopyPen, black_pixel);
        b.flood_fill(12, 2, black_pixel, blue);
        EXPECT_EQ(count_pixels(b, blue), (256 - 16) / 2);
        EXPECT_EQ(b.pixel(2, 12), white_pixel);
    }
    {
        // filling with a colour already present, and with the boundary colour itself
        BitMap b(10, 10);
        b.fill_rect({0, 5, 10, 6}, black_pixel);
        EXPECT_EQ(b.flood_fill(1, 1, black_pixel, white_pixel), (Rect{0, 0, 10, 5}));
        b.flood_fill(1, 8, black_pixel, black_pixel);
        EXPECT_EQ(count_pixels(b, black_pixel), 50);
    }
    {
        BitMap b(10, 10);
        b.set_pixel(4, 4, black_pixel);
        EXPECT_TRUE(b.flood_fill(4, 4, black_pixel, red).empty());
        EXPECT_TRUE(b.flood_fill(-1, 4, black_pixel, red).empty());
        EXPECT_TRUE(b.flood_fill(4, 10, black_pixel, red).empty());
        EXPECT_EQ(count_pixels(b, red), 0);
    }
}

TEST(RasterBlit, CopyXorClippingAndOverlap) {
    BitMap src(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            src.set_pixel(x, y, rgb_pixel(10 * x, 10 * y, 200));

    BitMap dst(10, 10, green);
    EXPECT_EQ(dst.blit(src, src.bounds(), -2, 8), (Rect{0, 8, 2, 10}));
    EXPECT_EQ(dst.pixel(0, 8), src.pixel(2, 0));
    EXPECT_EQ(dst.pixel(1, 9), src.pixel(3, 1));
    EXPECT_EQ(count_pixels(dst, green), 96);
    // a source rectangle reaching outside the source only moves what exists
    EXPECT_EQ(dst.blit(src, {-1, -1, 2, 2}, 5, 5), (Rect{6, 6, 8, 8}));
    EXPECT_EQ(dst.pixel(6, 6), src.pixel(0, 0));

    BitMap before = dst;
    dst.blit(src, src.bounds(), 3, 1, BlitOp::Xor);
    EXPECT_EQ(dst.pixel(3, 1), rgb_pixel(0, 255, 0) ^ (src.pixel(0, 0) & 0xffffff));
    dst.blit(src, src.bounds(), 3, 1, BlitOp::Xor);
    EXPECT_TRUE(same_pixels(dst, before));

    // copying a raster onto itself, shifted, reads the original pixels
    BitMap strip(6, 6);
    for (int y = 0; y < 6; ++y)
        strip.set_pixel(0, y, rgb_pixel(0, 0, y));
    strip.blit(strip, {0, 0, 1, 5}, 0, 1);
    for (int y = 1; y < 6; ++y)
        EXPECT_EQ(strip.pixel(0, y), rgb_pixel(0, 0, y - 1));
    strip.blit(strip, {0, 2, 1, 6}, 0, 0);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(strip.pixel(0, y), rgb_pixel(0, 0, y + 1));
}

TEST(RasterStretch, RepeatsOrDropsWholeRowsAndColumns) {
    BitMap src(2, 2);
    src.set_pixel(0, 0, red);
    src.set_pixel(1, 0, green);
    src.set_pixel(0, 1, blue);
    BitMap up = src.stretched(4, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(up.pixel(x, y), src.pixel(x / 2, y / 3));
    BitMap down = up.stretched(2, 2);
    EXPECT_TRUE(same_pixels(down, src));
    EXPECT_TRUE(src.stretched(0, 5).is_null());
}

} // namespace
} // namespace tessaly::graphics
