/*
 * Runs a one-field edit as a loop: take a key from INT 16h, change the caller's buffer or the
 * cursor index, redraw, put the cursor back. The buffer is the only copy of the text, so an edit
 * ended by Esc keeps the changes made so far. The drawing routine moves the screen cursor and uses
 * whatever text colour is set, so the caller picks the colour before starting an edit.
 */
#include "instmap/field_editor.h"

#include <cstring>

#include "pc/cpu/regs.h"
#include "pc/dos/conio.h"
#include "pc/pc.h"

namespace {

constexpr int kBiosVideo = 0x10;
constexpr int kBiosKeyboard = 0x16;
constexpr std::uint8_t kSetCursorShape = 0x01;  // INT 10h
constexpr std::uint8_t kReadKey = 0x00;         // INT 16h: wait for a key, take it
constexpr std::uint8_t kKeyWaiting = 0x01;      // INT 16h: ZF clear when a key waits

constexpr char kBackspace = 0x08;

// Scan codes of the extended keys the editor acts on itself.
enum class Scan : std::uint8_t {
    home = 0x47,
    left = 0x4B,
    right = 0x4D,
    end = 0x4F,
    insert = 0x52,
    del = 0x53,
};

// INT 16h 01h only looks at the waiting key, so each one found is taken with 00h, or the loop
// would see the same key for ever.
void discard_waiting_keys() {
    for (;;) {
        pc::Regs r;
        r.set_ah(kKeyWaiting);
        pc::int86(kBiosKeyboard, r);
        if (r.zero()) return;
        r = pc::Regs{};
        r.set_ah(kReadKey);
        pc::int86(kBiosKeyboard, r);
    }
}

std::uint16_t read_key() {
    pc::Regs r;
    r.set_ah(kReadKey);
    pc::int86(kBiosKeyboard, r);
    return r.ax;
}

// Removes the character at index i, moving the rest left; the freed cell
// shows a shade again when the field is redrawn.
void remove_at(char* text, int i) {
    // Needs i below the text's length. The count includes the NUL: removing index 0 of "128" moves
    // the three bytes "28" and NUL.
    std::memmove(text + i, text + i + 1, std::strlen(text + i + 1) + 1);
}

}  // namespace

void field_set_cursor(std::uint16_t shape) {
    pc::Regs r;
    r.set_ah(kSetCursorShape);
    r.cx = shape;
    pc::int86(kBiosVideo, r);
}

// Leaves the cursor just after the text, so an editing caller has to place it again.
void field_draw(const char* text, int length, int column, int row) {
    pc::gotoxy(column, row);
    for (int i = 0; i < length; ++i) pc::putch(static_cast<unsigned char>(kFieldShade));
    pc::gotoxy(column, row);
    pc::cprintf("%s", text);
}

int field_edit(char* text, int length, int column, int row) {
    discard_waiting_keys();
    field_draw(text, length, column, row);
    pc::gotoxy(column, row);
    field_set_cursor(kCursorOverwrite);

    bool insert = false;
    int j = 0;
    std::uint16_t key = 0;
    bool ended = false;
    // j stays within 0 to the text's length, and reaching length ends the edit: in a field of 3,
    // the third digit typed at the end finishes it without Enter.
    while (j < length && !ended) {
        key = read_key();
        const char ch = static_cast<char>(key & 0xFF);
        const auto scan = static_cast<Scan>(key >> 8);
        const int size = static_cast<int>(std::strlen(text));
        bool changed = false;
        if (ch == 0) {
            switch (scan) {
                case Scan::home:
                    j = 0;
                    break;
                case Scan::end:
                    j = size;
                    break;
                case Scan::left:
                    if (j >= 1) --j;
                    break;
                case Scan::right:
                    if (j < size) ++j;
                    break;
                case Scan::insert:
                    // A full field has no room to insert, so the key does nothing there.
                    if (size < length) {
                        insert = !insert;
                        field_set_cursor(insert ? kCursorInsert : kCursorOverwrite);
                    }
                    break;
                case Scan::del:
                    if (j < size) {
                        remove_at(text, j);
                        changed = true;
                    }
                    break;
                default:
                    ended = true;
                    break;
            }
        } else if (ch == kBackspace) {
            if (j >= 1) {
                remove_at(text, j - 1);
                --j;
                changed = true;
            }
        } else if (ch == kKeyTab || ch == kKeyEnter || ch == kKeyEsc) {
            ended = true;
        } else if (ch >= '0' && ch <= '9') {
            // Appending writes the new NUL first: "1" with j = 1 gets its NUL at index 2, then the
            // digit at 1. j < length keeps this inside length + 1 bytes.
            if (j == size) {
                text[size + 1] = '\0';
            } else if (insert && size < length) {
                // Opens a gap, NUL included: 2 inserted at index 1 of "18" gives "128". Without
                // insert mode the digit under the cursor is replaced.
                std::memmove(text + j + 1, text + j, static_cast<std::size_t>(size - j) + 1);
            }
            text[j] = ch;
            ++j;
            changed = true;
        }
        // Measured again, because the key may just have filled the field.
        if (insert && static_cast<int>(std::strlen(text)) >= length) {
            insert = false;
            field_set_cursor(kCursorOverwrite);
        }
        if (changed) {
            field_set_cursor(kCursorHidden);
            field_draw(text, length, column, row);
            field_set_cursor(insert ? kCursorInsert : kCursorOverwrite);
        }
        pc::gotoxy(column + j, row);
    }

    field_set_cursor(kCursorHidden);
    pc::textcolor(pc::kCyan);
    field_draw(text, length, column, row);

    // Esc is tested before the position; past the last cell, the final key was a digit, Right or
    // End and is reported as Enter.
    if ((key & 0xFF) == kKeyEsc) return kKeyEsc;
    if (j >= length) return kKeyEnter;
    const int ch = key & 0xFF;
    if (ch == kKeyTab || ch == kKeyEnter) return ch;
    return key & 0xFF00;
}
