// The Sound Blaster's digital sound processor (DSP), as far as its MIDI port
// goes: reset and identification, the write port's busy bit, MIDI output
// (command 38h and the UART modes) and MIDI input by polling or interrupt.
// Digitised sound is not provided.
//
// Ports, relative to the card's base (210h-260h):
//   +06h  reset (write): 1 then 0 resets the DSP; after a few reads of the
//         data or status port the reset answer AAh is ready to be read.
//   +0Ah  read data: the front of the DSP's output queue (reset answer,
//         version bytes, received MIDI bytes); the last byte read again when
//         the queue is empty.
//   +0Ch  write command/data; a read gives bit 7 set while the DSP is busy
//         (held in reset, or for a short time after each write).
//   +0Eh  read status: bit 7 set while the output queue holds a byte. Any
//         read acknowledges the DSP's 8-bit interrupt.
//
// The card's interrupt line goes up when its interrupt is raised (a MIDI
// byte received in an interrupt mode, command F2h) and is held until the
// status port is read; while more received bytes wait, the next one raises
// it again, so an interrupt routine that reads one byte a time sees each.
//
// There is no "absent" card object: with no SbDsp on the bus its ports are
// unmapped and read FFh. Reads of the status port are polls of a waiting
// program; pc::inp reports every port read to the idle detection, so the
// device does not report them again.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/cpu/time.h"
#include "pc/hw/bus.h"
#include "pc/hw/midi_port.h"

namespace pc {

class Machine;

struct SbDspOptions {
    // Reads of the data or status port after a reset before AAh can be read.
    // A real DSP needs about 100 us; the reset routines that probe for the
    // card make up to 100 reads, so 0-99 are all found.
    int reads_before_ready = 4;
    // How long the write port reads busy after each write (the DSP's
    // microcontroller fetching the byte).
    Time busy_after_write = time_from_us(3);
    // Answer to command E1h: DSP 2.01, the first with the MIDI UART modes.
    std::uint8_t version_major = 0x02;
    std::uint8_t version_minor = 0x01;
};

// DSP commands this model acts on (any other is taken and ignored, with its
// parameter bytes where it has some, so that they are not read as commands).
enum class DspCommand : std::uint8_t {
    midi_read_poll = 0x30,
    midi_read_irq = 0x31,
    midi_uart_poll = 0x34,
    midi_uart_irq = 0x35,
    midi_write = 0x38,
    identify = 0xE0,    // one byte in, its complement out
    version = 0xE1,     // two bytes out: major, minor
    write_test = 0xE4,  // one byte in, kept
    read_test = 0xE8,   // the kept byte out
    raise_irq = 0xF2,   // raises the 8-bit interrupt
};

class SbDsp : public MidiPort {
  public:
    static constexpr std::uint8_t kResetAnswer = 0xAA;
    // MIDI bytes the DSP keeps for the program before it drops new ones.
    static constexpr std::size_t kInputCapacity = 64;

    SbDsp(Machine& m, std::uint16_t base, int irq, SbDspOptions options = {});
    ~SbDsp() override;

    std::uint16_t base() const { return base_; }
    int irq() const { return irq_; }

    using MidiPort::receive;
    void receive(std::uint8_t byte) override;

    // State for tests and the host.
    enum class MidiMode { off, read_poll, read_irq, uart_poll, uart_irq };
    MidiMode midi_mode() const { return mode_; }
    bool irq_raised() const { return irq_raised_; }
    std::size_t queued() const { return output_.size(); }
    std::uint64_t input_dropped() const { return input_dropped_; }

  private:
    enum class Port : std::uint16_t { reset = 0x06, read_data = 0x0A, write = 0x0C, status = 0x0E };
    static constexpr std::uint8_t kBusy = 0x80;           // write port: busy
    static constexpr std::uint8_t kDataAvailable = 0x80;  // status port: a byte to read

    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);
    void write_reset(std::uint8_t value);
    void write_byte(std::uint8_t value);
    void command(std::uint8_t cmd);
    void parameter(std::uint8_t value);
    void count_read_after_reset();
    void arrive(std::uint8_t byte);
    void raise_irq();
    void acknowledge_irq();
    bool interrupt_mode() const {
        return mode_ == MidiMode::read_irq || mode_ == MidiMode::uart_irq;
    }
    bool uart_mode() const { return mode_ == MidiMode::uart_poll || mode_ == MidiMode::uart_irq; }

    Machine& m_;
    std::uint16_t base_;
    int irq_;
    SbDspOptions opt_;

    bool in_reset_ = false;
    int ready_countdown_ = -1;  // reads left until AAh; -1 when no reset is pending
    Time busy_until_ = 0;
    std::deque<std::uint8_t> output_;  // bytes for the program, read at +0Ah
    std::uint8_t last_read_ = 0;
    std::uint8_t test_register_ = 0;
    MidiMode mode_ = MidiMode::off;
    std::uint8_t pending_command_ = 0;  // the command awaiting parameter bytes
    int params_left_ = 0;
    bool irq_raised_ = false;
    std::uint64_t input_dropped_ = 0;

    MidiWire wire_;
    std::vector<PortHandle> ports_;
};

}  // namespace pc
