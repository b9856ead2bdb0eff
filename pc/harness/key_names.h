// Key names of input scripts, and the scan code set 1 bytes a PC keyboard
// sends for them (US layout).
//
// Names are case-insensitive (Enter, enter, PgUp, pgup), except single
// characters: `a` is the A key, `Z` is Shift+z, `!` is Shift+1. Chords join
// modifiers and a key with `+`: Ctrl+C, Ctrl+Alt+Del, Shift+Tab, Alt+X; in a
// chord a letter means its key whatever its case (the modifiers are spelt
// out), while a shifted symbol still brings its Shift (Ctrl+! is
// Ctrl+Shift+1). `Ctrl++` is Ctrl with the `+` character.
//
// Keys: printable ASCII characters; Space, Enter, Esc, Tab, Backspace; the
// grey block Up, Down, Left, Right, PgUp, PgDn, Home, End, Ins, Del; F1..F12;
// NumLock, ScrollLock, CapsLock, Pause, PrintScreen; the modifiers Ctrl, Alt,
// Shift (left ones) and RCtrl, RAlt, RShift; the keypad Kp0..Kp9, KpDot,
// KpPlus, KpMinus, KpStar, KpSlash, KpEnter. A few aliases: Escape, Return,
// Insert, Delete, PageUp, PageDown, PrtSc, Control, LCtrl, LAlt, LShift.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pc {

// How a key's codes are framed on the wire.
enum class KeyGroup : std::uint8_t {
    main,          // one byte: make code, make code | 80h to break
    extended,      // the grey keys and right Ctrl/Alt: each byte after an E0 prefix
    print_screen,  // E0 2A E0 37 make, E0 B7 E0 AA break (with its fake left Shift)
    pause,         // E1 1D 45 E1 9D C5 on press and nothing on release
};

struct Key {
    std::uint8_t code = 0;  // make code, 01h..7Fh
    KeyGroup group = KeyGroup::main;
    bool operator==(const Key&) const = default;
};

// Modifiers held around a key, pressed in order and released in reverse.
struct KeyChord {
    std::vector<Key> modifiers;
    Key key;
    bool operator==(const KeyChord&) const = default;
};

// Well-known keys.
inline constexpr Key kKeyLeftShift{0x2A};
inline constexpr Key kKeyRightShift{0x36};
inline constexpr Key kKeyLeftCtrl{0x1D};
inline constexpr Key kKeyRightCtrl{0x1D, KeyGroup::extended};
inline constexpr Key kKeyLeftAlt{0x38};
inline constexpr Key kKeyRightAlt{0x38, KeyGroup::extended};
inline constexpr Key kKeyPause{0x45, KeyGroup::pause};

std::optional<KeyChord> parse_key(std::string_view name);

// The chord that types character c on the US layout (Shift for upper case
// and shifted symbols; Tab and newline as their keys). Nothing for other
// characters.
std::optional<KeyChord> chord_for_char(char c);
// The chords of every character of text; nothing if one cannot be typed.
std::optional<std::vector<KeyChord>> chords_for_text(std::string_view text);

std::vector<std::uint8_t> make_bytes(Key key);
std::vector<std::uint8_t> break_bytes(Key key);

// Modifiers down, then the key down. Pause with a Ctrl held is the Break
// key, which sends E0 46 on press and E0 C6 on release instead.
std::vector<std::uint8_t> press_bytes(const KeyChord& chord);
// The key up, then the modifiers up in reverse order.
std::vector<std::uint8_t> release_bytes(const KeyChord& chord);
// A whole keystroke: press then release.
std::vector<std::uint8_t> stroke_bytes(const KeyChord& chord);

}  // namespace pc
