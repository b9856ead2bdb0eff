// The synth's peak limiter: quiet input passes untouched, nothing leaves
// above the ceiling however loud the input, both sides share one gain, and
// the gain comes back to 1 after the release time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/audio/limiter.h"

namespace {

constexpr int kRate = 48000;
constexpr float kCeiling = 0.9f;

// `frames` stereo frames of a 440 Hz sine, left at amplitude `left`, right
// at half of it.
std::vector<float> sine(std::size_t frames, float left) {
    std::vector<float> v(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float s = std::sin(2 * std::numbers::pi_v<float> * 440.0f * static_cast<float>(i) / kRate);
        v[2 * i] = left * s;
        v[2 * i + 1] = 0.5f * left * s;
    }
    return v;
}

TEST(Limiter, KeepsEveryFrameUnderTheCeilingAndSharesTheGain) {
    struct Case {
        const char* name;
        float amplitude;
        bool touched;
    };
    for (const Case& c : {Case{"quiet", 0.5f, false}, Case{"at the ceiling", kCeiling, false},
                          Case{"twice too loud", 1.8f, true}, Case{"eight times", 8.0f, true}}) {
        SCOPED_TRACE(c.name);
        host::Limiter limiter(kRate, kCeiling, 200.0);
        std::vector<float> in = sine(kRate / 10, c.amplitude), out = in;
        limiter.process(out.data(), out.size() / 2);
        EXPECT_EQ(limiter.limited_frames() > 0, c.touched);
        EXPECT_NEAR(limiter.peak_in(), c.amplitude, 1e-3);
        for (std::size_t i = 0; i < out.size(); i += 2) {
            ASSERT_LE(std::fabs(out[i]), kCeiling) << i;
            if (!c.touched) {
                ASSERT_EQ(out[i], in[i]) << i;
                ASSERT_EQ(out[i + 1], in[i + 1]) << i;
            } else if (in[i] != 0.0f) {
                ASSERT_NEAR(out[i + 1] / out[i], 0.5f, 1e-4) << i;  // the image holds
            }
        }
    }
}

TEST(Limiter, GainRecoversAfterTheBurstWithinItsReleaseTime) {
    host::Limiter limiter(kRate, kCeiling, 100.0);
    std::vector<float> burst = sine(kRate / 50, 4.0f);
    limiter.process(burst.data(), burst.size() / 2);
    const double low = limiter.gain();
    EXPECT_LT(low, 0.3);
    std::vector<float> quiet = sine(kRate / 10, 0.1f);  // one release time
    limiter.process(quiet.data(), quiet.size() / 2);
    EXPECT_NEAR(limiter.gain(), 1.0 - (1.0 - low) / std::numbers::e, 0.01);
    std::vector<float> later = sine(2 * kRate, 0.1f), copy = later;  // twenty release times
    limiter.process(later.data(), later.size() / 2);
    EXPECT_EQ(limiter.gain(), 1.0);
    // Back at unity, the tail passes untouched.
    const std::size_t tail = later.size() - 2 * kRate / 10;
    EXPECT_TRUE(std::equal(later.begin() + static_cast<std::ptrdiff_t>(tail), later.end(),
                           copy.begin() + static_cast<std::ptrdiff_t>(tail)));
}

}  // namespace
