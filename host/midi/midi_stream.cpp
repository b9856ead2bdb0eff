/*
 * Cuts a card's raw bytes into messages and hands each to the handler as soon as its last byte
 * arrives. feed() gathers bytes in pending_ while data_left_ counts down what is missing; emit()
 * sends them and resets both, but leaves running_ for the next message to reuse. finish() must be
 * called at the end of the stream, or a partial message is lost.
 */
#include "host/midi/midi_stream.h"

namespace host {

namespace {

// MIDI 1.0 status bytes the parser treats specially.
constexpr std::uint8_t kSysexStart = 0xF0;
constexpr std::uint8_t kSysexEnd = 0xF7;
constexpr std::uint8_t kFirstRealTime = 0xF8;
constexpr std::uint8_t kStatusBit = 0x80;

}  // namespace

int midi_data_length(std::uint8_t status) {
    if (status < kStatusBit) return 0;
    if (status < 0xF0) {
        std::uint8_t type = status & 0xF0;
        // The low four bits are the channel: C5h gives C0h and takes one data byte, 93h gives 90h
        // and takes two.
        return type == 0xC0 || type == 0xD0 ? 1 : 2;
    }
    switch (status) {
        case kSysexStart:
            return -1;
        case 0xF1:
            return 1;  // MIDI time code quarter frame
        case 0xF2:
            return 2;  // song position pointer
        case 0xF3:
            return 1;  // song select
        default:
            return 0;  // F4h, F5h undefined; F6h tune request; F7h; real time
    }
}

void MidiStream::emit(pc::Time t, MidiKind kind, bool running) {
    MidiMessage msg;
    msg.time = t;
    msg.kind = kind;
    msg.bytes = std::move(pending_);
    msg.running_status = running;
    pending_.clear();
    data_left_ = 0;
    pending_running_ = false;
    handler_(msg);
}

void MidiStream::emit_pending_as_stray() {
    if (pending_.empty()) return;
    // Bytes of a running-status message that never completed were sent
    // without the status the parser put in front of them.
    if (pending_running_) pending_.erase(pending_.begin());
    in_sysex_ = false;
    // Uses the time of the message's own last byte, so feed() must call this before it sets
    // last_time_ to the time of the interrupting byte.
    emit(last_time_, MidiKind::stray, false);
}

void MidiStream::feed(pc::Time t, std::uint8_t byte) {
    if (byte >= kFirstRealTime) {
        MidiMessage msg;
        msg.time = t;
        msg.kind = MidiKind::real_time;
        msg.bytes = {byte};
        handler_(msg);
        return;
    }
    if (byte & kStatusBit) {
        if (in_sysex_ && byte == kSysexEnd) {
            pending_.push_back(byte);
            in_sysex_ = false;
            emit(t, MidiKind::system_exclusive, false);
            return;
        }
        emit_pending_as_stray();
        last_time_ = t;
        if (byte == kSysexStart) {
            running_ = 0;
            pending_ = {byte};
            in_sysex_ = true;
            return;
        }
        if (byte == kSysexEnd) {
            running_ = 0;
            pending_ = {byte};
            emit(t, MidiKind::stray, false);
            return;
        }
        int length = midi_data_length(byte);
        bool common = byte >= 0xF0;
        running_ = common ? 0 : byte;
        pending_ = {byte};
        data_left_ = length;
        // Only F4h to F6h get here with length 0; no data byte will come to complete them, so they
        // go out at once.
        if (length == 0) emit(t, MidiKind::system_common, false);
        return;
    }
    // A data byte.
    last_time_ = t;
    if (in_sysex_) {
        pending_.push_back(byte);
        return;
    }
    if (pending_.empty()) {
        if (running_ == 0) {
            pending_ = {byte};
            emit(t, MidiKind::stray, false);
            return;
        }
        // Running status: after 90h 3Ch 40h, a lone 3Eh makes pending_ 90h 3Eh with one byte left,
        // and the next data byte completes the message.
        pending_ = {running_};
        data_left_ = midi_data_length(running_);
        pending_running_ = true;
    }
    pending_.push_back(byte);
    if (--data_left_ == 0) {
        bool running = pending_running_;
        MidiKind kind = pending_[0] >= 0xF0 ? MidiKind::system_common : MidiKind::channel;
        emit(t, kind, running);
    }
}

void MidiStream::finish() {
    emit_pending_as_stray();
}

}  // namespace host
