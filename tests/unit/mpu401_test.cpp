// The MPU-401 as the player drives it: reset with acknowledge, version,
// UART mode, bytes out and in, an interrupt per received byte, absent.
#include <memory>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "pc/hw/mpu401.h"
#include "pc/hw/pic.h"

namespace {

using testing_pc::MachineTest;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kData = 0x330;
// Reads here give the status and writes are commands. Both status bits used below are active low:
// 0x80 set means there is no byte to read, 0x40 set means the interface cannot take a write yet.
constexpr std::uint16_t kStatus = 0x331;

struct InputSpy {
    Bytes bytes;
};
// The interrupt vector holds a plain function with no context argument, so the routine reaches the
// running test's spy through this pointer. It is null outside SetUp to TearDown, so no interrupt
// may be served there.
InputSpy* g_in = nullptr;

// The interface's interrupt routine: one data read, no status test, EOI.
void mpu_input_isr() {
    g_in->bytes.push_back(pc::inp(kData));
    // A non-specific end of interrupt. Without it the line would stay in service and block its own
    // next request and those of lower priority.
    pc::outp(0x20, 0x20);
}

// Plays the program's side through port reads and writes. A test calls card() first to put an
// interface on the bus, unless it wants the ports empty.
class Mpu401Test : public MachineTest {
  protected:
    Mpu401Test() : MachineTest(testing_pc::without_sound_cards()) {}
    void SetUp() override { g_in = &spy_; }
    void TearDown() override { g_in = nullptr; }

    pc::Mpu401& card(int irq = 2, pc::Mpu401Options opt = {}) {
        // The old card is destroyed after the new one is constructed, so a second call in one test
        // would have both alive for a moment.
        mpu_ = std::make_unique<pc::Mpu401>(m(), kData, irq, opt);
        mpu_->midi_out().connect([this](pc::Time t, std::uint8_t b) {
            sent_.push_back(b);
            sent_times_.push_back(t);
        });
        return *mpu_;
    }
    // The program's bounded wait: up to three status tests, 55 ms apart.
    bool wait_data() {
        // Time runs before the status is tested, so even a byte already waiting costs 55 ms. A
        // failed wait takes 4 x 55 = 220 ms, which the test of the absent interface counts on.
        for (int ticks = 1; ticks < 4; ++ticks) {
            run_for(seconds(0.055));
            if (!(pc::inp(kStatus) & 0x80)) return true;
        }
        run_for(seconds(0.055));
        return false;
    }
    bool reset() {
        pc::outp(kStatus, 0xFF);
        // The result is not needed: after a timeout the data port is read anyway, and anything but
        // 0xFE counts as a failed reset.
        wait_data();
        return pc::inp(kData) == 0xFE;
    }
    // The program's initialisation: reset, version (skipping acknowledges), UART mode.
    int init() {
        if (!reset()) return 0;
        if (pc::inp(kStatus) & 0x40) return 0;
        pc::outp(kStatus, 0xAC);
        std::uint8_t version;
        // For the answer FE 15 the first pass reads the acknowledge and goes round again, the
        // second leaves 0x15 in version.
        do {
            if (!wait_data()) return 0;
            version = pc::inp(kData);
        } while (version == 0xFE);
        pc::outp(kStatus, 0x3F);
        if (!wait_data()) return 0;
        return pc::inp(kData) == 0xFE ? version : 0;
    }
    void write(std::uint8_t b) {
        // There is no bound here. On an empty bus the status reads 0xFF, bit 0x40 stays set and
        // the loop would never end.
        while (pc::inp(kStatus) & 0x40) {
        }
        pc::outp(kData, b);
    }
    Bytes drain() {
        Bytes got;
        while (!(pc::inp(kStatus) & 0x80)) got.push_back(pc::inp(kData));
        return got;
    }

