// Key names of scripts and the scan code set 1 bytes they send.
#include "pc/harness/key_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The name does double duty: parse_key reads it, and the name generator below builds the test's
// name from it. In the bytes a release is the press code with bit 7 set, as 0x1E and 0x9E for a. A
// key with an 0xE0 prefix repeats it on release, as E0 48 E0 C8 for Up.
struct StrokeCase {
    const char* name;
    Bytes bytes;  // a whole keystroke: press then release
};

class KeyNamesStroke : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(KeyNamesStroke, SendsTheKeyboardsBytes) {
    auto chord = pc::parse_key(GetParam().name);
    ASSERT_TRUE(chord) << GetParam().name;
    EXPECT_EQ(pc::stroke_bytes(*chord), GetParam().bytes) << GetParam().name;
}

// Case matters for a letter on its own: Z brings a left Shift (2A, AA), while Ctrl+C and ctrl+c
// send the same bytes without one. Modifiers go down in the order written and come up in reverse,
// so Ctrl+Alt+Del is 1D 38, E0 53, E0 D3, B8 9D. With Ctrl, Pause changes from its E1 sequence to
// E0 46 E0 C6.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyNamesStroke,
    ::testing::Values(
        StrokeCase{"a", {0x1E, 0x9E}}, StrokeCase{"z", {0x2C, 0xAC}},
        StrokeCase{"Z", {0x2A, 0x2C, 0xAC, 0xAA}}, StrokeCase{"1", {0x02, 0x82}},
        StrokeCase{"0", {0x0B, 0x8B}}, StrokeCase{"!", {0x2A, 0x02, 0x82, 0xAA}},
        StrokeCase{"/", {0x35, 0xB5}}, StrokeCase{"?", {0x2A, 0x35, 0xB5, 0xAA}},
        StrokeCase{"`", {0x29, 0xA9}}, StrokeCase{"\\", {0x2B, 0xAB}},
        StrokeCase{"+", {0x2A, 0x0D, 0x8D, 0xAA}}, StrokeCase{"Space", {0x39, 0xB9}},
        StrokeCase{"Enter", {0x1C, 0x9C}}, StrokeCase{"esc", {0x01, 0x81}},
        StrokeCase{"TAB", {0x0F, 0x8F}}, StrokeCase{"Backspace", {0x0E, 0x8E}},
        StrokeCase{"Up", {0xE0, 0x48, 0xE0, 0xC8}}, StrokeCase{"Down", {0xE0, 0x50, 0xE0, 0xD0}},
        StrokeCase{"Left", {0xE0, 0x4B, 0xE0, 0xCB}}, StrokeCase{"Right", {0xE0, 0x4D, 0xE0, 0xCD}},
        StrokeCase{"PgUp", {0xE0, 0x49, 0xE0, 0xC9}}, StrokeCase{"pgdn", {0xE0, 0x51, 0xE0, 0xD1}},
        StrokeCase{"Home", {0xE0, 0x47, 0xE0, 0xC7}}, StrokeCase{"End", {0xE0, 0x4F, 0xE0, 0xCF}},
        StrokeCase{"Ins", {0xE0, 0x52, 0xE0, 0xD2}}, StrokeCase{"Del", {0xE0, 0x53, 0xE0, 0xD3}},
        StrokeCase{"F1", {0x3B, 0xBB}}, StrokeCase{"f10", {0x44, 0xC4}},
        StrokeCase{"F11", {0x57, 0xD7}}, StrokeCase{"F12", {0x58, 0xD8}},
        StrokeCase{"NumLock", {0x45, 0xC5}}, StrokeCase{"ScrollLock", {0x46, 0xC6}},
        StrokeCase{"CapsLock", {0x3A, 0xBA}},
        StrokeCase{"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        StrokeCase{"PrintScreen", {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
        StrokeCase{"RCtrl", {0xE0, 0x1D, 0xE0, 0x9D}}, StrokeCase{"RAlt", {0xE0, 0x38, 0xE0, 0xB8}},
        StrokeCase{"RShift", {0x36, 0xB6}}, StrokeCase{"Kp7", {0x47, 0xC7}},
        StrokeCase{"KpEnter", {0xE0, 0x1C, 0xE0, 0x9C}},
        StrokeCase{"KpSlash", {0xE0, 0x35, 0xE0, 0xB5}},
        StrokeCase{"Ctrl+C", {0x1D, 0x2E, 0xAE, 0x9D}},
        StrokeCase{"ctrl+c", {0x1D, 0x2E, 0xAE, 0x9D}},
        StrokeCase{"Ctrl+Alt+Del", {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D}},
        StrokeCase{"Shift+Tab", {0x2A, 0x0F, 0x8F, 0xAA}},
        StrokeCase{"Alt+X", {0x38, 0x2D, 0xAD, 0xB8}},
        StrokeCase{"RCtrl+Up", {0xE0, 0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x9D}},
        StrokeCase{"Ctrl+!", {0x1D, 0x2A, 0x02, 0x82, 0xAA, 0x9D}},
        StrokeCase{"Shift+!", {0x2A, 0x02, 0x82, 0xAA}},  // no second Shift
        StrokeCase{"Ctrl++", {0x1D, 0x2A, 0x0D, 0x8D, 0xAA, 0x9D}},
        StrokeCase{"Ctrl+Pause", {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}}),  // the Break key
    [](const auto& p) {
        // GoogleTest accepts only letters, digits and underscores here, so another character is
        // spelled as its code: Ctrl+C gives Ctrl_43C before the index is added.
        std::string n;
        for (const char* c = p.param.name; *c; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                n += *c;
            } else {
                n += '_';
                n += std::to_string(int(*c));
            }
        }
        // The index keeps the names unique, which GoogleTest requires, whatever the text gives;
        // the first case is a_0.
        return n + "_" + std::to_string(p.index);
    });

