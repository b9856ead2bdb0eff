// The system timer as the programs use it: PIT channel 0 at a raised rate,
// an INT 8 routine that chains to the BIOS, the 8259's EOI rule, CLI/STI.
#include <algorithm>
#include <vector>

#include "machine_fixture.h"
#include "pc/bios/bios_data.h"
#include "pc/hw/keyboard.h"
#include "pc/hw/pic.h"
#include "pc/hw/pit.h"

namespace {

using testing_pc::MachineTest;

struct TimerState {
    std::vector<pc::Time> ticks;
    pc::Isr saved = nullptr;
    int chain_counter = 7;
    bool send_eoi = true;
};
TimerState* g_timer = nullptr;

void counting_isr() {
    g_timer->ticks.push_back(pc::machine().now());
    if (--g_timer->chain_counter == 0) {
        g_timer->chain_counter = 7;
        pc::chain(g_timer->saved);  // the BIOS acknowledges the controller
    } else if (g_timer->send_eoi) {
        pc::outp(0x20, 0x20);
    }
}

void set_rate(std::uint16_t divisor) {
    pc::outp(0x43, 0x36);
    pc::outp(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::outp(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

class TimerTest : public MachineTest {
  protected:
    void SetUp() override {
        g_timer = &state_;
        state_.saved = pc::getvect(8);
        pc::setvect(8, counting_isr);
    }
    void TearDown() override { g_timer = nullptr; }
    std::uint32_t bios_ticks() { return pc::bda::get32(m().memory(), pc::bda::kTimerTicks); }
    TimerState state_;
};

TEST_F(TimerTest, FastRateGivesOneInterruptPerPeriodInOrder) {
    set_rate(65535 / 7);
    run_for(seconds(10.2));
    ASSERT_GT(state_.ticks.size(), 1000u);
    // The first tick is the one already due at the old rate; from then on
    // every interrupt is exactly one period of divisor 9362 after the last.
    const pc::Time period = pc::time_from_pit_clocks(9362);
    for (std::size_t i = 2; i < state_.ticks.size(); ++i) {
        pc::Time gap = state_.ticks[i] - state_.ticks[i - 1];
        ASSERT_GE(gap, period - pc::kCostService * 4) << "tick " << i;
        ASSERT_LE(gap, period + pc::kCostService * 4) << "tick " << i;
    }
    // 127.45 a second: count the ticks in ten seconds after the first.
    pc::Time t0 = state_.ticks[1];
    std::size_t in_ten = 0;
    for (pc::Time t : state_.ticks)
        if (t >= t0 && t < t0 + seconds(10)) ++in_ten;
    EXPECT_EQ(in_ten, 1275u);  // 10 s x 1 193 182 / 9362 = 1274.5
}

TEST_F(TimerTest, ChainingEverySeventhTickKeepsBiosClockAtStandardPace) {
    set_rate(65535 / 7);
    std::uint32_t before = bios_ticks();
    run_for(seconds(20));
    double per_second = (bios_ticks() - before) / 20.0;
    EXPECT_NEAR(per_second, 18.2, 0.1);
}

TEST_F(TimerTest, RoutineThatForgetsEoiBlocksFurtherTimerInterrupts) {
    state_.send_eoi = false;
    state_.chain_counter = 1000;  // never chains, so nothing acknowledges
    set_rate(65535 / 7);
    run_for(seconds(1));
    EXPECT_EQ(state_.ticks.size(), 1u);
    EXPECT_EQ(m().pic().in_service() & 1, 1);
    // Lower-priority lines are held too: a key press never reaches INT 9.
    std::uint32_t keys_before = m().interrupts_taken();
    m().keyboard().send({0x1E, 0x9E});
    run_for(seconds(0.1));
    EXPECT_EQ(m().interrupts_taken(), keys_before);
}

TEST_F(TimerTest, CliHoldsInterruptsUntilStiThenDeliversEachOwedTick) {
    set_rate(65535 / 7);
    run_for(seconds(0.2));
    std::size_t before = state_.ticks.size();
    pc::disable();
    run_for(seconds(0.05));  // about six periods
    EXPECT_EQ(state_.ticks.size(), before);
    pc::enable();
    std::size_t delivered = state_.ticks.size() - before;
    EXPECT_GE(delivered, 6u);
    EXPECT_LE(delivered, 7u);
}

TEST_F(TimerTest, NewDivisorTakesEffectFromTheNextPeriod) {
    set_rate(65535 / 7);
    run_for(seconds(0.1));
    pc::Time last = state_.ticks.back();
    set_rate(0);  // 65 536: the standard rate
    run_for(seconds(0.3));
    ASSERT_GE(state_.ticks.size(), 3u);
    auto it = std::upper_bound(state_.ticks.begin(), state_.ticks.end(), last);
    ASSERT_NE(it, state_.ticks.end());
    // The tick already scheduled keeps the old period; the one after it
    // uses the new divisor.
    EXPECT_EQ(*it - last, pc::time_from_pit_clocks(9362));
    ASSERT_NE(it + 1, state_.ticks.end());
    EXPECT_EQ(*(it + 1) - *it, pc::time_from_pit_clocks(65536));
}

TEST_F(TimerTest, MaskedTimerLineDeliversNothing) {
    pc::outp(0x21, static_cast<std::uint8_t>(pc::inp(0x21) | 0x01));
    run_for(seconds(0.5));
    EXPECT_TRUE(state_.ticks.empty());
}

}  // namespace
