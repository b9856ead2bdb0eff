// Choosing a system MIDI port by name (`port:NAME` of ZELTAN_MIDI_OUT and
// ZELTAN_MIDI_IN), and the message when none matches.
#pragma once

#include <string>
#include <vector>

namespace host {

// Index of the first port whose name contains `wanted` without regard to
// case, or -1. An empty `wanted` matches the first port.
int find_midi_port(const std::vector<std::string>& ports, const std::string& wanted);
// "no MIDI port matches NAME; ports: A, B" (or "there are none").
std::string no_midi_port_message(const std::vector<std::string>& ports, const std::string& wanted);

}  // namespace host
