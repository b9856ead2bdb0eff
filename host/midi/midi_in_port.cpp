/*
 * Opens a system MIDI input port and forwards its messages to the emulated machine. open picks the
 * port and installs on_message, which RtMidi calls for each message; that copies the bytes and
 * posts a job that runs deliver_midi_input.
 */
#include "host/midi/midi_in.h"

// A system MIDI input port, through RtMidi.

#include <RtMidi.h>

#include "host/midi/midi_port_out.h"
#include "pc/hw/mpu401.h"
#include "pc/hw/sb_dsp.h"
#include "pc/machine.h"

namespace host {

struct MidiIn::Rt {
    RtMidiIn in;
    Rt() : in(RtMidi::LINUX_ALSA, "zeltan") {}
};

std::unique_ptr<MidiIn> MidiIn::open(pc::Machine& m, const std::string& name, std::string& why) {
    if (!midi_ports_available(why)) return nullptr;
    try {
        auto rt = std::make_unique<Rt>();
        std::vector<std::string> ports;
        for (unsigned i = 0, n = rt->in.getPortCount(); i < n; ++i) {
            ports.push_back(rt->in.getPortName(i));
        }
        int index = find_midi_port(ports, name);
        if (index < 0) {
            why = no_midi_port_message(ports, name);
            return nullptr;
        }
        // rt is moved into the new object here, so the port is reached through in->rt_ from now
        // on.
        std::unique_ptr<MidiIn> in(new MidiIn(m, std::move(rt), ports[index]));
        RtMidiIn& port = in->rt_->in;
        // RtMidi drops system exclusive, timing and active sensing messages by default; three
        // false values let them through.
        port.ignoreTypes(false, false, false);
        // Set before the port opens, so that no message arrives without a callback. The heap
        // object's address stays valid when the unique_ptr is returned.
        port.setCallback(&MidiIn::on_message, in.get());
        port.openPort(static_cast<unsigned>(index), "zeltan MIDI in");
        return in;
    } catch (const RtMidiError& e) {
        why = "cannot use the system's MIDI ports: " + e.getMessage();
        return nullptr;
    }
}

MidiIn::MidiIn(pc::Machine& m, std::unique_ptr<Rt> rt, std::string port_name)
    : m_(m), rt_(std::move(rt)), port_name_(std::move(port_name)) {}

MidiIn::~MidiIn() {
    try {
        rt_->in.closePort();
        rt_->in.cancelCallback();
    } catch (const RtMidiError&) {
    }
}

void MidiIn::on_message(double, std::vector<unsigned char>* message, void* self) {
    auto* in = static_cast<MidiIn*>(self);
    pc::Machine& m = in->m_;
    std::vector<std::uint8_t> bytes(message->begin(), message->end());
    // The job owns its bytes and refers to the machine, not to this MidiIn, so it can still run
    // after the MidiIn is gone.
    m.post([&m, bytes = std::move(bytes)] { deliver_midi_input(m, bytes); });
}

}  // namespace host
