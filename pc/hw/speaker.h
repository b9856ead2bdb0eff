// The PC speaker: PIT channel 2's output, gated by port 61h, rendered as
// band-limited int16 mono audio.
//
// What the cone follows is the speaker data bit (61h bit 1) AND channel 2's
// output. The channel counts only while its gate (61h bit 0) is high and a
// count has been loaded since its last control word; otherwise its output
// stays high. In mode 3 the output is a square wave of 1 193 182 / divisor
// Hz (high for the first, longer half of an odd count); in mode 2 it drops
// for one input clock each period; other modes are taken as a steady high
// output (one-shot edges are not modelled). A count written while mode 3
// runs takes effect at the end of the current half cycle, so a tone changes
// pitch without a gap; in mode 2 at the end of the current period.
//
// Rendering: each edge of that two-level signal is placed at its exact
// machine time as a band-limited step (the integral of a Kaiser-windowed
// sinc, cut off below half the output rate), so a tone near or above the
// Nyquist frequency does not alias into the audible range. A one-pole DC
// blocker (5 Hz) follows, as the speaker itself cannot hold a level: the
// speaker at rest is silence, whichever level it rests at. Every change
// first renders up to the machine time of the change, then applies it. A
// sample becomes final once no later edge can reach it, that is
// kKernelHalf samples behind the time rendered to.
//
// Observer: called with (time, divisor, on) whenever what the speaker
// sounds changes, "on" meaning it plays a tone. The port writes of one tone
// change (61h, 43h, the two bytes of the count) come a few microseconds
// apart and pass through passing states; changes closer together than
// kCoalesce are reported once, at the time of the first, with the state
// they leave (so a tone start is one report, "807 on", not "1331 on" for
// the old count first). A burst that ends where it began is not reported.
//
// Everything runs on the CPU thread: the PIT and port 61h call in at their
// writes, the mixer calls pull() from a scheduler event or the host loop.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "pc/cpu/scheduler.h"
#include "pc/cpu/time.h"

namespace pc {

class Machine;

struct SpeakerOptions {
    int rate = 48000;          // output samples a second
    int amplitude = 6000;      // peak of a steady square wave, in int16 units
    bool render_audio = true;  // false: follow the state and report it, render nothing
    // Final samples kept for pull() before the oldest are dropped (a run
    // with no mixer pulling must not grow without bound); 0: rate x 4.
    std::size_t max_buffered = 0;
};

class Speaker {
  public:
    using Observer = std::function<void(Time t, std::uint32_t divisor, bool on)>;

    static constexpr int kKernelHalf = 16;  // samples on each side of an edge
    static constexpr Time kCoalesce = time_from_us(20);

    explicit Speaker(Machine& m, SpeakerOptions options = {});
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    int rate() const { return opt_.rate; }
    // Renders every edge before machine time t. A t before the time already
    // rendered to does nothing; a change that comes later than a t rendered
    // ahead of the machine is applied at that t.
    void render_to(Time t);
    // Renders up to now and moves up to `max` final samples into `out`.
    std::size_t pull(std::int16_t* out, std::size_t max);
    std::size_t available() const { return ready_.size(); }
    // Index of the next sample pull() gives (sample n is at machine time
    // time_of_sample(n, rate)).
    std::int64_t next_sample() const { return next_out_sample_; }
    std::uint64_t samples_dropped() const { return dropped_; }

    void set_observer(Observer o) { observer_ = std::move(o); }
    // Called after every write to the speaker's ports (61h, channel 2's
    // control word and count): what may start a tone. Empty: none.
    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }
    // SpeakerOptions::render_audio, for a run that learns only after making
    // the machine that nobody listens.
    void set_render_audio(bool on) { opt_.render_audio = on; }

    // The speaker's state now.
    bool on() const;
    // No tone, no step still to come, and every sample of the last
    // kSettledSpan, as far as rendered, and from here on until the next port
    // write rounds to 0: whoever holds some of the last samples back may
    // take them for silence.
    bool settled() const;
    static constexpr Time kSettledSpan = time_from_ms(100);
    std::uint32_t divisor() const { return pending_ ? pending_divisor_ : divisor_; }

  private:
    struct Wave {
        Time period = 0;
        Time high = 0;  // length of the high part of each period
    };
    Wave wave() const;
    bool counting_wave() const;
    bool level_at(Time t) const;
    Time next_edge(Time from) const;
    Time next_boundary(Time from) const;
    void apply_pending();
    void step_to(Time t, bool level);
    void settle(Time t);
    void finalize(std::int64_t end_sample);
    // No step waits, the level is the DC blocker's last input, and its
    // output, which then only decays, is under y.
    bool blocker_under(double y) const;
    void note_change(Time t);
    void flush_report();
    void build_kernel();
    double step_shape(double tau) const;

    void on_port61(std::uint8_t old_value, std::uint8_t value);
    void on_control(std::uint8_t mode);
    void on_count(std::uint32_t divisor);

    Machine& m_;
    SpeakerOptions opt_;

    // Signal state.
    bool gate_ = false;
    bool data_ = false;
    std::uint8_t mode_ = 3;
    bool counting_ = true;  // a count loaded since the last control word
    std::uint32_t divisor_ = 0;
    Time origin_ = 0;       // start of a period of the running wave
    bool pending_ = false;  // a count waiting for the end of a half cycle / period
    std::uint32_t pending_divisor_ = 0;
    Time pending_at_ = 0;
    bool level_ = false;  // level of the rendered signal at rendered_to_
    Time rendered_to_ = 0;

    // Band-limited step table: the normalised step at kPhases points per
    // sample from -kKernelHalf - 1 to kKernelHalf + 1.
    static constexpr int kPhases = 256;
    std::vector<double> step_table_;

    // Rendering: per-sample differences of the signal from base_sample_ on,
    // integrated as samples become final.
    std::deque<std::int64_t> diff_;
    std::int64_t base_sample_ = 0;
    std::int64_t acc_ = 0;  // integrated level, in 1/65536 of an output unit
    double hp_x_ = 0, hp_y_ = 0, hp_r_ = 0;
    double settled_level_ = 0;  // the blocker's output under which settled() holds
    std::deque<std::int16_t> ready_;
    std::int64_t next_out_sample_ = 0;
    std::uint64_t dropped_ = 0;

    // Reporting.
    Observer observer_;
    std::function<void()> wake_;
    bool reported_on_ = false;
    std::uint32_t reported_divisor_ = 0;
    bool burst_open_ = false;
    Time burst_time_ = 0;
    Scheduler::Id burst_event_ = 0;
};

}  // namespace pc
