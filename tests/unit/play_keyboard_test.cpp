// The keyboard filter on INT 9 and key input through the BIOS: the keys
// that would reset, break or pause the PC never reach the BIOS; every other
// key does.
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "pc/bios/bios_data.h"
#include "pc/bios/keyboard_bios.h"
#include "pc/harness/key_names.h"
#include "pc/hw/keyboard.h"
#include "play/keyboard.h"

namespace {

using testing_pc::MachineTest;

// The destructor takes the filter out after each test, before the base class's own teardown,
// because the tests end with it installed.
class PlayKeyboard : public MachineTest {
  protected:
    PlayKeyboard() { keyboard_reset(); }
    ~PlayKeyboard() override { keyboard_filter_remove(); }
    // A name that does not parse ends only this helper, not the test that called it.
    void strokes(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            auto chord = pc::parse_key(name);
            ASSERT_TRUE(chord) << name;
            std::vector<std::uint8_t> bytes = pc::stroke_bytes(*chord);
            m().keyboard().send(bytes);
            // Machine time has to pass for the bytes to reach the handler: 2 ms for each byte and
            // one slot more, so a two-byte stroke gets 6 ms.
            run_for(seconds(0.002) * static_cast<pc::Time>(bytes.size() + 1));
        }
    }
    // The keys waiting, as the program reads them.
    std::vector<std::uint16_t> keys() {
        // Asks key_waiting first because key_read waits when no key is there; the buffer is empty
        // afterwards.
        std::vector<std::uint16_t> out;
        while (key_waiting()) out.push_back(key_read());
        return out;
    }
    std::uint8_t bios(std::uint16_t off) { return pc::peekb(0x40, off); }
};

struct FilterCase {
    const char* name;
    std::vector<std::string> strokes;
    std::vector<std::uint16_t> keys;
};

class PlayKeyboardFilter : public PlayKeyboard, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(PlayKeyboardFilter, PassesOnlyHarmlessKeysToTheBios) {
    keyboard_filter_install();
    // Taken before any stroke, so the last check catches both a toggled lock and a shift key left
    // down.
    std::uint8_t flags = bios(pc::bda::kKeyboardFlags);
    std::vector<std::string> s = GetParam().strokes;
    s.push_back("a");  // the keyboard still types afterwards
    strokes(s);
    std::vector<std::uint16_t> want = GetParam().keys;
    // Scan code 1E in the high byte, ASCII 61h ("a") in the low one; where the case expects no
    // keys, this is the only one read.
    want.push_back(0x1E61);
    EXPECT_EQ(keys(), want);  // a buffered Ctrl-C would end the program here
    EXPECT_EQ(bios(pc::bda::kBreakFlag) & 0x80, 0) << "break";
    EXPECT_EQ(bios(pc::bda::kKeyboardFlags2) & pc::bda::kPauseActive, 0) << "pause";
    EXPECT_EQ(bios(pc::bda::kKeyboardFlags), flags) << "lock state changed";
}

// An empty key list means the stroke is swallowed. C keeps scan code 2E throughout, with ASCII 63h
// plain, 43h shifted and 0 with Alt.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlayKeyboardFilter,
    ::testing::Values(
        FilterCase{"ctrl_alt_del", {"Ctrl+Alt+Del"}, {}}, FilterCase{"ctrl_del", {"Ctrl+Del"}, {}},
        FilterCase{"alt_del", {"Alt+Del"}, {}},
        FilterCase{"right_ctrl_alt_keypad_del", {"RCtrl+Alt+KpDot"}, {}},
        FilterCase{"ctrl_c", {"Ctrl+C"}, {}}, FilterCase{"ctrl_break", {"Ctrl+Pause"}, {}},
        FilterCase{"ctrl_scroll_lock", {"Ctrl+ScrollLock"}, {}}, FilterCase{"pause", {"Pause"}, {}},
        FilterCase{"num_lock", {"NumLock"}, {}}, FilterCase{"plain_c", {"c"}, {0x2E63}},
        FilterCase{"shift_c", {"C"}, {0x2E43}}, FilterCase{"alt_c", {"Alt+c"}, {0x2E00}},
        FilterCase{"arrows", {"Up", "Left", "Right", "Down"}, {0x4800, 0x4B00, 0x4D00, 0x5000}},
        FilterCase{"esc_enter", {"Esc", "Enter"}, {0x011B, 0x1C0D}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PlayKeyboard, WithoutTheFilterTheBiosActsOnSpecialKeysAgain) {
    keyboard_filter_install();
    keyboard_filter_install();  // installing again keeps the BIOS as the saved handler
    strokes({"NumLock"});
    EXPECT_EQ(bios(pc::bda::kKeyboardFlags) & 0x20, 0);
    keyboard_filter_remove();
    // A single remove undoes both installs: Num Lock now sets bit 20h, and Ctrl+C is buffered as
    // 2E03h, which is peeked at rather than read.
    strokes({"NumLock", "Ctrl+C"});
    EXPECT_EQ(bios(pc::bda::kKeyboardFlags) & 0x20, 0x20);
    EXPECT_EQ(m().keyboard_bios().peek_key(), 0x2E03);
    keyboard_filter_install();
    // Num Lock is on by now, so a stroke that got through would clear the bit.
    strokes({"NumLock"});
    EXPECT_EQ(bios(pc::bda::kKeyboardFlags) & 0x20, 0x20);
}

TEST_F(PlayKeyboard, KeyReadWaitsForTheNextKey) {
    keyboard_filter_install();
    // Make and break codes of "a", due two seconds ahead: key_read must let machine time run on,
    // or they would never arrive.
    m().scheduler().schedule(m().now() + seconds(2), [this] { m().keyboard().send({0x1E, 0x9E}); });
    EXPECT_EQ(key_waiting(), 0);
    EXPECT_EQ(key_read(), 0x1E61);
    EXPECT_GE(m().now(), seconds(2));
}

}  // namespace
