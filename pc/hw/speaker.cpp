#include "pc/hw/speaker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pc/hw/dc_blocker.h"
#include "pc/hw/pit.h"
#include "pc/machine.h"

namespace pc {

namespace {

// Port 61h bits (system control port B).
constexpr std::uint8_t kGateBit = 0x01;  // timer 2 gate
constexpr std::uint8_t kDataBit = 0x02;  // speaker data

// The band-limiting filter: a windowed sinc whose half-width leaves one
// sample of the table's margin on each side, cut off at 0.41 of the output
// rate. With a Kaiser window of beta 8 (about 80 dB stop band) its
// transition band of about 0.17 of the rate ends just below half the rate.
constexpr double kCutoff = 0.41;
constexpr double kKaiserBeta = 8.0;
constexpr double kWindowHalf = Speaker::kKernelHalf - 1;

// The DC blocker's corner frequency.
constexpr double kDcBlockHz = 5.0;

// Fixed-point scale of the integrated signal: 1/65536 of an output unit.
constexpr int kFracBits = 16;

double bessel_i0(double x) {
    // Power series of the modified Bessel function of the first kind.
    double sum = 1.0, term = 1.0, half = x / 2.0;
    for (int k = 1; k < 50; ++k) {
        term *= half / k;
        sum += term * term;
        if (term * term < sum * 1e-17) break;
    }
    return sum;
}

// window_norm: bessel_i0(kKaiserBeta), the window's value at its centre.
double impulse(double tau, double window_norm) {
    if (std::fabs(tau) >= kWindowHalf) return 0.0;
    double x = 2.0 * kCutoff * tau;
    double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    double u = tau / kWindowHalf;
    double window = bessel_i0(kKaiserBeta * std::sqrt(1.0 - u * u)) / window_norm;
    return 2.0 * kCutoff * sinc * window;
}

Time floor_mod(Time a, Time b) {
    Time r = a % b;
    return r < 0 ? r + b : r;
}

bool is_square_mode(std::uint8_t mode) {
    return (mode & 3) == 3;
}  // modes 3 and 7
bool is_rate_mode(std::uint8_t mode) {
    return (mode & 3) == 2;
}  // modes 2 and 6

}  // namespace

Speaker::Speaker(Machine& m, SpeakerOptions options) : m_(m), opt_(options) {
    if (opt_.max_buffered == 0) opt_.max_buffered = static_cast<std::size_t>(opt_.rate) * 4;
    build_kernel();
    hp_r_ = std::exp(-2.0 * std::numbers::pi * kDcBlockHz / opt_.rate);
    // The blocker's output only decays after the last step: under this, it
    // was under half a unit kSettledSpan ago already.
    settled_level_ = 0.5 * std::pow(hp_r_, static_cast<double>(sample_at(kSettledSpan, opt_.rate)));

    Time now = m_.now();
    std::uint8_t v = m_.system_control().value();
    gate_ = v & kGateBit;
    data_ = v & kDataBit;
    mode_ = m_.pit().mode(2);
    divisor_ = m_.pit().divisor(2);
    origin_ = now;
    rendered_to_ = now;
    level_ = level_at(now);
    // The stream starts a kernel's half before now, so the first edge's
    // taps all land in it.
    base_sample_ = sample_at(now, opt_.rate) - kKernelHalf;
    next_out_sample_ = base_sample_;
    acc_ = level_ ? (static_cast<std::int64_t>(2 * opt_.amplitude) << kFracBits) : 0;
    hp_x_ = static_cast<double>(acc_) / (1 << kFracBits);
    reported_on_ = on();
    reported_divisor_ = divisor();

    m_.pit().on_channel2_divisor = [this](std::uint32_t d) { on_count(d); };
    m_.pit().on_channel2_control = [this](std::uint8_t mode) { on_control(mode); };
    m_.system_control().on_change = [this](std::uint8_t o, std::uint8_t n) { on_port61(o, n); };
}

Speaker::~Speaker() {
    m_.pit().on_channel2_divisor = nullptr;
    m_.pit().on_channel2_control = nullptr;
    m_.system_control().on_change = nullptr;
    if (burst_open_) m_.scheduler().cancel(burst_event_);
}

void Speaker::build_kernel() {
    // The step is the running integral of the impulse, normalised so that
    // it goes from exactly 0 to exactly 1: every edge then adds exactly its
    // height to the integrated signal, which never drifts.
    const int points = (2 * kKernelHalf + 2) * kPhases + 1;
    const int sub = 8;  // trapezoid steps per table point
    const double h = 1.0 / (kPhases * sub);
    step_table_.assign(static_cast<std::size_t>(points), 0.0);
    // Each trapezoid's right end is the next one's left end (the same tau,
    // so the same value): one evaluation per step.
    const double norm = bessel_i0(kKaiserBeta);
    double tau = -kKernelHalf - 1.0, sum = 0.0;
    double left = impulse(tau, norm);
    for (int k = 1; k < points; ++k) {
        for (int s = 0; s < sub; ++s) {
            double right = impulse(tau + h, norm);
            sum += 0.5 * (left + right) * h;
            tau += h;
            left = right;
        }
        step_table_[static_cast<std::size_t>(k)] = sum;
    }
    for (double& x : step_table_) x /= sum;
}

double Speaker::step_shape(double tau) const {
    double pos = (tau + kKernelHalf + 1.0) * kPhases;
    if (pos <= 0.0) return 0.0;
    auto last = static_cast<double>(step_table_.size() - 1);
    if (pos >= last) return 1.0;
    auto i = static_cast<std::size_t>(pos);
    double f = pos - static_cast<double>(i);
    return step_table_[i] + f * (step_table_[i + 1] - step_table_[i]);
}

Speaker::Wave Speaker::wave() const {
    Wave w;
    w.period = time_from_pit_clocks(divisor_);
    if (is_square_mode(mode_)) {
        // An odd count stays high one input clock longer than low.
        w.high = time_from_pit_clocks((divisor_ + 1) / 2);
    } else if (is_rate_mode(mode_)) {
        w.high = time_from_pit_clocks(divisor_ - 1);
    } else {
        w.high = w.period;
    }
    return w;
}

bool Speaker::counting_wave() const {
    if (!gate_ || !counting_) return false;
    Wave w = wave();
    return w.high > 0 && w.high < w.period;
}

bool Speaker::level_at(Time t) const {
    if (!data_) return false;
    if (!counting_wave()) return true;  // the channel's output rests high
    Wave w = wave();
    return floor_mod(t - origin_, w.period) < w.high;
}

Time Speaker::next_edge(Time from) const {
    Wave w = wave();
    Time ph = floor_mod(from - origin_, w.period);
    if (ph == 0 || ph == w.high) return from;
    return ph < w.high ? from + (w.high - ph) : from + (w.period - ph);
}

Time Speaker::next_boundary(Time from) const {
    // Mode 3 reloads at the end of a half cycle, mode 2 at the end of a period.
    if (is_square_mode(mode_)) return next_edge(from);
    Wave w = wave();
    Time ph = floor_mod(from - origin_, w.period);
    return ph == 0 ? from : from + (w.period - ph);
}

void Speaker::apply_pending() {
    // pending_at_ is an edge (mode 3) or a period's end (mode 2) of the old
    // wave; the new count takes over there, in the half cycle that the old
    // wave's edge begins.
    Time s = pending_at_;
    Wave old = wave();
    bool high_after = floor_mod(s - origin_, old.period) < old.high;
    divisor_ = pending_divisor_;
    pending_ = false;
    origin_ = (is_square_mode(mode_) && !high_after) ? s - wave().high : s;
}

void Speaker::render_to(Time t) {
    if (t <= rendered_to_) return;
    for (;;) {
        bool switch_here = pending_ && pending_at_ <= t;
        Time limit = switch_here ? std::max(pending_at_, rendered_to_) : t;
        if (opt_.render_audio && data_ && counting_wave()) {
            for (Time x = rendered_to_;;) {
                Time e = next_edge(x);
                if (e >= limit) break;
                step_to(e, level_at(e));
                x = e + 1;
            }
        }
        rendered_to_ = limit;
        if (!switch_here) break;
        apply_pending();
        settle(limit);
    }
    if (opt_.render_audio) finalize(sample_at(rendered_to_, opt_.rate) - kKernelHalf + 1);
}

void Speaker::settle(Time t) {
    step_to(t, level_at(t));
}

void Speaker::step_to(Time t, bool level) {
    if (level == level_) return;
    level_ = level;
    if (!opt_.render_audio) return;
    // Place a band-limited step of the full swing at t's exact position
    // between samples: the samples around it get the step's shape, as
    // differences of consecutive samples, so that integrating them gives it.
    std::int64_t height = static_cast<std::int64_t>(2 * opt_.amplitude) << kFracBits;
    if (!level) height = -height;
    std::int64_t n0 = sample_at(t, opt_.rate);
    Time rem = (t % kClockHz) * opt_.rate % kClockHz;
    double frac = static_cast<double>(rem) / static_cast<double>(kClockHz);
    std::int64_t prev = 0;
    for (int j = -kKernelHalf + 1; j <= kKernelHalf + 1; ++j) {
        std::int64_t v = j == kKernelHalf + 1
                             ? height
                             : std::llround(static_cast<double>(height) * step_shape(j - frac));
        std::int64_t idx = n0 + j - base_sample_;
        if (idx >= 0) {
            auto i = static_cast<std::size_t>(idx);
            if (i >= diff_.size()) diff_.resize(i + 1, 0);
            diff_[i] += v - prev;
        }
        prev = v;
    }
}

void Speaker::finalize(std::int64_t end_sample) {
    const double level = static_cast<double>(acc_) / (1 << kFracBits);
    if (base_sample_ < end_sample && blocker_under(0.5)) {
        // At rest: no step waits and the level is the DC blocker's last
        // input, so its output only decays, from under half a unit: every
        // sample below rounds to 0. Only that decay is run (to exactly 0,
        // where it stays), and the samples are queued at once, with the
        // drops the queue's cap makes.
        const auto k = static_cast<std::size_t>(end_sample - base_sample_);
        for (std::size_t i = 0; i < k && hp_y_ != 0.0; ++i) hp_y_ = level - hp_x_ + hp_r_ * hp_y_;
        base_sample_ = end_sample;
        const std::size_t total = ready_.size() + k;
        const std::size_t drop = total > opt_.max_buffered ? total - opt_.max_buffered : 0;
        next_out_sample_ += static_cast<std::int64_t>(drop);
        dropped_ += drop;
        if (drop >= ready_.size()) {
            ready_.assign(total - drop, 0);
        } else {
            ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(drop));
            ready_.insert(ready_.end(), k, 0);
        }
        return;
    }
    for (; base_sample_ < end_sample; ++base_sample_) {
        if (!diff_.empty()) {
            acc_ += diff_.front();
            diff_.pop_front();
        }
        // One-pole DC blocker: y[n] = x[n] - x[n-1] + r y[n-1].
        double x = static_cast<double>(acc_) / (1 << kFracBits);
        double y = x - hp_x_ + hp_r_ * hp_y_;
        hp_x_ = x;
        hp_y_ = y;
        long s = round_half_away(std::clamp(y, -32768.0, 32767.0));
        if (ready_.size() >= opt_.max_buffered) {
            ready_.pop_front();
            ++next_out_sample_;
            ++dropped_;
        }
        ready_.push_back(static_cast<std::int16_t>(s));
    }
}

