/*
 * Carries one gain from frame to frame and call to call: recover a little, cut if needed, then
 * scale.
 */
#include "host/audio/limiter.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// Closer to 1 than this the gain is 1 (a step of -120 dB).
constexpr double kUnity = 1e-6;

}  // namespace

// At 48000 Hz and 100 ms, release_ is 1 - exp(-1/4800), about 0.00021.
Limiter::Limiter(int rate, float ceiling, double release_ms)
    : ceiling_(ceiling), release_(1.0 - std::exp(-1000.0 / (release_ms * rate))) {}

void Limiter::process(float* stereo, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        float* f = stereo + 2 * i;
        double peak = std::max(std::fabs(f[0]), std::fabs(f[1]));
        peak_in_ = std::max(peak_in_, peak);
        gain_ += (1.0 - gain_) * release_;
        // Recovery alone only creeps towards 1; this ends the scaling and counting.
        if (1.0 - gain_ < kUnity) gain_ = 1.0;
        // Checked after recovery, so the raised gain cannot overshoot: peak 1.8, ceiling 0.9 gives
        // 0.5.
        if (peak * gain_ > ceiling_) gain_ = ceiling_ / peak;
        if (gain_ < 1.0) {
            ++limited_;
            f[0] = static_cast<float>(f[0] * gain_);
            f[1] = static_cast<float>(f[1] * gain_);
        }
    }
}

}  // namespace host
