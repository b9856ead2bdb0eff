// The master 8259 interrupt controller (lines 0-7) at ports 20h/21h, in the
// PC's configuration: edge triggered, fully nested, vector base 08h.
//
// A source raises a line once per interrupt it wants delivered; the
// controller counts the requests so that, as on the PC's timer, every tick
// that fell due while the line was busy or masked is still delivered, one
// interrupt each (the PIT caps what it owes, see pit.h). A line is blocked
// from acknowledgement until its in-service bit is cleared by an end of
// interrupt; a line in service also blocks every line of lower priority.
#pragma once

#include <array>
#include <cstdint>

#include "pc/hw/bus.h"

namespace pc {

class Pic {
  public:
    explicit Pic(IoBus& bus);

    void raise(int line);           // one more request on the line
    void clear_requests(int line);  // drop what the line has pending
    unsigned pending(int line) const { return requests_[static_cast<std::size_t>(line)]; }
    // The line that would be acknowledged now, or -1.
    int deliverable() const;
    // Acknowledges the highest-priority deliverable line: its in-service bit
    // is set and one request consumed. Returns the line, or -1.
    int acknowledge();

    std::uint8_t mask() const { return imr_; }
    std::uint8_t in_service() const { return isr_; }
    std::uint8_t request_bits() const { return request_bits_; }
    int vector_base() const { return base_; }
    void eoi();  // non-specific end of interrupt

  private:
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t v);

    std::array<unsigned, 8> requests_{};
    std::uint8_t request_bits_ = 0;  // the lines whose count is not 0
    std::uint8_t imr_ = 0xB8;        // BIOS default: timer, keyboard, cascade, COM1/2, LPT2, floppy
    std::uint8_t isr_ = 0;
    int base_ = 8;
    bool read_isr_ = false;  // OCW3: port 20h reads ISR instead of IRR
    int init_step_ = 0;      // ICW2..ICW4 expected after ICW1
    bool expect_icw4_ = false;
    PortHandle ports_;
};

}  // namespace pc
