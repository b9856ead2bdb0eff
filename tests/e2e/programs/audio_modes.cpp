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

}  // namespace

TESTPROG_MODE("tone", tone_mode);
