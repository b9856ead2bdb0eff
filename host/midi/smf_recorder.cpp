/*
 * Writes MIDI messages to a file as they arrive, as one track of timed events. The constructor
 * writes the headers with a zero track length, midi_message() appends a delta time and then its
 * event, and close() ends the track and goes back to fill in the length. Track data goes through
 * put(), which counts the bytes for that length. The first failure closes the file and keeps its
 * reason, and later calls then write nothing.
 */
#include "host/midi/smf_recorder.h"

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// Standard MIDI File chunk and event codes.
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kSysexEvent = 0xF0;
constexpr std::uint8_t kEscapeEvent = 0xF7;

// The low byte goes in the last place, so 1000 in two bytes comes out as 03 E8. Bits of v above n
// bytes are dropped.
void big_endian(std::uint8_t* out, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

}  // namespace

SmfRecorder::SmfRecorder(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = "cannot create " + path + ": " + std::strerror(errno);
        return;
    }
    // Header: format 0, one track, metrical division.
    std::uint8_t header[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    big_endian(header + 12, kTicksPerQuarter, 2);
    std::uint8_t track[8] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
        std::fwrite(track, 1, sizeof track, file_) != sizeof track) {
        fail("cannot write " + path);
        return;
    }
    // The length follows the 14 header bytes and the four letters MTrk, at offset 18. Both headers
    // bypass put(), so they stay out of track_bytes_.
    track_length_at_ = sizeof header + 4;
    std::uint8_t tempo[] = {0, kMeta, kMetaTempo, 3, 0, 0, 0};
    big_endian(tempo + 4, kMicrosecondsPerQuarter, 3);
    put(tempo, sizeof tempo);
}

SmfRecorder::~SmfRecorder() {
    close();
}

// A failed put() ends up here and sets file_ to null, so a caller must test file_ again before
// using it directly.
void SmfRecorder::fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void SmfRecorder::put(const std::uint8_t* data, std::size_t n) {
    if (!file_) return;
    if (std::fwrite(data, 1, n, file_) != n) {
        fail("cannot write " + path_ + ": " + std::strerror(errno));
        return;
    }
    track_bytes_ += static_cast<std::uint32_t>(n);
}

// The low seven bits go at the end of buf and higher groups before them, marked with the top bit:
// 200 becomes 81 48. Five bytes hold any 32-bit value.
void SmfRecorder::put_varlen(std::uint32_t v) {
    std::uint8_t buf[5];
    int n = 0;
    buf[4 - n++] = static_cast<std::uint8_t>(v & 0x7F);
    while (v >>= 7) buf[4 - n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    put(buf + 5 - n, static_cast<std::size_t>(n));
}

void SmfRecorder::put_delta(pc::Time t) {
    std::int64_t tick = pc::sample_at(t < 0 ? 0 : t, kTicksPerSecond);
    // Bytes from the two cards come in machine-time order; a late one is
    // kept in its place with no delta rather than moved.
    if (tick < last_tick_) tick = last_tick_;
    std::int64_t delta = tick - last_tick_;
    // A delta time holds at most 28 bits (about 37 hours at this division);
    // longer silences are bridged by empty escape events.
    constexpr std::int64_t kMaxDelta = 0x0FFFFFFF;
    while (delta > kMaxDelta) {
        put_varlen(static_cast<std::uint32_t>(kMaxDelta));
        put(kEscapeEvent);
        put(0);
        delta -= kMaxDelta;
    }
    put_varlen(static_cast<std::uint32_t>(delta));
    last_tick_ = tick;
}

void SmfRecorder::midi_message(const MidiMessage& message) {
    // Refusing an empty message also keeps size() - 1 below from wrapping around.
    if (!file_ || message.bytes.empty()) return;
    put_delta(message.time);
    const std::vector<std::uint8_t>& b = message.bytes;
    switch (message.kind) {
        case MidiKind::channel:
            put(b.data(), b.size());
            break;
        case MidiKind::system_exclusive:
            put(kSysexEvent);
            // The event code stands in for the message's first byte, so a message of six bytes is
            // written with length 5.
            put_varlen(static_cast<std::uint32_t>(b.size() - 1));
            put(b.data() + 1, b.size() - 1);
            break;
        case MidiKind::system_common:
        case MidiKind::real_time:
        case MidiKind::stray:
            put(kEscapeEvent);
            put_varlen(static_cast<std::uint32_t>(b.size()));
            put(b.data(), b.size());
            break;
    }
}

bool SmfRecorder::close() {
    if (!file_) return ok();
    std::uint8_t end[] = {0, kMeta, kMetaEndOfTrack, 0};
    put(end, sizeof end);
    if (!file_) return false;
    std::uint8_t length[4];
    big_endian(length, track_bytes_, 4);
    if (std::fseek(file_, track_length_at_, SEEK_SET) != 0 ||
        std::fwrite(length, 1, sizeof length, file_) != sizeof length) {
        fail("cannot write " + path_ + ": " + std::strerror(errno));
        return false;
    }
    if (std::fclose(file_) != 0) {
        // Cleared before fail(), which would otherwise close the same stream a second time.
        file_ = nullptr;
        fail("cannot write " + path_ + ": " + std::strerror(errno));
        return false;
    }
    file_ = nullptr;
    return true;
}

}  // namespace host
