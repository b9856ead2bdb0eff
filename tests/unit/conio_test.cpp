// The runtime's text console: characters and attributes in text memory,
// the window, wrapping and scrolling, the BIOS cursor and cursor shape,
// key input, and the host console's text with ANSI sequences in mode 03h.
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "pc/bios/bios_data.h"
#include "pc/bios/video_bios.h"
#include "pc/dos/conio.h"
#include "pc/dos/rtl.h"
#include "pc/harness/key_names.h"
#include "pc/hw/keyboard.h"

namespace {

// Runs the text console calls on an emulated PC and checks what they leave in text memory, in the
// BIOS data area and in the text sent to the host. The fixture gathers the host text in console_
// and reads cells and cursor straight from machine memory, so a wrong wherex or wherey cannot hide
// a wrong cursor. gotoxy, wherex and wherey count from 1 and from the window's corner; the
// fixture's helpers count from 0 and from the screen's corner. The mode decides the path: 50-line
// output stays in text memory, while 25-line colour mode also sends it to the host as it is
// written.
class ConioTest : public testing_pc::MachineTest {
  protected:
    ConioTest() {
        m().set_console([this](std::string_view t) { console_ += t; });
    }
    // A cell is two bytes, the character at the even offset and the attribute after it, on rows of
    // 80 cells: column 2 of row 46 is at (46 * 80 + 2) * 2 = 7364. Pass B000h as seg for the
    // monochrome screen.
    std::uint8_t ch(int col, int row, std::uint16_t seg = 0xB800) {
        return m().memory().peekb(seg, static_cast<std::uint16_t>((row * 80 + col) * 2));
    }
    std::uint8_t attr(int col, int row, std::uint16_t seg = 0xB800) {
        return m().memory().peekb(seg, static_cast<std::uint16_t>((row * 80 + col) * 2 + 1));
    }
    std::string row_text(int row, int from, int n) {
        std::string s;
        for (int c = from; c < from + n; ++c) s += static_cast<char>(ch(c, row));
        return s;
    }
    // The BIOS cursor of page 0 (0-based column, row).
    std::pair<int, int> cursor() {
        // The column is in the low byte and the row in the high byte: 2E05h is column 5, row 46.
        std::uint16_t pos = pc::bda::get16(m().memory(), pc::bda::kCursorPosition);
        return {pos & 0xFF, pos >> 8};
    }
    std::uint16_t cursor_shape() { return pc::bda::get16(m().memory(), pc::bda::kCursorShape); }
    // The parse result is dereferenced unchecked, so key must be a name that parse_key knows.
    void press(const char* key) { m().keyboard().send(pc::stroke_bytes(*pc::parse_key(key))); }

