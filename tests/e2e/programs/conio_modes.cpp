// Test program modes of the text console.
#include <cstdint>
#include <string>
#include <vector>

#include "modes.h"
#include "pc/dos/conio.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"

namespace {

// 50-line mode: a framed box in colours, then every key read (INT 16h 10h,
// so that F11 and F12 come too) is shown in it until Esc; back in mode 03h
// the keys are printed on one line.
int conio_mode(int, char**) {
    pc::textmode(pc::kC4350);
    pc::textbackground(pc::kBlue);
    pc::clrscr();
    constexpr int kLeft = 5, kTop = 3, kRight = 44, kBottom = 12;
    pc::textcolor(pc::kYellow);
    for (int x = kLeft; x <= kRight; ++x) {
        pc::gotoxy(x, kTop);
        pc::putch(x == kLeft ? 0xDA : x == kRight ? 0xBF : 0xC4);
        pc::gotoxy(x, kBottom);
        pc::putch(x == kLeft ? 0xC0 : x == kRight ? 0xD9 : 0xC4);
    }
    pc::textcolor(pc::kLightRed);
    for (int y = kTop + 1; y < kBottom; ++y) {
        pc::gotoxy(kLeft, y);
        pc::putch(0xB3);
        pc::gotoxy(kRight, y);
        pc::putch(0xB3);
    }
    pc::textattr(0x4F);  // white on red
    pc::gotoxy(kLeft + 2, kTop + 1);
    pc::cputs("KEYS");
    pc::textattr(0x1E);
    pc::gotoxy(1, 50);
    pc::cputs("READY");
    std::vector<std::uint16_t> keys;
    for (;;) {
        pc::Regs r;
        r.set_ah(0x10);
        pc::int86(0x16, r);
        keys.push_back(r.ax);
        int n = static_cast<int>(keys.size()) - 1;
        pc::gotoxy(kLeft + 2 + (n % 7) * 5, kTop + 2 + (n / 7) % 8);
        pc::cprintf("%04X", r.ax);
        if ((r.ax >> 8) == 0x01) break;
    }
    pc::textmode(pc::kC80);
    pc::printf("keys");
    for (std::uint16_t k : keys) pc::printf(" %04X", k);
    pc::printf("\n");
    return 0;
}

TESTPROG_MODE("conio", conio_mode);

}  // namespace
