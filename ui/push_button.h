// The push button: a rectangle drawn as a raised 3D frame with an optional
// centred label of the 8 x 16 screen font, drawn sunken while pressed. The
// button knows nothing of what it does; its owner polls it with the
// pointer position.
//
// Click protocol of the owners: while the mouse button is held, press on a
// candidate (1: it has just gone down); wait for the release; press again:
// 1 means the pointer is still inside (the button is back up: act), 0 means
// it left (the button is still down: set state up, do nothing).
#pragma once

#include <cstdint>

#include "pc/cpu/memory.h"

struct PushButton {
    std::int16_t label_x, label_y;  // top-left of the label text
    std::int16_t state;             // kButtonUp or kButtonDown
    std::int16_t has_label;         // 1 when label holds a copy of the text
    std::int16_t label_length;
    std::int16_t edge_colour;  // dark edges
    std::int16_t label_background;
    std::int16_t label_colour;
    std::int16_t double_edge;     // 1: two-pixel frame
    char* label;                  // the button's own copy, NUL-terminated
    std::int16_t x1, y1, x2, y2;  // inclusive corners
};
// Far heap taken by a record: thirteen words and a far pointer.
inline constexpr std::uint32_t kPushButtonDosBytes = 13 * 2 + pc::kFarPointerBytes;

inline constexpr std::int16_t kButtonUp = 1;
inline constexpr std::int16_t kButtonDown = 0;
inline constexpr int kButtonFreeRecord = 0x01;

// The default state of a record: up, without a label.
void push_button_init(PushButton* b);
// Stores the rectangle and colours and copies the label (none when it is
// empty or its copy cannot be allocated). Draws nothing.
void push_button_create(PushButton* b, int x1, int y1, int x2, int y2, const char* label,
                        int edge_colour, int label_background, int label_colour, int double_edge);
// Outline in colour 0 one pixel outside, then the raised look.
void push_button_first_draw(PushButton* b);
// Draws the look of state s (nonzero: up) when it differs from the current one.
void push_button_set_state(PushButton* b, int s);
// 1 and the state flipped when the pointer is strictly inside, else 0.
int push_button_press(PushButton* b);
int push_button_state(const PushButton* b);
// Releases the label; with bit 0 of flags, the record too (far heap).
void push_button_destroy(PushButton* b, int flags);

// n records in one far-heap allocation, each in the default state; nullptr
// when there is no memory.
PushButton* push_button_array_create(int n);
// Releases every element's label and the array.
void push_button_array_destroy(PushButton* buttons, int n);
