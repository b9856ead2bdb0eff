// The script player on a fresh PC in virtual time: key bytes at port 60h,
// pointer events at the mouse driver's user handler, hooks, all at their
// scripted machine times.
#include "pc/harness/script_player.h"

#include <string>
#include <vector>

#include "machine_fixture.h"
#include "pc/drivers/mouse.h"

namespace {

using testing_pc::MachineTest;
using Bytes = std::vector<std::uint8_t>;

struct Seen {
    pc::Time at;
    std::uint16_t a, b, c, d;  // port 60h: a the byte; mouse: AX, BX, CX, DX
};

// What the two handlers below record, plus the int 9 vector that was in place before the spy.
struct Spy {
    pc::Isr saved = nullptr;
    std::vector<Seen> keys;
    std::vector<Seen> mouse;
};
// The handlers are plain functions and cannot capture the fixture, so they reach its Spy through
// this pointer. It is set only between SetUp and TearDown.
Spy* g_spy = nullptr;

// Records the byte and the time, then passes the interrupt on to the earlier handler, so that int
// 16h still delivers keys while the spy is installed.
void spying_int9() {
    std::uint8_t code = pc::inp(0x60);
    g_spy->keys.push_back({pc::machine().now(), code, 0, 0, 0});
    pc::chain(g_spy->saved);
}

void mouse_handler(pc::Regs& r) {
    g_spy->mouse.push_back({pc::machine().now(), r.ax, r.bx, r.cx, r.dx});
}

// The machine time a script gives to "@s".
pc::Time at_s(double s) {
    // to_string writes six decimals, so 0.42 becomes "0.420000" and goes through the same parser
    // as the script's own times. Expected times therefore round just as the scripted ones do, to a
    // microsecond at finest.
    auto t = pc::parse_seconds(std::to_string(s));
    EXPECT_TRUE(t);
    return t.value_or(0);
}

class ScriptPlayerTest : public MachineTest {
  protected:
    explicit ScriptPlayerTest(pc::MachineConfig config = {}) : MachineTest(std::move(config)) {}
    void SetUp() override {
        g_spy = &spy_;
        // The old vector must be read before the new one is set; otherwise the spy would chain to
        // itself without end.
        spy_.saved = pc::getvect(9);
        pc::setvect(9, spying_int9);
    }
    void TearDown() override { g_spy = nullptr; }

    // The caller must keep the returned player for as long as the script should run, since
    // destroying it cancels what is still to come.
    std::unique_ptr<pc::ScriptPlayer> play(const std::string& text, pc::ScriptHooks hooks = {}) {
        auto s = pc::parse_script(text, "t.txt");
        EXPECT_TRUE(s.ok()) << s.error;
        return std::make_unique<pc::ScriptPlayer>(m(), std::move(s.commands), std::move(hooks));
    }
    void install_mouse_handler() {
        // Int 33h function 0Ch takes the event mask in CX and the handler's address in ES:DX, so
        // the far address is split into its segment (high word) and offset (low word).
        pc::FarAddr h = pc::far_proc_address(mouse_handler);
        pc::Regs r;
        r.ax = 0x0C;
        r.cx = 0x7F;  // every event
        r.es = static_cast<std::uint16_t>(h >> 16);
        r.dx = static_cast<std::uint16_t>(h & 0xFFFF);
        pc::int86(0x33, r);
    }
    Bytes key_bytes() const {
        Bytes out;
        for (const auto& s : spy_.keys) out.push_back(static_cast<std::uint8_t>(s.a));
        return out;
    }
    // Time of the port 60h read of the n-th byte.
    pc::Time key_time(std::size_t n) const { return spy_.keys.at(n).at; }

