// A one-pole high-pass filter, y[n] = x[n] - x[n-1] + r y[n-1]: the
// coupling capacitor at a card's output, which passes no steady level.
// With r = exp(-2 pi fc / rate) the corner is at fc; a few hertz keep the
// whole audible band and let an offset die out within a fraction of a
// second. Plain doubles in a fixed order: the same input gives the same
// output on every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace pc {

// std::lround of a value within the 16-bit range (halves away from 0),
// without the library call, which would be most of a sample's filtering:
// the conversion truncates and the remainder, exact, says which way to go.
inline long round_half_away(double v) {
    const auto t = static_cast<long>(v);
    const double rest = v - static_cast<double>(t);
    // Without branches: which way a sample goes is as good as random.
    return t + static_cast<long>(rest >= 0.5) - static_cast<long>(rest <= -0.5);
}

class DcBlocker {
  public:
    DcBlocker(double corner_hz, int rate)
        : r_(std::exp(-2.0 * std::numbers::pi * corner_hz / rate)) {}

    double filter(double x) {
        double y = x - x_ + r_ * y_;
        x_ = x;
        y_ = y;
        return y;
    }
    // The same on 16-bit samples, rounded and saturated.
    std::int16_t filter(std::int16_t x) {
        double y = filter(static_cast<double>(x));
        return static_cast<std::int16_t>(round_half_away(std::clamp(y, -32768.0, 32767.0)));
    }

  private:
    double r_;
    double x_ = 0, y_ = 0;
};

}  // namespace pc
