// The piano keyboard along the bottom of the main window: octaves of twelve
// keys drawn as raised outlines when released and sunken ones when pressed,
// showing the notes of the selected channel. Everything is derived from the
// unit d, the width of a white key; white keys lie every d + 1 pixels and an
// octave is 7(d + 1) wide. The keyboard neither hides the pointer nor takes
// the pointer lock: its callers do.
#pragma once

#include <cstdint>

#include "pc/cpu/memory.h"

// Key shapes: the white keys by where black keys notch them, and the black key.
enum class PianoShape : std::int16_t {
    notch_right = 1,  // C, F
    notch_both = 2,   // D
    notch_g = 3,      // G: left notch d/6, right notch d/3
    notch_a = 4,      // A: left notch d/3, right notch d/6
    notch_left = 5,   // E, B
    black = 6,
};

struct piano_key {
    PianoShape shape;
    std::int16_t released_shown;  // 1 while the released look is on screen
    std::int16_t vx[8], vy[8];    // outline vertices P0..P7
    std::int16_t d;
};
static_assert(sizeof(piano_key) == 38, "words only: the same size on the PC");

inline constexpr int kPianoKeysPerOctave = 12;

struct piano_octave {
    std::int16_t x, y;  // left edge, bottom line
    piano_key* keys;    // C, C#, D, ... B
    std::int16_t d;
};
// Far heap taken by a record: three words and a far pointer.
inline constexpr std::uint32_t kPianoOctaveDosBytes = 3 * 2 + pc::kFarPointerBytes;

struct piano_keyboard {
    std::int16_t x, y;  // left edge, bottom line
    piano_octave* octaves;
    std::int16_t octave_count;
    std::int16_t first_octave;  // octave number of the leftmost octave (note div 12)
    std::int16_t wrap;          // fold notes above the shown octaves back into them
    std::int16_t d;
};
// Far heap taken by a record: six words and a far pointer.
inline constexpr std::uint32_t kPianoKeyboardDosBytes = 6 * 2 + pc::kFarPointerBytes;

inline constexpr int kPianoFreeObject = 0x01;

// Draws the grey background and every key released. 0, or 1 when the
// octaves or keys cannot be allocated (what was taken stays with the
// keyboard for piano_destroy).
int piano_create(piano_keyboard* kb, int x, int y, int octave_count, int d, int first_octave,
                 int wrap);
// Velocity above 0 presses the note's key, 0 releases it.
void piano_show_note(piano_keyboard* kb, int note, int velocity);
void piano_clear(piano_keyboard* kb);
// Only stores the octave; callers follow it with piano_clear.
void piano_set_octave(piano_keyboard* kb, int octave);
void piano_destroy(piano_keyboard* kb, int flags);