TEST(KeyNames, RejectsNamesThatAreNoKey) {
    // F0 and F13 lie just outside F1 to F12. Ctrl+ ends without a key, and a+b and Up+a put an
    // ordinary key where a modifier must stand.
    for (const char* bad : {"", "Foo", "F13", "F0", "Ctrl+", "+Ctrl", "a+b", "Ctrl+Foo", "Up+a",
                            " ", "\x01", "Ctrl Alt", "\xC3\xA9", "Kp10"}) {
        EXPECT_FALSE(pc::parse_key(bad)) << '"' << bad << '"';
    }
}

TEST(KeyNames, PressAndReleaseSplitAChordInOrder) {
    auto chord = pc::parse_key("Ctrl+Shift+End");
    ASSERT_TRUE(chord);
    // The release mirrors the press: Ctrl 1D, Shift 2A, End E0 4F go down, then End E0 CF, Shift
    // AA, Ctrl 9D come up.
    EXPECT_EQ(pc::press_bytes(*chord), (Bytes{0x1D, 0x2A, 0xE0, 0x4F}));
    EXPECT_EQ(pc::release_bytes(*chord), (Bytes{0xE0, 0xCF, 0xAA, 0x9D}));
    // Pause has no break code: releasing it sends nothing but the modifiers.
    auto pause = pc::parse_key("Shift+Pause");
    ASSERT_TRUE(pause);
    EXPECT_EQ(pc::release_bytes(*pause), (Bytes{0xAA}));
}

TEST(KeyNames, TextBecomesUsLayoutChords) {
    // A character's Shift does not carry over to the next one: H is 2A 23 A3 AA, so Shift is up
    // again before i sends 17 97.
    auto chords = pc::chords_for_text("Hi, 2!");
    ASSERT_TRUE(chords);
    Bytes all;
    for (const auto& c : *chords) {
        auto b = pc::stroke_bytes(c);
        all.insert(all.end(), b.begin(), b.end());
    }
    EXPECT_EQ(all, (Bytes{0x2A, 0x23, 0xA3, 0xAA, 0x17, 0x97, 0x33, 0xB3, 0x39, 0xB9, 0x03, 0x83,
                          0x2A, 0x02, 0x82, 0xAA}));
    // Empty text succeeds with an empty list, whereas a single character that cannot be typed
    // fails the whole text, even after good ones.
    EXPECT_TRUE(pc::chords_for_text("")->empty());
    EXPECT_FALSE(pc::chords_for_text("caf\xC3\xA9"));
    EXPECT_FALSE(pc::chords_for_text("a\x01"));
}

TEST(KeyNames, EveryPrintableAsciiCharacterCanBeTyped) {
    // The range runs from space to the tilde, 0x7E; 0x7F is the DEL control character.
    for (int c = 0x20; c < 0x7F; ++c) {
        EXPECT_TRUE(pc::chord_for_char(static_cast<char>(c))) << c;
    }
}

}  // namespace
