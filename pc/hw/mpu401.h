// A Roland MPU-401 compatible MIDI interface, as far as DOS programs use it
// for plain MIDI: reset, version and revision requests, and UART mode, in
// which bytes written to the data port go out of MIDI OUT unchanged and
// bytes from MIDI IN are read from it. The intelligent mode's sequencer is
// not provided: other commands are acknowledged and otherwise ignored, and
// MIDI input is taken only in UART mode.
//
// Ports (fixed at 330h/331h on the cards the programs expect):
//   base+0  data: answers (FEh acknowledge, version, revision) and received
//           bytes on read, the last byte read again when there is none (00h
//           after a reset); MIDI bytes to send on write (UART mode only).
//   base+1  status on read: bit 6 set while the interface cannot take a byte
//           (shortly after each write), bit 7 set while there is nothing to
//           read. Commands on write.
//
// The interrupt line is raised whenever a byte becomes readable (an answer
// or a received byte) and drops when the data port has been read; when more
// bytes wait, it is raised again for the next, so an interrupt routine that
// reads one byte a time sees each. With no Mpu401 on the bus its ports are
// unmapped and read FFh.
#pragma once

#include <cstdint>
#include <deque>

#include "pc/cpu/time.h"
#include "pc/hw/bus.h"
#include "pc/hw/midi_port.h"

namespace pc {

class Machine;

struct Mpu401Options {
    // Answer to ACh: MPU-401 firmware version 1.5.
    std::uint8_t version = 0x15;
    // Answer to ADh.
    std::uint8_t revision = 0x01;
    // How long the status port says "output not ready" after each write.
    Time busy_after_write = time_from_us(3);
    // The reset command given in UART mode leaves UART mode. Most compatible
    // interfaces acknowledge it as any other reset; an original Roland
    // MPU-401 does not, which is why some drivers send it twice. Off by
    // default: the programs here expect the acknowledge when they reset the
    // interface on their way out.
    bool no_ack_for_uart_reset = false;
};

enum class MpuCommand : std::uint8_t {
    uart_mode = 0x3F,
    version = 0xAC,
    revision = 0xAD,
    reset = 0xFF,
};

class Mpu401 : public MidiPort {
  public:
    static constexpr std::uint16_t kDefaultBase = 0x330;
    static constexpr int kDefaultIrq = 2;
    static constexpr std::uint8_t kAck = 0xFE;
    // Bytes the interface keeps for the program before it drops new ones.
    static constexpr std::size_t kInputCapacity = 64;

    Mpu401(Machine& m, std::uint16_t base = kDefaultBase, int irq = kDefaultIrq,
           Mpu401Options options = {});
    ~Mpu401() override;

    std::uint16_t base() const { return base_; }
    int irq() const { return irq_; }

    using MidiPort::receive;
    void receive(std::uint8_t byte) override;

    bool uart_mode() const { return uart_; }
    bool irq_raised() const { return irq_raised_; }
    std::size_t queued() const { return input_.size(); }
    std::uint64_t input_dropped() const { return input_dropped_; }

  private:
    static constexpr std::uint8_t kOutputNotReady = 0x40;
    static constexpr std::uint8_t kInputEmpty = 0x80;

    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);
    void command(std::uint8_t cmd);
    void answer(std::uint8_t byte);
    void arrive(std::uint8_t byte);
    void lower_irq();
    void raise_if_waiting();

    Machine& m_;
    std::uint16_t base_;
    int irq_;
    Mpu401Options opt_;

    bool uart_ = false;
    std::deque<std::uint8_t> input_;  // bytes for the program, read at the data port
    std::uint8_t last_read_ = 0;
    Time busy_until_ = 0;
    bool irq_raised_ = false;
    std::uint64_t input_dropped_ = 0;

    MidiWire wire_;
    PortHandle ports_;
};

}  // namespace pc
