/*
 * Turns key names and characters into chords, and chords into the scan code bytes of a press, a
 * release or a whole stroke. One table maps a character to a key and a Shift flag, the other a
 * lower-case name to a key; parse_key draws on both, chord_for_char on the first alone.
 * press_bytes and release_bytes then frame the keys of a chord through make_bytes and break_bytes,
 * according to each key's group. No state is kept between calls, so a release matches an earlier
 * press only if the caller passes an equal chord to both.
 */
#include "pc/harness/key_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace pc {

namespace {

constexpr std::uint8_t kExtendedPrefix = 0xE0;
// ORed onto a make code to form its break code: A goes down as 1Eh and up as 9Eh. This relies on
// make codes staying below 80h.
constexpr std::uint8_t kBreakBit = 0x80;
// Set 1 make code of the fake left Shift that frames Print Screen.
constexpr std::uint8_t kFakeShift = 0x2A;
// Print Screen's own make code after E0, and Break's (Ctrl+Pause).
constexpr std::uint8_t kPrintScreenCode = 0x37;
// Scroll Lock has the same code in the main group; the E0 prefix that ext() brings is what tells
// the two apart on the wire.
constexpr std::uint8_t kBreakCode = 0x46;

// A character of the US layout: the key it is on and whether it needs Shift.
struct CharKey {
    char c;
    std::uint8_t code;
    bool shift;
};

// Scan code set 1, US layout (IBM PC/AT keyboard positions).
constexpr auto kCharKeys = std::to_array<CharKey>({
    {'1', 0x02, false},
    {'!', 0x02, true},
    {'2', 0x03, false},
    {'@', 0x03, true},
    {'3', 0x04, false},
    {'#', 0x04, true},
    {'4', 0x05, false},
    {'$', 0x05, true},
    {'5', 0x06, false},
    {'%', 0x06, true},
    {'6', 0x07, false},
    {'^', 0x07, true},
    {'7', 0x08, false},
    {'&', 0x08, true},
    {'8', 0x09, false},
    {'*', 0x09, true},
    {'9', 0x0A, false},
    {'(', 0x0A, true},
    {'0', 0x0B, false},
    {')', 0x0B, true},
    {'-', 0x0C, false},
    {'_', 0x0C, true},
    {'=', 0x0D, false},
    {'+', 0x0D, true},
    {'q', 0x10, false},
    {'w', 0x11, false},
    {'e', 0x12, false},
    {'r', 0x13, false},
    {'t', 0x14, false},
    {'y', 0x15, false},
    {'u', 0x16, false},
    {'i', 0x17, false},
    {'o', 0x18, false},
    {'p', 0x19, false},
    {'[', 0x1A, false},
    {'{', 0x1A, true},
    {']', 0x1B, false},
    {'}', 0x1B, true},
    {'a', 0x1E, false},
    {'s', 0x1F, false},
    {'d', 0x20, false},
    {'f', 0x21, false},
    {'g', 0x22, false},
    {'h', 0x23, false},
    {'j', 0x24, false},
    {'k', 0x25, false},
    {'l', 0x26, false},
    {';', 0x27, false},
    {':', 0x27, true},
    {'\'', 0x28, false},
    {'"', 0x28, true},
    {'`', 0x29, false},
    {'~', 0x29, true},
    {'\\', 0x2B, false},
    {'|', 0x2B, true},
    {'z', 0x2C, false},
    {'x', 0x2D, false},
    {'c', 0x2E, false},
    {'v', 0x2F, false},
    {'b', 0x30, false},
    {'n', 0x31, false},
    {'m', 0x32, false},
    {',', 0x33, false},
    {'<', 0x33, true},
    {'.', 0x34, false},
    {'>', 0x34, true},
    {'/', 0x35, false},
    {'?', 0x35, true},
    {' ', 0x39, false},
    {'\t', 0x0F, false},
    {'\n', 0x1C, false},
    // Upper-case letters: their key with Shift.
    {'Q', 0x10, true},
    {'W', 0x11, true},
    {'E', 0x12, true},
    {'R', 0x13, true},
    {'T', 0x14, true},
    {'Y', 0x15, true},
    {'U', 0x16, true},
    {'I', 0x17, true},
    {'O', 0x18, true},
    {'P', 0x19, true},
    {'A', 0x1E, true},
    {'S', 0x1F, true},
    {'D', 0x20, true},
    {'F', 0x21, true},
    {'G', 0x22, true},
    {'H', 0x23, true},
    {'J', 0x24, true},
    {'K', 0x25, true},
    {'L', 0x26, true},
    {'Z', 0x2C, true},
    {'X', 0x2D, true},
    {'C', 0x2E, true},
    {'V', 0x2F, true},
    {'B', 0x30, true},
    {'N', 0x31, true},
    {'M', 0x32, true},
});

// named_key lowers its input but not this name, so a row holding a capital would never be found.
// An alias is a further row with an equal key.
struct NamedKey {
    std::string_view name;  // lower case
    Key key;
};

// The group is part of the key's identity: ext(0x48) is the grey Up and sends E0 48, while a plain
// 48h is keypad 8.
constexpr Key ext(std::uint8_t code) {
    return Key{code, KeyGroup::extended};
}

// Bare braces leave the key in the main group. Names need at least two characters, because
// parse_key looks up a single final character in kCharKeys and not here.
constexpr auto kNamedKeys = std::to_array<NamedKey>({
    {"space", {0x39}},
    {"enter", {0x1C}},
    {"return", {0x1C}},
    {"esc", {0x01}},
    {"escape", {0x01}},
    {"tab", {0x0F}},
    {"backspace", {0x0E}},
    {"up", ext(0x48)},
    {"down", ext(0x50)},
    {"left", ext(0x4B)},
    {"right", ext(0x4D)},
    {"pgup", ext(0x49)},
    {"pageup", ext(0x49)},
    {"pgdn", ext(0x51)},
    {"pagedown", ext(0x51)},
    {"home", ext(0x47)},
    {"end", ext(0x4F)},
    {"ins", ext(0x52)},
    {"insert", ext(0x52)},
    {"del", ext(0x53)},
    {"delete", ext(0x53)},
    {"f1", {0x3B}},
    {"f2", {0x3C}},
    {"f3", {0x3D}},
    {"f4", {0x3E}},
    {"f5", {0x3F}},
    {"f6", {0x40}},
    {"f7", {0x41}},
    {"f8", {0x42}},
    {"f9", {0x43}},
    {"f10", {0x44}},
    {"f11", {0x57}},
    {"f12", {0x58}},
    {"numlock", {0x45}},
    {"scrolllock", {0x46}},
    {"capslock", {0x3A}},
    {"pause", kKeyPause},
    {"printscreen", {kPrintScreenCode, KeyGroup::print_screen}},
    {"prtsc", {kPrintScreenCode, KeyGroup::print_screen}},
    {"ctrl", kKeyLeftCtrl},
    {"control", kKeyLeftCtrl},
    {"lctrl", kKeyLeftCtrl},
    {"rctrl", kKeyRightCtrl},
    {"alt", kKeyLeftAlt},
    {"lalt", kKeyLeftAlt},
    {"ralt", kKeyRightAlt},
    {"shift", kKeyLeftShift},
    {"lshift", kKeyLeftShift},
    {"rshift", kKeyRightShift},
    {"kp0", {0x52}},
    {"kp1", {0x4F}},
    {"kp2", {0x50}},
    {"kp3", {0x51}},
    {"kp4", {0x4B}},
    {"kp5", {0x4C}},
    {"kp6", {0x4D}},
    {"kp7", {0x47}},
    {"kp8", {0x48}},
    {"kp9", {0x49}},
    {"kpdot", {0x53}},
    {"kpplus", {0x4E}},
    {"kpminus", {0x4A}},
    {"kpstar", {0x37}},
    {"kpslash", ext(0x35)},
    {"kpenter", ext(0x1C)},
});

// Equality covers code and group, so both sides have to be listed: left and right Ctrl share 1Dh
// and differ in group alone.
bool is_modifier(Key k) {
    return k == kKeyLeftCtrl || k == kKeyRightCtrl || k == kKeyLeftAlt || k == kKeyRightAlt ||
           k == kKeyLeftShift || k == kKeyRightShift;
}

bool is_shift(Key k) {
    return k == kKeyLeftShift || k == kKeyRightShift;
}
bool is_ctrl(Key k) {
    return k == kKeyLeftCtrl || k == kKeyRightCtrl;
}

// Case matters here: 'a' and 'A' have rows of their own, both with code 1Eh. The pointer leads
// into the constant table, so it stays valid; it is null for a character the table lacks.
const CharKey* find_char(char c) {
    for (const auto& ck : kCharKeys) {
        if (ck.c == c) return &ck;
    }
    return nullptr;
}

std::optional<Key> named_key(std::string_view name) {
    std::string lower(name);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 7Fh can have.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& nk : kNamedKeys) {
        if (nk.name == lower) return nk.key;
    }
    return std::nullopt;
}

