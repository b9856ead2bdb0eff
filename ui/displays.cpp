/*
 * Draws and updates a needle dial, a row of lamps and a progress bar whose state the caller owns.
 * Setting a target touches no pixels; a later step, animate or advance call moves the picture
 * towards it, so the caller's rhythm sets the speed. The dial and the bar remember what is on the
 * screen and repaint just what changed, while the lamps change through their palette entries. The
 * create functions store the coordinates that the rest rely on, and the lamps need their construct
 * call before that, because it clears the whole structure.
 */
#include "ui/displays.h"

#include <cmath>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kColourScale = 1;
constexpr int kColourScaleRed = 4;
constexpr int kScaleRedFrom = 96;  // the highest quarter of the 128 positions
constexpr int kColourBarFill = 3;
constexpr int kLampRadius = 18;

// The 32 x 32 pointer image at the pointer position overlaps the box.
bool pointer_overlaps(int left, int top, int right, int bottom) {
    int px = pointer_x(), py = pointer_y();
    // The comparisons include the edges, so a pointer that merely touches the box counts as
    // overlapping and gets hidden.
    return right >= px && left <= px + kPointerSize && top <= py + kPointerSize && bottom >= py;
}

// Hides the pointer when it may overlap the box, else holds the pointer
// lock, for the lifetime of the guard.
class PointerGuard {
  public:
    PointerGuard(int left, int top, int right, int bottom)
        : hidden_(pointer_overlaps(left, top, right, bottom)) {
        if (hidden_)
            cursor_hide();
        else
            pointer_lock();
    }
    ~PointerGuard() {
        if (hidden_)
            cursor_show();
        else
            pointer_unlock();
    }
    // A copy would show or unlock the pointer a second time when it is destroyed.
    PointerGuard(const PointerGuard&) = delete;
    PointerGuard& operator=(const PointerGuard&) = delete;

  private:
    // The choice is made once, so the destructor undoes the call that the constructor made even if
    // the pointer has moved since.
    bool hidden_;
};

bool strictly_inside(int x1, int y1, int x2, int y2) {
    int px = pointer_x(), py = pointer_y();
    return x1 < px && px < x2 && y1 < py && py < y2;
}

double angle_of(int i) {
    // The 128 positions have 127 gaps between them, so position 0 gives 45 degrees and position
    // 127 gives 135.
    return kPi / 4 + i * (kPi / 2) / (kDialPositions - 1);
}

void draw_needle(const NeedleDial* dial, int position, int colour) {
    const NeedleDial::Point& p = dial->points[position];
    vga_line(dial->cx, dial->cy, p.x, p.y, colour);
}

// Moves current towards target by step, stopping at the target.
std::int16_t approach(int current, int target, int step) {
    // From 90 towards 100 by 15 the sum is 105, which is cut back to 100. Without the cut the
    // value could swing around the target and never equal it, and equality is how the callers
    // recognise rest.
    if (current < target) {
        current += step;
        if (current > target) current = target;
    } else if (current > target) {
        current -= step;
        if (current < target) current = target;
    }
    return static_cast<std::int16_t>(current);
}

}  // namespace

// ---- Needle dial ---------------------------------------------------------------

void dial_create(NeedleDial* dial, int cx, int cy, int r, int step) {
    dial->cx = static_cast<std::int16_t>(cx);
    dial->cy = static_cast<std::int16_t>(cy);
    dial->current = dial->drawn = dial->target = 0;
    // Just the low byte counts, so a step of 256 also becomes 1. A step of 0 would keep the needle
    // from ever reaching its target.
    int low = step & 0xFF;
    dial->step = static_cast<std::int16_t>(low == 0 ? 1 : low);
    for (int i = 0; i < kDialPositions; ++i) {
        double a = angle_of(i);
        dial->points[i].x = static_cast<std::int16_t>(cx - r * std::cos(a));
        dial->points[i].y = static_cast<std::int16_t>(cy - r * std::sin(a));
    }
    const int x0 = dial->points[0].x, x127 = dial->points[kDialPositions - 1].x;
    dial->box_left = static_cast<std::int16_t>(x0);
    dial->box_right = static_cast<std::int16_t>(x127);
    dial->box_top = static_cast<std::int16_t>(cy - r);
    dial->box_bottom = static_cast<std::int16_t>(cy);

    fill_box(x0 - 10, cy - r - 20, x127 + 15, cy + 11, kColourPanel);
    draw_frame3d(x0 - 10, cy - r - 20, x127 + 15, cy + 11, kColourLightEdge, kColourDarkEdge, 1);
    draw_frame3d(x0 - 5, cy - r - 15, x127 + 10, cy + 1, kColourDarkEdge, kColourLightEdge, 0);
    // The short lines form a minus above the low end of the scale and a plus above the high end.
    const int sign_y = cy - r - 8;
    vga_line(x0, sign_y, x0 + r / 6, sign_y, kColourBlack);
    vga_line(x127 - r / 12, sign_y, x127 + r / 12, sign_y, kColourBlack);
    vga_line(x127, sign_y - r / 12, x127, sign_y + r / 12, kColourBlack);
    for (int i = 0; i < kDialPositions; ++i) {
        double a = angle_of(i);
        // The scale gets thicker to the right, from no extra length at position 0 to 7 pixels at
        // position 127. Its lines start two rows above the needle's end points, so erasing the
        // needle does not cut into them.
        int length = r + i / 16;
        auto ex = static_cast<int>(cx - length * std::cos(a));
        auto ey = static_cast<int>(cy - length * std::sin(a) - 2);
        vga_line(dial->points[i].x, dial->points[i].y - 2, ex, ey,
                 i < kScaleRedFrom ? kColourScale : kColourScaleRed);
    }
    draw_needle(dial, 0, kColourBlack);
}

