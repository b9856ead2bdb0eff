// `ZELTAN_MIDI_OUT=synth`: the embedded General MIDI synth, libfluidsynth
// playing a SoundFont, as one of the mixer's sound sources (the engine that
// calls libfluidsynth is one of each build: synth_engine.h).
//
// Timing: messages are queued with the machine time of their last byte.
// Rendering up to machine time t renders the synth up to the sample of each
// queued message (pc::sample_at at the synth's rate), applies the message
// there, and goes on to the sample at t. So a note sounds from the sample
// of its machine time whichever clock runs the machine, however the mixer
// slices its pulls and whichever thread renders; the same messages give the
// same samples. The synth computes sound in blocks of 64 frames and a
// message takes effect from the start of the next block, which puts an
// onset up to 64 frames (1.3 ms at 48 000 Hz) late, the same amount every
// run. A message older than what was already rendered is applied at once.
//
// Loading: open() only checks that the file is a SoundFont; the synth and
// its SoundFont (a GM set is over 100 MB, a fifth of a second to load) are
// loaded by the first message, so a run whose program never sends MIDI
// never pays for them. prepare() starts the load on a worker thread ahead
// of that (when the program looks for its MIDI card), so that the first
// message finds the synth ready instead of holding the CPU thread up; the
// first message waits for the worker if it is not done. Where the engine
// must be made on the thread that plays it (the web build), prepare()
// makes it there and then, at the card's first access rather than at the
// first note, and the first message takes it as it would the worker's.
// Either way the same messages give the same samples. Until loaded the
// synth is a source that has not started (every sample is 0). A load that
// fails leaves it silent, with the reason in error().
//
// Threads: natively the synth renders ahead of the CPU thread, on the
// worker that loaded it, so that the synth's time (a good part of a core in
// a dense passage) never delays the emulated machine and its timer
// interrupt. From the load on the worker owns the engine (libfluidsynth is
// called by one thread at a time) and runs the timing above on orders from
// the CPU thread, in the order they were given:
//
//   CPU thread                                 worker
//   midi_message(m)  --- message m -------->   queued
//   render_ahead(t)  --- render up to t --->   each queued message at or
//   render_until(t)  --- render up to t --->     before t: render to its
//                                                sample, apply; then to t
//   skip_to(frame)   --- skip to frame ---->   the next frame is `frame`
//                                              float frames -> limiter
//                                                -> int16 -> ring
//   render_until(t)  <-- the frames up to t, taken from the ring
//
// So the worker renders a frame only once every message at or before its
// time is known, and it renders the frames the CPU thread would have
// rendered itself from the same calls in the same order: the same samples
// at the same positions, whatever the worker's pace. The CPU thread keeps
// its own account of the orders (the messages not yet rendered to, where
// the render will be), so that skip_to and the catch-up below decide what
// they would decide rendering in the pulls. render_until(t) waits only for
// frames the worker has not got to yet: the mixer calls render_ahead(now)
// at every block and pulls the synth two blocks late (Mixer::kAheadBlocks),
// so the worker has 10 ms to render a block and the pull finds it ready.
// Messages do not wake the worker (the render that reaches them does),
// which keeps a message's cost on the CPU thread to a lock. At the end the
// destructor stops the worker between two chunks of its render (1024
// frames, a few ms at most) and joins it; a load under way is finished
// first.
//
// Where the engine must be made on the thread that plays it (the web
// build), or when opened with Rendering::in_pulls, no worker renders: the
// synth renders in render_until, on the calling thread (the CPU thread),
// and render_ahead returns false. Either way there is no fluidsynth audio
// driver, and fluidsynth's own log output is silenced (its errors come back
// through open()'s reason and error()).
//
// When nobody pulls (no audio output), queued messages would pile up: once
// the oldest is more than kMaxBehind older than the newest, the synth
// renders up to there by itself and keeps at most kMaxBehind of samples for
// a late pull, dropping (and counting) older ones, as the OPL2 does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/audio/audio_source.h"
#include "host/audio/limiter.h"
#include "host/midi/midi_stream.h"

namespace host {

class SynthEngine;

// The SoundFonts tried when none is named: the system's General MIDI
// default (Debian's alternative), then the file of fluid-soundfont-gm.
std::vector<std::string> default_soundfont_paths();
// The first of the paths that is an existing file; empty when none is.
std::string find_soundfont(const std::vector<std::string>& paths);

class MidiSynth : public AudioSource, public MidiMessageSink {
  public:
    static constexpr int kDefaultRate = 48000;
    static constexpr pc::Time kMaxBehind = 2 * pc::kClockHz;
    // Level: the synth's gain, and the limiter after it (ceiling in full
    // scale, release time). At fluidsynth's default gain (0.2) the loudest
    // of the openmsx songs peaks 2 dB over full scale; at 0.15 (2.5 dB less)
    // the set stays under it and the limiter only guards.
    static constexpr double kGain = 0.15;
    static constexpr float kCeiling = 0.98f;
    static constexpr double kReleaseMs = 200.0;

