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
    // Every interrupt is exactly one period of divisor 9362 after the last.
    const pc::Time period = pc::time_from_pit_clocks(9362);
    for (std::size_t i = 1; i < state_.ticks.size(); ++i) {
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

// The input clock edge after the count's last byte, where the chip loads it.
pc::Time load_edge(pc::Time written) {
    return (written / pc::kClocksPerPitClock + 1) * pc::kClocksPerPitClock;
}

TEST_F(TimerTest, ControlWordRestartsTheCountAndTheFirstTickComesOneNewPeriodLater) {
    // 30 ms into a period of the standard rate, whose tick would be due at
    // 54.9 ms: the fast rate's first tick comes 7.85 ms after the write.
    m().clock().jump_to(seconds(0.03));
    set_rate(9362);
    const pc::Time loaded = load_edge(m().now());
    run_for(seconds(0.03));
    ASSERT_GE(state_.ticks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const pc::Time due = loaded + static_cast<pc::Time>(i + 1) * pc::time_from_pit_clocks(9362);
        EXPECT_GE(state_.ticks[i], due) << i;
        EXPECT_LE(state_.ticks[i], due + pc::kCostService * 4) << i;
    }
}

TEST_F(TimerTest, CountWithoutControlWordWaitsForTheEndOfTheRunningPeriod) {
    struct Case {
        const char* name;
        std::uint8_t control;   // channel 0, low then high byte, the mode
        std::int64_t write_at;  // input clocks into the running period of 9362
        std::int64_t first;     // the next tick, input clocks from the period's start
    };
    const Case cases[] = {
        // Mode 2 loads the count at its reload: the tick already due keeps its time.
        {"mode 2", 0x34, 1000, 9362},
        // Mode 3 loads it at the end of the running half: written in the high
        // half, the new low half (2000 clocks) follows the old high half.
        {"mode 3, high half", 0x36, 1000, 4681 + 2000},
        {"mode 3, low half", 0x36, 6000, 9362},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::outp(0x43, c.control);
        pc::outp(0x40, static_cast<std::uint8_t>(9362 & 0xFF));
        pc::outp(0x40, static_cast<std::uint8_t>(9362 >> 8));
        const pc::Time period_start = load_edge(m().now());
        state_.ticks.clear();
        m().clock().jump_to(period_start + pc::time_from_pit_clocks(c.write_at) -
                            2 * pc::kCostPort);
        pc::outp(0x40, static_cast<std::uint8_t>(4000 & 0xFF));
        pc::outp(0x40, static_cast<std::uint8_t>(4000 >> 8));
        run_for(pc::time_from_pit_clocks(9362 + 8000));
        ASSERT_GE(state_.ticks.size(), 2u);
        const pc::Time first = period_start + pc::time_from_pit_clocks(c.first);
        EXPECT_GE(state_.ticks[0], first);
        EXPECT_LE(state_.ticks[0], first + pc::kCostService * 4);
        EXPECT_EQ(state_.ticks[1] - state_.ticks[0], pc::time_from_pit_clocks(4000));
    }
}

TEST_F(TimerTest, MaskedTimerLineDeliversNothing) {
    pc::outp(0x21, static_cast<std::uint8_t>(pc::inp(0x21) | 0x01));
    run_for(seconds(0.5));
    EXPECT_TRUE(state_.ticks.empty());
}

// Reading the counters back, as the chip gives them, with interrupts held
// off so that every port access costs the same.
class PitCounter : public MachineTest {
  protected:
    PitCounter() { pc::disable(); }
    // Programs a channel (low then high byte) and returns where the count
    // is loaded.
    pc::Time program(int ch, std::uint8_t mode, std::uint16_t count) {
        pc::outp(0x43, static_cast<std::uint8_t>(ch << 6 | 0x30 | mode << 1));
        pc::outp(static_cast<std::uint16_t>(0x40 + ch), static_cast<std::uint8_t>(count));
        pc::outp(static_cast<std::uint16_t>(0x40 + ch), static_cast<std::uint8_t>(count >> 8));
        return load_edge(m().now());
    }
    // The count latched at machine time t, read out low byte first.
    std::uint16_t latched_at(int ch, pc::Time t) {
        m().clock().jump_to(t - pc::kCostPort);
        pc::outp(0x43, static_cast<std::uint8_t>(ch << 6));
        const auto port = static_cast<std::uint16_t>(0x40 + ch);
        std::uint16_t lo = pc::inp(port);
        return static_cast<std::uint16_t>(lo | pc::inp(port) << 8);
    }
    bool out2() { return (pc::inp(0x61) & 0x20) != 0; }
};

TEST_F(PitCounter, LatchedCountFollowsTheChipInEachMode) {
    struct Read {
        std::int64_t clocks;  // input clocks after the load
        std::uint16_t count;
    };
    struct Case {
        const char* name;
        int channel;
        std::uint8_t mode;
        std::uint16_t count;
        std::vector<Read> reads;
    };
    const Case cases[] = {
        // Mode 2 counts N..1 by one and reloads.
        {"0: mode 2, 9362", 0, 2, 9362, {{2, 9360}, {9361, 1}, {9362, 9362}, {9363, 9361}}},
        // Mode 3 counts by two, twice a period.
        {"0: mode 3, 9362",
         0,
         3,
         9362,
         {{2, 9358}, {4680, 2}, {4681, 9362}, {4682, 9360}, {9361, 2}, {9362, 9362}}},
        // An odd count loads N-1; the high half is one clock longer and reads 0 last.
        {"0: mode 3, 65535",
         0,
         3,
         65535,
         {{2, 65530}, {32766, 2}, {32767, 0}, {32768, 65534}, {65534, 2}, {65535, 65534}}},
        // 0 is 65 536: it reads 0 when reloaded.
        {"0: mode 3, 65536", 0, 3, 0, {{2, 65532}, {32767, 2}, {32768, 0}, {32769, 65534}}},
        {"2: mode 3, 1331",
         2,
         3,
         1331,
         {{2, 1326}, {665, 0}, {666, 1330}, {1330, 2}, {1331, 1330}}},
    };
    pc::outp(0x61, 0x01);  // channel 2's gate high
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Read& r : c.reads) {
            // Loaded afresh for each read: a read takes several input clocks.
            const pc::Time loaded = program(c.channel, c.mode, c.count);
            EXPECT_EQ(latched_at(c.channel, loaded + pc::time_from_pit_clocks(r.clocks)), r.count)
                << r.clocks;
        }
    }
}

