/*
 * Keeps each of three timer channels as a wave, a count and the machine time of a rising edge, and
 * works out counter and output from the time asked for. Port writes reach control(), which stops a
 * channel, or write_count(), which starts it or leaves a new wave pending until the running period
 * or half ends. Readers see a due pending wave through wave_at(); settle() makes it the current
 * one and must run before code uses c.wave directly. Channel 0 also keeps one scheduler event for
 * its next rising edge, and SystemControl passes the gate bit of port 61h to channel 2.
 */
#include "pc/hw/pit.h"

#include "pc/hw/pic.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint16_t kPortCounter0 = 0x40;
constexpr std::uint16_t kPortControl = 0x43;
constexpr int kTimerLine = 0;
constexpr int kSpeakerChannel = 2;
// Owed ticks beyond this much machine time are dropped (a host stall).
constexpr Time kMaxOwed = time_from_ms(100);
// The BIOS's counts: channel 0 at 18.2 Hz, channel 1 the memory refresh
// request every 15 us (mode 2, 18), channel 2 the beep tone.
constexpr std::uint32_t kBiosCount0 = 65536;
constexpr std::uint32_t kBiosCount1 = 18;
constexpr std::uint32_t kBiosCount2 = 1331;

std::uint32_t count_value(std::uint16_t count) {
    return count == 0 ? 65536u : count;
}

bool is_square_wave(std::uint8_t mode) {
    return (mode & 3) == 3;  // modes 3 and 7
}

// Clocks of a period that OUT stays high.
std::uint32_t high_clocks(std::uint8_t mode, std::uint32_t n) {
    // The odd clock goes to the high part: 1331 is high for 666 clocks and low for 665.
    if (is_square_wave(mode)) return (n + 1) / 2;
    // A count of 1 stays high throughout; n - 1 would leave it no high clock.
    return n > 1 ? n - 1 : n;
}

// The first edge of the input clock after machine time t, where a count
// written at t is loaded.
Time next_clock_edge(Time t) {
    // Strictly after t: a write exactly on an edge is loaded one whole PIT clock later.
    return (t / kClocksPerPitClock + 1) * kClocksPerPitClock;
}

}  // namespace

Pit::Pit(Machine& m) : m_(m) {
    const std::array<std::uint32_t, 3> counts{kBiosCount0, kBiosCount1, kBiosCount2};
    for (std::size_t i = 0; i < ch_.size(); ++i) {
        Channel& c = ch_[i];
        c.written = counts[i];
        c.armed = true;
        // Set directly rather than through start(), so the waves begin at time 0 and not one input
        // clock later.
        c.wave = Wave{counts[i], 0};
    }
    ch_[1].mode = 2;
    ch_[kSpeakerChannel].gate = false;  // port 61h starts with the gate low
    next_tick_ = next_rise_after(ch_[0], 0);
    tick_event_ = m_.scheduler().schedule(next_tick_, [this] { tick0(); });
    ports_ = m_.bus().map(kPortCounter0, 4,
                          {[this](std::uint16_t p) { return in(p); },
                           [this](std::uint16_t p, std::uint8_t v) { out(p, v); }});
}

Pit::~Pit() {
    // The scheduled callback holds this object's address, so it must not outlive it.
    m_.scheduler().cancel(tick_event_);
}

std::uint32_t Pit::divisor(int channel) const {
    return ch_[static_cast<std::size_t>(channel)].written;
}

// Lets const readers see a pending wave that is due without changing the channel.
const Pit::Wave& Pit::wave_at(const Channel& c, Time t) {
    return c.pending && t >= c.pending_at ? c.pending_wave : c.wave;
}

void Pit::settle(Channel& c, Time t) {
    if (c.pending && t >= c.pending_at) {
        c.wave = c.pending_wave;
        c.pending = false;
    }
}

