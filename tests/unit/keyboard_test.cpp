// Keys from the keyboard through port 60h and IRQ1 to the BIOS buffer, and
// what the BIOS does on its special keys.
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "pc/bios/bios_data.h"
#include "pc/bios/keyboard_bios.h"
#include "pc/hw/keyboard.h"

namespace {

using testing_pc::MachineTest;
using Bytes = std::vector<std::uint8_t>;

struct Int9Spy {
    Bytes codes;
    pc::Isr saved = nullptr;
    bool swallow_ctrl_alt_del = false;
};
Int9Spy* g_spy = nullptr;

// A program's INT 9 routine: looks at the code, then lets the BIOS have it
// unless it is Del with Ctrl and Alt held (then acknowledges it itself).
void spying_int9() {
    std::uint8_t code = pc::inp(0x60);
    g_spy->codes.push_back(code);
    std::uint8_t flags = pc::peekb(0x40, 0x17);
    if (g_spy->swallow_ctrl_alt_del && code == 0x53 && (flags & 0x0C) == 0x0C) {
        std::uint8_t v = pc::inp(0x61);
        pc::outp(0x61, static_cast<std::uint8_t>(v | 0x80));
        pc::outp(0x61, v);
        pc::outp(0x20, 0x20);
        return;
    }
    pc::chain(g_spy->saved);
}

class KeyboardTest : public MachineTest {
  protected:
    void SetUp() override { g_spy = &spy_; }
    void TearDown() override { g_spy = nullptr; }
    void install_spy() {
        spy_.saved = pc::getvect(9);
        pc::setvect(9, spying_int9);
    }
    void keys(const Bytes& codes) {
        m().keyboard().send(codes);
        run_for(seconds(0.002) * static_cast<pc::Time>(codes.size() + 1));
    }
    std::vector<std::uint16_t> drain() {
        std::vector<std::uint16_t> out;
        for (;;) {
            pc::Regs r;
            r.set_ah(0x01);
            pc::int86(0x16, r);
            if (r.zero()) break;
            r.set_ah(0x00);
            pc::int86(0x16, r);
            out.push_back(r.ax);
        }
        return out;
    }
    Int9Spy spy_;
};

TEST_F(KeyboardTest, ScanCodesArriveAtPort60WithIrq1InOrder) {
    install_spy();
    keys({0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8});
    EXPECT_EQ(spy_.codes, (Bytes{0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8}));
}

struct KeyCase {
    const char* name;
    Bytes codes;
    std::vector<std::uint16_t> words;
};

class BiosTranslation : public KeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(BiosTranslation, GivesScanAndAsciiPairs) {
    keys(GetParam().codes);
    EXPECT_EQ(drain(), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BiosTranslation,
    ::testing::Values(
        KeyCase{"letter", {0x1E, 0x9E}, {0x1E61}},
        KeyCase{"shifted_letter", {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}},
        KeyCase{"caps_lock_letter", {0x3A, 0xBA, 0x1E, 0x9E}, {0x1E41}},
        KeyCase{"caps_lock_and_shift", {0x3A, 0xBA, 0x2A, 0x1E, 0x9E, 0xAA}, {0x1E61}},
        KeyCase{"caps_lock_leaves_digits", {0x3A, 0xBA, 0x02, 0x82}, {0x0231}},
        KeyCase{"shifted_digit", {0x36, 0x03, 0x83, 0xB6}, {0x0340}},
        KeyCase{"grey_arrows",
                {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x4B, 0xE0, 0xCB, 0xE0, 0x4D, 0xE0, 0xCD, 0xE0, 0x50,
                 0xE0, 0xD0},
                {0x4800, 0x4B00, 0x4D00, 0x5000}},
        KeyCase{"keypad_arrows_without_num_lock", {0x48, 0xC8}, {0x4800}},
        KeyCase{"keypad_digit_with_num_lock", {0x45, 0xC5, 0x48, 0xC8}, {0x4838}},
        KeyCase{"f10", {0x44, 0xC4}, {0x4400}},
        KeyCase{"ctrl_letters", {0x1D, 0x1E, 0x9E, 0x2E, 0xAE, 0x9D}, {0x1E01, 0x2E03}},
        KeyCase{"right_ctrl_letter", {0xE0, 0x1D, 0x2C, 0xAC, 0xE0, 0x9D}, {0x2C1A}},
        KeyCase{"alt_letter", {0x38, 0x1F, 0x9F, 0xB8}, {0x1F00}},
        KeyCase{"enter_esc_tab_backspace_space",
                {0x1C, 0x9C, 0x01, 0x81, 0x0F, 0x8F, 0x0E, 0x8E, 0x39, 0xB9},
                {0x1C0D, 0x011B, 0x0F09, 0x0E08, 0x3920}},
        KeyCase{"shift_tab", {0x2A, 0x0F, 0x8F, 0xAA}, {0x0F00}},
        KeyCase{"modifiers_alone_give_nothing", {0x2A, 0xAA, 0x1D, 0x9D, 0x38, 0xB8}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// A program's INT 9 routine that reads the code, then takes a few
// milliseconds before it hands over to the BIOS, which reads it again.
void slow_int9() {
    g_spy->codes.push_back(pc::inp(0x60));
    for (int i = 0; i < 5000; ++i) pc::inp(0x61);
    pc::chain(g_spy->saved);
}

// The next byte waits until the keyboard interrupt has ended, as the BIOS
// holds the keyboard off while it works: a routine slower than the byte pace
// does not make the BIOS read the release instead of the press.
TEST_F(KeyboardTest, SlowInt9RoutineDoesNotLoseThePress) {
    spy_.saved = pc::getvect(9);
    pc::setvect(9, slow_int9);
    keys({0x1E, 0x9E, 0x30, 0xB0});
    run_for(seconds(0.05));
    EXPECT_EQ(spy_.codes, (Bytes{0x1E, 0x9E, 0x30, 0xB0}));
    EXPECT_EQ(drain(), (std::vector<std::uint16_t>{0x1E61, 0x3062}));
}

TEST_F(KeyboardTest, ShiftAndLockFlagsFollowTheKeys) {
    keys({0x2A, 0x1D});
    EXPECT_EQ(pc::peekb(0x40, 0x17) & 0x0F, 0x06);  // left Shift, Ctrl
    keys({0xAA, 0x9D, 0x45, 0xC5, 0x46, 0xC6});
    EXPECT_EQ(pc::peekb(0x40, 0x17), 0x30);  // Num Lock and Scroll Lock on, nothing held
}

TEST_F(KeyboardTest, CtrlAltDelWithTheBiosResetsThePc) {
    try {
        keys({0x1D, 0x38, 0xE0, 0x53});
        FAIL() << "the PC was not reset";
    } catch (const pc::MachineExit& e) {
        EXPECT_EQ(e.status, pc::kExitReset);
        EXPECT_NE(e.message.find("reset"), std::string::npos);
    }
}

TEST_F(KeyboardTest, ProgramRoutineThatSwallowsCtrlAltDelPreventsReset) {
    spy_.swallow_ctrl_alt_del = true;
    install_spy();
    keys({0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D, 0x1E, 0x9E});
    EXPECT_EQ(drain(), (std::vector<std::uint16_t>{0x1E61}));
}

TEST_F(KeyboardTest, CtrlBreakEmptiesBufferAndSetsBreakFlag) {
    keys({0x1E, 0x9E, 0x1D, 0x46, 0xC6, 0x9D});
    EXPECT_EQ(pc::peekb(0x40, 0x71) & 0x80, 0x80);
    EXPECT_EQ(drain(), (std::vector<std::uint16_t>{0x0000}));
}

TEST_F(KeyboardTest, PauseWaitsForTheNextKeyWhichIsSwallowed) {
    // The program is held inside INT 9 until a key arrives one second later;
    // the timer goes on meanwhile.
    bool paused_seen = false;
    m().scheduler().schedule(m().now() + seconds(0.5),
                             [&] { paused_seen = pc::peekb(0x40, 0x18) & 0x08; });
    m().scheduler().schedule(m().now() + seconds(1), [this] {
        m().keyboard().send({0x1E, 0x9E, 0x30, 0xB0});
    });
    std::uint32_t ticks = pc::bda::get32(m().memory(), pc::bda::kTimerTicks);
    pc::Time before = m().now();
    keys({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    EXPECT_TRUE(paused_seen);
    EXPECT_GE(m().now() - before, seconds(1));
    EXPECT_GT(pc::bda::get32(m().memory(), pc::bda::kTimerTicks), ticks + 15);
    run_for(seconds(0.01));
    EXPECT_FALSE(pc::peekb(0x40, 0x18) & 0x08);
    EXPECT_EQ(drain(), (std::vector<std::uint16_t>{0x3062}));  // 'a' ended the pause, 'b' typed
}

TEST_F(KeyboardTest, KeyWaitSleepsUntilAKeyArrives) {
    m().scheduler().schedule(seconds(60), [this] { m().keyboard().send({0x1E, 0x9E}); });
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
    EXPECT_EQ(r.ax, 0x1E61);
    EXPECT_GE(m().now(), seconds(60));
    // Waiting took a handful of idle jumps per timer tick, not a busy loop.
    EXPECT_LT(m().idle_waits(), 3u * 60 * 19);
}

}  // namespace