void dial_set_target(NeedleDial* dial, int value) {
    // The value is taken modulo 256 first: 300 becomes 44, while 200 stays 200 and is then held at
    // 127.
    int v = value & 0xFF;
    // A target beyond the last point would read past the table.
    dial->target = static_cast<std::int16_t>(v < kDialPositions ? v : kDialPositions - 1);
}

void dial_step(NeedleDial* dial) {
    if (dial->current == dial->target) return;
    dial->current = approach(dial->current, dial->target, dial->step);
    PointerGuard guard(dial->box_left, dial->box_top, dial->box_right, dial->box_bottom);
    // The old needle is erased at drawn, the position last painted, before the new one appears.
    // Setting drawn afterwards is what lets the next step find the line it must erase.
    draw_needle(dial, dial->drawn, kColourPanel);
    draw_needle(dial, dial->current, kColourBlack);
    dial->drawn = dial->current;
}

void dial_reset(NeedleDial* dial) {
    // The erase needs the old value of drawn, so the fields are zeroed last. Clearing the target
    // too keeps the next dial_step from moving the needle away again.
    draw_needle(dial, dial->drawn, kColourPanel);
    draw_needle(dial, 0, kColourBlack);
    dial->current = dial->target = dial->drawn = 0;
}

void dial_destroy(NeedleDial* dial, int flags) {
    if (flags & kDialFreeObject) pc::farfree(dial);
}

// ---- Lamp display ----------------------------------------------------------------

void lamp_display_construct(LampDisplay* lamps, int step) {
    std::memset(lamps, 0, sizeof *lamps);
    // Bytes 0, 4 and 8 of the colour block are the red of DAC 60, the green of DAC 61 and the blue
    // of DAC 62, so each lamp has one primary colour.
    for (int i = 0; i < kLamps; ++i) lamps->component[i] = static_cast<std::int16_t>(4 * i);
    lamps->step = static_cast<std::int16_t>(step);
    lamps->on = 1;
}

void lamp_display_create(LampDisplay* lamps, int x, int y) {
    lamps->x1 = static_cast<std::int16_t>(x);
    lamps->x2 = static_cast<std::int16_t>(x + 144);
    lamps->y1 = static_cast<std::int16_t>(y);
    lamps->y2 = static_cast<std::int16_t>(y + 42);
    fill_box(lamps->x1, lamps->y1, lamps->x2, lamps->y2, kColourBlack);
    draw_frame3d(lamps->x1, lamps->y1, lamps->x2, lamps->y2, kColourDarkEdge, kColourLightEdge, 1);
    static constexpr int kCentreX[kLamps] = {28, 71, 115};
    for (int i = 0; i < kLamps; ++i) {
        // Each lamp is painted once in a colour number of its own; from then on its brightness
        // follows the DAC register behind that number. The outline comes first because it bounds
        // the fill.
        int cx = x + kCentreX[i], cy = y + 21, colour = kColourLampFirst + i;
        draw_ellipse(cx, cy, kLampRadius, kLampRadius, colour);
        flood_fill(cx, cy, colour, colour);
    }
}

void lamp_display_reset(LampDisplay* lamps) {
    std::memset(lamps->colours, 0, sizeof lamps->colours);
    for (int i = 0; i < kLamps; ++i) {
        // Current and target are set together, otherwise the next animate call would start moving
        // towards the old level.
        lamps->current[i] = lamps->target[i] = kLampDim;
        lamps->colours[lamps->component[i]] = kLampDim;
    }
    palette_set(kLampFirstDac, kLamps, lamps->colours);
    constexpr int kMiddleLamp = kColourLampFirst + 1;
    cursor_hide();
    // While the display is on, the text has the same colour as its background, so it paints over
    // an earlier "OFF" and leaves the lamp plain.
    draw_text("OFF", lamps->x1 + 60, lamps->y1 + 13, lamps->on ? kMiddleLamp : kColourValue,
              kMiddleLamp, WriteOp::replace);
    cursor_show();
}

void lamp_display_set_level(LampDisplay* lamps, int lamp, int value) {
    if (lamp < 0 || lamp >= kLamps) return;
    // A value of 100 gives level 50; a value of 12 gives 6, which is raised to 10.
    int level = (value & 0xFF) / 2;
    lamps->target[lamp] = static_cast<std::int16_t>(level < kLampDim ? kLampDim : level);
}

