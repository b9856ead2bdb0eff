// What the mixer takes sound from: a device or synth that renders, on the
// CPU thread, everything up to a machine time. Sources render from what was
// written at machine time t at the sample for t, so the same run gives the
// same samples in both clock modes.
#pragma once

#include <cstdint>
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
};

}  // namespace host
