// The 8253 programmable interval timer at ports 40h-43h, driven by the
// PC's 1 193 182 Hz clock.
//
// Channel 0 raises IRQ0 once per period (1 193 182 / divisor Hz; a divisor
// of 0 means 65 536). A divisor written while the channel runs takes effect
// from the next period: the tick already scheduled keeps its time. Every
// tick is requested at the interrupt controller; when more than 100 ms worth
// of ticks are owed (a stall of the host), the excess is dropped and counted.
// Channel 2 feeds the speaker; its gate and the speaker data bit live in
// port 61h (SystemControl). Counter values are computed from machine time on
// demand, never ticked.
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

    // Divisor of a channel as programmed (65 536 for 0).
    std::uint32_t divisor(int channel) const;
    Time period(int channel) const { return time_from_pit_clocks(divisor(channel)); }
    std::uint64_t ticks_raised() const { return ticks_raised_; }
    std::uint64_t ticks_dropped() const { return ticks_dropped_; }
    // Output level of channel 2 (square wave) at machine time t, when gated.
    bool channel2_output(Time t) const;
    void set_channel2_gate(bool on, Time t);
    // Counting mode of a channel as last programmed (0-5; 6 and 7 as the
    // chip gives them, aliases of 2 and 3).
    std::uint8_t mode(int channel) const { return ch_[static_cast<std::size_t>(channel)].mode; }
    // Called when the divisor of channel 2 changes (for the speaker).
    std::function<void(std::uint32_t divisor)> on_channel2_divisor;
    // Called when a control word programs channel 2 (not for a latch): the
    // channel stops and waits for its new count, with this mode.
    std::function<void(std::uint8_t mode)> on_channel2_control;

  private:
    enum class Access : std::uint8_t { latch = 0, lobyte = 1, hibyte = 2, lohi = 3 };
    struct Channel {
        std::uint16_t count = 0;  // 0 means 65 536
        std::uint8_t mode = 3;
        Access access = Access::lohi;
        bool write_hi_next = false;
        bool read_hi_next = false;
        bool latched = false;
        std::uint16_t latch = 0;
        std::uint16_t pending_low = 0;
        Time start = 0;  // machine time the current count started
    };
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t v);
    void load_count(int ch, std::uint16_t count);
    std::uint16_t current_count(int ch) const;
    void tick0();

    Machine& m_;
    std::array<Channel, 3> ch_{};
    Scheduler::Id tick_event_ = 0;
    Time next_tick_ = 0;
    std::uint64_t ticks_raised_ = 0;
    std::uint64_t ticks_dropped_ = 0;
    bool gate2_ = false;
    Time gate2_since_ = 0;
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
