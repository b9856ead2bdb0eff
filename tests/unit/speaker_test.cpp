// The PC speaker as the player sounds it (PIT channel 2 in mode 3, port 61h
// gates), looked at in the rendered audio: pitch, on/off timing, band
// limiting, gapless pitch changes, and the observer's reports.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <tuple>
#include <vector>

#include "machine_fixture.h"
#include "pc/hw/dc_blocker.h"
#include "pc/hw/speaker.h"

namespace {

using testing_pc::MachineTest;

// The program's tone routine: gates on and mode 3 only when the speaker is
// off, then the divisor, low byte first. Returns the time of the 61h write
// (or of the count, when already on).
pc::Time tone(std::uint16_t divisor) {
    pc::Time t = -1;
    std::uint8_t v = pc::inp(0x61);
    if (!(v & 0x03)) {
        pc::outp(0x61, static_cast<std::uint8_t>(v | 0x03));
        t = pc::machine().now();
        pc::outp(0x43, 0xB6);
    }
    pc::outp(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::outp(0x42, static_cast<std::uint8_t>(divisor >> 8));
    return t < 0 ? pc::machine().now() : t;
}

pc::Time speaker_off() {
    std::uint8_t v = pc::inp(0x61);
    pc::outp(0x61, static_cast<std::uint8_t>(v & ~0x03));
    return pc::machine().now();
}

class SpeakerTest : public MachineTest {
  protected:
    void make(pc::SpeakerOptions opt = {}) {
        spk_ = std::make_unique<pc::Speaker>(m(), opt);
        first_ = spk_->next_sample();
    }
    // Runs the machine, pulling audio as a mixer would.
    void play_for(pc::Time dt) {
        pc::Time end = m().now() + dt;
        while (m().now() < end) {
            run_for(std::min<pc::Time>(end - m().now(), seconds(0.25)));
            collect();
        }
    }
    void collect() {
        std::int16_t buf[4096];
        while (std::size_t n = spk_->pull(buf, 4096)) audio_.insert(audio_.end(), buf, buf + n);
    }
    double sample_pos(pc::Time t) const {
        return static_cast<double>(t) * rate() / static_cast<double>(pc::kClockHz) -
               static_cast<double>(first_);
    }
    std::int64_t index_at(pc::Time t) const { return pc::sample_at(t, rate()) - first_; }
    int rate() const { return spk_->rate(); }
    std::vector<double> segment(pc::Time from, pc::Time to) const {
        auto a = static_cast<std::size_t>(index_at(from));
        auto b = std::min(audio_.size(), static_cast<std::size_t>(index_at(to)));
        return {audio_.begin() + static_cast<std::ptrdiff_t>(a),
                audio_.begin() + static_cast<std::ptrdiff_t>(b)};
    }
    // Times (in samples of the whole capture) where the signal crosses zero
    // going up, interpolated between samples.
    std::vector<double> rising_crossings(std::size_t from, std::size_t to) const {
        std::vector<double> out;
        for (std::size_t i = from + 1; i < to && i < audio_.size(); ++i) {
            double a = audio_[i - 1], b = audio_[i];
            if (a < 0 && b >= 0) out.push_back(static_cast<double>(i - 1) + a / (a - b));
        }
        return out;
    }
    std::vector<double> crossings(std::size_t from, std::size_t to) const {
        std::vector<double> out;
        for (std::size_t i = from + 1; i < to && i < audio_.size(); ++i) {
            double a = audio_[i - 1], b = audio_[i];
            if ((a < 0) != (b < 0)) out.push_back(static_cast<double>(i - 1) + a / (a - b));
        }
        return out;
    }

    std::unique_ptr<pc::Speaker> spk_;
    std::int64_t first_ = 0;
    std::vector<std::int16_t> audio_;
};

// Magnitude of one frequency in a Hann-windowed block, normalised so that a
// sine of amplitude A gives A.
double magnitude(const std::vector<double>& x, double hz, int rate) {
    std::complex<double> sum = 0;
    double wsum = 0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
        sum +=
            w * x[i] * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        wsum += w;
    }
    return 2 * std::abs(sum) / wsum;
}

double rms(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v * v;
    return std::sqrt(s / static_cast<double>(x.size()));
}

class SpeakerPitch : public SpeakerTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(SpeakerPitch, ZeroCrossingsGiveThePitOutputFrequency) {
    make();
    std::uint16_t divisor = GetParam();
    pc::Time on = tone(divisor);
    play_for(seconds(1.3));
    auto from = static_cast<std::size_t>(index_at(on + seconds(0.2)));
    auto ups = rising_crossings(from, from + static_cast<std::size_t>(rate()));
    ASSERT_GT(ups.size(), 10u);
    double measured = static_cast<double>(ups.size() - 1) * rate() / (ups.back() - ups.front());
    double expected = static_cast<double>(pc::kPitHz) / divisor;
    EXPECT_NEAR(measured, expected, expected * 1e-4);
    // A steady square of the configured amplitude, centred on zero (the
    // 46 Hz one droops through the DC blocker, as a real cone does).
    auto seg = segment(on + seconds(0.2), on + seconds(1.2));
    double mean = 0;
    for (double v : seg) mean += v;
    mean /= static_cast<double>(seg.size());
    EXPECT_NEAR(mean, 0, 6000 * 0.01);
    if (expected > 200 && expected < 4000) {
        EXPECT_NEAR(rms(seg), 6000, 6000 * 0.03);
    }
}

// 440 Hz, 1000 Hz, note 60 (807, an odd count), note 0, and 11.9 kHz.
INSTANTIATE_TEST_SUITE_P(Divisors, SpeakerPitch, ::testing::Values(2711, 1193, 807, 25938, 100));

TEST_F(SpeakerTest, SoundStartsAndStopsAtTheSamplesOfThePortWrites) {
    make();
    play_for(seconds(0.01));
    pc::Time t_on = tone(1193);
    play_for(seconds(0.05));
    pc::Time t_off = speaker_off();
    play_for(seconds(0.05));
    const int h = pc::Speaker::kKernelHalf;

    // Silence until the step's kernel reaches back from the gate write.
    std::int64_t on_at = index_at(t_on);
    for (std::int64_t i = 0; i < on_at - h; ++i)
        ASSERT_EQ(audio_[static_cast<std::size_t>(i)], 0) << i;
    // The step from rest to high crosses half its height at the write's own
    // position between two samples.
    std::int64_t first_up = -1;
    for (std::size_t i = 0; i < audio_.size() && first_up < 0; ++i)
        if (audio_[i] >= 0.9 * 6000) first_up = static_cast<std::int64_t>(i);
    EXPECT_GE(first_up, on_at);
    EXPECT_LE(first_up, on_at + 1);

    // Edges run up to the off write and not one sample beyond its kernel.
    std::int64_t off_at = index_at(t_off);
    std::int64_t last_jump = -1;
    for (std::size_t i = 1; i < audio_.size(); ++i)
        if (std::abs(audio_[i] - audio_[i - 1]) > 300) last_jump = static_cast<std::int64_t>(i);
    const std::int64_t half_period = 1193 * rate() / pc::kPitHz / 2 + 1;
    EXPECT_LE(last_jump, off_at + h + 1);
    EXPECT_GE(last_jump, off_at - half_period - h);
}

TEST_F(SpeakerTest, ToneAboveNyquistIsFilteredNotAliased) {
    make();
    pc::Time on = tone(25);  // 47.7 kHz: a naive render aliases it to 273 Hz
    play_for(seconds(0.8));
    auto seg = segment(on + seconds(0.4), on + seconds(0.8));
    EXPECT_LT(rms(seg), 6000 * 0.003);
    EXPECT_LT(magnitude(seg, 48000 - pc::kPitHz / 25.0, rate()), 6000 * 1e-3);
}

TEST_F(SpeakerTest, HarmonicsAboveNyquistLeaveNoAudibleAliases) {
    make();
    pc::Time on = tone(80);  // 14.9 kHz; harmonic 3 at 44.7 kHz, harmonic 5 at 74.6 kHz
    play_for(seconds(1.5));
    auto seg = segment(on + seconds(0.4), on + seconds(1.4));
    const double f0 = static_cast<double>(pc::kPitHz) / 80;
    double fundamental = magnitude(seg, f0, rate());
    EXPECT_GT(fundamental, 6000 * 0.8);
    for (int k : {3, 5, 7}) {
        double f = std::fmod(k * f0, 48000.0);
        double alias = f > 24000 ? 48000 - f : f;
        EXPECT_LT(magnitude(seg, alias, rate()), fundamental * 1e-3)
            << "harmonic " << k << " at " << alias << " Hz";
    }
}

TEST_F(SpeakerTest, NewDivisorWhileSoundingTakesOverAtTheEndOfTheHalfCycle) {
    make();
    tone(807);
    pc::Time loaded = m().now();
    const pc::Time period = pc::time_from_pit_clocks(807);
    const pc::Time high = pc::time_from_pit_clocks(404);
    play_for(seconds(0.1));
    // Write the new count well inside a high half, away from both its edges.
    while (true) {
        pc::Time ph = (m().now() - loaded) % period;
        if (ph > high / 4 && ph < high / 2) break;
        pc::relax();
    }
    pc::outp(0x42, 1193 & 0xFF);
    pc::outp(0x42, 1193 >> 8);
    pc::Time written = m().now();
    pc::Time phase = (written - loaded) % period;
    pc::Time boundary = written + (high - phase);  // the old falling edge
    play_for(seconds(0.05));

    auto xs = crossings(static_cast<std::size_t>(index_at(written)),
                        static_cast<std::size_t>(index_at(written + seconds(0.01))));
    ASSERT_GE(xs.size(), 3u);
    // The falling edge of the old half cycle comes on time, then the new
    // low half (596 clocks) and high half (597 clocks) of 1193.
    std::vector<double> expected = {sample_pos(boundary),
                                    sample_pos(boundary + pc::time_from_pit_clocks(596)),
                                    sample_pos(boundary + pc::time_from_pit_clocks(596 + 597))};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(xs[i], expected[i], 0.5) << i;
}

struct Report {
    pc::Time t;
    std::uint32_t divisor;
    bool on;
    bool operator==(const Report&) const = default;
};

class SpeakerReports : public SpeakerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SpeakerReports, EachToneChangeIsReportedOnceWithItsFinalState) {
    pc::SpeakerOptions opt;
    opt.render_audio = GetParam();
    make(opt);
    std::vector<Report> reports;
    spk_->set_observer([&](pc::Time t, std::uint32_t d, bool on) {
        reports.push_back({t, d, on});
    });

