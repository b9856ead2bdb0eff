// The text console of the runtime library (conio): text modes, colours,
// the cursor, a window, formatted output straight to the screen, and
// unbuffered key input.
//
// Screen. Output goes into text memory (B800h, or B000h when the BIOS mode
// byte 0040:0049 is 7) at the BIOS cursor of page 0, with the current
// attribute, inside the current window: it wraps at the window's right edge
// and scrolls the window up (INT 10h 06h, blank lines in the current
// attribute) when it passes the bottom. After each call the BIOS cursor is
// moved there with INT 10h 02h. As in the DOS compiler's console, '\n' is a
// line feed only (same column, next row), '\r' goes to the window's left
// edge, '\b' one cell left (never past the edge), '\a' rings the bell
// through the BIOS teletype; every other byte is a glyph.
//
// Host console. While the screen is mode 03h (or 02h) with 25 rows, the
// screen is the user's own terminal (the host's standard output). Then every
// call does what it does on the screen, so that text memory, the BIOS cursor
// and wherex/wherey stay right, and besides sends the same effect to the
// machine's console (Machine::console_write) as text with ANSI sequences:
//   - glyphs: ASCII as is, codes 80h-FFh and the control glyphs as UTF-8 of
//     code page 437;
//   - colour: before text, when the attribute differs from the last one sent,
//     SGR 0 for 07h (the terminal's own colours), else SGR 0 plus the
//     foreground 30-37 / 90-97, background 40-47 and 5 for the blink bit;
//   - '\n': a newline, then a move right to the column kept (CSI n C);
//     '\r' and '\b' as themselves, '\a' as BEL;
//   - gotoxy: a move relative to the cursor's previous place (CSI n A / B,
//     then a carriage return and CSI n C), so it works wherever the
//     terminal's cursor was when the program started;
//   - clrscr: CSI H and CSI 2J (in the current colours); clreol: CSI K;
//   - _setcursortype: CSI ?25l to hide, CSI ?25h to show.
// This assumes a terminal 80 columns wide; a wider one does not wrap where
// the screen does. Standard output of printf goes to the console too; the
// runtime calls conio_track_console for it, so the cursor follows.
//
// State. The console's attribute, window and pending extended key live in
// the runtime library's data (a paragraph below the far heap), so each
// machine has its own and a fresh machine starts clean: on first use they
// are attribute 07h and the whole screen of the current mode.
//
// Every call is a BIOS service of the current machine or a video memory
// access, and so an interrupt point.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

// Text modes of textmode().
inline constexpr int kLastMode = -1;  // LASTMODE: the mode before the last textmode()
inline constexpr int kBw40 = 0;
inline constexpr int kC40 = 1;
inline constexpr int kBw80 = 2;
inline constexpr int kC80 = 3;
inline constexpr int kMono = 7;
inline constexpr int kC4350 = 64;  // 80 columns, 43 lines on EGA, 50 on VGA (the 8x8 font)

// Colours.
enum Colour : int {
    kBlack,
    kBlue,
    kGreen,
    kCyan,
    kRed,
    kMagenta,
    kBrown,
    kLightGray,
    kDarkGray,
    kLightBlue,
    kLightGreen,
    kLightCyan,
    kLightRed,
    kLightMagenta,
    kYellow,
    kWhite,
};
inline constexpr int kBlink = 128;

// Cursor types of _setcursortype().
inline constexpr int kNoCursor = 0;      // _NOCURSOR
inline constexpr int kSolidCursor = 1;   // _SOLIDCURSOR
inline constexpr int kNormalCursor = 2;  // _NORMALCURSOR

// Sets the mode through INT 10h 00h (C4350: mode 03h, then 1112h for the
// 8x8 font); the window becomes the whole screen, the attribute 07h and the
// cursor goes home.
void textmode(int mode);
// Foreground colour 0-15, plus kBlink for the blink bit.
void textcolor(int colour);
// Background colour 0-7.
void textbackground(int colour);
void textattr(int attribute);
// Clears the window in the current attribute; cursor to (1, 1).
void clrscr();
// Clears from the cursor to the window's right edge.
void clreol();
// Cursor to column x, row y of the window (1-based); ignored outside it.
void gotoxy(int x, int y);
int wherex();
int wherey();
// The window, in screen coordinates from (1, 1); ignored when invalid.
void window(int left, int top, int right, int bottom);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Returns the last character written.
int cputs(const char* s);
int putch(int c);
// kNoCursor: start line 20h; kSolidCursor: the whole cell; kNormalCursor:
// the two lines above the cell's last (the last two in an 8-line cell).
void _setcursortype(int type);
// A key through INT 16h 00h without echo. An extended key gives 0, and the
// next call its scan code.
int getch();
// getch, and the character written with putch.
int getche();

// Output the runtime sent to standard output itself (printf): in the host
// console mode the BIOS cursor and text memory follow it as the BIOS
// teletype would ('\n' taken as a new line from the left edge, as DOS's
// text-mode output makes it); otherwise nothing.
void conio_track_console(std::string_view text);

}  // namespace pc
