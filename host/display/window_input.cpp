#include "host/display/window_input.h"

#include <algorithm>
#include <array>

namespace host {

namespace {

struct ScancodeKey {
    SDL_Scancode sc;
    pc::Key key;
};

constexpr pc::Key ext(std::uint8_t code) {
    return pc::Key{code, pc::KeyGroup::extended};
}

// SDL names keys by their USB HID usage, that is by their place on the
// keyboard; set 1 codes are those of the IBM PC/AT keyboard at that place.
constexpr auto kScancodeKeys = std::to_array<ScancodeKey>({
    {SDL_SCANCODE_ESCAPE, {0x01}},
    {SDL_SCANCODE_1, {0x02}},
    {SDL_SCANCODE_2, {0x03}},
    {SDL_SCANCODE_3, {0x04}},
    {SDL_SCANCODE_4, {0x05}},
    {SDL_SCANCODE_5, {0x06}},
    {SDL_SCANCODE_6, {0x07}},
    {SDL_SCANCODE_7, {0x08}},
    {SDL_SCANCODE_8, {0x09}},
    {SDL_SCANCODE_9, {0x0A}},
    {SDL_SCANCODE_0, {0x0B}},
    {SDL_SCANCODE_MINUS, {0x0C}},
    {SDL_SCANCODE_EQUALS, {0x0D}},
    {SDL_SCANCODE_BACKSPACE, {0x0E}},
    {SDL_SCANCODE_TAB, {0x0F}},
    {SDL_SCANCODE_Q, {0x10}},
    {SDL_SCANCODE_W, {0x11}},
    {SDL_SCANCODE_E, {0x12}},
    {SDL_SCANCODE_R, {0x13}},
    {SDL_SCANCODE_T, {0x14}},
    {SDL_SCANCODE_Y, {0x15}},
    {SDL_SCANCODE_U, {0x16}},
    {SDL_SCANCODE_I, {0x17}},
    {SDL_SCANCODE_O, {0x18}},
    {SDL_SCANCODE_P, {0x19}},
    {SDL_SCANCODE_LEFTBRACKET, {0x1A}},
    {SDL_SCANCODE_RIGHTBRACKET, {0x1B}},
    {SDL_SCANCODE_RETURN, {0x1C}},
    {SDL_SCANCODE_LCTRL, pc::kKeyLeftCtrl},
    {SDL_SCANCODE_A, {0x1E}},
    {SDL_SCANCODE_S, {0x1F}},
    {SDL_SCANCODE_D, {0x20}},
    {SDL_SCANCODE_F, {0x21}},
    {SDL_SCANCODE_G, {0x22}},
    {SDL_SCANCODE_H, {0x23}},
    {SDL_SCANCODE_J, {0x24}},
    {SDL_SCANCODE_K, {0x25}},
    {SDL_SCANCODE_L, {0x26}},
    {SDL_SCANCODE_SEMICOLON, {0x27}},
    {SDL_SCANCODE_APOSTROPHE, {0x28}},
    {SDL_SCANCODE_GRAVE, {0x29}},
    {SDL_SCANCODE_LSHIFT, pc::kKeyLeftShift},
    {SDL_SCANCODE_BACKSLASH, {0x2B}},
    // The ISO keyboard's key left of Enter sits where the US backslash is.
    {SDL_SCANCODE_NONUSHASH, {0x2B}},
    {SDL_SCANCODE_Z, {0x2C}},
    {SDL_SCANCODE_X, {0x2D}},
    {SDL_SCANCODE_C, {0x2E}},
    {SDL_SCANCODE_V, {0x2F}},
    {SDL_SCANCODE_B, {0x30}},
    {SDL_SCANCODE_N, {0x31}},
    {SDL_SCANCODE_M, {0x32}},
    {SDL_SCANCODE_COMMA, {0x33}},
    {SDL_SCANCODE_PERIOD, {0x34}},
    {SDL_SCANCODE_SLASH, {0x35}},
    {SDL_SCANCODE_RSHIFT, pc::kKeyRightShift},
    {SDL_SCANCODE_KP_MULTIPLY, {0x37}},
    {SDL_SCANCODE_LALT, pc::kKeyLeftAlt},
    {SDL_SCANCODE_SPACE, {0x39}},
    {SDL_SCANCODE_CAPSLOCK, {0x3A}},
    {SDL_SCANCODE_F1, {0x3B}},
    {SDL_SCANCODE_F2, {0x3C}},
    {SDL_SCANCODE_F3, {0x3D}},
    {SDL_SCANCODE_F4, {0x3E}},
    {SDL_SCANCODE_F5, {0x3F}},
    {SDL_SCANCODE_F6, {0x40}},
    {SDL_SCANCODE_F7, {0x41}},
    {SDL_SCANCODE_F8, {0x42}},
    {SDL_SCANCODE_F9, {0x43}},
    {SDL_SCANCODE_F10, {0x44}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}},
    {SDL_SCANCODE_SCROLLLOCK, {0x46}},
    {SDL_SCANCODE_KP_7, {0x47}},
    {SDL_SCANCODE_KP_8, {0x48}},
    {SDL_SCANCODE_KP_9, {0x49}},
    {SDL_SCANCODE_KP_MINUS, {0x4A}},
    {SDL_SCANCODE_KP_4, {0x4B}},
    {SDL_SCANCODE_KP_5, {0x4C}},
    {SDL_SCANCODE_KP_6, {0x4D}},
    {SDL_SCANCODE_KP_PLUS, {0x4E}},
    {SDL_SCANCODE_KP_1, {0x4F}},
    {SDL_SCANCODE_KP_2, {0x50}},
    {SDL_SCANCODE_KP_3, {0x51}},
    {SDL_SCANCODE_KP_0, {0x52}},
    {SDL_SCANCODE_KP_PERIOD, {0x53}},
    // The 102nd key of ISO keyboards, between left Shift and Z.
    {SDL_SCANCODE_NONUSBACKSLASH, {0x56}},
    {SDL_SCANCODE_F11, {0x57}},
    {SDL_SCANCODE_F12, {0x58}},
    // The grey keys of the enhanced keyboard: the same codes as their
    // keypad twins, after an E0 prefix.
    {SDL_SCANCODE_KP_ENTER, ext(0x1C)},
    {SDL_SCANCODE_RCTRL, pc::kKeyRightCtrl},
    {SDL_SCANCODE_KP_DIVIDE, ext(0x35)},
    {SDL_SCANCODE_RALT, pc::kKeyRightAlt},
    {SDL_SCANCODE_HOME, ext(0x47)},
    {SDL_SCANCODE_UP, ext(0x48)},
    {SDL_SCANCODE_PAGEUP, ext(0x49)},
    {SDL_SCANCODE_LEFT, ext(0x4B)},
    {SDL_SCANCODE_RIGHT, ext(0x4D)},
    {SDL_SCANCODE_END, ext(0x4F)},
    {SDL_SCANCODE_DOWN, ext(0x50)},
    {SDL_SCANCODE_PAGEDOWN, ext(0x51)},
    {SDL_SCANCODE_INSERT, ext(0x52)},
    {SDL_SCANCODE_DELETE, ext(0x53)},
    {SDL_SCANCODE_PRINTSCREEN, {0x37, pc::KeyGroup::print_screen}},
    {SDL_SCANCODE_PAUSE, pc::kKeyPause},
});

// Break (Ctrl+Pause): E0 46 on press, E0 C6 on release.
constexpr pc::Key kKeyBreak = ext(0x46);

}  // namespace

