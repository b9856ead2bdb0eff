// The passive displays of the main window: the needle dial (a needle
// sweeping a 90 degree arc over 128 positions under a scale that turns red
// for the top quarter), the lamp display (three round lamps in colours 12,
// 13 and 14 whose brightness is set through DAC registers 60, 61 and 62,
// never by redrawing) and the position bar (a progress bar that fills from
// the left and seeks where it is clicked).
#pragma once

#include <cstdint>

inline constexpr int kDialPositions = 128;
inline constexpr int kDialFreeObject = 0x01;

struct NeedleDial {
    std::int16_t cx, cy;  // pivot
    std::int16_t current, drawn, target;
    std::int16_t step;                                      // positions a step, 1..255
    std::int16_t box_left, box_right, box_top, box_bottom;  // sweep area
    struct Point {
        std::int16_t x, y;
    } points[kDialPositions];
};
static_assert(sizeof(NeedleDial) == 10 * 2 + 4 * kDialPositions, "words only: as on the PC");

// Point i lies at angle pi/4 + i (pi/2) / 127 on the circle of radius r,
// x = cx - r cos, y = cy - r sin, truncated: position 0 upper left, 127
// upper right. Draws the panel, the scale and the needle at 0. A step whose
// low byte is 0 becomes 1.
void dial_create(NeedleDial* dial, int cx, int cy, int r, int step);
void dial_set_target(NeedleDial* dial, int value);
// Moves the needle one step towards the target and redraws it.
void dial_step(NeedleDial* dial);
// The needle back at 0 at once (the caller hides the pointer).
void dial_reset(NeedleDial* dial);
void dial_destroy(NeedleDial* dial, int flags);

inline constexpr int kLamps = 3;
inline constexpr int kLampFirstDac = 60;
inline constexpr int kLampDim = 10;  // level of a lamp at rest, and the least shown

struct LampDisplay {
    std::int16_t current[kLamps];
    std::int16_t target[kLamps];
    std::int16_t component[kLamps];  // byte of the colour block each lamp drives
    std::int16_t step;
    std::int16_t on;
    std::int16_t x1, x2, y1, y2;
    std::uint8_t colours[3 * kLamps];  // red, green, blue of DAC 60, 61, 62
};

// Fields only (no screen yet): components 0, 4, 8, the step, on.
void lamp_display_construct(LampDisplay* lamps, int step);
// Draws the sunken box and the three lamps at (x + 28 + 43.5 i, y + 21).
void lamp_display_create(LampDisplay* lamps, int x, int y);
// Every lamp dim (level 10) and DAC 60-62 loaded; "OFF" shown on the
// middle lamp when switched off, hidden when on.
void lamp_display_reset(LampDisplay* lamps);
// Target = velocity / 2, at least 10.
void lamp_display_set_level(LampDisplay* lamps, int lamp, int value);
// One step of every lamp towards its target; DAC 60-62 loaded if any moved.
void lamp_display_animate(LampDisplay* lamps);
// 0 when the pointer was strictly inside (switched on or off), else 1.
int lamp_display_toggle(LampDisplay* lamps);

struct PositionBar {
    std::int16_t x1, x2, y1, y2;  // interior, inclusive
    std::int16_t drawn_end;       // last filled column, x1 - 1 when empty
    std::int16_t target_end;
    std::int16_t width;   // x2 - x1
    std::uint32_t total;  // the count of a full bar; 0: no song
};

void position_bar_create(PositionBar* bar, int x1, int y1, int x2, int y2);
void position_bar_set_total(PositionBar* bar, std::uint32_t total);
// Target end = x1 + position x width / total; nothing while total is 0.
void position_bar_set_position(PositionBar* bar, std::uint32_t position);
// Fills the columns up to the target end that are not filled yet.
void position_bar_advance(PositionBar* bar);
// Fills x1 up to the target end again (the caller hides the pointer).
void position_bar_redraw(PositionBar* bar);
void position_bar_clear(PositionBar* bar);
// With the pointer strictly inside: *position = total x (px - x1) / width,
// the bar filled up to px, waits for the mouse button's release, returns
// 1. Else, or while total is 0, returns 0 and changes nothing.
int position_bar_seek(PositionBar* bar, std::uint32_t* position);
