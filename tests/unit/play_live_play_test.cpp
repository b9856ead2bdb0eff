// Live play's input parsing, on a fresh PC with the panel's displays: what
// each byte sequence shows on the piano keyboard, meter A and the lamps.
#include <gtest/gtest.h>

#include <vector>

#include "devices/port_wait.h"
#include "devices/speaker.h"
#include "play/live_play.h"
#include "play/panel.h"
#include "play/sequencer.h"
#include "ui_fixture.h"

namespace {

class LivePlayTest : public testing_pc::UiTest {
  protected:
    LivePlayTest() {
        panel_reset();
        sequencer_reset();
        speaker_reset_state();
        // The data byte waits measure the PIT at the rate the BIOS set,
        // whatever test ran before.
        port_wait_reset();
        level_meter_create(&level_meter_a, 5, 322, 8);
        level_meter_create(&level_meter_b, 502, 322, 8);
        lamp_display_construct(&lamp_display, 10);
        lamp_display_create(&lamp_display, 486, 5);
        EXPECT_EQ(piano_create(&piano_, 1, 479, 7, 12, 2, 0), 0);
    }
    ~LivePlayTest() override { piano_destroy(&piano_, 0); }

    // Feeds bytes as live play does: the first byte taken by the pass, the
    // rest through the ring, where the handler reads the data bytes.
    void feed(const std::vector<std::uint8_t>& bytes) {
        midi_in_ring_clear();
        for (std::uint8_t b : bytes) {
            midi_in_ring[midi_in_head] = b;
            midi_in_head = static_cast<std::uint16_t>((midi_in_head + 1) % kMidiInRingSize);
        }
        std::uint8_t b;
        while (midi_in_ring_read(&b)) live_play_handle_byte(&state_, &piano_, b);
    }
    // 1 while the key of the note is drawn pressed.
    int pressed(int note) {
        int o = note / 12 - piano_.first_octave;
        return piano_.octaves[o].keys[note % 12].released_shown == 0;
    }
    int meter_a_target(int bar) { return level_meter_a.target_end[bar] - level_meter_a.left; }

    piano_keyboard piano_{};
    LivePlayState state_{};
};

TEST_F(LivePlayTest, RunningStatusNoteOffReleasesTheKey) {
    feed({0x90, 0x3C, 0x40});
    EXPECT_EQ(pressed(60), 1);
    EXPECT_EQ(meter_a_target(0), 0x40);
    EXPECT_EQ(lamp_display.target[1], 0x40 / 2);
    feed({0x3C, 0x00});
    EXPECT_EQ(pressed(60), 0);
    EXPECT_EQ(meter_a_target(0), 0);
    EXPECT_EQ(lamp_display.target[1], kLampDim);
    EXPECT_EQ(state_.levels.channel_count[0], 0);
}

TEST_F(LivePlayTest, RealTimeBytesAreSkippedInsideAMessage) {
    feed({0x90, 0x3C, 0xF8, 0x40});
    EXPECT_EQ(pressed(60), 1);
    EXPECT_EQ(meter_a_target(0), 0x40);
}

TEST_F(LivePlayTest, DataAfterAControlChangeIsIgnored) {
    feed({0xB0, 0x07, 0x64, 0x3C, 0x40});
    EXPECT_EQ(pressed(60), 0);
    EXPECT_EQ(meter_a_target(0), 0);
    EXPECT_EQ(state_.levels.channel_count[0], 0);
}

TEST_F(LivePlayTest, OtherChannelsMoveTheMetersButNotTheKeyboard) {
    feed({0x93, 0x50, 0x30});
    EXPECT_EQ(pressed(80), 0);
    EXPECT_EQ(meter_a_target(3), 0x30);
    EXPECT_EQ(lamp_display.target[1], 0x30 / 2);
    feed({0x9A, 0x20, 0x50});
    EXPECT_EQ(level_meter_b.target_end[2] - level_meter_b.left, 0x50);
    EXPECT_EQ(lamp_display.target[0], 0x50 / 2);
}

TEST_F(LivePlayTest, OverlappingNotesShowTheLatestUntilTheLastIsReleased) {
    feed({0x90, 0x3C, 0x40, 0x3E, 0x20});
    feed({0x80, 0x3C, 0x00});
    EXPECT_EQ(meter_a_target(0), 0x20) << "the other note still sounds";
    feed({0x80, 0x3E, 0x00});
    EXPECT_EQ(meter_a_target(0), 0);
    feed({0x80, 0x40, 0x00});
    EXPECT_EQ(state_.levels.channel_count[0], 0) << "a note-off for no note leaves 0";
}

TEST_F(LivePlayTest, MessageCutShortIsDroppedAfterTheWait) {
    // Only the note number arrives: the wait gives up after 100 ms.
    pc::Time start = m().now();
    feed({0x90, 0x3C});
    EXPECT_EQ(pressed(60), 0);
    EXPECT_GE(m().now() - start, seconds(0.1));
    EXPECT_LT(m().now() - start, seconds(0.2));
    EXPECT_EQ(state_.running_status, 0);
}

TEST_F(LivePlayTest, OctaveAndChannelKeysWrapAround) {
    std::uint8_t octave = 2;
    for (int i = 0; i < 11; ++i) octave_channel_key(&piano_, &octave, kScanLeft);
    EXPECT_EQ(octave, 2);
    EXPECT_EQ(piano_.first_octave, 2);
    octave_channel_key(&piano_, &octave, kScanRight);
    EXPECT_EQ(octave, 1);
    octave = 0;
    octave_channel_key(&piano_, &octave, kScanRight);
    EXPECT_EQ(octave, 10);
    octave_channel_key(&piano_, &octave, kScanDown);
    EXPECT_EQ(selected_channel, 15);
    octave_channel_key(&piano_, &octave, kScanUp);
    EXPECT_EQ(selected_channel, 0);
    octave_channel_key(&piano_, &octave, 0x47);  // Home: nothing
    EXPECT_EQ(selected_channel, 0);
    EXPECT_EQ(octave, 10);
}

}  // namespace
