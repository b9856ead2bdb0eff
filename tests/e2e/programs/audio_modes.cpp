// Sound modes of the test program.
#include <cstdint>
#include <cstdlib>

#include "modes.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"

namespace {

// tone DIVISOR MS: the speaker sounds PIT channel 2 in mode 3 at that
// divisor for MS milliseconds, after 50 ms of silence, then stops.
int tone_mode(int argc, char** argv) {
    if (argc < 4) return 2;
    auto divisor = static_cast<std::uint16_t>(std::atoi(argv[2]));
    unsigned ms = static_cast<unsigned>(std::atoi(argv[3]));
    pc::delay(50);
    pc::outp(0x43, 0xB6);
    pc::outp(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::outp(0x42, static_cast<std::uint8_t>(divisor >> 8));
    std::uint8_t v = pc::inp(0x61);
    pc::outp(0x61, static_cast<std::uint8_t>(v | 0x03));
    pc::delay(ms);
    pc::outp(0x61, static_cast<std::uint8_t>(v & ~0x03));
    pc::delay(50);
    return 0;
}

void fm_write(std::uint8_t reg, std::uint8_t value) {
    pc::outp(0x388, reg);
    for (int i = 0; i < 5; ++i) pc::inp(0x388);
    pc::outp(0x389, value);
    for (int i = 0; i < 34; ++i) pc::inp(0x388);
}

// fm MS: a sine on FM channel 0 (additive, modulator silent), F-number 580
// in block 4 (439.98 Hz), for MS milliseconds after 50 ms of silence.
int fm_mode(int argc, char** argv) {
    if (argc < 3) return 2;
    unsigned ms = static_cast<unsigned>(std::atoi(argv[2]));
    const std::uint8_t patch[][2] = {
        {0x20, 0x21}, {0x23, 0x21},  // sustaining, multiplier 1
        {0x40, 0x3F}, {0x43, 0x00},  // modulator silent, carrier loudest
        {0x60, 0xF0}, {0x63, 0xF0},  // fastest attack, no decay
        {0x80, 0x00}, {0x83, 0x00},  // sustain at the top
        {0xC0, 0x01},                // additive
    };
    for (const auto& w : patch) fm_write(w[0], w[1]);
    pc::delay(50);
    fm_write(0xA0, 0x44);
    fm_write(0xB0, 0x32);  // key on, block 4, F-number high bits 2
    pc::delay(ms);
    fm_write(0xB0, 0x12);
    pc::delay(50);
    return 0;
}

}  // namespace

TESTPROG_MODE("tone", tone_mode);
TESTPROG_MODE("fm", fm_mode);
