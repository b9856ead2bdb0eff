/*
 * Plays one channel of a song on the PC speaker and silences whichever device is selected.
 * speaker_event filters by selected_channel and turns notes into speaker_tone or speaker_off
 * calls, which program timer channel 2 and its gate bits. output_silence instead goes by
 * device_number and hands the work to that device's module.
 */
#include "devices/speaker.h"

#include "devices/fm.h"
#include "devices/mpu.h"
#include "devices/sound_blaster.h"
#include "pc/pc.h"

std::uint16_t device_number = 0;
std::uint16_t selected_channel = 0;

const float speaker_frequency_table[12] = {46.2f, 48.95f,  51.85f, 54.93f, 58.2f,  61.6f,
                                           65.3f, 69.216f, 73.33f, 77.7f,  82.31f, 87.216f};

namespace {

constexpr std::uint16_t kPitChannel2 = 0x42;
constexpr std::uint16_t kPitControl = 0x43;
// Channel 2, low byte then high byte, mode 3 (square wave), binary count.
constexpr std::uint8_t kChannel2SquareWave = 0xB6;
constexpr std::uint16_t kSystemControlPort = 0x61;
constexpr std::uint8_t kTimer2Gate = 0x01;
constexpr std::uint8_t kSpeakerData = 0x02;
constexpr std::uint32_t kLowestFrequency = 18;

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;

}  // namespace

void speaker_reset_state() {
    device_number = 0;
    selected_channel = 0;
}

void speaker_tone(int note) {
    // The octave gives a power of two that scales the table entry. Note 60: 2^5 = 32, 32 x 46.2 =
    // 1478 Hz, divisor 1193181 / 1478 = 807 (0327h), sent as 27h, 03h.
    auto m = static_cast<std::uint16_t>(1u << (note / 12));
    // Truncated toward zero; only the low 16 bits are kept, so notes 126 and
    // 127 (above 65535 Hz) come out as audible tones.
    auto f = static_cast<std::uint16_t>(
        static_cast<std::uint32_t>(static_cast<float>(m) * speaker_frequency_table[note % 12]));
    // Keeps the divisor within 16 bits: 18 Hz would need 66287, while 19 Hz needs 62799.
    if (f <= kLowestFrequency) return;
    auto divisor = static_cast<std::uint16_t>(kSpeakerPitHz / f);
    std::uint8_t gate = pc::inp(kSystemControlPort);
    // The mode is set only when both bits are clear. With a tone already sounding, just the
    // divisor changes.
    if ((gate & (kTimer2Gate | kSpeakerData)) == 0) {
        pc::outp(kSystemControlPort, static_cast<std::uint8_t>(gate | kTimer2Gate | kSpeakerData));
        pc::outp(kPitControl, kChannel2SquareWave);
    }
    pc::outp(kPitChannel2, static_cast<std::uint8_t>(divisor));
    pc::outp(kPitChannel2, static_cast<std::uint8_t>(divisor >> 8));
}

void speaker_off() {
    std::uint8_t gate = pc::inp(kSystemControlPort);
    pc::outp(kSystemControlPort, static_cast<std::uint8_t>(gate & ~(kTimer2Gate | kSpeakerData)));
}

void speaker_event(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    if ((status & 0x0F) != selected_channel) return;
    std::uint8_t kind = status & 0xF0;
    // A note on with velocity 0 counts as a note off. The sounding note is not remembered, so a
    // note off for another note of the channel stops it too.
    if (kind == kNoteOff || (kind == kNoteOn && data2 == 0))
        speaker_off();
    else if (kind == kNoteOn)
        speaker_tone(data1);
}

void output_silence() {
    switch (device_number) {
        case 0:
            sb_midi_all_notes_off();
            break;
        case 1:
            fm_all_notes_off();
            break;
        case 2:
            speaker_off();
            break;
        case 3:
            mpu_all_notes_off();
            break;
        // Numbers above 3 have no device to silence.
        default:
            break;
    }
}
