// The text console of the runtime library (see conio.h).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "pc/bios/bios_data.h"
#include "pc/bios/cp437.h"
#include "pc/bios/video_bios.h"
#include "pc/dos/conio.h"
#include "pc/dos/far_heap.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

namespace {

// The console's state, in the runtime library's data: the paragraph just
// below the far heap, inside the program image that DOS loads there.
constexpr std::uint16_t kDataSegment = FarHeap::kDefaultFirstSegment - 1;
// Each value is a byte offset into kDataSegment, so a field holds 0 to 255 and two fields must not
// share a number. Offsets have to stay below 16, the size of the paragraph: offset 16 is already
// the first byte of the far heap.
enum class Field : std::uint16_t {
    signature = 0,  // kSignature once the state is set up
    attribute = 1,
    left = 2,  // the window, 0-based screen cells, inclusive
    top = 3,
    right = 4,
    bottom = 5,
    pending_scan = 6,    // getch: scan code of an extended key still to return
    sent_attribute = 7,  // host console: the colours the terminal has now
    last_mode = 8,       // textmode(kLastMode)
};
constexpr std::uint8_t kSignature = 0xC0;
constexpr std::uint8_t kNormalAttribute = 0x07;

constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kModeColourText40 = 0x02;  // the BIOS shows it as 80 columns, as 03h
constexpr std::uint8_t kModeColourText = 0x03;
constexpr std::uint8_t kModeMonoText = 0x07;
constexpr int kHostConsoleRows = 25;
// INT 10h 11h/12h: the ROM 8x8 font into block 0, with the mode's
// geometry recomputed (50 rows on a VGA).
constexpr std::uint16_t kLoad8x8Font = 0x1112;
constexpr std::uint16_t kCursorHidden = 0x2000;  // start line bit 5

// PC colour order (blue, green, cyan, red, ...) to the ANSI order (red,
// green, yellow, blue, ...).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Memory& mem() {
    return machine().memory();
}

std::uint8_t get(Field f) {
    return mem().peekb(kDataSegment, static_cast<std::uint16_t>(f));
}
void set(Field f, std::uint8_t v) {
    mem().pokeb(kDataSegment, static_cast<std::uint16_t>(f), v);
}

int screen_columns() {
    return bda::get16(mem(), bda::kColumns);
}
int screen_rows() {
    return bda::get8(mem(), bda::kRowsMinusOne) + 1;
}
std::uint8_t video_mode() {
    return bda::get8(mem(), bda::kVideoMode);
}

// True while the terminal mirrors the screen: colour text with exactly 25 rows. In other modes, 50
// rows included, text goes to video memory only.
bool host_console() {
    std::uint8_t mode = video_mode();
    return (mode == kModeColourText || mode == kModeColourText40) &&
           screen_rows() == kHostConsoleRows;
}

// The row count is tested first because the BIOS mode number does not tell 25 rows from 50:
// textmode(kC4350) sets kC80 and then only loads a smaller font.
int conio_mode() {
    if (screen_rows() > kHostConsoleRows) return kC4350;
    return video_mode();
}

void reset_window() {
    set(Field::left, 0);
    set(Field::top, 0);
    set(Field::right, static_cast<std::uint8_t>(screen_columns() - 1));
    set(Field::bottom, static_cast<std::uint8_t>(screen_rows() - 1));
}

// Sets the defaults on first use, when the signature byte is not there yet, and returns at once
// afterwards. Code that reads a field has to come through here first, or it would take whatever
// the memory holds for a window or a colour.
void ensure_state() {
    if (get(Field::signature) == kSignature) return;
    set(Field::signature, kSignature);
    set(Field::attribute, kNormalAttribute);
    set(Field::pending_scan, 0);
    set(Field::sent_attribute, kNormalAttribute);
    set(Field::last_mode, static_cast<std::uint8_t>(conio_mode()));
    reset_window();
}

// The window as it fits the current screen (a mode change through the BIOS
// may have made the screen smaller than the window).
struct Window {
    int left, top, right, bottom;
};
// Only the returned copy is limited, so the stored window applies again once the screen is large
// enough. Right and bottom go first because left and top are then held to them: stored columns 50
// to 79 on a 40-column screen give right 39 and left 39, a window one cell wide and never an
// inverted one.
Window window_now() {
    ensure_state();
    Window w{get(Field::left), get(Field::top), get(Field::right), get(Field::bottom)};
    w.right = std::min(w.right, screen_columns() - 1);
    w.bottom = std::min(w.bottom, screen_rows() - 1);
    w.left = std::min(w.left, w.right);
    w.top = std::min(w.top, w.bottom);
    return w;
}

