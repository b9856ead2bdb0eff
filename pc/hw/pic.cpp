#include "pc/hw/pic.h"

#include <bit>

namespace pc {

Pic::Pic(IoBus& bus) {
    ports_ = bus.map(0x20, 2,
                     {[this](std::uint16_t p) { return in(p); },
                      [this](std::uint16_t p, std::uint8_t v) { out(p, v); }});
}

void Pic::raise(int line) {
    if (line >= 0 && line < 8) {
        ++requests_[static_cast<std::size_t>(line)];
        request_bits_ = static_cast<std::uint8_t>(request_bits_ | (1u << line));
    }
}

void Pic::clear_requests(int line) {
    if (line >= 0 && line < 8) {
        requests_[static_cast<std::size_t>(line)] = 0;
        request_bits_ = static_cast<std::uint8_t>(request_bits_ & ~(1u << line));
    }
}

int Pic::deliverable() const {
    // The machine asks at every interrupt point, so this is a few bit
    // operations: the highest-priority (lowest) unmasked line with a
    // request, unless it or a line above it is in service.
    const unsigned ready = request_bits_ & ~imr_ & 0xFFu;
    if (ready == 0) return -1;
    const int line = std::countr_zero(ready);
    return (isr_ & ((2u << line) - 1)) ? -1 : line;
}

int Pic::acknowledge() {
    int line = deliverable();
    if (line < 0) return -1;
    if (--requests_[static_cast<std::size_t>(line)] == 0) {
        request_bits_ = static_cast<std::uint8_t>(request_bits_ & ~(1u << line));
    }
    isr_ = static_cast<std::uint8_t>(isr_ | (1u << line));
    return line;
}

void Pic::eoi() {
    for (int line = 0; line < 8; ++line) {
        unsigned bit = 1u << line;
        if (isr_ & bit) {
            isr_ = static_cast<std::uint8_t>(isr_ & ~bit);
            return;
        }
    }
}

std::uint8_t Pic::in(std::uint16_t port) {
    if (port == 0x21) return imr_;
    return read_isr_ ? isr_ : request_bits();
}

void Pic::out(std::uint16_t port, std::uint8_t v) {
    if (port == 0x21) {
        if (init_step_ == 1) {  // ICW2: vector base
            base_ = v & 0xF8;
            init_step_ = 2;  // single controller in our PC, so ICW3 is not expected
            if (!expect_icw4_) init_step_ = 0;
            return;
        }
        if (init_step_ == 2) {  // ICW4
            init_step_ = 0;
            return;
        }
        imr_ = v;  // OCW1
        return;
    }
    if (v & 0x10) {  // ICW1: restart initialisation
        expect_icw4_ = v & 0x01;
        init_step_ = 1;
        imr_ = 0;
        isr_ = 0;
        read_isr_ = false;
        return;
    }
    if ((v & 0x18) == 0x00) {  // OCW2
        unsigned cmd = v >> 5;
        if (cmd == 1) {  // non-specific EOI
            eoi();
        } else if (cmd == 3) {  // specific EOI
            isr_ = static_cast<std::uint8_t>(isr_ & ~(1u << (v & 7)));
        }
        return;
    }
    if ((v & 0x18) == 0x08) {  // OCW3
        if (v & 0x02) read_isr_ = v & 0x01;
    }
}

}  // namespace pc
