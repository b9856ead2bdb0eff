/*
 * Checks on a fresh scheduler per test that events run in due order, that run_due returns how many
 * ran, and that periodic events re-arm and cancelled ones drop out, with plain numbers as the
 * clock.
 */
#include "pc/cpu/scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Scheduler, RunsInDueOrderWithTiesInScheduleOrder) {
    pc::Scheduler s;
    std::vector<int> order;
    s.schedule(30, [&] { order.push_back(3); });
    s.schedule(10, [&] { order.push_back(1); });
    s.schedule(10, [&] { order.push_back(2); });
    EXPECT_EQ(s.run_due(20), 2);
    EXPECT_EQ(s.run_due(30), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Scheduler, PeriodicRearmsFromDueTimeNotFromNow) {
    pc::Scheduler s;
    std::vector<pc::Time> fired;
    pc::Time due = 100;
    s.schedule_periodic(100, 100, [&] {
        fired.push_back(due);
        due += 100;
    });
    s.run_due(350);  // run late: three periods fall due
    EXPECT_EQ(fired.size(), 3u);
    // 400 is the last due time, 300, plus the period; counting from the late run would give 450.
    EXPECT_EQ(s.next_due(), 400);
}

TEST(Scheduler, CancelledEventNeverRuns) {
    pc::Scheduler s;
    bool ran = false;
    auto id = s.schedule(5, [&] { ran = true; });
    s.cancel(id);
    s.run_due(10);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(s.next_due().has_value());
}

TEST(Scheduler, PeriodicEventMayCancelItself) {
    pc::Scheduler s;
    int n = 0;
    pc::Scheduler::Id id = 0;
    // The callback reads id only inside run_due, after this assignment. Without the cancel,
    // run_due(100) would fire it 100 times.
    id = s.schedule_periodic(1, 1, [&] {
        if (++n == 2) s.cancel(id);
    });
    s.run_due(100);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(s.empty());
}

}  // namespace
