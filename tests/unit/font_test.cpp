// The ROM fonts made at build time: the glyphs the programs draw with
// (box drawing, shade, arrows, symbols) have the right shapes in both the
// 8x16 and the 8x8 set, and the code page 437 table is consistent.
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "pc/bios/fonts.h"

namespace {

// Cuts glyphs out of the 8x16 and 8x8 fonts and judges their shape by the set bits of each row,
// where bit 7 is the leftmost pixel. The FontShapeTest cases run once per font: glyph() copies the
// rows of one code, and first_row(), last_row(), row_with() and widest() find the rows to compare.
// Expectations are thus mostly relative to the glyph itself and hold for both heights. The
// Cp437Test cases use no font and check the mapping from code to Unicode.
struct Glyph {
    std::vector<std::uint8_t> rows;
    int height() const { return static_cast<int>(rows.size()); }
    std::uint8_t operator[](int r) const { return rows[static_cast<std::size_t>(r)]; }
    int first_row() const {
        for (int r = 0; r < height(); ++r)
            if (rows[static_cast<std::size_t>(r)]) return r;
        return -1;
    }
    int last_row() const {
        for (int r = height() - 1; r >= 0; --r)
            if (rows[static_cast<std::size_t>(r)]) return r;
        return -1;
    }
    int row_with(std::uint8_t v) const {
        for (int r = 0; r < height(); ++r)
            if (rows[static_cast<std::size_t>(r)] == v) return r;
        return -1;
    }
    // Widest row (the first of equals).
    int widest() const {
        int best = 0;
        for (int r = 1; r < height(); ++r)
            if (std::popcount((*this)[r]) > std::popcount((*this)[best])) best = r;
        return best;
    }
};

// True if the set bits form one unbroken run. Shifting out the trailing zeros leaves a run as 2^n
// - 1, which shares no bit with its successor: 0x18 becomes 0x03, and 0x03 & 0x04 is 0, while 0x24
// becomes 0x09, and 0x09 & 0x0A is 0x08. Zero needs its own exit because it would pass that last
// check.
bool contiguous(std::uint8_t v) {
    if (!v) return false;
    auto low = static_cast<std::uint8_t>(v >> std::countr_zero(v));
    return (low & (low + 1)) == 0;
}

struct FontCase {
    std::string name;
    std::span<const std::uint8_t> font;
    int height;
};

class FontShapeTest : public ::testing::TestWithParam<FontCase> {
  protected:
    Glyph glyph(std::uint8_t code) const {
        const FontCase& c = GetParam();
        // Glyphs lie one after another, height bytes each, so B3h starts at byte 179 * 16 = 2864
        // of the 8x16 font and at 1432 of the 8x8 font.
        auto from = c.font.begin() + code * c.height;
        return {std::vector<std::uint8_t>(from, from + c.height)};
    }
};

TEST_P(FontShapeTest, BoxDrawingJoinsAtOneLineAndOneStroke) {
    Glyph vertical = glyph(0xB3), horizontal = glyph(0xC4);
    // The top row of the vertical bar is the reference stroke for its other rows and for the
    // corners below.
    std::uint8_t stroke = vertical[0];
    ASSERT_TRUE(contiguous(stroke));
    EXPECT_LE(std::popcount(stroke), 3);
    for (int r = 0; r < vertical.height(); ++r) EXPECT_EQ(vertical[r], stroke) << "B3h row " << r;
    const int line = horizontal.row_with(0xFF);
    ASSERT_GE(line, 0) << "C4h has a full horizontal line";
    for (int r = 0; r < horizontal.height(); ++r) {
        // More full rows than the first are allowed, so a line may be thicker than one pixel; each
        // remaining row must be empty.
        if (r != line && horizontal[r] != 0xFF) {
            EXPECT_EQ(horizontal[r], 0) << "C4h row " << r;
        }
    }

    // The corners: code, whether the stroke runs above and below the line,
    // and which edge the line reaches (bit 0: right, bit 7: left).
    struct Corner {
        std::uint8_t code;
        bool above, below;
        std::uint8_t edge, other_edge;
    };
    for (const Corner& c :
         {Corner{0xDA, false, true, 0x01, 0x80}, Corner{0xBF, false, true, 0x80, 0x01},
          Corner{0xC0, true, false, 0x01, 0x80}, Corner{0xD9, true, false, 0x80, 0x01}}) {
        Glyph g = glyph(c.code);
        SCOPED_TRACE(c.code);
        EXPECT_TRUE(g[line] & c.edge);
        EXPECT_FALSE(g[line] & c.other_edge);
        // With the edge checks above, this demands one run that reaches only its own side. For DAh
        // and a stroke of 0x18, a row of 0x1F passes.
        EXPECT_TRUE(contiguous(g[line]));
        EXPECT_EQ(g[line] & stroke, stroke) << "the line meets the stroke";
        for (int r = 0; r < g.height(); ++r) {
            // Rows that are full in C4h belong to the line, not to the stroke, so neither rule for
            // the stroke applies there.
            if (r == line || horizontal[r] == 0xFF) continue;
            bool stroke_here = r < line ? c.above : c.below;
            EXPECT_EQ(g[r], stroke_here ? stroke : 0) << "row " << r;
        }
    }
}

TEST_P(FontShapeTest, MediumShadeCoversCellInAlternatingPattern) {
    Glyph g = glyph(0xB1);
    for (int r = 0; r < g.height(); ++r) {
        EXPECT_GE(std::popcount(g[r]), 2) << r;
        EXPECT_LE(std::popcount(g[r]), 6) << r;
        // Row 0 has no row above it to differ from.
        if (r > 0) {
            EXPECT_NE(g[r], g[r - 1]) << r;
        }
    }
}

TEST_P(FontShapeTest, VerticalArrowsPointTheirWay) {
    Glyph up = glyph(0x18), down = glyph(0x19);
    // Up: narrow tip on top widening to the head, then a narrower stem.
    int head = up.widest();
    EXPECT_LT(std::popcount(up[up.first_row()]), std::popcount(up[head]));
    // At least one row must follow the head, or the stem check below would have nothing to
    // compare.
    EXPECT_LT(head, up.last_row());
    for (int r = head + 1; r <= up.last_row(); ++r) EXPECT_EQ(up[r], up[up.last_row()]) << r;
    // Down: the stem first, the head near the bottom.
    int dhead = down.widest();
    EXPECT_GT(dhead, down.first_row());
    EXPECT_LT(std::popcount(down[down.last_row()]), std::popcount(down[dhead]));
    // widest() gives the first of equal rows, so this loop stops at the top of the head and covers
    // the stem alone.
    for (int r = down.first_row(); r < dhead; ++r) EXPECT_EQ(down[r], down[down.first_row()]) << r;
}

TEST_P(FontShapeTest, HorizontalPointersPointTheirWay) {
    // 10h: a solid triangle pointing right, left edge flat.
    Glyph right = glyph(0x10);
    int mid = right.widest();
    for (int r = right.first_row(); r <= right.last_row(); ++r) {
        EXPECT_TRUE(right[r] & 0x80) << "flat left edge, row " << r;
        EXPECT_TRUE(contiguous(right[r])) << r;
        // Above the middle each row must be strictly wider than the one before, so r + 1 reaches
        // mid at most. Below it only the flat edge and the unbroken run are checked.
        if (r < mid) {
            EXPECT_LT(std::popcount(right[r]), std::popcount(right[r + 1])) << r;
        }
    }
    // 1Bh: arrow to the left: the shaft is the widest row, barbs lean right of its left end.
    Glyph left = glyph(0x1B);
    int shaft = left.widest();
    EXPECT_GE(std::popcount(left[shaft]), 6);
    EXPECT_EQ(left[shaft - 1], left[shaft + 1]) << "symmetric around the shaft";
    // More leading zeros mean a start further right: 0x30 has two, 0x7E has one.
    EXPECT_GT(std::countl_zero(left[shaft - 1]), std::countl_zero(left[shaft]));
}

TEST_P(FontShapeTest, SymbolsCircleSquareBar) {
    // 09h: a ring, hollow in the middle rows.
    Glyph ring = glyph(0x09);
    int mid = (ring.first_row() + ring.last_row()) / 2;
    EXPECT_FALSE(contiguous(ring[mid])) << "hollow";
    EXPECT_TRUE(contiguous(ring[ring.first_row()]));
    EXPECT_EQ(ring[ring.first_row()], ring[ring.last_row()]);
    // FEh: a filled square.
    Glyph square = glyph(0xFE);
    std::uint8_t fill = square[square.first_row()];
    EXPECT_TRUE(contiguous(fill));
    EXPECT_GE(std::popcount(fill), 4);
    for (int r = square.first_row(); r <= square.last_row(); ++r) EXPECT_EQ(square[r], fill) << r;
    // The square must span at least 7 rows in the 8x16 font and 3 in the 8x8 font.
    EXPECT_GE(square.last_row() - square.first_row() + 1, GetParam().height / 2 - 1);
    // 7Ch: a vertical bar (code page 437 draws it broken in the middle).
    Glyph bar = glyph(0x7C);
    int set = 0;
    for (int r = 0; r < bar.height(); ++r) {
        // Empty rows are skipped to allow the break in the bar; rows that are set must match the
        // stroke of B3h, so that both bars line up.
        if (bar[r]) {
            ++set;
            EXPECT_EQ(bar[r], glyph(0xB3)[0]) << r;
        }
    }
    // The break may take up at most half the cell: 8 of 16 rows or 4 of 8 must be set.
    EXPECT_GE(set, GetParam().height / 2);
}

TEST_P(FontShapeTest, OnlyBlankCodesHaveEmptyGlyphs) {
    for (int code = 0; code < 256; ++code) {
        Glyph g = glyph(static_cast<std::uint8_t>(code));
        bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
        // first_row() is -1 for an empty glyph. Comparing for equality checks both ways: a blank
        // code with pixels fails, and so does any other code without them.
        EXPECT_EQ(g.first_row() < 0, blank) << std::hex << code;
    }
}

// The height has to fit the font beside it, since glyph() uses it as the stride between codes.
INSTANTIATE_TEST_SUITE_P(Fonts, FontShapeTest,
                         ::testing::Values(FontCase{"Font8x16", pc::font_8x16(), 16},
                                           FontCase{"Font8x8", pc::font_8x8(), 8}),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(Cp437Test, SymbolsBoxDrawingAndLetters) {
    struct Case {
        std::uint8_t code;
        char32_t unicode;
    };
    for (const Case& c :
         {Case{0x00, 0x0020}, Case{0x01, 0x263A}, Case{0x09, 0x25CB}, Case{0x10, 0x25BA},
          Case{0x18, 0x2191}, Case{0x1B, 0x2190}, Case{'A', 'A'}, Case{0x7C, 0x007C},
          Case{0x7F, 0x2302}, Case{0x81, 0x00FC}, Case{0xB1, 0x2592}, Case{0xB3, 0x2502},
          Case{0xC4, 0x2500}, Case{0xDA, 0x250C}, Case{0xD9, 0x2518}, Case{0xE1, 0x00DF},
          Case{0xFE, 0x25A0}, Case{0xFF, 0x00A0}}) {
        // The cast to int makes the code print as a number, not as a character.
        EXPECT_EQ(pc::cp437_to_unicode(c.code), c.unicode) << std::hex << int(c.code);
    }
}

TEST(Cp437Test, EveryCodeHasItsOwnCharacter) {
    std::set<char32_t> seen;
    // Starts at 1 because 00h maps to the space, as 20h does, and would count as a duplicate.
    for (int code = 1; code < 256; ++code) {
        char32_t u = pc::cp437_to_unicode(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(seen.insert(u).second) << "duplicate at " << std::hex << code;
        EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "control character at " << std::hex << code;
    }
}

}  // namespace
