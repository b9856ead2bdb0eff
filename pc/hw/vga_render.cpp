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
// Bit 7 - i of a plane byte as bit 0 of byte i: ORing four planes' words,
// each shifted by its plane number, gives eight pixels' colours at once.
constexpr std::array<std::uint64_t, 256> kSpread = [] {
    // Byte i of an entry holds only 0 or 1, so a shift by plane number 0 to 3 stays inside its
    // byte. For v = 0x81 the entry is 0x0100000000000001: the leftmost and rightmost of the eight
    // pixels are set.
    std::array<std::uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        for (int i = 0; i < 8; ++i)
            t[v] |= static_cast<std::uint64_t>((v >> (7 - i)) & 1) << (8 * i);
    }
    return t;
}();

Rgb widen(DacEntry e) {
    return {dac_to_8bit(e.red), dac_to_8bit(e.green), dac_to_8bit(e.blue)};
}

// The coordinates are not checked: the caller keeps them inside width x height, with pixels
// already sized to match.
void put(Frame& f, int x, int y, Rgb c) {
    auto i = static_cast<std::size_t>((y * f.width + x) * 3);
    f.pixels[i] = c.r;
    f.pixels[i + 1] = c.g;
    f.pixels[i + 2] = c.b;
}

}  // namespace

// Four steps: plane enable, palette register, colour select, pel mask. With palette value 0x3F,
// colour select 0x05 and pel mask 0xFF the index is 0x7F, or 0x5F when kAttrPalette54 is set,
// because bits 5-4 then come from colour select.
std::uint8_t Vga::dac_index_for(std::uint8_t c) const {
    // The mask also keeps c within the 16 palette registers that start attr_, whatever the caller
    // passes.
    c &= attr_[static_cast<std::size_t>(AttrReg::plane_enable)] & kPlaneBits;
    std::uint8_t p = attr_[c];
    std::uint8_t select = attr_[static_cast<std::size_t>(AttrReg::colour_select)];
    std::uint8_t index;
    if (attr_[static_cast<std::size_t>(AttrReg::mode_control)] & kAttrPalette54) {
        index = static_cast<std::uint8_t>((p & 0x0F) | ((select & 0x03) << 4));
    } else {
        index = p & 0x3F;
    }
    // Colour select bits 3-2 become index bits 7-6 in both cases, choosing one of four blocks of
    // 64 DAC entries.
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

// The start address counts words, a character and its attribute, hence the doubling. The result
// can exceed the 32 KB text window, so callers wrap it with 0x7FFF.
std::uint32_t Vga::text_bytes_offset() const {
    return static_cast<std::uint32_t>(start_address()) * 2;
}

Frame Vga::render() {
    Frame f;
    f.width = mode_.width;
    f.height = mode_.height;
    f.pixels.assign(static_cast<std::size_t>(f.width * f.height * 3), 0);
    // The colours come first because both renderers look pixels up in f.colours rather than in the
    // DAC.
    for (int i = 0; i < 16; ++i)
        f.colours[static_cast<std::size_t>(i)] = attribute_colour(static_cast<std::uint8_t>(i));
    // In a text mode this call compares text memory with the shadow, so it can raise the
    // generation and run the call_at_change function before the picture is drawn.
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
    for (int y = 0; y < f.height; ++y) render_planar_row(f, y, start);
}

// Needs f.colours filled and f.pixels sized. The returned mask lets update_planar_frame() tell
// later whether a palette or DAC change affects this row.
std::uint16_t Vga::render_planar_row(Frame& f, int y, std::uint16_t start) const {
    std::uint16_t shown = 0;
    std::uint8_t* out = f.pixels.data() + static_cast<std::size_t>(y * f.width) * 3;
    for (int xb = 0; xb < f.width / 8; ++xb) {
        // The cast wraps the address within the 64 KB plane: with start 0xFFF0, the byte at xb =
        // 16 of row 0 is read from offset 0.
        auto off = static_cast<std::uint16_t>(start + y * kPlaneLineBytes + xb);
        // Byte i of the word: the colour of pixel i of the eight.
        std::uint64_t colours = kSpread[planes_[off]] | kSpread[planes_[kPlaneSize + off]] << 1 |
                                kSpread[planes_[2 * kPlaneSize + off]] << 2 |
                                kSpread[planes_[3 * kPlaneSize + off]] << 3;
        for (int i = 0; i < 8; ++i, out += 3) {
            auto c = static_cast<unsigned>(colours >> (8 * i)) & 0x0F;
            shown = static_cast<std::uint16_t>(shown | 1u << c);
            const Rgb& rgb = f.colours[c];
            out[0] = rgb.r;
            out[1] = rgb.g;
            out[2] = rgb.b;
        }
    }
    return shown;
}

const Frame& Vga::update_frame() {
    if (mode_.kind == DisplayKind::planar16) {
        update_planar_frame();
    } else {
        frame_ = render();
        // Clearing the flag also makes the first planar update after a text mode draw every row,
        // since frame_ then holds a text picture.
        frame_valid_ = false;  // text frames are drawn whole each time
    }
    return frame_;
}

void Vga::update_planar_frame() {
    // Built apart from frame_, whose old colours are still needed for the comparison below.
    std::array<Rgb, 16> colours;
    for (int i = 0; i < 16; ++i)
        colours[static_cast<std::size_t>(i)] = attribute_colour(static_cast<std::uint8_t>(i));
    std::uint16_t start = start_address();
    Frame& f = frame_;
    bool all = !frame_valid_ || f.text || f.width != mode_.width || f.height != mode_.height ||
               start != frame_start_;
    if (all) {
        f = Frame{};
        f.width = mode_.width;
        f.height = mode_.height;
        f.pixels.assign(static_cast<std::size_t>(f.width * f.height * 3), 0);
        row_colours_.assign(static_cast<std::size_t>(f.height), 0);
    }
    // The colours whose look changed: the rows showing them are drawn again.
    std::uint16_t recoloured = 0;
    // If colours 1 and 4 look different, recoloured is 0x12: a row whose mask is 0x03 is drawn
    // again, one with 0x0C is not.
    for (std::size_t c = 0; c < colours.size(); ++c) {
        if (!(colours[c] == f.colours[c]))
            recoloured = static_cast<std::uint16_t>(recoloured | 1u << c);
    }
    f.colours = colours;
    f.changed_rows.assign(static_cast<std::size_t>(f.height), 0);
    for (int y = 0; y < f.height; ++y) {
        auto first = static_cast<std::uint16_t>(start + y * kPlaneLineBytes);
        auto last = static_cast<std::uint16_t>(first + kPlaneLineBytes - 1);
        auto& shown = row_colours_[static_cast<std::size_t>(y)];
        if (all || (shown & recoloured) || lines_written_[first / kPlaneLineBytes] ||
            lines_written_[last / kPlaneLineBytes]) {
            shown = render_planar_row(f, y, start);
            f.changed_rows[static_cast<std::size_t>(y)] = 1;
        }
    }
    lines_written_.fill(0);
    f.generation = frame_generation();
    frame_start_ = start;
    frame_valid_ = true;
}

// Expects render() to have set the size, the pixels and the colours.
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
    // The cursor address is absolute, so the start address is taken off: start 80 and cursor 165
    // give position 85, row 1, column 5 on 80 columns. A position outside the screen hides the
    // cursor, as does a start line below its end line.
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
            // Addresses wrap inside the 32 KB window: with start address 0x3FFF the first cell is
            // at 0x7FFE and the second at 0. Offsets are even, so the attribute at at + 1 stays
            // inside too.
            std::uint32_t at =
                base + ((offset + static_cast<std::uint32_t>(row * f.columns + col) * 2) & 0x7FFF);
            TextCell cell{mem.get(at), mem.get(at + 1)};
            f.cells[static_cast<std::size_t>(row * f.columns + col)] = cell;
            Rgb fg = f.colours[cell.attr & 0x0F];
            // With blink on, bit 7 is no part of the colour: attribute 0x9F has background 1, and
            // background 9 with blink off.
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
                    // The ninth column has no font data. It repeats the eighth for line graphics,
                    // so boxes join up, and continues the cursor bar; otherwise it is background.
                    bool ninth = (wide || (is_cursor && bits == 0xFF && line >= f.cursor_start &&
                                           line <= f.cursor_end)) &&
                                 (bits & 1);
                    put(f, x0 + 8, y, ninth ? fg : bg);
                }
            }
        }
    }
}