// Keeps the first mention and its place in the order. "Ctrl+Control+X" thus holds one Ctrl, and
// its make and break bytes are sent once.
void add_modifier(std::vector<Key>& mods, Key k) {
    if (std::find(mods.begin(), mods.end(), k) == mods.end()) mods.push_back(k);
}

// Splits a chord at its `+` signs; a `+` that would leave an empty part is
// the `+` character itself (a lone "+", or the key of "Ctrl++").
std::vector<std::string_view> chord_parts(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // With "Ctrl++" the sign at 4 ends "Ctrl" and sets start to 5; the sign at 5 fails i >
        // start and so stays as the last part, "+".
        if (name[i] == '+' && i > start) {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    // The tail is added even when empty, so there is always at least one part and parse_key may
    // call back(). "Ctrl+" ends in an empty tail, which parse_key refuses.
    parts.push_back(name.substr(start));
    return parts;
}

}  // namespace

std::optional<KeyChord> chord_for_char(char c) {
    const CharKey* ck = find_char(c);
    if (!ck) return std::nullopt;
    KeyChord chord;
    // The default main group is right for the whole character table: '/' is 35h alone, whereas
    // keypad slash is the same code behind E0.
    chord.key = Key{ck->code};
    if (ck->shift) chord.modifiers.push_back(kKeyLeftShift);
    return chord;
}

