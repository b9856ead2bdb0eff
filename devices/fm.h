// Output device 1: the OPL2 (YM3812) FM synthesizer at 388h (index, status)
// and 389h (data), nine two-operator voices. MIDI channels 0..8 are played,
// one chip voice per sounding note; when all nine sound, a new note takes the
// voice of the oldest one. Loudness comes from the patch alone.
//
// The patch bank ADLIBGM.DAT: 128 records of 17 bytes, no header; record i is
// program i. Bytes 0..10 go to the registers 20h, 23h, 40h, 43h, 60h, 63h,
// 80h, 83h, E0h, E3h (plus the voice's modulator operator offset) and C0h
// (plus the voice); bytes 11..16 are not used.
#pragma once

#include <cstdint>

inline constexpr int kFmVoices = 9;
inline constexpr int kFmPrograms = 128;
inline constexpr int kFmPatchBytes = 17;
inline constexpr int kFmPatchRegisters = 11;
inline constexpr std::uint16_t kFmIndexPort = 0x388;
inline constexpr std::uint16_t kFmDataPort = 0x389;
inline constexpr std::int16_t kFmNoNote = -1;  // FFFFh: matches no note

struct fm_patch {
    std::uint8_t bytes[kFmPatchBytes];
};
static_assert(sizeof(fm_patch) == kFmPatchBytes);

struct fm_voice {
    std::int16_t patch;    // program whose patch the voice holds
    std::int16_t channel;  // 0..8
    std::int16_t note;     // 0..127, kFmNoNote after a reset
    std::int16_t age;      // 0 free; 1 oldest .. fm_voice_count newest
};

extern fm_patch fm_patch_bank[kFmPrograms];
extern fm_voice fm_voices[kFmVoices];
extern std::int16_t fm_voice_count;
extern std::uint16_t fm_channel_program[kFmVoices];
extern const std::uint16_t fm_fnumber_table[12];
// Used for every program when ADLIBGM.DAT cannot be opened.
extern const fm_patch fm_default_patch;

// Puts the module's state back to its start values (no chip access).
void fm_reset_state();

// Register write with the delays the chip needs: index, 5 status reads,
// data, 34 status reads.
void fm_write(std::uint8_t reg, std::uint8_t value);
// Loads the voice with the patch of a program (taken modulo 128).
void fm_set_voice_patch(int voice, int program);
// Start-up: clears the test register, loads ADLIBGM.DAT (or the default
// patch) and gives every voice program 0.
void fm_init();
// Start of a song: frees every voice (no chip access).
void fm_reset_voices();
// One song event: note off, note on, program change on channels 0..8.
void fm_event(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
// Keys off and frees every sounding voice.
void fm_all_notes_off();
