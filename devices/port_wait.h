// Bounded waits on a card's status bit, measured in time rather than in
// reads: the elapsed time is read from channel 0 of the system timer (8253).
// The BIOS and the sequencer both program channel 0 in mode 3 (square wave,
// control word 36h), in which the counter runs down by two per input clock
// (1 193 182 Hz) from the divisor rounded down to even, twice a period; so
// a fall of the count by d is d / 2 input clocks. The sequencer raises the
// timer rate while a song plays, so it tells this module the divisor it
// programs (port_wait_set_timer_divisor).
//
// Used where a card that never gets ready would otherwise hold the program
// for ever, above all inside the timer interrupt.
#pragma once

#include <cstdint>

// The BIOS programs channel 0 with a count of 0, which the chip takes as 65536.
inline constexpr std::uint32_t kPortWaitBiosDivisor = 65536;
// Input clocks of the 8253 in 2 ms (1 193 182 Hz x 0.002, rounded up): the time
// a card gets to take one byte before the byte is dropped.
inline constexpr std::uint32_t kPortWaitByteLimit = 2387;

// The divisor channel 0 runs with now (1..65536; 0 counts as 65536).
extern std::uint32_t port_wait_timer_divisor;

// Puts the module's state back to its start values.
void port_wait_reset();
void port_wait_set_timer_divisor(std::uint32_t divisor);

// A stopwatch on channel 0. Read it more often than every half period of
// the timer (3.9 ms at the fast rate), as a polling loop does.
struct PortWaitClock {
    std::uint32_t last;    // the count at the previous reading
    std::uint32_t counts;  // how far the counter has run down since the start
};
void port_wait_clock_start(PortWaitClock* clock);
// Input clocks since port_wait_clock_start.
std::uint32_t port_wait_clock_elapsed(PortWaitClock* clock);

// Reads `port` until the bits of `mask` are all clear. 1 when they cleared,
// 0 when `limit` timer input clocks went by first. The first read is made
// before any time is measured, so a ready card costs one read.
int port_wait_clear(std::uint16_t port, std::uint8_t mask, std::uint32_t limit);
