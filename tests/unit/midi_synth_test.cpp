// The embedded synth as the mixer meets it: a note-on sounds from the sample
// of its machine time, however the pulls are sliced, at the rates a sound
// card runs at; stray bytes and late messages do no harm; a synth nobody
// pulls stays bounded; a SoundFont that is not one is refused with a reason.
// Rendered ahead on its worker, it gives the samples it gives rendered in
// the pulls, alone or through the mixer in either clock, and stops at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "audio_test_sources.h"
#include "host/audio/mixer.h"
#include "host/midi/midi_synth.h"
#include "host/midi/synth_engine.h"
#include "pc/machine.h"
#include "pc/pc.h"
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
    std::unique_ptr<MidiSynth> open(int rate = 48000,
                                    MidiSynth::Rendering r = MidiSynth::Rendering::ahead) {
        std::string why;
        auto synth = MidiSynth::open(soundfont_, rate, why, r);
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

// A second of music that keeps the synth busy at every step: programs,
// chords struck and released, a controller, a pitch bend, a GS reset in
// the middle, two messages at the same machine time.
std::vector<MidiMessage> passage() {
    const pc::Time ms = pc::time_from_ms(1);
    std::vector<MidiMessage> m = {channel(0, {0xC0, 0x00}), channel(0, {0xC1, 0x30})};
    for (int i = 0; i < 12; ++i) {
        const pc::Time t = 3 * ms + i * 73 * ms + i * 1237;
        const auto key = static_cast<std::uint8_t>(48 + 5 * i % 24);
        m.push_back(channel(t, {0x90, key, 0x70}));
        m.push_back(channel(t, {0x91, static_cast<std::uint8_t>(key + 7), 0x50}));
        m.push_back(channel(t + 41 * ms, {0x80, key, 0x00}));
        m.push_back(channel(t + 52 * ms, {0xE1, 0x00, static_cast<std::uint8_t>(0x30 + i)}));
        m.push_back(channel(t + 66 * ms, {0x91, static_cast<std::uint8_t>(key + 7), 0x00}));
    }
    m.push_back(channel(400 * ms, {0xB0, 0x07, 0x40}));
    m.push_back({450 * ms,
                 MidiKind::system_exclusive,
                 {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
                 false});
    std::stable_sort(m.begin(), m.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.time < b.time; });
    return m;
}

constexpr pc::Time kPassageEnd = pc::kClockHz;

// The passage through a synth pulled at the given times (then at its end),
// each message given before the first pull at or after its time. With
// `lead`, the synth is told each pull's time first and pulled `lead` late,
// as the mixer pulls a source that renders ahead.
std::vector<std::int16_t> play_passage(MidiSynth& synth, std::vector<pc::Time> pulls,
                                       pc::Time lead) {
    std::vector<MidiMessage> messages = passage();
    pulls.push_back(kPassageEnd);
    std::vector<std::int16_t> out;
    std::size_t next = 0;
    for (pc::Time t : pulls) {
        while (next < messages.size() && messages[next].time <= t)
            synth.midi_message(messages[next++]);
        if (lead > 0) {
            EXPECT_EQ(synth.render_ahead(t), synth.renders_on_worker());
            synth.render_until(std::max<pc::Time>(t - lead, 0), out);
        } else {
            synth.render_until(t, out);
        }
    }
    synth.render_until(kPassageEnd, out);
    return out;
}

std::vector<pc::Time> every(pc::Time step, pc::Time from = 0) {
    std::vector<pc::Time> times;
    for (pc::Time t = from; t < kPassageEnd; t += step) times.push_back(t);
    return times;
}

TEST_F(MidiSynthTest, WorkerRendersTheSamplesThePullsWouldRender) {
    auto reference_synth = open(48000, MidiSynth::Rendering::in_pulls);
    ASSERT_TRUE(reference_synth);
    EXPECT_FALSE(reference_synth->renders_on_worker());
    const std::vector<std::int16_t> reference = play_passage(*reference_synth, {}, 0);
    ASSERT_EQ(static_cast<std::int64_t>(reference.size()), 2 * pc::sample_at(kPassageEnd, 48000));
    ASSERT_GT(peak_of(reference), 1000);

    const pc::Time block = host::Mixer::kPeriod;
    std::vector<pc::Time> odd;
    for (pc::Time t = 0, step = 997; t < kPassageEnd; t += step, step = step * 7 % 150'001 + 1)
        odd.push_back(t);
    struct Case {
        const char* name;
        MidiSynth::Rendering rendering;
        std::vector<pc::Time> pulls;
        pc::Time lead;
    };
    const Case cases[] = {
        {"worker, pulled two blocks late as the mixer does", MidiSynth::Rendering::ahead,
         every(block), host::Mixer::kAheadBlocks * block},
        {"worker, told and pulled at odd times, 3 ms late", MidiSynth::Rendering::ahead, odd,
         pc::time_from_ms(3)},
        {"worker, pulled at odd times", MidiSynth::Rendering::ahead, odd, 0},
        {"worker, one pull", MidiSynth::Rendering::ahead, {}, 0},
        {"in pulls, told ahead and pulled late", MidiSynth::Rendering::in_pulls, every(block),
         host::Mixer::kAheadBlocks * block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto synth = open(48000, c.rendering);
        ASSERT_TRUE(synth);
        EXPECT_EQ(synth->renders_on_worker(), c.rendering == MidiSynth::Rendering::ahead &&
                                                  host::SynthEngine::made_on_any_thread());
        EXPECT_EQ(play_passage(*synth, c.pulls, c.lead), reference);
        EXPECT_EQ(synth->queued(), 0u);
        EXPECT_EQ(synth->rendered_frames(), pc::sample_at(kPassageEnd, 48000));
        // The limiter is read once the worker is done, a message after the
        // last render included.
        synth->midi_message(channel(kPassageEnd, {0x80, 0x3C, 0x00}));
        EXPECT_EQ(synth->limiter().peak_in(), reference_synth->limiter().peak_in());
    }
}

// Whatever the worker was doing, the synth goes at once: a render ordered
// far ahead stops at the end of its chunk, and a load under way is waited
// for. Nothing is left running.
TEST_F(MidiSynthTest, GoesAtOnceWhateverTheWorkerIsDoing) {
    const std::vector<MidiMessage> messages = passage();
    struct Case {
        const char* name;
        std::function<void(MidiSynth&)> last_words;
    };
    const Case cases[] = {
        {"loading", [](MidiSynth& s) { s.prepare(); }},
        {"waiting for orders", [&](MidiSynth& s) { s.midi_message(messages[0]); }},
        {"rendering an hour ahead",
         [&](MidiSynth& s) {
             for (const MidiMessage& m : messages) s.midi_message(m);
             s.render_ahead(3600 * pc::kClockHz);
         }},
        {"catching up with nobody pulling",
         [&](MidiSynth& s) {
             for (int i = 0; i < 4; ++i)
                 s.midi_message(channel(i * pc::kClockHz, {0x90, 0x40, 0x50}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto synth = open();
        ASSERT_TRUE(synth);
        c.last_words(*synth);
        synth.reset();
    }
}

// Through the mixer on a fresh machine, as a run mixes it: the frames the
// sink gets from the synth on its worker are those of the synth rendering
// in the pulls, whether each message comes at its machine time or all come
// at the start (the way to have none late in real time, whatever the host
// does meanwhile), in virtual time and in real time alike.
TEST_F(MidiSynthTest, WorkerGivesTheMixerTheFramesOfTheSynthRenderingInThePulls) {
    const pc::Time until = pc::time_from_ms(600);
    // The passage's first `until` of machine time, as the sink gets it.
    auto mixed = [&](pc::ClockMode clock, MidiSynth::Rendering rendering, bool at_their_times) {
        pc::MachineConfig config;
        config.clock = clock;
        pc::Machine machine(config);
        pc::CurrentMachine current(machine);
        auto synth = open(48000, rendering);
        testing_audio::CaptureSink sink;
        std::vector<std::int16_t> frames;
        if (!synth) return frames;
        for (const MidiMessage& message : passage()) {
            if (message.time >= until) break;
            if (at_their_times) {
                machine.scheduler().schedule(message.time,
                                             [&synth, message] { synth->midi_message(message); });
            } else {
                synth->midi_message(message);
            }
        }
        host::Mixer mixer(machine, sink);
        mixer.add_source(*synth);
        while (machine.now() < until) pc::relax();
        mixer.flush();
        const auto count = static_cast<std::size_t>(2 * pc::sample_at(until, 48000));
        EXPECT_GE(sink.samples.size(), count);
        frames.assign(sink.samples.begin(),
                      sink.samples.begin() +
                          static_cast<std::ptrdiff_t>(std::min(count, sink.samples.size())));
        return frames;
    };
    for (bool at_their_times : {true, false}) {
        SCOPED_TRACE(at_their_times ? "at their times" : "all at the start");
        const std::vector<std::int16_t> reference =
            mixed(pc::ClockMode::virtual_time, MidiSynth::Rendering::in_pulls, at_their_times);
        ASSERT_GT(peak_of(reference), 1000);
        EXPECT_EQ(mixed(pc::ClockMode::virtual_time, MidiSynth::Rendering::ahead, at_their_times),
                  reference)
            << "virtual time";
        // Real time matters where a worker keeps pace with the host's clock.
        if (!at_their_times && host::SynthEngine::made_on_any_thread()) {
            EXPECT_EQ(mixed(pc::ClockMode::real, MidiSynth::Rendering::ahead, false), reference)
                << "real time";
        }
    }
}

// At rest once its notes have died away: before it loads, once a second
// after a note's tail has fallen under -72 dBFS, never while a message
// waits; a message ends the rest at once. Through the mixer with nobody
// listening, the rest brings the long blocks, and the frames are those of
// a listened run, where every block is short.
TEST_F(MidiSynthTest, RestsOnceItsNotesHaveDiedAwayWithTheSameFrames) {
    const pc::Time note_off = pc::time_from_ms(300), again = pc::time_from_ms(4'000);
    const pc::Time until = pc::time_from_ms(4'500);
    struct Sink : testing_audio::CaptureSink {
        Sink(pc::Machine& m, bool listened_to) : machine(m), heard(listened_to) {}
        void write(const std::int16_t* stereo, std::size_t frames) override {
            writes.push_back(machine.now());
            CaptureSink::write(stereo, frames);
        }
        bool listened() const override { return heard; }
        pc::Machine& machine;
        bool heard;
        std::vector<pc::Time> writes;
    };
    struct Run {
        std::vector<std::int16_t> samples;
        std::vector<pc::Time> writes;
        std::vector<std::pair<pc::Time, bool>> rest;  // at_rest() at each 10 ms
    };
    auto run = [&](bool heard) {
        Run r;
        pc::Machine machine;
        pc::CurrentMachine current(machine);
        auto synth = open();
        if (!synth) return r;
        Sink sink(machine, heard);
        r.rest.emplace_back(0, synth->at_rest());
        // Loaded from the start, as a run's first message loads it.
        synth->midi_message(channel(0, {0xC0, 0x00}));
        host::Mixer mixer(machine, sink);
        mixer.add_source(*synth);
        auto at = [&](pc::Time t, std::vector<std::uint8_t> bytes) {
            machine.scheduler().schedule(
                t, [&synth, t, bytes] { synth->midi_message(channel(t, bytes)); });
        };
        at(kNoteAt, {0x90, 0x3C, 0x7F});
        at(note_off, {0x80, 0x3C, 0x00});
        at(again, {0x90, 0x40, 0x7F});
        for (pc::Time t = pc::time_from_ms(10); t <= until; t += pc::time_from_ms(10)) {
            machine.wait_until(t);
            r.rest.emplace_back(t, synth->at_rest());
        }
        mixer.flush();
        r.samples = std::move(sink.samples);
        r.writes = sink.writes;
        return r;
    };
    const Run heard = run(true);
    if (heard.samples.empty()) return;
    const Run unheard = run(false);
    ASSERT_GT(peak_of(heard.samples), 1000);
    EXPECT_EQ(unheard.samples, heard.samples);

    // Not loaded: at rest. Loaded, not until a second after the note's
    // tail; then at rest until the next note, which ends the rest at once.
    EXPECT_TRUE(unheard.rest.front().second);
    pc::Time rest_began = 0;
    for (const auto& [t, rest] : std::vector(unheard.rest.begin() + 1, unheard.rest.end())) {
        SCOPED_TRACE(t);
        if (t < note_off + pc::time_from_ms(1'000) ||
            (t >= again && t < again + pc::time_from_ms(1'000))) {
            EXPECT_FALSE(rest);
        } else if (t < again) {
            if (rest && rest_began == 0) rest_began = t;
            if (rest_began != 0) {
                EXPECT_TRUE(rest);
            }
        }
    }
    ASSERT_NE(rest_began, 0) << "never at rest between the notes";
    EXPECT_LT(rest_began, note_off + pc::time_from_ms(2'500));
    // Unheard, the blocks were long through the rest; heard, never.
    auto longest = [](const std::vector<pc::Time>& writes, pc::Time from, pc::Time to) {
        pc::Time most = 0;
        for (std::size_t i = 1; i < writes.size(); ++i) {
            if (writes[i - 1] >= from && writes[i] <= to)
                most = std::max(most, writes[i] - writes[i - 1]);
        }
        return most;
    };
    // (A block's write comes at the first machine clock at or after its time.)
    auto about = [](pc::Time got, pc::Time period) {
        return got >= period && got < period + pc::time_from_us(50);
    };
    EXPECT_TRUE(about(longest(unheard.writes, rest_began + pc::time_from_ms(100), again),
                      host::Mixer::kRestPeriod));
    EXPECT_TRUE(about(longest(heard.writes, 0, until), host::Mixer::kPeriod));
    EXPECT_TRUE(
        about(longest(unheard.writes, again + pc::time_from_ms(10), until), host::Mixer::kPeriod));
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