std::uint16_t text_segment() {
    return video_mode() == kModeMonoText ? vga::kSegmentMonoText : vga::kSegmentColourText;
}

struct Cursor {
    int column, row;
};
// The position is in 0-based screen cells of page 0, not relative to the window; callers subtract
// the window's edge themselves.
Cursor bios_cursor() {
    Regs r;
    r.set_ah(0x03);
    r.set_bh(0);
    int86(0x10, r);
    return {r.dl(), r.dh()};
}
void set_bios_cursor(Cursor c) {
    Regs r;
    r.set_ah(0x02);
    r.set_bh(0);
    r.set_dh(static_cast<std::uint8_t>(c.row));
    r.set_dl(static_cast<std::uint8_t>(c.column));
    int86(0x10, r);
}

// INT 10h 06h over a rectangle: `lines` up, 0 = clear it.
void scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
    Regs r;
    r.set_ah(0x06);
    r.set_al(static_cast<std::uint8_t>(lines));
    // The attribute fills the lines that open up, so they take the program's current background.
    r.set_bh(attr);
    r.set_ch(static_cast<std::uint8_t>(top));
    r.set_cl(static_cast<std::uint8_t>(left));
    r.set_dh(static_cast<std::uint8_t>(bottom));
    r.set_dl(static_cast<std::uint8_t>(right));
    int86(0x10, r);
}

void append_csi(std::string& out, int n, char final) {
    out += "\x1b[";
    out += std::to_string(n);
    out += final;
}

// SGR for an attribute when the terminal does not have it yet.
void append_colours(std::string& out, std::uint8_t attr) {
    // The last attribute sent is remembered so that a run of text in one colour costs one
    // sequence. Whoever resets the terminal's colours by other means has to set this field too, as
    // textmode() does.
    if (get(Field::sent_attribute) == attr) return;
    set(Field::sent_attribute, attr);
    if (attr == kNormalAttribute) {
        out += "\x1b[0m";
        return;
    }
    // Bit 7 is blink, not part of the background, so the background has only the eight dark
    // colours.
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    out += "\x1b[0;";
    // Attribute 0x1E has foreground 14 and background 1: bit 3 is set, so 90 + kAnsiColour[6] =
    // 93, and 40 + kAnsiColour[1] = 44, sent as ESC[0;93;44m. The leading 0 drops a blink left
    // from before.
    out += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
    out += ';';
    out += std::to_string(40 + kAnsiColour[bg]);
    if (attr & 0x80) out += ";5";
    out += 'm';
}

// To column `col` of the terminal's current line.
void append_column(std::string& out, int col) {
    // Going to the left edge first makes the result independent of where the terminal's cursor
    // was. Column 0 sends no move, since terminals take a count of 0 as 1.
    out += '\r';
    if (col > 0) append_csi(out, col, 'C');
}

// Writes bytes at the cursor as the console does; with `teletype` a line
// feed also returns to the left edge and nothing is sent to the host (the
// text is on its way there already).
void write_bytes(std::string_view text, bool teletype) {
    Window w = window_now();
    bool host = host_console();
    std::uint8_t attr = get(Field::attribute);
    std::uint16_t seg = text_segment();
    int columns = screen_columns();
    Cursor c = bios_cursor();
    // The program can place the cursor outside the window through the BIOS, so it is pulled inside
    // before any cell address is worked out from it.
    c.column = std::clamp(c.column, w.left, w.right);
    c.row = std::clamp(c.row, w.top, w.bottom);
    std::string out;
    auto next_line = [&] {
        // Only the window's rectangle scrolls, and the row stays on the window's last line.
        if (++c.row > w.bottom) {
            scroll_up(1, attr, w.top, w.left, w.bottom, w.right);
            c.row = w.bottom;
        }
    };
    for (char ch : text) {
        auto b = static_cast<std::uint8_t>(ch);
        switch (b) {
            // The BIOS sounds the bell; the cursor does not move and no cell is written.
            case kBell: {
                Regs r;
                r.set_ah(0x0E);
                r.set_al(kBell);
                int86(0x10, r);
                out += '\a';
                break;
            }
            case '\b':
                // Backspace moves without erasing and stops at the window's left edge instead of
                // going up a line.
                if (c.column > w.left) {
                    --c.column;
                    out += '\b';
                }
                break;
            case '\n':
                // Without teletype a line feed keeps the column, so text for cprintf() needs
                // "\r\n" to start a new line at the left edge.
                if (teletype) c.column = w.left;
                next_line();
                out += '\n';
                // The terminal is taken to be at column 0 after the line feed, so the column is
                // restored by a move to the right: column 5 sends ESC[5C.
                if (c.column > 0) append_csi(out, c.column, 'C');
                break;
            case '\r':
                c.column = w.left;
                append_column(out, c.column);
                break;
            default: {
                // A cell takes two bytes, the character and then its attribute. Row 2, column 10
                // on 80 columns is (2 * 80 + 10) * 2 = 340, with the attribute at 341.
                auto off = static_cast<std::uint16_t>((c.row * columns + c.column) * 2);
                pokeb(seg, off, b);
                pokeb(seg, static_cast<std::uint16_t>(off + 1), attr);
                if (host && !teletype) {
                    append_colours(out, attr);
                    // Codes below 20h not handled above, and those from 80h up, are glyphs on the
                    // PC screen, so the terminal gets their Unicode form.
                    append_utf8(out, b < 0x80 && b >= 0x20 ? char32_t(b) : cp437_to_unicode(b));
                }
                // The wrap happens as soon as the last column is filled, not at the next
                // character, so writing the window's bottom right cell scrolls it by one line.
                if (++c.column > w.right) {
                    c.column = w.left;
                    next_line();
                    // The terminal may be waiting to wrap at its last column:
                    // a carriage return and a line feed put it where the
                    // screen is whatever its width.
                    out += "\r\n";
                    if (c.column > 0) append_csi(out, c.column, 'C');
                }
            }
        }
    }
    // The BIOS cursor is the only place where the position is kept between calls; the loop works
    // on a copy and stores it once here.
    set_bios_cursor(c);
    if (host && !teletype && !out.empty()) machine().console_write(out);
}

