// The MIDI byte stream leaving a card, cut into messages: every byte fed
// comes out in exactly one message (a status taken by running status is the
// one byte added) with the time of its last byte; channel messages have
// their data bytes, real-time ones are one byte. (A real-time byte inside a
// message goes out before it, so times need not rise from one message to
// the next.)
#include <vector>

#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "host/midi/midi_stream.h"

namespace fuzz {

void midi_stream(const std::uint8_t* data, std::size_t size) {
    std::vector<host::MidiMessage> got;
    host::MidiStream stream([&got](const host::MidiMessage& m) { got.push_back(m); });
    for (std::size_t i = 0; i < size; ++i) stream.feed(static_cast<pc::Time>(i), data[i]);
    stream.finish();
    std::size_t bytes = 0;
    for (const host::MidiMessage& m : got) {
        check(!m.bytes.empty(), "a message has bytes");
        check(m.time < static_cast<pc::Time>(size), "a message has the time of a byte fed");
        bytes += m.bytes.size() - (m.running_status ? 1 : 0);
        switch (m.kind) {
            case host::MidiKind::channel:
                check(m.status() >= 0x80 && m.status() < 0xF0,
                      "a channel message has a channel status");
                check(static_cast<int>(m.bytes.size()) == 1 + host::midi_data_length(m.status()),
                      "a channel message has its data bytes");
                break;
            case host::MidiKind::real_time:
                check(m.bytes.size() == 1 && m.status() >= 0xF8, "a real-time message is one byte");
                break;
            case host::MidiKind::system_exclusive:
                check(m.status() == 0xF0 && m.bytes.back() == 0xF7,
                      "system exclusive runs F0h..F7h");
                break;
            default:
                break;
        }
    }
    check(bytes == size, "every byte fed is in one message");
}

}  // namespace fuzz
