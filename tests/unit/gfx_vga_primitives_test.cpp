// The drawing primitives on the planar screen: lines, one character cell,
// reading and XOR-ing pixels, bit blocks, and the graphics controller left
// in its default state by each of them.
#include <string>
#include <utility>
#include <vector>

#include "gfx/vga_primitives.h"
#include "gfx_fixture.h"

namespace {

using testing_pc::GfxTest;
using testing_pc::Screen;
using Points = std::vector<std::pair<int, int>>;

// The tests start from a random screen, build the expected result pixel by pixel in a Screen copy
// and compare all of it, so a stray write anywhere shows up. The tables supply coordinates chosen
// around byte borders, since one screen byte covers eight pixels in each of four planes. Block
// tests go through vga_block_size() for the buffer, vga_get_block() to fill it and vga_put_block()
// to draw it. Most also check the controller state afterwards, because later drawing relies on
// finding it in its default.
struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    Points pixels;
};

// Both ends are included and x1 must not exceed x2, or the list is empty; the reversed line cases
// therefore still pass their pixels in rising order.
Points span(int x1, int x2, int y) {
    Points p;
    for (int x = x1; x <= x2; ++x) p.push_back({x, y});
    return p;
}
Points column(int x, int y1, int y2) {
    Points p;
    for (int y = y1; y <= y2; ++y) p.push_back({x, y});
    return p;
}

class GfxLine : public GfxTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(GfxLine, SetsExactlyItsPixelsAndLeavesTheControllerInDefaultState) {
    const LineCase& c = GetParam();
    Screen want = random_screen(1);
    // The same shift of 100 is applied to the expected pixels and to the line's ends, which keeps
    // the table's numbers small.
    for (auto [x, y] : c.pixels) want.set_pixel(x + 100, y + 100, 13);
    vga_line(c.x1 + 100, c.y1 + 100, c.x2 + 100, c.y2 + 100, 13);
    Screen got = screen();
    EXPECT_EQ(count_differences(got, want), 0) << ::testing::PrintToString(differences(got, want));
    EXPECT_TRUE(in_default_state());
}

// The sloped cases take the nearest pixel on the minor axis. From (0, 0) to (9, 3) y is x / 3
// rounded: x = 1 gives 0, x = 2 gives 1, x = 5 gives 2. Swapping the ends must give the same
// pixels.
INSTANTIATE_TEST_SUITE_P(
    Lines, GfxLine,
    ::testing::Values(
        LineCase{"single_pixel", 10, 10, 10, 10, {{10, 10}}},
        LineCase{"horizontal", 10, 5, 20, 5, span(10, 20, 5)},
        LineCase{"horizontal_reversed", 20, 5, 10, 5, span(10, 20, 5)},
        LineCase{"horizontal_inside_one_byte", 3, 5, 5, 5, span(3, 5, 5)},
        LineCase{"horizontal_across_many_bytes", 5, 0, 46, 0, span(5, 46, 0)},
        LineCase{"horizontal_two_neighbour_bytes", 6, 0, 9, 0, span(6, 9, 0)},
        LineCase{"vertical_reversed", 30, 20, 30, 10, column(30, 10, 20)},
        LineCase{"diagonal_45",
                 0,
                 0,
                 7,
                 7,
                 {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        LineCase{"x_major",
                 0,
                 0,
                 9,
                 3,
                 {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 3}, {9, 3}}},
        LineCase{"x_major_reversed_ends",
                 9,
                 3,
                 0,
                 0,
                 {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 3}, {9, 3}}},
        LineCase{"x_major_upwards",
                 0,
                 3,
                 9,
                 0,
                 {{0, 3}, {1, 3}, {2, 2}, {3, 2}, {4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 0}, {9, 0}}},
        LineCase{"y_major",
                 0,
                 0,
                 3,
                 9,
                 {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {2, 7}, {3, 8}, {3, 9}}}),
    [](const auto& p) { return std::string(p.param.name); });

class GfxPrimitives : public GfxTest {};

TEST_F(GfxPrimitives, ReadPixelGivesBackEveryColourDrawn) {
    random_screen(2);
    // Columns 200 to 215 cover two whole bytes, so every bit position is read as well as every
    // colour.
    for (int c = 0; c < 16; ++c) {
        vga_line(200 + c, 50, 200 + c, 50, c);
        EXPECT_EQ(vga_read_pixel(200 + c, 50), c);
        EXPECT_TRUE(in_default_state());
    }
    vga_line(17, 3, 17, 3, 13);
    EXPECT_EQ(vga_read_pixel(17, 3), 13);
}