    pc::Time t1 = tone(807);  // passes through "1331 on" and "off" on its way
    run_for(seconds(0.01));
    pc::Time t2 = tone(1193);
    run_for(seconds(0.01));
    tone(1193);  // the same tone again: no change
    run_for(seconds(0.01));
    speaker_off();  // a glitch shorter than the coalescing time
    tone(1193);
    run_for(seconds(0.01));
    pc::Time t3 = speaker_off();
    run_for(seconds(0.01));
    pc::outp(0x61, 0x03);  // gate and data on after a control word with no count: silent
    pc::outp(0x43, 0xB6);
    run_for(seconds(0.01));

    EXPECT_EQ(reports, (std::vector<Report>{{t1, 807, true}, {t2, 1193, true}, {t3, 1193, false}}));
    if (!GetParam()) {
        EXPECT_EQ(spk_->available(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rendering, SpeakerReports, ::testing::Bool());

TEST_F(SpeakerTest, UnpulledAudioIsCappedKeepingTheNewestSamples) {
    pc::SpeakerOptions opt;
    opt.max_buffered = 1000;
    make(opt);
    tone(1193);
    run_for(seconds(0.1));
    spk_->render_to(m().now());
    EXPECT_EQ(spk_->available(), 1000u);
    EXPECT_GT(spk_->samples_dropped(), 0u);
    EXPECT_EQ(spk_->next_sample() + 1000,
              pc::sample_at(m().now(), rate()) - pc::Speaker::kKernelHalf + 1);
}

// Silence makes samples as sound does: while nobody pulls, the newest are
// kept up to the cap and the older ones counted as dropped; pulled ones
// leave room again.
TEST_F(SpeakerTest, UnpulledSilenceIsCappedAndCountedAsSoundIs) {
    constexpr std::size_t kCap = 12000;  // a quarter second
    pc::SpeakerOptions opt;
    opt.max_buffered = kCap;
    make(opt);
    std::vector<std::int16_t> out(kCap);
    std::size_t pulled = 0;
    // What was made is held, pulled or dropped; the newest are held.
    auto check = [&](std::size_t held) {
        spk_->render_to(m().now());
        const std::int64_t end = pc::sample_at(m().now(), rate()) - pc::Speaker::kKernelHalf + 1;
        EXPECT_EQ(spk_->available(), held);
        EXPECT_EQ(spk_->next_sample() + static_cast<std::int64_t>(held), end);
        EXPECT_EQ(spk_->samples_dropped() + held + pulled,
                  static_cast<std::uint64_t>(end - first_));
    };
    // Under the cap, some pulled: nothing dropped.
    run_for(seconds(0.06));
    spk_->render_to(m().now());
    const std::size_t first = spk_->available();
    ASSERT_GT(first, 100u);
    ASSERT_LT(first, kCap / 2);
    pulled = spk_->pull(out.data(), 100);
    check(first - 100);
    EXPECT_EQ(spk_->samples_dropped(), 0u);
    // Far past the cap (all that was held dropped), then a little past it.
    run_for(seconds(0.5));
    check(kCap);
    run_for(seconds(0.06));
    check(kCap);
    spk_->pull(out.data(), kCap);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
}

// The filters' rounding is the C library's lround (halves away from 0) on
// every value of the 16-bit range, the ones just off a half included.
TEST(DcBlockerRounding, MatchesTheLibraryAtAndAroundHalves) {
    for (double v : {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                     -0.49999999999999994, 0.5000000000000001, -0.5000000000000001, 1e-300, 32766.5,
                     -32767.5, 32767.0, -32768.0, 12345.499999999998, -7.25}) {
        EXPECT_EQ(pc::round_half_away(v), std::lround(v)) << v;
    }
    for (int n = -32768 * 4; n <= 32767 * 4; ++n) {
        const double v = n / 4.0;
        ASSERT_EQ(pc::round_half_away(v), std::lround(v)) << v;
    }
}

}  // namespace
