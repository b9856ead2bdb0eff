// A MIDI byte stream as it leaves a card's MIDI OUT, cut into complete
// messages for the back ends that want messages (the embedded synth, a
// system MIDI port, the Standard MIDI File recorder).
//
// The parser follows the MIDI 1.0 wire rules:
// - Channel messages (80h-EFh) take two data bytes, except program change
//   (Cn) and channel pressure (Dn), which take one. After one, more data
//   bytes reuse its status (running status) and make further messages.
// - System real-time bytes (F8h-FFh) are messages of their own wherever they
//   appear, even inside another message, which they leave untouched.
// - System exclusive runs from F0h to F7h. Any other status byte but a
//   real-time one ends it early.
// - System common messages (F1h-F7h) cancel running status.
// Bytes that make no complete message (data bytes with no status to run on,
// a message cut short by the next status, an unfinished system exclusive,
// a lone F7h) are handed on as a "stray" message, so that a recorder can keep
// every byte sent; players ignore them.
//
// Each message carries the machine time of its last byte: that is when a
// receiving instrument could act on it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/cpu/time.h"

namespace host {

enum class MidiKind { channel, system_exclusive, system_common, real_time, stray };

struct MidiMessage {
    pc::Time time = 0;
    MidiKind kind = MidiKind::stray;
    // The whole message, status first (also under running status); for a
    // system exclusive message F0h ... F7h.
    std::vector<std::uint8_t> bytes;
    // The status byte was not sent: it was taken from the message before.
    bool running_status = false;

    std::uint8_t status() const { return bytes.empty() ? 0 : bytes[0]; }
    bool operator==(const MidiMessage&) const = default;
};

// What a MIDI out back end takes: complete messages in time order.
class MidiMessageSink {
  public:
    virtual ~MidiMessageSink() = default;
    virtual void midi_message(const MidiMessage& message) = 0;
};

// Data bytes a status byte takes (channel and system common); -1 for a
// system exclusive start, 0 for real-time bytes and undefined statuses.
int midi_data_length(std::uint8_t status);

class MidiStream {
  public:
    using Handler = std::function<void(const MidiMessage&)>;

    explicit MidiStream(Handler handler) : handler_(std::move(handler)) {}

    // One byte sent at machine time t.
    void feed(pc::Time t, std::uint8_t byte);
    // The end of the stream: a message still being sent is handed on as
    // stray bytes with the time of its last byte.
    void finish();

  private:
    void emit(pc::Time t, MidiKind kind, bool running);
    void emit_pending_as_stray();

    Handler handler_;
    std::uint8_t running_ = 0;           // status for running status; 0: none
    std::vector<std::uint8_t> pending_;  // the message being received
    int data_left_ = 0;                  // data bytes it still needs (channel, common)
    bool in_sysex_ = false;
    bool pending_running_ = false;  // the pending message took running status
    pc::Time last_time_ = 0;        // of the last byte in pending_
};

}  // namespace host