TEST_F(GfxPrimitives, XorPixelChangesOnlyThatPixelAndTwiceUndoes) {
    Screen before = random_screen(3);
    int old = before.pixel(333, 222);
    vga_xor_pixel(333, 222, 13);
    Screen want = before;
    want.set_pixel(333, 222, old ^ 13);
    EXPECT_EQ(screen(), want);
    EXPECT_TRUE(in_default_state());
    // XOR with the same colour cancels itself: old ^ 13 ^ 13 == old.
    vga_xor_pixel(333, 222, 13);
    EXPECT_EQ(screen(), before);
}

struct CharCase {
    int x;
    WriteOp op;
};

class GfxChar : public GfxTest, public ::testing::WithParamInterface<CharCase> {};

TEST_P(GfxChar, DrawsOnlyItsCellInGlyphAndBackgroundColours) {
    const auto [x, op] = GetParam();
    const int y = 40, code = 'A', fg = 10, bg = 1;
    Screen before = random_screen(4);
    vga_draw_char(code | 0x100, x, y, fg, bg, op);  // only the low 8 bits count
    Screen want = before;
    for (int row = 0; row < 16; ++row) {
        std::uint8_t g = glyph_row(code, row);
        for (int i = 0; i < 8; ++i) {
            // Bit 7 of the glyph row is the leftmost pixel.
            int c = (g & (0x80 >> i)) ? fg : bg;
            int old = before.pixel(x + i, y + row);
            // The operation applies to background pixels of the cell too, not only to the glyph.
            // With old colour 6 and colour 10, and gives 2, or gives 14 and xor gives 12.
            int v = op == WriteOp::replace  ? c
                    : op == WriteOp::op_and ? (old & c)
                    : op == WriteOp::op_or  ? (old | c)
                                            : (old ^ c);
            want.set_pixel(x + i, y + row, v);
        }
    }
    Screen got = screen();
    EXPECT_EQ(count_differences(got, want), 0) << ::testing::PrintToString(differences(got, want));
    EXPECT_TRUE(in_default_state());
}

// At x = 0 the cell fills one byte a row; at 4 and 12 it is split evenly over two, and at 7 only
// its first column falls in the first byte.
INSTANTIATE_TEST_SUITE_P(
    Cells, GfxChar,
    ::testing::Values(CharCase{0, WriteOp::replace}, CharCase{4, WriteOp::replace},
                      CharCase{7, WriteOp::replace}, CharCase{4, WriteOp::op_and},
                      CharCase{4, WriteOp::op_or}, CharCase{12, WriteOp::op_xor}));

// stored is what vga_get_block() writes and returns; size is what vga_block_size() asks the caller
// to allocate, which may be more.
struct BlockCase {
    int x1, y1, x2, y2;
    std::uint16_t stored;
    std::uint32_t size;
};

class GfxBlockSize : public GfxTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(GfxBlockSize, StoresWhatItSaysAndFitsTheAllocation) {
    const BlockCase& c = GetParam();
    // The buffer is larger than any case needs and filled with 0xEE, so the byte just after the
    // reported end shows an overrun.
    std::vector<std::uint8_t> buf(70000, 0xEE);
    random_screen(5);
    EXPECT_EQ(vga_block_size(c.x1, c.y1, c.x2, c.y2), c.size);
    EXPECT_EQ(vga_get_block(c.x1, c.y1, c.x2, c.y2, buf.data()), c.stored);
    EXPECT_EQ(buf[c.stored], 0xEE) << "wrote past the bytes it reported";
    EXPECT_TRUE(in_default_state());
}

// Stored bytes are 5 + 4 planes * rows * bytes a row, with the width rounded up to bytes: 341
// pixels take 43, and 43 * 317 * 4 + 5 = 54529. The larger size matches 44 bytes, the screen bytes
// that x = 140 to 480 touches, for every row but the last: (316 * 44 + 43) * 4 + 5 = 55793. For x
// = 7 to 8 it is (3 * 2 + 1) * 4 + 5 = 33.
INSTANTIATE_TEST_SUITE_P(Sizes, GfxBlockSize,
                         ::testing::Values(BlockCase{0, 0, 319, 239, 38405, 38405},
                                           BlockCase{140, 100, 480, 416, 54529, 55793},
                                           BlockCase{5, 5, 5, 5, 9, 9},
                                           BlockCase{7, 0, 8, 3, 21, 33}));

