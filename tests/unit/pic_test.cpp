// The 8259's priorities as interrupt routines see them: lower lines first,
// a line blocked by one in service until EOI, and nesting of a higher line
// inside a routine that enabled interrupts.
#include <string>

#include "machine_fixture.h"
#include "pc/hw/pic.h"

namespace {

using testing_pc::MachineTest;

std::string* g_log = nullptr;
bool g_enable_in_irq3 = false;

void irq3_routine() {
    *g_log += "3<";
    if (g_enable_in_irq3) {
        pc::machine().pic().raise(0);  // the timer line fires meanwhile
        pc::enable();
        pc::relax();
        pc::disable();
    }
    *g_log += ">3";
    pc::outp(0x20, 0x20);
}
void irq4_routine() {
    *g_log += "4";
    pc::outp(0x20, 0x20);
}
void irq0_routine() {
    *g_log += "0";
    pc::outp(0x20, 0x20);
}
void irq3_without_eoi() {
    *g_log += "3";
}

class PicTest : public MachineTest {
  protected:
    void SetUp() override {
        g_log = &log_;
        g_enable_in_irq3 = false;
        pc::setvect(8, irq0_routine);
        pc::setvect(8 + 3, irq3_routine);
        pc::setvect(8 + 4, irq4_routine);
        pc::outp(0x21, 0xE6);  // lines 0, 3 and 4 unmasked (keyboard masked too)
        // Stop the timer's own ticks: the tests raise line 0 themselves.
        pc::outp(0x43, 0x30);
    }
    void TearDown() override { g_log = nullptr; }
    void raise_together(std::initializer_list<int> lines) {
        pc::disable();
        for (int l : lines) m().pic().raise(l);
        pc::enable();
        pc::relax();
    }
    std::string log_;
};

TEST_F(PicTest, LowerLineIsTakenFirst) {
    raise_together({4, 3});
    EXPECT_EQ(log_, "3<>34");
}

TEST_F(PicTest, RoutineThatEnablesInterruptsIsInterruptedByAHigherLine) {
    g_enable_in_irq3 = true;
    raise_together({3});
    EXPECT_EQ(log_, "3<0>3");
}

TEST_F(PicTest, LowerPriorityLineWaitsForTheEoiOfAHigherOne) {
    pc::setvect(8 + 3, irq3_without_eoi);
    raise_together({3, 4});
    EXPECT_EQ(log_, "3");  // line 3 still in service: line 4 held
    pc::outp(0x20, 0x20);
    pc::relax();
    EXPECT_EQ(log_, "34");
}

TEST_F(PicTest, MaskRegisterHoldsALineUntilUnmasked) {
    pc::outp(0x21, 0xF6);  // mask line 4 too
    raise_together({4});
    EXPECT_EQ(log_, "");
    EXPECT_EQ(pc::inp(0x21), 0xF6);
    pc::outp(0x21, 0xE6);
    pc::relax();
    EXPECT_EQ(log_, "4");
}

// Requests are counted: each is delivered, and the request register shows
// the line until the last one is taken, or until they are dropped.
TEST_F(PicTest, EveryCountedRequestIsDeliveredAndDroppedOnesAreNot) {
    raise_together({4, 4, 3, 4});
    EXPECT_EQ(log_, "3<>3444");
    EXPECT_EQ(pc::inp(0x20), 0x00);
    EXPECT_EQ(m().pic().pending(4), 0u);

    log_.clear();
    pc::outp(0x21, 0xF6);  // line 4 masked while its requests come in
    raise_together({4, 4});
    EXPECT_EQ(pc::inp(0x20), 0x10);
    m().pic().clear_requests(4);
    EXPECT_EQ(pc::inp(0x20), 0x00);
    pc::outp(0x21, 0xE6);
    pc::relax();
    EXPECT_EQ(log_, "");
}

}  // namespace
