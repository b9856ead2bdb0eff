// Track indicators and level meters of the main window.
//
// A track indicator is a tiny lamp (two lines in a sunken frame) lit in red
// while a note of its track sounds. A level meter is a box of eight
// horizontal bars, one a MIDI channel, that jump towards a target level by
// the rise step each update and sink by 2; columns right of the red
// threshold (levels above 95) are drawn in colour 4, the others in 9.
// Clicking a meter switches it off ("OFF" shown, updates ignored) and on.
#pragma once

#include <cstdint>

inline constexpr int kLevelMeterBars = 8;

struct level_meter {
    std::int16_t left;  // x of the first bar column
    std::int16_t top[kLevelMeterBars], bottom[kLevelMeterBars];
    // Bar ends are x coordinates, exclusive: a bar covers [left, end).
    std::int16_t target_end[kLevelMeterBars];
    std::int16_t current_end[kLevelMeterBars];
    std::int16_t drawn_end[kLevelMeterBars];
    std::int16_t inner_top, right, red_threshold;
    std::int16_t rise_step;
    std::int16_t enabled;
    std::int16_t pointer_hidden;
    std::int16_t off_x, off_y;
};

struct track_indicator {
    std::int16_t x1, y1, x2, y2;  // the two lines: x1..x2 at y1 and at y2
    std::int16_t state;           // the level last shown
};
static_assert(sizeof(track_indicator) == 10, "words only: as on the PC");

void level_meter_create(level_meter* m, int x, int y, int rise_step);
void level_meter_set(level_meter* m, int level, int bar);
// One animation step of all bars (once per screen refresh).
void level_meter_update(level_meter* m);
// 0 when the pointer was inside the meter (it was switched), else 1.
int level_meter_click(level_meter* m);
// Every bar to zero at once; "OFF" shown when switched off.
void level_meter_reset(level_meter* m);

void track_indicator_create(track_indicator* t, int x, int y);
// Lit for a level above 0, dark for 0; draws only when the level changes.
void track_indicator_set(track_indicator* t, int level);
