// A fresh PC in mode 12h for the player's drawing code, with helpers that
// look at the planes directly (not through the graphics controller).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "machine_fixture.h"
#include "pc/hw/vga.h"

namespace testing_pc {

// The four planes of the visible screen, 80 x 480 bytes each.
struct Screen {
    std::vector<std::uint8_t> planes;  // plane p at p * kScreenBytes
    static constexpr int kScreenBytes = 80 * 480;

    int pixel(int x, int y) const {
        int off = y * 80 + x / 8, bit = 7 - x % 8, c = 0;
        for (int p = 0; p < 4; ++p)
            c |= ((planes[static_cast<std::size_t>(p * kScreenBytes + off)] >> bit) & 1) << p;
        return c;
    }
    void set_pixel(int x, int y, int colour) {
        int off = y * 80 + x / 8, bit = 7 - x % 8;
        for (int p = 0; p < 4; ++p) {
            auto& b = planes[static_cast<std::size_t>(p * kScreenBytes + off)];
            b = static_cast<std::uint8_t>((b & ~(1 << bit)) | (((colour >> p) & 1) << bit));
        }
    }
    bool operator==(const Screen&) const = default;
};

class GfxTest : public MachineTest {
  protected:
    explicit GfxTest(pc::MachineConfig config = {}) : MachineTest(std::move(config)) {
        draw_reset();
        pointer_reset();
        screen_set_graphics_mode();
    }

    pc::Vga& vga() { return m().vga(); }

    Screen screen() {
        Screen s;
        s.planes.resize(4 * Screen::kScreenBytes);
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < Screen::kScreenBytes; ++i)
                s.planes[static_cast<std::size_t>(p * Screen::kScreenBytes + i)] =
                    vga().plane_byte(p, static_cast<std::uint16_t>(i));
        return s;
    }
    void load(const Screen& s) {
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < Screen::kScreenBytes; ++i)
                vga().set_plane_byte(
                    p, static_cast<std::uint16_t>(i),
                    s.planes[static_cast<std::size_t>(p * Screen::kScreenBytes + i)]);
    }
    // A screen of random colours, so that a pixel changed by mistake shows.
    Screen random_screen(unsigned seed) {
        std::mt19937 rng(seed);
        Screen s;
        s.planes.resize(4 * Screen::kScreenBytes);
        for (auto& b : s.planes) b = static_cast<std::uint8_t>(rng());
        load(s);
        return s;
    }
    int pixel(int x, int y) { return screen().pixel(x, y); }

    // Pixels that differ between two screens, as "(x,y)" for messages.
    static std::vector<std::string> differences(const Screen& a, const Screen& b, int most = 8) {
        std::vector<std::string> out;
        for (int y = 0; y < 480 && static_cast<int>(out.size()) < most; ++y)
            for (int x = 0; x < 640 && static_cast<int>(out.size()) < most; ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    out.push_back(std::string(1, '(')
                                      .append(std::to_string(x))
                                      .append(",")
                                      .append(std::to_string(y))
                                      .append(")"));
        return out;
    }
    static int count_differences(const Screen& a, const Screen& b) {
        int n = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }

    // The graphics controller and sequencer in the state every drawing
    // operation leaves them in.
    ::testing::AssertionResult in_default_state() {
        using pc::vga::GcReg;
        struct Want {
            const char* name;
            int got, want;
        };
        const Want wants[] = {
            {"set/reset", vga().graphics(GcReg::set_reset), 0},
            {"enable set/reset", vga().graphics(GcReg::enable_set_reset), 0},
            {"rotate/function", vga().graphics(GcReg::data_rotate), 0},
            {"mode", vga().graphics(GcReg::mode) & 0x0B, 0},
            {"colour don't care", vga().graphics(GcReg::colour_dont_care) & 0x0F, 0x0F},
            {"bit mask", vga().graphics(GcReg::bit_mask), 0xFF},
            {"map mask", vga().sequencer(pc::vga::SeqReg::map_mask) & 0x0F, 0x0F},
        };
        for (const Want& w : wants)
            if (w.got != w.want)
                return ::testing::AssertionFailure()
                       << w.name << " is " << w.got << ", not " << w.want;
        return ::testing::AssertionSuccess();
    }

    // The glyph row of a character in the font the program draws with.
    std::uint8_t glyph_row(int code, int row) {
        std::uint16_t off = pc::peek(0, 0x43 * 4), seg = pc::peek(0, 0x43 * 4 + 2);
        int height = pc::peek(0x40, 0x85);
        return pc::peekb(seg, static_cast<std::uint16_t>(off + code * height + row));
    }

    // Text drawn at (x, y) in colour fg on bg over `cells` 8x16 cells, read
    // back from the planes by matching each cell with the font; '?' for a
    // cell that is not a printable glyph in those colours.
    std::string drawn_text(int x, int y, int cells, int fg, int bg) {
        Screen s = screen();
        std::string out;
        for (int cell = 0; cell < cells; ++cell) {
            std::uint8_t rows[16] = {};
            bool colours_ok = true;
            for (int r = 0; r < 16; ++r)
                for (int i = 0; i < 8; ++i) {
                    int c = s.pixel(x + 8 * cell + i, y + r);
                    if (c == fg)
                        rows[r] = static_cast<std::uint8_t>(rows[r] | (0x80 >> i));
                    else if (c != bg)
                        colours_ok = false;
                }
            char found = '?';
            for (int code = 32; colours_ok && code < 127 && found == '?'; ++code) {
                bool same = true;
                for (int r = 0; r < 16 && same; ++r) same = glyph_row(code, r) == rows[r];
                if (same) found = static_cast<char>(code);
            }
            out += found;
        }
        return out;
    }
};

}  // namespace testing_pc
