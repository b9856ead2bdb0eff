// The SDL2 window front end: shows the emulated VGA in a window at an
// integer scale with its aspect kept, and sends the host's keys and pointer
// to the machine as the PC keyboard and mouse.
//
// The window is there only while the program needs it: every program starts
// in text mode 03h, which is the host terminal itself, so the window stays
// hidden while the screen is 80x25 text and appears when the program sets a
// graphics mode or the 50-line text mode. Print Screen saves what the window
// shows as ZELTANnn.PNG in the host's current directory. Closing the window
// asks the program to end (it runs its exit functions).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/front_end.h"
#include "pc/hw/vga.h"

namespace host {

// The window front end, or nullptr with the reason in why (no display: the
// reason names the ZELTAN_DISPLAY values that run without a window).
std::unique_ptr<FrontEnd> make_window_front_end(std::string& why);

// Whether a frame belongs in the window: anything but 80x25 text.
bool frame_wants_window(const pc::Frame& frame);

// A screenshot name not yet taken in dir: ZELTAN01.PNG, ZELTAN02.PNG, ...
// (the first free one, compared without regard to case, as DOS names are);
// empty when all of ZELTAN01..ZELTAN999 are taken.
std::string next_screenshot_name(const std::filesystem::path& dir);

}  // namespace host
