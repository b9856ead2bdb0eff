// The Sound Blaster DSP as the player drives it: found by the reset probe at
// 210h-260h, MIDI bytes out through command 38h (and the UART modes), MIDI
// in through command 31h with an interrupt per byte.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "machine_fixture.h"
#include "pc/hw/pic.h"
#include "pc/hw/sb_dsp.h"

namespace {

using testing_pc::MachineTest;
using Bytes = std::vector<std::uint8_t>;

// The probe of a program: pulse the reset port, make a delay of five FM
// status reads, then read the data port until AAh or 100 reads.
struct ResetResult {
    std::uint8_t last = 0;
    // Counts the read that gave last, so a card that answers at once gives 1. An answer on the
    // 100th read also gives 100: whether a card was found is told by last, not by reads.
    int reads = 0;
};
ResetResult dsp_reset(std::uint16_t base) {
    pc::outp(base + 6, 1);
    for (int i = 0; i < 5; ++i) pc::inp(0x388);
    pc::outp(base + 6, 0);
    ResetResult r;
    do {
        r.last = pc::inp(base + 0x0A);
        ++r.reads;
    } while (r.last != 0xAA && r.reads < 100);
    return r;
}

// Gives the lowest base that answers. The probe resets what it finds, so after a successful call
// the card is out of any earlier mode and takes the next write as a command.
std::optional<std::uint16_t> detect() {
    for (std::uint16_t base = 0x210; base <= 0x260; base += 0x10)
        if (dsp_reset(base).last == 0xAA) return base;
    return std::nullopt;
}

void dsp_write(std::uint16_t base, std::uint8_t v) {
    // Bit 7 means busy. Each port read moves virtual time on, which is what ends the wait. A card
    // must be present at base: absent ports read FFh, so the loop would not end.
    while (pc::inp(base + 0x0C) & 0x80) {
    }
    pc::outp(base + 0x0C, v);
}

struct Sent {
    pc::Time t;
    std::uint8_t byte;
};

// What the card's interrupt routine collects: one byte from the data port,
// then one status read to acknowledge, then EOI.
struct InputSpy {
    std::uint16_t base = 0x220;
    Bytes bytes;
    std::vector<pc::Time> times;
};
// An interrupt routine takes no argument, so it reaches the running test's spy through this
// pointer. SetUp sets it and TearDown clears it; the routine must not run outside that span.
InputSpy* g_in = nullptr;

void sb_input_isr() {
    g_in->bytes.push_back(pc::inp(g_in->base + 0x0A));
    g_in->times.push_back(pc::machine().now());
    // This read makes the card drop its request; the EOI after it only ends the interrupt at the
    // PIC. Both are needed before the next byte can interrupt.
    pc::inp(g_in->base + 0x0E);
    pc::outp(0x20, 0x20);
}

class SbDspTest : public MachineTest {
  protected:
    // The machine starts without a card, so the one DSP on the bus is the one a test makes with
    // card(), at the base and line it asks for.
    SbDspTest() : MachineTest(testing_pc::without_sound_cards()) {}
    void SetUp() override { g_in = &spy_; }
    void TearDown() override { g_in = nullptr; }

    // The fixture owns the card; the reference is good until dsp_ is reset or replaced. The spy's
    // base is set here too, as the interrupt routine takes its ports from it.
    pc::SbDsp& card(std::uint16_t base = 0x220, int irq = 7, pc::SbDspOptions opt = {}) {
        dsp_ = std::make_unique<pc::SbDsp>(m(), base, irq, opt);
        dsp_->midi_out().connect([this](pc::Time t, std::uint8_t b) { sent_.push_back({t, b}); });
        spy_.base = base;
        return *dsp_;
    }
    Bytes sent_bytes() const {
        Bytes b;
        for (const Sent& s : sent_) b.push_back(s.byte);
        return b;
    }
    void install_input(int irq) {
        pc::setvect(8 + irq, sb_input_isr);
        pc::outp(0x21, static_cast<std::uint8_t>(pc::inp(0x21) & ~(1u << irq)));
    }
    // The program's start of MIDI input: reset, 31h, one status and one data read.
    void midi_input_start(std::uint16_t base) {
        ASSERT_EQ(dsp_reset(base).last, 0xAA);
        dsp_write(base, 0x31);
        pc::inp(base + 0x0E);
        pc::inp(base + 0x0A);
    }

