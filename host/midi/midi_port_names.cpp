/*
 * Picks a port by a case-blind substring search and words the failure message for the MIDI input
 * and output code.
 */
#include "host/midi/midi_port_names.h"

#include <cctype>

namespace host {

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int find_midi_port(const std::vector<std::string>& ports, const std::string& wanted) {
    std::string w = lower(wanted);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // With ports "Midi Through" and "USB Piano", "piano" gives 1; if several match, the lowest
        // index wins.
        if (lower(ports[i]).find(w) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

std::string no_midi_port_message(const std::vector<std::string>& ports, const std::string& wanted) {
    std::string text = "no MIDI port matches \"" + wanted + "\"; ";
    if (ports.empty()) return text + "there are none";
    text += "ports:";
    for (std::size_t i = 0; i < ports.size(); ++i) text += (i ? ", " : " ") + ports[i];
    return text;
}

}  // namespace host
