// Logo turtle programs run through the interpreter onto a real canvas (the surface
// adapter on a small bitmap): which pixels lines, pen modes, colours, fills, labels,
// bitmap blocks and picture files change, and what the turtle and view state say.
#include <gtest/gtest.h>

#include <memory>

#include "core/init.h"
#include "graphics/graphics.h"
#include "graphics/qt_surface.h"
#include "host/host.h"
#include "prims/print.h"
#include "support.h"
#include "support/console.h"

namespace tessaly::graphics {
namespace {

using namespace testing; // the pixel queries and TempDir of support.h

constexpr Pixel red = rgb_pixel(255, 0, 0), green = rgb_pixel(0, 255, 0),
                blue = rgb_pixel(0, 0, 255);

class TurtleCanvas : public ::testing::Test {
  protected:
    void SetUp() override { start(20, 20); }
    void TearDown() override {
        set_surface(nullptr);
        set_host(nullptr);
    }

    void start(int w, int h) {
        static const bool interpreter_ready = [] {
            init();
            return true;
        }();
        (void)interpreter_ready;
        set_host(&host_);
        set_surface(nullptr);
        canvas_ = std::make_unique<QtSurface>(w, h);
        set_surface(canvas_.get());
        init_turtle_state();
    }

    // Runs Logo lines at the top level; outputs what they printed.
    std::string run(const std::string &lines) { return run_lines(host_, lines); }

    const BitMap &picture() const { return canvas_->canvas().MemoryBitMap; }
    // The pixels that differ from white, as "x,y" in row order.
    std::vector<std::pair<int, int>> ink() const {
        std::vector<std::pair<int, int>> got;
        for (int y = 0; y < picture().height(); ++y)
            for (int x = 0; x < picture().width(); ++x)
                if (picture().pixel(x, y) != white_pixel) got.push_back({x, y});
        return got;
    }

