// Output device 2: one voice on the PC speaker, the notes of the selected
// channel as square waves from channel 2 of the 8253 timer (port 42h, mode
// set through 43h, gated by port 61h bits 0 and 1). Also output_silence, the
// one entry that silences whichever output device is in use.
#pragma once

#include <cstdint>

// The output device chosen at start-up: 0 Sound Blaster MIDI, 1 FM,
// 2 PC speaker, 3 MPU-401.
extern std::uint16_t device_number;
// The MIDI channel (0..15) the speaker plays and the piano keyboard shows.
extern std::uint16_t selected_channel;
// Hertz of the notes of the lowest octave, by note mod 12 (single precision).
extern const float speaker_frequency_table[12];

inline constexpr std::uint32_t kSpeakerPitHz = 1193181;

// Puts the module's state back to its start values.
void speaker_reset_state();

// Sounds note 0..127; frequencies of 18 Hz or less change nothing.
void speaker_tone(int note);
void speaker_off();
// One song event: note on / note off of the selected channel.
void speaker_event(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
// All notes off on the current output device.
void output_silence();
