// The check box: a label in an outlined box and a 20 x 20 square beside it
// that shows an X while the owner's one-byte flag is set. The box owns no
// value; toggle flips the owner's flag and redraws the mark.
#pragma once

#include <cstdint>

struct CheckBox {
    std::int16_t x1, x2, y1, y2;  // the square, inclusive corners
};

// Draws the label frame, the label and the empty square for a label of n
// characters at (x, y): frame (x, y)-(x + 8n + 3, y + 19), square
// (x + 8n + 6, y)-(x + 8n + 25, y + 19).
void check_box_create(CheckBox* box, int x, int y, const char* label);
// Unless forced, acts only when the pointer is strictly inside the square
// (else 0, nothing drawn). Flips *flag, draws (colour 0) or erases (colour 7)
// the X and returns 1.
int check_box_toggle(CheckBox* box, std::uint8_t* flag, int forced);
