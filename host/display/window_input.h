// The window front end's pure parts: which PC key an SDL key is, the bytes
// the PC keyboard sends for it, the keys the window keeps for itself, and
// where the picture sits in the window
// (integer scale, aspect kept, centred with black bars) so that a pointer
// position in the window becomes a screen pixel of the mouse driver.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "pc/harness/key_names.h"
#include "pc/hw/vga.h"

namespace host {

// The PC key (scan code set 1, US positions) on the SDL key's place, or
// nothing for a key the PC keyboard lacks (Windows keys, media keys, ...).
std::optional<pc::Key> pc_key_for_scancode(SDL_Scancode sc);

// The key as the keyboard sends it: Pause with a Ctrl held is the Break
// key, a grey key of its own (E0 46); the rest are themselves. Its release
// is pc::break_bytes of the key sent at the press.
pc::Key key_as_pressed(pc::Key key, bool ctrl_held);

// What the keyboard sends when the key goes down. A held key repeats its
// make code as the keyboard's typematic does, except Pause, whose one
// sequence (E1 1D 45 E1 9D C5, break codes included) comes once a press.
std::vector<std::uint8_t> key_down_bytes(pc::Key pressed, bool repeat);

// Whether the key, pressed, switches the window between full screen and a
// window instead of going to the PC: F11, and Enter (either) with an Alt
// held.
bool key_toggles_fullscreen(SDL_Scancode sc, bool alt_held);

// Whether a frame belongs in the window: anything but 80x25 text, which is
// the host terminal itself.
bool frame_wants_window(const pc::Frame& frame);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// Where a frame of frame_w x frame_h goes in an output of out_w x out_h:
// the largest integer scale that fits, centred. An output smaller than the
// frame gets the frame shrunk to fit, aspect still kept.
Rect letterbox(int out_w, int out_h, int frame_w, int frame_h);

// The mouse driver's screen size: the host pointer maps to 640x480 whatever
// the video mode.
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

struct ScreenPoint {
    int x = 0, y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// A pointer position in the output (same units as `picture`) as a
// 640x480 screen pixel, clamped to the screen when it is on a bar.
ScreenPoint output_to_screen(int x, int y, const Rect& picture);

}  // namespace host
