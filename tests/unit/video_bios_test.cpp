// INT 10h: mode sets and the BIOS data area, fonts and INT 43h, cursor,
// scrolling, character output, and the DAC services through ES:DX.
#include <array>
#include <string>

#include "pc/bios/bios_data.h"
#include "pc/bios/fonts.h"
#include "vga_fixture.h"

namespace {

using testing_pc::VgaTest;

// Drives the INT 10h services as a program would, by loading registers and raising the interrupt,
// and then looks at the outcome from several sides: the BIOS data area, the text cells at B800h,
// the adapter's registers and the rendered frame. The fixture's helpers build the register sets
// and read memory back, and a parameterised fixture runs one check over a table of modes. Machine
// state carries over from call to call within a test, so most tests begin with a mode set and the
// order of the later calls matters.
class VideoBiosTest : public VgaTest {
  protected:
    std::uint8_t bda8(std::uint16_t off) { return pc::bda::get8(m().memory(), off); }
    std::uint16_t bda16(std::uint16_t off) { return pc::bda::get16(m().memory(), off); }
    // Vector 43h lies at 43h * 4 = 10Ch, offset word first and segment word at 10Eh, hence the
    // swapped order of the two peeks.
    pc::FarAddr int43() { return pc::make_far(pc::peek(0, 0x10E), pc::peek(0, 0x10C)); }
    // The bytes of `count` glyphs at a far address, compared with a ROM font.
    bool font_at(pc::FarAddr a, std::span<const std::uint8_t> font) {
        // The span's size sets the length compared, so an empty span matches anything. The index
        // is added to the linear address, so a font is not wrapped at a 64K offset.
        for (std::size_t i = 0; i < font.size(); ++i) {
            if (m().memory().get(pc::linear(a) + static_cast<std::uint32_t>(i)) != font[i])
                return false;
        }
        return true;
    }
    // AH picks the service. Registers other than these four keep the defaults of pc::Regs, so a
    // service that takes a pointer in ES needs its register set built by hand, as the DAC block
    // test does. The returned copy holds whatever the interrupt left behind.
    static pc::Regs call(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                         std::uint16_t dx = 0) {
        pc::Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        int10(r);
        return r;
    }
    // A cell is two bytes, character first, in rows of 80. Column 78 of row 2 is (160 + 78) * 2 =
    // byte 476. Column and row are not range checked.
    std::uint8_t text_char(int col, int row) {
        return pc::peekb(0xB800, static_cast<std::uint16_t>((row * 80 + col) * 2));
    }
    std::uint8_t text_attr(int col, int row) {
        return pc::peekb(0xB800, static_cast<std::uint16_t>((row * 80 + col) * 2 + 1));
    }
};

// One mode with what must follow from setting it. Columns and rows count character cells, while
// width and height are the rendered frame in pixels: 30 rows of 16 lines give the 480 of mode 12h.
struct ModeCase {
    std::uint8_t mode;
    int columns, rows_minus_one, char_height;
    int width, height;
    bool text;
};

class VideoBiosModeTest : public VideoBiosTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(VideoBiosModeTest, SetModeFillsBiosDataAreaAndFontVector) {
    const ModeCase& c = GetParam();
    // The mode alone in AX leaves AH at 0, which is the set mode service; bit 7 is clear, so
    // memory is cleared too.
    call(c.mode);
    EXPECT_EQ(bda8(pc::bda::kVideoMode), c.mode);
    EXPECT_EQ(bda16(pc::bda::kColumns), c.columns);
    EXPECT_EQ(bda8(pc::bda::kRowsMinusOne), c.rows_minus_one);
    EXPECT_EQ(bda16(pc::bda::kCharHeight), c.char_height);
    EXPECT_EQ(bda16(pc::bda::kCursorPosition), 0);
    EXPECT_TRUE(font_at(int43(), pc::font_8x16())) << "INT 43h: the 8x16 ROM font";
    pc::Regs r = call(0x0F00);
    EXPECT_EQ(r.al(), c.mode);
    EXPECT_EQ(r.ah(), c.columns);
    pc::Frame f = vga_.render();
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Modes, VideoBiosModeTest,
                         ::testing::Values(ModeCase{0x03, 80, 24, 16, 720, 400, true},
                                           ModeCase{0x07, 80, 24, 16, 720, 400, true},
                                           ModeCase{0x12, 80, 29, 16, 640, 480, false}),
                         [](const auto& param_info) {
                             // The number is printed in decimal, so mode 12h appears as Mode18.
                             // Test names must be unique and may not hold punctuation.
                             return "Mode" + std::to_string(param_info.param.mode);
                         });

TEST_F(VideoBiosTest, UnknownModeChangesNothing) {
    // Starting from a mode other than the default text mode lets the checks tell a refused 13h
    // from a reset.
    call(0x12);
    call(0x13);
    EXPECT_EQ(bda8(pc::bda::kVideoMode), 0x12);
    EXPECT_EQ(vga_.mode().kind, pc::DisplayKind::planar16);
}

TEST_F(VideoBiosTest, SwitchingGraphicsTextGraphicsClearsUnlessBit7) {
    call(0x12);
    // This mark has to outlast the text mode in between, so that 92h can show it kept the planes
    // and the plain 12h after it can show the clear.
    vga_.set_plane_byte(1, 500, 0x3C);
    call(0x03);
    EXPECT_EQ(text_char(0, 0), ' ');
    EXPECT_EQ(text_attr(0, 0), 0x07);
    pc::pokeb(0xB800, 0, 'Q');
    call(0x83);  // keep memory
    EXPECT_EQ(text_char(0, 0), 'Q');
    // The data area stores the mode without the keep bit, 83h becoming 03h, whereas get mode hands
    // the bit back in AL.
    EXPECT_EQ(bda8(pc::bda::kVideoMode), 0x03);
    EXPECT_EQ(call(0x0F00).al(), 0x83) << "get mode reports the keep bit";

    call(0x92);
    EXPECT_EQ(vga_.plane_byte(1, 500), 0x3C) << "92h keeps the planes";
    EXPECT_EQ(call(0x0F00).al(), 0x92);
    call(0x12);
    EXPECT_EQ(vga_.plane_byte(1, 500), 0x00);
    EXPECT_EQ(vga_.render().pixel(0, 0), dac_rgb(0));
    // Registers back in the BIOS's default state after the switches.
    EXPECT_EQ(vga_.graphics(pc::vga::GcReg::bit_mask), 0xFF);
    EXPECT_EQ(vga_.sequencer(pc::vga::SeqReg::map_mask), 0x0F);
    EXPECT_EQ(vga_.attribute(12), 0x3C);
}

TEST_F(VideoBiosTest, ModeSetLoadsDefaultDac) {
    // One entry below 64 and one above are spoiled first, because the mode set fills the two
    // ranges from different tables.
    vga_.set_dac(60, {1, 2, 3});
    vga_.set_dac(100, {1, 2, 3});
    call(0x12);
    auto full = pc::default_dac_256();
    auto ega = pc::default_dac_ega();
    EXPECT_EQ(vga_.dac(60), ega[60]);
    // The entry number itself encodes the colour: bits 2, 1, 0 add 42 to red, green, blue and bits
    // 5, 4, 3 add 21. So 60 = 111100b gives red 42 + 21 and 21 for the others, and 20 = 010100b
    // gives brown.
    EXPECT_EQ(vga_.dac(60), (pc::DacEntry{63, 21, 21}));
    EXPECT_EQ(vga_.dac(20), (pc::DacEntry{42, 21, 0})) << "brown";
    EXPECT_EQ(vga_.dac(56), (pc::DacEntry{21, 21, 21})) << "dark grey";
    EXPECT_EQ(vga_.dac(100), full[100]);
}

TEST_F(VideoBiosTest, Default256ColourTableLayout) {
    auto t = pc::default_dac_256();
    EXPECT_EQ(t[0], (pc::DacEntry{0, 0, 0}));
    EXPECT_EQ(t[6], (pc::DacEntry{42, 21, 0}));
    EXPECT_EQ(t[9], (pc::DacEntry{21, 21, 63}));
    EXPECT_EQ(t[15], (pc::DacEntry{63, 63, 63}));
    EXPECT_EQ(t[16], (pc::DacEntry{0, 0, 0}));
    EXPECT_EQ(t[31], (pc::DacEntry{63, 63, 63}));
    for (int i = 17; i < 32; ++i)
        EXPECT_GT(t[static_cast<std::size_t>(i)].red, t[static_cast<std::size_t>(i - 1)].red);
    // First ring: blue, magenta, red, yellow, green, cyan at every fourth entry.
    EXPECT_EQ(t[32], (pc::DacEntry{0, 0, 63}));
    EXPECT_EQ(t[33], (pc::DacEntry{16, 0, 63}));
    EXPECT_EQ(t[36], (pc::DacEntry{63, 0, 63}));
    EXPECT_EQ(t[40], (pc::DacEntry{63, 0, 0}));
    EXPECT_EQ(t[44], (pc::DacEntry{63, 63, 0}));
    EXPECT_EQ(t[48], (pc::DacEntry{0, 63, 0}));
    EXPECT_EQ(t[52], (pc::DacEntry{0, 63, 63}));
    // Last entry of the 24 in this ring, one step short of the blue it started from at 32.
    EXPECT_EQ(t[55], (pc::DacEntry{0, 16, 63}));
    // Less saturated and darker rings.
    EXPECT_EQ(t[56], (pc::DacEntry{31, 31, 63}));
    EXPECT_EQ(t[80], (pc::DacEntry{45, 45, 63}));
    // Three rings of 24 make one brightness, so the darker groups start 72 entries apart: 32, 104,
    // 176. The ninth ring ends at 32 + 216 - 1 = 247.
    EXPECT_EQ(t[104], (pc::DacEntry{0, 0, 28}));
    EXPECT_EQ(t[176], (pc::DacEntry{0, 0, 16}));
    EXPECT_EQ(t[247], (pc::DacEntry{11, 12, 16}));
    EXPECT_EQ(t[248], (pc::DacEntry{0, 0, 0}));
}

TEST_F(VideoBiosTest, FiftyLineFontAndBack) {
    call(0x03);
    call(0x0200, 0, 0, (40 << 8) | 3);  // the cursor on row 40 is kept in range later
    call(0x1112);
    EXPECT_EQ(bda8(pc::bda::kRowsMinusOne), 49);
    EXPECT_EQ(bda16(pc::bda::kCharHeight), 8);
    EXPECT_EQ(bda8(pc::bda::kVideoMode), 0x03);
    EXPECT_TRUE(font_at(int43(), pc::font_8x8()));
    EXPECT_EQ(vga_.mode().rows, 50);
    // BH = 1 asks for the current INT 43h pointer, returned in ES:BP, with the character height in
    // CX and the last row in DL.
    pc::Regs info = call(0x1130, 0x0100);
    EXPECT_EQ(pc::make_far(info.es, info.bp), int43());
    EXPECT_EQ(info.cx, 8);
    EXPECT_EQ(info.dl(), 49);

    call(0x1114);
    EXPECT_EQ(bda8(pc::bda::kRowsMinusOne), 24);
    EXPECT_EQ(bda16(pc::bda::kCharHeight), 16);
    EXPECT_TRUE(font_at(int43(), pc::font_8x16()));
    // Row 40 fits in 50 rows but not in 25, so going back to the 16-line font must pull the cursor
    // up to the last row.
    EXPECT_EQ(call(0x0300).dh(), 24) << "cursor moved into the 25 rows";
}

TEST_F(VideoBiosTest, FontLoadInGraphicsModeIsIgnored) {
    call(0x12);
    call(0x1112);
    EXPECT_EQ(bda16(pc::bda::kCharHeight), 16);
    EXPECT_EQ(vga_.mode().kind, pc::DisplayKind::planar16);
}

TEST_F(VideoBiosTest, FontInformationPointers) {
    call(0x12);
    struct Case {
        std::uint8_t bh;
        std::span<const std::uint8_t> font;
        std::uint32_t skip;
    };
    // BH = 4 names the upper half of the 8x8 font, which begins after 128 glyphs of 8 bytes, at
    // byte 1024.
    for (const Case& c : {Case{0x01, pc::font_8x16(), 0}, Case{0x03, pc::font_8x8(), 0},
                          Case{0x04, pc::font_8x8(), 128 * 8}, Case{0x06, pc::font_8x16(), 0}}) {
        pc::Regs r = call(0x1130, static_cast<std::uint16_t>(c.bh << 8));
        EXPECT_TRUE(font_at(pc::make_far(r.es, r.bp), c.font.subspan(c.skip))) << int(c.bh);
        EXPECT_EQ(pc::far_seg(pc::make_far(r.es, r.bp)), pc::kRomFontSegment);
        // CX and DL describe the mode in force, not the font asked for, so they stay 16 and 29
        // even for the 8x8 pointers.
        EXPECT_EQ(r.cx, 16);
        EXPECT_EQ(r.dl(), 29);
    }
}

TEST_F(VideoBiosTest, CursorPositionAndShape) {
    call(0x03);
    call(0x0200, 0, 0, (12 << 8) | 40);
    pc::Regs r = call(0x0300);
    EXPECT_EQ(r.dh(), 12);
    EXPECT_EQ(r.dl(), 40);
    EXPECT_EQ(bda16(pc::bda::kCursorPosition), (12 << 8) | 40);
    // The hardware address counts character cells, not bytes: 12 * 80 + 40 = 1000.
    EXPECT_EQ(vga_.cursor_address(), 12 * 80 + 40);
    call(0x0100, 0, 0x0507);
    EXPECT_EQ(call(0x0300).cx, 0x0507);
    EXPECT_EQ(vga_.crtc(pc::vga::CrtcReg::cursor_start), 5);
    EXPECT_EQ(vga_.crtc(pc::vga::CrtcReg::cursor_end), 7);
    // Bit 5 of CH hides the cursor.
    call(0x0100, 0, 0x2000);
    EXPECT_FALSE(vga_.render().cursor_visible);
    // Another page's cursor is kept but does not move the hardware cursor.
    call(0x0200, 0x0100, 0, (1 << 8) | 1);
    EXPECT_EQ(vga_.cursor_address(), 12 * 80 + 40);
    EXPECT_EQ(call(0x0300, 0x0100).dx, (1 << 8) | 1);
}

TEST_F(VideoBiosTest, WriteAndReadCharacterAttribute) {
    call(0x03);
    call(0x0200, 0, 0, (2 << 8) | 78);
    call(0x0941, 0x001F, 3);  // 'A' white on blue, three times, wrapping to the next row
    EXPECT_EQ(text_char(78, 2), 'A');
    EXPECT_EQ(text_char(79, 2), 'A');
    EXPECT_EQ(text_char(0, 3), 'A');
    EXPECT_EQ(text_attr(0, 3), 0x1F);
    EXPECT_EQ(call(0x0300).dl(), 78) << "09h does not move the cursor";
    // Service 0Ah ignores the 70h in BL here, so the cell keeps 1Fh from the write before.
    call(0x0A42, 0x0070, 1);  // 'B', attribute kept
    EXPECT_EQ(text_char(78, 2), 'B');
    EXPECT_EQ(text_attr(78, 2), 0x1F);
    pc::Regs r = call(0x0800);
    EXPECT_EQ(r.al(), 'B');
    EXPECT_EQ(r.ah(), 0x1F);
}

TEST_F(VideoBiosTest, TeletypeWrapsAndScrollsWithControlCharacters) {
    call(0x03);
    pc::pokeb(0xB800, 0, 'T');  // top row, scrolled away
    call(0x0200, 0, 0, (24 << 8) | 78);
    for (std::uint8_t ch : {'x', 'y', 'z'}) call(static_cast<std::uint16_t>(0x0E00 | ch));
    // "xy" at the end of row 24 then a wrap: the screen scrolled up one line.
    EXPECT_EQ(text_char(78, 23), 'x');
    EXPECT_EQ(text_char(79, 23), 'y');
    EXPECT_EQ(text_char(0, 24), 'z');
    EXPECT_EQ(text_char(0, 0), ' ');
    pc::Regs r = call(0x0300);
    EXPECT_EQ(r.dh(), 24);
    EXPECT_EQ(r.dl(), 1);
    call(0x0E08);  // backspace
    call(0x0E0D);  // carriage return
    EXPECT_EQ(call(0x0300).dl(), 0);
    call(0x0E07);  // bell: nothing written
    EXPECT_EQ(text_char(0, 24), 'z');
    call(0x0E0A);  // line feed on the last row scrolls
    // The cursor stays on row 24 while the text moves up beneath it, taking z to row 23.
    EXPECT_EQ(text_char(0, 23), 'z');
    EXPECT_EQ(call(0x0300).dh(), 24);
}

TEST_F(VideoBiosTest, ScrollWindowUpAndDown) {
    call(0x03);
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            pc::pokeb(0xB800, static_cast<std::uint16_t>((row * 80 + col) * 2),
                      static_cast<std::uint8_t>('a' + row));
    // Window rows 1-3, columns 1-3, up one line, blank attribute 4Eh.
    call(0x0601, 0x4E00, (1 << 8) | 1, (3 << 8) | 3);
    // Row 1 takes the letter of row 2, and the row freed at the bottom gets spaces in the
    // attribute from BH.
    EXPECT_EQ(text_char(1, 1), 'c');
    EXPECT_EQ(text_char(1, 2), 'd');
    EXPECT_EQ(text_char(1, 3), ' ');
    EXPECT_EQ(text_attr(1, 3), 0x4E);
    EXPECT_EQ(text_char(0, 1), 'b') << "outside the window";
    EXPECT_EQ(text_char(4, 3), 'd');
    EXPECT_EQ(text_char(1, 4), 'e');
    // Down two lines.
    call(0x0702, 0x1700, (1 << 8) | 1, (3 << 8) | 3);
    EXPECT_EQ(text_char(1, 1), ' ');
    EXPECT_EQ(text_char(1, 2), ' ');
    // The c left in row 1 by the first scroll lands in row 3; the two rows above it become blank.
    EXPECT_EQ(text_char(1, 3), 'c');
    EXPECT_EQ(text_attr(1, 1), 0x17);
    // AL = 0 clears the window.
    call(0x0600, 0x0700, 0, (24 << 8) | 79);
    EXPECT_EQ(text_char(0, 0), ' ');
    EXPECT_EQ(text_char(4, 4), ' ');
}

TEST_F(VideoBiosTest, GraphicsWriteCharacterUsesInt43FontAndXor) {
    call(0x12);
    call(0x0200, 0, 0, (1 << 8) | 2);  // row 1, column 2: pixels (16, 16)
    call(0x09DB, 0x000C, 1);           // full block in colour 12
    for (int y = 16; y < 32; ++y) {
        // Glyph rows follow one another, 16 bytes a character, so y = 17 reads byte 219 * 16 + 1 =
        // 3505. Bit 7 is the leftmost pixel, the one at x = 16.
        bool ink = pc::font_8x16()[static_cast<std::size_t>(0xDB * 16 + (y - 16))] & 0x80;
        EXPECT_EQ(pixel_colour(16, y), ink ? 12 : 0) << y;
    }
    // Bit 7 of BL asks for XOR: 8Ch is colour 12 again, and 12 XOR 12 leaves 0. The cursor has not
    // moved since 09h, so both blocks fall on the same cell.
    call(0x09DB, 0x008C, 1);  // again with XOR: gone
    for (int y = 16; y < 32; ++y) EXPECT_EQ(pixel_colour(16, y), 0) << y;
    call(0x0E41, 0x000F);  // teletype 'A' in white, then the cursor moves
    EXPECT_EQ(call(0x0300).dl(), 3);
}

TEST_F(VideoBiosTest, DacServicesSingleAndBlockThroughEsDx) {
    call(0x12);
    call(0x1010, 60, (20 << 8) | 30, 10 << 8);  // DH red, CH green, CL blue
    pc::Regs r = call(0x1015, 60);
    EXPECT_EQ(r.dh(), 10);
    EXPECT_EQ(r.ch(), 20);
    EXPECT_EQ(r.cl(), 30);

    const std::uint16_t seg = 0x2000, off = 0x0010;
    const std::array<std::uint8_t, 9> block = {63, 0, 0, 0, 63, 0, 0, 0, 63};
    for (std::size_t i = 0; i < block.size(); ++i)
        pc::pokeb(seg, static_cast<std::uint16_t>(off + i), block[i]);
    pc::Regs w;
    w.ax = 0x1012;
    w.bx = 60;
    // CX counts entries, not bytes: 3 entries use the 9 bytes of the block, in red, green, blue
    // order.
    w.cx = 3;
    w.es = seg;
    w.dx = off;
    int10(w);
    EXPECT_EQ(vga_.dac(60), (pc::DacEntry{63, 0, 0}));
    EXPECT_EQ(vga_.dac(62), (pc::DacEntry{0, 0, 63}));
    EXPECT_EQ(vga_.dac(63), pc::default_dac_ega()[63]) << "only CX entries";
    // Colour 13 reaches DAC entry 61, the middle one just loaded, through its palette register;
    // the 6-bit level 63 shows as 255.
    EXPECT_EQ(vga_.attribute_colour(13), (pc::Rgb{0, 255, 0}));

    pc::Regs rd;
    rd.ax = 0x1017;
    rd.bx = 0;
    rd.cx = 64;
    rd.es = seg;
    // A separate offset keeps the 192 bytes read back clear of the block written from 10h. Entry
    // 60 lands at 100h + 180 = 1B4h.
    rd.dx = 0x0100;
    int10(rd);
    for (int i = 0; i < 64; ++i) {
        pc::DacEntry e = vga_.dac(i);
        EXPECT_EQ(pc::peekb(seg, static_cast<std::uint16_t>(0x100 + 3 * i)), e.red) << i;
        EXPECT_EQ(pc::peekb(seg, static_cast<std::uint16_t>(0x101 + 3 * i)), e.green) << i;
        EXPECT_EQ(pc::peekb(seg, static_cast<std::uint16_t>(0x102 + 3 * i)), e.blue) << i;
    }
}

TEST_F(VideoBiosTest, PaletteRegisterServices) {
    call(0x12);
    call(0x1000, (0x3F << 8) | 1);  // palette register 1 = 3Fh
    EXPECT_EQ(vga_.attribute(1), 0x3F);
    EXPECT_EQ(call(0x1007, 0x0001).bh(), 0x3F);
    // Colour 1 now goes through the changed palette register to DAC entry 63, so the lookup has
    // two steps.
    EXPECT_EQ(vga_.attribute_colour(1), dac_rgb(63));
}

TEST_F(VideoBiosTest, AdapterIdentification) {
    call(0x03);
    pc::Regs r = call(0x1A00);
    // AL echoing 1Ah tells the caller that the service exists; the display code in BL means
    // something only then.
    EXPECT_EQ(r.al(), 0x1A);
    EXPECT_EQ(r.bl(), 0x08);
    r = call(0x1200, 0x0010);
    EXPECT_EQ(r.bh(), 0);
    EXPECT_EQ(r.bl(), 3);
}

}  // namespace
