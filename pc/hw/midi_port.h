// MIDI ports of the emulated sound cards (Sound Blaster DSP, MPU-401).
//
// Output: every byte a card sends out of its MIDI OUT goes, with the machine
// time of the port write that sent it, to each listener connected to the
// card's MidiOut (the trace, a host MIDI port, the embedded synth, a test).
//
// Input: receive(byte) is the card's MIDI IN. It must be called on the CPU
// thread (a script line, a test); a host thread reading a MIDI port hands
// the bytes over with machine.post(). Bytes handed in together do not reach
// the card together: a MIDI cable carries 31 250 bits a second, ten bits a
// byte, so MidiWire lets each byte arrive 320 us after the one before it, as
// a keyboard playing into the card would.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "pc/cpu/scheduler.h"
#include "pc/cpu/time.h"
#include "pc/hw/bus.h"

namespace pc {

class Machine;

// A receiver of the bytes a card sends, as an interface for back ends that
// prefer one to a function.
struct MidiSink {
    virtual ~MidiSink() = default;
    virtual void midi_byte(Time t, std::uint8_t byte) = 0;
};

// The output side of a card's MIDI port: a list of listeners, each called for
// every byte in the order they were connected. Listeners are connected and
// disconnected outside of a call to one of them.
class MidiOut {
  public:
    using Listener = std::function<void(Time t, std::uint8_t byte)>;
    using Id = int;

    Id connect(Listener listener);
    // The sink must outlive the connection (disconnect before destroying it).
    Id connect(MidiSink& sink) {
        return connect([&sink](Time t, std::uint8_t b) { sink.midi_byte(t, b); });
    }
    void disconnect(Id id);
    void send(Time t, std::uint8_t byte);
    std::uint64_t bytes_sent() const { return bytes_sent_; }

  private:
    std::vector<std::pair<Id, Listener>> listeners_;
    Id next_id_ = 1;
    std::uint64_t bytes_sent_ = 0;
};

// A card with a MIDI port.
class MidiPort {
  public:
    virtual ~MidiPort() = default;
    MidiOut& midi_out() { return midi_out_; }
    // A byte arriving at MIDI IN (CPU thread only; see above).
    virtual void receive(std::uint8_t byte) = 0;
    void receive(const std::vector<std::uint8_t>& bytes) {
        for (std::uint8_t b : bytes) receive(b);
    }
    // `ready` is called once, at the program's first access to the card's
    // ports (it looks for the card long before it sends), or at once when
    // that was already: a back end that takes long to start starts then.
    // An empty function takes the call back.
    void on_first_access(std::function<void()> ready) {
        if (accessed_ && ready) {
            ready();
        } else {
            ready_ = std::move(ready);
        }
    }

  protected:
    // The card's port handlers, noting the first access first.
    PortHandlers watched(PortHandlers h);

    MidiOut midi_out_;

  private:
    bool accessed_ = false;
    std::function<void()> ready_;
};

// The MIDI cable into a card: paces the bytes handed to push() at the MIDI
// rate and hands each to `arrive` on the CPU thread when its last bit is in.
// A byte pushed while the cable is idle arrives at the next interrupt point.
class MidiWire {
  public:
    // 31 250 baud, one start bit, eight data bits, one stop bit.
    static constexpr Time kByteTime = time_from_us(320);

    MidiWire(Machine& m, std::function<void(std::uint8_t)> arrive);
    ~MidiWire();
    MidiWire(const MidiWire&) = delete;
    MidiWire& operator=(const MidiWire&) = delete;

    void push(std::uint8_t byte);
    std::size_t in_flight() const { return queue_.size(); }

  private:
    void deliver();

    Machine& m_;
    std::function<void(std::uint8_t)> arrive_;
    std::deque<std::uint8_t> queue_;
    Time last_arrival_ = -kByteTime;
    Scheduler::Id event_ = 0;
    bool armed_ = false;
};

}  // namespace pc
