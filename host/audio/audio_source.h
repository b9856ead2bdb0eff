// What the mixer takes sound from: a device or synth that renders
// everything up to a machine time, on the CPU thread when pulled (or ahead,
// on a thread of its own: render_ahead). Sources render from what was
// written at machine time t at the sample for t, so the same run gives the
// same samples in both clock modes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/cpu/time.h"

namespace host {

class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Native sample rate and channel count (1 mono, 2 interleaved stereo).
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Appends to out every sample up to machine time t that was not handed
    // out before (interleaved frames when stereo).
    virtual void render_until(pc::Time t, std::vector<std::int16_t>& out) = 0;

    // A source that has not started has made no sound yet (every sample so
    // far is 0): the mixer neither pulls nor waits for it, and costs
    // nothing for it. Once started it stays started.
    virtual bool started() const { return true; }
    // The next sample handed out is sample `index` (a frame index when
    // stereo); the ones before it are never asked for. The mixer calls it
    // once, when a source that was not started starts.
    virtual void skip_to(std::int64_t) {}
    // Machine time has reached t. A source that renders on a thread of its
    // own (the General MIDI synth, natively) may render up to t from now
    // on, ahead of the pull that takes those samples, and says so by
    // returning true; the mixer then pulls it a few blocks late (up to the
    // time of an earlier block: Mixer::kAheadBlocks), so that its samples
    // are ready when pulled and the CPU thread does not wait for them. The
    // samples stay the same: only when they are handed out changes. The
    // mixer calls it at every block for a source that has started.
    virtual bool render_ahead(pc::Time) { return false; }
    // Nobody will ever pull this source (the sound goes nowhere): it may
    // stop making sound at all.
    virtual void unheard() {}
    // At rest: nothing to hear from it (silence, or a level far below
    // hearing) until it calls the function given to set_wake, which it does
    // on the CPU thread at whatever may make it sound (a register or port
    // write, a message). A source that cannot tell is never at rest. The
    // mixer, while every source rests and nobody listens to the sink, pulls
    // in fewer, longer blocks (the same frames) and is woken back.
    virtual bool at_rest() const { return false; }
    // The function to call when the source leaves rest; empty: none.
    virtual void set_wake(std::function<void()>) {}
    // Whether the source can sleep through a rest that nobody listens to:
    // asleep, it renders nothing and keeps nothing, its sample count runs
    // on with machine time and its state stays as it came to rest; the
    // mixer puts it to sleep only at rest, and wakes it (set_asleep(false))
    // when it wakes or the sink is listened to again, then takes its
    // samples from its next sample on as from a source that just started.
    virtual bool can_sleep() const { return false; }
    virtual void set_asleep(bool) {}
};

}  // namespace host
