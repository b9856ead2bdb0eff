/*
 * Keeps the state of the DOS mouse and passes host pointer input on to the program. The program
 * reads and sets that state through int33, while host_move and host_button change it from the
 * host's side and report changes through event. event far-calls the program's handler from an
 * interrupt if one is installed for that kind of event. Positions from either side go through
 * clamp, so they stay within the program's limits.
 */
#include "pc/drivers/mouse.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

MouseDriver::MouseDriver(Machine& m) : m_(m) {
    // The service keeps a pointer to this object, so the driver must outlive its use by the
    // machine.
    m_.set_service(0x33, [this](Regs& r) { int33(r); });
}

// buttons_ is left alone: it mirrors the host's buttons, and host_button compares against it to
// find changes.
void MouseDriver::reset() {
    min_x_ = 0;
    max_x_ = 639;
    min_y_ = 0;
    max_y_ = 479;
    x_ = 320;
    y_ = 240;
    cursor_count_ = -1;
    handler_mask_ = 0;
    handler_ = 0;
}

void MouseDriver::clamp() {
    x_ = std::clamp(x_, min_x_, max_x_);
    y_ = std::clamp(y_, min_y_, max_y_);
}

void MouseDriver::int33(Regs& r) {
    switch (r.ax) {
        case 0x00:
            reset();
            r.ax = 0xFFFF;
            r.bx = 2;
            m_.note_work();
            return;
        case 0x01:
            ++cursor_count_;
            return;
        case 0x02:
            --cursor_count_;
            return;
        case 0x03:
            r.bx = buttons_;
            r.cx = static_cast<std::uint16_t>(x_);
            r.dx = static_cast<std::uint16_t>(y_);
            // Packs the state into one number: x 320, y 240 and the left button give 13C140h.
            // Under the default limits x and y fit their 10 bits.
            m_.poll(0x3303, static_cast<std::uint32_t>(x_) |
                                (static_cast<std::uint32_t>(y_) << 10) |
                                (static_cast<std::uint32_t>(buttons_) << 20));
            return;
        case 0x04:
            x_ = static_cast<std::int16_t>(r.cx);
            y_ = static_cast<std::int16_t>(r.dx);
            // A position set by the program raises no event, unlike one from host_move.
            clamp();
            return;
        case 0x07:
        case 0x08: {
            int a = static_cast<std::int16_t>(r.cx), b = static_cast<std::int16_t>(r.dx);
            // std::clamp needs low <= high, so limits given as 500, 100 are stored as 100, 500.
            if (a > b) std::swap(a, b);
            if (r.ax == 0x07) {
                min_x_ = a;
                max_x_ = b;
            } else {
                min_y_ = a;
                max_y_ = b;
            }
            clamp();
            m_.note_work();
            return;
        }
        case 0x0C:
            handler_mask_ = r.cx;
            handler_ = make_far(r.es, r.dx);
            m_.note_work();
            return;
        default:
            return;
    }
}

void MouseDriver::host_move(int x, int y) {
    int ox = x_, oy = y_;
    x_ = x;
    y_ = y;
    clamp();
    // Compared after clamping: pushing on to x 700 while at the limit 639 is no move.
    if (x_ != ox || y_ != oy) event(kMoved);
}

void MouseDriver::host_button(int button, bool down) {
    if (button < 0 || button > 2) return;
    auto bit = static_cast<std::uint16_t>(1u << button);
    bool was = buttons_ & bit;
    // A repeated press or release is dropped, so the handler sees one event per change.
    if (was == down) return;
    buttons_ = static_cast<std::uint16_t>(down ? (buttons_ | bit) : (buttons_ & ~bit));
    static constexpr std::uint16_t kDownMask[3] = {kLeftDown, kRightDown, kMiddleDown};
    static constexpr std::uint16_t kUpMask[3] = {kLeftUp, kRightUp, kMiddleUp};
    event(down ? kDownMask[button] : kUpMask[button]);
}

void MouseDriver::event(std::uint16_t mask) {
    m_.note_work();
    if (!handler_ || !(mask & handler_mask_)) return;
    Regs r;
    r.ax = mask;
    r.bx = buttons_;
    r.cx = static_cast<std::uint16_t>(x_);
    r.dx = static_cast<std::uint16_t>(y_);
    // Handler and registers are captured by value, so the call reports this event's state even if
    // the position or handler changes before it runs.
    FarAddr h = handler_;
    m_.request_cascade_interrupt([this, h, r]() mutable { m_.far_call(h, r); });
}

}  // namespace pc
