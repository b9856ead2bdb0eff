// The Sound Blaster MIDI device: the reset probe over the six bases, the
// bytes written to the DSP, the mask register operations, and a DSP that
// never gets ready.
#include <memory>

#include "devices_fixture.h"
#include "pc/hw/pic.h"
#include "pc/hw/sb_dsp.h"

namespace {

using testing_pc::DevicesTest;
using testing_pc::PortWrite;

class DevicesSoundBlaster : public DevicesTest {
  protected:
    DevicesSoundBlaster() : DevicesTest(testing_pc::without_sound_cards()) {}
    pc::SbDsp& card(std::uint16_t base, pc::SbDspOptions opt = {}) {
        card_ = std::make_unique<pc::SbDsp>(m(), base, 7, opt);
        return *card_;
    }
    std::unique_ptr<pc::SbDsp> card_;
};

TEST_F(DevicesSoundBlaster, DetectFindsTheCardAtEachBaseAndSetsItsPorts) {
    struct Case {
        std::uint16_t base;
        int reads_before_ready;
    };
    // 260h is the last base tried; an answer on the 50th read is still in time.
    for (Case c : {Case{0x210, 4}, Case{0x220, 4}, Case{0x260, 4}, Case{0x240, 49}}) {
        SCOPED_TRACE(c.base);
        sb_reset_state();
        pc::SbDspOptions opt;
        opt.reads_before_ready = c.reads_before_ready;
        card(c.base, opt);
        ASSERT_EQ(sb_detect(), 1);
        EXPECT_EQ(sb_ports.reset, c.base + 0x06);
        EXPECT_EQ(sb_ports.read_data, c.base + 0x0A);
        EXPECT_EQ(sb_ports.write, c.base + 0x0C);
        EXPECT_EQ(sb_ports.read_status, c.base + 0x0E);
        card_.reset();
    }
}

TEST_F(DevicesSoundBlaster, NoCardAtTheSixBasesIsReportedAndLeavesThePortsZero) {
    for (std::uint16_t base : {std::uint16_t{0}, std::uint16_t{0x270}}) {
        SCOPED_TRACE(base);
        sb_reset_state();
        if (base != 0) card(base);
        EXPECT_EQ(sb_detect(), 0);
        EXPECT_EQ(sb_ports.reset, 0);
        EXPECT_EQ(sb_ports.read_data, 0);
        EXPECT_TRUE(message_shown("Sound Blaster card not found !!"));
        card_.reset();
    }
}

TEST_F(DevicesSoundBlaster, ResetStopsAfterOneHundredReads) {
    pc::SbDspOptions opt;
    opt.reads_before_ready = 100;  // AAh only on the 101st read
    card(0x220, opt);
    EXPECT_EQ(sb_detect(), 0);
}

TEST_F(DevicesSoundBlaster, EveryMidiByteFollowsCommand38h) {
    card(0x220);
    ASSERT_EQ(sb_detect(), 1);
    spy_ports(0x22C, 1);  // a DSP that is never busy, seen at its write port
    sb_midi_write(0x90);
    sb_midi_write(0x3C);
    EXPECT_EQ(writes_,
              (std::vector<PortWrite>{{0x22C, 0x38}, {0x22C, 0x90}, {0x22C, 0x38}, {0x22C, 0x3C}}));

    writes_.clear();
    sb_midi_all_notes_off();
    ASSERT_EQ(writes_.size(), 96u);
    for (int ch = 0; ch < 16; ++ch) {
        const std::uint8_t expected[3] = {static_cast<std::uint8_t>(0xB0 + ch), 0x7B, 0x00};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(writes_[static_cast<std::size_t>(6 * ch + 2 * i)].value, 0x38);
            EXPECT_EQ(writes_[static_cast<std::size_t>(6 * ch + 2 * i + 1)].value, expected[i]);
        }
    }
}

TEST_F(DevicesSoundBlaster, MidiBytesReachTheCardsMidiOut) {
    card(0x220);
    ASSERT_EQ(sb_detect(), 1);
    std::vector<std::uint8_t> out;
    card_->midi_out().connect([&](pc::Time, std::uint8_t b) { out.push_back(b); });
    for (std::uint8_t b : {0x90, 0x3C, 0x40, 0xC1, 0x05}) sb_midi_write(b);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x90, 0x3C, 0x40, 0xC1, 0x05}));
}

