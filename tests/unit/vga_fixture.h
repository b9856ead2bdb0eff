// A fresh emulated PC, its VGA and video BIOS, and helpers that program the
// adapter through its ports as a program does.
#pragma once

#include <cstdint>

#include "machine_fixture.h"
#include "pc/bios/video_bios.h"
#include "pc/hw/vga.h"

namespace testing_pc {

class VgaTest : public MachineTest {
  protected:
    VgaTest() : vga_(m().vga()) {}

    static void int10(pc::Regs& r) { pc::int86(0x10, r); }
    static void set_mode(std::uint8_t mode) {
        pc::Regs r;
        r.ax = mode;
        int10(r);
    }
    static void seq(std::uint8_t index, std::uint8_t v) {
        pc::outp(0x3C4, index);
        pc::outp(0x3C5, v);
    }
    static void gc(std::uint8_t index, std::uint8_t v) {
        pc::outp(0x3CE, index);
        pc::outp(0x3CF, v);
    }
    // Colour index of pixel (x, y) in mode 12h, from the planes.
    int pixel_colour(int x, int y) const {
        auto off = static_cast<std::uint16_t>(y * 80 + x / 8);
        int bit = 7 - x % 8, c = 0;
        for (int p = 0; p < 4; ++p) c |= ((vga_.plane_byte(p, off) >> bit) & 1) << p;
        return c;
    }
    // The 8-bit colour of DAC register i as a frame shows it.
    pc::Rgb dac_rgb(int i) const {
        pc::DacEntry e = vga_.dac(i);
        return {pc::dac_to_8bit(e.red), pc::dac_to_8bit(e.green), pc::dac_to_8bit(e.blue)};
    }

    pc::Vga& vga_;
};

}  // namespace testing_pc
