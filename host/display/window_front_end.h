// The SDL2 window front end: shows the emulated VGA in a window at an
// integer scale with its aspect kept, and sends the host's keys and pointer
// to the machine as the PC keyboard and mouse.
//
// The window is there only while the program needs it: every program starts
// in text mode 03h, which is the host terminal itself, so the window stays
// hidden while the screen is 80x25 text and appears when the program sets a
// graphics mode or the 50-line text mode; it hides too while a child program
// (the DOS shell) has the terminal. Every key goes to the PC, Print
// Screen too: the BIOS takes it to INT 5, where the host saves the screen.
// Closing the window asks the program to end (it runs its exit functions).
#pragma once

#include <memory>
#include <string>

#include "host/display/front_end.h"
#include "pc/hw/vga.h"

namespace host {

// The window front end, or nullptr with the reason in why (no display: the
// reason names the ZELTAN_DISPLAY values that run without a window).
std::unique_ptr<FrontEnd> make_window_front_end(std::string& why);

}  // namespace host