// Empty text succeeds with an empty list, which differs from nullopt. Each chord carries its own
// Shift, so "HI" yields two chords that both hold it.
std::optional<std::vector<KeyChord>> chords_for_text(std::string_view text) {
    std::vector<KeyChord> out;
    out.reserve(text.size());
    for (char c : text) {
        auto chord = chord_for_char(c);
        if (!chord) return std::nullopt;
        out.push_back(std::move(*chord));
    }
    return out;
}

// The parts before the last must be modifiers, while the last may be any key. "Shift" alone is
// therefore a chord whose key is Shift, with no modifiers.
std::optional<KeyChord> parse_key(std::string_view name) {
    if (name.empty()) return std::nullopt;
    auto parts = chord_parts(name);
    KeyChord chord;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // Single characters are not in the name table, so "a+b" fails here.
        auto mod = named_key(parts[i]);
        if (!mod || !is_modifier(*mod)) return std::nullopt;
        add_modifier(chord.modifiers, *mod);
    }
    std::string_view last = parts.back();
    if (last.empty()) return std::nullopt;
    if (last.size() == 1) {
        char c = last[0];
        // Whitespace and control characters are named (Space, Tab, Enter).
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return std::nullopt;
        bool letter = std::isalpha(static_cast<unsigned char>(c));
        // "C" alone keeps its case and gets Shift, but in "Ctrl+C" the letter is lowered first,
        // finds the row without Shift and gives just Ctrl and 2Eh.
        if (letter && !chord.modifiers.empty()) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const CharKey* ck = find_char(c);
        if (!ck) return std::nullopt;
        chord.key = Key{ck->code};
        // Either Shift already in the chord will do, so "RShift+!" gains no second one. In
        // "Ctrl+!" the Shift is appended after Ctrl, hence pressed after it and released before
        // it.
        if (ck->shift && std::none_of(chord.modifiers.begin(), chord.modifiers.end(), is_shift)) {
            chord.modifiers.push_back(kKeyLeftShift);
        }
        return chord;
    }
    auto key = named_key(last);
    if (!key) return std::nullopt;
    chord.key = *key;
    return chord;
}

