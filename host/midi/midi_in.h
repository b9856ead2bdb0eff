// MIDI input of the emulated cards: bytes from a system MIDI port
// (`ZELTAN_MIDI_IN=port:NAME`, through RtMidi) and from a script's
// `midi HEX...` lines reach the MIDI IN of the Sound Blaster DSP and of the
// MPU-401, whichever the machine has.
//
// RtMidi calls back on a thread of its own; the bytes are handed to the CPU
// thread with Machine::post, so the cards only ever see them there. Every
// kind of message is taken, system exclusive and real-time bytes included,
// as a card on a real cable would see them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

// On the CPU thread: the bytes arrive at each card's MIDI IN (each card's
// cable paces them).
void deliver_midi_input(pc::Machine& m, const std::vector<std::uint8_t>& bytes);

class MidiIn {
  public:
    // The input port matching `name` (as for MIDI out), or nullptr with the
    // reason in why.
    static std::unique_ptr<MidiIn> open(pc::Machine& m, const std::string& name, std::string& why);
    // Closes the port: no bytes are posted after it returns.
    ~MidiIn();
    MidiIn(const MidiIn&) = delete;
    MidiIn& operator=(const MidiIn&) = delete;

    const std::string& port_name() const { return port_name_; }

  private:
    struct Rt;
    MidiIn(pc::Machine& m, std::unique_ptr<Rt> rt, std::string port_name);
    static void on_message(double stamp, std::vector<unsigned char>* message, void* self);

    pc::Machine& m_;
    std::unique_ptr<Rt> rt_;
    std::string port_name_;
};

}  // namespace host
