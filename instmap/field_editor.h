// The field editor of instmap: a short text of digits edited in place on
// the text screen, in overwrite or insert mode, read key by key from the
// BIOS (INT 16h 00h).
#pragma once

#include <cstdint>

// Keys as the editor and the editing loop pass them: the character for
// Tab, Enter and Esc, the scan code times 256 for an extended key.
inline constexpr int kKeyTab = 0x09;
inline constexpr int kKeyEnter = 0x0D;
inline constexpr int kKeyEsc = 0x1B;
inline constexpr int kKeyUp = 0x4800;
inline constexpr int kKeyDown = 0x5000;
inline constexpr int kKeyPgUp = 0x4900;
inline constexpr int kKeyPgDn = 0x5100;
inline constexpr int kKeyF10 = 0x4400;

// The shade character (B1h) that shows the free cells of a field.
inline constexpr char kFieldShade = static_cast<char>(0xB1);

// Cursor shapes of the 8-line cells of the 50-line mode, as INT 10h 01h
// takes them (CH start line, CL end line).
inline constexpr std::uint16_t kCursorOverwrite = 0x0507;  // lines 5-7
inline constexpr std::uint16_t kCursorInsert = 0x0006;     // lines 0-6
inline constexpr std::uint16_t kCursorHidden = 0x2000;     // start line bit 5: no cursor

// Sets the cursor shape through INT 10h 01h.
void field_set_cursor(std::uint16_t shape);

// Prints length shade characters at (column, row) in the current colour,
// then text over them.
void field_draw(const char* text, int length, int column, int row);

// Edits text (at most length digits, NUL-terminated, with room for
// length + 1 bytes) at (column, row) in the current text colour. Keys
// already waiting are discarded first. Editing ends when the cursor passes
// the last cell (by a digit, Right or End), or on Tab, Enter, Esc or an
// extended key the editor does not use. The field is then redrawn in cyan
// with the cursor hidden.
//
// Returns kKeyEsc when Esc ended it; kKeyEnter when the cursor passed the
// last cell; otherwise the key that ended it (kKeyTab, kKeyEnter, or the
// scan code times 256).
int field_edit(char* text, int length, int column, int row);
