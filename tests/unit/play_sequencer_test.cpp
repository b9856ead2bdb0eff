// The timer-interrupt sequencer on a fresh PC in virtual time: when each
// event goes out, in what order and as which bytes, pause, the speed
// settings, muted tracks, install and remove, the four delivery routes, the
// MIDI input ring and a card that never gets ready.
#include <array>

#include "pc/hw/mpu401.h"
#include "pc/hw/opl2_device.h"
#include "pc/hw/pic.h"
#include "pc/hw/speaker.h"
#include "play_sequencer_fixture.h"
#include "song/xms_store.h"

namespace {

using testing_pc::Ev;
using testing_pc::SequencerTest;

class PlaySequencer : public SequencerTest {};

TEST_F(PlaySequencer, DueEventsGoOutTogetherInListOrderAndTheFirstOnTheFirstTick) {
    use_sound_blaster();
    load({{40, {0x90, 0x3C, 0x40}},  // its own delay is not waited for
          {10, {0xC1, 0x05}},
          {0, {0x91, 0x40, 0x41}},
          {0, {0x81, 0x40, 0x00}},
          {3, {0x80, 0x3C, 0x00}}});
    start();
    run_until_sent(14, seconds(1));
    ASSERT_EQ(bytes(), (std::vector<std::uint8_t>{0x90, 0x3C, 0x40, 0xC1, 0x05, 0x91, 0x40, 0x41,
                                                  0x81, 0x40, 0x00, 0x80, 0x3C, 0x00}));
    // Ticks at the fast rate, measured from the tick of the first event; the
    // bytes of one tick are a few microseconds apart.
    auto tick_of = [&](std::size_t i) {
        return (sent_[i].t - sent_[0].t + fast_period() / 2) / fast_period();
    };
    EXPECT_EQ(tick_of(2), 0);
    for (std::size_t i = 3; i < 11; ++i) EXPECT_EQ(tick_of(i), 10) << i;
    EXPECT_EQ(tick_of(11), 13);
    EXPECT_LT(sent_[10].t - sent_[3].t, pc::time_from_us(500));
    EXPECT_EQ(event_index, 5u);
    // After the last event nothing more goes out; the routine keeps chaining.
    EXPECT_NEAR(bios_pace(seconds(2)), kBiosHz, 0.6);
    EXPECT_EQ(sent_.size(), 14u);
    sequencer_remove();
}

TEST_F(PlaySequencer, FirstEventComesOnTheFirstFastTickAfterTheOpeningSilenceOnEveryDevice) {
    ASSERT_EQ(sb_detect(), 1);
    ASSERT_NE(mpu_init(), 0);
    // The machine time of each device's first output after the silencing.
    std::vector<pc::Time> out;
    auto note = [&](pc::Time t) { out.push_back(t); };
    const auto sb = m().sb_dsp()->midi_out().connect([&](pc::Time t, std::uint8_t) { note(t); });
    const auto mpu = m().mpu401()->midi_out().connect([&](pc::Time t, std::uint8_t) { note(t); });
    m().opl2().set_write_observer([&](pc::Time t, std::uint8_t, std::uint8_t) { note(t); });
    m().speaker().set_observer([&](pc::Time t, std::uint32_t, bool on) {
        if (on) note(t);
    });
    selected_channel = 0;
    for (std::uint16_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        device_number = d;
        if (d == 1) fm_reset_voices();
        load({{0, {0x90, 0x3C, 0x40}}, {1, {0x80, 0x3C, 0x00}}});
        // 30 ms into a period of the standard rate, 25 ms before its tick.
        run_for(seconds(0.03));
        sequencer_install();
        const pc::Time silenced = m().now();
        out.clear();
        run_for(seconds(0.1));
        ASSERT_FALSE(out.empty());
        EXPECT_LE(out.front() - silenced, fast_period() + pc::time_from_us(100));
        sequencer_remove();
        unload();
    }
    m().sb_dsp()->midi_out().disconnect(sb);
    m().mpu401()->midi_out().disconnect(mpu);
    m().opl2().set_write_observer(nullptr);
    m().speaker().set_observer(nullptr);
}

TEST_F(PlaySequencer, PauseFreezesThePositionWhileTheBiosClockGoesOn) {
    use_sound_blaster();
    load({{0, {0x90, 0x3C, 0x40}}, {20, {0x80, 0x3C, 0x00}}, {20, {0x90, 0x3E, 0x40}}});
    start();
    run_until_sent(3, seconds(1));
    playing = 0;
    std::uint16_t left = countdown;
    std::uint32_t ticks = bios_ticks();
    run_for(70 * fast_period());
    EXPECT_EQ(sent_.size(), 3u);
    EXPECT_EQ(event_index, 1u);
    EXPECT_EQ(countdown, left);
    EXPECT_EQ(bios_ticks() - ticks, 10u);  // every seventh tick
    playing = 1;
    run_until_sent(6, seconds(1));
    EXPECT_EQ(sent_.size(), 6u);
    sequencer_remove();
}

TEST_F(PlaySequencer, DelaySelectAndTheTimerRateSetTheSpeed) {
    struct Case {
        const char* name;
        unsigned rate;
        std::uint16_t select;
        double seconds;  // between the two events
    };
    // delay[0] = 140 fast ticks (1.0985 s), delay[1] = 20 standard ticks.
    const double written = 140.0 / 127.4473;
    for (Case c : {Case{"fast rate, fast delays", 7, 0, written},
                   Case{"fast rate, standard delays: 7x faster", 7, 1, written / 7},
                   Case{"standard rate, fast delays: 7x slower", 1, 0, written * 7},
                   Case{"standard rate, standard delays", 1, 1, written}}) {
        SCOPED_TRACE(c.name);
        sequencer_reset();
        timer_saved_int8 = pc::getvect(8);
        sent_.clear();
        sb_reset_state();
        use_sound_blaster();
        load({{0, {0xC0, 0x01}}, {140, {0xC0, 0x02}, 0, 20}, {140, {0xC0, 0x03}, 0, 20}});
        start();
        run_until_sent(2, seconds(1));
        if (c.rate == 1) {
            timer_set_rate(1);
            chain_every_tick = 1;
        }
        delay_select = c.select;
        std::uint32_t ticks = bios_ticks();
        pc::Time t0 = m().now();
        run_until_sent(6, seconds(20));
        ASSERT_EQ(sent_.size(), 6u);
        double took = static_cast<double>(sent_[4].t - sent_[2].t) / pc::kClockHz;
        EXPECT_NEAR(took, c.seconds, 0.06);
        // The BIOS clock keeps its pace either way.
        EXPECT_NEAR(static_cast<double>(bios_ticks() - ticks) / 18.2065,
                    static_cast<double>(m().now() - t0) / pc::kClockHz, 0.12);
        sequencer_remove();
        m().sb_dsp()->midi_out() = pc::MidiOut{};
    }
}

// Leaving the fast rate with delay[0] half counted (the file selector, the
// DOS shell) used to count the rest in 55 ms ticks: the wait left goes over
// to the other delay field's ticks with the field.
TEST_F(PlaySequencer, CountdownLeftIsConvertedWhenTheDelayFieldChanges) {
    struct Case {
        std::uint16_t from, to, left, converted;
    };
    for (Case c : {Case{0, 1, 70, 10}, Case{0, 1, 73, 10}, Case{0, 1, 74, 11},
                   Case{0, 1, 3, 1},  // never 0: that would wait a whole wrap
                   Case{0, 1, 1, 1}, Case{0, 1, 65535, 9362}, Case{1, 0, 10, 70}, Case{1, 0, 1, 7},
                   Case{1, 0, 9362, 65534}, Case{1, 0, 9363, 65535}, Case{0, 0, 70, 70},
                   Case{1, 1, 10, 10}}) {
        delay_select = c.from;
        countdown = c.left;
        sequencer_select_delay(c.to);
        EXPECT_EQ(delay_select, c.to) << c.from << " " << c.left;
        EXPECT_EQ(countdown, c.converted) << c.from << " " << c.left;
    }
}

TEST_F(PlaySequencer, MutedTracksAreSkippedButKeepTheirTimeSlots) {
    use_sound_blaster();
    load({{0, {0x90, 0x3C, 0x40}, 0},
          {10, {0x91, 0x40, 0x40}, 1},
          {10, {0x92, 0x43, 0x40}, 2},
          {0, {0x81, 0x40, 0x00}, 1}});
    track_active[1] = 0;
    start();
    run_until_sent(6, seconds(1));
    run_for(seconds(0.1));
    ASSERT_EQ(bytes(), (std::vector<std::uint8_t>{0x90, 0x3C, 0x40, 0x92, 0x43, 0x40}));
    EXPECT_EQ((sent_[3].t - sent_[0].t + fast_period() / 2) / fast_period(), 20);
    EXPECT_EQ(event_index, 4u);
    sequencer_remove();
}

TEST_F(PlaySequencer, InstallAndRemovePutTheVectorTheRateAndTheControllerBack) {
    use_sound_blaster();
    load({{0, {0x90, 0x3C, 0x40}}, {200, {0x80, 0x3C, 0x00}}});
    pc::Isr bios = pc::getvect(8);
    std::uint8_t mask = m().pic().mask();
    sequencer_install();
    EXPECT_EQ(pc::getvect(8), &timer_isr_sb_midi);
    EXPECT_EQ(m().pit().divisor(0), 9362u);
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(countdown, 1);
    // Silenced before the first tick: 16 x All Notes Off.
    ASSERT_EQ(sent_.size(), 48u);
    EXPECT_EQ(sent_[45].byte, 0xBF);
    sent_.clear();
    run_for(seconds(0.5));
    EXPECT_EQ(m().pic().in_service(), 0);  // every tick ended its interrupt
    sequencer_remove();
    EXPECT_EQ(pc::getvect(8), bios);
    EXPECT_EQ(m().pit().divisor(0), 65535u);
    EXPECT_EQ(m().pic().mask(), mask);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(current_node, nullptr);
    ASSERT_EQ(sent_.size(), 3u + 48u);
    EXPECT_EQ(sent_[3].byte, 0xB0);
    run_for(seconds(0.1));
    EXPECT_NEAR(bios_pace(seconds(2)), kBiosHz, 0.6);
}

TEST_F(PlaySequencer, TheRoutineOfEachDeviceIsInstalled) {
    ASSERT_NE(mpu_init(), 0);
    const std::array<pc::Isr, 4> routines = {timer_isr_sb_midi, timer_isr_fm, timer_isr_speaker,
                                             timer_isr_mpu};
    for (std::uint16_t d = 0; d < 4; ++d) {
        device_number = d;
        sequencer_install();
        EXPECT_EQ(pc::getvect(8), routines[d]);
        sequencer_remove();
    }
}

TEST_F(PlaySequencer, MpuRouteSendsTheSameBytes) {
    ASSERT_NE(mpu_init(), 0);
    device_number = 3;
    record(*m().mpu401());
    load({{0, {0x90, 0x3C, 0x40}}, {1, {0xC1, 0x05}}});
    start();
    run_until_sent(5, seconds(1));
    EXPECT_EQ(bytes(), (std::vector<std::uint8_t>{0x90, 0x3C, 0x40, 0xC1, 0x05}));
    sequencer_remove();
}

TEST_F(PlaySequencer, FmRouteHandsTheDecodedMessageToTheSynthesizer) {
    device_number = 1;
    fm_reset_voices();
    std::vector<std::pair<std::uint8_t, std::uint8_t>> w;
    m().opl2().set_write_observer([&](pc::Time, std::uint8_t r, std::uint8_t v) {
        w.push_back({r, v});
    });
    // A program change (two bytes) for channel 1, then a note on it.
    fm_patch_bank[7].bytes[10] = 0x0E;
    load({{0, {0xC1, 0x07}}, {1, {0x91, 0x3C, 0x40}}, {1, {0x99, 0x3C, 0x40}}});
    start();
    run_for(seconds(0.2));
    ASSERT_EQ(w.size(), 13u);
    EXPECT_EQ(w[10], (std::pair<std::uint8_t, std::uint8_t>{0xC8, 0x0E}));
    EXPECT_EQ(w[12], (std::pair<std::uint8_t, std::uint8_t>{0xB8, 0x35}));
    sequencer_remove();
}

TEST_F(PlaySequencer, SpeakerRoutePlaysTheSelectedChannel) {
    device_number = 2;
    selected_channel = 2;
    load({{0, {0x90, 0x30, 0x40}}, {1, {0x92, 0x3C, 0x40}}, {1, {0x80, 0x30, 0x00}}});
    start();
    run_for(seconds(0.2));
    EXPECT_TRUE(m().system_control().speaker_sounding());
    EXPECT_EQ(m().pit().divisor(2), 807u);
    EXPECT_EQ(event_index, 3u);
    sequencer_remove();
    EXPECT_FALSE(m().system_control().speaker_sounding());
}

TEST_F(PlaySequencer, XmsSongsAreReadRecordByRecord) {
    static std::vector<song_event> records;
    static std::vector<std::uint32_t> reads;
    records = {testing_pc::make_event({0, {0x90, 0x3C, 0x40}}),
               testing_pc::make_event({2, {0x80, 0x3C, 0x00}})};
    reads.clear();
    xms_in_use = 1;
    sequencer_xms_read = [](std::uint32_t i, song_event* d) {
        reads.push_back(i);
        *d = records[i];
        return 0;
    };
    event_count = 2;
    use_sound_blaster();
    start();
    run_until_sent(6, seconds(1));
    EXPECT_EQ(bytes(), (std::vector<std::uint8_t>{0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}));
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{0, 1}));
    sequencer_remove();
}