    // Where the samples are rendered once loaded: ahead, on the worker that
    // loaded the synth (where the engine may be made on any thread, else as
    // in_pulls), or in_pulls, on the thread that calls render_until (what
    // the synth benchmark measures, and the tests' reference).
    enum class Rendering { ahead, in_pulls };

    // A synth playing the SoundFont file at `rate` frames a second, or
    // nullptr with the reason in why.
    static std::unique_ptr<MidiSynth> open(const std::string& soundfont, int rate, std::string& why,
                                           Rendering rendering = Rendering::ahead);
    ~MidiSynth() override;
    MidiSynth(const MidiSynth&) = delete;
    MidiSynth& operator=(const MidiSynth&) = delete;

    int rate() const override { return rate_; }
    int channels() const override { return 2; }
    void render_until(pc::Time t, std::vector<std::int16_t>& out) override;
    bool render_ahead(pc::Time t) override;
    bool started() const override { return loaded_; }
    void skip_to(std::int64_t frame) override;
    // Never loads: messages are dropped.
    void unheard() override { unheard_ = true; }
    // Before its first message the synth has made no sound; each message
    // wakes the mixer. Once loaded it rests when every message and every
    // render ordered is done and the last second of it was quiet (no
    // sample beyond -72 dBFS: the notes and their reverb have died away).
    // It is still pulled at rest (the mixer's long blocks give the same
    // frames), so what its engine makes of a very slow attack is heard.
    bool at_rest() const override;
    void set_wake(std::function<void()> wake) override { wake_ = std::move(wake); }
    // Starts loading on a worker thread, unless loaded, loading or unheard.
    void prepare();

    void midi_message(const MidiMessage& message) override;

    // Frames rendered so far or ordered from the worker (handed out, kept
    // or dropped).
    std::int64_t rendered_frames() const { return position_; }
    std::uint64_t dropped_frames() const { return dropped_frames_; }
    // Messages not yet reached by a render.
    std::size_t queued() const { return pending_.size() - pending_head_; }
    // The limiter, once the worker has done all it was given.
    const Limiter& limiter();
    // The synth and its SoundFont are in memory (a message came).
    bool loaded() const { return loaded_; }
    // Loading began (prepare() or a message).
    bool load_started() const { return load_tried_; }
    // Whether the samples are rendered on the worker (once loaded).
    bool renders_on_worker() const { return threaded_; }
    // Why loading failed (after waiting for a load under way); empty when
    // it did not.
    const std::string& error();

  private:
    struct Renderer;
    struct Order;

    MidiSynth(std::string soundfont, int rate, bool threaded);

    // Loads the synth (or waits for the worker); false (the reason in
    // error_) when it cannot.
    bool load();
    // The worker: loads, then carries out orders until stopped.
    void work();
    // Hands an order to the renderer: carried out at once in pulls, queued
    // for the worker when it renders ahead.
    void order(Order o);
    // Orders a render up to t (messages up to t are no longer queued).
    void order_render(pc::Time t);
    // Takes the frames up to `end` from the renderer's output.
    void take(std::int64_t end, std::vector<std::int16_t>& out);
    // Under the shared mutex: drops the ring's frames before
    // discard_below, and gives back the room of those handed out.
    void discard_dropped();
    void compact_ring();

    std::string soundfont_;
    int rate_;
    bool threaded_;  // renders ahead on the worker once loaded
    std::thread worker_;
    bool load_tried_ = false;
    bool loaded_ = false;
    bool unheard_ = false;
    std::string error_;
    std::function<void()> wake_;

    // The CPU thread's account of the render, the same in both ways of
    // rendering: the times of the messages not yet rendered to, the frame
    // the renderer will be at once it carried out every order (position_),
    // the end of what render_until owes (owed_, the frames up to the
    // renders it or a catch-up ordered: not those ordered ahead), and the
    // next frame to hand out (taken_).
    std::vector<pc::Time> pending_;  // from pending_head_ on
    std::size_t pending_head_ = 0;
    std::int64_t position_ = 0;
    std::int64_t owed_ = 0;
    std::int64_t taken_ = 0;
    std::int64_t last_message_frame_ = -1;  // the frame of the latest message
    std::uint64_t dropped_frames_ = 0;
    std::vector<std::int16_t> held_;  // rendered in pulls, not handed out (interleaved)

    // The engine with its timing and limiter: the CPU thread's in pulls, the
    // worker's while it runs.
    std::unique_ptr<Renderer> renderer_;

    // Shared with the worker (under its mutex), made when loading starts:
    // a synth that never loads costs nothing more.
    struct Shared {
        std::mutex mutex;
        std::condition_variable work;   // the worker waits for orders
        std::condition_variable ready;  // the CPU thread waits for the load, frames, idleness
        std::vector<Order> orders;
        bool stop = false;
        bool load_done = false;
        bool busy = false;  // the worker carries out orders it took
        // The worker's output: frames up to ring_end (interleaved), the first
        // of them at ring[ring_head]; frames before discard_below are dropped.
        std::vector<std::int16_t> ring;
        std::size_t ring_head = 0;
        std::int64_t ring_end = 0;
        std::int64_t discard_below = 0;
        std::atomic<bool> stopping{false};  // read by the worker between chunks
    };
    std::unique_ptr<Shared> shared_;
};

}  // namespace host