std::size_t Speaker::pull(std::int16_t* out, std::size_t max) {
    render_to(m_.now());
    std::size_t n = std::min(max, ready_.size());
    std::copy_n(ready_.begin(), n, out);
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(n));
    next_out_sample_ += static_cast<std::int64_t>(n);
    return n;
}

bool Speaker::on() const {
    return data_ && counting_wave();
}

bool Speaker::blocker_under(double y) const {
    return diff_.empty() && static_cast<double>(acc_) / (1 << kFracBits) == hp_x_ &&
           std::fabs(hp_y_) < y;
}

bool Speaker::settled() const {
    return !on() && !pending_ && blocker_under(settled_level_);
}

void Speaker::on_port61(std::uint8_t old_value, std::uint8_t value) {
    Time t = std::max(m_.now(), rendered_to_);
    render_to(t);
    bool gate = value & kGateBit;
    if (gate != static_cast<bool>(old_value & kGateBit)) {
        // A rising gate reloads the counter and starts a new period; a
        // falling one stops it. Either way the latest count written is the
        // one the counter holds from then on.
        if (pending_) {
            divisor_ = pending_divisor_;
            pending_ = false;
        }
        if (gate) origin_ = t;
        gate_ = gate;
    }
    data_ = value & kDataBit;
    settle(t);
    note_change(t);
}

