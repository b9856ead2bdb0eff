#include "pc/hw/mpu401.h"

#include "pc/hw/pic.h"
#include "pc/machine.h"

namespace pc {

Mpu401::Mpu401(Machine& m, std::uint16_t base, int irq, Mpu401Options options)
    : m_(m), base_(base), irq_(irq), opt_(options), wire_(m, [this](std::uint8_t b) {
          arrive(b);
      }) {
    ports_ = m_.bus().map(base_, 2,
                          watched({[this](std::uint16_t p) { return in(p); },
                                   [this](std::uint16_t p, std::uint8_t v) { out(p, v); }}));
}

Mpu401::~Mpu401() {
    input_.clear();
    lower_irq();
}

std::uint8_t Mpu401::in(std::uint16_t port) {
    if (port == base_) {
        if (!input_.empty()) {
            last_read_ = input_.front();
            input_.pop_front();
            // The line falls with the read; a byte still waiting raises it again.
            lower_irq();
            raise_if_waiting();
        }
        return last_read_;
    }
    // Status. Bits 0-5 read as zeros, so a present interface never reads FFh.
    std::uint8_t v = 0;
    if (m_.now() < busy_until_) v |= kOutputNotReady;
    if (input_.empty()) v |= kInputEmpty;
    return v;
}

void Mpu401::out(std::uint16_t port, std::uint8_t value) {
    busy_until_ = m_.now() + opt_.busy_after_write;
    if (port == base_) {
        // Outside UART mode data bytes belong to intelligent-mode commands,
        // which are not provided.
        if (uart_) midi_out_.send(m_.now(), value);
        return;
    }
    command(value);
}

void Mpu401::command(std::uint8_t cmd) {
    if (static_cast<MpuCommand>(cmd) == MpuCommand::reset) {
        bool was_uart = uart_;
        uart_ = false;
        input_.clear();
        // The data latch starts from 00h, so that an acknowledge read before
        // is not taken for one of this reset.
        last_read_ = 0;
        lower_irq();
        if (!(was_uart && opt_.no_ack_for_uart_reset)) answer(kAck);
        return;
    }
    if (uart_) return;  // in UART mode only a reset is understood
    answer(kAck);
    switch (static_cast<MpuCommand>(cmd)) {
        case MpuCommand::uart_mode:
            uart_ = true;
            break;
        case MpuCommand::version:
            answer(opt_.version);
            break;
        case MpuCommand::revision:
            answer(opt_.revision);
            break;
        default:
            break;
    }
}

void Mpu401::answer(std::uint8_t byte) {
    input_.push_back(byte);
    raise_if_waiting();
}

void Mpu401::receive(std::uint8_t byte) {
    wire_.push(byte);
}

void Mpu401::arrive(std::uint8_t byte) {
    if (!uart_ || input_.size() >= kInputCapacity) {
        ++input_dropped_;
        return;
    }
    input_.push_back(byte);
    raise_if_waiting();
}

void Mpu401::lower_irq() {
    if (!irq_raised_) return;
    irq_raised_ = false;
    // A request the CPU has not taken yet goes away with the line.
    m_.pic().clear_requests(irq_);
}

void Mpu401::raise_if_waiting() {
    if (irq_raised_ || input_.empty()) return;
    irq_raised_ = true;
    m_.pic().raise(irq_);
}

}  // namespace pc