    std::unique_ptr<pc::SbDsp> dsp_;
    std::vector<Sent> sent_;
    InputSpy spy_;
};

class SbDspAtBase : public SbDspTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(SbDspAtBase, ResetProbeFindsTheCardAtItsBaseOnly) {
    std::uint16_t base = GetParam();
    card(base);
    std::optional<std::uint16_t> found = detect();
    if (base == 0x270) {
        EXPECT_FALSE(found) << "the probe stops at 260h";
    } else {
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, base);
    }
    // A second reset answers again, with the data-available bit set first.
    pc::outp(base + 6, 1);
    // The pulse is made by hand because dsp_reset reads the data port without looking at the
    // status bit, which is what is checked here.
    pc::outp(base + 6, 0);
    int polls = 0;
    while (!(pc::inp(base + 0x0E) & 0x80) && polls < 100) ++polls;
    EXPECT_LT(polls, 100);
    EXPECT_EQ(pc::inp(base + 0x0A), 0xAA);
    EXPECT_FALSE(pc::inp(base + 0x0E) & 0x80) << "nothing more to read after AAh";
}

INSTANTIATE_TEST_SUITE_P(Bases, SbDspAtBase,
                         ::testing::Values(0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270));

TEST_F(SbDspTest, AbsentCardIsNotFoundAndItsPortsReadFF) {
    EXPECT_FALSE(detect());
    // FFh has bit 7 set and so looks both busy and ready with data; only the value AAh tells a
    // card from an empty base.
    for (std::uint16_t off : {0x06, 0x0A, 0x0C, 0x0E}) EXPECT_EQ(pc::inp(0x220 + off), 0xFF);
    // A card that goes away takes its ports with it.
    card(0x220);
    EXPECT_NE(pc::inp(0x22E), 0xFF);
    // Only the DSP's ports are taken: the FM mirror and mixer stay free.
    for (std::uint16_t off : {0x04, 0x05, 0x08, 0x09}) EXPECT_FALSE(m().bus().mapped(0x220 + off));
    dsp_.reset();
    EXPECT_EQ(pc::inp(0x22E), 0xFF);
    EXPECT_FALSE(detect());
}

struct ReadyCase {
    // With n reads before ready the answer comes on read n + 1: 4 gives 5, and 99 gives 100, the
    // last read the probe makes. 100 would need a 101st read, so that card is not found.
    int reads_before_ready;
    int answered_on;  // read that gives AAh; 0: none within the 100 reads
};

class SbDspReady : public SbDspTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(SbDspReady, AnswerComesOnTheConfiguredRead) {
    pc::SbDspOptions opt;
    opt.reads_before_ready = GetParam().reads_before_ready;
    card(0x220, 7, opt);
    ResetResult r = dsp_reset(0x220);
    if (GetParam().answered_on == 0) {
        EXPECT_NE(r.last, 0xAA);
        EXPECT_EQ(r.reads, 100);
    } else {
        EXPECT_EQ(r.last, 0xAA);
        EXPECT_EQ(r.reads, GetParam().answered_on);
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, SbDspReady,
                         ::testing::Values(ReadyCase{0, 1}, ReadyCase{4, 5}, ReadyCase{49, 50},
                                           ReadyCase{99, 100}, ReadyCase{100, 0}));

TEST_F(SbDspTest, SecondResetIsNotAnsweredByTheFirstOnesStaleByte) {
    pc::SbDspOptions opt;
    opt.reads_before_ready = 10;
    card(0x220, 7, opt);
    EXPECT_EQ(dsp_reset(0x220).reads, 11);
    // Were the first AAh still at the data port, this probe would end on read 1 instead of 11.
    EXPECT_EQ(dsp_reset(0x220).reads, 11);
}

TEST_F(SbDspTest, WritePortIsBusyInResetAndForAShortTimeAfterEachWrite) {
    pc::SbDspOptions opt;
    opt.busy_after_write = pc::time_from_us(10);
    card(0x220, 7, opt);
    EXPECT_FALSE(pc::inp(0x22C) & 0x80);
    pc::outp(0x226, 1);
    EXPECT_TRUE(pc::inp(0x22C) & 0x80) << "held in reset";
    pc::outp(0x226, 0);
    EXPECT_FALSE(pc::inp(0x22C) & 0x80);

    // Written without dsp_write, so that the busy time starts at a known write and no earlier wait
    // is mixed into it.
    pc::outp(0x22C, 0xE1);
    pc::Time written = m().now();
    EXPECT_TRUE(pc::inp(0x22C) & 0x80);
    while (pc::inp(0x22C) & 0x80) {
    }
    pc::Time waited = m().now() - written;
    EXPECT_GE(waited, pc::time_from_us(10));
    // The end of the busy time is noticed only at a port read, so the measured wait may run over
    // by the cost of the polling.
    EXPECT_LE(waited, pc::time_from_us(10) + 2 * pc::kCostPort);
}

TEST_F(SbDspTest, Command38SendsTheNextByteWithTheTimeOfItsWrite) {
    card();
    ASSERT_TRUE(detect());
    std::vector<pc::Time> written;
    for (std::uint8_t b : {0x90, 0x3C, 0x40}) {
        dsp_write(0x220, 0x38);
        dsp_write(0x220, b);
        // Taken as soon as the write returns: the output is stamped with the write of the data
        // byte, not with that of the 38h before it.
        written.push_back(m().now());
    }
    ASSERT_EQ(sent_bytes(), (Bytes{0x90, 0x3C, 0x40}));
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(sent_[i].t, written[i]);
    EXPECT_EQ(dsp_->midi_out().bytes_sent(), 3u);
}

TEST_F(SbDspTest, AllNotesOffIs96WritesAnd48BytesOut) {
    card();
    ASSERT_TRUE(detect());
    Bytes expected;
    for (int ch = 0; ch < 16; ++ch) {
        for (std::uint8_t b :
             {static_cast<std::uint8_t>(0xB0 + ch), std::uint8_t{0x7B}, std::uint8_t{0}}) {
            // Command 38h covers one byte only, so each needs its own: 16 channels x 3 bytes x 2
            // writes = 96.
            dsp_write(0x220, 0x38);
            dsp_write(0x220, b);
            expected.push_back(b);
        }
    }
    EXPECT_EQ(sent_bytes(), expected);
}

struct CommandCase {
    const char* name;
    Bytes writes;
    Bytes out;    // bytes sent out of the MIDI port
    Bytes reads;  // bytes then read at the data port
};

class SbDspCommands : public SbDspTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SbDspCommands, WritesGiveTheirAnswersAndMidiBytes) {
    card();
    ASSERT_TRUE(detect());
    for (std::uint8_t b : GetParam().writes) dsp_write(0x220, b);
    EXPECT_EQ(sent_bytes(), GetParam().out);
    // Reading goes on until the status shows no more data, so a surplus answer byte fails the test
    // as a missing one does.
    Bytes reads;
    while (pc::inp(0x22E) & 0x80) reads.push_back(pc::inp(0x22A));
    EXPECT_EQ(reads, GetParam().reads);
}

