// The displays of the main window that follow the music, shared by the
// playback controller and live play: the two level meters (channels 0..7
// and 8..15), the needle dial and the lamp display, and the note
// bookkeeping both keep to decide what level each of them shows.
//
// Registers: the three lamps stand for the notes 0..42, 43..85 and 86..127.
// A note-on shows its velocity; a note-off shows, while other notes of the
// same channel (or register) still sound, the velocity of the latest
// note-on there, and 0 once the last one is released.
#pragma once

#include <cstdint>

#include "ui/displays.h"
#include "ui/meters.h"

inline constexpr int kMidiChannels = 16;
inline constexpr int kNoteRegisters = 3;

// Created by the main window at start-up.
extern level_meter level_meter_a;
extern level_meter level_meter_b;
extern NeedleDial* needle_dial;
extern LampDisplay lamp_display;

struct NoteLevels {
    std::int16_t channel_count[kMidiChannels];
    std::uint8_t channel_level[kMidiChannels];
    std::int16_t register_count[kNoteRegisters];
    std::uint8_t register_level[kNoteRegisters];
};

// What one note message makes the displays show.
struct ShownLevels {
    int note_register;  // 0, 1 or 2
    std::uint8_t register_level;
    std::uint8_t channel_level;
};

// Puts the shared displays' records back to their start values.
void panel_reset();

// 0 below note 43, 1 below 86, else 2.
int note_register(int note);
// Counts one note-on (velocity above 0) or note-off (velocity 0).
ShownLevels note_levels_apply(NoteLevels* levels, int channel, int note, int velocity);
void note_levels_clear_channels(NoteLevels* levels);
void note_levels_clear_registers(NoteLevels* levels);

// The meter bar of a channel: meter A for 0..7, meter B for 8..15.
void panel_meter_set(int channel, int level);
// Both meters to zero, the needle back at 0 (the caller hides the pointer).
void panel_meters_and_dial_reset();