    StringHost host_;
    std::unique_ptr<QtSurface> canvas_;
};

TEST_F(TurtleCanvas, ForwardPaintsTheLineWithoutItsEndPixel) {
    run("fd 5");
    // home is bitmap pixel (10, 10); up to (10, 5), which is left out
    EXPECT_EQ(ink(),
              (std::vector<std::pair<int, int>>{{10, 6}, {10, 7}, {10, 8}, {10, 9}, {10, 10}}));
    EXPECT_EQ(count_pixels(picture(), black_pixel), 5);

    start(20, 20);
    run("setpensize [3 3] fd 5");
    EXPECT_EQ(ink_box(picture(), white_pixel), (Rect{9, 5, 12, 12}));
}

TEST_F(TurtleCanvas, EdgeModesDecideWhatIsDrawn) {
    // wrap: to the right edge, then on from the left edge
    run("rt 90 fd 15");
    EXPECT_EQ(ink_box(picture(), white_pixel), (Rect{0, 10, 20, 11}));
    EXPECT_EQ(count_pixels(picture(), black_pixel), 15);
    for (int x = 5; x < 10; ++x)
        EXPECT_EQ(picture().pixel(x, 10), white_pixel) << x;

    // fence: up to the edge, then the error
    start(20, 20);
    EXPECT_EQ(run("fence rt 90 fd 15\nshow pos"), "turtle out of bounds\n[10 0]\n");
    EXPECT_EQ(ink_box(picture(), white_pixel), (Rect{10, 10, 20, 11}));

    // window: a far target keeps the line's direction
    start(20, 20);
    run("window rt 90 fd 40000");
    EXPECT_EQ(ink_box(picture(), white_pixel), (Rect{10, 10, 20, 11}));
}

TEST_F(TurtleCanvas, MovesAlongAnEdgeStayOnIt) {
    // The field is -100...100; a step straight along its right or bottom edge must neither
    // leave it (fence) nor jump to the opposite edge (wrap).
    struct Case {
        const char *lines, *pos;
    } cases[] = {
        {"fence pu setpos [100 -50] pd fd 117", "[100 67]"},
        {"pu setpos [100 -50] pd fd 117", "[100 67]"},
        {"pu setpos [100 50] pd seth 180 fd 117", "[100 -67]"},
        {"fence pu setpos [50 -100] pd seth 270 fd 117", "[-67 -100]"},
        {"pu setpos [50 -100] pd rt 270 fd 117", "[-67 -100]"},
        {"fence pu setpos [100 100] pd seth 180 fd 200", "[100 -100]"},
    };
    for (const Case &c : cases) {
        start(200, 200);
        EXPECT_EQ(run(std::string(c.lines) + "\nshow pos"), std::string(c.pos) + "\n") << c.lines;
        // the line runs in the column and row that lie just outside the bitmap: none is drawn
        EXPECT_EQ(count_pixels(picture(), black_pixel), 0) << c.lines;
    }
    // Straight through a corner: on from the opposite corner.
    start(200, 200);
    EXPECT_EQ(run("rt 45 fd 160\nshow pos"), "[-86.862915 -86.862915]\n");
    start(20, 20);
    EXPECT_EQ(run("rt 30 fd 10\nshow pos\nsetpos [0 0] seth 300 fd 10\nshow pos"),
              "[5 8.660254]\n[-8.660254 5]\n");
}

TEST_F(TurtleCanvas, ReverseTogglesEraseUsesTheScreenColourAndPenUpDrawsNothing) {
    run("fd 5");
    const BitMap line = picture();

    // reverse twice restores what was there, the line included
    run("px pu home pd rt 90 fd 7 pu home pd fd 7\npu home pd rt 90 fd 7 pu home pd fd 7");
    EXPECT_TRUE(same_pixels(picture(), line));
    run("px pu home pd rt 90 fd 7");
    EXPECT_EQ(count_pixels(picture(), black_pixel), 4 + 6); // (10, 10) turned white

    // erase draws the screen colour; pen up draws nothing
    start(20, 20);
    run("fd 5 pe pu home pd fd 5");
    EXPECT_TRUE(ink().empty());
    run("ppt pu fd 5 bk 3 setxy 4 4");
    EXPECT_TRUE(ink().empty());
}

TEST_F(TurtleCanvas, PenColoursWrapAndANewScreenColourClearsTheScreen) {
    run("setpc 255 0 0 fd 5");
    EXPECT_EQ(count_pixels(picture(), red), 5);
    run("setpc 300 0 0 rt 90 fd 5"); // drawn modulo 256
    EXPECT_EQ(count_pixels(picture(), rgb_pixel(44, 0, 0)), 5);

    // a new screen colour erases the drawing; a new pen colour changes no pixel
    run("setsc 0 0 255");
    EXPECT_EQ(count_pixels(picture(), blue), 400);
    run("setpc 0 255 0");
    EXPECT_EQ(count_pixels(picture(), blue), 400);
    // erasing and clearing use it
    run("fd 5 pe bk 5 ppt fd 3 cs");
    EXPECT_EQ(count_pixels(picture(), blue), 400);
    EXPECT_EQ(run("show pos"), "[0 0]\n");
}

TEST_F(TurtleCanvas, FillStopsAtThePenColourOnly) {
    run("pu setxy -3 -3 pd repeat 4 [fd 6 rt 90] pu home setfc 0 255 0 fill");
    EXPECT_EQ(count_pixels(picture(), black_pixel), 24);
    EXPECT_EQ(count_pixels(picture(), green), 25);
    EXPECT_EQ(ink_box(picture(), white_pixel), (Rect{7, 7, 14, 14}));

    // a shape in another colour is no boundary
    start(20, 20);
    run("setpc 255 0 0 pu setxy -3 -3 pd repeat 4 [fd 6 rt 90] pu home setpc 0 0 0 setfc 0 255 0 "
        "fill");
    EXPECT_EQ(count_pixels(picture(), green), 400);
}

TEST_F(TurtleCanvas, BlocksAreFilledCutAndPastedAtTheTurtle) {
    // the block's lower-left corner is the turtle: columns 10..11, rows 8..9
    run("setfc 255 0 0 bitblock 2 2");
    EXPECT_EQ(ink_box(picture(), white_pixel), (Rect{10, 8, 12, 10}));
    EXPECT_EQ(count_pixels(picture(), red), 4);

    // a cut leaves the screen colour; a fitted paste lands doubled at the new place
    run("bitcut 2 2 bitfit 4 4 pu setxy -8 -8 bitpaste");
    EXPECT_EQ(ink_box(picture(), white_pixel), (Rect{2, 14, 6, 18}));
    EXPECT_EQ(count_pixels(picture(), red), 16);
    run("setxy 4 -8 bitpaste"); // the buffer stays
    EXPECT_EQ(count_pixels(picture(), red), 32);
    EXPECT_EQ(host_.boxes, "");

    run("bitcut 0 5 bitpaste");
    EXPECT_EQ(host_.boxes, "Error: Nothing to Paste\n");
}

TEST_F(TurtleCanvas, PicturesSavedAndLoadedAgain) {
    TempDir dir;
    const std::string file = dir.file("pic.bmp");
    run("setpc 255 0 0 fd 5 rt 90 setpc 0 0 255 fd 7 setfc 0 255 0 bitblock 3 3");
    const BitMap drawn = picture();
    run("bitsave \"" + file);
    const std::vector<std::uint8_t> bytes = read_bytes(file);
    ASSERT_EQ(bytes.size(), 1078u + 20 * 20);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 1478);
    EXPECT_EQ(bytes[28], 8); // bits per pixel

