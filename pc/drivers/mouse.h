// The DOS mouse driver (INT 33h): functions 00h reset, 01h/02h show/hide
// the driver's cursor (counted only: the programs draw their own), 03h
// position and buttons, 04h set position, 07h/08h limits, 0Ch user event
// handler. Host pointer events arrive in 640x480 screen pixels and are
// clamped to the limits. The user handler is far-called on the CPU thread
// from the mouse's interrupt (see Machine::request_cascade_interrupt), with
// AX the event mask, BX the buttons, CX x and DX y, interrupts disabled.
#pragma once

#include <cstdint>

#include "pc/cpu/memory.h"
#include "pc/cpu/regs.h"

namespace pc {

class Machine;

class MouseDriver {
  public:
    // Event mask bits, as INT 33h 0Ch passes them.
    static constexpr std::uint16_t kMoved = 0x01;
    static constexpr std::uint16_t kLeftDown = 0x02;
    static constexpr std::uint16_t kLeftUp = 0x04;
    static constexpr std::uint16_t kRightDown = 0x08;
    static constexpr std::uint16_t kRightUp = 0x10;
    static constexpr std::uint16_t kMiddleDown = 0x20;
    static constexpr std::uint16_t kMiddleUp = 0x40;

    explicit MouseDriver(Machine& m);
    void int33(Regs& r);

    // Host input (CPU thread).
    void host_move(int x, int y);
    void host_button(int button /*0 left, 1 right, 2 middle*/, bool down);

    int x() const { return x_; }
    int y() const { return y_; }
    std::uint16_t buttons() const { return buttons_; }

  private:
    void reset();
    void clamp();
    void event(std::uint16_t mask);

    Machine& m_;
    int x_ = 320, y_ = 240;
    int min_x_ = 0, max_x_ = 639, min_y_ = 0, max_y_ = 479;
    std::uint16_t buttons_ = 0;
    int cursor_count_ = -1;
    std::uint16_t handler_mask_ = 0;
    FarAddr handler_ = 0;
};

}  // namespace pc