TEST_F(DevicesSoundBlaster, AStuckDspCostsTwoMillisecondsPerWaitAndGetsNothing) {
    card(0x220);
    ASSERT_EQ(sb_detect(), 1);
    spy_ports(0x22C, 1, 0x80);  // busy for ever
    pc::Time start = m().now();
    sb_midi_write(0x90);
    pc::Time spent = m().now() - start;
    EXPECT_TRUE(writes_.empty());
    // One wait, for the command, given up after 2 ms; the byte goes with it.
    EXPECT_GE(spent, pc::time_from_us(2000));
    EXPECT_LT(spent, pc::time_from_us(2100));
}

TEST_F(DevicesSoundBlaster, DataByteIsDroppedWithItsDroppedMidiWriteCommand) {
    card(0x220);
    ASSERT_EQ(sb_detect(), 1);
    struct Case {
        int busy_us;  // the write port reads busy this long after the call
        std::vector<PortWrite> written;
    };
    const Case cases[] = {
        {1000, {{0x22C, 0x38}, {0x22C, 0x90}, {0x22C, 0x38}, {0x22C, 0x3C}}},
        // The command misses its 2 ms: the note-on's status byte is lost, and
        // the next byte still goes out behind its own command, not as one.
        {2500, {{0x22C, 0x38}, {0x22C, 0x3C}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy_us);
        std::vector<PortWrite> written;
        const pc::Time ready = m().now() + pc::time_from_us(c.busy_us);
        pc::PortHandle port = m().bus().map(
            0x22C, 1,
            {[&](std::uint16_t) { return static_cast<std::uint8_t>(m().now() < ready ? 0x80 : 0); },
             [&](std::uint16_t p, std::uint8_t v) {
                 written.push_back({p, v});
             }});
        sb_midi_write(0x90);
        run_for(pc::time_from_us(3000));
        sb_midi_write(0x3C);
        EXPECT_EQ(written, c.written);
    }
}

TEST_F(DevicesSoundBlaster, TheWaitLastsTwoMillisecondsAtEveryTimerRate) {
    card(0x220);
    ASSERT_EQ(sb_detect(), 1);
    spy_ports(0x22C, 1, 0x80);
    // The BIOS's divisor 65 536, the standard rate's odd 65 535 and the fast
    // rate's 9362 (a half period of 3.9 ms: some waits span a reload). The
    // timer counts down by two per input clock in its square-wave mode.
    for (unsigned rate : {0u, 1u, 7u}) {
        SCOPED_TRACE(rate);
        if (rate != 0) timer_set_rate(rate);
        for (int i = 0; i < 8; ++i) {
            pc::Time start = m().now();
            sb_dsp_write(0x38);
            pc::Time spent = m().now() - start;
            EXPECT_GE(spent, pc::time_from_us(2000));
            EXPECT_LT(spent, pc::time_from_us(2050));
            run_for(pc::time_from_us(1300));
        }
    }
}

TEST_F(DevicesSoundBlaster, MidiInputStartPutsTheDspInInterruptReadMode) {
    card(0x220);
    ASSERT_EQ(sb_detect(), 1);
    sb_midi_input_start();
    EXPECT_EQ(card_->midi_mode(), pc::SbDsp::MidiMode::read_irq);
    // A second start (after live play) resets the DSP and starts it again.
    sb_midi_input_start();
    EXPECT_EQ(card_->midi_mode(), pc::SbDsp::MidiMode::read_irq);
}

TEST_F(DevicesSoundBlaster, MaskOperationsChangeOnlyTheirLineOfTheMasterController) {
    struct Case {
        int line;
        std::uint8_t unmasked;
    };
    const std::uint8_t start = 0xB8;
    for (Case c : {Case{7, 0x38}, Case{2, 0xB8 & ~0x04}, Case{10, 0xB8}}) {
        SCOPED_TRACE(c.line);
        pc::outp(0x21, start);
        pc::disable();
        irq_unmask(c.line);
        EXPECT_EQ(m().pic().mask(), c.unmasked);
        EXPECT_TRUE(m().interrupts_enabled());
        irq_mask(c.line);
        EXPECT_EQ(m().pic().mask(), c.line < 8 ? (c.unmasked | (1 << c.line)) : start);
        EXPECT_TRUE(m().interrupts_enabled());
    }
}

}  // namespace