    run("cs bitload \"" + file);
    EXPECT_TRUE(same_pixels(picture(), drawn));
    EXPECT_EQ(host_.boxes, "");

    run("bitload \"" + dir.file("none.bmp"));
    run("bitsave \"" + dir.file("no/such/dir.bmp"));
    EXPECT_EQ(host_.boxes, "Error: Cannot open bitmap file\nError: Could not Open .BMP\n");
    EXPECT_TRUE(same_pixels(picture(), drawn));
}

TEST_F(TurtleCanvas, ArcDrawsChordsAroundTheTurtle) {
    start(40, 40);
    EXPECT_EQ(run("arc 360 10 show pos show heading"), "[0 0]\n0\n");
    // 18 chords on a circle of radius 10 around pixel (20, 20); nothing from the centre
    const Rect box = ink_box(picture(), white_pixel);
    EXPECT_GE(box.left, 10);
    EXPECT_LE(box.right, 31);
    EXPECT_GE(box.top, 10);
    EXPECT_LE(box.bottom, 31);
    EXPECT_EQ(picture().pixel(20, 30), black_pixel); // the start, straight behind
    for (int y = 12; y <= 28; ++y)
        EXPECT_EQ(picture().pixel(20, y), white_pixel) << y;
}

TEST_F(TurtleCanvas, LabelsWriteInThePenColourFromTheTurtle) {
    start(80, 80);
    run("setpc 255 0 0 setxy -30 20 rt 90 label \"Hi");
    const Rect box = ink_box(picture(), white_pixel);
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(count_pixels(picture(), red) + count_pixels(picture(), white_pixel), 80 * 80);
    EXPECT_GE(box.left, 10 - 2); // the text's top-left corner is the turtle, (10, 20)
    EXPECT_GE(box.top, 20 - 2);

    const std::string refusal = run("settextfont \"No-Such-Face-Here");
    EXPECT_EQ(
        refusal.rfind(
            "Sorry, No-Such-Face-Here Font does not exist, choose one of the following:\n\n", 0),
        0u);
}

TEST_F(TurtleCanvas, TurtleAndViewStateReachTheWindow) {
    run("pu setxy 3 4 rt 30");
    EXPECT_TRUE(canvas_->turtle().shown);
    EXPECT_TRUE(ink().empty()); // the turtle is never part of the picture
    run("ht");
    const TurtleView t = canvas_->turtle();
    EXPECT_EQ(t.x, 3);
    EXPECT_EQ(t.y, 4);
    EXPECT_EQ(t.heading, 30);
    EXPECT_FALSE(t.shown);
    run("st");
    EXPECT_TRUE(canvas_->turtle().shown);

    // zooming keeps the view centred; scrolling stays within 2 × 20 - 20
    run("zoom 2 scrollx 5 scrolly 100");
    EXPECT_EQ(canvas_->view().zoom_flag, 1);
    EXPECT_EQ(canvas_->view().scroll_x, 15);
    EXPECT_EQ(canvas_->view().scroll_y, 20);
    run("scrollx -7.9");
    EXPECT_EQ(canvas_->view().scroll_x, 8);
    run("zoom 1");
    EXPECT_EQ(canvas_->view().zoom_flag, 0);
    EXPECT_EQ(canvas_->view().the_zoom, 1.0);
}

} // namespace
} // namespace tessaly::graphics
