#include "devices/port_wait.h"

#include "pc/pc.h"

std::uint32_t port_wait_timer_divisor = kPortWaitBiosDivisor;

namespace {

constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint16_t kPitControl = 0x43;
// Control word 00h: channel 0, counter latch command (access bits 00).
constexpr std::uint8_t kLatchChannel0 = 0x00;
// Mode 3 counts down by two per input clock.
constexpr std::uint32_t kCountsPerClock = 2;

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

void port_wait_clock_start(PortWaitClock* clock) {
    clock->last = read_channel0();
    clock->counts = 0;
}

std::uint32_t port_wait_clock_elapsed(PortWaitClock* clock) {
    std::uint32_t now = read_channel0();
    // Each half period counts down from the divisor rounded down to even; a
    // larger value than the last one means a reload came in between.
    const std::uint32_t reload = port_wait_timer_divisor & ~1u;
    clock->counts += now <= clock->last ? clock->last - now : clock->last + reload - now;
    clock->last = now;
    return clock->counts / kCountsPerClock;
}

int port_wait_clear(std::uint16_t port, std::uint8_t mask, std::uint32_t limit) {
    if ((pc::inp(port) & mask) == 0) return 1;
    PortWaitClock clock;
    port_wait_clock_start(&clock);
    for (;;) {
        if ((pc::inp(port) & mask) == 0) return 1;
        if (port_wait_clock_elapsed(&clock) >= limit) return 0;
        pc::relax();
    }
}