TEST_F(PlaySequencer, AnEmptySongOnlyChains) {
    use_sound_blaster();
    event_count = 0;
    start();
    run_for(seconds(0.1));
    EXPECT_NEAR(bios_pace(seconds(2)), kBiosHz, 0.6);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(event_index, 0u);
    sequencer_remove();
}

TEST_F(PlaySequencer, AnEmptyXmsSongReadsNoRecordAndKeepsItsBlock) {
    xms_setup(1);
    ASSERT_EQ(xms_in_use, 1);
    ASSERT_EQ(xms_buffer_alloc(), 1);
    ASSERT_EQ(xms_alloc(0), 1);  // a song of 0 events: a 0 KB block
    const std::uint16_t handle = xms.handle;
    ASSERT_NE(handle, 0);
    event_count = 0;
    use_sound_blaster();
    start();
    run_for(seconds(0.1));
    sequencer_remove();
    EXPECT_EQ(xms.handle, handle);
    EXPECT_NE(xms.buffer, nullptr);
    EXPECT_EQ(xms.window, kXmsNoWindow);
    xms_free();
}

TEST_F(PlaySequencer, AStuckDspDoesNotHoldTheTimerInterrupt) {
    use_sound_blaster();
    load({{0, {0x90, 0x3C, 0x40}}, {1, {0x80, 0x3C, 0x00}}, {1, {0x90, 0x3E, 0x40}}});
    spy_ports(0x22C, 1, 0x80);  // the write port reads busy for ever
    start();
    // Each tick with an event costs three 2 ms waits (a dropped command drops its byte); the clock
    // goes on.
    EXPECT_NEAR(bios_pace(seconds(2)), kBiosHz, 0.6);
    EXPECT_EQ(event_index, 3u);
    EXPECT_TRUE(writes_.empty());
    sequencer_remove();
}

