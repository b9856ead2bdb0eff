/*
 * Draws a labelled check box and flips the owner's flag when the square is clicked. Creation fixes
 * the square's corners, which toggling then uses for both the hit test and the mark, so it has to
 * come first.
 */
#include "ui/check_box.h"

#include <cstring>

#include "gfx/draw.h"
#include "gfx/pointer.h"

namespace {

constexpr int kCharWidth = 8;
constexpr int kBoxHeight = 19;  // both boxes are 20 pixels high

// Both diagonals stay one pixel inside the outline, so redrawing them in the panel colour removes
// the X and leaves the square's edge whole.
void draw_mark(const CheckBox* b, int colour) {
    vga_line(b->x1 + 1, b->y2 - 1, b->x2 - 1, b->y1 + 1, colour);
    vga_line(b->x2 - 1, b->y2 - 1, b->x1 + 1, b->y1 + 1, colour);
}

}  // namespace

void check_box_create(CheckBox* box, int x, int y, const char* label) {
    int n = static_cast<int>(std::strlen(label));
    // A label of 5 characters at x = 100 gives label_right 143 and a square from 146 to 165.
    int label_right = x + kCharWidth * n + 3;
    box->x1 = static_cast<std::int16_t>(label_right + 3);
    box->x2 = static_cast<std::int16_t>(label_right + 3 + kBoxHeight);
    box->y1 = static_cast<std::int16_t>(y);
    box->y2 = static_cast<std::int16_t>(y + kBoxHeight);
    cursor_hide();
    draw_rect(x, y, label_right, y + kBoxHeight, kColourDarkEdge);
    draw_text(label, x + 2, y + 2, kColourBlack, kColourPanel, WriteOp::replace);
    draw_rect(box->x1, box->y1, box->x2, box->y2, kColourDarkEdge);
    cursor_show();
}

int check_box_toggle(CheckBox* box, std::uint8_t* flag, int forced) {
    if (forced == 0) {
        int px = pointer_x(), py = pointer_y();
        if (!(box->x1 < px && px < box->x2 && box->y1 < py && py < box->y2)) return 0;
    }
    cursor_hide();
    if (*flag != 0) {
        draw_mark(box, kColourPanel);
        *flag = 0;
    } else {
        draw_mark(box, kColourBlack);
        *flag = 1;
    }
    cursor_show();
    return 1;
}
