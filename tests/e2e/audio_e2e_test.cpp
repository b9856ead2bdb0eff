// Sound out of a whole run: the speaker's tone, recorded through
// ZELTAN_AUDIO=wav:FILE, has the pitch of its divisor, and two runs on the
// virtual clock give the same file byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../unit/temp_dir.h"
#include "run_program.h"

namespace {

using testing_e2e::read_file;
using testing_e2e::run_program;
using testing_e2e::RunResult;

constexpr double kPitHz = 1193182.0;

struct Wav {
    std::uint32_t rate = 0;
    std::vector<std::int16_t> left;
};

Wav parse_wav(const std::string& b) {
    auto u32 = [&b](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
        return v;
    };
    Wav w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0) return w;
    w.rate = u32(24);
    std::uint32_t data = u32(40);
    for (std::size_t i = 44; i + 3 < 44 + static_cast<std::size_t>(data) && i + 3 < b.size();
         i += 4) {
        auto lo = static_cast<unsigned char>(b[i]);
        auto hi = static_cast<unsigned char>(b[i + 1]);
        w.left.push_back(static_cast<std::int16_t>(lo | (hi << 8)));
    }
    return w;
}

// Frequency from the rising zero crossings in [from, to), placed between
// samples by linear interpolation.
double measured_frequency(const Wav& w, std::size_t from, std::size_t to) {
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        double a = w.left[i - 1], b = w.left[i];
        if (a < 0 && b >= 0) {
            double at = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0) first = at;
            last = at;
            ++count;
        }
    }
    if (count < 2) return 0;
    return (count - 1) * static_cast<double>(w.rate) / (last - first);
}

class AudioE2eTest : public ::testing::Test {
  protected:
    RunResult tone(int divisor, const std::string& file) {
        return run_program(TESTPROG_PATH, {"tone", std::to_string(divisor), "400"},
                           {{"ZELTAN_AUDIO", "wav:" + file}, {"ZELTAN_TIMEOUT", "60"}},
                           dir_.path());
    }
    testing_pc::TempDir dir_;
};

TEST_F(AudioE2eTest, SpeakerToneInTheWavFileHasThePitchOfItsDivisor) {
    // 440 Hz, 1 kHz, note 60 (an odd count) and 4.4 kHz.
    for (int divisor : {2711, 1193, 807, 271}) {
        SCOPED_TRACE(divisor);
        RunResult r = tone(divisor, "tone.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        Wav w = parse_wav(read_file(dir_.path() / "tone.wav"));
        ASSERT_EQ(w.rate, 48000u);
        // 50 ms of silence, 400 ms of tone, 50 ms of silence.
        ASSERT_GT(w.left.size(), 48000u * 45 / 100);
        for (std::size_t i = 0; i < 48000 * 45 / 1000; ++i) ASSERT_EQ(w.left[i], 0) << i;
        double expected = kPitHz / divisor;
        double f = measured_frequency(w, 48000 / 10, 48000 * 4 / 10);
        EXPECT_NEAR(f, expected, expected * 1e-4);
    }
}

TEST_F(AudioE2eTest, FmNoteInTheWavFileHasThePitchOfItsFNumber) {
    RunResult r =
        run_program(TESTPROG_PATH, {"fm", "400"},
                    {{"ZELTAN_AUDIO", "wav:fm.wav"}, {"ZELTAN_TIMEOUT", "60"}}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    Wav w = parse_wav(read_file(dir_.path() / "fm.wav"));
    ASSERT_GT(w.left.size(), 48000u * 45 / 100);
    // Silent before the key-on (the patch writes alone make no sound).
    for (std::size_t i = 0; i < 48000 * 45 / 1000; ++i) ASSERT_EQ(w.left[i], 0) << i;
    double expected = 580.0 * 49716.0 / 65536.0;
    EXPECT_NEAR(measured_frequency(w, 48000 / 10, 48000 * 4 / 10), expected, expected * 1e-3);
}

TEST_F(AudioE2eTest, TwoRunsOnTheVirtualClockGiveTheSameWavFile) {
    ASSERT_EQ(tone(1193, "a.wav").status, 0);
    ASSERT_EQ(tone(1193, "b.wav").status, 0);
    std::string a = read_file(dir_.path() / "a.wav");
    EXPECT_GT(a.size(), 44u + 4u * 48000 * 4 / 10);
    EXPECT_EQ(a, read_file(dir_.path() / "b.wav"));
}

}  // namespace
