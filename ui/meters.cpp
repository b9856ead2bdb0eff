/*
 * Animates bar meters and lamps on the VGA screen without drawing through the mouse pointer.
 * level_meter_set only stores where a bar should end; level_meter_update later moves the bar one
 * step that way and paints just the columns that changed, so drawn_end has to match what is on the
 * screen. A meter update or a lamp change hides the pointer if it may lie over the area, otherwise
 * only locks it, and undoes that same choice afterwards. The create functions must run first,
 * because they compute the coordinates the others draw with.
 */
#include "ui/meters.h"

#include "gfx/draw.h"
#include "gfx/pointer.h"

namespace {

constexpr int kMeterWidth = 132;
constexpr int kMeterHeight = 68;
constexpr int kBarSpacing = 8;
constexpr int kBarHeight = 6;
constexpr int kMeterRange = 127;
constexpr int kRedFrom = 95;
constexpr int kFallStep = 2;
constexpr int kColourBar = 9;
constexpr int kColourBarRed = 4;
constexpr int kIndicatorLit = kColourRed;

// Whether the 32 x 32 pointer image at the pointer position may overlap
// the rectangle.
bool pointer_overlaps(int left, int top, int right, int bottom) {
    // The position is taken as the image's top-left corner. Touching counts as overlap: for left =
    // 100 a pointer at x = 68 already qualifies, since 68 + 32 reaches 100.
    int x = pointer_x(), y = pointer_y();
    return x <= right && x + kPointerSize >= left && y + kPointerSize >= top && y <= bottom;
}

}  // namespace

void level_meter_create(level_meter* m, int x, int y, int rise_step) {
    fill_box(x, y, x + kMeterWidth, y + kMeterHeight, kColourBlack);
    draw_frame3d(x, y, x + kMeterWidth, y + kMeterHeight, kColourDarkEdge, kColourLightEdge, 1);
    m->left = static_cast<std::int16_t>(x + 2);
    m->inner_top = static_cast<std::int16_t>(y + 1);
    m->right = static_cast<std::int16_t>(m->left + kMeterRange);
    for (int i = 0; i < kLevelMeterBars; ++i) {
        m->top[i] = static_cast<std::int16_t>(y + 3 + kBarSpacing * i);
        m->bottom[i] = static_cast<std::int16_t>(m->top[i] + kBarHeight);
        m->target_end[i] = m->current_end[i] = m->drawn_end[i] = m->left;
    }
    // Ends are exclusive and update tests x > red_threshold. With left = 100 the threshold is 195:
    // level 96 fills columns 100 to 195 without red, and level 97 adds the first red one.
    m->red_threshold = static_cast<std::int16_t>(m->left + kRedFrom);
    m->rise_step = static_cast<std::int16_t>(rise_step);
    m->enabled = 1;
    m->pointer_hidden = 0;
    m->off_x = static_cast<std::int16_t>((m->left + m->right) / 2 - 12);
    m->off_y = static_cast<std::int16_t>((m->inner_top + m->bottom[kLevelMeterBars - 1]) / 2 - 8);
}

void level_meter_set(level_meter* m, int level, int bar) {
    // The cast makes -1 into 255, so the single test below rejects negative bars too.
    auto b = static_cast<std::uint8_t>(bar);
    if (b >= kLevelMeterBars) return;
    m->target_end[b] = static_cast<std::int16_t>(m->left + static_cast<std::uint8_t>(level));
}

void level_meter_update(level_meter* m) {
    if (m->enabled == 0) return;
    if (pointer_overlaps(m->left, m->top[0], m->right, m->bottom[kLevelMeterBars - 1])) {
        cursor_hide();
        m->pointer_hidden = 1;
    } else {
        pointer_lock();
        m->pointer_hidden = 0;
    }
    for (int i = kLevelMeterBars - 1; i >= 0; --i) {
        int current = m->current_end[i], target = m->target_end[i];
        if (current == target) continue;
        if (current < target) {
            current += m->rise_step;
            // The clamp stops the bar on its target: at level 20 with target 25 and a rise step of
            // 8 it ends at 25, not 28.
            if (current > target) current = target;
            if (current != m->left)
                for (int x = m->drawn_end[i]; x < current; ++x)
                    vga_line(x, m->top[i], x, m->bottom[i],
                             x > m->red_threshold ? kColourBarRed : kColourBar);
        } else {
            current -= kFallStep;
            if (current < target) current = target;
            for (int x = current; x < m->drawn_end[i]; ++x)
                vga_line(x, m->top[i], x, m->bottom[i], kColourBlack);
        }
        m->current_end[i] = m->drawn_end[i] = static_cast<std::int16_t>(current);
    }
    // The stored flag, not a new overlap test, picks the call that matches the one made before
    // drawing.
    if (m->pointer_hidden != 0)
        cursor_show();
    else
        pointer_unlock();
}

int level_meter_click(level_meter* m) {
    int px = pointer_x(), py = pointer_y();
    if (!(m->left < px && px < m->right && m->inner_top < py &&
          py < m->bottom[kLevelMeterBars - 1]))
        return 1;
    // The switch must flip before the reset, which reads it to decide whether to print OFF. The
    // reset also drops targets stored while the meter was off, so the bars restart from zero.
    m->enabled = static_cast<std::int16_t>(m->enabled == 0);
    cursor_hide();
    level_meter_reset(m);
    cursor_show();
    return 0;
}

// Leaves the pointer alone, so the caller has to hide it first, as level_meter_click does.
void level_meter_reset(level_meter* m) {
    for (int i = 0; i < kLevelMeterBars; ++i)
        m->target_end[i] = m->current_end[i] = m->drawn_end[i] = m->left;
    fill_box(m->left, m->inner_top + 1, m->left + kMeterRange, m->inner_top + 65, kColourBlack);
    if (m->enabled == 0)
        draw_text("OFF", m->off_x, m->off_y, kColourValue, kColourBlack, WriteOp::replace);
}

void track_indicator_create(track_indicator* t, int x, int y) {
    draw_frame3d(x, y, x + 9, y + 5, kColourDarkEdge, kColourLightEdge, 1);
    t->x1 = static_cast<std::int16_t>(x + 2);
    t->x2 = static_cast<std::int16_t>(x + 7);
    t->y1 = static_cast<std::int16_t>(y + 2);
    t->y2 = static_cast<std::int16_t>(y + 3);
    // A state other than 0 keeps the call below from returning early, so the dark lines are really
    // painted.
    t->state = 1;
    track_indicator_set(t, 0);
}

void track_indicator_set(track_indicator* t, int level) {
    auto l = static_cast<std::uint8_t>(level);
    if (l == t->state) return;
    t->state = l;
    bool hide = cursor_show_count() != 0 && pointer_overlaps(t->x1, t->y1, t->x2, t->y2);
    if (hide)
        cursor_hide();
    else
        pointer_lock();
    int colour = l > 0 ? kIndicatorLit : kColourBlack;
    vga_line(t->x1, t->y1, t->x2, t->y1, colour);
    vga_line(t->x1, t->y2, t->x2, t->y2, colour);
    if (hide)
        cursor_show();
    else
        pointer_unlock();
}
