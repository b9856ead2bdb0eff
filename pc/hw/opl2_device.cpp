#include "pc/hw/opl2_device.h"

#include <algorithm>

#include "pc/hw/opl2.h"
#include "pc/machine.h"

namespace pc {

namespace {

using opl2_reg::kIrqReset;
using opl2_reg::kMaskTimer1;
using opl2_reg::kMaskTimer2;
using opl2_reg::kStartTimer1;
using opl2_reg::kStartTimer2;

// Samples rendered in one go when catching up; a long gap is rendered in
// pieces so that only kMaxPending of it is kept.
constexpr std::size_t kChunk = 4096;

}  // namespace

Opl2Device::Opl2Device(Machine& m, std::unique_ptr<FmCore> core)
    : m_(m), core_(core ? std::move(core) : std::make_unique<Opl2>()) {
    next_sample_ = sample_at(m_.now(), kOplNativeRate);
    timer1_.step_us = kTimer1StepUs;
    timer2_.step_us = kTimer2StepUs;
    ports_ = m_.bus().map(kIndexPort, 2,
                          PortHandlers{[this](std::uint16_t p) { return in(p); },
                                       [this](std::uint16_t p, std::uint8_t v) { out(p, v); }});
}

Opl2Device::~Opl2Device() {
    if (armed_) m_.scheduler().cancel(event_);
}

std::uint8_t Opl2Device::in(std::uint16_t port) {
    // Only the index port answers reads; the data port is write-only.
    if (port != kIndexPort) return 0xFF;
    return status(m_.now());
}

void Opl2Device::out(std::uint16_t port, std::uint8_t value) {
    if (port == kIndexPort) {
        index_ = value;
    } else {
        write_register(m_.now(), index_, value);
    }
}

void Opl2Device::set_heard(bool heard) {
    if (heard && !heard_) render_to(m_.now());  // the count catches up
    heard_ = heard;
}

void Opl2Device::render_to(Time t) {
    std::int64_t target = sample_at(t, kOplNativeRate);
    // Before the first write every sample is 0, and unheard none is wanted:
    // the count runs on, the core does not run.
    if (!heard_ || !written_) {
        next_sample_ = std::max(next_sample_, target);
        return;
    }
    while (next_sample_ < target) {
        auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(target - next_sample_, static_cast<std::int64_t>(kChunk)));
        if (pending_head_ > 0 && pending_head_ >= pending_.size() / 2) {
            pending_.erase(pending_.begin(),
                           pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_));
            pending_head_ = 0;
        }
        std::size_t at = pending_.size();
        pending_.resize(at + n);
        core_->generate(pending_.data() + at, n);
        next_sample_ += static_cast<std::int64_t>(n);
        if (pending() > kMaxPending) {
            std::size_t excess = pending() - kMaxPending;
            pending_head_ += excess;
            dropped_ += excess;
        }
    }
}

std::size_t Opl2Device::pull(std::int16_t* out, std::size_t max) {
    std::size_t n = std::min(max, pending());
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_), n, out);
    pending_head_ += n;
    if (pending_head_ == pending_.size()) {
        pending_.clear();
        pending_head_ = 0;
    }
    return n;
}

void Opl2Device::write_register(Time t, std::uint8_t reg, std::uint8_t value) {
    render_to(t);
    core_->write(reg, value);
    written_ = true;
    if (observer_) observer_(t, reg, value);
    if (wake_) wake_();
    switch (reg) {
        case opl2_reg::kTimer1:
            // A new value loads at the next overflow; the count under way
            // runs out first.
            settle(t);
            timer1_.value = value;
            break;
        case opl2_reg::kTimer2:
            settle(t);
            timer2_.value = value;
            break;
        case opl2_reg::kTimerControl:
            write_timer_control(t, value);
            break;
        default:
            break;
    }
}

void Opl2Device::write_timer_control(Time t, std::uint8_t value) {
    settle(t);
    if (value & kIrqReset) {
        // Resets the flags; the other bits of such a write are ignored.
        timer1_.flag = timer2_.flag = false;
    } else {
        timer1_.masked = (value & kMaskTimer1) != 0;
        timer2_.masked = (value & kMaskTimer2) != 0;
        auto start = [t](Timer& timer, bool on) {
            if (on && !timer.running) timer.next = t + timer.period();
            timer.running = on;
        };
        start(timer1_, (value & kStartTimer1) != 0);
        start(timer2_, (value & kStartTimer2) != 0);
    }
    arm();
}

void Opl2Device::settle(Timer& timer, Time t) {
    if (!timer.running || t < timer.next) return;
    // An overflow at `next` sets the flag unless masked (the mask cannot
    // have changed since the last settle); later ones reload the current
    // value each time.
    if (!timer.masked) timer.flag = true;
    Time p = timer.period();
    timer.next += ((t - timer.next) / p + 1) * p;
}

void Opl2Device::settle(Time t) {
    settle(timer1_, t);
    settle(timer2_, t);
}

std::uint8_t Opl2Device::status(Time t) {
    settle(t);
    std::uint8_t s = opl2_status::kOpl2Id;
    if (timer1_.flag) s |= opl2_status::kTimer1;
    if (timer2_.flag) s |= opl2_status::kTimer2;
    if (timer1_.flag || timer2_.flag) s |= opl2_status::kIrq;
    return s;
}

void Opl2Device::arm() {
    if (armed_) m_.scheduler().cancel(event_);
    armed_ = false;
    Time due = 0;
    bool any = false;
    for (const Timer* timer : {&timer1_, &timer2_}) {
        if (!timer->running || timer->masked || timer->flag) continue;
        if (!any || timer->next < due) due = timer->next;
        any = true;
    }
    if (!any) return;
    armed_ = true;
    event_ = m_.scheduler().schedule(due, [this] {
        armed_ = false;
        settle(m_.now());
        arm();
    });
}

}  // namespace pc