    std::string console_;
};

TEST_F(ConioTest, FiftyLineModeWritesCharsAndAttributesAtTheCursor) {
    pc::textmode(pc::kC4350);
    EXPECT_EQ(pc::bda::get8(m().memory(), pc::bda::kRowsMinusOne), 49);
    EXPECT_EQ(pc::bda::get16(m().memory(), pc::bda::kCharHeight), 8);
    pc::textcolor(pc::kYellow);
    pc::textbackground(pc::kBlue);
    pc::gotoxy(3, 47);
    EXPECT_EQ(pc::cprintf("A%dB", 7), 3);
    EXPECT_EQ(row_text(46, 2, 3), "A7B");
    // Yellow (14) on blue (1) is 1Eh; the cell after the text still has the 07h of the mode set.
    for (int c = 2; c < 5; ++c) EXPECT_EQ(attr(c, 46), 0x1E);
    EXPECT_EQ(attr(5, 46), 0x07);
    EXPECT_EQ(cursor(), std::make_pair(5, 46));
    EXPECT_EQ(pc::wherex(), 6);
    EXPECT_EQ(pc::wherey(), 47);
    pc::gotoxy(80, 50);
    EXPECT_EQ(cursor(), std::make_pair(79, 49));
    EXPECT_EQ(console_, "") << "50-line output stays on the screen";
}

TEST_F(ConioTest, AttributeCalls) {
    struct Case {
        const char* what;
        void (*apply)();
        std::uint8_t attr;
    };
    const Case cases[] = {
        {"textattr", [] { pc::textattr(0x5A); }, 0x5A},
        {"textcolor keeps the background",
         [] {
             // Each of these cases sets the whole attribute first, so that no case depends on the
             // one before it.
             pc::textattr(0x1F);
             pc::textcolor(pc::kLightRed);
         },
         0x1C},
        {"textcolor with blink",
         [] {
             pc::textattr(0x1F);
             pc::textcolor(pc::kLightRed | pc::kBlink);
         },
         0x9C},
        {"textbackground takes three bits",
         [] {
             // The background loses its intensity bit: light blue (9) becomes 1, and the blink bit
             // of 8Eh stays, which gives 80h + 10h + 0Eh = 9Eh.
             pc::textattr(0x8E);
             pc::textbackground(pc::kLightBlue);
         },
         0x9E},
        {"textmode resets",
         [] {
             pc::textattr(0x4F);
             pc::textmode(pc::kC4350);
         },
         0x07},
    };
    for (const Case& c : cases) {
        c.apply();
        // An attribute reaches memory only with a character, so one is written, and at the corner
        // each time because putch moves the cursor on.
        pc::gotoxy(1, 1);
        pc::putch('x');
        EXPECT_EQ(attr(0, 0), c.attr) << c.what;
    }
}

TEST_F(ConioTest, ControlCharactersMoveTheCursor) {
    struct Case {
        const char* text;
        int col, row;  // 0-based, from (10, 5)
    };
    const Case cases[] = {
        {"ab\n", 12, 6},                       // a line feed keeps the column
        {"ab\r", 0, 5},                        // carriage return to the left edge
        {"ab\r\n", 0, 6}, {"ab\b\b\b", 9, 5},  // backspace walks back over what was written...
        {"\a", 10, 5},                         // the bell writes nothing
    };
    pc::textmode(pc::kC4350);
    for (const Case& c : cases) {
        // This is (10, 5) counted from 0. From there "ab" and three backspaces end at 10 + 2 - 3 =
        // 9.
        pc::gotoxy(11, 6);
        pc::cputs(c.text);
        EXPECT_EQ(cursor(), std::make_pair(c.col, c.row)) << c.text;
    }
    pc::gotoxy(1, 1);
    pc::cputs("\b");
    EXPECT_EQ(cursor(), std::make_pair(0, 0)) << "...but not past the edge";
    pc::gotoxy(1, 1);
    pc::putch(0xDA);
    EXPECT_EQ(ch(0, 0), 0xDA) << "other bytes are glyphs";
}

TEST_F(ConioTest, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    pc::textmode(pc::kC4350);
    pc::gotoxy(1, 1);
    pc::cputs("top");
    pc::gotoxy(1, 2);
    pc::cputs("second");
    // Set after the first two rows are written, so that the blank row brought in by the scroll can
    // be told from them by its attribute.
    pc::textattr(0x2A);
    pc::gotoxy(79, 50);
    // x and y fill the last two cells of the bottom row; z wraps, which scrolls the screen by one,
    // so xy ends up on row 48 and "second" on row 0.
    pc::cputs("xyz");
    EXPECT_EQ(row_text(48, 78, 2), "xy");
    EXPECT_EQ(ch(0, 49), 'z');
    EXPECT_EQ(attr(1, 49), 0x2A) << "the new line is blank in the current attribute";
    EXPECT_EQ(row_text(0, 0, 6), "second");
    EXPECT_EQ(cursor(), std::make_pair(1, 49));
    // Each line feed on the bottom row scrolls once and keeps the column: z goes from row 49 to 47
    // and the cursor stays put.
    pc::cputs("\n\n");
    EXPECT_EQ(cursor(), std::make_pair(1, 49));
    EXPECT_EQ(ch(0, 47), 'z');
}

TEST_F(ConioTest, WindowLimitsOutputClearingAndPositions) {
    pc::textmode(pc::kC4350);
    for (int y : {5, 6}) {
        pc::gotoxy(1, y);
        pc::cputs("##########################");
    }
    // Counted from 0 this is columns 9 to 19 and rows 4 to 7, 11 cells wide and 4 high. Setting it
    // also moves the cursor to its corner.
    pc::window(10, 5, 20, 8);
    EXPECT_EQ(cursor(), std::make_pair(9, 4));
    pc::textattr(0x30);
    pc::clrscr();
    EXPECT_EQ(ch(8, 4), '#');
    EXPECT_EQ(ch(9, 4), ' ');
    EXPECT_EQ(attr(19, 4), 0x30);
    EXPECT_EQ(ch(20, 4), '#');
    // Column 12 is one past the window's width of 11.
    pc::gotoxy(12, 1);  // outside: ignored
    EXPECT_EQ(cursor(), std::make_pair(9, 4));
    // Screen column 18, row 7: two cells are left on the window's last row, so the c below has to
    // wrap.
    pc::gotoxy(10, 4);
    EXPECT_EQ(pc::wherex(), 10);
    EXPECT_EQ(pc::wherey(), 4);
    pc::cputs("abc");  // wraps to the window's left edge and scrolls the window
    EXPECT_EQ(row_text(6, 18, 2), "ab");
    EXPECT_EQ(ch(9, 7), 'c');
    EXPECT_EQ(ch(20, 4), '#') << "outside the window nothing moves";
    pc::gotoxy(3, 2);
    pc::cputs("kl");
    pc::gotoxy(2, 2);
    pc::textattr(0x4F);
    pc::clreol();
    EXPECT_EQ(ch(10, 5), ' ');
    EXPECT_EQ(attr(19, 5), 0x4F);
    EXPECT_EQ(ch(20, 5), '#') << "clreol stops at the window's edge";
    EXPECT_EQ(cursor(), std::make_pair(10, 5));
    // The right edge 90 is past column 80. Had the call been taken, the next gotoxy would land at
    // (4, 4), not at the old window's (9, 4).
    pc::window(5, 5, 90, 8);  // invalid: ignored
    pc::gotoxy(1, 1);
    EXPECT_EQ(cursor(), std::make_pair(9, 4));
}

TEST_F(ConioTest, CursorTypeProgramsTheShape) {
    struct Case {
        int mode, type;
        std::uint16_t shape;  // start line high, end line low
    };
    // The lines depend on the mode's character height, so each type is tried after its textmode. A
    // start line of 20h has bit 5 set, which turns the cursor off.
    const Case cases[] = {
        {pc::kC4350, pc::kNoCursor, 0x2000},     {pc::kC4350, pc::kSolidCursor, 0x0007},
        {pc::kC4350, pc::kNormalCursor, 0x0607}, {pc::kC80, pc::kSolidCursor, 0x000E},
        {pc::kC80, pc::kNormalCursor, 0x0D0E},
    };
    for (const Case& c : cases) {
        pc::textmode(c.mode);
        pc::_setcursortype(c.type);
        EXPECT_EQ(cursor_shape(), c.shape) << c.mode << " " << c.type;
    }
}

TEST_F(ConioTest, MonochromeModeWritesToB000AndLastModeReturns) {
    pc::textmode(pc::kC4350);
    pc::textmode(pc::kMono);
    pc::cputs("M");
    EXPECT_EQ(ch(0, 0, 0xB000), 'M');
    pc::textmode(pc::kLastMode);
    // Both checks are needed: the 25-line colour mode is video mode 3 too, and only the row count
    // shows that the 50 lines came back.
    EXPECT_EQ(pc::bda::get8(m().memory(), pc::bda::kRowsMinusOne), 49);
    EXPECT_EQ(pc::bda::get8(m().memory(), pc::bda::kVideoMode), 3);
}

TEST_F(ConioTest, GetchGivesExtendedKeysInTwoCallsAndGetcheEchoes) {
    pc::textmode(pc::kC4350);
    press("Up");
    press("a");
    press("F10");
    // An extended key reads as 0 and then its scan code, 48h for Up and 44h for F10.
    EXPECT_EQ(pc::getch(), 0);
    EXPECT_EQ(pc::getch(), 0x48);
    EXPECT_EQ(pc::getche(), 'a');
    EXPECT_EQ(ch(0, 0), 'a');
    EXPECT_EQ(pc::getche(), 0);
    EXPECT_EQ(pc::getch(), 0x44);
    EXPECT_EQ(cursor(), std::make_pair(1, 0)) << "an extended key is not echoed";
}

// Mode 03h with 25 rows is the host's terminal: the same effects go there.
TEST_F(ConioTest, HostConsoleGetsTextWithAnsiSequences) {
    struct Case {
        const char* what;
        void (*apply)();
        const char* sent;
    };
    const Case cases[] = {
        {"plain text in the normal colours", [] { pc::cputs("Hi"); }, "Hi"},
        {"colours before text",
         [] {
             // The two colour calls give one sequence, because colours are sent only when text
             // follows. PC and ANSI number colours differently: light red 12 is 91 and blue 1 is
             // 44.
             pc::textcolor(pc::kLightRed);
             pc::textbackground(pc::kBlue);
             pc::cputs("R");
         },
         "\x1b[0;91;44mR"},
        {"colours sent once",
         [] {
             pc::textcolor(pc::kBrown);
             pc::cputs("a");
             pc::cputs("b");
         },
         "\x1b[0;33;40mab"},
        {"blink",
         [] {
             pc::textattr(0x8F);
             pc::cputs("*");
         },
         "\x1b[0;97;40;5m*"},
        {"back to normal",
         [] {
             pc::textattr(0x17);
             pc::cputs("a");
             // Attribute 7 is the terminal's own default, so a bare reset is sent without colour
             // numbers.
             pc::textattr(7);
             pc::cputs("b");
         },
         "\x1b[0;37;44ma\x1b[0mb"},
        {"code page 437 as UTF-8",
         [] {
             pc::putch(0xDA);
             pc::putch(0xB1);
             pc::putch(0x01);
         },
         "\xe2\x94\x8c\xe2\x96\x92\xe2\x98\xba"},
        {"line feed keeps the column", [] { pc::cputs("ab\ncd\r\n"); }, "ab\n\x1b[2Ccd\r\n"},
        {"gotoxy down and right", [] { pc::gotoxy(5, 3); }, "\x1b[2B\r\x1b[4C"},
        {"gotoxy up and to column 1",
         [] {
             // Rows are moved relative to the current one; columns are reached by a carriage
             // return and then steps right, here 4 for column 5.
             pc::gotoxy(5, 3);
             pc::gotoxy(1, 2);
         },
         "\x1b[2B\r\x1b[4C\x1b[1A\r"},
        {"gotoxy to where it is", [] { pc::gotoxy(1, 1); }, ""},
        {"clrscr",
         [] {
             // The colours go out before the erase, so that the terminal can clear with the new
             // background.
             pc::textattr(0x1F);
             pc::clrscr();
         },
         "\x1b[0;97;44m\x1b[H\x1b[2J"},
        {"clreol", [] { pc::clreol(); }, "\x1b[K"},
        {"cursor hidden and shown",
         [] {
             pc::_setcursortype(pc::kNoCursor);
             pc::_setcursortype(pc::kNormalCursor);
         },
         "\x1b[?25l\x1b[?25h"},
        {"wrap at the last column",
         [] {
             // The wrap is sent as an explicit carriage return and line feed, not left to the
             // terminal's own wrapping.
             pc::gotoxy(80, 1);
             pc::cputs("ab");
         },
         "\r\x1b[79Ca\r\nb"},
    };
    for (const Case& c : cases) {
        // textmode puts colours and cursor back to their start, and may itself send a reset after
        // a coloured case; clearing console_ afterwards keeps that out of the comparison.
        pc::textmode(pc::kC80);
        console_.clear();
        c.apply();
        EXPECT_EQ(console_, c.sent) << c.what;
    }
}

TEST_F(ConioTest, HostConsoleKeepsTextMemoryAndCursorForWherexy) {
    pc::cputs("abc\r\n");
    // Unlike in cputs, the line feed here also returns to column 1, so z stands at the start of
    // row 3 and wherex gives 2.
    pc::printf("xy\nz");  // the runtime's own output moves the cursor as DOS's would
    EXPECT_EQ(pc::wherex(), 2);
    EXPECT_EQ(pc::wherey(), 3);
    EXPECT_EQ(ch(0, 0), 'a');
    EXPECT_EQ(ch(1, 1), 'y');
    EXPECT_EQ(console_, "abc\r\nxy\nz");
    pc::textmode(pc::kC4350);
    pc::printf("q");
    EXPECT_EQ(pc::wherex(), 1) << "outside the host console printf leaves the screen alone";
}

TEST_F(ConioTest, LeavingColoursResetsTheTerminalOnTextmode) {
    pc::textattr(0x4E);
    pc::cputs("x");
    console_.clear();
    pc::textmode(pc::kC80);
    EXPECT_EQ(console_, "\x1b[0m");
    // The terminal is back to normal already, so y goes out without another colour sequence.
    pc::cputs("y");
    EXPECT_EQ(console_, "\x1b[0my");
}

}  // namespace
