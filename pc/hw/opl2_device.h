// The OPL2 on the ISA bus, as an AdLib card or a Sound Blaster's FM part
// presents it: port 388h takes the register index on writes and gives the
// status on reads; port 389h takes the data.
//
// Sound: before a data write is applied at machine time t, the core renders
// every sample up to the sample at t, so a write is heard from its own
// sample on whichever clock runs the machine. The mixer takes the rendered
// samples with render_to(now) and pull(). Until the first register write
// the chip is as it powered on and every sample is 0: the core does not run
// and the count of samples goes on (pending() stays 0).
//
// Timers: timer 1 counts in 80 us steps and timer 2 in 320 us steps (the
// application manual's resolutions) from the loaded value up to 256, then
// reload and count on. Their flags are computed from machine time when the
// status is read or register 04h is written, never ticked. A running,
// unmasked timer whose flag is still clear keeps one scheduler event at its
// next overflow, so a program polling the status while it waits idles the
// virtual clock forward to exactly that time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pc/cpu/scheduler.h"
#include "pc/cpu/time.h"
#include "pc/hw/bus.h"
#include "pc/hw/fm_core.h"

namespace pc {

class Machine;

// Status register (port 388h read).
namespace opl2_status {
inline constexpr std::uint8_t kIrq = 0x80;     // either timer flag is set
inline constexpr std::uint8_t kTimer1 = 0x40;  // timer 1 overflowed
inline constexpr std::uint8_t kTimer2 = 0x20;  // timer 2 overflowed
// Bits 2 and 1 read as ones on the YM3812 (an OPL3 reads zeros there, which
// is how programs tell the two apart).
inline constexpr std::uint8_t kOpl2Id = 0x06;
}  // namespace opl2_status

class Opl2Device {
  public:
    static constexpr std::uint16_t kIndexPort = 0x388;
    static constexpr std::uint16_t kDataPort = 0x389;
    static constexpr std::int64_t kTimer1StepUs = 80;
    static constexpr std::int64_t kTimer2StepUs = 320;
    // Samples kept for the mixer at most; older ones are dropped (and
    // counted) when nobody pulls, so a run without audio output stays small.
    static constexpr std::size_t kMaxPending = kOplNativeRate * 2;

    using WriteObserver = std::function<void(Time, std::uint8_t reg, std::uint8_t value)>;

    // Maps 388h-389h on the machine's bus; without a core, our Opl2.
    explicit Opl2Device(Machine& m, std::unique_ptr<FmCore> core = nullptr);
    ~Opl2Device();
    Opl2Device(const Opl2Device&) = delete;
    Opl2Device& operator=(const Opl2Device&) = delete;

    // Called on every register write (data port), with its machine time.
    void set_write_observer(WriteObserver observer) { observer_ = std::move(observer); }

    // Renders every sample before machine time t (up to the sample at t).
    void render_to(Time t);
    // Moves up to `max` rendered samples to out; returns how many.
    std::size_t pull(std::int16_t* out, std::size_t max);
    std::size_t pending() const { return pending_.size() - pending_head_; }
    std::uint64_t dropped() const { return dropped_; }
    // Index of the next sample the core will render.
    std::int64_t next_sample() const { return next_sample_; }
    // A register was written: until then the chip is as it powered on,
    // every operator silent at phase 0, so every sample is exactly 0.
    bool written() const { return written_; }
    // Whether anybody listens (on by default). Unheard, the core renders
    // nothing: the sample count runs on and nothing is kept, so a run whose
    // sound goes nowhere spends nothing on it. The timers and the status
    // do not depend on it. Heard again, the core goes on from the state it
    // was left in, at the sample for now.
    void set_heard(bool heard);
    // The core is at rest (FmCore::at_rest): nothing to hear until the
    // next register write, which calls the wake function (after it is
    // applied).
    bool at_rest() const { return core_->at_rest(); }
    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

    // The status register as the chip would give it at time t.
    std::uint8_t status(Time t);
    std::uint8_t index() const { return index_; }
    FmCore& core() { return *core_; }

  private:
    struct Timer {
        std::int64_t step_us = 0;  // one count, in microseconds
        std::uint8_t value = 0;    // reload value (02h or 03h)
        bool running = false;
        bool masked = false;
        bool flag = false;
        Time next = 0;  // next overflow while running
        // From the loaded value up to 256, converted once so that steps of
        // a fraction of a machine clock do not add up.
        Time period() const { return time_from_us(step_us * (256 - value)); }
    };

    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);
    void write_register(Time t, std::uint8_t reg, std::uint8_t value);
    void write_timer_control(Time t, std::uint8_t value);
    void settle(Time t);
    static void settle(Timer& timer, Time t);
    void arm();

    Machine& m_;
    std::unique_ptr<FmCore> core_;
    std::uint8_t index_ = 0;
    std::int64_t next_sample_ = 0;
    std::vector<std::int16_t> pending_;
    std::size_t pending_head_ = 0;
    std::uint64_t dropped_ = 0;
    bool written_ = false;
    bool heard_ = true;
    Timer timer1_, timer2_;
    Scheduler::Id event_ = 0;
    bool armed_ = false;
    WriteObserver observer_;
    std::function<void()> wake_;
    PortHandle ports_;
};

}  // namespace pc
