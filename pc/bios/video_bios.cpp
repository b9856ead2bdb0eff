/*
 * Carries out INT 10h against an emulated VGA and the BIOS data area in the machine's memory.
 * install_video_bios copies the fonts into memory, sets the colour text mode and registers
 * video_bios_int10, which branches on AH to the helpers above it. Page size, columns, rows, cursor
 * positions and character height live in the data area, so a helper reads there what set_mode or a
 * font load stored last. Text is written as character and attribute pairs in video memory,
 * graphics as bits in four planes. The colour tables at the end feed load_palettes on each mode
 * set.
 */
#include "pc/bios/video_bios.h"

#include <algorithm>

#include "pc/bios/bios_data.h"
#include "pc/bios/fonts.h"
#include "pc/machine.h"

namespace pc {

namespace {

using vga::AttrReg;
using vga::CrtcReg;

constexpr std::uint8_t kModeColourText40 = 0x02;  // shown as 80 columns here, as 03h
constexpr std::uint8_t kModeColourText = 0x03;
constexpr std::uint8_t kModeMonoText = 0x07;
constexpr std::uint8_t kModeGraphics640 = 0x12;

constexpr std::uint16_t kTextPageSize25 = 0x1000;  // 4000 bytes rounded up to 4 KB
// One screen is 80 bytes by 480 lines, 38400 bytes (9600h), which fits in this size.
constexpr std::uint16_t kGraphicsPageSize = 0xA000;
// Eight pages of 1000h bytes fill this exactly. It must stay a power of two, because text_cell
// uses it less one as a mask.
constexpr std::uint32_t kTextMemoryBytes = 0x8000;
constexpr int kGraphicsBytesPerRow = 80;
constexpr int kPages = 8;
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kDefaultAttribute = 0x07;
constexpr std::uint8_t kXorColour = 0x80;  // BL bit 7 in graphics: exclusive-or the glyph

// Grey ramp of DAC 16-31 in the standard default table.
constexpr std::array<std::uint8_t, 16> kGreys = {0,  5,  8,  11, 14, 17, 20, 24,
                                                 28, 32, 36, 40, 45, 50, 56, 63};
// The hue rings of DAC 32-247: three intensities (the brightest component),
// each with three saturations (the dimmest component).
constexpr std::array<std::uint8_t, 3> kRingHigh = {63, 28, 16};
// Indexed by ring intensity first, then by saturation: kRingLow[1][2] is 20, the low level of the
// palest ring whose high level is 28.
constexpr std::array<std::array<std::uint8_t, 3>, 3> kRingLow = {
    {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}}};

std::uint16_t page_size(const Memory& mem) {
    return bda::get16(mem, bda::kPageSize);
}
// Never less than 1: write_chars divides by this value, and the word lies in memory that a program
// can overwrite with zero.
int columns(const Memory& mem) {
    return std::max<int>(1, bda::get16(mem, bda::kColumns));
}
// The data area holds the number of the last row, so a stored 24 means 25 rows.
int rows(const Memory& mem) {
    return bda::get8(mem, bda::kRowsMinusOne) + 1;
}
// A stored zero counts as 1, so the scan line loops always run at least once.
int char_height(const Memory& mem) {
    return std::max<int>(1, bda::get16(mem, bda::kCharHeight));
}
std::uint8_t active_page(const Memory& mem) {
    return bda::get8(mem, bda::kActivePage);
}
bool graphics(const Vga& vga) {
    return vga.mode().kind == DisplayKind::planar16;
}

// Row in the high byte, column in the low byte. The mask keeps the page within the eight cursor
// words, so page 9 reads the word of page 1.
std::uint16_t cursor_of(const Memory& mem, int page) {
    return bda::get16(mem, static_cast<std::uint16_t>(bda::kCursorPosition + 2 * (page & 7)));
}

// Linear address of a text cell of a page.
std::uint32_t text_cell(const Vga& vga, const Memory& mem, int page, int row, int col) {
    // Two bytes a cell. With 80 columns and pages of 1000h bytes, page 1, row 2, column 3 is 1000h
    // + (2 * 80 + 3) * 2 = 1146h.
    std::uint32_t off = static_cast<std::uint32_t>(page * page_size(mem)) +
                        static_cast<std::uint32_t>((row * columns(mem) + col) * 2);
    // The offset wraps inside the 32 KB of text memory, so a large page or row can't reach memory
    // beyond it.
    return linear(make_far(vga.mode().text_segment, 0)) + (off & (kTextMemoryBytes - 1));
}

void update_hardware_cursor(Vga& vga, const Memory& mem) {
    int page = active_page(mem);
    std::uint16_t pos = cursor_of(mem, page);
    // The CRTC counts cells, not bytes, hence the halved page start. For a page starting at 1000h,
    // row 2, column 3 of 80 gives 800h + A3h = 8A3h, sent as 08h and A3h.
    int addr = bda::get16(mem, bda::kPageStart) / 2 + (pos >> 8) * columns(mem) + (pos & 0xFF);
    vga.set_crtc(CrtcReg::cursor_high, static_cast<std::uint8_t>(addr >> 8));
    vga.set_crtc(CrtcReg::cursor_low, static_cast<std::uint8_t>(addr));
}

void set_cursor(Vga& vga, Memory& mem, int page, int row, int col) {
    bda::set16(mem, static_cast<std::uint16_t>(bda::kCursorPosition + 2 * (page & 7)),
               static_cast<std::uint16_t>((row << 8) | (col & 0xFF)));
    // Each page keeps its own position, but there is one hardware cursor, so it moves only when
    // the page written is the one on display.
    if ((page & 7) == active_page(mem)) update_hardware_cursor(vga, mem);
}

// Copies the shape from the CRTC into the data area, start line in the high byte and end line in
// the low byte, the same layout as CX in functions 01h and 03h. Call it after the registers have
// been set.
void store_cursor_shape(const Vga& vga, Memory& mem) {
    bda::set16(mem, bda::kCursorShape,
               static_cast<std::uint16_t>((vga.crtc(CrtcReg::cursor_start) << 8) |
                                          vga.crtc(CrtcReg::cursor_end)));
}

// The INT 43h vector is used as a pointer to glyph data, not to code: offset word first, segment
// word after it. Text modes come through here too, since height and row count are read from the
// data area in both kinds of mode.
void set_graphics_font(Memory& mem, FarAddr font, int height, int text_rows) {
    mem.pokew(0, kVectorInt43, far_off(font));
    mem.pokew(0, kVectorInt43 + 2, far_seg(font));
    bda::set16(mem, bda::kCharHeight, static_cast<std::uint16_t>(height));
    bda::set8(mem, bda::kRowsMinusOne, static_cast<std::uint8_t>(text_rows - 1));
}

FarAddr rom_font_address(int height) {
    return make_far(kRomFontSegment, height == 16 ? kRomFont8x16Offset : kRomFont8x8Offset);
}

// ---------------------------------------------------------------- modes

void load_palettes(Vga& vga, bool mono) {
    auto palette = default_attribute_palette();
    if (mono) {
        // Monochrome shown as shades: black, normal (light grey), then dark
        // grey and white for the intense half.
        for (int i = 0; i < 16; ++i) {
            // These values index the DAC entries loaded below: 07h gives 42 in each component, 38h
            // gives 21 and 3Fh gives 63. Colours 1 to 7 therefore all look the same on a mono
            // screen.
            palette[static_cast<std::size_t>(i)] = i == 0   ? 0x00
                                                   : i < 8  ? 0x07
                                                   : i == 8 ? 0x38
                                                            : 0x3F;
        }
    }
    for (int i = 0; i < 16; ++i) vga.set_attribute(i, palette[static_cast<std::size_t>(i)]);
    auto dac = default_dac_256();
    auto ega = default_dac_ega();
    // The 64 EGA colours replace the first 64 entries, because the attribute palette holds values
    // from 00h to 3Fh and must find those colours there. Entries 64 to 255 keep the 256-colour
    // defaults.
    std::copy(ega.begin(), ega.end(), dac.begin());
    for (int i = 0; i < 256; ++i) vga.set_dac(i, dac[static_cast<std::size_t>(i)]);
}

bool set_mode(Vga& vga, Memory& mem, std::uint8_t al) {
    // Bit 7 of AL is no part of the mode number; it asks for video memory to be left as it is. AL
    // = 83h is mode 03h without the clearing.
    std::uint8_t mode = al & 0x7F;
    bool keep = (al & 0x80) != 0;
    DisplayMode dm;
    switch (mode) {
        case kModeColourText40:
        case kModeColourText:
            dm = text_mode_80x25();
            break;
        case kModeMonoText:
            dm = text_mode_80x25(true);
            break;
        case kModeGraphics640:
            dm = graphics_mode_640x480();
            break;
        default:
            // An unknown mode returns before anything is touched, so the screen and the data area
            // stay as they were.
            return false;
    }
    // This has to come first: graphics(), store_cursor_shape() and the clearing below all read the
    // state of the new mode from the VGA.
    vga.set_mode(dm);
    load_palettes(vga, dm.mono);

    // The number asked for is stored, so mode 02h reads back as 02h although it is set up just
    // like 03h.
    bda::set8(mem, bda::kVideoMode, mode);
    bda::set16(mem, bda::kColumns, static_cast<std::uint16_t>(dm.columns));
    bda::set16(mem, bda::kPageSize, graphics(vga) ? kGraphicsPageSize : kTextPageSize25);
    // Page start, cursor words and active page are reset before update_hardware_cursor runs, as it
    // computes the cursor address from all three.
    bda::set16(mem, bda::kPageStart, 0);
    for (int p = 0; p < kPages; ++p)
        bda::set16(mem, static_cast<std::uint16_t>(bda::kCursorPosition + 2 * p), 0);
    bda::set8(mem, bda::kActivePage, 0);
    bda::set16(mem, bda::kCrtcBase, dm.mono ? vga::kPortCrtcIndexMono : vga::kPortCrtcIndexColour);
    // Bits 5-6: 256 KB of video memory.
    bda::set8(mem, bda::kVideoControl,
              static_cast<std::uint8_t>(0x60 | (keep ? bda::kKeepMemory : 0)));
    bda::set8(mem, bda::kVgaFlags, 0x11);  // VGA active, 400-line text
    set_graphics_font(mem, rom_font_address(dm.cell_height), dm.cell_height, dm.rows);
    store_cursor_shape(vga, mem);
    update_hardware_cursor(vga, mem);

    if (!keep) {
        if (graphics(vga)) {
            vga.clear_planes();
        } else {
            std::uint32_t base = linear(make_far(dm.text_segment, 0));
            // Clears the whole 32 KB and not only the visible page, so the other pages start blank
            // too.
            for (std::uint32_t i = 0; i < kTextMemoryBytes; i += 2) {
                mem.at(base + i) = kBlank;
                mem.at(base + i + 1) = kDefaultAttribute;
            }
        }
    }
    return true;
}

// 11h/02h, 11h/12h, 11h/04h, 11h/14h: the 8x8 or the 8x16 font in a text
// mode, giving 50 or 25 rows of the 400 scan lines.
void load_text_font(Vga& vga, Memory& mem, int height) {
    // Only text geometry is switched here; in a graphics mode the call does nothing.
    if (graphics(vga)) return;
    bool mono = vga.mode().mono;
    DisplayMode dm = height == 8 ? text_mode_80x50(mono) : text_mode_80x25(mono);
    // Changes the geometry without a full mode set: palette, DAC and text on screen are not
    // reloaded or cleared by this function.
    vga.set_geometry(dm);
    // Rounded up to a multiple of 256 bytes: 50 rows of 80 take 8000 bytes and become 2000h, 25
    // rows take 4000 and become 1000h.
    std::uint16_t size = static_cast<std::uint16_t>((dm.rows * dm.columns * 2 + 0xFF) & ~0xFF);
    bda::set16(mem, bda::kPageSize, std::max(size, kTextPageSize25));
    set_graphics_font(mem, rom_font_address(height), height, dm.rows);
    store_cursor_shape(vga, mem);
    for (int p = 0; p < kPages; ++p) {
        std::uint16_t pos = cursor_of(mem, p);
        // Going from 50 to 25 rows can leave a cursor below the screen: one on row 40 is moved to
        // row 24 and keeps its column.
        if ((pos >> 8) >= dm.rows) set_cursor(vga, mem, p, dm.rows - 1, pos & 0xFF);
    }
    update_hardware_cursor(vga, mem);
}

// Text rows for the graphics font functions' BL: 0 = DL + 1, 1 = 14,
// 2 = 25, 3 = 43.
int font_rows(const Regs& r) {
    switch (r.bl()) {
        case 0:
            // set_graphics_font stores the row count less one, so the data area ends up holding DL
            // itself.
            return r.dl() + 1;
        case 1:
            return 14;
        case 2:
            return 25;
        case 3:
            return 43;
        default:
            return 25;
    }
}

// ---------------------------------------------------------------- text

void copy_text_row(Vga& vga, Memory& mem, int page, int dst, int src, int c1, int c2) {
    for (int c = c1; c <= c2; ++c) {
        // Character and attribute move together. Both addresses come from text_cell, so source and
        // target wrap at the end of text memory in the same way.
        std::uint32_t from = text_cell(vga, mem, page, src, c),
                      to = text_cell(vga, mem, page, dst, c);
        mem.at(to) = mem.get(from);
        mem.at(to + 1) = mem.get(from + 1);
    }
}

void fill_text_row(Vga& vga, Memory& mem, int page, int row, int c1, int c2, std::uint8_t attr) {
    for (int c = c1; c <= c2; ++c) {
        std::uint32_t to = text_cell(vga, mem, page, row, c);
        mem.at(to) = kBlank;
        mem.at(to + 1) = attr;
    }
}

// Graphics rows are character rows of `char_height` scan lines.
void copy_graphics_row(Vga& vga, const Memory& mem, int dst, int src, int c1, int c2) {
    int h = char_height(mem);
    for (int line = 0; line < h; ++line) {
        for (int c = c1; c <= c2; ++c) {
            // One byte covers the eight pixels of a character's width, so the column is a byte
            // offset. With 16-line characters, row 1 starts at 16 * 80 = 1280.
            auto to = static_cast<std::uint16_t>((dst * h + line) * kGraphicsBytesPerRow + c);
            auto from = static_cast<std::uint16_t>((src * h + line) * kGraphicsBytesPerRow + c);
            for (int p = 0; p < 4; ++p) vga.set_plane_byte(p, to, vga.plane_byte(p, from));
        }
    }
}

void fill_graphics_row(Vga& vga, const Memory& mem, int row, int c1, int c2, std::uint8_t colour) {
    int h = char_height(mem);
    for (int line = 0; line < h; ++line) {
        for (int c = c1; c <= c2; ++c) {
            auto to = static_cast<std::uint16_t>((row * h + line) * kGraphicsBytesPerRow + c);
            // Each plane holds one bit of the colour: colour 5 fills planes 0 and 2 with FFh and
            // planes 1 and 3 with zero.
            for (int p = 0; p < 4; ++p) vga.set_plane_byte(p, to, (colour >> p) & 1 ? 0xFF : 0x00);
        }
    }
}

void scroll(Vga& vga, Memory& mem, bool up, int lines, std::uint8_t attr, int r1, int c1, int r2,
            int c2) {
    // A window reaching past the screen is cut to it, so a program may pass FFh for the bottom or
    // right edge. A window that is empty after this is ignored.
    r2 = std::min(r2, rows(mem) - 1);
    c2 = std::min(c2, columns(mem) - 1);
    if (r1 > r2 || c1 > c2) return;
    int height = r2 - r1 + 1;
    // Zero lines, or more than the window has, clears the whole window: with lines equal to the
    // height no row finds a source inside it, so each one is blanked.
    if (lines == 0 || lines > height) lines = height;
    // The service has no page argument; text scrolls on the page being displayed.
    int page = active_page(mem);
    bool gfx = graphics(vga);
    auto move = [&](int dst, int src) {
        if (gfx) {
            copy_graphics_row(vga, mem, dst, src, c1, c2);
        } else {
            copy_text_row(vga, mem, page, dst, src, c1, c2);
        }
    };
    auto blank = [&](int row) {
        if (gfx) {
            fill_graphics_row(vga, mem, row, c1, c2, attr);
        } else {
            fill_text_row(vga, mem, page, row, c1, c2, attr);
        }
    };
    // Rows are walked in the direction that reads a source before it is overwritten. Scrolling
    // rows 0 to 4 up by 2 copies 2, 3 and 4 to 0, 1 and 2, then blanks 3 and 4; scrolling down
    // must start from the bottom for the same reason.
    if (up) {
        for (int row = r1; row <= r2; ++row) {
            if (row + lines <= r2) {
                move(row, row + lines);
            } else {
                blank(row);
            }
        }
    } else {
        for (int row = r2; row >= r1; --row) {
            if (row - lines >= r1) {
                move(row, row - lines);
            } else {
                blank(row);
            }
        }
    }
}

// A glyph of the graphics font (through INT 43h) at a character cell,
// colour bits into the planes; bit 7 of the colour exclusive-ors.
void draw_glyph(Vga& vga, const Memory& mem, std::uint8_t ch, std::uint8_t colour, int row,
                int col) {
    int h = char_height(mem);
    FarAddr font = make_far(mem.peekw(0, kVectorInt43 + 2), mem.peekw(0, kVectorInt43));
    // Glyphs lie one after another, a byte a scan line: in a 16-line font, character 41h starts
    // 1040 bytes in.
    std::uint32_t glyph = linear(font) + static_cast<std::uint32_t>(ch * h);
    for (int line = 0; line < h; ++line) {
        std::uint8_t bits = mem.get(glyph + static_cast<std::uint32_t>(line));
        auto off = static_cast<std::uint16_t>((row * h + line) * kGraphicsBytesPerRow + col);
        for (int p = 0; p < 4; ++p) {
            // Without bit 7 the cell is overwritten, and clear glyph bits become colour 0. With
            // it, colour 83h flips the glyph's pixels in planes 0 and 1 and leaves planes 2 and 3
            // alone, so drawing the same glyph twice restores the picture.
            std::uint8_t ink = (colour >> p) & 1 ? bits : 0x00;
            if (colour & kXorColour) ink ^= vga.plane_byte(p, off);
            vga.set_plane_byte(p, off, ink);
        }
    }
}

void write_chars(Vga& vga, Memory& mem, int page, std::uint8_t ch, std::uint8_t attr, int count,
                 bool with_attr) {
    std::uint16_t pos = cursor_of(mem, page);
    int cols = columns(mem);
    // Cells are numbered across the whole page so that a long run continues on the next row. From
    // row 0, column 78 of 80, five characters fill columns 78 and 79 and then columns 0 to 2 of
    // row 1. The stored cursor does not move.
    int first = (pos >> 8) * cols + (pos & 0xFF);
    for (int i = 0; i < count; ++i) {
        int cell = first + i;
        int row = cell / cols, col = cell % cols;
        if (graphics(vga)) {
            // A run in graphics stops at the bottom row; cells after that are not drawn.
            if (row >= rows(mem)) break;
            draw_glyph(vga, mem, ch, attr, row, col);
        } else {
            std::uint32_t at = text_cell(vga, mem, page, row, col);
            mem.at(at) = ch;
            if (with_attr) mem.at(at + 1) = attr;
        }
    }
}

void teletype(Vga& vga, Memory& mem, std::uint8_t ch, std::uint8_t colour) {
    int page = active_page(mem);
    std::uint16_t pos = cursor_of(mem, page);
    int row = pos >> 8, col = pos & 0xFF;
    switch (ch) {
        case 0x07:
            return;  // bell: the speaker is not sounded
        case 0x08:
            // Backspace only moves the cursor. It erases nothing and stops at column 0 instead of
            // going up a row.
            if (col > 0) --col;
            break;
        case 0x0A:
            ++row;
            break;
        case 0x0D:
            col = 0;
            break;
        default:
            // In text the cell keeps the attribute it had; the colour in BL counts only in
            // graphics.
            write_chars(vga, mem, page, ch, colour, 1, graphics(vga));
            if (++col >= columns(mem)) {
                col = 0;
                ++row;
            }
            break;
    }
    if (row >= rows(mem)) {
        // The row is brought back first, so that the attribute is read from the last row, at the
        // new cursor column, before that row scrolls up. The new blank line takes over this
        // attribute; in graphics it is filled with colour 0.
        row = rows(mem) - 1;
        std::uint8_t fill = 0;
        if (!graphics(vga)) fill = mem.get(text_cell(vga, mem, page, row, col) + 1);
        scroll(vga, mem, true, 1, fill, 0, 0, row, columns(mem) - 1);
    }
    set_cursor(vga, mem, page, row, col);
}

// ---------------------------------------------------------------- palette

void palette_service(Vga& vga, Memory& mem, Regs& r) {
    auto overscan = static_cast<int>(AttrReg::overscan);
    switch (r.al()) {
        case 0x00:
            // BL is checked against the number of attribute registers; a larger number is ignored
            // here and reads back as 0 in 07h.
            if (r.bl() < vga::kAttrRegs) vga.set_attribute(r.bl(), r.bh());
            break;
        case 0x01:
            vga.set_attribute(overscan, r.bh());
            break;
        case 0x02:
            // The table at ES:DX has 17 bytes: sixteen palette registers, then the overscan
            // colour. Function 09h writes the same layout, so a saved table can be loaded again.
            // Offsets wrap within the segment.
            for (int i = 0; i < 16; ++i)
                vga.set_attribute(i, mem.peekb(r.es, static_cast<std::uint16_t>(r.dx + i)));
            vga.set_attribute(overscan, mem.peekb(r.es, static_cast<std::uint16_t>(r.dx + 16)));
            break;
        case 0x03: {
            auto mc = static_cast<int>(AttrReg::mode_control);
            std::uint8_t v = vga.attribute(mc);
            // Only the blink bit changes; the other mode control bits are read and written back.
            vga.set_attribute(mc, static_cast<std::uint8_t>(r.bl() ? (v | vga::kAttrBlink)
                                                                   : (v & ~vga::kAttrBlink)));
            break;
        }
        case 0x07:
            r.set_bh(r.bl() < vga::kAttrRegs ? vga.attribute(r.bl()) : 0);
            break;
        case 0x08:
            r.set_bh(vga.attribute(overscan));
            break;
        case 0x09:
            for (int i = 0; i < 16; ++i)
                mem.pokeb(r.es, static_cast<std::uint16_t>(r.dx + i), vga.attribute(i));
            mem.pokeb(r.es, static_cast<std::uint16_t>(r.dx + 16), vga.attribute(overscan));
            break;
        case 0x10:
            // The components arrive as red in DH, green in CH and blue in CL; 15h returns them in
            // the same registers.
            vga.set_dac(r.bx & 0xFF, {r.dh(), r.ch(), r.cl()});
            break;
        case 0x12:
            // CX entries of three bytes, red, green, blue, are read from ES:DX. The register
            // number wraps after 255, and a count of zero loads nothing. 17h is the same loop in
            // the other direction.
            for (int i = 0; i < r.cx; ++i) {
                auto at = static_cast<std::uint16_t>(r.dx + 3 * i);
                vga.set_dac(
                    (r.bx + i) & 0xFF,
                    {mem.peekb(r.es, at), mem.peekb(r.es, static_cast<std::uint16_t>(at + 1)),
                     mem.peekb(r.es, static_cast<std::uint16_t>(at + 2))});
            }
            break;
        case 0x15: {
            DacEntry e = vga.dac(r.bx & 0xFF);
            r.set_dh(e.red);
            r.set_ch(e.green);
            r.set_cl(e.blue);
            break;
        }
        case 0x17:
            for (int i = 0; i < r.cx; ++i) {
                auto at = static_cast<std::uint16_t>(r.dx + 3 * i);
                DacEntry e = vga.dac((r.bx + i) & 0xFF);
                mem.pokeb(r.es, at, e.red);
                mem.pokeb(r.es, static_cast<std::uint16_t>(at + 1), e.green);
                mem.pokeb(r.es, static_cast<std::uint16_t>(at + 2), e.blue);
            }
            break;
        default:
            break;
    }
}

void font_service(Vga& vga, Memory& mem, Regs& r) {
    switch (r.al()) {
        case 0x02:
        case 0x12:
            load_text_font(vga, mem, 8);
            break;
        case 0x04:
        case 0x14:
            load_text_font(vga, mem, 16);
            break;
        case 0x20:
            // INT 1Fh is a data pointer as well; install_video_bios aims it at the upper 128
            // characters of the 8x8 font.
            mem.pokew(0, kVectorInt1F, r.bp);
            mem.pokew(0, kVectorInt1F + 2, r.es);
            break;
        // The caller's own font: ES:BP is its address and CX the bytes per character, which
        // becomes the character height.
        case 0x21:
            set_graphics_font(mem, make_far(r.es, r.bp), r.cx, font_rows(r));
            break;
        case 0x23:
            set_graphics_font(mem, rom_font_address(8), 8, font_rows(r));
            break;
        case 0x24:
            set_graphics_font(mem, rom_font_address(16), 16, font_rows(r));
            break;
        case 0x30: {
            FarAddr a = 0;
            // BH picks which font address goes back in ES:BP. 00h and 01h return the current
            // vectors, so a font set by the program is reported, while the other values give the
            // ROM copies.
            switch (r.bh()) {
                case 0x00:
                    a = make_far(mem.peekw(0, kVectorInt1F + 2), mem.peekw(0, kVectorInt1F));
                    break;
                case 0x01:
                    a = make_far(mem.peekw(0, kVectorInt43 + 2), mem.peekw(0, kVectorInt43));
                    break;
                case 0x03:
                    a = rom_font_address(8);
                    break;
                case 0x04:
                    // Character 128 of the 8x8 font, 1024 bytes after its start.
                    a = rom_font_address(8) + 128 * 8;
                    break;
                default:
                    a = rom_font_address(16);
                    break;  // 02h, 05h-07h: 8x14, 9x14, 8x16, 9x16
            }
            r.es = far_seg(a);
            r.bp = far_off(a);
            // CX and DL describe the font in use, whichever address was asked for.
            r.cx = static_cast<std::uint16_t>(char_height(mem));
            r.set_dl(static_cast<std::uint8_t>(rows(mem) - 1));
            break;
        }
        default:
            break;
    }
}

}  // namespace

