// Test program modes that put something on the screen for screenshots.
#include "modes.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"

namespace {

void set_mode(std::uint8_t mode) {
    pc::Regs r;
    r.ax = mode;
    pc::int86(0x10, r);
}

std::uint16_t read_key() {
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
    return r.ax;
}

void set_dac(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    pc::Regs r;
    r.ax = 0x1010;
    r.bx = index;
    r.set_dh(red);
    r.set_ch(green);
    r.set_cl(blue);
    pc::int86(0x10, r);
}

// Mode 12h with a 16x16 block of colour 12 at the top left; 'c' changes
// DAC register 60; Esc ends in mode 03h.
int draw_mode(int, char**) {
    set_mode(0x12);
    pc::outp(0x3CE, 0x05);
    pc::outp(0x3CF, 0x02);  // write mode 2: the byte written is the colour
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 2; ++x) {
            std::uint16_t offset = static_cast<std::uint16_t>(y * 80 + x);
            pc::vga_read(offset);  // load the latches
            pc::vga_write(offset, 12);
        }
    }
    pc::outp(0x3CE, 0x05);
    pc::outp(0x3CF, 0x00);
    for (;;) {
        std::uint16_t k = read_key();
        if ((k & 0xFF) == 'c') set_dac(60, 10, 20, 30);
        if ((k >> 8) == 0x01) break;
    }
    set_mode(0x03);
    return 0;
}

// Text mode (25 or, with "50", 50 lines): "A" in yellow on blue at the top
// left; Esc ends.
int text_mode(int argc, char** argv) {
    set_mode(0x03);
    if (argc > 2 && argv[2][0] == '5') {
        pc::Regs r;
        r.ax = 0x1112;
        pc::int86(0x10, r);
    }
    pc::pokeb(0xB800, 0, 'A');
    pc::pokeb(0xB800, 1, 0x1E);
    while ((read_key() >> 8) != 0x01) {
    }
    set_mode(0x03);
    return 0;
}

TESTPROG_MODE("draw", draw_mode);
TESTPROG_MODE("text", text_mode);

}  // namespace
