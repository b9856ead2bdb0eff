#include "devices/port_wait.h"

#include "pc/pc.h"

std::uint32_t port_wait_timer_divisor = kPortWaitBiosDivisor;

namespace {

constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint16_t kPitControl = 0x43;
// Control word 00h: channel 0, counter latch command (access bits 00).
constexpr std::uint8_t kLatchChannel0 = 0x00;

std::uint32_t read_channel0() {
    pc::outp(kPitControl, kLatchChannel0);
    std::uint32_t lo = pc::inp(kPitChannel0);
    std::uint32_t hi = pc::inp(kPitChannel0);
    std::uint32_t count = (hi << 8) | lo;
    return count == 0 ? 65536u : count;
}

}  // namespace

void port_wait_reset() {
    port_wait_timer_divisor = kPortWaitBiosDivisor;
}

void port_wait_set_timer_divisor(std::uint32_t divisor) {
    port_wait_timer_divisor = divisor == 0 ? kPortWaitBiosDivisor : divisor;
}

int port_wait_clear(std::uint16_t port, std::uint8_t mask, std::uint32_t limit) {
    if ((pc::inp(port) & mask) == 0) return 1;
    std::uint32_t elapsed = 0;
    std::uint32_t last = read_channel0();
    for (;;) {
        if ((pc::inp(port) & mask) == 0) return 1;
        std::uint32_t now = read_channel0();
        // The counter runs down and reloads with the divisor: a larger value
        // than the last one means it went through a reload in between.
        elapsed += now <= last ? last - now : last + (port_wait_timer_divisor - now);
        last = now;
        if (elapsed >= limit) return 0;
        pc::relax();
    }
}
