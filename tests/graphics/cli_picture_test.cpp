// The terminal program's pictures: --save-bmp and --save-png write the canvas of -w by
// -h pixels when the session ends, and a failure to write is reported with status 1 and
// leaves any old file as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "graphics/bmp.h"
#include "support.h"

namespace tessaly::graphics {
namespace {

using testing::read_bytes;
using testing::same_pixels;
using testing::TempDir;

struct CliRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `shell_prefix` runs in the same shell first (a ulimit).
CliRun run_cli(const TempDir &dir, const std::string &args, const std::string &input,
               const std::string &shell_prefix = "") {
    {
        std::ofstream script(dir.file("in.lg"), std::ios::binary);
        script << input;
    }
    const std::string cmd = shell_prefix + "'" + TESSALY_CLI + "' " + args + " < '" +
                            dir.file("in.lg") + "' > '" + dir.file("out.txt") + "' 2> '" +
                            dir.file("err.txt") + "'";
    CliRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir.file("out.txt"));
    r.err = slurp(dir.file("err.txt"));
    return r;
}

// A 30 × 20 canvas after "fd 5" with a red "rt 90 fd 4" on from there: home is (15, 10).
BitMap expected_drawing() {
    BitMap b(30, 20);
    for (int y = 6; y <= 10; ++y)
        b.set_pixel(15, y, black_pixel);
    for (int x = 15; x <= 18; ++x)
        b.set_pixel(x, 5, rgb_pixel(255, 0, 0));
    return b;
}

const char *const drawing = "fd 5 rt 90 setpc 255 0 0 fd 4\nprint pos\n";

TEST(CliPictures, BmpIsTheEightBitLayoutOfTheCanvas) {
    TempDir dir;
    const CliRun r = run_cli(dir, "-w 30 -h 20 --save-bmp '" + dir.file("a.bmp") + "'",
                             std::string(drawing) + "bye\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 5\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_bytes(dir.file("a.bmp")), encode_bmp(expected_drawing()));
}

TEST(CliPictures, PngDecodesToTheCanvas) {
    TempDir dir;
    const CliRun r = run_cli(dir,
                             "-w 30 -h 20 --save-png '" + dir.file("a.png") + "' --save-bmp '" +
                                 dir.file("a.bmp") + "'",
                             drawing);
    EXPECT_EQ(r.status, 0) << r.err;
    BitMap png, bmp;
    ASSERT_EQ(load_png_file(dir.file("a.png"), png), FileStatus::Ok);
    ASSERT_EQ(load_bmp_file(dir.file("a.bmp"), bmp), FileStatus::Ok);
    EXPECT_TRUE(same_pixels(png, expected_drawing()));
    EXPECT_TRUE(same_pixels(bmp, expected_drawing()));
}

TEST(CliPictures, AFailedSaveIsReportedWithStatusOne) {
    TempDir dir;
    const std::string bad = dir.file("missing/a.png");
    const CliRun r = run_cli(dir, "-w 30 -h 20 --save-png '" + bad + "'", drawing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "4 5\n"); // the session itself ran
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;

    const CliRun usage = run_cli(dir, "--save-bmp", "");
    EXPECT_EQ(usage.status, 2);
}

TEST(CliPictures, AReadOnlyOrTooLargeSaveKeepsTheOldFileWithStatusOne) {
    TempDir dir;
    std::ofstream(dir.file("ro.png")) << "old";
    std::filesystem::permissions(dir.file("ro.png"), std::filesystem::perms(0444));
    const CliRun ro = run_cli(dir, "-w 30 -h 20 --save-png '" + dir.file("ro.png") + "'", drawing);
    EXPECT_EQ(ro.status, 1);
    EXPECT_NE(ro.err.find(dir.file("ro.png")), std::string::npos) << ro.err;
    EXPECT_EQ(slurp(dir.file("ro.png")), "old");

    // Past a file-size limit the write fails as on a full disk; the program is not killed.
    std::ofstream(dir.file("big.bmp")) << "old";
    const CliRun big =
        run_cli(dir, "--save-bmp '" + dir.file("big.bmp") + "'", drawing, "ulimit -f 64; ");
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.out, "4 5\n");
    EXPECT_NE(big.err.find("Could not Write .BMP"), std::string::npos) << big.err;
    EXPECT_EQ(slurp(dir.file("big.bmp")), "old");
}

} // namespace
} // namespace tessaly::graphics
