// A peak limiter for a stereo float stream (full scale 1): the gain drops at
// once to whatever keeps the louder side of a frame at the ceiling, and
// recovers towards 1 with a time constant of `release_ms`. No look-ahead and
// no state but the gain, so the same input gives the same output on every
// run, and no frame ever leaves above the ceiling: the samples never clip.
// Both sides share the gain, which keeps the stereo image.
#pragma once

#include <cstddef>

namespace host {

class Limiter {
  public:
    Limiter(int rate, float ceiling, double release_ms);

    // Limits `frames` interleaved left/right frames in place.
    void process(float* stereo, std::size_t frames);

    double gain() const { return gain_; }
    // Frames whose gain was below 1.
    std::size_t limited_frames() const { return limited_; }
    // The largest sample that came in, before limiting.
    double peak_in() const { return peak_in_; }

  private:
    double ceiling_;
    double release_;  // the share of the distance to 1 the gain recovers a frame
    double gain_ = 1.0;
    std::size_t limited_ = 0;
    double peak_in_ = 0.0;
};

}  // namespace host
