// The window front end's pure parts: SDL keys as PC keys and their bytes,
// the picture's place in the window and the pointer's screen pixel, and
// which frames get the window.
#include "host/display/window_input.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "host/display/window_front_end.h"

namespace {

using host::Rect;
using host::ScreenPoint;
using Bytes = std::vector<std::uint8_t>;

// Each SDL key is the key of the same place that the input scripts name,
// whose codes are tested on their own.
TEST(WindowKeysTest, SdlKeysAreThePcKeysOfTheSamePlace) {
    struct Case {
        SDL_Scancode sc;
        const char* name;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, "a"},
        {SDL_SCANCODE_M, "m"},
        {SDL_SCANCODE_Q, "q"},
        {SDL_SCANCODE_Z, "z"},
        {SDL_SCANCODE_1, "1"},
        {SDL_SCANCODE_0, "0"},
        {SDL_SCANCODE_MINUS, "-"},
        {SDL_SCANCODE_EQUALS, "="},
        {SDL_SCANCODE_LEFTBRACKET, "["},
        {SDL_SCANCODE_RIGHTBRACKET, "]"},
        {SDL_SCANCODE_SEMICOLON, ";"},
        {SDL_SCANCODE_APOSTROPHE, "'"},
        {SDL_SCANCODE_GRAVE, "`"},
        {SDL_SCANCODE_BACKSLASH, "\\"},
        {SDL_SCANCODE_COMMA, ","},
        {SDL_SCANCODE_PERIOD, "."},
        {SDL_SCANCODE_SLASH, "/"},
        {SDL_SCANCODE_SPACE, "Space"},
        {SDL_SCANCODE_RETURN, "Enter"},
        {SDL_SCANCODE_ESCAPE, "Esc"},
        {SDL_SCANCODE_TAB, "Tab"},
        {SDL_SCANCODE_BACKSPACE, "Backspace"},
        {SDL_SCANCODE_F1, "F1"},
        {SDL_SCANCODE_F10, "F10"},
        {SDL_SCANCODE_F11, "F11"},
        {SDL_SCANCODE_F12, "F12"},
        {SDL_SCANCODE_UP, "Up"},
        {SDL_SCANCODE_DOWN, "Down"},
        {SDL_SCANCODE_LEFT, "Left"},
        {SDL_SCANCODE_RIGHT, "Right"},
        {SDL_SCANCODE_HOME, "Home"},
        {SDL_SCANCODE_END, "End"},
        {SDL_SCANCODE_PAGEUP, "PgUp"},
        {SDL_SCANCODE_PAGEDOWN, "PgDn"},
        {SDL_SCANCODE_INSERT, "Ins"},
        {SDL_SCANCODE_DELETE, "Del"},
        {SDL_SCANCODE_LSHIFT, "Shift"},
        {SDL_SCANCODE_RSHIFT, "RShift"},
        {SDL_SCANCODE_LCTRL, "Ctrl"},
        {SDL_SCANCODE_RCTRL, "RCtrl"},
        {SDL_SCANCODE_LALT, "Alt"},
        {SDL_SCANCODE_RALT, "RAlt"},
        {SDL_SCANCODE_CAPSLOCK, "CapsLock"},
        {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},
        {SDL_SCANCODE_SCROLLLOCK, "ScrollLock"},
        {SDL_SCANCODE_PAUSE, "Pause"},
        {SDL_SCANCODE_PRINTSCREEN, "PrintScreen"},
        {SDL_SCANCODE_KP_0, "Kp0"},
        {SDL_SCANCODE_KP_5, "Kp5"},
        {SDL_SCANCODE_KP_9, "Kp9"},
        {SDL_SCANCODE_KP_PERIOD, "KpDot"},
        {SDL_SCANCODE_KP_PLUS, "KpPlus"},
        {SDL_SCANCODE_KP_MINUS, "KpMinus"},
        {SDL_SCANCODE_KP_MULTIPLY, "KpStar"},
        {SDL_SCANCODE_KP_DIVIDE, "KpSlash"},
        {SDL_SCANCODE_KP_ENTER, "KpEnter"},
    };
    for (const Case& c : cases) {
        auto chord = pc::parse_key(c.name);
        ASSERT_TRUE(chord && chord->modifiers.empty()) << c.name;
        EXPECT_EQ(host::pc_key_for_scancode(c.sc), chord->key) << c.name;
    }
}

TEST(WindowKeysTest, KeysThePcKeyboardLacksAreNotSent) {
    for (SDL_Scancode sc : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI,
                            SDL_SCANCODE_APPLICATION, SDL_SCANCODE_VOLUMEUP, SDL_SCANCODE_F13}) {
        EXPECT_FALSE(host::pc_key_for_scancode(sc)) << SDL_GetScancodeName(sc);
    }
    // The ISO keyboard's extra keys are the PC's too.
    EXPECT_EQ(host::pc_key_for_scancode(SDL_SCANCODE_NONUSBACKSLASH), pc::Key{0x56});
    EXPECT_EQ(host::pc_key_for_scancode(SDL_SCANCODE_NONUSHASH), pc::Key{0x2B});
}