    Spy spy_;
};

// A byte is read within a few interrupt points of falling due.
constexpr pc::Time kSlack = pc::time_from_us(50);

TEST_F(ScriptPlayerTest, KeysReachPort60AtTheirScriptedTimes) {
    auto p = play(
        "@0.5 key a\n"
        "@1 key Ctrl+C\n"
        "+0.25 type Hi\n"
        "@2 press Shift\n"
        "+0.1 release Shift\n"
        "+0.1 key Up\n");
    run_for(at_s(2.5));
    EXPECT_TRUE(p->finished());
    EXPECT_EQ(key_bytes(), (Bytes{0x1E, 0x9E,                          // a
                                  0x1D, 0x2E, 0xAE, 0x9D,              // Ctrl+C
                                  0x2A, 0x23, 0xA3, 0xAA, 0x17, 0x97,  // H i
                                  0x2A, 0xAA, 0xE0, 0x48, 0xE0, 0xC8}));
    // The index of a command's first byte in the list above, and the second at which that command
    // is due. Ctrl+C starts at byte 2 because "a" took bytes 0 and 1; "+0.25 type Hi" follows it
    // at 1.25 s and starts at byte 6.
    struct Due {
        std::size_t byte;
        double at;
    };
    for (Due d :
         {Due{0, 0.5}, Due{2, 1.0}, Due{6, 1.25}, Due{12, 2.0}, Due{13, 2.1}, Due{14, 2.2}}) {
        EXPECT_GE(key_time(d.byte), at_s(d.at)) << d.byte;
        EXPECT_LT(key_time(d.byte), at_s(d.at) + kSlack) << d.byte;
    }
    // The rest of a keystroke follows at the keyboard's pace of about 1 ms a byte.
    EXPECT_GE(key_time(1) - key_time(0), pc::time_from_us(900));
    // Together the two bounds allow a tenth either side of 1 ms between make and break.
    EXPECT_LT(key_time(1) - key_time(0), pc::time_from_us(1100));
}

TEST_F(ScriptPlayerTest, AWaitingProgramGetsTheKeyWhenItFallsDue) {
    auto p = play("@30 key a\n");
    pc::Regs r;
    r.set_ah(0x00);
    // The call returns only once a key is there, so virtual time has to advance inside it; nothing
    // else in this test runs the machine.
    pc::int86(0x16, r);  // waits, idle, until the key arrives
    // AH holds the scan code 1Eh and AL the character 61h, "a".
    EXPECT_EQ(r.ax, 0x1E61);
    EXPECT_GE(m().now(), at_s(30));
    EXPECT_LT(m().now(), at_s(30) + pc::time_from_ms(5));
}

TEST_F(ScriptPlayerTest, PointerMovesAndClicksReachTheMouseDriverAtTheirTimes) {
    install_mouse_handler();
    auto p = play(
        "@0.2 move 100 50\n"
        "@0.3 click 200 100\n"
        "+0.01 move 201 100\n"  // inside the click, before its release
        "@0.4 down\n"
        "+0.02 up\n");
    // The last command is due at 0.4 + 0.02 s. The click's own release, at 0.35 s, is earlier and
    // does not count here.
    EXPECT_EQ(p->last_time(), at_s(0.42));
    run_for(at_s(0.5));
    EXPECT_TRUE(p->finished());
    using M = pc::MouseDriver;
    struct Want {
        double at;
        std::uint16_t mask, buttons, x, y;
    };
    // A click gives a move and a press at the same time, then a release 50 ms later. The scripted
    // move at 0.31 s falls between them, so it reports button 1 held and the release comes at
    // (201, 100), not where the click began. "down" and "up" act at the pointer's last position.
    std::vector<Want> want = {{0.2, M::kMoved, 0, 100, 50},     {0.3, M::kMoved, 0, 200, 100},
                              {0.3, M::kLeftDown, 1, 200, 100}, {0.31, M::kMoved, 1, 201, 100},
                              {0.35, M::kLeftUp, 0, 201, 100},  {0.4, M::kLeftDown, 1, 201, 100},
                              {0.42, M::kLeftUp, 0, 201, 100}};
    // Stops the test on a wrong count, because the loop below indexes both lists together.
    ASSERT_EQ(spy_.mouse.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Seen& s = spy_.mouse[i];
        EXPECT_EQ(s.a, want[i].mask) << i;
        EXPECT_EQ(s.b, want[i].buttons) << i;
        EXPECT_EQ(s.c, want[i].x) << i;
        EXPECT_EQ(s.d, want[i].y) << i;
        EXPECT_GE(s.at, at_s(want[i].at)) << i;
        EXPECT_LT(s.at, at_s(want[i].at) + kSlack) << i;
    }
}

TEST_F(ScriptPlayerTest, HooksGetTheirCommandsAtTheirTimes) {
    std::vector<std::string> calls;
    // The division drops the fraction of a millisecond, so a hook that runs a few microseconds
    // late still reads as its scripted time.
    auto stamp = [this] { return std::to_string(pc::us_from_time(m().now()) / 1000) + "ms "; };
    pc::ScriptHooks hooks;
    hooks.midi = [&](const Bytes& b) {
        calls.push_back(stamp() + "midi " + std::to_string(b.size()));
    };
    hooks.disk = [&](char d, const std::string& dir) {
        calls.push_back(stamp() + "disk " + d + " [" + dir + "]");
    };
    hooks.shot = [&](const std::string& f) { calls.push_back(stamp() + "shot " + f); };
    auto p = play(
        "@0.1 midi 90 3c 7f\n"
        "@0.2 disk a: insert songs\n"
        "@0.3 disk B: eject\n"
        "@0.4 shot panel.png\n",
        hooks);
    run_for(at_s(0.5));
    // The drive letter arrives in upper case even when written "a:", and an eject is told from an
    // insert by its empty folder name.
    EXPECT_EQ(calls, (std::vector<std::string>{"100ms midi 3", "200ms disk A [songs]",
                                               "300ms disk B []", "400ms shot panel.png"}));
}

TEST_F(ScriptPlayerTest, CommandsWithoutHooksDoNothing) {
    // The key comes last, to show that commands with no hook do not stop the ones after them.
    auto p = play("@0.1 midi 90\n@0.2 disk A: eject\n@0.3 shot x.png\n@0.4 key a\n");
    run_for(at_s(0.5));
    EXPECT_TRUE(p->finished());
    EXPECT_EQ(key_bytes(), (Bytes{0x1E, 0x9E}));
}

TEST_F(ScriptPlayerTest, FinishesAfterItsLastActionAndCancelsWhenDestroyed) {
    auto empty = play("# nothing\n");
    EXPECT_TRUE(empty->finished());
    EXPECT_EQ(empty->last_time(), 0);

    auto p = play("@0.1 click 10 10\n");
    // The release counts as part of the click, so the last time lies a hold beyond the command's
    // own.
    EXPECT_EQ(p->last_time(), at_s(0.1) + pc::ScriptPlayer::kClickHold);
    // Starts as true so that the check below also fails if the probe never runs. The probe at 0.12
    // s falls between the press at 0.1 s and the release.
    bool finished_before_release = true;
    m().scheduler().schedule(at_s(0.12), [&] { finished_before_release = p->finished(); });
    run_for(at_s(0.2));
    EXPECT_FALSE(finished_before_release);
    EXPECT_TRUE(p->finished());

    auto q = play("@1 key a\n");
    q.reset();
    // Runs for longer than the key's 1 s delay, so an empty list shows that the reset cancelled
    // it.
    run_for(at_s(1.5));
    EXPECT_TRUE(key_bytes().empty());
}

class ScriptPlayerNoMouseTest : public ScriptPlayerTest {
  protected:
    // Static because the constructor calls it to build the base class's argument, before this
    // object's own part exists.
    static pc::MachineConfig no_mouse() {
        pc::MachineConfig c;
        c.mouse = false;
        return c;
    }
    ScriptPlayerNoMouseTest() : ScriptPlayerTest(no_mouse()) {}
};

TEST_F(ScriptPlayerNoMouseTest, PointerCommandsAreIgnoredWithoutAMouseDriver) {
    ASSERT_EQ(m().mouse(), nullptr);
    // The commands without a time inherit 0.1 s, which puts the key at 0.2 s. Its bytes show that
    // the player carried on past the ignored pointer commands.
    auto p = play("@0.1 move 5 5\ndown\nup\nclick 7 7\n+0.1 key a\n");
    run_for(at_s(0.5));
    EXPECT_TRUE(p->finished());
    EXPECT_EQ(key_bytes(), (Bytes{0x1E, 0x9E}));
}

}  // namespace
