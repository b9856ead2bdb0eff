// Terminal input bytes to PC keystrokes: the sequences of the common
// terminals, modifiers, Alt as an Esc prefix, and a lone Esc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/display/terminal_keys.h"
#include "pc/harness/key_names.h"

namespace {

// The keystrokes of key names separated by blanks.
std::vector<std::uint8_t> strokes(const std::string& names) {
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    while (at < names.size()) {
        std::size_t end = names.find(' ', at);
        if (end == std::string::npos) end = names.size();
        auto chord = pc::parse_key(names.substr(at, end - at));
        EXPECT_TRUE(chord) << names.substr(at, end - at);
        if (chord) {
            auto b = pc::stroke_bytes(*chord);
            out.insert(out.end(), b.begin(), b.end());
        }
        at = end + 1;
    }
    return out;
}

struct Case {
    const char* input;
    const char* keys;  // key names, blank-separated
};

TEST(TerminalKeysTest, DecodesBytesAndSequencesIntoKeystrokes) {
    const Case cases[] = {
        {"a", "a"},
        {"A!", "A !"},
        {"\r", "Enter"},
        {"\n", "Enter"},
        {"\t", "Tab"},
        {"\x7f", "Backspace"},
        {"\b", "Backspace"},
        {"\x03", "Ctrl+C"},
        {"\x01\x1a", "Ctrl+A Ctrl+Z"},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", "Up Down Right Left"},
        {"\x1bOA\x1bOD", "Up Left"},  // application cursor mode
        {"\x1b[H\x1b[F\x1bOH\x1bOF", "Home End Home End"},
        {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "Home End Home End"},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "Ins Del PgUp PgDn"},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", "F1 F2 F3 F4"},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", "F1 F2 F3 F4 F5"},
        {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "F6 F7 F8 F9 F10"},
        {"\x1b[23~\x1b[24~", "F11 F12"},
        {"\x1b[[A\x1b[[E", "F1 F5"},  // Linux console
        {"\x1b[Z", "Shift+Tab"},
        {"\x1b[1;5A\x1b[1;2B\x1b[1;3C", "Ctrl+Up Shift+Down Alt+Right"},
        {"\x1b[3;5~\x1b[1;2P\x1b[15;7~", "Ctrl+Del Shift+F1 Ctrl+Alt+F5"},
        {"\x1bx\x1bX", "Alt+x Alt+Shift+x"},
        {"\x1b\r\x1b\x7f", "Alt+Enter Alt+Backspace"},
        {"\x1b\x1b[A", "Esc Up"},
        {"\x1b[?1;2c\x1b[200~x", "x"},  // other sequences are dropped
        {"\xc3\xa9z", "z"},             // UTF-8 text cannot be typed
    };
    for (const Case& c : cases) {
        host::TerminalKeyDecoder d;
        std::vector<std::uint8_t> got = d.feed(c.input);
        auto rest = d.flush();
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, strokes(c.keys)) << c.keys;
    }
}

// A parameter of ten or more digits once overflowed int (and wrapped onto a
// key: 4294967298 is 2^32 + 2, Ins); it saturates and names no key or
// modifier.
TEST(TerminalKeysTest, LongCsiParameterSaturatesInsteadOfOverflowing) {
    const Case cases[] = {
        {"\x1b[4294967298~x", "x"},
        {"\x1b[99999999999999999999~x", "x"},
        {"\x1b[1;4294967298A", "Up"},
        {"\x1bO4294967298P", "F1"},
        {"\x1b[1;17A\x1b[1;16A", "Up Ctrl+Alt+Shift+Up"},
    };
    for (const Case& c : cases) {
        host::TerminalKeyDecoder d;
        EXPECT_EQ(d.feed(c.input), strokes(c.keys)) << c.keys;
        EXPECT_FALSE(d.pending());
    }
}

TEST(TerminalKeysTest, SequencesSplitAcrossReadsWaitForTheirEnd) {
    host::TerminalKeyDecoder d;
    EXPECT_TRUE(d.feed("\x1b").empty());
    EXPECT_TRUE(d.pending());
    EXPECT_TRUE(d.feed("[1;").empty());
    EXPECT_EQ(d.feed("5Dq"), strokes("Ctrl+Left q"));
    EXPECT_FALSE(d.pending());
}

TEST(TerminalKeysTest, PendingInputTakenAsItStandsAfterThePause) {
    const Case cases[] = {
        {"\x1b", "Esc"},
        {"\x1b[", "Alt+["},
        {"\x1bO", "Alt+Shift+o"},
        {"\x1b[1;5", "Esc [ 1 ; 5"},  // cut short: what follows is read as typed
    };
    for (const Case& c : cases) {
        host::TerminalKeyDecoder d;
        EXPECT_TRUE(d.feed(c.input).empty()) << c.keys;
        EXPECT_EQ(d.flush(), strokes(c.keys)) << c.keys;
        EXPECT_FALSE(d.pending());
    }
}

}  // namespace
