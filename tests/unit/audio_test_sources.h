// Sound sources and a sink for the audio tests: a sine of any rate and
// channel count rendered by machine time, a steady level, and a sink that
// keeps every frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/audio/audio_sink.h"
#include "host/audio/audio_source.h"
#include "pc/cpu/time.h"

namespace testing_audio {

// Channel c sounds freq x (1 + c / 2) at amplitude amp, from sample 0 on.
class SineSource : public host::AudioSource {
  public:
    SineSource(int rate, int channels, double freq, double amp)
        : rate_(rate), channels_(channels), freq_(freq), amp_(amp) {}
    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    void render_until(pc::Time t, std::vector<std::int16_t>& out) override {
        ++pulls;
        for (std::int64_t end = pc::sample_at(t, rate_); next_ < end; ++next_) {
            for (int c = 0; c < channels_; ++c) {
                out.push_back(next_ < silent_until ? std::int16_t{0} : value(next_, rate_, c));
            }
        }
    }
    bool started() const override { return begun; }
    void skip_to(std::int64_t index) override { next_ = index; }
    // The ideal signal at sample n of a stream at `rate`.
    double ideal(std::int64_t n, int rate, int c) const {
        return amp_ * std::sin(2 * std::numbers::pi * freq_ * (1 + c / 2.0) *
                               static_cast<double>(n) / rate);
    }

    // Samples before this one are 0; started() gives `begun`.
    std::int64_t silent_until = 0;
    bool begun = true;
    int pulls = 0;

  private:
    std::int16_t value(std::int64_t n, int rate, int c) const {
        return static_cast<std::int16_t>(std::lrint(ideal(n, rate, c)));
    }
    int rate_, channels_;
    double freq_, amp_;
    std::int64_t next_ = 0;
};

// A steady level at the output rate; stalls (gives nothing) while stalled.
class LevelSource : public host::AudioSource {
  public:
    explicit LevelSource(std::int16_t level, int rate = 48000) : level_(level), rate_(rate) {}
    int rate() const override { return rate_; }
    int channels() const override { return 1; }
    void render_until(pc::Time t, std::vector<std::int16_t>& out) override {
        if (stalled) return;
        for (std::int64_t end = pc::sample_at(t, rate_); next_ < end; ++next_)
            out.push_back(level_);
    }
    bool stalled = false;

  private:
    std::int16_t level_;
    int rate_;
    std::int64_t next_ = 0;
};

class CaptureSink : public host::AudioSink {
  public:
    void write(const std::int16_t* stereo, std::size_t frames) override {
        samples.insert(samples.end(), stereo, stereo + 2 * frames);
    }
    void close() override { closed = true; }
    std::size_t frames() const { return samples.size() / 2; }
    std::int16_t at(std::size_t frame, int c) const { return samples[frame * 2 + c]; }
    std::vector<std::int16_t> samples;
    bool closed = false;
};

}  // namespace testing_audio
