// `ZELTAN_MIDI_OUT=port:NAME`: the cards' MIDI output sent to a system MIDI
// port through RtMidi, each message as soon as its last byte was sent.
//
// Ports are those of the ALSA sequencer (which also shows hardware
// interfaces, software synths and, through a bridge, JACK's ports); the
// first whose name contains NAME, without regard to case, is opened. With
// no match the reason lists the ports there are. Stray bytes (see
// midi_stream.h) are not sent: a port takes whole messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/midi/midi_port_names.h"
#include "host/midi/midi_stream.h"

namespace host {

// Whether the ALSA sequencer can be opened, with the reason when not.
// RtMidi prints its own error text when it cannot, so the back ends ask
// first; this also keeps the ALSA library's error printing off the
// terminal, as the MIDI back ends say in their own words what failed.
bool midi_ports_available(std::string& why);

class MidiPortOut : public MidiMessageSink {
  public:
    // The port matching `name`, or nullptr with the reason in why.
    static std::unique_ptr<MidiPortOut> open(const std::string& name, std::string& why);
    ~MidiPortOut() override;
    MidiPortOut(const MidiPortOut&) = delete;
    MidiPortOut& operator=(const MidiPortOut&) = delete;

    void midi_message(const MidiMessage& message) override;
    const std::string& port_name() const { return port_name_; }
    std::uint64_t send_errors() const { return send_errors_; }

  private:
    struct Rt;
    MidiPortOut(std::unique_ptr<Rt> rt, std::string port_name);

    std::unique_ptr<Rt> rt_;
    std::string port_name_;
    std::uint64_t send_errors_ = 0;
};

}  // namespace host
