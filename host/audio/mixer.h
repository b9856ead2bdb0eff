// The mixer: every 5 ms of machine time it pulls every sound source up to
// now, brings each to the output rate and to stereo, adds them with
// saturation and writes the frames to the sink.
//
// Timing: output frame n is the sound at machine time time_of_sample(n,
// out_rate), and source sample k at time_of_sample(k, source rate), for
// every source alike, counted from machine time 0 (a source that had to
// drop samples gives silence in their place, so its count stays right). A source's samples become
// final a little behind the time it rendered to (the speaker's band-limited steps, the resampler's
// filter), so the mixer writes a frame only once every source has given
// it: the output lags machine time by that small fixed amount and never
// holds a guessed sample. The event runs on the scheduler at whole
// multiples of the period, re-armed at due + period, so in virtual time
// the frames depend only on machine time, never on host time.
//
// Resampling: a source at another rate (the OPL2 at 49 716 Hz) goes
// through libsoxr's band-limited converter (its high quality recipe; the
// resampler benchmark compares the candidates), one converter per
// source kept for the whole run, so block edges leave no seams. A source
// at the output rate is taken sample for sample.
//
// A source that has not started (AudioSource::started) is neither pulled
// nor waited for; its lane begins when it starts.
//
// A source that renders ahead on a thread of its own (AudioSource::
// render_ahead: the General MIDI synth natively) is told the machine time
// at every block and pulled kAheadBlocks blocks late, up to the time it was
// given then: its thread has that long (10 ms) to render a block, so the
// pull finds the samples ready even when the host is busy, and the CPU
// thread does not wait for them. While such a source plays, the output
// lags machine time by those 10 ms (rather than by the 169 frames, 3.5 ms,
// of the OPL2's converter); the frames are the same, and in virtual time
// so is when each is written. flush() pulls it up to now, waiting for it.
//
// A source that falls more than kMaxLag behind the machine (it stopped
// rendering) no longer holds the others up: its missing frames are
// silence, and frames it gives later for times already written are
// dropped, so it stays on its own timeline.
//
// At rest: while every source is at rest (AudioSource::at_rest: nothing to
// hear until it wakes) and nobody listens to the sink (AudioSink::listened:
// the web page's audio context asleep), the blocks come every kRestPeriod
// instead of every kPeriod, which saves the CPU thread most of its wake-ups
// of an idle machine. Every source is still pulled up to now at each block
// and every frame written, so the frames are the same: the converter gives
// the same output however its input is cut into blocks. A source that wakes
// (a register write) brings the blocks back to kPeriod from the next
// multiple of kPeriod on, so a sound is written as soon as it would have
// been; so does a sink that is listened to again.
//
// Asleep: at rest, with nobody listening, a source that can sleep
// (AudioSource::can_sleep: the OPL2) is put to sleep, so that neither it
// nor its converter runs through a silence nobody hears; the others are
// pulled in the long blocks as above, and the output is held back as for
// a source that has not started. When a source wakes or the sink is
// listened to again, every sleeping source wakes with it and its lane
// starts afresh on the converter's grid, as a source that starts late: a
// sound after the rest is written at its time. Its frames are those of a
// chip that rested rather than ran through the silence (its envelope
// clock and its converter start again from where they stood), so they
// may differ from a listened run's by a little (the difference is
// measured in the mixer's tests). A listened sink, and so a recording,
// never sees a source asleep.
//
// Dormant: once every source sleeps (or has not started), the blocks stop
// altogether: each would only write silence nobody hears. The next wake
// (a source's write; nothing else can make the sink listened) first does
// what the blocks left out would have (their silence, in one piece, and
// their times for the sources that render ahead), then brings the blocks
// back at kPeriod: the frames are those of the long blocks, and an idle
// machine's CPU thread is not woken for sound at all.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/audio/audio_sink.h"
#include "host/audio/audio_source.h"
#include "pc/cpu/scheduler.h"
#include "pc/cpu/time.h"

namespace pc {
class Machine;
}

namespace host {

class Mixer {
  public:
    static constexpr pc::Time kPeriod = pc::time_from_ms(5);
    static constexpr pc::Time kRestPeriod = pc::time_from_ms(40);
    static constexpr pc::Time kMaxLag = pc::time_from_ms(100);
    // How many blocks late a source that renders ahead is pulled.
    static constexpr int kAheadBlocks = 2;

    Mixer(pc::Machine& m, AudioSink& sink, int out_rate = 48000);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The source is pulled from the next block on; it must outlive the mixer.
    void add_source(AudioSource& source);
    // One block: pulls every source up to now and writes what all have given.
    void mix();
    // At the end of a run: pulls every source up to now and writes every
    // frame up to now, silence where a source has not given it yet.
    void flush();

    int out_rate() const { return out_rate_; }
    // Frames written to the sink so far (the index of the next frame).
    std::int64_t frames_written() const { return written_; }

  private:
    struct Lane;
    // Blocks every `period` from its next multiple on.
    void arm(pc::Time period);
    // A source left rest.
    void wake();
    // Every sleeping source wakes; its lane starts again at the next block.
    void wake_sleepers();
    // Leaves the dormant state: does what the blocks left out would have.
    void rouse();
    // A block at t, for the sources that render ahead (ahead_times_).
    void note_block(pc::Time t);
    // Whether the lane's source has started (starting its lane if it just did).
    bool start(Lane& lane);
    void pull(Lane& lane, pc::Time t);
    void write_until(std::int64_t end);

    pc::Machine& m_;
    AudioSink& sink_;
    int out_rate_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::int64_t written_ = 0;
    std::vector<float> sum_;
    std::vector<std::int16_t> out_;
    pc::Scheduler::Id event_ = 0;
    pc::Time period_ = kPeriod;   // between blocks now: kPeriod, or kRestPeriod at rest
    bool dormant_ = false;        // no blocks, every source asleep or not started
    pc::Time dormant_since_ = 0;  // the block that found it so
    // What the sources' wake functions call: this mixer, while it lives.
    std::shared_ptr<Mixer*> self_ = std::make_shared<Mixer*>(this);
    // The machine times of the last kAheadBlocks blocks (at first, of the
    // start), the oldest at ahead_next_.
    std::array<pc::Time, kAheadBlocks> ahead_times_{};
    std::size_t ahead_next_ = 0;
};

}  // namespace host
