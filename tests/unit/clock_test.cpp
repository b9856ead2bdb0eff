#include "pc/cpu/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr auto kPause = std::chrono::milliseconds(3);

// A host clock the test moves by hand.
struct ManualHost {
    pc::Clock::HostInstant t{};
    void advance(std::chrono::nanoseconds d) { t += d; }
    pc::Time machine_time() const {
        return pc::time_from_ns(std::chrono::nanoseconds(t.time_since_epoch()).count());
    }
};

pc::Clock real_clock_on(const std::shared_ptr<ManualHost>& host) {
    return pc::Clock(pc::ClockMode::real, [host] { return host->t; });
}

// Ticks one stride of points: the host is read once, at the last.
void stride(pc::Clock& c) {
    for (int i = 0; i < pc::Clock::kHostReadStride; ++i) c.tick(1000);
}

// The real clock reads the host at one point in the stride: the time the
// host moved on shows within a stride of points, and not before the
// stride's read; the costs are not added.
TEST(RealClock, FollowsTheHostAtOnePointInTheStride) {
    auto host = std::make_shared<ManualHost>();
    pc::Clock c = real_clock_on(host);
    for (int n = 0; n < 5; ++n) {
        host->advance(std::chrono::microseconds(20));
        const pc::Time before = c.now();
        for (int i = 0; i < pc::Clock::kHostReadStride - 1; ++i) {
            c.tick(1000);
            ASSERT_EQ(c.now(), before);
        }
        c.tick(1000);
        EXPECT_EQ(c.now(), host->machine_time());
    }
}

// A host stall shows as at most kMaxPointTime a point while the CPU runs,
// and the lost time is taken up by the points after it: the clock slews back
// onto the host's time, never passing it, and follows it from then on.
TEST(RealClock, TakesUpAHostStallAFewMicrosecondsAPoint) {
    auto host = std::make_shared<ManualHost>();
    pc::Clock c = real_clock_on(host);
    host->advance(kPause);
    const pc::Time step = pc::Clock::kHostReadStride * pc::Clock::kMaxPointTime;
    const pc::Time lost = host->machine_time();
    const pc::Time reads = (lost + step - 1) / step;
    for (pc::Time r = 1; r < reads; ++r) {
        stride(c);
        ASSERT_EQ(c.now(), r * step);
    }
    stride(c);
    EXPECT_EQ(c.now(), host->machine_time());
    host->advance(std::chrono::microseconds(5));
    stride(c);
    EXPECT_EQ(c.now(), host->machine_time());
}

// After a wait the caller syncs: what a stall took is taken up at once.
TEST(RealClock, SyncTakesUpAHostStallAtOnce) {
    auto host = std::make_shared<ManualHost>();
    pc::Clock c = real_clock_on(host);
    host->advance(kPause);
    stride(c);
    EXPECT_LT(c.now(), host->machine_time());
    c.sync();
    EXPECT_EQ(c.now(), host->machine_time());
}

// After a wait the caller syncs: the time is the host's at once.
TEST(RealClock, SyncReadsTheHostAtOnceAndNeverGoesBack) {
    pc::Clock c(pc::ClockMode::real);
    c.sync();
    const pc::Time before = c.now();
    std::this_thread::sleep_for(kPause);
    c.sync();
    const pc::Time after = c.now();
    EXPECT_GE(after - before, pc::time_from_ns(std::chrono::nanoseconds(kPause).count()));
    for (int i = 0; i < 3 * pc::Clock::kHostReadStride; ++i) {
        c.tick(0);
        ASSERT_GE(c.now(), after);
    }
}

}  // namespace
