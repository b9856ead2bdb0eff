// The native back ends a browser has no counterpart of: each opens with a
// reason, the caller says it once and goes on without it (MIDI out to none,
// no MIDI input), as it does on a machine without them.
#include <memory>
#include <string>
#include <vector>

#include "host/midi/midi_in.h"
#include "host/midi/midi_port_out.h"
#include "pc/dos/process.h"

namespace host {

namespace {
constexpr const char* kNoPorts = "a browser has no system MIDI ports";
}

bool midi_ports_available(std::string& why) {
    why = kNoPorts;
    return false;
}

struct MidiPortOut::Rt {};
std::unique_ptr<MidiPortOut> MidiPortOut::open(const std::string&, std::string& why) {
    why = kNoPorts;
    return nullptr;
}
MidiPortOut::~MidiPortOut() = default;
void MidiPortOut::midi_message(const MidiMessage&) {}

struct MidiIn::Rt {};
std::unique_ptr<MidiIn> MidiIn::open(pc::Machine&, const std::string&, std::string& why) {
    why = kNoPorts;
    return nullptr;
}
MidiIn::~MidiIn() = default;

}  // namespace host

namespace pc {

// No processes in a browser: the DOS shell cannot start, and says why.
int run_host_program(Machine&, const std::string&, const std::vector<std::string>&,
                     std::string* error_text) {
    if (error_text) *error_text = "there is no DOS shell in a browser";
    return -1;
}

}  // namespace pc
