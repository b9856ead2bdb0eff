// The 8253 programmable interval timer at ports 40h-43h, driven by the
// PC's 1 193 182 Hz clock. The input clock's edges fall on whole PIT clocks
// of machine time.
//
// Programming, as on the chip:
//   - A control word stops its channel: OUT goes high, the counter holds
//     and nothing is raised until a count is written. The count written
//     after it is loaded on the next input clock and counting starts there,
//     so the first rising edge of OUT comes one period of the new count
//     later.
//   - A count written without a control word while the channel counts does
//     not disturb the running period: mode 2 loads it at its next reload
//     (the end of the period), mode 3 at the end of the running half cycle.
//     The IRQ0 already due in mode 2 keeps its time; in mode 3 a count
//     written in the high half moves the next rising edge to the new low
//     half's end.
//
// Counting, for a count N (0 means 65 536):
//   - Mode 2, rate generator: the counter reads N, N-1, ... 1 and OUT is low
//     for the one input clock it reads 1; it rises at the reload, every N
//     clocks.
//   - Mode 3, square wave: the counter runs down by two per input clock,
//     twice a period, and OUT toggles each time it runs out. An even N reads
//     N, N-2, ... 2 in each half. An odd N loads N-1: the high half reads
//     N-1, ... 2, 0 ((N+1)/2 clocks: OUT falls one clock after the count
//     expires), the low half N-1, ... 2 ((N-1)/2 clocks). OUT rises every N
//     clocks.
//   - Modes 0, 1, 4 and 5 are counted as mode 2 (none of the programs uses
//     them); modes 6 and 7 are the chip's aliases of 2 and 3.
// Channel 2 counts only while its gate (port 61h bit 0) is high: a rising
// gate reloads the count on the next input clock, a falling one holds the
// counter and drives OUT high. Channels 0 and 1 have their gates tied high.
//
// Reading: the counter latch command (a control word with access bits 00)
// freezes the count until it has been read out in the channel's access mode
// (low then high byte, or the one byte); a second latch before that is
// ignored. Without a latch a read gives the count of that moment. A control
// word resets both byte pointers and drops a latch.
//
// Channel 0 raises IRQ0 on every rising edge of its OUT; when more than
// 100 ms worth of ticks are owed (a stall of the host), the excess is
// dropped and counted. Counter values are computed from machine time on
// demand, never ticked.
//
// Not modelled: the 8254's read-back command (this is an 8253), and the
// extra IRQ0 a control word raises on the chip when it drives a low OUT
// high (the programs write their control word and count together; the next
// IRQ0 comes one new period later).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/cpu/scheduler.h"
#include "pc/hw/bus.h"

namespace pc {

class Machine;

class Pit {
  public:
    explicit Pit(Machine& m);
    ~Pit();

    // The count last written to a channel (65 536 for 0).
    std::uint32_t divisor(int channel) const;
    Time period(int channel) const { return time_from_pit_clocks(divisor(channel)); }
    std::uint64_t ticks_raised() const { return ticks_raised_; }
    std::uint64_t ticks_dropped() const { return ticks_dropped_; }
    // Output level of channel 2 at machine time t (not before the last write).
    bool channel2_output(Time t) const;
    void set_channel2_gate(bool on, Time t);
    // Counting mode of a channel as last programmed (0-5; 6 and 7 as the
    // chip gives them, aliases of 2 and 3).
    std::uint8_t mode(int channel) const { return ch_[static_cast<std::size_t>(channel)].mode; }
    // Called when a count is written to channel 2 (for the speaker).
    std::function<void(std::uint32_t divisor)> on_channel2_divisor;
    // Called when a control word programs channel 2 (not for a latch): the
    // channel stops and waits for its new count, with this mode.
    std::function<void(std::uint8_t mode)> on_channel2_control;

  private:
    enum class Access : std::uint8_t { latch = 0, lobyte = 1, hibyte = 2, lohi = 3 };
    // The count that runs: N input clocks a period from `origin`, the
    // machine time of a rising edge of OUT (after a change of count in the
    // middle of a period, the time it would have risen for the new count).
    struct Wave {
        std::uint32_t n = 65536;
        Time origin = 0;
    };
    struct Channel {
        std::uint8_t mode = 3;
        Access access = Access::lohi;
        bool write_hi_next = false;
        bool read_hi_next = false;
        bool latched = false;
        std::uint16_t latch = 0;
        std::uint16_t pending_low = 0;
        std::uint32_t written = 65536;  // the count register, as last written
        bool armed = false;             // a count written since the last control word
        bool gate = true;
        Wave wave;
        bool pending = false;  // a count waiting for the end of a period or half
        Time pending_at = 0;
        Wave pending_wave;
        std::uint16_t held = 0;  // what the counter reads while it does not count
        bool counting() const { return armed && gate; }
    };
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t v);
    void control(int ch, std::uint8_t v);
    void write_count(int ch, std::uint32_t n);
    void start(Channel& c, Time t);
    static void settle(Channel& c, Time t);
    static const Wave& wave_at(const Channel& c, Time t);
    static std::uint16_t count_at(const Channel& c, Time t);
    static bool output_at(const Channel& c, Time t);
    static Time next_rise_after(const Channel& c, Time t);
    void schedule_tick0();
    void tick0();

    Machine& m_;
    std::array<Channel, 3> ch_{};
    Scheduler::Id tick_event_ = 0;
    Time next_tick_ = 0;
    std::uint64_t ticks_raised_ = 0;
    std::uint64_t ticks_dropped_ = 0;
    PortHandle ports_;
};

// Port 61h, system control port B: bit 0 timer 2 gate, bit 1 speaker data,
// bit 7 keyboard acknowledge (pulsed by keyboard handlers); reads give bit 4
// the refresh toggle (every 15 us) and bit 5 timer 2's output.
class SystemControl {
  public:
    explicit SystemControl(Machine& m);
    std::uint8_t value() const { return value_; }
    bool speaker_sounding() const { return (value_ & 0x03) == 0x03; }
    // Called when the bits written change: (old, new).
    std::function<void(std::uint8_t, std::uint8_t)> on_change;

  private:
    Machine& m_;
    std::uint8_t value_ = 0;
    PortHandle port_;
};

}  // namespace pc
