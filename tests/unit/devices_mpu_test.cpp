// The MPU-401 device: initialisation against the interface's answers, the
// absent interface, the bytes written, and an interface that never gets ready.
#include <memory>

#include "devices_fixture.h"
#include "pc/hw/mpu401.h"

namespace {

using testing_pc::DevicesTest;
using testing_pc::PortWrite;

// The base is built from a machine without sound cards, so ports 330h and 331h are empty until a
// test calls card(). Tests that skip that call see either the absent interface or the ports they
// map themselves.
class DevicesMpu : public DevicesTest {
  protected:
    DevicesMpu() : DevicesTest(testing_pc::without_sound_cards()) {}
    pc::Mpu401& card(pc::Mpu401Options opt = {}) {
        // The new card is built before the assignment frees the old one, so a second call in one
        // test would have two cards at the same ports for a moment.
        card_ = std::make_unique<pc::Mpu401>(m(), 0x330, 2, opt);
        return *card_;
    }
    std::unique_ptr<pc::Mpu401> card_;
};

TEST_F(DevicesMpu, InitReturnsTheVersionAndLeavesTheInterfaceInUartMode) {
    card();
    EXPECT_EQ(mpu_init(), 0x15);
    EXPECT_TRUE(card_->uart_mode());
    EXPECT_TRUE(message_shown("MPU-interface initialized OK."));
}

// The return value alone cannot tell this from a failure, which also gives 0; only the message
// does.
TEST_F(DevicesMpu, VersionZeroIsReportedOkButReturnsZero) {
    pc::Mpu401Options opt;
    opt.version = 0x00;
    card(opt);
    EXPECT_EQ(mpu_init(), 0);
    EXPECT_TRUE(message_shown("MPU-interface initialized OK."));
}

// An interface scripted byte by byte: every command is answered with the
// next bytes of its list; the status port follows what is waiting.
struct ScriptedMpu {
    // One list per command, used from the front. An empty list means that the command gets no
    // answer.
    std::vector<std::vector<std::uint8_t>> answers;
    std::vector<std::uint8_t> waiting;
    std::vector<std::uint8_t> commands;
    // Or-ed into each status read. 40h marks the output as not ready, whatever is waiting for
    // input.
    std::uint8_t status_extra = 0;
};

class DevicesMpuScripted : public DevicesMpu {
  protected:
    void script(ScriptedMpu s) {
        s_ = std::move(s);
        ports_ =
            m().bus().map(0x330, 2,
                          {[this](std::uint16_t p) -> std::uint8_t {
                               // Bit 80h is set while nothing waits, so it must follow the queue
                               // for the code's polling to see an answer arrive.
                               if (p == 0x331)
                                   return static_cast<std::uint8_t>(
                                       (s_.waiting.empty() ? 0x80 : 0x00) | s_.status_extra);
                               if (s_.waiting.empty()) return 0x00;
                               std::uint8_t b = s_.waiting.front();
                               s_.waiting.erase(s_.waiting.begin());
                               return b;
                           },
                           [this](std::uint16_t p, std::uint8_t v) {
                               // Only the command port is logged and answered; bytes written to
                               // the data port at 330h vanish.
                               if (p != 0x331) return;
                               s_.commands.push_back(v);
                               // Once the lists are used up, further commands are logged but stay
                               // unanswered, and a wait for their answer runs into its timeout.
                               if (!s_.answers.empty()) {
                                   s_.waiting.insert(s_.waiting.end(), s_.answers.front().begin(),
                                                     s_.answers.front().end());
                                   s_.answers.erase(s_.answers.begin());
                               }
                           }});
    }
    ScriptedMpu s_;
    pc::PortHandle ports_;
};

TEST_F(DevicesMpuScripted, VersionRequestSkipsEveryAcknowledge) {
    // FFh gets FEh. ACh gets FEh, FEh, 21h, and the two acknowledges must be passed over to reach
    // version 21h. 3Fh then gets its own FEh.
    script({{{0xFE}, {0xFE, 0xFE, 0x21}, {0xFE}}, {}, {}, 0});
    EXPECT_EQ(mpu_init(), 0x21);
    EXPECT_EQ(s_.commands, (std::vector<std::uint8_t>{0xFF, 0xAC, 0x3F}));
}

TEST_F(DevicesMpuScripted, FailuresOfEachStepAreReported) {
    struct Case {
        const char* name;
        ScriptedMpu mpu;
        const char* message;
    };
    // In the busy case 40h is set from the start, yet the message expected is the later step's:
    // the reset itself has to get through.
    const Case cases[] = {
        {"wrong reset answer", {{{0x00}}, {}, {}, 0}, "MPU does not acknowledge Reset !!"},
        {"busy after reset", {{{0xFE}}, {}, {}, 0x40}, "MPU does not respond !!"},
        {"no version", {{{0xFE}, {}}, {}, {}, 0}, "MPU does not respond !!"},
        {"no UART answer", {{{0xFE}, {0x15}, {}}, {}, {}, 0}, "MPU does not respond !!"},
        {"wrong UART answer", {{{0xFE}, {0x15}, {0x33}}, {}, {}, 0}, "MPU does not respond !!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.mpu);
        EXPECT_EQ(mpu_init(), 0);
        EXPECT_TRUE(message_shown(c.message));
    }
}

TEST_F(DevicesMpu, AbsentInterfaceTimesOutAfterFourTicksOf55Ms) {
    // Drained before the clock is read, so that its time is not part of the measured wait.
    mpu_drain_input();  // the status port reads FFh: nothing to drain
    pc::Time start = m().now();
    EXPECT_EQ(mpu_wait_data(), 0);
    pc::Time spent = m().now() - start;
    EXPECT_GE(spent, pc::time_from_ms(220));
    EXPECT_LT(spent, pc::time_from_ms(221));
    EXPECT_EQ(mpu_init(), 0);
    EXPECT_TRUE(message_shown("MPU does not acknowledge Reset !!"));
}

TEST_F(DevicesMpu, DrainReadsEveryWaitingByte) {
    card();
    mpu_init();
    card_->receive(std::vector<std::uint8_t>{0x90, 0x40, 0x7F});
    // At MIDI's 31,250 baud a byte takes 320 us, so three need 960 us and 2 ms are enough.
    run_for(pc::time_from_ms(2));
    EXPECT_EQ(card_->queued(), 3u);
    mpu_drain_input();
    EXPECT_EQ(card_->queued(), 0u);
}

TEST_F(DevicesMpu, WritesGoOutInOrderAndSilencingSendsAllNotesOffOnEveryChannel) {
    card();
    ASSERT_NE(mpu_init(), 0);
    std::vector<std::uint8_t> out;
    // Connected after mpu_init, so the list holds only what the writes below send.
    card_->midi_out().connect([&](pc::Time, std::uint8_t b) { out.push_back(b); });
    for (std::uint8_t b : {0x90, 0x3C, 0x40, 0xC1, 0x05}) mpu_write(b);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x90, 0x3C, 0x40, 0xC1, 0x05}));
    out.clear();
    mpu_all_notes_off();
    std::vector<std::uint8_t> expected;
    // Three bytes a channel, 48 in all, from B0h 7Bh 00h to BFh 7Bh 00h.
    for (int ch = 0; ch < 16; ++ch)
        expected.insert(expected.end(), {static_cast<std::uint8_t>(0xB0 + ch), 0x7B, 0x00});
    EXPECT_EQ(out, expected);
}

TEST_F(DevicesMpu, AnInterfaceThatNeverGetsReadyDropsTheByteAfterTwoMilliseconds) {
    spy_ports(0x330, 2, 0x40);  // output never ready
    pc::Time start = m().now();
    mpu_write(0x90);
    pc::Time spent = m().now() - start;
    // The byte is given up at the timeout, not forced out to a port that is still busy.
    EXPECT_TRUE(writes_.empty());
    EXPECT_GE(spent, pc::time_from_us(2000));
    EXPECT_LT(spent, pc::time_from_us(2100));
}

}  // namespace