void send_host(const std::string& text) {
    if (!text.empty()) machine().console_write(text);
}

}  // namespace

void textmode(int mode) {
    ensure_state();
    // Taken before the mode changes, because it tells whether the terminal was showing the old
    // screen.
    bool was_host = host_console();
    // Resolved before last_mode is overwritten below, so repeated calls with kLastMode switch back
    // and forth between two modes.
    if (mode == kLastMode) mode = get(Field::last_mode);
    set(Field::last_mode, static_cast<std::uint8_t>(conio_mode()));
    // sent_attribute is set to normal further down, so the terminal has to be made normal here;
    // otherwise append_colours() would skip the change and new text would appear in the old
    // colours.
    if (was_host && get(Field::sent_attribute) != kNormalAttribute) send_host("\x1b[0m");
    Regs r;
    r.set_ah(0x00);
    r.set_al(static_cast<std::uint8_t>(mode == kC4350 ? kC80 : mode));
    int86(0x10, r);
    // The font goes in after the mode set, which would bring back the mode's own font and 25 rows.
    if (mode == kC4350) {
        Regs f;
        f.ax = kLoad8x8Font;
        f.set_bl(0);
        int86(0x10, f);
    }
    set(Field::attribute, kNormalAttribute);
    set(Field::sent_attribute, kNormalAttribute);
    set(Field::pending_scan, 0);
    // Has to follow the BIOS calls, since the window is sized from the columns and rows they leave
    // in the BIOS data area.
    reset_window();
}

// Replaces the foreground and the blink bit and keeps the background: with attribute 0x1E, colour
// 4 gives 0x14 and colour 0x84 gives 0x94.
void textcolor(int colour) {
    ensure_state();
    machine().point(kCostService);
    set(Field::attribute,
        static_cast<std::uint8_t>((get(Field::attribute) & 0x70) | (colour & 0x8F)));
}

// Replaces bits 4 to 6 only, so blink and foreground stay: 0x94 with colour 2 becomes 0xA4.
void textbackground(int colour) {
    ensure_state();
    machine().point(kCostService);
    set(Field::attribute,
        static_cast<std::uint8_t>((get(Field::attribute) & 0x8F) | ((colour & 0x07) << 4)));
}

// Replaces all eight bits, blink included. Nothing is sent to the terminal here; the next text or
// clear brings the colours with it.
void textattr(int attribute) {
    ensure_state();
    machine().point(kCostService);
    set(Field::attribute, static_cast<std::uint8_t>(attribute));
}

void clrscr() {
    Window w = window_now();
    std::uint8_t attr = get(Field::attribute);
    scroll_up(0, attr, w.top, w.left, w.bottom, w.right);
    set_bios_cursor({w.left, w.top});
    if (host_console()) {
        std::string out;
        // The colours go out before the clear because many terminals fill the cleared area with
        // their current background.
        append_colours(out, attr);
        out += "\x1b[H\x1b[2J";
        send_host(out);
    }
}

