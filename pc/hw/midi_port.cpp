/*
 * Carries MIDI bytes out of a card to its listeners and into a card at cable speed. Output is
 * handed on at once; incoming bytes queue in MidiWire, where each delivery arms the event for the
 * next.
 */
#include "pc/hw/midi_port.h"

#include <algorithm>
#include <utility>

#include "pc/machine.h"

namespace pc {

MidiOut::Id MidiOut::connect(Listener listener) {
    Id id = next_id_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void MidiOut::disconnect(Id id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void MidiOut::send(Time t, std::uint8_t byte) {
    ++bytes_sent_;
    for (auto& [id, listener] : listeners_) listener(t, byte);
}

PortHandlers MidiPort::watched(PortHandlers h) {
    auto first = [this] {
        if (accessed_) return;
        accessed_ = true;
        // ready_ is emptied before the function runs, so it is called only once.
        if (ready_) std::exchange(ready_, nullptr)();
    };
    return {[first, in = std::move(h.in)](std::uint16_t port) {
                first();
                return in(port);
            },
            [first, out = std::move(h.out)](std::uint16_t port, std::uint8_t value) {
                first();
                out(port, value);
            }};
}

MidiWire::MidiWire(Machine& m, std::function<void(std::uint8_t)> arrive)
    : m_(m), arrive_(std::move(arrive)) {}

MidiWire::~MidiWire() {
    if (armed_) m_.scheduler().cancel(event_);
}

void MidiWire::push(std::uint8_t byte) {
    queue_.push_back(byte);
    if (armed_) return;
    // With the last arrival at 1000 us, a byte pushed at 1100 us is due at 1320 us, and one pushed
    // at 5000 us is due immediately.
    Time due = std::max(m_.now(), last_arrival_ + kByteTime);
    armed_ = true;
    event_ = m_.scheduler().schedule(due, [this, due] {
        armed_ = false;
        // Stores the planned time rather than the current one, so an event that runs late does not
        // delay the bytes behind it.
        last_arrival_ = due;
        deliver();
    });
}

void MidiWire::deliver() {
    std::uint8_t byte = queue_.front();
    queue_.pop_front();
    if (!queue_.empty()) {
        Time due = last_arrival_ + kByteTime;
        armed_ = true;
        event_ = m_.scheduler().schedule(due, [this, due] {
            armed_ = false;
            last_arrival_ = due;
            deliver();
        });
    }
    // Called last, when the queue and armed_ are settled, so arrive_ may itself push() more bytes.
    arrive_(byte);
}

}  // namespace pc
