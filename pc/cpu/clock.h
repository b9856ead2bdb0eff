// The machine's clock, real or virtual.
//
// Real: machine time is host monotonic time since the machine started;
// costs are not added (the host runs at its own speed). The host clock is
// read at one interrupt point in kHostReadStride, and at once after every
// wait: points come at every port and video memory access, and a read of
// the host clock costs more than the point itself where it is a call out of
// the machine's code (in the web build, a call into the browser, which made
// the clock reads over a third of the CPU thread's time). Between reads machine
// time stands still, so an event falls due at most kHostReadStride points
// later than it would (microseconds); it never runs ahead of the host.
// Virtual: machine time advances only by the cost of each interrupt point
// and by jumps to the next due event when the CPU is idle, so the same
// inputs give the same outputs, bit for bit.
#pragma once

#include <chrono>

#include "pc/cpu/time.h"

namespace pc {

enum class ClockMode { real, virtual_time };

class Clock {
  public:
    explicit Clock(ClockMode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {}

    ClockMode mode() const { return mode_; }
    bool is_virtual() const { return mode_ == ClockMode::virtual_time; }

    // The time of the current interrupt point.
    Time now() const { return now_; }
    // Called at every interrupt point: adds the cost (virtual) or, at one
    // point in kHostReadStride, reads the host clock (real). Time never
    // runs backwards.
    void tick(Time cost) {
        if (is_virtual()) {
            now_ += cost;
        } else if (++unread_ >= kHostReadStride) {
            sync();
        }
    }
    // Real mode: catches up with the host clock now (after a wait).
    void sync() {
        unread_ = 0;
        Time host = host_now();
        if (host > now_) now_ = host;
    }
    // Virtual time only: jump forward to t.
    void jump_to(Time t) {
        if (t > now_) now_ = t;
    }
    // Host time since start as machine time (real mode's source).
    Time host_now() const {
        auto d = std::chrono::steady_clock::now() - start_;
        return time_from_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    }
    // The host instant at which machine time t falls (real mode).
    std::chrono::steady_clock::time_point host_instant(Time t) const {
        return start_ + std::chrono::nanoseconds(ns_from_time(t));
    }

    static constexpr int kHostReadStride = 16;

  private:
    ClockMode mode_;
    std::chrono::steady_clock::time_point start_;
    Time now_ = 0;
    int unread_ = 0;  // real mode: points since the host clock was read
};

}  // namespace pc
