// Screenshots: frames of the graphics and text modes written as PNG and
// read back with libpng, byte for byte; and the failure paths.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/display/png_writer.h"
#include "temp_dir.h"
#include "vga_fixture.h"

namespace {

using testing_pc::VgaTest;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // Rows are packed, three bytes a pixel, so in a 720 wide image pixel (0, 1) starts at byte
    // 2160. Nothing checks the range: x and y must lie inside the image.
    pc::Rgb at(int x, int y) const {
        auto i = static_cast<std::size_t>((y * width + x) * 3);
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

bool read_png(const std::string& path, Image& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // PNG_IMAGE_SIZE works from the format, so the format must be set before the buffer is sized:
    // 640 x 480 in RGB takes 921600 bytes.
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

class PngTest : public VgaTest {
  protected:
    PngTest() {
        dir_ = std::filesystem::temp_directory_path() / ("png_test_" + testing_pc::unique_suffix());
        std::filesystem::create_directories(dir_);
    }
    ~PngTest() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes the frame, reads it back and checks every byte.
    void round_trip(const pc::Frame& f, const std::string& name, Image& img) {
        // An ASSERT leaves only the function it stands in, so this helper returns void and hands
        // the image back through img.
        std::string error;
        ASSERT_TRUE(host::write_png(path(name), f, error)) << error;
        ASSERT_TRUE(read_png(path(name), img));
        ASSERT_EQ(img.width, f.width);
        ASSERT_EQ(img.height, f.height);
        ASSERT_EQ(img.rgb, f.pixels);
    }

    std::filesystem::path dir_;
};

TEST_F(PngTest, GraphicsScreenshotShowsColour12AsDac60) {
    set_mode(0x12);
    // A 16 x 4 box of colour 12 at (64, 10), and one pixel of colour 1.
    gc(0, 12);
    // With set/reset enabled on all four planes the colour in register 0 is written and the CPU's
    // data byte does not count, hence the 0 below.
    gc(1, 0x0F);
    for (int y = 10; y < 14; ++y) {
        for (int xb = 8; xb < 10; ++xb) {
            // Eight pixels to a byte, 80 bytes to a row: y = 10 and xb = 8 give offset 808, pixels
            // 64 to 71.
            auto off = static_cast<std::uint16_t>(y * 80 + xb);
            vga_.read(off);
            vga_.write(off, 0);
        }
    }
    gc(0, 1);
    // Bit 0 of the mask is the rightmost pixel of the byte, x = 7. The read before the write fills
    // the latches, which keep the other seven pixels as they were.
    gc(8, 0x01);
    vga_.read(0);
    vga_.write(0, 0);
    Image img;
    round_trip(vga_.render(), "graphics.png", img);
    EXPECT_EQ(img.at(64, 10), (pc::Rgb{0xFF, 0x55, 0x55}));
    EXPECT_EQ(img.at(79, 13), (pc::Rgb{0xFF, 0x55, 0x55}));
    EXPECT_EQ(img.at(80, 13), (pc::Rgb{0, 0, 0}));
    EXPECT_EQ(img.at(7, 0), (pc::Rgb{0, 0, 0xAA}));

    // The lamp display's way of changing the colour: DAC 60 only.
    pc::Regs r;
    r.ax = 0x1010;
    r.bx = 60;
    r.dx = 10 << 8;  // red 10
    r.cx = 0;
    int10(r);
    round_trip(vga_.render(), "lamp.png", img);
    // Nothing was drawn since the first screenshot; the box changes through the DAC alone.
    EXPECT_EQ(img.at(64, 10), (pc::Rgb{pc::dac_to_8bit(10), 0, 0}));
    EXPECT_EQ(img.at(64, 10), (pc::Rgb{40, 0, 0}));
}

TEST_F(PngTest, TextScreenshotIs720x400WithExactColours) {
    set_mode(0x03);
    pc::Regs r;
    r.ax = 0x0100;
    // Bit 5 of CH turns the cursor off, so it cannot draw into the cell under test.
    r.cx = 0x2000;
    int10(r);
    pc::pokeb(0xB800, 0, 0xDB);  // full block, light cyan on red
    pc::pokeb(0xB800, 1, 0x4B);
    Image img;
    round_trip(vga_.render(), "text.png", img);
    EXPECT_EQ(img.at(0, 0), (pc::Rgb{0x55, 0xFF, 0xFF}));
    // A cell is nine dots wide (80 x 9 = 720). Codes C0h to DFh repeat the eighth dot in the
    // ninth; for others x = 8 would show the background.
    EXPECT_EQ(img.at(8, 0), (pc::Rgb{0x55, 0xFF, 0xFF})) << "DBh fills the ninth column";
    EXPECT_EQ(img.at(9, 0), (pc::Rgb{0, 0, 0}));
    EXPECT_EQ(img.at(719, 399), (pc::Rgb{0, 0, 0}));
}

TEST_F(PngTest, FailuresAreReportedAndLeaveNoFile) {
    std::string error;
    pc::Frame empty;
    EXPECT_FALSE(host::write_png(path("empty.png"), empty, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path("empty.png")));

    error.clear();
    EXPECT_FALSE(host::write_png(path("no/such/dir/x.png"), vga_.render(), error));
    EXPECT_NE(error.find("no/such/dir"), std::string::npos) << error;
}

}  // namespace
