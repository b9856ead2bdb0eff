// Drawing the VGA's picture into a Frame: the planar 16-colour mode through
// the attribute palette and the DAC, and the text modes from conventional
// memory with the ROM fonts (the character generator reads the same glyphs
// the BIOS loads).
#include <algorithm>

#include "pc/bios/fonts.h"
#include "pc/hw/vga.h"
#include "pc/machine.h"

namespace pc {

using namespace vga;

namespace {

constexpr std::uint8_t kLineGraphicsFirst = 0xC0;  // C0h-DFh: box drawing and blocks
constexpr std::uint8_t kLineGraphicsLast = 0xDF;
constexpr int kGraphicsBytesPerRow = 80;

Rgb widen(DacEntry e) {
    return {dac_to_8bit(e.red), dac_to_8bit(e.green), dac_to_8bit(e.blue)};
}

void put(Frame& f, int x, int y, Rgb c) {
    auto i = static_cast<std::size_t>((y * f.width + x) * 3);
    f.pixels[i] = c.r;
    f.pixels[i + 1] = c.g;
    f.pixels[i + 2] = c.b;
}

}  // namespace

std::uint8_t Vga::dac_index_for(std::uint8_t c) const {
    c &= attr_[static_cast<std::size_t>(AttrReg::plane_enable)] & kPlaneBits;
    std::uint8_t p = attr_[c];
    std::uint8_t select = attr_[static_cast<std::size_t>(AttrReg::colour_select)];
    std::uint8_t index;
    if (attr_[static_cast<std::size_t>(AttrReg::mode_control)] & kAttrPalette54) {
        index = static_cast<std::uint8_t>((p & 0x0F) | ((select & 0x03) << 4));
    } else {
        index = p & 0x3F;
    }
    index = static_cast<std::uint8_t>(index | ((select & 0x0C) << 4));
    return index & pel_mask_;
}

Rgb Vga::attribute_colour(std::uint8_t c) const {
    if (!(attr_index_ & kAttrPaletteSource)) {
        // The palette is disconnected: the screen shows the overscan colour.
        return widen(dac_[attr_[static_cast<std::size_t>(AttrReg::overscan)] & pel_mask_]);
    }
    return widen(dac_[dac_index_for(c)]);
}

std::uint32_t Vga::text_bytes_offset() const {
    return static_cast<std::uint32_t>(start_address()) * 2;
}

Frame Vga::render() {
    Frame f;
    f.width = mode_.width;
    f.height = mode_.height;
    f.pixels.assign(static_cast<std::size_t>(f.width * f.height * 3), 0);
    for (int i = 0; i < 16; ++i)
        f.colours[static_cast<std::size_t>(i)] = attribute_colour(static_cast<std::uint8_t>(i));
    f.generation = frame_generation();
    if (mode_.kind == DisplayKind::planar16) {
        render_planar(f);
    } else {
        render_text(f);
    }
    return f;
}

void Vga::render_planar(Frame& f) const {
    std::uint16_t start = start_address();
    for (int y = 0; y < f.height; ++y) {
        for (int xb = 0; xb < f.width / 8; ++xb) {
            auto off = static_cast<std::uint16_t>(start + y * kGraphicsBytesPerRow + xb);
            std::uint8_t b0 = planes_[off], b1 = planes_[kPlaneSize + off];
            std::uint8_t b2 = planes_[2 * kPlaneSize + off], b3 = planes_[3 * kPlaneSize + off];
            for (int bit = 0; bit < 8; ++bit) {
                int s = 7 - bit;
                auto c = static_cast<std::uint8_t>(((b0 >> s) & 1) | (((b1 >> s) & 1) << 1) |
                                                   (((b2 >> s) & 1) << 2) | (((b3 >> s) & 1) << 3));
                put(f, xb * 8 + bit, y, f.colours[c]);
            }
        }
    }
}

void Vga::render_text(Frame& f) const {
    const Memory& mem = m_.memory();
    f.text = true;
    f.columns = mode_.columns;
    f.rows = mode_.rows;
    f.cell_width = mode_.cell_width;
    f.cell_height = mode_.cell_height;
    std::uint8_t mode_control = attr_[static_cast<std::size_t>(AttrReg::mode_control)];
    f.blink = (mode_control & kAttrBlink) != 0;
    bool line_graphics = (mode_control & kAttrLineGraphics) != 0 && mode_.cell_width == 9;

    std::uint8_t cstart = crtc_[static_cast<std::size_t>(CrtcReg::cursor_start)];
    std::uint8_t cend = crtc_[static_cast<std::size_t>(CrtcReg::cursor_end)] & kCursorLineMask;
    int cursor_pos = static_cast<int>(cursor_address()) - static_cast<int>(start_address());
    f.cursor_start = cstart & kCursorLineMask;
    f.cursor_end = cend;
    f.cursor_visible = !(cstart & kCursorDisable) && f.cursor_start <= f.cursor_end &&
                       f.cursor_start < f.cell_height && cursor_pos >= 0 &&
                       cursor_pos < f.columns * f.rows;
    if (f.cursor_visible) {
        f.cursor_column = cursor_pos % f.columns;
        f.cursor_row = cursor_pos / f.columns;
    }

    auto font = rom_font(f.cell_height);
    f.cells.resize(static_cast<std::size_t>(f.columns * f.rows));
    std::uint32_t base = linear(make_far(mode_.text_segment, 0));
    std::uint32_t offset = text_bytes_offset();
    for (int row = 0; row < f.rows; ++row) {
        for (int col = 0; col < f.columns; ++col) {
            std::uint32_t at =
                base + ((offset + static_cast<std::uint32_t>(row * f.columns + col) * 2) & 0x7FFF);
            TextCell cell{mem.get(at), mem.get(at + 1)};
            f.cells[static_cast<std::size_t>(row * f.columns + col)] = cell;
            Rgb fg = f.colours[cell.attr & 0x0F];
            Rgb bg = f.colours[(cell.attr >> 4) & (f.blink ? 0x07 : 0x0F)];
            bool is_cursor = f.cursor_visible && col == f.cursor_column && row == f.cursor_row;
            bool wide =
                line_graphics && cell.ch >= kLineGraphicsFirst && cell.ch <= kLineGraphicsLast;
            for (int line = 0; line < f.cell_height; ++line) {
                std::uint8_t bits = font[static_cast<std::size_t>(cell.ch * f.cell_height + line)];
                if (is_cursor && line >= f.cursor_start && line <= f.cursor_end) bits = 0xFF;
                int y = row * f.cell_height + line;
                int x0 = col * f.cell_width;
                for (int bit = 0; bit < 8; ++bit)
                    put(f, x0 + bit, y, (bits >> (7 - bit)) & 1 ? fg : bg);
                if (f.cell_width == 9) {
                    bool ninth = (wide || (is_cursor && bits == 0xFF && line >= f.cursor_start &&
                                           line <= f.cursor_end)) &&
                                 (bits & 1);
                    put(f, x0 + 8, y, ninth ? fg : bg);
                }
            }
        }
    }
}

std::uint64_t Vga::frame_generation() {
    if (mode_.kind == DisplayKind::text) {
        const Memory& mem = m_.memory();
        std::size_t n = static_cast<std::size_t>(mode_.columns * mode_.rows * 2);
        std::uint32_t base = linear(make_far(mode_.text_segment, 0));
        std::uint32_t offset = text_bytes_offset();
        bool changed = text_shadow_.size() != n;
        if (changed) text_shadow_.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t v = mem.get(base + ((offset + static_cast<std::uint32_t>(i)) & 0x7FFF));
            if (text_shadow_[i] != v) {
                text_shadow_[i] = v;
                changed = true;
            }
        }
        if (changed) touch();
    }
    return generation_;
}

}  // namespace pc
