/*
 * Turns song events into register writes on the FM chip, one voice per sounding note. fm_event
 * passes notes to note_on and note_off, which share fm_voices and fm_voice_count. The ages of
 * sounding voices run from 1 to the count without gaps, and that order decides which voice is
 * taken when none is free. A program change is only recorded; registers are loaded when a later
 * note's program differs from the number kept with its voice. fm_init has to fill the patch bank
 * before notes are played.
 */
#include "devices/fm.h"

#include <cstring>

#include "pc/dos/rtl.h"
#include "pc/pc.h"

fm_patch fm_patch_bank[kFmPrograms]{};
fm_voice fm_voices[kFmVoices]{};
std::int16_t fm_voice_count = 0;
std::uint16_t fm_channel_program[kFmVoices]{};

// F-numbers of the twelve notes of one block (note mod 12).
const std::uint16_t fm_fnumber_table[12] = {0x016B, 0x0181, 0x0198, 0x01B0, 0x01CA, 0x01E5,
                                            0x0202, 0x0220, 0x0241, 0x0263, 0x0287, 0x02AE};

const fm_patch fm_default_patch = {{0x11, 0x01, 0x8A, 0x40, 0xF1, 0xF1, 0x11, 0xB3, 0x00, 0x00,
                                    0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

namespace {

constexpr int kIndexDelayReads = 5;
constexpr int kDataDelayReads = 34;

// Register groups, in the order of a patch record.
constexpr std::uint8_t kPatchRegisterBase[kFmPatchRegisters] = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63,
                                                                0x80, 0x83, 0xE0, 0xE3, 0xC0};
constexpr int kConnectionByte = 10;  // C0h + voice, addressed by voice, not operator

constexpr std::uint8_t kRegTest = 0x01;
constexpr std::uint8_t kRegFnumberLow = 0xA0;
constexpr std::uint8_t kRegKeyBlock = 0xB0;
constexpr std::uint8_t kKeyOn = 0x20;

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kProgramChange = 0xC0;

// Modulator operator offset of a voice: 0, 1, 2, 8, 9, 10, 16, 17, 18.
int operator_offset(int voice) {
    // Operators lie in groups of three voices, 8 apart: voice 4 gives 1 + 8 = 9. The voice's
    // second operator is 3 higher, which the paired register bases already include.
    return voice % 3 + 8 * (voice / 3);
}

void note_off(int channel, int note) {
    for (int v = kFmVoices - 1; v >= 0; --v) {
        fm_voice& voice = fm_voices[v];
        // A freed voice keeps its channel and note, so the age test is what stops it from matching
        // again.
        if (voice.channel != channel || voice.note != note || voice.age == 0) continue;
        std::int16_t old = voice.age;
        voice.age = 0;
        // Closes the gap in the ages: with 1, 2 and 3 sounding, releasing 2 turns 3 into 2.
        // Without this, a full set might have no voice of age 1 to take over.
        for (fm_voice& other : fm_voices)
            if (other.age > old) --other.age;
        --fm_voice_count;
        // Clears the block and the high F-number bits along with key on; note_on writes them all
        // again.
        fm_write(static_cast<std::uint8_t>(kRegKeyBlock + v), 0x00);
        return;
    }
}

// With a voice free, takes the highest-numbered one of age 0. With all nine sounding, takes the
// one of age 1 and ages the others down, so 2..9 become 1..8 and the new note gets 9. That is why
// the scan stops early only when a voice is free.
void note_on(int channel, int note) {
    bool full = fm_voice_count == kFmVoices;
    std::int16_t target = full ? 1 : 0;
    int chosen = -1;
    for (int v = kFmVoices - 1; v >= 0; --v) {
        if (chosen < 0 && fm_voices[v].age == target) {
            chosen = v;
            if (!full) break;
        } else if (full) {
            --fm_voices[v].age;
        }
    }
    if (chosen < 0) return;
    fm_voice& voice = fm_voices[chosen];
    voice.note = static_cast<std::int16_t>(note);
    voice.channel = static_cast<std::int16_t>(channel);
    // Loading a patch costs eleven slow register writes, so it is skipped when the program number
    // is unchanged.
    if (voice.patch != static_cast<std::int16_t>(fm_channel_program[channel])) {
        fm_set_voice_patch(chosen, fm_channel_program[channel]);
        voice.patch = static_cast<std::int16_t>(fm_channel_program[channel]);
    }
    if (full)
        fm_write(static_cast<std::uint8_t>(kRegKeyBlock + chosen), 0x00);
    else
        ++fm_voice_count;
    voice.age = fm_voice_count;
    // Note 69 is 9 in the octave and block 5: F-number 263h, so 63h goes to the low register and
    // 02h + 14h + 20h = 36h to the key register.
    std::uint16_t f = fm_fnumber_table[note % 12];
    fm_write(static_cast<std::uint8_t>(kRegFnumberLow + chosen), static_cast<std::uint8_t>(f));
    // Bits 0-1 the F-number's high bits, 2-4 the block (three bits: notes 96
    // and above wrap to the low blocks), 5 key on.
    auto key = static_cast<std::uint8_t>((f >> 8) | (((note / 12) << 2) & 0xFF) | kKeyOn);
    // Written last, so the low F-number bits are in place when the note starts.
    fm_write(static_cast<std::uint8_t>(kRegKeyBlock + chosen), key);
}

}  // namespace

// This empties the patch bank too, so fm_init must run again before playing.
void fm_reset_state() {
    std::memset(fm_patch_bank, 0, sizeof fm_patch_bank);
    fm_reset_voices();
    std::memset(fm_channel_program, 0, sizeof fm_channel_program);
}

void fm_write(std::uint8_t reg, std::uint8_t value) {
    pc::outp(kFmIndexPort, reg);
    // The values read are discarded; the reads only pass time.
    for (int i = 0; i < kIndexDelayReads; ++i) pc::inp(kFmIndexPort);
    pc::outp(kFmDataPort, value);
    for (int i = 0; i < kDataDelayReads; ++i) pc::inp(kFmIndexPort);
}

void fm_set_voice_patch(int voice, int program) {
    // Only 128 records exist; a larger number (an unusual program map) wraps.
    const fm_patch& patch = fm_patch_bank[program % kFmPrograms];
    int op = operator_offset(voice);
    for (int i = 0; i < kFmPatchRegisters; ++i) {
        // For voice 4, byte 2 goes to 40h + 9 = 49h, but byte 10 to C0h + 4 = C4h.
        int reg = kPatchRegisterBase[i] + (i == kConnectionByte ? voice : op);
        fm_write(static_cast<std::uint8_t>(reg), patch.bytes[i]);
    }
}

void fm_init() {
    fm_write(kRegTest, 0x00);
    pc::File* f = pc::fopen("ADLIBGM.DAT", "rb");
    if (f != nullptr) {
        pc::fread(fm_patch_bank, kFmPatchBytes, kFmPrograms, f);
        pc::fclose(f);
    } else {
        for (fm_patch& p : fm_patch_bank) p = fm_default_patch;
    }
    // One index serves both arrays, as there are as many playable channels as voices.
    for (int v = 0; v < kFmVoices; ++v) {
        fm_set_voice_patch(v, 0);
        fm_channel_program[v] = 0;
    }
}

// Sounding notes must be keyed off first: once the ages are 0, neither note_off nor
// fm_all_notes_off finds them.
void fm_reset_voices() {
    for (fm_voice& v : fm_voices) v = fm_voice{0, 0, kFmNoNote, 0};
    fm_voice_count = 0;
}

void fm_event(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    int channel = status & 0x0F;
    // Also keeps the channel within fm_channel_program, which has nine entries.
    if (channel >= kFmVoices) return;
    switch (status & 0xF0) {
        case kNoteOff:
            note_off(channel, data1);
            break;
        case kNoteOn:
            // Velocity 0 means note off; any other value is ignored.
            if (data2 == 0)
                note_off(channel, data1);
            else
                note_on(channel, data1);
            break;
        case kProgramChange:
            // Notes already sounding keep their patch.
            fm_channel_program[channel] = data1;
            break;
        default:
            break;
    }
}

void fm_all_notes_off() {
    // Ages need no closing up here, as every voice ends at 0. Channel programs are kept.
    for (int v = kFmVoices - 1; v >= 0; --v) {
        if (fm_voices[v].age == 0) continue;
        fm_write(static_cast<std::uint8_t>(kRegKeyBlock + v), 0x00);
        fm_voices[v].age = 0;
    }
    fm_voice_count = 0;
}