void Frame::take_changes(const Frame& newer) {
    // Compared before any field is overwritten. An empty changed_rows in newer means every row is
    // new, so that case takes the full copy as well.
    bool same_size = width == newer.width && height == newer.height &&
                     pixels.size() == newer.pixels.size() && !newer.changed_rows.empty();
    if (same_size) {
        auto row_bytes = static_cast<std::size_t>(width) * 3;
        for (int y = 0; y < height; ++y) {
            if (!newer.row_changed(y)) continue;
            auto at = static_cast<std::size_t>(y) * row_bytes;
            std::copy_n(newer.pixels.begin() + static_cast<std::ptrdiff_t>(at), row_bytes,
                        pixels.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // An empty list here already marks every row as changed, so it stays empty; filling it
        // from newer would lose rows not yet handled.
        if (!changed_rows.empty()) {
            for (std::size_t y = 0; y < changed_rows.size(); ++y)
                changed_rows[y] =
                    static_cast<std::uint8_t>(changed_rows[y] | newer.changed_rows[y]);
        }
    } else {
        pixels = newer.pixels;
        changed_rows.clear();
    }
    width = newer.width;
    height = newer.height;
    text = newer.text;
    columns = newer.columns;
    rows = newer.rows;
    cell_width = newer.cell_width;
    cell_height = newer.cell_height;
    cells = newer.cells;
    cursor_visible = newer.cursor_visible;
    cursor_column = newer.cursor_column;
    cursor_row = newer.cursor_row;
    cursor_start = newer.cursor_start;
    cursor_end = newer.cursor_end;
    blink = newer.blink;
    colours = newer.colours;
    generation = newer.generation;
}

// Machine::show_frame() relies on this on the real clock: when true and the picture is current, it
// waits for call_at_change() instead of looking at each retrace.
bool Vga::sees_changes() const {
    return mode_.kind != DisplayKind::text;
}

void Vga::changed() {
    // The function is moved out and the member cleared before the call, so fn may register a new
    // function that survives. touch() calls here only when one is set.
    std::function<void()> fn = std::move(at_change_);
    at_change_ = nullptr;
    fn();
}

std::uint64_t Vga::frame_generation() {
    if (mode_.kind == DisplayKind::text) {
        const Memory& mem = m_.memory();
        std::size_t n = static_cast<std::size_t>(mode_.columns * mode_.rows * 2);
        std::uint32_t base = linear(make_far(mode_.text_segment, 0));
        std::uint32_t offset = text_bytes_offset();
        // A new size, such as 4000 bytes for 25 rows becoming 8000 for 50, counts as a change even
        // if the bytes match the zeroed shadow.
        bool changed = text_shadow_.size() != n;
        if (changed) text_shadow_.assign(n, 0);
        // The loop runs on after the first difference so that the whole shadow is current;
        // stopping early would report the rest as new changes on later calls. However many bytes
        // differ, the generation rises once.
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