// The input ring through the cards' own interrupts.
class PlayMidiInput : public SequencerTest {};

TEST_F(PlayMidiInput, SoundBlasterBytesEnterTheRingExceptActiveSensing) {
    ASSERT_EQ(sb_detect(), 1);
    midi_in_ring_clear();
    pc::Isr saved = pc::getvect(8 + 7);
    pc::setvect(8 + 7, midi_in_isr_sb);
    irq_unmask(7);
    sb_midi_input_start();
    m().sb_dsp()->receive(std::vector<std::uint8_t>{0x90, 0xFE, 0x3C, 0xF8, 0x40, 0xFE});
    run_for(seconds(0.01));
    std::vector<std::uint8_t> got;
    std::uint8_t b;
    while (midi_in_ring_read(&b)) got.push_back(b);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0x90, 0x3C, 0xF8, 0x40}));
    EXPECT_EQ(m().pic().in_service(), 0);
    sb_midi_input_start();
    irq_mask(7);
    pc::setvect(8 + 7, saved);
    EXPECT_NE(m().pic().mask() & 0x80, 0);
}

TEST_F(PlayMidiInput, TwoHundredUnreadBytesLookEmptyAndOneHundredNinetyNineDoNot) {
    ASSERT_NE(mpu_init(), 0);
    midi_in_ring_clear();
    pc::setvect(8 + 2, midi_in_isr_mpu);
    irq_unmask(2);
    mpu_drain_input();
    std::vector<std::uint8_t> in(199);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i & 0x7F);
    m().mpu401()->receive(in);
    run_for(seconds(0.1));
    EXPECT_EQ(midi_in_head, 199);
    EXPECT_NE(midi_in_head, midi_in_tail);
    m().mpu401()->receive(0x7F);
    run_for(seconds(0.01));
    EXPECT_EQ(midi_in_head, 0);
    std::uint8_t b;
    EXPECT_EQ(midi_in_ring_read(&b), 0);
    irq_mask(2);
}

}  // namespace