std::array<DacEntry, 64> default_dac_ega() {
    std::array<DacEntry, 64> t{};
    for (int i = 0; i < 64; ++i) {
        // Each component has a strong bit worth 42 and a weak bit worth 21, so its levels are 0,
        // 21, 42 and 63. Value 14h has the strong red and the weak green bit: 42, 21, 0, which is
        // brown.
        auto level = [i](int primary, int secondary) {
            return static_cast<std::uint8_t>(((i >> primary) & 1) * 42 +
                                             ((i >> secondary) & 1) * 21);
        };
        t[static_cast<std::size_t>(i)] = {level(2, 5), level(1, 4), level(0, 3)};
    }
    return t;
}

std::array<DacEntry, 256> default_dac_256() {
    std::array<DacEntry, 256> t{};
    // 0-15: the 16 colours of the CGA/EGA, brown (6) with half green.
    for (int c = 0; c < 16; ++c) {
        // The intensity bit adds 21 to all three components: colour 12 is 63, 21, 21, a light red.
        auto bright = static_cast<std::uint8_t>(c & 8 ? 21 : 0);
        auto level = [&](int bit) {
            return static_cast<std::uint8_t>((c & bit ? 42 : 0) + bright);
        };
        DacEntry e{level(4), level(2), level(1)};
        if (c == 6) e.green = 21;
        t[static_cast<std::size_t>(c)] = e;
    }
    for (int i = 0; i < 16; ++i) {
        std::uint8_t g = kGreys[static_cast<std::size_t>(i)];
        t[static_cast<std::size_t>(16 + i)] = {g, g, g};
    }
    // 32-247: each ring runs from blue through magenta, red, yellow, green
    // and cyan back towards blue in 24 steps; along each sixth one
    // component moves between the ring's low and high level in quarters
    // (rounded to nearest, halves down).
    std::size_t n = 32;
    for (std::size_t v = 0; v < 3; ++v) {
        for (std::size_t s = 0; s < 3; ++s) {
            int hi = kRingHigh[v], lo = kRingLow[v][s];
            std::array<std::uint8_t, 5> step{};
            for (int k = 0; k < 5; ++k) {
                // Adding 3 before dividing by 8 rounds halves down. From 0 to 63 the steps are 0,
                // 16, 31, 47, 63, where the middle one is 31.5 before rounding.
                step[static_cast<std::size_t>(k)] =
                    static_cast<std::uint8_t>(lo + (2 * (hi - lo) * k + 3) / 8);
            }
            // Each run below writes four steps and leaves out its end value, which is the first
            // entry of the next run, so no corner colour appears twice. Six runs make 24 entries
            // and nine rings 216, taking n from 32 to 248.
            auto L = step[0], H = step[4];
            for (int k = 0; k < 4; ++k)
                t[n++] = {step[static_cast<std::size_t>(k)], L, H};  // red rises
            for (int k = 0; k < 4; ++k)
                t[n++] = {H, L, step[static_cast<std::size_t>(4 - k)]};  // blue falls
            for (int k = 0; k < 4; ++k)
                t[n++] = {H, step[static_cast<std::size_t>(k)], L};  // green rises
            for (int k = 0; k < 4; ++k)
                t[n++] = {step[static_cast<std::size_t>(4 - k)], H, L};  // red falls
            for (int k = 0; k < 4; ++k)
                t[n++] = {L, H, step[static_cast<std::size_t>(k)]};  // blue rises
            for (int k = 0; k < 4; ++k)
                t[n++] = {L, step[static_cast<std::size_t>(4 - k)], H};  // green falls
        }
    }
    return t;  // 248-255 stay black
}

