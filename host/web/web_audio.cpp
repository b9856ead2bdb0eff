// The `device` sink of the web build: the mixer's frames go into a
// single-producer, single-consumer ring in shared memory, and the page's
// AudioWorklet (web/audio_worklet.js) reads it at the AudioContext's rate.
//
// Lock-free: the worklet cannot take a lock. The CPU thread writes frames
// and then publishes its count (release); the worklet reads what is
// published and then publishes its own count. Both counts only grow (mod
// 2^32), so free space is capacity - (written - read). When the ring is
// full (the machine ran ahead, or the page is in the background) the newest
// frames are dropped and counted; where the worklet finds it empty it plays
// silence and counts an underrun, as the native sink does.
//
// Silence costs the page nothing: once the worklet has played a while of
// nothing louder than kQuietLevel, the page suspends its AudioContext (the
// browser's audio threads stop) and sets the ring's `asleep` word, which
// is also set from the start, before any context plays the ring. While it
// is set, the sink leaves out blocks no louder than that (nobody would
// hear them, and the ring stays empty rather than filling with silence),
// and the mixer, told that nobody listens, mixes in longer blocks while
// the chips rest; the first block with a sound in it goes into the ring,
// clears the word and wakes the page's waiter on it, which resumes the
// context. That block is the first the worklet plays on waking, so the
// start of a note is late by the context's resume time and never lost.
// The sink publishes the block before it reads the word, and the page sets
// the word before it looks at the frames not yet read (both sequentially
// consistent): either the sink sees the word and wakes the page, or the
// page sees the block and stays awake.
//
// kQuietLevel, 8 of 32768 (-72 dBFS), is above what an OPL2 at rest
// leaves (its silent operators read -1 or 0: a few units after the
// coupling) and far below any note: the attack of one passes it within a
// millisecond.
//
// The rate is fixed: the page opens its AudioContext at kRate.
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio_device.h"

namespace host {

namespace {

constexpr int kRate = 48000;
constexpr std::uint32_t kCapacityFrames = 8192;  // about 170 ms
// The loudest sample that counts as silence (web/audio_worklet.js has the same).
constexpr int kQuietLevel = 8;

// Layout read by the page and the worklet: six 32-bit words, then the
// samples.
struct SharedRing {
    std::atomic<std::uint32_t> written{0};    // frames, by the CPU thread
    std::atomic<std::uint32_t> read{0};       // frames, by the worklet
    std::atomic<std::uint32_t> underruns{0};  // by the worklet
    std::uint32_t capacity = kCapacityFrames;
    std::atomic<std::uint32_t> open{0};    // a sink writes into it
    std::atomic<std::uint32_t> asleep{1};  // set by the page, cleared by the sink
    std::int16_t samples[kCapacityFrames * 2] = {};
};

static_assert(offsetof(SharedRing, samples) == 24, "the page reads the samples from word 6 on");

SharedRing g_ring;

class WebAudioSink : public AudioSink {
  public:
    WebAudioSink() { g_ring.open.store(1, std::memory_order_release); }
    ~WebAudioSink() override { close(); }

    void write(const std::int16_t* stereo, std::size_t frames) override {
        SharedRing& r = g_ring;
        const bool sound = std::any_of(stereo, stereo + 2 * frames, [](std::int16_t s) {
            return s > kQuietLevel || s < -kQuietLevel;
        });
        if (!sound && r.asleep.load()) return;
        std::uint32_t w = r.written.load(std::memory_order_relaxed);
        std::uint32_t used = w - r.read.load(std::memory_order_acquire);
        std::size_t space = r.capacity - std::min(used, r.capacity);
        std::size_t n = std::min(frames, space);
        dropped_ += frames - n;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t slot = (w + i) % r.capacity;
            r.samples[2 * slot] = stereo[2 * i];
            r.samples[2 * slot + 1] = stereo[2 * i + 1];
        }
        r.written.store(w + static_cast<std::uint32_t>(n));
        if (sound && r.asleep.load() && r.asleep.exchange(0))
            emscripten_futex_wake(&r.asleep, INT_MAX);
    }
    // Asleep, silence is left out whatever its length; awake, it goes into
    // the ring as any frames do.
    void write_silence(std::size_t frames) override {
        if (!g_ring.asleep.load()) AudioSink::write_silence(frames);
    }
    void close() override { g_ring.open.store(0, std::memory_order_release); }
    bool listened() const override { return !g_ring.asleep.load(std::memory_order_relaxed); }
    std::vector<std::string> problems() const override {
        std::vector<std::string> lines;
        if (std::uint32_t u = g_ring.underruns.load())
            lines.push_back(std::to_string(u) + " audio underruns");
        if (dropped_ > 0) {
            lines.push_back(std::to_string(dropped_) +
                            " audio frames dropped (the machine ran ahead of the sound card)");
        }
        return lines;
    }

  private:
    std::uint64_t dropped_ = 0;
};

}  // namespace

// The page's context runs at kRate, the mixer's own rate: exact or not,
// the ring takes it as it is.
std::unique_ptr<AudioSink> open_sound_card(int& rate, std::string&, bool) {
    rate = kRate;
    return std::make_unique<WebAudioSink>();
}

}  // namespace host

extern "C" EMSCRIPTEN_KEEPALIVE void* zeltan_web_audio_ring() {
    return &host::g_ring;
}
