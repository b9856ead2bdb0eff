// Boxes, frames, strings, the XOR ellipse with its border fill, and the
// palette calls.
#include <array>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx_fixture.h"
#include "pc/bios/video_bios.h"
#include "pc/dos/rtl.h"

namespace {

using testing_pc::GfxTest;
using testing_pc::Screen;

// Draws on a fresh mode 12h machine for each test and compares the result with what the call
// should leave behind. Where stray pixels matter, random_screen() loads a seeded background,
// set_pixel() builds the wanted Screen from a copy, and whole screens are compared. Other tests
// draw on the black screen and look at chosen pixels, and the palette tests read the DAC registers
// instead.
class GfxDraw : public GfxTest {};

TEST_F(GfxDraw, FillBoxIncludesItsCornersAndDrawsNothingUpsideDown) {
    Screen before = random_screen(1);
    // The top, 6, lies below the bottom, 5, so the box is empty.
    fill_box(5, 6, 10, 5, 9);
    EXPECT_EQ(screen(), before);
    fill_box(5, 5, 5, 5, 9);
    Screen want = before;
    want.set_pixel(5, 5, 9);
    EXPECT_EQ(screen(), want);
    // Columns 20 to 27 take the right half of one screen byte and the left half of the next, so
    // both ends need a partial mask. The pixel set before stays in want and must survive.
    fill_box(20, 30, 27, 33, 4);
    for (int y = 30; y <= 33; ++y)
        for (int x = 20; x <= 27; ++x) want.set_pixel(x, y, 4);
    EXPECT_EQ(screen(), want);
}

struct FramePixel {
    int x, y, colour;
};

TEST_F(GfxDraw, Frame3dDarkEdgesOwnTheSharedCorners) {
    // A single frame: (10,0) and (0,10) lie on both a light and a dark edge and must come out
    // dark, while (1,1) stays black because there is no inner ring.
    draw_frame3d(0, 0, 10, 10, 15, 8, 0);
    for (FramePixel p : {FramePixel{10, 0, 8},
                         {0, 10, 8},
                         {0, 0, 15},
                         {10, 10, 8},
                         {5, 0, 15},
                         {0, 5, 15},
                         {10, 5, 8},
                         {5, 10, 8},
                         {5, 5, 0},
                         {1, 1, 0}})
        EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.x << "," << p.y;

    // The double frame's inner ring, one pixel inside, owned the same way.
    draw_frame3d(100, 100, 120, 120, 15, 8, 1);
    for (FramePixel p : {FramePixel{101, 101, 15},
                         {110, 101, 15},
                         {101, 110, 15},
                         {119, 101, 8},
                         {101, 119, 8},
                         {119, 119, 8},
                         {119, 110, 8},
                         {110, 119, 8},
                         {120, 100, 8},
                         {100, 120, 8},
                         {100, 100, 15},
                         {102, 102, 0}})
        EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(GfxDraw, TextAtAnUnalignedXDrawsEveryByteAsItsGlyphInItsCell) {
    Screen before = random_screen(2);
    const char text[] = "A\x01\n\xDB";  // control and box characters are glyphs too
    // The length is passed as 4, and x = 4 makes each cell straddle two screen bytes.
    draw_text(text, 4, 50, 0, 7, WriteOp::replace);
    Screen want = before;
    for (int cell = 0; cell < 4; ++cell) {
        // Through unsigned char, since DBh would be negative where char is signed and glyph_row()
        // would read before the font.
        int code = static_cast<unsigned char>(text[cell]);
        for (int row = 0; row < 16; ++row)
            for (int i = 0; i < 8; ++i)
                want.set_pixel(4 + 8 * cell + i, 50 + row,
                               (glyph_row(code, row) & (0x80 >> i)) ? 0 : 7);
    }
    Screen got = screen();
    EXPECT_EQ(count_differences(got, want), 0) << ::testing::PrintToString(differences(got, want));
}

TEST_F(GfxDraw, EllipseChangesEachOutlinePixelOnceSoTwiceRemovesIt) {
    struct Case {
        int rx, ry, changed;
    };
    // Changed pixels are counted because a point XORed twice in one call would cancel out and be
    // missing. With rx = 0 and ry = 7 the segment has 2 * 7 + 1 = 15 pixels.
    for (Case c : {Case{18, 18, 100}, Case{0, 7, 15}, Case{9, 0, 1}, Case{0, 0, 1}}) {
        Screen before = random_screen(3);
        draw_ellipse(300, 200, c.rx, c.ry, 12);
        Screen once = screen();
        EXPECT_EQ(count_differences(before, once), c.changed) << c.rx << "x" << c.ry;
        EXPECT_TRUE(in_default_state());
        draw_ellipse(300, 200, c.rx, c.ry, 12);
        EXPECT_EQ(screen(), before) << c.rx << "x" << c.ry;
    }
    // A vertical segment for rx = 0, the centre alone for ry = 0.
    fill_box(0, 0, 639, 479, 0);
    // On black, XOR with 3 leaves colour 3 itself, so the pixels can be compared directly.
    draw_ellipse(50, 50, 0, 7, 3);
    for (int y = 43; y <= 57; ++y) EXPECT_EQ(pixel(50, y), 3) << y;
    fill_box(0, 0, 639, 479, 0);
    draw_ellipse(50, 50, 9, 0, 3);
    EXPECT_EQ(pixel(50, 50), 3);
}

TEST_F(GfxDraw, EllipseAndFloodFillMakeASolidLamp) {
    draw_ellipse(28, 21, 18, 18, 12);
    // Border and fill share colour 12, so outline and inside merge into one disc.
    flood_fill(28, 21, 12, 12);
    Screen s = screen();
    for (int y = 0; y < 60; ++y) {
        int first = -1, last = -1, count = 0;
        for (int x = 0; x < 60; ++x) {
            int d2 = (x - 28) * (x - 28) + (y - 21) * (y - 21);
            int c = s.pixel(x, y);
            // Only distances up to 17 and from 19 are fixed; the ring between is left to the
            // rounding of the outline. In row 21, columns 11 to 45 must be lit, and columns 10 and
            // 46 may be either.
            if (d2 <= 17 * 17) {
                EXPECT_EQ(c, 12) << x << "," << y;
            }
            if (d2 >= 19 * 19) {
                EXPECT_EQ(c, 0) << x << "," << y;
            }
            if (c == 12) {
                if (first < 0) first = x;
                last = x;
                ++count;
            }
        }
        if (count > 0) {
            // A row without gaps has as many lit pixels as its span: first 10 and last 46 would
            // need 37.
            EXPECT_EQ(count, last - first + 1) << "row " << y << " has a hole";
        }
    }
}

TEST_F(GfxDraw, FloodFillStopsAtTheScreenEdges) {
    // A pocket closed by a border on three sides and by the screen's left
    // edge on the fourth; and one in the bottom-right corner.
    Screen before = random_screen(4);
    // Clears the pocket first, as random pixels of border colour 9 inside it would stop the fill
    // early.
    fill_box(0, 300, 20, 310, 0);
    vga_line(0, 300, 10, 300, 9);
    vga_line(0, 310, 10, 310, 9);
    vga_line(10, 300, 10, 310, 9);
    fill_box(630, 470, 639, 479, 0);
    vga_line(630, 470, 639, 470, 9);
    vga_line(630, 470, 630, 479, 9);
    // Taken after the borders are drawn, so that only the two fills may differ from it. The random
    // surroundings reveal a fill that leaks past the screen edge into a neighbouring row.
    Screen want = screen();
    for (int y = 301; y <= 309; ++y)
        for (int x = 0; x <= 9; ++x) want.set_pixel(x, y, 4);
    for (int y = 471; y <= 479; ++y)
        for (int x = 631; x <= 639; ++x) want.set_pixel(x, y, 4);
    flood_fill(5, 305, 4, 9);
    flood_fill(635, 475, 4, 9);
    Screen got = screen();
    EXPECT_EQ(count_differences(got, want), 0) << ::testing::PrintToString(differences(got, want));
}

TEST_F(GfxDraw, PaletteBlankHidesAndRestoreGivesBackWhatWasSaved) {
    // Has to come before the blanking, since palette_restore() gives back what was saved here.
    palette_save();
    std::array<pc::DacEntry, 64> saved;
    for (int i = 0; i < 64; ++i) saved[static_cast<std::size_t>(i)] = vga().dac(i);
    EXPECT_EQ(saved[60], (pc::DacEntry{63, 21, 21}));  // colour 12 of the BIOS palette
    for (int i = 0; i < 64; ++i) {
        // saved_palette holds three bytes per register, red first and blue last.
        EXPECT_EQ(saved_palette[3 * i], saved[static_cast<std::size_t>(i)].red);
        EXPECT_EQ(saved_palette[3 * i + 2], saved[static_cast<std::size_t>(i)].blue);
    }
    palette_blank();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(vga().dac(i), (pc::DacEntry{0, 0, 0})) << i;
    EXPECT_EQ(vga().dac(64), pc::default_dac_256()[64]);  // only registers 0-63
    palette_restore();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(vga().dac(i), saved[static_cast<std::size_t>(i)]) << i;
}

TEST_F(GfxDraw, PaletteSetWorksAlsoWithTheHeapExhausted) {
    const std::uint8_t red[3] = {63, 0, 0};
    palette_set(5, 1, red);
    EXPECT_EQ(vga().dac(5), (pc::DacEntry{63, 0, 0}));
    std::vector<void*> taken;
    // Takes blocks of each size until farmalloc() returns null, then halves the size, down to 16
    // bytes. Going from large to small uses up the heap in few calls and then fills the gaps left
    // over.
    for (std::uint32_t size = 65536; size >= 16; size /= 2)
        while (void* p = pc::farmalloc(size)) taken.push_back(p);
    const std::uint8_t two[6] = {1, 2, 3, 4, 5, 6};
    // Three bytes per register from 7 on: 1, 2, 3 go to register 7 and 4, 5, 6 to register 8.
    palette_set(7, 2, two);
    EXPECT_EQ(vga().dac(7), (pc::DacEntry{1, 2, 3}));
    EXPECT_EQ(vga().dac(8), (pc::DacEntry{4, 5, 6}));
    for (void* p : taken) pc::farfree(p);
}

}  // namespace
