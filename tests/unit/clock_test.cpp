#include "pc/cpu/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr auto kPause = std::chrono::milliseconds(3);

// The real clock reads the host at one point in the stride: the time of a
// pause shows within a stride of points, and not before the stride's read.
TEST(RealClock, CatchesUpWithTheHostWithinOneStrideOfPoints) {
    pc::Clock c(pc::ClockMode::real);
    c.sync();
    const pc::Time before = c.now();
    std::this_thread::sleep_for(kPause);
    int points = 0;
    while (c.now() == before && points <= pc::Clock::kHostReadStride) {
        c.tick(1000);
        ++points;
    }
    EXPECT_LE(points, pc::Clock::kHostReadStride);
    // The costs are not added: the time is the host's, at least the pause.
    EXPECT_GE(c.now() - before, pc::time_from_ns(std::chrono::nanoseconds(kPause).count()));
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
