// The embedded synth as the mixer meets it: a note-on sounds from the sample
// of its machine time, however the pulls are sliced, at the rates a sound
// card runs at; stray bytes and late messages do no harm; a synth nobody
// pulls stays bounded; a SoundFont that is not one is refused with a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/midi/midi_synth.h"
#include "temp_dir.h"

namespace {

using host::MidiKind;
using host::MidiMessage;
using host::MidiSynth;

constexpr pc::Time kNoteAt = 25'130'000 * pc::kClockHz / 100'000'000;  // 0.2513 s
constexpr pc::Time kEnd = pc::kClockHz / 2;

MidiMessage channel(pc::Time t, std::vector<std::uint8_t> bytes) {
    return MidiMessage{t, MidiKind::channel, std::move(bytes), false};
}

class MidiSynthTest : public ::testing::Test {
  protected:
    void SetUp() override {
        soundfont_ = host::find_soundfont(host::default_soundfont_paths());
        if (soundfont_.empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
    std::unique_ptr<MidiSynth> open(int rate = 48000) {
        std::string why;
        auto synth = MidiSynth::open(soundfont_, rate, why);
        EXPECT_TRUE(synth) << why;
        return synth;
    }
    // A piano middle C at kNoteAt, rendered to kEnd with pulls ending at
    // the given times (then one at kEnd).
    std::vector<std::int16_t> play(MidiSynth& synth, const std::vector<pc::Time>& pulls) {
        std::vector<std::int16_t> out;
        synth.midi_message(channel(0, {0xC0, 0x00}));
        std::size_t next = 0;
        for (; next < pulls.size() && pulls[next] < kNoteAt; ++next) {
            synth.render_until(pulls[next], out);
        }
        synth.midi_message(channel(kNoteAt, {0x90, 0x3C, 0x7F}));
        for (; next < pulls.size(); ++next) synth.render_until(pulls[next], out);
        synth.render_until(kEnd, out);
        return out;
    }
    std::string soundfont_;
};

// The first frame from which the level over the next 16 frames is above
// the silence the synth gives before any note (RMS 8 of 32767 at a gain of
// 0.2, as much less as the synth's gain is), or -1.
std::int64_t onset(const std::vector<std::int16_t>& frames) {
    constexpr std::size_t kWindow = 16;
    constexpr double kFloor = 8.0 * MidiSynth::kGain / 0.2;
    std::size_t n = frames.size() / 2;
    for (std::size_t i = 0; i + kWindow <= n; ++i) {
        double energy = 0;
        for (std::size_t j = 2 * i; j < 2 * (i + kWindow); ++j)
            energy += double(frames[j]) * frames[j];
        if (energy / (2 * kWindow) > kFloor * kFloor) return static_cast<std::int64_t>(i);
    }
    return -1;
}

int peak_of(const std::vector<std::int16_t>& frames) {
    int peak = 0;
    for (std::int16_t v : frames) peak = std::max(peak, std::abs(int(v)));
    return peak;
}

class MidiSynthRates : public MidiSynthTest, public ::testing::WithParamInterface<int> {};

TEST_P(MidiSynthRates, NoteOnSoundsWithinTwoMillisecondsOfItsMachineTime) {
    int rate = GetParam();
    auto synth = open(rate);
    ASSERT_TRUE(synth);
    EXPECT_EQ(synth->channels(), 2);
    EXPECT_EQ(synth->rate(), rate);
    std::vector<std::int16_t> out = play(*synth, {pc::kClockHz / 10, pc::kClockHz / 4});
    ASSERT_EQ(static_cast<std::int64_t>(out.size()), 2 * pc::sample_at(kEnd, rate));
    ASSERT_GT(peak_of(out), 1000) << "the note is heard";
    std::int64_t expected = pc::sample_at(kNoteAt, rate);
    std::int64_t got = onset(out);
    EXPECT_GE(got, expected);
    EXPECT_LE(got - expected, pc::sample_at(pc::time_from_ms(2), rate))
        << "onset " << got << " expected " << expected;
}

INSTANTIATE_TEST_SUITE_P(Rates, MidiSynthRates, ::testing::Values(44100, 48000));

TEST_F(MidiSynthTest, SameSamplesHoweverThePullsAreSliced) {
    struct Slicing {
        const char* name;
        std::vector<pc::Time> pulls;
    };
    std::vector<Slicing> slicings = {{"one pull", {}}, {"ending at the note", {kNoteAt}}};
    Slicing ms{"every millisecond", {}};
    for (pc::Time t = 0; t < kEnd; t += pc::time_from_ms(1)) ms.pulls.push_back(t);
    slicings.push_back(ms);
    Slicing odd{"odd sizes", {}};
    for (pc::Time t = 0, step = 997; t < kEnd; t += step, step = step * 7 % 150'001 + 1) {
        odd.pulls.push_back(t);
    }
    slicings.push_back(odd);

    auto reference_synth = open();
    ASSERT_TRUE(reference_synth);
    std::vector<std::int16_t> reference = play(*reference_synth, slicings[0].pulls);
    for (std::size_t i = 1; i < slicings.size(); ++i) {
        auto synth = open();
        ASSERT_TRUE(synth);
        EXPECT_EQ(play(*synth, slicings[i].pulls), reference) << slicings[i].name;
    }
}

// The SoundFont is loaded by the first message, or ahead of it on a worker
// after prepare(): the same notes give the same samples either way. Until
// then the synth has not started and gives silence; unheard, it never loads.
TEST_F(MidiSynthTest, LoadsWithTheFirstMessageOrAheadWithTheSameSamples) {
    // Silence up to half way to the note, then the note.
    auto run = [&](MidiSynth& synth) {
        std::vector<std::int16_t> out;
        synth.render_until(kNoteAt / 2, out);
        EXPECT_EQ(out.size(), 2 * static_cast<std::size_t>(pc::sample_at(kNoteAt / 2, 48000)));
        EXPECT_EQ(peak_of(out), 0);
        EXPECT_FALSE(synth.started());
        EXPECT_FALSE(synth.loaded()) << "rendering does not load";
        std::vector<std::int16_t> rest = play(synth, {});
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_TRUE(synth.loaded());
        EXPECT_TRUE(synth.started());
        EXPECT_EQ(synth.error(), "");
        return out;
    };
    auto plain = open();
    ASSERT_TRUE(plain);
    std::vector<std::int16_t> reference = run(*plain);
    ASSERT_GT(peak_of(reference), 1000);

    auto ahead = open();
    ASSERT_TRUE(ahead);
    ahead->prepare();
    EXPECT_TRUE(ahead->load_started());
    EXPECT_EQ(run(*ahead), reference);

    auto unheard = open();
    ASSERT_TRUE(unheard);
    unheard->unheard();
    unheard->prepare();
    unheard->midi_message(channel(0, {0x90, 0x3C, 0x7F}));
    EXPECT_FALSE(unheard->load_started());
    EXPECT_FALSE(unheard->started());
    EXPECT_EQ(unheard->queued(), 0u);
}

TEST_F(MidiSynthTest, StrayBytesAreIgnoredAndALateNoteSoundsAtOnce) {
    auto synth = open();
    ASSERT_TRUE(synth);
    std::vector<std::int16_t> out;
    synth->midi_message({0, MidiKind::stray, {0x3C, 0x7F}, false});
    EXPECT_EQ(synth->queued(), 0u);
    synth->render_until(kNoteAt, out);
    // Sent "before" what was rendered: it takes effect from the next frame.
    synth->midi_message(channel(kNoteAt / 2, {0x90, 0x3C, 0x7F}));
    std::size_t late_from = out.size() / 2;
    synth->render_until(kEnd, out);
    ASSERT_GT(peak_of(out), 1000);
    std::int64_t got = onset(out);
    EXPECT_GE(got, static_cast<std::int64_t>(late_from));
    EXPECT_LE(got - static_cast<std::int64_t>(late_from),
              pc::sample_at(pc::time_from_ms(2), 48000));
}

TEST_F(MidiSynthTest, NobodyPullingKeepsAtMostTheNewestTwoSeconds) {
    auto synth = open();
    ASSERT_TRUE(synth);
    pc::Time t = 0;
    for (int i = 0; i < 10; ++i, t += pc::kClockHz) {
        synth->midi_message(channel(t, {0x90, 0x40, 0x50}));
        synth->midi_message(channel(t, {0x80, 0x40, 0x00}));
    }
    EXPECT_LE(synth->queued(), 6u) << "messages older than two seconds are applied";
    EXPECT_GT(synth->dropped_frames(), 0u);
    std::vector<std::int16_t> out;
    synth->render_until(t, out);
    // The last message (at 9 s) rendered up to 7 s and kept 2 s of that.
    pc::Time caught_up = t - pc::kClockHz - MidiSynth::kMaxBehind;
    EXPECT_EQ(static_cast<std::int64_t>(out.size() / 2),
              pc::sample_at(t, 48000) - pc::sample_at(caught_up, 48000) +
                  pc::sample_at(MidiSynth::kMaxBehind, 48000));
    EXPECT_EQ(static_cast<std::uint64_t>(out.size() / 2) + synth->dropped_frames(),
              static_cast<std::uint64_t>(pc::sample_at(t, 48000)));
}

TEST(MidiSynthOpenTest, FileThatIsNoSoundFontIsRefusedWithAReason) {
    testing_pc::TempDir dir;
    std::string path = (dir.path() / "not.sf2").string();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("RIFF nonsense", f);
        std::fclose(f);
    }
    std::string why;
    EXPECT_EQ(MidiSynth::open(path, 48000, why), nullptr);
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_TRUE(
        host::find_soundfont({(dir.path() / "none.sf2").string(), dir.path().string()}).empty())
        << "neither a missing file nor a folder is a SoundFont";
    EXPECT_EQ(host::find_soundfont({"", path}), path);
}

}  // namespace
