#include "pc/hw/pit.h"

#include "pc/hw/pic.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint16_t kPortCounter0 = 0x40;
constexpr std::uint16_t kPortControl = 0x43;
constexpr int kTimerLine = 0;
// Owed ticks beyond this much machine time are dropped (a host stall).
constexpr Time kMaxOwed = time_from_ms(100);

std::uint32_t count_value(std::uint16_t count) {
    return count == 0 ? 65536u : count;
}

}  // namespace

Pit::Pit(Machine& m) : m_(m) {
    // The BIOS programs channel 0 for 18.2 Hz (divisor 0 = 65 536) and
    // channel 2 for the beep tone.
    ch_[2].count = 1331;
    next_tick_ = period(0);
    tick_event_ = m_.scheduler().schedule(next_tick_, [this] { tick0(); });
    ports_ = m_.bus().map(kPortCounter0, 4,
                          {[this](std::uint16_t p) { return in(p); },
                           [this](std::uint16_t p, std::uint8_t v) { out(p, v); }});
}

Pit::~Pit() {
    m_.scheduler().cancel(tick_event_);
}

std::uint32_t Pit::divisor(int channel) const {
    return count_value(ch_[static_cast<std::size_t>(channel)].count);
}

void Pit::tick0() {
    Pic& pic = m_.pic();
    Time owed_limit = kMaxOwed / period(0);
    if (static_cast<Time>(pic.pending(kTimerLine)) > owed_limit) {
        ++ticks_dropped_;
    } else {
        pic.raise(kTimerLine);
        ++ticks_raised_;
    }
    // Re-arm from this tick's due time with the divisor now programmed.
    ch_[0].start = next_tick_;
    next_tick_ += period(0);
    tick_event_ = m_.scheduler().schedule(next_tick_, [this] { tick0(); });
}

void Pit::load_count(int ch, std::uint16_t count) {
    Channel& c = ch_[static_cast<std::size_t>(ch)];
    c.count = count;
    if (ch == 2) {
        c.start = m_.now();
        if (on_channel2_divisor) on_channel2_divisor(count_value(count));
    }
    // Channel 0 picks the new divisor up at its next period (tick0).
}

std::uint16_t Pit::current_count(int ch) const {
    const Channel& c = ch_[static_cast<std::size_t>(ch)];
    Time per = time_from_pit_clocks(count_value(c.count));
    Time elapsed = m_.now() - c.start;
    if (elapsed < 0) elapsed = 0;
    Time into = elapsed % per;
    // A linear down-count over the period (mode 2's view; mode 3 counts by
    // two over each half, which no program here relies on).
    auto left = static_cast<std::uint32_t>((per - into) / kClocksPerPitClock);
    return static_cast<std::uint16_t>(left & 0xFFFF);
}

bool Pit::channel2_output(Time t) const {
    if (!gate2_) return true;  // output stays high while the gate is low
    Time per = period(2);
    Time into = (t - gate2_since_) % per;
    if (into < 0) into += per;
    return into < (per + 1) / 2;  // mode 3: high for the first half
}

void Pit::set_channel2_gate(bool on, Time t) {
    if (on && !gate2_) gate2_since_ = t;
    gate2_ = on;
}

std::uint8_t Pit::in(std::uint16_t port) {
    if (port == kPortControl) return 0xFF;
    int n = port - kPortCounter0;
    Channel& c = ch_[static_cast<std::size_t>(n)];
    std::uint16_t v = c.latched ? c.latch : current_count(n);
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
        Channel& c = ch_[static_cast<std::size_t>(n)];
        auto access = static_cast<Access>((v >> 4) & 3);
        if (access == Access::latch) {
            c.latch = current_count(n);
            c.latched = true;
            c.read_hi_next = false;
            return;
        }
        c.access = access;
        c.mode = static_cast<std::uint8_t>((v >> 1) & 7);
        c.write_hi_next = false;
        c.read_hi_next = false;
        if (n == 2 && on_channel2_control) on_channel2_control(c.mode);
        return;
    }
    int n = port - kPortCounter0;
    Channel& c = ch_[static_cast<std::size_t>(n)];
    switch (c.access) {
        case Access::lobyte:
            load_count(n, v);
            break;
        case Access::hibyte:
            load_count(n, static_cast<std::uint16_t>(v << 8));
            break;
        default:
            if (!c.write_hi_next) {
                c.pending_low = v;
                c.write_hi_next = true;
            } else {
                c.write_hi_next = false;
                load_count(n, static_cast<std::uint16_t>(c.pending_low | (v << 8)));
            }
            break;
    }
}

SystemControl::SystemControl(Machine& m) : m_(m) {
    port_ = m_.bus().map(0x61, 1,
                         {[this](std::uint16_t) {
                              Time t = m_.now();
                              // Refresh request toggles every 15 us.
                              bool refresh = (t / time_from_us(15)) & 1;
                              bool out2 = m_.pit().channel2_output(t);
                              return static_cast<std::uint8_t>(
                                  (value_ & 0x0F) | (refresh ? 0x10 : 0) | (out2 ? 0x20 : 0));
                          },
                          [this](std::uint16_t, std::uint8_t v) {
                              std::uint8_t old = value_;
                              value_ = v;
                              if ((old ^ v) & 0x01) m_.pit().set_channel2_gate(v & 0x01, m_.now());
                              if (old != v && on_change) on_change(old, v);
                          }});
}

}  // namespace pc