std::uint16_t Pit::count_at(const Channel& c, Time t) {
    const Wave& w = wave_at(c, t);
    // Between a start and its load edge the counter still shows the held value.
    if (!c.counting() || t < w.origin) return c.held;
    const auto p = static_cast<std::uint32_t>(((t - w.origin) / kClocksPerPitClock) % w.n);
    std::uint32_t v;
    if (is_square_wave(c.mode)) {
        // Two down-counts of a period, each from N rounded down to even.
        const std::uint32_t half = (w.n + 1) / 2;
        // For N = 5, half is 3 and p = 0 to 4 reads 4, 2, 0, 4, 2.
        v = (w.n & ~1u) - 2 * (p < half ? p : p - half);
    } else {
        v = w.n - p;
    }
    // A full count of 65536 does not fit the 16-bit counter and reads as 0.
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

bool Pit::output_at(const Channel& c, Time t) {
    const Wave& w = wave_at(c, t);
    if (!c.counting() || t < w.origin) return true;
    const auto p = static_cast<std::uint32_t>(((t - w.origin) / kClocksPerPitClock) % w.n);
    return p < high_clocks(c.mode, w.n);
}

Time Pit::next_rise_after(const Channel& c, Time t) {
    const Wave& w = wave_at(c, t);
    const Time per = time_from_pit_clocks(w.n);
    // The result is strictly later than t, which tick0() relies on: given the edge just handled,
    // it gets the following one. Before the origin, the first rise is a full period after it.
    Time rise = t < w.origin ? w.origin + per : w.origin + per * ((t - w.origin) / per + 1);
    // A count loaded at the end of this high half rises at the end of its
    // own low half instead.
    if (c.pending && c.pending_at > t && rise > c.pending_at)
        rise = c.pending_wave.origin + time_from_pit_clocks(c.pending_wave.n);
    return rise;
}

void Pit::start(Channel& c, Time t) {
    c.wave = Wave{c.written, next_clock_edge(t)};
    c.pending = false;
}

void Pit::schedule_tick0() {
    // Cancelling first keeps at most one tick event alive, whichever write led here.
    m_.scheduler().cancel(tick_event_);
    tick_event_ = 0;
    if (!ch_[0].counting()) return;
    next_tick_ = next_rise_after(ch_[0], m_.now());
    tick_event_ = m_.scheduler().schedule(next_tick_, [this] { tick0(); });
}

void Pit::tick0() {
    Channel& c = ch_[0];
    const Time due = next_tick_;
    // Settled at the due time, so the limit below uses the period that begins at this edge.
    settle(c, due);
    Pic& pic = m_.pic();
    // The limit is in whole periods: 65536 clocks last about 55 ms, so it is 1, and a tick is
    // dropped once more than one is pending.
    Time owed_limit = kMaxOwed / time_from_pit_clocks(c.wave.n);
    if (static_cast<Time>(pic.pending(kTimerLine)) > owed_limit) {
        ++ticks_dropped_;
    } else {
        pic.raise(kTimerLine);
        ++ticks_raised_;
    }
    // Re-armed from this edge's due time, never from now, so no drift.
    next_tick_ = next_rise_after(c, due);
    tick_event_ = m_.scheduler().schedule(next_tick_, [this] { tick0(); });
}

void Pit::write_count(int ch, std::uint32_t n) {
    Channel& c = ch_[static_cast<std::size_t>(ch)];
    const Time t = m_.now();
    settle(c, t);
    c.written = n;
    if (!c.armed) {
        // The first count after a control word starts the channel afresh.
        c.armed = true;
        // With the gate low the count only waits in c.written; set_channel2_gate() starts it when
        // the gate rises.
        if (c.gate) start(c, t);
    } else if (c.counting()) {
        if (t < c.wave.origin) {
            c.wave.n = n;  // not loaded yet: the newer count is loaded instead
        } else {
            // Loaded at the next reload: the period's end, or in mode 3 the
            // end of the running half.
            const Time per = time_from_pit_clocks(c.wave.n);
            // Taken from the wave still running, so a second write in the same half replaces the
            // pending count without moving its load time.
            const Time period_start = c.wave.origin + per * ((t - c.wave.origin) / per);
            const Time fall = period_start + time_from_pit_clocks(high_clocks(c.mode, c.wave.n));
            c.pending = true;
            if (is_square_wave(c.mode) && t < fall) {
                c.pending_at = fall;
                // The origin is set back so that the new wave also falls at this moment. Going
                // from 100 to 40 clocks, the fall is at clock 50, the origin at 30 and the next
                // rise at 70 instead of 100.
                c.pending_wave = Wave{n, fall - time_from_pit_clocks(high_clocks(c.mode, n))};
            } else {
                c.pending_at = period_start + per;
                c.pending_wave = Wave{n, c.pending_at};
            }
        }
    }
    // A count written in the high half of mode 3 moves the next rise, so the event must be placed
    // again.
    if (ch == 0) schedule_tick0();
    if (ch == kSpeakerChannel && on_channel2_divisor) on_channel2_divisor(n);
}

void Pit::control(int ch, std::uint8_t v) {
    Channel& c = ch_[static_cast<std::size_t>(ch)];
    const Time t = m_.now();
    auto access = static_cast<Access>((v >> 4) & 3);
    // A latch command returns before mode, access or byte order is touched, so counting goes on
    // undisturbed.
    if (access == Access::latch) {
        if (!c.latched) {
            c.latch = count_at(c, t);
            c.latched = true;
        }
        return;
    }
    // Must come before armed and mode change: once the channel is not counting, count_at() just
    // returns the old held value.
    c.held = count_at(c, t);
    c.armed = false;
    c.pending = false;
    c.latched = false;
    c.access = access;
    c.mode = static_cast<std::uint8_t>((v >> 1) & 7);
    c.write_hi_next = false;
    c.read_hi_next = false;
    // The channel is no longer armed, so this only removes the tick event; the next count brings
    // it back.
    if (ch == 0) schedule_tick0();
    if (ch == kSpeakerChannel && on_channel2_control) on_channel2_control(c.mode);
}

bool Pit::channel2_output(Time t) const {
    return output_at(ch_[kSpeakerChannel], t);
}

void Pit::set_channel2_gate(bool on, Time t) {
    Channel& c = ch_[kSpeakerChannel];
    // Writing the same gate level again must not restart the period.
    if (on == c.gate) return;
    settle(c, t);
    if (on) {
        c.gate = true;
        // Without a count since the last control word there is nothing to start; write_count()
        // does it later.
        if (c.armed) start(c, t);
    } else {
        // Sampled while the gate is still high, since count_at() returns held afterwards.
        c.held = count_at(c, t);
        c.gate = false;
    }
}

std::uint8_t Pit::in(std::uint16_t port) {
    if (port == kPortControl) return 0xFF;
    int n = port - kPortCounter0;
    Channel& c = ch_[static_cast<std::size_t>(n)];
    std::uint16_t v = c.latched ? c.latch : count_at(c, m_.now());
    std::uint8_t out;
    switch (c.access) {
        case Access::lobyte:
            out = static_cast<std::uint8_t>(v);
            c.latched = false;
            break;
        case Access::hibyte:
            out = static_cast<std::uint8_t>(v >> 8);
            c.latched = false;
            break;
        // Unlatched, each byte comes from the count at its own read, so the two may belong to
        // different counts. A latch supplies both and is released only after the high byte.
        default:
            out = c.read_hi_next ? static_cast<std::uint8_t>(v >> 8) : static_cast<std::uint8_t>(v);
            if (c.read_hi_next) c.latched = false;
            c.read_hi_next = !c.read_hi_next;
            break;
    }
    return out;
}

void Pit::out(std::uint16_t port, std::uint8_t v) {
    if (port == kPortControl) {
        int n = v >> 6;
        if (n == 3) return;  // read-back command: 8254 only
        control(n, v);
        return;
    }
    int n = port - kPortCounter0;
    Channel& c = ch_[static_cast<std::size_t>(n)];
    switch (c.access) {
        case Access::lobyte:
            write_count(n, count_value(v));
            break;
        case Access::hibyte:
            // The low byte is taken as 0: 12h gives 1200h, and 0 gives 65536.
            write_count(n, count_value(static_cast<std::uint16_t>(v << 8)));
            break;
        default:
            if (!c.write_hi_next) {
                // The low byte alone changes nothing in the count; write_count() runs only when
                // the high byte completes it.
                c.pending_low = v;
                c.write_hi_next = true;
            } else {
                c.write_hi_next = false;
                write_count(n, count_value(static_cast<std::uint16_t>(c.pending_low | (v << 8))));
            }
            break;
    }
}

SystemControl::SystemControl(Machine& m) : m_(m) {
    port_ = m_.bus().map(0x61, 1,
                         {[this](std::uint16_t) {
                              // One time serves both bits. The refresh bit comes straight from
                              // machine time, not from channel 1: 0 during the first 15 us, 1
                              // during the next.
                              Time t = m_.now();
                              // Refresh request toggles every 15 us.
                              bool refresh = (t / time_from_us(15)) & 1;
                              bool out2 = m_.pit().channel2_output(t);
                              return static_cast<std::uint8_t>(
                                  (value_ & 0x0F) | (refresh ? 0x10 : 0) | (out2 ? 0x20 : 0));
                          },
                          [this](std::uint16_t, std::uint8_t v) {
                              std::uint8_t old = value_;
                              // Stored before the calls below, so a callback that asks for value()
                              // gets the new bits.
                              value_ = v;
                              // The gate changes before on_change runs, so the observer finds
                              // channel 2 already started or stopped.
                              if ((old ^ v) & 0x01) m_.pit().set_channel2_gate(v & 0x01, m_.now());
                              if (old != v && on_change) on_change(old, v);
                          }});
}

}  // namespace pc
