// Test program modes for the window front end.
#include "modes.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"

namespace {

void on_exit() {
    pc::printf("exit functions ran\n");
}

void set_mode(std::uint8_t mode) {
    pc::Regs r;
    r.ax = mode;  // AH 00h: set video mode
    pc::int86(0x10, r);
}

void mouse_handler(pc::Regs& r) {
    pc::printf("mouse %u %u %u %u\n", r.ax, r.bx, r.cx, r.dx);
}

// Mode 12h with a white box at x 80..159, y 100..199 (planes all enabled
// after the mode set, so FFh is colour 15 on eight pixels). Prints each key
// word and each button event of the mouse; C runs the child program that
// argv[2] names (argument argv[3]) without leaving the mode; Esc goes back to mode 03h, and
// the program ends a while after, so the window's hiding can be seen.
int gfx_mode(int argc, char** argv) {
    pc::atexit(on_exit);
    set_mode(0x12);
    for (int y = 100; y < 200; ++y) {
        for (int xb = 10; xb < 20; ++xb)
            pc::vga_write(static_cast<std::uint16_t>(y * 80 + xb), 0xFF);
    }
    pc::Regs r;
    r.ax = 0x00;
    pc::int86(0x33, r);
    if (r.ax == 0xFFFF) {
        pc::FarAddr h = pc::far_proc_address(mouse_handler);
        r = {};
        r.ax = 0x0C;
        r.cx = 0x1E;  // button presses and releases, not moves
        r.es = pc::far_seg(h);
        r.dx = pc::far_off(h);
        pc::int86(0x33, r);
    }
    pc::printf("ready\n");
    for (;;) {
        r = {};
        r.set_ah(0x00);
        pc::int86(0x16, r);
        pc::printf("key %04X\n", r.ax);
        if (r.ah() == 0x01) break;
        // C runs the child program of the command line, still in mode 12h.
        if (r.ah() == 0x2E && argc > 2) {
            const char* args[] = {argv[2], argc > 3 ? argv[3] : nullptr, nullptr};
            int status = pc::spawnv(pc::kPWait, argv[2], args);
            pc::printf("child %d\n", status);
        }
    }
    set_mode(0x03);
    pc::printf("text mode\n");
    pc::delay(1500);
    return 0;
}

TESTPROG_MODE("gfx", gfx_mode);

// The left button as a handler records it, read by a loop that also looks
// for keys: the way the player sees clicks.
volatile int g_left_down = 0;
void button_handler(pc::Regs& r) {
    if (r.ax & 0x06) g_left_down = (r.ax & 0x02) != 0;
}

// Mode 12h; prints "click N" for each press of the left button the loop
// sees; any key ends it.
int clicks_mode(int, char**) {
    set_mode(0x12);
    pc::Regs r;
    r.ax = 0x00;
    pc::int86(0x33, r);
    pc::FarAddr h = pc::far_proc_address(button_handler);
    r = {};
    r.ax = 0x0C;
    r.cx = 0x06;  // left press and release
    r.es = pc::far_seg(h);
    r.dx = pc::far_off(h);
    pc::int86(0x33, r);
    pc::printf("ready\n");
    int clicks = 0;
    bool was_down = false;
    while (!pc::kbhit()) {
        bool down = g_left_down != 0;
        if (down && !was_down) pc::printf("click %d\n", ++clicks);
        was_down = down;
    }
    set_mode(0x03);
    return 0;
}

TESTPROG_MODE("clicks", clicks_mode);

}  // namespace
