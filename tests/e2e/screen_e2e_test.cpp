// Screenshots of what the screen shows, as a script's `shot` and Print
// Screen write them: sizes of graphics and text modes, colours exactly the
// DAC's.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <vector>

#include "../unit/temp_dir.h"
#include "run_program.h"

namespace {

using testing_e2e::run_program;
using testing_e2e::RunResult;
using testing_e2e::write_file;

struct Image {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Rows are packed at three bytes a pixel: in a picture 640 wide, (15, 15) starts at byte (15 *
    // 640 + 15) * 3 = 28845. The point must lie inside a picture that was read, as nothing checks
    // it here.
    std::vector<int> at(unsigned x, unsigned y) const {
        const unsigned char* p = &rgb[(y * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// A file that cannot be read gives a 0 by 0 image, so the size checks are what report a missing
// shot.
Image read_png(const std::filesystem::path& path) {
    Image img;
    testing_e2e::read_png_rgb(path, img.width, img.height, img.rgb);
    return img;
}

class ScreenE2eTest : public ::testing::Test {
  protected:
    // The program's working folder is the test's own, so shots with bare names land where read_png
    // looks for them.
    RunResult run(const std::vector<std::string>& args, const std::string& script) {
        write_file(dir_.path() / "script.txt", script);
        return run_program(
            TESTPROG_PATH, args,
            {{"ZELTAN_SCRIPT", (dir_.path() / "script.txt").string()}, {"ZELTAN_TIMEOUT", "60"}},
            dir_.path());
    }
    testing_pc::TempDir dir_;
};

TEST_F(ScreenE2eTest, GraphicsShotShowsTheDacColourAndFollowsADacChange) {
    // The c key comes between the two shots, so only the second can show the changed DAC register.
    RunResult r = run({"draw"}, "@0.5 shot before.png\nkey c\n+0.1 shot after.png\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Image before = read_png(dir_.path() / "before.png");
    Image after = read_png(dir_.path() / "after.png");
    ASSERT_EQ(before.width, 640u);
    ASSERT_EQ(before.height, 480u);
    // Colour 12 is shown through DAC register 60: light red (63, 21, 21),
    // 6-bit values scaled to 8 bits.
    EXPECT_EQ(before.at(0, 0), (std::vector<int>{255, 85, 85}));
    // Together with the next check this puts the block's right edge between x = 15 and x = 16.
    EXPECT_EQ(before.at(15, 15), (std::vector<int>{255, 85, 85}));
    EXPECT_EQ(before.at(16, 0), (std::vector<int>{0, 0, 0}));
    // Each value is scaled by 255 / 63 and rounded: 10 gives 40, 20 gives 81 and 30 gives 121.
    EXPECT_EQ(after.at(0, 0), (std::vector<int>{40, 81, 121}));  // DAC 60 = (10, 20, 30)
}

TEST_F(ScreenE2eTest, TextShotsHaveTheSizeOfTheirMode) {
    struct Case {
        const char* lines;
        unsigned width, height;
    };
    // Both modes are 400 pixels high, so a text row takes 16 pixels with 25 lines and 8 with 50;
    // the widths differ too.
    for (const Case& c : {Case{"25", 720, 400}, Case{"50", 640, 400}}) {
        RunResult r = run({"text", c.lines}, "@0.5 shot text.png\nkey Esc\n");
        ASSERT_EQ(r.status, 0) << r.err;
        Image img = read_png(dir_.path() / "text.png");
        EXPECT_EQ(img.width, c.width) << c.lines;
        EXPECT_EQ(img.height, c.height) << c.lines;
        // The cell's background is blue (attribute 1Eh): EGA blue (0, 0, 42).
        EXPECT_EQ(img.at(0, 0), (std::vector<int>{0, 0, 170})) << c.lines;
    }
}

TEST_F(ScreenE2eTest, PrintScreenSavesAFreshPngInTheCurrentDirectory) {
    // The first number is occupied, so the shot has to appear under the next one.
    write_file(dir_.path() / "ZELTAN01.PNG", "taken");
    RunResult r = run({"draw"}, "@0.5 key PrintScreen\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Image img = read_png(dir_.path() / "ZELTAN02.PNG");
    EXPECT_EQ(img.width, 640u);
    EXPECT_EQ(img.at(0, 0), (std::vector<int>{255, 85, 85}));
}

}  // namespace