    std::unique_ptr<pc::Mpu401> mpu_;
    Bytes sent_;
    std::vector<pc::Time> sent_times_;
    InputSpy spy_;
};

TEST_F(Mpu401Test, InitGetsTheVersionAndEntersUartMode) {
    pc::Mpu401Options opt;
    opt.version = 0x15;
    card(2, opt);
    EXPECT_EQ(init(), 0x15);
    EXPECT_TRUE(mpu_->uart_mode());
    EXPECT_EQ(pc::inp(kStatus) & 0xC0, 0x80) << "ready, nothing to read";
}

struct AnswerCase {
    const char* name;
    std::uint8_t command;
    Bytes answer;
};

class Mpu401Answers : public Mpu401Test, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Mpu401Answers, CommandsAreAcknowledgedThenAnswered) {
    pc::Mpu401Options opt;
    opt.version = 0x15;
    opt.revision = 0x03;
    card(2, opt);
    EXPECT_EQ(pc::inp(kStatus) & 0x80, 0x80);
    pc::outp(kStatus, GetParam().command);
    // The answer is there without time having to run, and comparing the whole drained queue also
    // catches a surplus byte.
    EXPECT_EQ(drain(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Mpu401Answers,
    ::testing::Values(AnswerCase{"Reset", 0xFF, {0xFE}}, AnswerCase{"Version", 0xAC, {0xFE, 0x15}},
                      AnswerCase{"Revision", 0xAD, {0xFE, 0x03}}, AnswerCase{"Uart", 0x3F, {0xFE}},
                      AnswerCase{"OtherCommand", 0x8A, {0xFE}}),
    [](const ::testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

TEST_F(Mpu401Test, UartModeSendsDataBytesAndIgnoresCommandsButReset) {
    card();
    pc::outp(kData, 0x90);  // intelligent mode: not sent
    pc::outp(kStatus, 0x3F);
    // Takes the acknowledge of 3Fh away, so that the status test further down can show that ACh
    // gave no answer.
    drain();
    std::vector<pc::Time> written;
    for (std::uint8_t b : {0x90, 0x3C, 0x40, 0xFE}) {
        write(b);
        // Taken after the port write has returned; the later comparison demands that the byte left
        // with exactly this time.
        written.push_back(m().now());
    }
    pc::outp(kStatus, 0xAC);  // ignored in UART mode
    EXPECT_TRUE(pc::inp(kStatus) & 0x80);
    EXPECT_EQ(sent_, (Bytes{0x90, 0x3C, 0x40, 0xFE}));
    EXPECT_EQ(sent_times_, written);
}

TEST_F(Mpu401Test, AllNotesOffSendsExactly48Bytes) {
    card();
    ASSERT_NE(init(), 0);
    Bytes expected;
    for (int ch = 0; ch < 16; ++ch) {
        // B0h + ch is an int, so the casts are needed to give the braced list one element type.
        for (std::uint8_t b :
             {static_cast<std::uint8_t>(0xB0 + ch), std::uint8_t{0x7B}, std::uint8_t{0}}) {
            write(b);
            expected.push_back(b);
        }
    }
    EXPECT_EQ(sent_, expected);
}

TEST_F(Mpu401Test, OutputIsNotReadyForAShortTimeAfterEachWrite) {
    pc::Mpu401Options opt;
    opt.busy_after_write = pc::time_from_us(8);
    card(2, opt);
    ASSERT_NE(init(), 0);
    pc::outp(kData, 0xF8);
    pc::Time written = m().now();
    EXPECT_TRUE(pc::inp(kStatus) & 0x40);
    while (pc::inp(kStatus) & 0x40) {
    }
    EXPECT_GE(m().now() - written, pc::time_from_us(8));
    // Polling takes time itself, so readiness is seen somewhat late; two port accesses are allowed
    // for that.
    EXPECT_LE(m().now() - written, pc::time_from_us(8) + 2 * pc::kCostPort);
}

struct UartResetCase {
    bool no_ack_quirk;
    bool acknowledged;
};

class Mpu401UartReset : public Mpu401Test, public ::testing::WithParamInterface<UartResetCase> {};

TEST_P(Mpu401UartReset, ResetLeavesUartModeAcknowledgedUnlessTheQuirkIsSet) {
    pc::Mpu401Options opt;
    opt.no_ack_for_uart_reset = GetParam().no_ack_quirk;
    card(2, opt);
    ASSERT_NE(init(), 0);
    // With the quirk set, reset() waits its full 220 ms, reads no 0xFE and returns false, yet UART
    // mode must be left all the same.
    EXPECT_EQ(reset(), GetParam().acknowledged);
    EXPECT_FALSE(mpu_->uart_mode());
    write(0x90);
    EXPECT_TRUE(sent_.empty()) << "out of UART mode nothing is sent";
    // Out of UART mode a second reset is always acknowledged.
    EXPECT_TRUE(reset());
}

INSTANTIATE_TEST_SUITE_P(Quirk, Mpu401UartReset,
                         ::testing::Values(UartResetCase{false, true}, UartResetCase{true, false}));

class Mpu401Input : public Mpu401Test, public ::testing::WithParamInterface<int> {};

TEST_P(Mpu401Input, EachReceivedByteRaisesTheLineOnceInOrder) {
    int irq = GetParam();
    card(irq);
    ASSERT_NE(init(), 0);
    pc::setvect(8 + irq, mpu_input_isr);
    pc::outp(0x21, static_cast<std::uint8_t>(pc::inp(0x21) & ~(1u << irq)));
    EXPECT_TRUE(drain().empty());
    mpu_->receive({0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00});
    // At MIDI wire speed a byte takes 320 us, so six need 1.92 ms and 5 ms is ample.
    run_for(seconds(0.005));
    EXPECT_EQ(spy_.bytes, (Bytes{0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00}));
    EXPECT_EQ(m().pic().in_service(), 0);
    EXPECT_EQ(m().pic().pending(irq), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, Mpu401Input, ::testing::Values(2, 5, 7));

TEST_F(Mpu401Test, BytesQueuedWhileMaskedComeOneInterruptEachAfterUnmask) {
    card(5);
    ASSERT_NE(init(), 0);
    pc::setvect(8 + 5, mpu_input_isr);  // line 5 masked by the BIOS
    mpu_->receive({0x01, 0x02, 0x03});
    run_for(seconds(0.005));
    EXPECT_EQ(mpu_->queued(), 3u);
    // Three bytes wait but the line holds a single request. Once unmasked, it has to be raised
    // again after a read that leaves bytes behind, or the routine would run once.
    EXPECT_EQ(m().pic().pending(5), 1u);
    pc::outp(0x21, static_cast<std::uint8_t>(pc::inp(0x21) & ~0x20));
    run_for(seconds(0.001));
    EXPECT_EQ(spy_.bytes, (Bytes{0x01, 0x02, 0x03}));
}

TEST_F(Mpu401Test, DrainingByPollingTakesBackTheInterruptRequest) {
    card(5);
    ASSERT_NE(init(), 0);
    pc::setvect(8 + 5, mpu_input_isr);
    mpu_->receive({0x90, 0x40});
    run_for(seconds(0.005));
    // The line is still masked, so these reads empty the queue before the routine could run.
    EXPECT_EQ(drain(), (Bytes{0x90, 0x40}));
    pc::outp(0x21, static_cast<std::uint8_t>(pc::inp(0x21) & ~0x20));
    run_for(seconds(0.001));
    EXPECT_TRUE(spy_.bytes.empty()) << "no interrupt for bytes already read";
}

TEST_F(Mpu401Test, InputIsTakenOnlyInUartModeAndUpToItsCapacity) {
    card(5);
    mpu_->receive({0x90, 0x40, 0x40});
    run_for(seconds(0.005));
    EXPECT_TRUE(drain().empty()) << "intelligent mode";
    ASSERT_NE(init(), 0);
    Bytes in(pc::Mpu401::kInputCapacity + 5, 0xF8);
    mpu_->receive(in);
    run_for(seconds(0.1));
    EXPECT_EQ(drain().size(), pc::Mpu401::kInputCapacity);
    // Three bytes came before UART mode and five went beyond the capacity, so eight are counted as
    // dropped.
    EXPECT_EQ(mpu_->input_dropped(), 3u + 5u);
}

TEST_F(Mpu401Test, AbsentInterfaceReadsFFAndFailsTheReset) {
    EXPECT_EQ(pc::inp(kStatus), 0xFF);
    EXPECT_EQ(pc::inp(kData), 0xFF);
    EXPECT_TRUE(drain().empty());
    pc::Time before = m().now();
    EXPECT_EQ(init(), 0);
    EXPECT_GE(m().now() - before, seconds(0.22)) << "the reset wait ran out";
}

}  // namespace