std::vector<std::uint8_t> make_bytes(Key key) {
    switch (key.group) {
        case KeyGroup::main:
            return {key.code};
        case KeyGroup::extended:
            return {kExtendedPrefix, key.code};
        case KeyGroup::print_screen:
            return {kExtendedPrefix, kFakeShift, kExtendedPrefix, kPrintScreenCode};
        // The second half repeats 1D 45 with the break bit set, as 9D C5. The key's own code is
        // not used for this group.
        case KeyGroup::pause:
            return {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
    }
    return {};
}

std::vector<std::uint8_t> break_bytes(Key key) {
    // Integer promotion makes the OR an int, hence the cast: 53h becomes D3h.
    auto up = static_cast<std::uint8_t>(key.code | kBreakBit);
    switch (key.group) {
        case KeyGroup::main:
            return {up};
        case KeyGroup::extended:
            return {kExtendedPrefix, up};
        // The make order is reversed: the key comes up first, then the fake Shift that was put
        // down before it.
        case KeyGroup::print_screen:
            return {kExtendedPrefix, static_cast<std::uint8_t>(kPrintScreenCode | kBreakBit),
                    kExtendedPrefix, static_cast<std::uint8_t>(kFakeShift | kBreakBit)};
        case KeyGroup::pause:
            return {};  // the keyboard sends Pause's break with its make
    }
    return {};
}

namespace {

// Ctrl+Pause is the Break key: a grey key of its own on the wire.
Key effective_key(const KeyChord& chord) {
    // Press and release both ask here, so they agree on the key. Ctrl+Pause gives 1D E0 46 on
    // press and E0 C6 9D on release; the chord itself is unchanged.
    if (chord.key.group == KeyGroup::pause &&
        std::any_of(chord.modifiers.begin(), chord.modifiers.end(), is_ctrl)) {
        return ext(kBreakCode);
    }
    return chord.key;
}

// The two vectors must be distinct, since inserting a vector's own range into itself is undefined.
void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::uint8_t> press_bytes(const KeyChord& chord) {
    std::vector<std::uint8_t> out;
    // Ctrl+Alt+Del comes out as 1D 38 E0 53.
    for (Key m : chord.modifiers) append(out, make_bytes(m));
    append(out, make_bytes(effective_key(chord)));
    return out;
}

std::vector<std::uint8_t> release_bytes(const KeyChord& chord) {
    std::vector<std::uint8_t> out;
    append(out, break_bytes(effective_key(chord)));
    // Reverse order lets the first modifier down be the last one up: Ctrl+Alt+Del releases as E0
    // D3 B8 9D.
    for (auto it = chord.modifiers.rbegin(); it != chord.modifiers.rend(); ++it) {
        append(out, break_bytes(*it));
    }
    return out;
}

// Shift+A gives 2A 1E 9E AA. For Pause alone the release part is empty and the stroke is just its
// six press bytes.
std::vector<std::uint8_t> stroke_bytes(const KeyChord& chord) {
    auto out = press_bytes(chord);
    append(out, release_bytes(chord));
    return out;
}

}  // namespace pc