void lamp_display_animate(LampDisplay* lamps) {
    // While off, the shown levels stay put even though lamp_display_set_level still stores
    // targets; the reset on switching back on discards those.
    if (lamps->on == 0) return;
    bool changed = false;
    for (int i = kLamps - 1; i >= 0; --i) {
        if (lamps->current[i] == lamps->target[i]) continue;
        lamps->current[i] = approach(lamps->current[i], lamps->target[i], lamps->step);
        lamps->colours[lamps->component[i]] = static_cast<std::uint8_t>(lamps->current[i]);
        changed = true;
    }
    // One load of the whole block covers every lamp that moved in this step.
    if (changed) palette_set(kLampFirstDac, kLamps, lamps->colours);
}

int lamp_display_toggle(LampDisplay* lamps) {
    if (!strictly_inside(lamps->x1, lamps->y1, lamps->x2, lamps->y2)) return 1;
    lamps->on = static_cast<std::int16_t>(lamps->on == 0);
    cursor_hide();
    lamp_display_reset(lamps);
    cursor_show();
    return 0;
}

// ---- Position bar ------------------------------------------------------------------

void position_bar_create(PositionBar* bar, int x1, int y1, int x2, int y2) {
    bar->x1 = static_cast<std::int16_t>(x1);
    bar->y1 = static_cast<std::int16_t>(y1);
    bar->x2 = static_cast<std::int16_t>(x2);
    bar->y2 = static_cast<std::int16_t>(y2);
    bar->width = static_cast<std::int16_t>(x2 - x1);
    // One column left of the interior means empty, so the first advance starts filling at x1.
    bar->drawn_end = static_cast<std::int16_t>(x1 - 1);
    bar->target_end = 0;
    bar->total = 0;
    fill_box(x1 - 2, y1 - 2, x2 + 2, y2 + 2, kColourBlack);
    draw_frame3d(x1 - 2, y1 - 2, x2 + 2, y2 + 2, kColourDarkEdge, kColourLightEdge, 1);
}

void position_bar_set_total(PositionBar* bar, std::uint32_t total) {
    bar->total = total;
}

void position_bar_set_position(PositionBar* bar, std::uint32_t position) {
    if (bar->total == 0) {
        // No song to measure against: the bar stays empty.
        bar->target_end = static_cast<std::int16_t>(bar->x1 - 1);
        return;
    }
    // Multiplying before dividing keeps the fraction: with x1 = 100, width 200 and total 50,
    // position 25 gives 100 + 5000 / 50 = 200.
    std::uint32_t product = position * static_cast<std::uint32_t>(bar->width);
    bar->target_end = static_cast<std::int16_t>(bar->x1 + product / bar->total);
}

void position_bar_advance(PositionBar* bar) {
    // The fill only grows here. A target at or left of the drawn end changes nothing on the
    // screen; moving back takes a clear or a seek.
    if (bar->target_end <= bar->drawn_end) return;
    PointerGuard guard(bar->x1, bar->y1, bar->x2, bar->y2);
    for (int x = bar->drawn_end + 1; x <= bar->target_end; ++x)
        vga_line(x, bar->y1, x, bar->y2, kColourBarFill);
    bar->drawn_end = bar->target_end;
}

void position_bar_redraw(PositionBar* bar) {
    // An end left of x1 (a cleared bar) is an empty fill.
    if (bar->target_end < bar->x1) return;
    fill_box(bar->x1, bar->y1, bar->target_end, bar->y2, kColourBarFill);
}

void position_bar_clear(PositionBar* bar) {
    fill_box(bar->x1, bar->y1, bar->x2, bar->y2, kColourBlack);
    bar->target_end = 0;
    bar->drawn_end = static_cast<std::int16_t>(bar->x1 - 1);
}

int position_bar_seek(PositionBar* bar, std::uint32_t* position) {
    if (bar->total == 0 || bar->width <= 0) return 0;
    if (!strictly_inside(bar->x1, bar->y1, bar->x2, bar->y2)) return 0;
    int px = pointer_x();
    // The reverse of position_bar_set_position: with x1 = 100, width 200 and total 50, a click at
    // 160 gives 50 * 60 / 200 = 15.
    std::uint32_t product = bar->total * static_cast<std::uint32_t>(px - bar->x1);
    *position = product / static_cast<std::uint32_t>(bar->width);
    cursor_hide();
    fill_box(bar->x1, bar->y1, bar->x2, bar->y2, kColourBlack);
    fill_box(bar->x1, bar->y1, px, bar->y2, kColourBarFill);
    cursor_show();
    // Both ends take the clicked column, so the next advance has nothing to add. Waiting for the
    // release then makes one click count as one seek.
    bar->drawn_end = bar->target_end = static_cast<std::int16_t>(px);
    while (pointer_button_down != 0) pc::relax();
    return 1;
}