std::array<std::uint8_t, 16> default_attribute_palette() {
    // The values index the EGA colours that load_palettes puts in DAC 0 to 63. Entry 6 is 14h, not
    // 06h, to get brown, and entries 8 to 15 have all three weak bits set for the bright half.
    return {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
            0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
}

void video_bios_int10(Machine& m, Vga& vga, Regs& r) {
    Memory& mem = m.memory();
    m.note_work();
    switch (r.ah()) {
        case 0x00:
            set_mode(vga, mem, r.al());
            break;
        case 0x01:
            // The data area keeps CX as given, for function 03h to return, while the registers get
            // masked values. The mask for the start line lets bit 5 through, which turns the
            // cursor off on a VGA.
            bda::set16(mem, bda::kCursorShape, r.cx);
            vga.set_crtc(CrtcReg::cursor_start, r.ch() & 0x3F);
            vga.set_crtc(CrtcReg::cursor_end, r.cl() & vga::kCursorLineMask);
            break;
        case 0x02:
            set_cursor(vga, mem, r.bh(), r.dh(), r.dl());
            break;
        case 0x03: {
            // The stored word already has the layout of DX, row in DH and column in DL.
            std::uint16_t pos = cursor_of(mem, r.bh());
            r.dx = pos;
            r.cx = bda::get16(mem, bda::kCursorShape);
            break;
        }
        case 0x05:
            // Pages are switched in text modes only, and a number above 7 is ignored.
            if (!graphics(vga) && r.al() < kPages) {
                bda::set8(mem, bda::kActivePage, r.al());
                auto start = static_cast<std::uint16_t>(r.al() * page_size(mem));
                bda::set16(mem, bda::kPageStart, start);
                // The CRTC start address counts cells, so the byte offset is halved: page 2 with
                // pages of 1000h bytes starts at 2000h, sent as 1000h. The cursor is updated
                // afterwards because it follows the new page and its start.
                vga.set_crtc(CrtcReg::start_high, static_cast<std::uint8_t>((start / 2) >> 8));
                vga.set_crtc(CrtcReg::start_low, static_cast<std::uint8_t>(start / 2));
                update_hardware_cursor(vga, mem);
            }
            break;
        case 0x06:
        case 0x07:
            scroll(vga, mem, r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
            break;
        case 0x08:
            // Characters are not recognised from pixels; a graphics mode answers with zero for
            // both.
            if (graphics(vga)) {
                r.ax = 0;
            } else {
                std::uint16_t pos = cursor_of(mem, r.bh());
                std::uint32_t at = text_cell(vga, mem, r.bh(), pos >> 8, pos & 0xFF);
                r.set_al(mem.get(at));
                r.set_ah(mem.get(at + 1));
            }
            break;
        case 0x09:
            write_chars(vga, mem, r.bh() & 7, r.al(), r.bl(), r.cx, true);
            break;
        case 0x0A:
            // Unlike 09h, this leaves the attributes in text alone; in graphics BL still supplies
            // the colour.
            write_chars(vga, mem, r.bh() & 7, r.al(), r.bl(), r.cx, graphics(vga));
            break;
        case 0x0E:
            teletype(vga, mem, r.al(), r.bl());
            break;
        case 0x0F:
            // The mode number comes back together with the keep-memory flag that set_mode stored
            // from bit 7 of AL.
            r.set_al(
                static_cast<std::uint8_t>(bda::get8(mem, bda::kVideoMode) |
                                          (bda::get8(mem, bda::kVideoControl) & bda::kKeepMemory)));
            r.set_ah(static_cast<std::uint8_t>(columns(mem)));
            r.set_bh(active_page(mem));
            break;
        case 0x10:
            palette_service(vga, mem, r);
            break;
        case 0x11:
            font_service(vga, mem, r);
            break;
        case 0x12:
            if (r.bl() == 0x10) {
                r.set_bh(vga.mode().mono ? 1 : 0);
                r.set_bl(3);     // 256 KB
                r.set_ch(0);     // feature bits
                r.set_cl(0x09);  // switches: enhanced colour display
            }
            break;
        case 0x1A:
            if (r.al() == 0x00) {
                // 1Ah in AL tells the caller that the function is supported; programs test it to
                // detect a VGA.
                r.set_al(0x1A);
                r.set_bl(vga.mode().mono ? 0x07 : 0x08);  // VGA with a mono / colour display
                r.set_bh(0x00);
            }
            break;
        default:
            break;
    }
}

void install_video_bios(Machine& m, Vga& vga) {
    Memory& mem = m.memory();
    auto f16 = font_8x16();
    auto f8 = font_8x8();
    // The glyphs are copied into the machine's memory because draw_glyph, and programs given an
    // address by 11h/30h, read them there.
    std::uint32_t at16 = linear(rom_font_address(16)), at8 = linear(rom_font_address(8));
    for (std::size_t i = 0; i < f16.size(); ++i)
        mem.at(at16 + static_cast<std::uint32_t>(i)) = f16[i];
    for (std::size_t i = 0; i < f8.size(); ++i) mem.at(at8 + static_cast<std::uint32_t>(i)) = f8[i];
    FarAddr upper = rom_font_address(8) + 128 * 8;
    mem.pokew(0, kVectorInt1F, far_off(upper));
    mem.pokew(0, kVectorInt1F + 2, far_seg(upper));
    // Sets INT 43h, the data area and a cleared screen, so a program finds a working text mode
    // before its first INT 10h.
    set_mode(vga, mem, kModeColourText);
    // The handler holds references to the machine and the VGA, so both must live as long as the
    // service can be called.
    m.set_service(0x10, [&m, &vga](Regs& r) { video_bios_int10(m, vga, r); });
}

}  // namespace pc
