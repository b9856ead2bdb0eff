// The INT 33h mouse driver: presence, position and buttons, limits, and the
// user event handler called from the mouse's interrupt.
#include <vector>

#include "machine_fixture.h"
#include "pc/drivers/mouse.h"

namespace {

using testing_pc::MachineTest;

// One handler call as the handler saw it. The defaulted equality lets a test compare a whole
// sequence of calls at once, order included.
struct Event {
    std::uint16_t mask, buttons, x, y;
    bool interrupts_enabled;
    bool operator==(const Event&) const = default;
};
// The handler is a plain function with no context argument, so it reaches the running test's
// vector through this pointer. It is set only between SetUp and TearDown, and the handler uses it
// without a null check.
std::vector<Event>* g_events = nullptr;

void handler(pc::Regs& r) {
    g_events->push_back({r.ax, r.bx, r.cx, r.dx, pc::machine().interrupts_enabled()});
}

class MouseTest : public MachineTest {
  protected:
    void SetUp() override { g_events = &events_; }
    void TearDown() override { g_events = nullptr; }
    // Issues INT 33h with the function number in AX and returns the registers as the driver left
    // them.
    pc::Regs call(std::uint16_t ax, std::uint16_t cx = 0, std::uint16_t dx = 0) {
        pc::Regs r;
        r.ax = ax;
        r.cx = cx;
        r.dx = dx;
        pc::int86(0x33, r);
        return r;
    }
    pc::MouseDriver& mouse() { return *m().mouse(); }
    std::vector<Event> events_;
};

TEST_F(MouseTest, ResetReportsPresenceAndButtons) {
    pc::Regs r = call(0x0000);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
}

TEST_F(MouseTest, PositionAndButtonsFollowTheHostPointer) {
    call(0x0000);
    mouse().host_move(100, 200);
    mouse().host_button(0, true);
    pc::Regs r = call(0x0003);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 100);
    EXPECT_EQ(r.dx, 200);
    mouse().host_button(1, true);
    mouse().host_button(0, false);
    // Bit 0 is the left button and bit 1 the right, so with only the right one held BX is 2.
    EXPECT_EQ(call(0x0003).bx, 2);
}

TEST_F(MouseTest, LimitsClampThePositionEitherOrderOfBounds) {
    call(0x0000);
    call(0x0007, 0, 631);
    call(0x0008, 375, 0);  // bounds given high first are swapped, as drivers do
    struct Case {
        int x, y;
        std::uint16_t want_x, want_y;
    };
    const Case cases[] = {{639, 479, 631, 375}, {-5, -5, 0, 0}, {300, 100, 300, 100}};
    for (const Case& c : cases) {
        mouse().host_move(c.x, c.y);
        pc::Regs r = call(0x0003);
        EXPECT_EQ(r.cx, c.want_x) << c.x;
        EXPECT_EQ(r.dx, c.want_y) << c.y;
    }
    // Setting limits moves a pointer that is outside them inside.
    mouse().host_move(600, 300);
    // No host_move follows: the call itself must pull x from 600 to 500.
    call(0x0007, 0, 500);
    EXPECT_EQ(call(0x0003).cx, 500);
}

TEST_F(MouseTest, HandlerGetsMasksAndPositionsFromTheMouseInterrupt) {
    call(0x0000);
    pc::FarAddr h = pc::far_proc_address(handler);
    pc::Regs r;
    r.ax = 0x000C;
    r.cx = pc::MouseDriver::kLeftDown | pc::MouseDriver::kLeftUp;
    r.es = pc::far_seg(h);
    r.dx = pc::far_off(h);
    pc::int86(0x33, r);

    m().post([this] {
        mouse().host_move(10, 20);  // not in the mask: no call
        mouse().host_button(0, true);
        mouse().host_move(30, 40);
        mouse().host_button(0, false);
    });
    run_for(seconds(0.01));
    // All four host calls run in one callback, yet each event must carry the position of its own
    // button change, (10,20) then (30,40), and the handler must run with interrupts off.
    EXPECT_EQ(events_, (std::vector<Event>{{0x02, 1, 10, 20, false}, {0x04, 0, 30, 40, false}}));
}

TEST_F(MouseTest, HandlerWaitsWhileInterruptsAreDisabled) {
    call(0x0000);
    pc::FarAddr h = pc::far_proc_address(handler);
    pc::Regs r;
    r.ax = 0x000C;
    r.cx = 0x1F;
    r.es = pc::far_seg(h);
    r.dx = pc::far_off(h);
    pc::int86(0x33, r);
    pc::disable();
    m().post([this] { mouse().host_button(0, true); });
    for (int i = 0; i < 100; ++i) pc::inp(0x61);
    EXPECT_TRUE(events_.empty());
    // Nothing runs between this and the check, so enabling interrupts must itself deliver the held
    // call, exactly once.
    pc::enable();
    EXPECT_EQ(events_.size(), 1u);
}

}  // namespace