TEST_F(PitCounter, LatchHoldsUntilReadOutAndASecondLatchIsIgnored) {
    const pc::Time loaded = program(0, 2, 9362);
    m().clock().jump_to(loaded + pc::time_from_pit_clocks(100) - pc::kCostPort);
    pc::outp(0x43, 0x00);  // latched at 100 clocks: 9262
    run_for(pc::time_from_pit_clocks(50));
    pc::outp(0x43, 0x00);  // ignored: the first latch is not read out yet
    EXPECT_EQ(pc::inp(0x40), 9262 & 0xFF);
    run_for(pc::time_from_pit_clocks(50));
    EXPECT_EQ(pc::inp(0x40), 9262 >> 8);
    // Read out: the next reads follow the counter again.
    const std::uint16_t lo = pc::inp(0x40);
    const std::uint16_t now = static_cast<std::uint16_t>(lo | pc::inp(0x40) << 8);
    EXPECT_LT(now, 9262 - 100);
}

TEST_F(PitCounter, OneByteAccessModesReadAndWriteTheirByte) {
    // Low byte only: a count of 200, each read the low byte of the moment.
    pc::outp(0x43, 0x14);  // channel 0, low byte, mode 2
    pc::outp(0x40, 200);
    pc::Time loaded = load_edge(m().now());
    m().clock().jump_to(loaded + pc::time_from_pit_clocks(50) - pc::kCostPort);
    EXPECT_EQ(pc::inp(0x40), 150);
    EXPECT_EQ(m().pit().divisor(0), 200u);
    // High byte only: 12h is a count of 1200h; a latch is read out in one read.
    pc::outp(0x43, 0x26);  // channel 0, high byte, mode 3
    pc::outp(0x40, 0x12);
    loaded = load_edge(m().now());
    EXPECT_EQ(m().pit().divisor(0), 0x1200u);
    m().clock().jump_to(loaded + pc::time_from_pit_clocks(0x400) - pc::kCostPort);
    pc::outp(0x43, 0x00);
    EXPECT_EQ(pc::inp(0x40), (0x1200 - 2 * 0x400) >> 8);
    m().clock().jump_to(loaded + pc::time_from_pit_clocks(0x640) - pc::kCostPort);
    EXPECT_EQ(pc::inp(0x40), (0x1200 - 2 * 0x640) >> 8);
}

TEST_F(PitCounter, ChannelTwoCountsOnlyWhileItsGateIsHigh) {
    pc::outp(0x61, 0x00);
    program(2, 3, 1000);
    // Gate low: the count waits and OUT stays high.
    run_for(pc::time_from_pit_clocks(700));
    EXPECT_TRUE(out2());
    const std::uint16_t waiting = latched_at(2, m().now() + pc::kCostPort);
    run_for(pc::time_from_pit_clocks(300));
    EXPECT_EQ(latched_at(2, m().now() + pc::kCostPort), waiting);
    // Gate high: loaded on the next input clock, high for 500 clocks, then low.
    pc::outp(0x61, 0x01);
    const pc::Time loaded = load_edge(m().now());
    EXPECT_EQ(latched_at(2, loaded + pc::time_from_pit_clocks(10)), 980);
    m().clock().jump_to(loaded + pc::time_from_pit_clocks(499) - pc::kCostPort);
    EXPECT_TRUE(out2());
    m().clock().jump_to(loaded + pc::time_from_pit_clocks(500) - pc::kCostPort);
    EXPECT_FALSE(out2());
    // Gate low again, 600 clocks in: OUT goes high at once and the count holds.
    m().clock().jump_to(loaded + pc::time_from_pit_clocks(600) - pc::kCostPort);
    pc::outp(0x61, 0x00);
    EXPECT_TRUE(out2());
    run_for(pc::time_from_pit_clocks(200));
    EXPECT_EQ(latched_at(2, m().now() + pc::kCostPort), 800);
}

}  // namespace
