// A fresh PC in mode 12h with the mouse driver and the player's pointer
// handler installed (no pointer image, so nothing of the pointer is drawn
// over what the tests look at), with helpers that move the mouse, press
// keys, schedule input while a modal loop runs, and read text back from
// the planes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "pc/drivers/mouse.h"
#include "pc/harness/key_names.h"
#include "pc/hw/keyboard.h"

namespace testing_pc {

class UiTest : public GfxTest {
  protected:
    explicit UiTest(pc::MachineConfig config = {}) : GfxTest(std::move(config)) {
        pointer_init();
        // The font, read now: the text readers may run inside scheduled
        // callbacks, where calling into the machine is not allowed.
        for (int code = 0; code < 128; ++code)
            for (int row = 0; row < 16; ++row) font_[code][row] = glyph_row(code, row);
    }

    void move_mouse(int x, int y) {
        m().mouse()->host_move(x, y);
        run_for(seconds(0.001));
    }
    void button(bool down) {
        m().mouse()->host_button(0, down);
        run_for(seconds(0.001));
    }

    // Runs fn on the CPU thread `after` seconds of machine time from now,
    // from the machine's scheduler (so inside whatever loop is running).
    void at(double after, std::function<void()> fn) {
        m().scheduler().schedule(m().now() + seconds(after), [this, fn = std::move(fn)] {
            m().note_work();
            fn();
        });
    }
    // Scheduled input.
    void move_at(double t, int x, int y) {
        at(t, [this, x, y] { m().mouse()->host_move(x, y); });
    }
    void button_at(double t, bool down) {
        at(t, [this, down] { m().mouse()->host_button(0, down); });
    }
    void click_at(double t, int x, int y) {
        move_at(t, x, y);
        button_at(t + 0.01, true);
        button_at(t + 0.03, false);
    }
    void key_at(double t, const std::string& name) {
        at(t, [this, name] {
            auto chord = pc::parse_key(name);
            ASSERT_TRUE(chord) << name;
            m().keyboard().send(pc::stroke_bytes(*chord));
        });
    }

    // The character drawn in the 8 x 16 cell at (x, y), or '?'. The cell's
    // top row is its background (row 0 of the font's printable glyphs is
    // empty); every other colour in it is the foreground.
    char char_at(const Screen& s, int x, int y) {
        int bg = s.pixel(x, y);
        for (int code = 32; code < 127; ++code) {
            bool same = true;
            for (int row = 0; row < 16 && same; ++row) {
                std::uint8_t bits = font_[code][row];
                for (int c = 0; c < 8 && same; ++c)
                    same = ((bits >> (7 - c)) & 1) == (s.pixel(x + c, y + row) != bg);
            }
            if (same) return static_cast<char>(code);
        }
        return '?';
    }
    std::string text_at(const Screen& s, int x, int y, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += char_at(s, x + 8 * i, y);
        return out;
    }
    std::string text_at(int x, int y, int n) { return text_at(screen(), x, y, n); }
    // Foreground colour of a text cell (the first pixel not of the background).
    static int text_colour(const Screen& s, int x, int y, int n) {
        int bg = s.pixel(x, y);
        for (int yy = y; yy < y + 16; ++yy)
            for (int xx = x; xx < x + 8 * n; ++xx)
                if (s.pixel(xx, yy) != bg) return s.pixel(xx, yy);
        return bg;
    }

  private:
    std::uint8_t font_[128][16] = {};
};

}  // namespace testing_pc
