/*
 * Sends whole MIDI messages to a system output port. open first probes the ALSA sequencer, then
 * finds the port by name and opens it before the object exists, so a MidiPortOut always starts
 * with an open port. Failures while opening become a reason in why, while failures in sending are
 * only counted.
 */
#include "host/midi/midi_port_out.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>

#include "host/audio/alsa_quiet.h"

namespace host {

bool midi_ports_available(std::string& why) {
    alsa_errors_quiet();
    snd_seq_t* seq = nullptr;
    // This handle is only a test and is closed again below; RtMidi opens its own.
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (err < 0) {
        why = std::string("no ALSA sequencer: ") + snd_strerror(err);
        return false;
    }
    snd_seq_close(seq);
    return true;
}

struct MidiPortOut::Rt {
    RtMidiOut out;
    Rt() : out(RtMidi::LINUX_ALSA, "zeltan") {}
};

std::unique_ptr<MidiPortOut> MidiPortOut::open(const std::string& name, std::string& why) {
    if (!midi_ports_available(why)) return nullptr;
    try {
        auto rt = std::make_unique<Rt>();
        std::vector<std::string> ports;
        for (unsigned i = 0, n = rt->out.getPortCount(); i < n; ++i) {
            ports.push_back(rt->out.getPortName(i));
        }
        int index = find_midi_port(ports, name);
        if (index < 0) {
            why = no_midi_port_message(ports, name);
            return nullptr;
        }
        rt->out.openPort(static_cast<unsigned>(index), "zeltan MIDI out");
        // The constructor is private, so make_unique cannot be used here.
        return std::unique_ptr<MidiPortOut>(new MidiPortOut(std::move(rt), ports[index]));
    } catch (const RtMidiError& e) {
        why = "cannot use the system's MIDI ports: " + e.getMessage();
        return nullptr;
    }
}

MidiPortOut::MidiPortOut(std::unique_ptr<Rt> rt, std::string port_name)
    : rt_(std::move(rt)), port_name_(std::move(port_name)) {}

// Defaulted here because unique_ptr needs the complete Rt to delete it, and the header only
// declares that type.
MidiPortOut::~MidiPortOut() = default;

void MidiPortOut::midi_message(const MidiMessage& message) {
    // An empty message is dropped along with stray bytes, and neither counts as a send error.
    if (message.kind == MidiKind::stray || message.bytes.empty()) return;
    try {
        rt_->out.sendMessage(message.bytes.data(), message.bytes.size());
    } catch (const RtMidiError&) {
        // A port that went away (a USB interface unplugged) costs its
        // messages, not the run.
        ++send_errors_;
    }
}

}  // namespace host
