#include "pc/hw/sb_dsp.h"

#include "pc/hw/pic.h"
#include "pc/machine.h"

namespace pc {

namespace {

// Bits 0-6 of the write and status ports are not driven by the DSP and read
// as ones on the cards this models.
constexpr std::uint8_t kUndrivenBits = 0x7F;

// Parameter bytes of the DSP commands this model does not carry out, so
// that they are swallowed instead of being taken as commands (from the
// DSP's published command table).
int parameter_count(std::uint8_t cmd) {
    switch (cmd) {
        case 0x10:  // direct 8-bit output: one sample
        case 0x40:  // set time constant
        case 0xE0:  // identification
        case 0xE4:  // write test register
        case 0x38:  // MIDI write: the byte to send
            return 1;
        case 0x14:  // 8-bit single-cycle DMA output: length
        case 0x16:
        case 0x17:
        case 0x24:  // 8-bit single-cycle DMA input: length
        case 0x48:  // set block transfer size
        case 0x74:
        case 0x75:
        case 0x76:
        case 0x77:
        case 0x80:  // silence block: length
            return 2;
        default:
            return 0;
    }
}

}  // namespace

SbDsp::SbDsp(Machine& m, std::uint16_t base, int irq, SbDspOptions options)
    : m_(m), base_(base), irq_(irq), opt_(options), wire_(m, [this](std::uint8_t b) {
          arrive(b);
      }) {
    // Only the DSP's own four ports: the rest of the card's range (mixer,
    // FM mirror) belongs to other devices or to none.
    for (Port p : {Port::reset, Port::read_data, Port::write, Port::status}) {
        ports_.push_back(
            m_.bus().map(static_cast<std::uint16_t>(base_ + static_cast<std::uint16_t>(p)), 1,
                         watched({[this](std::uint16_t port) { return in(port); },
                                  [this](std::uint16_t port, std::uint8_t v) { out(port, v); }})));
    }
}

SbDsp::~SbDsp() {
    acknowledge_irq();
}

std::uint8_t SbDsp::in(std::uint16_t port) {
    switch (static_cast<Port>(port - base_)) {
        case Port::read_data: {
            count_read_after_reset();
            if (!output_.empty()) {
                last_read_ = output_.front();
                output_.pop_front();
            }
            return last_read_;
        }
        case Port::status: {
            count_read_after_reset();
            std::uint8_t v =
                static_cast<std::uint8_t>(kUndrivenBits | (output_.empty() ? 0 : kDataAvailable));
            acknowledge_irq();
            // A byte still waiting in an interrupt mode raises the next interrupt.
            if (interrupt_mode() && !output_.empty()) raise_irq();
            return v;
        }
        case Port::write: {
            bool busy = in_reset_ || m_.now() < busy_until_;
            return static_cast<std::uint8_t>(kUndrivenBits | (busy ? kBusy : 0));
        }
        default:
            return 0xFF;  // the reset port is write-only
    }
}

void SbDsp::out(std::uint16_t port, std::uint8_t value) {
    switch (static_cast<Port>(port - base_)) {
        case Port::reset:
            write_reset(value);
            break;
        case Port::write:
            write_byte(value);
            break;
        default:
            break;
    }
}

void SbDsp::write_reset(std::uint8_t value) {
    if (value & 0x01) {
        // Held in reset: everything the DSP was doing stops, MIDI modes end.
        in_reset_ = true;
        ready_countdown_ = -1;
        output_.clear();
        mode_ = MidiMode::off;
        params_left_ = 0;
        // The output latch starts from 00h, so that an AAh read before this
        // reset is not taken for the answer to this one.
        last_read_ = 0;
        acknowledge_irq();
    } else if (in_reset_) {
        in_reset_ = false;
        ready_countdown_ = opt_.reads_before_ready;
    }
}

void SbDsp::count_read_after_reset() {
    if (ready_countdown_ < 0) return;
    if (ready_countdown_ == 0) {
        output_.push_back(kResetAnswer);
        ready_countdown_ = -1;
        return;
    }
    --ready_countdown_;
}

void SbDsp::write_byte(std::uint8_t value) {
    if (in_reset_) return;
    busy_until_ = m_.now() + opt_.busy_after_write;
    if (uart_mode()) {
        // UART mode: every byte written goes out; only a reset ends it.
        midi_out_.send(m_.now(), value);
        return;
    }
    if (params_left_ > 0) {
        parameter(value);
        return;
    }
    command(value);
}

void SbDsp::command(std::uint8_t cmd) {
    switch (static_cast<DspCommand>(cmd)) {
        case DspCommand::midi_read_poll:
            mode_ = MidiMode::read_poll;
            return;
        case DspCommand::midi_read_irq:
            mode_ = MidiMode::read_irq;
            return;
        case DspCommand::midi_uart_poll:
            mode_ = MidiMode::uart_poll;
            return;
        case DspCommand::midi_uart_irq:
            mode_ = MidiMode::uart_irq;
            return;
        case DspCommand::version:
            output_.push_back(opt_.version_major);
            output_.push_back(opt_.version_minor);
            return;
        case DspCommand::read_test:
            output_.push_back(test_register_);
            return;
        case DspCommand::raise_irq:
            raise_irq();
            return;
        default:
            break;
    }
    params_left_ = parameter_count(cmd);
    if (params_left_ > 0) pending_command_ = cmd;
}

void SbDsp::parameter(std::uint8_t value) {
    --params_left_;
    switch (static_cast<DspCommand>(pending_command_)) {
        case DspCommand::midi_write:
            midi_out_.send(m_.now(), value);
            break;
        case DspCommand::identify:
            output_.push_back(static_cast<std::uint8_t>(~value));
            break;
        case DspCommand::write_test:
            test_register_ = value;
            break;
        default:
            break;
    }
}

void SbDsp::receive(std::uint8_t byte) {
    wire_.push(byte);
}

void SbDsp::arrive(std::uint8_t byte) {
    // The DSP takes MIDI input only in one of its MIDI read modes.
    if (mode_ == MidiMode::off || in_reset_ || output_.size() >= kInputCapacity) {
        ++input_dropped_;
        return;
    }
    output_.push_back(byte);
    if (interrupt_mode()) raise_irq();
}

void SbDsp::raise_irq() {
    if (irq_raised_) return;
    irq_raised_ = true;
    m_.pic().raise(irq_);
}

void SbDsp::acknowledge_irq() {
    if (!irq_raised_) return;
    irq_raised_ = false;
    // A request the CPU has not taken yet goes away with the line.
    m_.pic().clear_requests(irq_);
}

}  // namespace pc