void Speaker::on_control(std::uint8_t mode) {
    Time t = std::max(m_.now(), rendered_to_);
    render_to(t);
    // The output goes high and the channel waits for its new count.
    mode_ = mode;
    counting_ = false;
    pending_ = false;
    settle(t);
    note_change(t);
}

void Speaker::on_count(std::uint32_t divisor) {
    Time t = std::max(m_.now(), rendered_to_);
    render_to(t);
    if (!counting_ || !counting_wave()) {
        // First count after a control word, or nothing running whose half
        // cycle it would have to wait for: it starts at once.
        counting_ = true;
        divisor_ = divisor;
        origin_ = t;
        pending_ = false;
    } else {
        if (!pending_) {
            pending_at_ = next_boundary(t);
            pending_ = true;
        }
        pending_divisor_ = divisor;
        if (pending_at_ == t) {
            apply_pending();
        }
    }
    settle(t);
    note_change(t);
}

void Speaker::note_change(Time t) {
    if (wake_) wake_();
    if (burst_open_ && t >= burst_time_ + kCoalesce) {
        m_.scheduler().cancel(burst_event_);
        flush_report();
    }
    if (burst_open_) return;
    bool now_on = on();
    if (now_on == reported_on_ && (!now_on || divisor() == reported_divisor_)) return;
    burst_open_ = true;
    burst_time_ = t;
    burst_event_ = m_.scheduler().schedule(t + kCoalesce, [this] { flush_report(); });
}

void Speaker::flush_report() {
    burst_open_ = false;
    bool now_on = on();
    std::uint32_t d = divisor();
    if (now_on == reported_on_ && (!now_on || d == reported_divisor_)) return;
    reported_on_ = now_on;
    reported_divisor_ = d;
    if (observer_) observer_(burst_time_, d, now_on);
}

}  // namespace pc
