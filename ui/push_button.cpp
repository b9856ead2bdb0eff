/*
 * Draws a two-state button and keeps its look on screen in step with the state field. Creation
 * only fills the record; the first draw puts the button on screen, and after that drawing goes
 * through push_button_set_state, which repaints only on a change. A press tests the pointer
 * position and flips the state through that same function. The label is a far-heap copy owned by
 * the record, so each button needs a destroy call before its memory is given up.
 */
#include "ui/push_button.h"

#include <cstring>

#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "pc/dos/rtl.h"

namespace {

constexpr int kCharWidth = 8;
constexpr int kHalfCharHeight = 8;
constexpr int kCharHeight = 16;

void draw_up(const PushButton* b) {
    draw_frame3d(b->x1, b->y1, b->x2, b->y2, kColourLightEdge, b->edge_colour, b->double_edge);
    if (b->has_label == 0) return;
    // The down look left the label one pixel up and left: clear its column.
    vga_line(b->label_x - 1, b->label_y - 1, b->label_x - 1, b->label_y + kCharHeight - 1,
             b->label_background);
    draw_text(b->label, b->label_x, b->label_y, b->label_colour, b->label_background,
              WriteOp::replace);
}

void draw_down(const PushButton* b) {
    // The two edge colours trade places compared with draw_up, which turns the raised frame into a
    // sunken one.
    draw_frame3d(b->x1, b->y1, b->x2, b->y2, b->edge_colour, kColourLightEdge, b->double_edge);
    if (b->has_label == 0) return;
    draw_text(b->label, b->label_x - 1, b->label_y - 1, b->label_colour, b->label_background,
              WriteOp::replace);
}

}  // namespace

void push_button_init(PushButton* b) {
    std::memset(b, 0, sizeof *b);
    b->state = kButtonUp;
    b->has_label = 0;
    b->label = nullptr;
}

// Expects a record without a label: the label pointer is overwritten, not released. The state
// field is left as it was.
void push_button_create(PushButton* b, int x1, int y1, int x2, int y2, const char* label,
                        int edge_colour, int label_background, int label_colour, int double_edge) {
    b->x1 = static_cast<std::int16_t>(x1);
    b->y1 = static_cast<std::int16_t>(y1);
    b->x2 = static_cast<std::int16_t>(x2);
    b->y2 = static_cast<std::int16_t>(y2);
    b->edge_colour = static_cast<std::int16_t>(edge_colour);
    b->label_background = static_cast<std::int16_t>(label_background);
    b->label_colour = static_cast<std::int16_t>(label_colour);
    b->double_edge = static_cast<std::int16_t>(double_edge);
    b->has_label = 0;
    b->label = nullptr;
    if (label == nullptr || label[0] == '\0') return;
    auto length = static_cast<int>(std::strlen(label));
    auto* copy = static_cast<char*>(pc::farmalloc(static_cast<std::uint32_t>(length) + 1));
    if (copy == nullptr) return;
    std::memcpy(copy, label, static_cast<std::size_t>(length) + 1);
    b->label = copy;
    b->label_length = static_cast<std::int16_t>(length);
    b->has_label = 1;
    // C++ division truncates toward zero, so a label wider than the button
    // starts left of x1.
    b->label_x = static_cast<std::int16_t>(x1 + ((x2 - x1) - kCharWidth * length) / 2);
    // With y1 = 10 and y2 = 40 the text starts at 10 + 15 - 8 = 17. Likewise a two-character label
    // between x1 = 10 and x2 = 90 starts at 10 + (80 - 16) / 2 = 42.
    b->label_y = static_cast<std::int16_t>(y1 + (y2 - y1) / 2 - kHalfCharHeight);
}

void push_button_first_draw(PushButton* b) {
    // Pretending to be down makes the closing call see a change; with the state already up it
    // would draw nothing.
    b->state = kButtonDown;
    cursor_hide();
    draw_rect(b->x1 - 1, b->y1 - 1, b->x2 + 1, b->y2 + 1, kColourBlack);
    cursor_show();
    push_button_set_state(b, kButtonUp);
}

void push_button_set_state(PushButton* b, int s) {
    if (s != 0 && b->state == kButtonDown) {
        cursor_hide();
        draw_up(b);
        cursor_show();
        b->state = kButtonUp;
    } else if (s == 0 && b->state == kButtonUp) {
        cursor_hide();
        draw_down(b);
        cursor_show();
        b->state = kButtonDown;
    }
}

int push_button_press(PushButton* b) {
    int px = pointer_x(), py = pointer_y();
    // The comparisons are strict, so a pointer on the border line itself counts as outside.
    if (!(b->x1 < px && px < b->x2 && b->y1 < py && py < b->y2)) return 0;
    push_button_set_state(b, b->state == kButtonUp ? kButtonDown : kButtonUp);
    return 1;
}

int push_button_state(const PushButton* b) {
    return b->state;
}

void push_button_destroy(PushButton* b, int flags) {
    if (b->has_label != 0) pc::farfree(b->label);
    b->label = nullptr;
    b->has_label = 0;
    if (flags & kButtonFreeRecord) pc::farfree(b);
}

PushButton* push_button_array_create(int n) {
    if (n <= 0) return nullptr;
    auto* buttons =
        pc::farmalloc_records<PushButton>(static_cast<std::uint32_t>(n), kPushButtonDosBytes);
    if (buttons == nullptr) return nullptr;
    // push_button_destroy reads has_label, so even elements that never reach push_button_create
    // need it cleared.
    for (int i = 0; i < n; ++i) push_button_init(&buttons[i]);
    return buttons;
}

void push_button_array_destroy(PushButton* buttons, int n) {
    if (buttons == nullptr) return;
    // Flags stay 0 because the elements share one allocation, released as a whole below; n must
    // match the count given at creation.
    for (int i = 0; i < n; ++i) push_button_destroy(&buttons[i], 0);
    pc::farfree(buttons);
}