TEST_F(GfxPrimitives, BlockHeaderAndRowsFollowTheStoredLayout) {
    Screen s = random_screen(6);
    std::vector<std::uint8_t> buf(200);
    // 11 pixels wide from x = 13: two bytes a row, the last keeps 3 pixels.
    vga_get_block(13, 7, 23, 8, buf.data());
    EXPECT_EQ(buf[0] | buf[1] << 8, 2);
    EXPECT_EQ(buf[2] | buf[3] << 8, 2);
    // 11 pixels are one full byte and three more, so the mask for the last byte keeps its top
    // three bits.
    EXPECT_EQ(buf[4], 0xE0);
    // Planes are stored from 3 down to 0, each with all its rows, after the five header bytes.
    for (int plane = 3, at = 5; plane >= 0; --plane) {
        for (int row = 0; row < 2; ++row) {
            for (int j = 0; j < 2; ++j, ++at) {
                std::uint8_t want = 0;
                for (int i = 0; i < 8; ++i) {
                    // Rows are shifted to start at bit 7 whatever the source x: pixel 13 is the
                    // first bit of the first byte, and pixel 21 the first bit of the second.
                    int x = 13 + 8 * j + i;
                    // Bits past the right edge are stored as 0 and not as the neighbouring screen
                    // pixels.
                    if (x > 23) continue;
                    want |=
                        static_cast<std::uint8_t>(((s.pixel(x, 7 + row) >> plane) & 1) << (7 - i));
                }
                EXPECT_EQ(buf[static_cast<std::size_t>(at)], want)
                    << plane << " " << row << " " << j;
            }
        }
    }
}

struct PutCase {
    int x1, y1, x2, y2;
    int to_x, to_y;
};

class GfxBlockPut : public GfxTest, public ::testing::WithParamInterface<PutCase> {};

TEST_P(GfxBlockPut, ReplacesExactlyTheBlockRectangle) {
    const PutCase& c = GetParam();
    Screen source = random_screen(7);
    std::vector<std::uint8_t> block(vga_block_size(c.x1, c.y1, c.x2, c.y2));
    vga_get_block(c.x1, c.y1, c.x2, c.y2, block.data());
    // A second random screen makes every pixel outside the target rectangle count, and shows
    // whether pixels inside really came from the block.
    Screen target = random_screen(8);
    vga_put_block(block.data(), c.to_x, c.to_y);
    Screen want = target;
    for (int y = c.y1; y <= c.y2; ++y)
        for (int x = c.x1; x <= c.x2; ++x)
            want.set_pixel(c.to_x + x - c.x1, c.to_y + y - c.y1, source.pixel(x, y));
    Screen got = screen();
    EXPECT_EQ(count_differences(got, want), 0) << ::testing::PrintToString(differences(got, want));
    EXPECT_TRUE(in_default_state());
}

// Eight pixels put at x = 5 cover 5 to 12 and so straddle two screen bytes, here on the bottom
// line, 479. The last case moves a large block by one pixel, from 140 to 141, so every bit changes
// its place in the byte.
INSTANTIATE_TEST_SUITE_P(Blocks, GfxBlockPut,
                         ::testing::Values(PutCase{3, 7, 50, 20, 3, 7},  // same place, unaligned
                                           PutCase{3, 7, 50, 20, 101, 200},  // elsewhere, unaligned
                                           PutCase{16, 0, 31, 9, 64, 30},    // aligned whole bytes
                                           PutCase{16, 0, 27, 9, 64,
                                                   30},  // aligned, partial last byte
                                           PutCase{0, 0, 7, 0, 5, 479},  // one byte to an odd x
                                           PutCase{140, 100, 480, 416, 141, 60}));

TEST_F(GfxPrimitives, GetThenPutInPlaceLeavesTheScreenUnchanged) {
    Screen before = random_screen(9);
    // 340 pixels from an odd x leave both edges inside a byte, where the neighbouring pixels must
    // survive the put.
    std::vector<std::uint8_t> block(vga_block_size(141, 100, 480, 416));
    vga_get_block(141, 100, 480, 416, block.data());
    vga_put_block(block.data(), 141, 100);
    EXPECT_EQ(screen(), before);
}

}  // namespace