void clreol() {
    Window w = window_now();
    std::uint8_t attr = get(Field::attribute);
    Cursor c = bios_cursor();
    // A cursor to the right of the window, or above or below it, clears nothing; one to the left
    // of it clears the whole line of the window.
    if (c.column > w.right || c.row < w.top || c.row > w.bottom) return;
    scroll_up(0, attr, c.row, std::max(c.column, w.left), c.row, w.right);
    if (host_console()) {
        std::string out;
        append_colours(out, attr);
        out += "\x1b[K";
        send_host(out);
    }
}

// Coordinates count from 1 within the window: with left at column 10, x = 3 is screen column 12. A
// position outside the window leaves the cursor where it is.
void gotoxy(int x, int y) {
    Window w = window_now();
    int col = w.left + x - 1, row = w.top + y - 1;
    if (x < 1 || y < 1 || col > w.right || row > w.bottom) return;
    if (host_console()) {
        // The terminal is moved by the difference from the BIOS cursor, so this must be read
        // before set_bios_cursor() replaces it.
        Cursor from = bios_cursor();
        std::string out;
        if (row < from.row) append_csi(out, from.row - row, 'A');
        if (row > from.row) append_csi(out, row - from.row, 'B');
        if (col != from.column) append_column(out, col);
        send_host(out);
    }
    set_bios_cursor({col, row});
}

// The cursor is not clamped here, so the result can be below 1 or beyond the window's width when
// the program moved it through the BIOS.
int wherex() {
    Window w = window_now();
    return bios_cursor().column - w.left + 1;
}

int wherey() {
    Window w = window_now();
    return bios_cursor().row - w.top + 1;
}

// Takes 1-based, inclusive screen coordinates. A rectangle that is inverted or leaves the screen
// is ignored as a whole, cursor included.
void window(int left, int top, int right, int bottom) {
    ensure_state();
    machine().point(kCostService);
    if (left < 1 || top < 1 || right > screen_columns() || bottom > screen_rows() || left > right ||
        top > bottom)
        return;
    set(Field::left, static_cast<std::uint8_t>(left - 1));
    set(Field::top, static_cast<std::uint8_t>(top - 1));
    set(Field::right, static_cast<std::uint8_t>(right - 1));
    set(Field::bottom, static_cast<std::uint8_t>(bottom - 1));
    // gotoxy() reads the window just stored, so this is its new top left corner.
    gotoxy(1, 1);
}

int cprintf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It uses up its argument list, hence the copy for it and the
    // original for the second pass.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(args);
        return n;
    }
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    write_bytes(text, false);
    return n;
}

// Returns the last character written, or 0 for an empty string. The cast keeps codes from 80h up
// positive: 82h gives 130, not -126.
int cputs(const char* s) {
    std::string_view text(s);
    write_bytes(text, false);
    return text.empty() ? 0 : static_cast<std::uint8_t>(text.back());
}

int putch(int c) {
    char ch = static_cast<char>(c);
    write_bytes(std::string_view(&ch, 1), false);
    return c & 0xFF;
}

void _setcursortype(int type) {
    int height = bda::get16(mem(), bda::kCharHeight);
    int last = height <= 8 ? height - 1 : height - 2;
    Regs r;
    r.set_ah(0x01);
    switch (type) {
        case kNoCursor:
            r.cx = kCursorHidden;
            break;
        case kSolidCursor:
            r.set_ch(0);
            r.set_cl(static_cast<std::uint8_t>(last));
            break;
        default:
            r.set_ch(static_cast<std::uint8_t>(last - 1));
            r.set_cl(static_cast<std::uint8_t>(last));
            break;
    }
    int86(0x10, r);
    // The terminal is only told to hide or show its cursor, so the solid and the normal shape look
    // the same there.
    if (host_console()) send_host(type == kNoCursor ? "\x1b[?25l" : "\x1b[?25h");
}

// An extended key takes two calls: the first returns 0 and the second its scan code, without
// waiting. F1 gives 0, then 3Bh.
int getch() {
    ensure_state();
    if (std::uint8_t scan = get(Field::pending_scan)) {
        machine().point(kCostService);
        set(Field::pending_scan, 0);
        return scan;
    }
    Regs r;
    r.set_ah(0x00);
    int86(0x16, r);
    if (r.al() == 0) set(Field::pending_scan, r.ah());
    return r.al();
}

int getche() {
    int c = getch();
    if (c != 0) putch(c);
    return c;
}

// For text the caller sends to the host itself: it brings video memory and the BIOS cursor up to
// date and sends nothing, or the text would appear twice.
void conio_track_console(std::string_view text) {
    if (!host_console()) return;
    write_bytes(text, true);
}

}  // namespace pc
