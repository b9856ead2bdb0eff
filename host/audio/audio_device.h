// The sound card through SDL2 audio: stereo int16 at 48 kHz or whatever
// rate the device gives (the mixer then follows it). The CPU thread writes
// into an AudioRing and never waits; SDL's callback drains it. From machine
// time to the loudspeaker is at most kMaxLatencyMs: the device's own buffer
// plus the ring.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio_ring.h"
#include "host/audio/audio_sink.h"

namespace host {

class DeviceSink : public AudioSink {
  public:
    static constexpr int kMaxLatencyMs = 50;
    static constexpr int kDeviceFrames = 512;  // asked of SDL: about 11 ms at 48 kHz
    static constexpr int kMixerBlockMs = 5;    // how often the mixer writes

    // Opens the default output device; rate is asked for on entry and is
    // the device's on return (with exact_rate, SDL converts to the device's
    // own rate and rate stays). nullptr with the reason in why when there is
    // no audio device (SDL's audio does not start, no device opens, or the
    // driver is dummy, which plays nowhere). SDL's disk driver, which takes
    // the sound at a card's pace into a file, counts as a device. ALSA's own
    // error lines (no sound card) are kept off the terminal: why says it once.
    static std::unique_ptr<DeviceSink> open(int& rate, std::string& why, bool exact_rate = false);
    ~DeviceSink() override;
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    void write(const std::int16_t* stereo, std::size_t frames) override;
    void close() override;
    std::vector<std::string> problems() const override;

    const AudioRing& ring() const { return *ring_; }

  private:
    DeviceSink() = default;
    void start(std::uint32_t device, int rate, int device_frames);
    static void callback(void* self, std::uint8_t* stream, int len);

    std::uint32_t device_ = 0;
    int rate_ = 0;
    int device_frames_ = 0;
    std::unique_ptr<AudioRing> ring_;
    bool closed_ = false;
};

// The sound card opened when the run first makes use of the hardware
// (open()), rather than when the sink is made: the mixer writes from machine
// time 0 at a fixed rate, and frames before the device opens are dropped
// (they are silence: the program has not touched a sound chip yet).
class DeferredDeviceSink : public AudioSink {
  public:
    explicit DeferredDeviceSink(int rate) : rate_(rate) {}

    // Opens the device at the mixer's rate; false with the reason in why
    // (the sink then stays silent). Only the first call opens.
    bool open(std::string& why);
    bool tried() const { return tried_; }

    void write(const std::int16_t* stereo, std::size_t frames) override;
    void close() override;
    std::vector<std::string> problems() const override;
    // The device's once open; until then as a card that plays from the
    // start, so the mixer's blocks are the same with or without one.
    bool listened() const override { return !device_ || device_->listened(); }

  private:
    int rate_;
    bool tried_ = false;
    std::unique_ptr<AudioSink> device_;
};

// The lines the exit report gives for a ring's counts (none when all is well).
std::vector<std::string> ring_problems(const AudioRing& ring);

// The `device` sink: the sound card through SDL here (a build for another
// platform brings its own). exact_rate as for DeviceSink::open.
std::unique_ptr<AudioSink> open_sound_card(int& rate, std::string& why, bool exact_rate = false);

}  // namespace host