// The bytes of a press (first or repeated, with or without a Ctrl held)
// and of the release of what that press sent.
TEST(WindowKeysTest, PressRepeatAndReleaseBytes) {
    struct Case {
        SDL_Scancode sc;
        bool repeat, ctrl;
        Bytes down, up;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, false, false, {0x1E}, {0x9E}},
        {SDL_SCANCODE_A, true, false, {0x1E}, {0x9E}},  // typematic: the make again
        {SDL_SCANCODE_A, false, true, {0x1E}, {0x9E}},
        {SDL_SCANCODE_RCTRL, false, false, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {SDL_SCANCODE_RALT, false, false, {0xE0, 0x38}, {0xE0, 0xB8}},
        {SDL_SCANCODE_KP_ENTER, false, false, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {SDL_SCANCODE_KP_DIVIDE, false, false, {0xE0, 0x35}, {0xE0, 0xB5}},
        {SDL_SCANCODE_UP, true, false, {0xE0, 0x48}, {0xE0, 0xC8}},
        {SDL_SCANCODE_PAUSE, false, false, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        {SDL_SCANCODE_PAUSE, true, false, {}, {}},                      // Pause does not repeat
        {SDL_SCANCODE_PAUSE, false, true, {0xE0, 0x46}, {0xE0, 0xC6}},  // Break
        {SDL_SCANCODE_PAUSE, true, true, {0xE0, 0x46}, {0xE0, 0xC6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << SDL_GetScancodeName(c.sc) << " repeat " << c.repeat << " ctrl " << c.ctrl);
        auto key = host::pc_key_for_scancode(c.sc);
        ASSERT_TRUE(key);
        pc::Key pressed = host::key_as_pressed(*key, c.ctrl);
        EXPECT_EQ(host::key_down_bytes(pressed, c.repeat), c.down);
        EXPECT_EQ(pc::break_bytes(pressed), c.up);
    }
}

// F11 and Alt+Enter (either Enter) switch full screen; Enter alone and
// the other keys with Alt go to the PC.
TEST(WindowKeysTest, FullScreenKeys) {
    struct Case {
        SDL_Scancode sc;
        bool alt, toggles;
    };
    const Case cases[] = {
        {SDL_SCANCODE_F11, false, true},     {SDL_SCANCODE_F11, true, true},
        {SDL_SCANCODE_RETURN, true, true},   {SDL_SCANCODE_KP_ENTER, true, true},
        {SDL_SCANCODE_RETURN, false, false}, {SDL_SCANCODE_KP_ENTER, false, false},
        {SDL_SCANCODE_F12, false, false},    {SDL_SCANCODE_F10, true, false},
        {SDL_SCANCODE_SPACE, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::key_toggles_fullscreen(c.sc, c.alt), c.toggles)
            << SDL_GetScancodeName(c.sc) << " alt " << c.alt;
    }
}

TEST(WindowGeometryTest, PictureAtTheLargestIntegerScaleCentred) {
    struct Case {
        int out_w, out_h, frame_w, frame_h;
        Rect expected;
    };
    const Case cases[] = {
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {1280, 960, 640, 480, {0, 0, 1280, 960}},
        {1000, 600, 640, 480, {180, 60, 640, 480}},    // bars on all sides
        {1920, 1080, 640, 480, {320, 60, 1280, 960}},  // scale 2, bars left and right
        {1279, 959, 640, 480, {319, 239, 640, 480}},   // one short of scale 2
        {1440, 900, 720, 400, {0, 50, 1440, 800}},     // 80x25 text cells of 9x16
        {1440, 900, 640, 400, {80, 50, 1280, 800}},    // 80x50 text cells of 8x8
        {320, 240, 640, 480, {0, 0, 320, 240}},        // too small: shrunk, aspect kept
        {600, 480, 640, 480, {0, 15, 600, 450}},
        {640, 300, 640, 480, {120, 0, 400, 300}},
        {0, 0, 640, 480, {}},
        {640, 480, 0, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::letterbox(c.out_w, c.out_h, c.frame_w, c.frame_h), c.expected)
            << c.out_w << "x" << c.out_h << " " << c.frame_w << "x" << c.frame_h;
    }
}

TEST(WindowGeometryTest, PointerBecomesAScreenPixelClampedOnTheBars) {
    struct Case {
        Rect picture;
        int x, y;
        ScreenPoint expected;
    };
    const Rect bars{180, 60, 640, 480};
    const Rect doubled{320, 60, 1280, 960};
    const Rect text{0, 0, 720, 400};
    const Rect shrunk{0, 15, 600, 450};
    const Case cases[] = {
        {bars, 180, 60, {0, 0}},
        {bars, 280, 110, {100, 50}},
        {bars, 819, 539, {639, 479}},
        {bars, 5, 5, {0, 0}},          // top left bar
        {bars, 999, 599, {639, 479}},  // bottom right bar
        {bars, 500, 10, {320, 0}},     // top bar: x still follows
        {doubled, 320 + 201, 60 + 101, {100, 50}},
        {doubled, 320 + 1279, 60 + 959, {639, 479}},
        {text, 360, 200, {320, 240}},  // text frames map onto the same 640x480
        {text, 719, 399, {639, 479}},
        {shrunk, 300, 15 + 225, {320, 240}},
        {shrunk, 599, 15 + 449, {639, 479}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::output_to_screen(c.x, c.y, c.picture), c.expected)
            << "(" << c.x << ", " << c.y << ") in " << c.picture.w << "x" << c.picture.h << " at "
            << c.picture.x << "," << c.picture.y;
    }
}

TEST(WindowFramesTest, OnlyTheTwentyFiveLineTextModeStaysInTheTerminal) {
    struct Case {
        bool text;
        int width, columns, rows;
        bool window;
    };
    const Case cases[] = {
        {true, 720, 80, 25, false},  // mode 03h
        {true, 640, 80, 50, true},   // 50-line text
        {false, 640, 0, 0, true},    // mode 12h
        {false, 0, 0, 0, false},     // nothing yet
    };
    for (const Case& c : cases) {
        pc::Frame f;
        f.text = c.text;
        f.width = c.width;
        f.columns = c.columns;
        f.rows = c.rows;
        EXPECT_EQ(host::frame_wants_window(f), c.window) << c.columns << "x" << c.rows;
    }
}

}  // namespace