// E0h answers with its parameter inverted, 5Ah to A5h. In 40h 38h 90h the 38h is used up by 40h,
// so 90h is not sent. In 38h 38h 38h F8h the writes pair up as command and byte, which sends 38h
// and F8h.
INSTANTIATE_TEST_SUITE_P(
    Commands, SbDspCommands,
    ::testing::Values(
        CommandCase{"Version", {0xE1}, {}, {0x02, 0x01}},
        CommandCase{"Identify", {0xE0, 0x5A}, {}, {0xA5}},
        CommandCase{"TestRegister", {0xE4, 0x77, 0xE8}, {}, {0x77}},
        // A parameter byte equal to 38h is a parameter, not a MIDI write.
        CommandCase{"ParameterIsNotACommand", {0x40, 0x38, 0x90}, {}, {}},
        CommandCase{"ParameterOf38IsSentEvenIf38", {0x38, 0x38, 0x38, 0xF8}, {0x38, 0xF8}, {}},
        // UART mode: every byte goes out, commands included.
        CommandCase{"UartMode", {0x34, 0x90, 0xE1, 0x38}, {0x90, 0xE1, 0x38}, {}}),
    [](const ::testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

TEST_F(SbDspTest, ResetEndsUartMode) {
    card();
    ASSERT_TRUE(detect());
    dsp_write(0x220, 0x35);
    dsp_write(0x220, 0x90);
    ASSERT_EQ(dsp_reset(0x220).last, 0xAA);
    // Still in UART mode, these three writes would go out as MIDI after the 90h.
    dsp_write(0x220, 0x80);  // now a command, with two parameter bytes
    dsp_write(0x220, 0x00);
    dsp_write(0x220, 0x00);
    EXPECT_EQ(sent_bytes(), Bytes{0x90});
}

class SbDspInput : public SbDspTest, public ::testing::WithParamInterface<int> {};

TEST_P(SbDspInput, EachReceivedByteRaisesTheCardsInterrupt) {
    int irq = GetParam();
    card(0x220, irq);
    install_input(irq);
    midi_input_start(0x220);
    dsp_->receive({0x90, 0x3C, 0x40, 0xF8});
    // A MIDI byte takes 320 us on the wire (10 bits at 31250 baud), so four need about 1.3 ms of
    // these 5 ms.
    run_for(seconds(0.005));
    EXPECT_EQ(spy_.bytes, (Bytes{0x90, 0x3C, 0x40, 0xF8}));
    ASSERT_EQ(spy_.times.size(), 4u);
    for (std::size_t i = 1; i < spy_.times.size(); ++i)
        EXPECT_NEAR(spy_.times[i] - spy_.times[i - 1], pc::MidiWire::kByteTime, 4 * pc::kCostPort)
            << "MIDI pace";
    EXPECT_EQ(m().pic().in_service(), 0);
    EXPECT_FALSE(dsp_->irq_raised());
}

INSTANTIATE_TEST_SUITE_P(Lines, SbDspInput, ::testing::Values(7, 5, 3));

TEST_F(SbDspTest, BytesHeldWhileTheLineIsMaskedAreDeliveredOneInterruptEachInOrder) {
    card();
    pc::setvect(8 + 7, sb_input_isr);  // line 7 stays masked for now
    midi_input_start(0x220);
    Bytes in;
    // More bytes than the card can hold. The first ones are kept and the later ones dropped, as
    // the values 0, 1, 2 and so on checked at the end show.
    for (int i = 0; i < 70; ++i) in.push_back(static_cast<std::uint8_t>(i));
    dsp_->receive(in);
    run_for(seconds(0.05));
    EXPECT_TRUE(spy_.bytes.empty());
    EXPECT_EQ(dsp_->queued(), pc::SbDsp::kInputCapacity);
    EXPECT_EQ(dsp_->input_dropped(), 70u - pc::SbDsp::kInputCapacity);
    EXPECT_EQ(m().pic().pending(7), 1u) << "one request until acknowledged";

    pc::outp(0x21, static_cast<std::uint8_t>(pc::inp(0x21) & ~0x80));
    // The bytes already wait in the card, so they come as fast as the routine acknowledges them;
    // at wire pace 1 ms would bring only three.
    run_for(seconds(0.001));
    ASSERT_EQ(spy_.bytes.size(), pc::SbDsp::kInputCapacity);
    for (std::size_t i = 0; i < spy_.bytes.size(); ++i) EXPECT_EQ(spy_.bytes[i], i);
    EXPECT_EQ(m().pic().pending(7), 0u);
}

TEST_F(SbDspTest, ResetEndsMidiReadModeAndDropsWhatWasQueued) {
    card();
    install_input(7);
    midi_input_start(0x220);
    // The line is unmasked, so holding off interrupts at the CPU is what keeps both bytes queued
    // and the request waiting until the reset.
    pc::disable();
    dsp_->receive({0x90, 0x40});
    run_for(seconds(0.002));
    EXPECT_EQ(dsp_->queued(), 2u);
    ASSERT_EQ(dsp_reset(0x220).last, 0xAA);  // the reset answer only
    pc::enable();
    EXPECT_TRUE(spy_.bytes.empty()) << "the request went away with the reset";
    dsp_->receive(0x80);
    run_for(seconds(0.002));
    EXPECT_TRUE(spy_.bytes.empty());
    EXPECT_EQ(dsp_->midi_mode(), pc::SbDsp::MidiMode::off);
    EXPECT_FALSE(pc::inp(0x22E) & 0x80);
}

TEST_F(SbDspTest, PollingReadModeQueuesBytesWithoutInterrupts) {
    card();
    install_input(7);
    ASSERT_EQ(dsp_reset(0x220).last, 0xAA);
    dsp_write(0x220, 0x30);
    dsp_->receive({0xC0, 0x05});
    Bytes got;
    // The deadline is in virtual time, which the port reads in the loop advance, so a lost byte
    // fails the test instead of hanging it.
    pc::Time deadline = m().now() + seconds(0.01);
    while (got.size() < 2 && m().now() < deadline)
        if (pc::inp(0x22E) & 0x80) got.push_back(pc::inp(0x22A));
    EXPECT_EQ(got, (Bytes{0xC0, 0x05}));
    EXPECT_TRUE(spy_.bytes.empty());
}

TEST_F(SbDspTest, CommandF2RaisesOneInterruptAcknowledgedByTheStatusRead) {
    card(0x220, 5);
    install_input(5);
    // The interrupt comes from the command itself; no MIDI byte has been received.
    dsp_write(0x220, 0xF2);
    run_for(seconds(0.001));
    // The routine read the data port (nothing queued: the latch) and acknowledged.
    EXPECT_EQ(spy_.bytes.size(), 1u);
    EXPECT_FALSE(dsp_->irq_raised());
}

}  // namespace
