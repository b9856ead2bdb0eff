// DOS's side of the console and of running other programs: Ctrl-C and
// Ctrl-Break at the key-waiting test, delay, EXEC with interrupts going on,
// the environment and the hardware-error hook's exits.
#include <unistd.h>

#include <string>

#include "machine_fixture.h"
#include "pc/dos/dos.h"
#include "pc/dos/rtl.h"
#include "pc/hw/keyboard.h"

namespace {

using testing_pc::MachineTest;

// COMSPEC is set because the tests below look it up and pass its value to spawnl. config() is
// static since it runs as an argument to the base constructor, before this object's own part
// exists.
class DosProcessTest : public MachineTest {
  protected:
    DosProcessTest() : MachineTest(config()) {}
    static pc::MachineConfig config() {
        pc::MachineConfig c;
        c.environment["COMSPEC"] = "C:\\COMMAND.COM";
        return c;
    }
    // Runs f and gives the exit status it ended the run with, or -1.
    template <class F>
    int exit_status_of(F f) {
        try {
            f();
        } catch (const pc::MachineExit& e) {
            return e.status;
        }
        // -1 means that f came back by itself, so a test can tell a program that goes on from one
        // that was ended with a status such as 130.
        return -1;
    }
    void type(std::vector<std::uint8_t> codes) {
        m().keyboard().send(codes);
        // The codes are only queued by send; the machine needs some time to run before a test
        // looks at their effect.
        run_for(seconds(0.02));
    }
};

TEST_F(DosProcessTest, CtrlCEndsTheProgramAtTheKeyWaitingTest) {
    // A release code is the press code with bit 7 set: 2Eh down gives AEh up, and 1Dh gives 9Dh.
    type({0x1D, 0x2E, 0xAE, 0x9D});  // Ctrl-C
    std::string out;
    m().set_console([&](std::string_view s) { out += s; });
    EXPECT_EQ(exit_status_of([] { pc::kbhit(); }), 130);
    EXPECT_EQ(out, "^C\r\n");
}

TEST_F(DosProcessTest, CtrlBreakEndsTheProgramAtTheKeyWaitingTest) {
    type({0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D});  // Ctrl-Break
    m().set_console([](std::string_view) {});
    EXPECT_EQ(exit_status_of([] { pc::kbhit(); }), 130);
}

int g_int23_calls = 0;
void counting_int23() {
    ++g_int23_calls;
}

TEST_F(DosProcessTest, ProgramInt23RoutineKeepsTheProgramGoing) {
    g_int23_calls = 0;
    // This routine returns normally, so kbhit comes back with 0 and no MachineExit is thrown,
    // hence the -1 below.
    pc::setvect(0x23, counting_int23);
    m().set_console([](std::string_view) {});
    type({0x1D, 0x2E, 0xAE, 0x9D});
    EXPECT_EQ(exit_status_of([] { EXPECT_EQ(pc::kbhit(), 0); }), -1);
    EXPECT_EQ(g_int23_calls, 1);
}

TEST_F(DosProcessTest, KbhitSeesAnOrdinaryKeyAndLeavesItInTheBuffer) {
    EXPECT_EQ(pc::kbhit(), 0);
    type({0x1E, 0x9E});
    EXPECT_NE(pc::kbhit(), 0);
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
    // INT 16h function 0 gives the scan code in AH and the character in AL: 1Eh and 61h, 'a'. It
    // still finds the key, so kbhit did not take it.
    EXPECT_EQ(r.ax, 0x1E61);
}

TEST_F(DosProcessTest, DelayWaitsMachineTimeWithTheTimerGoing) {
    std::uint64_t before = m().interrupts_taken();
    pc::Time t0 = m().now();
    pc::delay(1000);
    EXPECT_GE(m().now() - t0, seconds(1));
    EXPECT_LT(m().now() - t0, seconds(1.01));
    // At about 18.2 ticks a second, one second holds at least 18 whole ticks.
    EXPECT_GE(m().interrupts_taken() - before, 18u);
}

volatile int g_ticks = 0;
pc::Isr g_saved_int8 = nullptr;
void counting_int8() {
    g_ticks = g_ticks + 1;
    pc::chain(g_saved_int8);
}

TEST_F(DosProcessTest, ChildRunsWhileTheTimerKeepsInterrupting) {
    g_ticks = 0;
    // The old vector must be saved before the new one goes in, as counting_int8 chains to it on
    // each tick.
    g_saved_int8 = pc::getvect(8);
    pc::setvect(8, counting_int8);
    int status = pc::spawnl(pc::kPWait, "/bin/sh", "/bin/sh", "-c", "sleep 0.3; exit 7", nullptr);
    pc::setvect(8, g_saved_int8);
    EXPECT_EQ(status, 7);
    // 0.3 s at 18.2 ticks a second; the child's start-up adds a little.
    EXPECT_GE(g_ticks, 5);
    EXPECT_LE(g_ticks, 30);
}

TEST_F(DosProcessTest, CommandComRunsTheHostShell) {
    setenv("SHELL", "/bin/sh", 1);
    const char* comspec = pc::getenv("COMSPEC");
    EXPECT_EQ(pc::spawnl(pc::kPWait, comspec, comspec, "/C", "exit 4", nullptr), 4);
}

TEST_F(DosProcessTest, MissingProgramFailsToStart) {
    EXPECT_EQ(pc::spawnl(pc::kPWait, "/no/such/program", "x", nullptr), -1);
}

TEST_F(DosProcessTest, EnvironmentNamesAreCaseInsensitive) {
    ASSERT_NE(pc::getenv("comspec"), nullptr);
    EXPECT_STREQ(pc::getenv("COMSPEC"), "C:\\COMMAND.COM");
    EXPECT_EQ(pc::getenv("NO_SUCH_VARIABLE"), nullptr);
}

}  // namespace
