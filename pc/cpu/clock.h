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
//
// Real, after a host stall: while the CPU runs (between waits) machine time
// advances by at most kMaxPointTime per interrupt point, however long the
// host kept the CPU thread from running; the host time lost in a stall is
// taken up by the points that follow, a few microseconds each (the clock
// slews), and at once by the next wait (sync()), where the thread would
// sleep anyway. A PC's CPU cannot be stopped between two instructions, and
// the programs measure time by reading the timer between their reads of a
// card's status port: a card gets a bounded time for each of those reads,
// and answers within the program's time limit, however long the host
// stalled. Without the bound, a stall of 2.7 ms between a read of the
// MPU-401's status (busy for the 3 us after the byte before) and the read
// of the timer that follows it made the program's 2 ms wait give up and
// drop a byte. A card that never answers still runs the wait out: machine
// time keeps advancing, kMaxPointTime a point at most. Machine time stays
// on the host clock: it is behind it only from a stall to the next wait, by
// no more than the stall, and never ahead of it.
//
// Virtual: machine time advances only by the cost of each interrupt point
// and by jumps to the next due event when the CPU is idle, so the same
// inputs give the same outputs, bit for bit.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "pc/cpu/time.h"

namespace pc {

enum class ClockMode { real, virtual_time };

class Clock {
  public:
    using HostInstant = std::chrono::steady_clock::time_point;
    // Where real mode reads the host's monotonic time: steady_clock, unless
    // a test puts in a host whose time it sets.
    using HostSource = std::function<HostInstant()>;

    explicit Clock(ClockMode mode, HostSource host = {})
        : mode_(mode), host_(std::move(host)), start_(read_host()) {}

    ClockMode mode() const { return mode_; }
    bool is_virtual() const { return mode_ == ClockMode::virtual_time; }

    // The time of the current interrupt point.
    Time now() const { return now_; }
    // Called at every interrupt point: adds the cost (virtual) or, at one
    // point in kHostReadStride, reads the host clock and moves towards it by
    // at most kMaxPointTime for each point since the last read (real). Time
    // never runs backwards.
    void tick(Time cost) {
        if (is_virtual()) {
            now_ += cost;
        } else if (++unread_ >= kHostReadStride) {
            Time host = host_now();
            Time most = now_ + unread_ * kMaxPointTime;
            unread_ = 0;
            if (host > now_) now_ = std::min(host, most);
        }
    }
    // Real mode: catches up with the host clock now, in full (after a wait).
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
        auto d = read_host() - start_;
        return time_from_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    }
    // The host instant at which machine time t falls (real mode).
    HostInstant host_instant(Time t) const {
        return start_ + std::chrono::nanoseconds(ns_from_time(t));
    }

    static constexpr int kHostReadStride = 16;
    // Real mode: the most machine time one interrupt point takes while the
    // CPU runs, a few port accesses' worth. A polling loop of the programs
    // (a status read, a timer read, a relax: five points) sees at most
    // kHostReadStride of these, 64 us, between two of its status reads.
    static constexpr Time kMaxPointTime = time_from_us(4);

  private:
    HostInstant read_host() const { return host_ ? host_() : std::chrono::steady_clock::now(); }

    ClockMode mode_;
    HostSource host_;
    HostInstant start_;
    Time now_ = 0;
    int unread_ = 0;  // real mode: points since the host clock was read
};

}  // namespace pc
