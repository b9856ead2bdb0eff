// Machine time: a 64-bit count of machine clocks.
//
// One machine clock is a sixteenth of a PIT input clock (1 193 182 Hz), so
// every timer period (divisor x 16) and every cost of the virtual clock model
// is a whole number of clocks, and periodic events never drift. Conversions
// to and from seconds, microseconds or sample positions happen only at the
// edges, through the helpers below.
#pragma once

#include <cstdint>

namespace pc {

using Time = std::int64_t;

inline constexpr std::int64_t kPitHz = 1'193'182;
inline constexpr std::int64_t kClocksPerPitClock = 16;
inline constexpr std::int64_t kClockHz = kPitHz * kClocksPerPitClock;

constexpr Time time_from_pit_clocks(std::int64_t n) {
    return n * kClocksPerPitClock;
}
// Conversions into machine time round up and those out of it round down, so
// a time given in whole microseconds comes back unchanged.
constexpr Time time_from_us(std::int64_t us) {
    return (us * kClockHz + 999'999) / 1'000'000;
}
constexpr Time time_from_ms(std::int64_t ms) {
    return (ms * kClockHz + 999) / 1'000;
}
constexpr std::int64_t us_from_time(Time t) {
    return t * 1'000'000 / kClockHz;
}
constexpr std::int64_t ns_from_time(Time t) {
    return (t / kClockHz) * 1'000'000'000 + (t % kClockHz) * 1'000'000'000 / kClockHz;
}
constexpr Time time_from_ns(std::int64_t ns) {
    return (ns / 1'000'000'000) * kClockHz +
           ((ns % 1'000'000'000) * kClockHz + 999'999'999) / 1'000'000'000;
}
// Index of the sample at machine time t for a stream of `rate` samples a second.
constexpr std::int64_t sample_at(Time t, std::int64_t rate) {
    return (t / kClockHz) * rate + (t % kClockHz) * rate / kClockHz;
}
// Machine time of sample n of a stream of `rate` samples a second.
constexpr Time time_of_sample(std::int64_t n, std::int64_t rate) {
    return (n / rate) * kClockHz + (n % rate) * kClockHz / rate;
}

// Costs of the virtual clock model: roughly a 486 on the ISA bus.
inline constexpr Time kCostPort = 19;        // a port access, about 1 us
inline constexpr Time kCostService = 19;     // a BIOS, DOS or driver service
inline constexpr Time kCostVideoMemory = 4;  // a video-memory access, about 0.2 us
inline constexpr Time kCostMemory = 1;       // a peek or poke of conventional memory

}  // namespace pc