std::optional<pc::Key> pc_key_for_scancode(SDL_Scancode sc) {
    for (const auto& entry : kScancodeKeys) {
        if (entry.sc == sc) return entry.key;
    }
    return std::nullopt;
}

pc::Key key_as_pressed(pc::Key key, bool ctrl_held) {
    return key.group == pc::KeyGroup::pause && ctrl_held ? kKeyBreak : key;
}

std::vector<std::uint8_t> key_down_bytes(pc::Key pressed, bool repeat) {
    if (repeat && pressed.group == pc::KeyGroup::pause) return {};
    return pc::make_bytes(pressed);
}

bool key_toggles_fullscreen(SDL_Scancode sc, bool alt_held) {
    return sc == SDL_SCANCODE_F11 ||
           (alt_held && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER));
}

bool frame_wants_window(const pc::Frame& frame) {
    return frame.width > 0 && !(frame.text && frame.columns == 80 && frame.rows == 25);
}

Rect letterbox(int out_w, int out_h, int frame_w, int frame_h) {
    if (out_w <= 0 || out_h <= 0 || frame_w <= 0 || frame_h <= 0) return {};
    int scale = std::min(out_w / frame_w, out_h / frame_h);
    int w = frame_w * scale;
    int h = frame_h * scale;
    if (scale == 0) {
        // Smaller than the picture: shrink to the side that limits it.
        if (static_cast<long>(out_w) * frame_h <= static_cast<long>(out_h) * frame_w) {
            w = out_w;
            h = std::max(1, static_cast<int>(static_cast<long>(frame_h) * out_w / frame_w));
        } else {
            h = out_h;
            w = std::max(1, static_cast<int>(static_cast<long>(frame_w) * out_h / frame_h));
        }
    }
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

ScreenPoint output_to_screen(int x, int y, const Rect& picture) {
    if (picture.w <= 0 || picture.h <= 0) return {};
    // Each output pixel maps by its centre, so that the picture's last
    // pixel reaches the screen's last one when scaled by other than a whole
    // number (text frames, a shrunk picture).
    auto map = [](int v, int origin, int size, int screen) {
        long p = (2L * (v - origin) + 1) * screen / (2L * size);
        return static_cast<int>(std::clamp<long>(p, 0, screen - 1));
    };
    return {map(x, picture.x, picture.w, kScreenWidth),
            map(y, picture.y, picture.h, kScreenHeight)};
}

}  // namespace host
