// `ZELTAN_MIDI_OUT=smf:FILE`: every MIDI byte the cards send, recorded with
// its machine time as a format 0 Standard MIDI File.
//
// Timing: 1000 ticks per quarter note at a tempo of 500 000 us per quarter
// (the file's default of 120 beats a minute, also written as a tempo event),
// so one tick is 500 us, finer than a byte on the MIDI cable (320 us) is
// worth rounding to beyond. Tick 0 is machine time 0, the start of the run;
// an event's tick is its machine time rounded down, so delta times add up to
// the machine times without drift.
//
// Events: channel messages with their status written out in full;
// system exclusive messages as F0h events; system common and real-time
// bytes, and stray bytes that made no complete message, as F7h escape
// events, so that every byte sent is in the file in its order. The file is
// written as the run goes and finished (end of track, chunk length) by
// close(), which the host calls at the end of the run however it ended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/midi/midi_stream.h"

namespace host {

class SmfRecorder : public MidiMessageSink {
  public:
    static constexpr int kTicksPerQuarter = 1000;
    static constexpr int kMicrosecondsPerQuarter = 500'000;
    static constexpr std::int64_t kTicksPerSecond =
        std::int64_t{kTicksPerQuarter} * 1'000'000 / kMicrosecondsPerQuarter;

    // Creates the file; on failure ok() is false and error() says why.
    explicit SmfRecorder(const std::string& path);
    ~SmfRecorder() override;
    SmfRecorder(const SmfRecorder&) = delete;
    SmfRecorder& operator=(const SmfRecorder&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    void midi_message(const MidiMessage& message) override;
    // Writes the end of the track and the chunk length and closes the file.
    // Returns false (with error()) when a write failed.
    bool close();

  private:
    void put(const std::uint8_t* data, std::size_t n);
    void put(std::uint8_t b) { put(&b, 1); }
    void put_varlen(std::uint32_t v);
    void put_delta(pc::Time t);
    void fail(const std::string& what);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::string error_;
    std::int64_t last_tick_ = 0;
    std::uint32_t track_bytes_ = 0;  // bytes of the track chunk's data so far
    long track_length_at_ = 0;       // file offset of the track chunk's length
};

}  // namespace host
