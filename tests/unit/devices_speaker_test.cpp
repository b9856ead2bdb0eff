// The PC speaker device: divisors of the notes (with the 16-bit wrap of the
// top two), the selected channel rule, and output_silence by device.
#include <tuple>

#include "devices_fixture.h"
#include "pc/hw/mpu401.h"
#include "pc/hw/pit.h"
#include "pc/hw/speaker.h"

namespace {

using testing_pc::DevicesTest;

class DevicesSpeaker : public DevicesTest {
  protected:
    DevicesSpeaker() {
        m().speaker().set_observer([this](pc::Time, std::uint32_t d, bool on) {
            divisor_ = d;
            on_ = on;
        });
    }
    bool sounding() { return m().system_control().speaker_sounding(); }
    std::uint32_t divisor() { return m().pit().divisor(2); }
    std::uint32_t divisor_ = 0;
    bool on_ = false;
};

TEST_F(DevicesSpeaker, NotesGiveTheirDivisors) {
    struct Case {
        int note;
        std::uint32_t divisor;
    };
    // 60: 32 x 46.2 = 1478 Hz; 0: 46 Hz; 120: 47308 Hz; 126 and 127 exceed
    // 65535 Hz and wrap to 1331 Hz and 5341 Hz.
    for (Case c : {Case{60, 807}, Case{0, 25938}, Case{120, 25}, Case{126, 896}, Case{127, 223}}) {
        SCOPED_TRACE(c.note);
        speaker_tone(c.note);
        EXPECT_TRUE(sounding());
        EXPECT_EQ(divisor(), c.divisor);
        EXPECT_EQ(m().pit().mode(2), 3);
    }
}

TEST_F(DevicesSpeaker, ATrailingToneChangesOnlyTheDivisor) {
    speaker_tone(60);
    std::uint8_t before = pc::inp(0x61);
    speaker_tone(72);
    EXPECT_EQ(pc::inp(0x61) & 0x03, before & 0x03);
    EXPECT_EQ(divisor(), 1193181u / 2956u);
    speaker_off();
    EXPECT_FALSE(sounding());
    EXPECT_FALSE(on_);
}

TEST_F(DevicesSpeaker, OnlyTheSelectedChannelSoundsAndAnyOfItsNoteOffsSilences) {
    selected_channel = 3;
    speaker_event(0x93, 60, 0x40);
    EXPECT_TRUE(sounding());
    EXPECT_EQ(divisor(), 807u);
    // Another channel changes nothing, whether note-on or note-off.
    speaker_event(0x92, 72, 0x40);
    speaker_event(0x80, 60, 0x40);
    EXPECT_TRUE(sounding());
    EXPECT_EQ(divisor(), 807u);
    speaker_event(0x83, 61, 0x40);  // another note of the selected channel
    EXPECT_FALSE(sounding());
    speaker_event(0x93, 60, 0x40);
    speaker_event(0x80, 60, 0x40);
    speaker_event(0x94, 72, 0x40);
    EXPECT_TRUE(sounding());
    EXPECT_EQ(divisor(), 807u);
    speaker_event(0x93, 62, 0x40);  // the second note-on replaces the first
    EXPECT_EQ(divisor(), 1193181u / 1659u);
    speaker_event(0xB3, 7, 100);
    speaker_event(0xC3, 5, 0);
    EXPECT_TRUE(sounding());
    speaker_event(0x93, 62, 0);  // velocity 0
    EXPECT_FALSE(sounding());
}

TEST_F(DevicesSpeaker, OutputSilenceActsOnTheCurrentDeviceOnly) {
    std::vector<std::uint8_t> midi;
    m().mpu401()->midi_out().connect([&](pc::Time, std::uint8_t b) { midi.push_back(b); });
    ASSERT_NE(mpu_init(), 0);
    device_number = 3;
    speaker_tone(60);
    output_silence();
    EXPECT_EQ(midi.size(), 48u);
    EXPECT_TRUE(sounding());
    device_number = 2;
    output_silence();
    EXPECT_FALSE(sounding());
    midi.clear();
    device_number = 7;
    speaker_tone(60);
    output_silence();
    EXPECT_TRUE(sounding());
    EXPECT_TRUE(midi.empty());
}

}  // namespace
