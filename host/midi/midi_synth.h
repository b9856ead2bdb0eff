// `ZELTAN_MIDI_OUT=synth`: the embedded General MIDI synth, libfluidsynth
// playing a SoundFont, as one of the mixer's sound sources (the engine that
// calls libfluidsynth is one of each build: synth_engine.h).
//
// Timing: messages are queued with the machine time of their last byte.
// render_until(t) renders the synth up to the sample of each queued message
// (pc::sample_at at the synth's rate), applies the message there, and goes
// on to the sample at t. So a note sounds from the sample of its machine time
// whichever clock runs the machine and however the mixer slices its pulls;
// the same messages give the same samples. The synth computes sound in
// blocks of 64 frames and a message takes effect from the start of the next
// block, which puts an onset up to 64 frames (1.3 ms at 48 000 Hz) late, the
// same amount every run. A message older than what was already rendered is
// applied at once.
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
// first note, and the first message takes it as it would the worker's. Either way the
// same messages give the same samples. Until loaded the synth is a source
// that has not started (every sample is 0). A load that fails leaves it
// silent, with the reason in error().
//
// Apart from that load, everything runs on the calling thread (the CPU
// thread): no fluidsynth audio driver, no threads of its own, and
// fluidsynth's own log output is silenced (its errors come back through
// open()'s reason and error()).
//
// When nobody pulls (no audio output), queued messages would pile up: once
// the oldest is more than kMaxBehind older than the newest, the synth
// renders up to there by itself and keeps at most kMaxBehind of samples for
// a late pull, dropping (and counting) older ones, as the OPL2 does.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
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

    // A synth playing the SoundFont file at `rate` frames a second, or
    // nullptr with the reason in why.
    static std::unique_ptr<MidiSynth> open(const std::string& soundfont, int rate,
                                           std::string& why);
    ~MidiSynth() override;
    MidiSynth(const MidiSynth&) = delete;
    MidiSynth& operator=(const MidiSynth&) = delete;

    int rate() const override { return rate_; }
    int channels() const override { return 2; }
    void render_until(pc::Time t, std::vector<std::int16_t>& out) override;
    bool started() const override { return engine_ != nullptr; }
    void skip_to(std::int64_t frame) override;
    // Never loads: messages are dropped.
    void unheard() override { unheard_ = true; }
    // Starts loading on a worker thread, unless loaded, loading or unheard.
    void prepare();

    void midi_message(const MidiMessage& message) override;

    // Frames rendered so far (handed out, kept or dropped).
    std::int64_t rendered_frames() const { return next_frame_; }
    std::uint64_t dropped_frames() const { return dropped_frames_; }
    std::size_t queued() const { return queue_.size(); }
    const Limiter& limiter() const { return limiter_; }
    // The synth and its SoundFont are in memory (a message came).
    bool loaded() const { return engine_ != nullptr; }
    // Loading began (prepare() or a message).
    bool load_started() const { return load_tried_; }
    // Why loading failed (after waiting for a load under way); empty when
    // it did not.
    const std::string& error();

  private:
    MidiSynth(std::string soundfont, int rate);

    // Loads the synth (or waits for the worker); false (the reason in
    // error_) when it cannot.
    bool load();
    // Makes the synth into built_, or sets error_ (on the worker, or on the
    // CPU thread when nothing was prepared).
    void build();
    void advance(pc::Time t);
    void render_to(std::int64_t frame);
    void apply(const MidiMessage& message);

    std::string soundfont_;
    std::unique_ptr<SynthEngine> engine_;  // null until loaded
    std::unique_ptr<SynthEngine> built_;   // the worker's, until load() takes it
    std::thread loader_;
    bool load_tried_ = false;
    bool unheard_ = false;
    std::string error_;
    int rate_;
    std::deque<MidiMessage> queue_;
    std::int64_t next_frame_ = 0;
    std::vector<std::int16_t> held_;  // rendered, not yet handed out (interleaved)
    std::vector<float> scratch_;
    Limiter limiter_;
    std::uint64_t dropped_frames_ = 0;
};

}  // namespace host
