// The mixer on a fresh machine in virtual time: resampling to the output
// rate without seams at the block edges, sources landing at the sample of
// their machine time, saturation, and sources that fall behind.
#include "host/audio/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "audio_test_sources.h"
#include "host/audio/opl2_source.h"
#include "host/audio/speaker_source.h"
#include "machine_fixture.h"
#include "pc/hw/speaker.h"
#include "pc/pc.h"

namespace {

using testing_audio::CaptureSink;
using testing_audio::LevelSource;
using testing_audio::SineSource;
using testing_pc::MachineTest;

constexpr int kOut = 48000;

class MixerTest : public MachineTest {
  protected:
    CaptureSink sink_;
};

struct ResampleCase {
    int rate;
    int channels;
};

class MixerResampleTest : public MixerTest, public ::testing::WithParamInterface<ResampleCase> {};

// Every channel, against the ideal sine at the output rate, over the whole
// run but the converter's start: a seam at a 5 ms block edge (a lost,
// doubled or restarted stretch) would spoil the ratio by far.
TEST_P(MixerResampleTest, SineComesOutAtItsFrequencyWithoutSeams) {
    const auto [rate, channels] = GetParam();
    SineSource sine(rate, channels, 1000.0, 12000.0);
    host::Mixer mixer(m(), sink_, kOut);
    mixer.add_source(sine);
    run_for(seconds(0.5));

    // The output keeps up with the machine, a converter's delay behind
    // (libsoxr's filter and transform block: at most 9 ms) and at most one
    // mixing period (the machine's last event may come after the mixer's).
    std::int64_t now_frame = pc::sample_at(m().now(), kOut);
    ASSERT_GE(mixer.frames_written(), now_frame - 432 - pc::sample_at(host::Mixer::kPeriod, kOut));
    ASSERT_EQ(static_cast<std::int64_t>(sink_.frames()), mixer.frames_written());

    const std::size_t skip = 200;
    for (int c = 0; c < 2; ++c) {
        int sc = channels == 1 ? 0 : c;
        double signal = 0, error = 0;
        for (std::size_t n = skip; n < sink_.frames(); ++n) {
            double ref = sine.ideal(static_cast<std::int64_t>(n), kOut, sc);
            double d = sink_.at(n, c) - ref;
            signal += ref * ref;
            error += d * d;
        }
        double ser_db = 10 * std::log10(signal / error);
        EXPECT_GT(ser_db, 60.0) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, MixerResampleTest,
                         ::testing::Values(ResampleCase{49716, 1}, ResampleCase{49716, 2},
                                           ResampleCase{44100, 2}, ResampleCase{48000, 1}),
                         [](const auto& p) {
                             return std::to_string(p.param.rate) + "Hz" +
                                    std::to_string(p.param.channels) + "ch";
                         });

// The program's tone routine: gates and mode 3, then the divisor, low byte
// first. Returns the time of the 61h write, where the first edge is.
pc::Time tone(std::uint16_t divisor) {
    std::uint8_t v = pc::inp(0x61);
    pc::outp(0x61, static_cast<std::uint8_t>(v | 0x03));
    pc::Time t = pc::machine().now();
    pc::outp(0x43, 0xB6);
    pc::outp(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::outp(0x42, static_cast<std::uint8_t>(divisor >> 8));
    return t;
}

// The speaker, through its source, lands at the sample of its machine time:
// silence until the first edge's kernel, that edge at the 61h write, the
// same in both channels. Added late (after the speaker
// dropped what nobody pulled) it still keeps its timeline.
TEST_F(MixerTest, SpeakerToneLandsAtTheSampleOfItsMachineTime) {
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "source added late" : "source from the start");
        auto machine = std::make_unique<pc::Machine>();
        pc::CurrentMachine current(*machine);
        CaptureSink sink;
        host::SpeakerSource source(machine->speaker());
        host::Mixer mixer(*machine, sink, kOut);
        if (!late) mixer.add_source(source);
        auto run = [&](double s) {
            pc::Time end = machine->now() + seconds(s);
            while (machine->now() < end) pc::relax();
        };
        run(late ? 5.0 : 0.0123);  // longer than the speaker keeps unpulled samples
        if (late) mixer.add_source(source);
        pc::Time on = tone(1193);
        run(0.05);
        mixer.flush();

        std::int64_t on_at = pc::sample_at(on, kOut);
        ASSERT_GT(static_cast<std::int64_t>(sink.frames()), on_at + 1000);
        // Before the tone's kernel reaches back from the write: silence.
        for (std::int64_t i = on_at - 200; i < on_at - pc::Speaker::kKernelHalf; ++i) {
            ASSERT_EQ(sink.at(static_cast<std::size_t>(i), 0), 0) << i;
        }
        // The step from rest to high crosses 90 % of its height at the
        // write's own position between two samples.
        std::int64_t first_up = -1;
        for (std::size_t i = 0; i < sink.frames() && first_up < 0; ++i) {
            if (sink.at(i, 0) >= 0.9 * 6000) first_up = static_cast<std::int64_t>(i);
        }
        EXPECT_GE(first_up, on_at);
        EXPECT_LE(first_up, on_at + 1);
        for (std::size_t i = 0; i < sink.frames(); ++i) {
            ASSERT_EQ(sink.at(i, 0), sink.at(i, 1)) << i;
        }
    }
}

// Sources add with saturation at the int16 limits, never wrapping round.
TEST_F(MixerTest, SourcesAddWithSaturation) {
    struct Case {
        std::int16_t a, b, sum;
    };
    for (Case c : {Case{30000, 30000, 32767}, Case{-30000, -30000, -32768}, Case{30000, -30001, -1},
                   Case{32767, 1, 32767}, Case{-123, 0, -123}}) {
        auto machine = std::make_unique<pc::Machine>();
        pc::CurrentMachine current(*machine);
        CaptureSink sink;
        LevelSource a(c.a), b(c.b);
        host::Mixer mixer(*machine, sink, kOut);
        mixer.add_source(a);
        mixer.add_source(b);
        pc::Time end = seconds(0.02);
        while (machine->now() < end) pc::relax();
        mixer.flush();
        ASSERT_EQ(sink.frames(), static_cast<std::size_t>(pc::sample_at(machine->now(), kOut)));
        for (std::int16_t v : sink.samples) ASSERT_EQ(v, c.sum) << c.a << " + " << c.b;
    }
}

// A source that stops giving samples holds the others up for kMaxLag at
// most, then is silence; when it gives again, its samples go to their own
// times (those already written are dropped), not to where output is.
TEST_F(MixerTest, StalledSourceFallsSilentAndKeepsItsTimeline) {
    LevelSource steady(1000);
    LevelSource stalling(50);
    host::Mixer mixer(m(), sink_, kOut);
    mixer.add_source(steady);
    mixer.add_source(stalling);
    run_for(seconds(0.1));
    stalling.stalled = true;
    run_for(seconds(0.5));
    std::int64_t lag = pc::sample_at(m().now(), kOut) - mixer.frames_written();
    EXPECT_LE(lag, pc::sample_at(host::Mixer::kMaxLag + host::Mixer::kPeriod, kOut));
    stalling.stalled = false;
    run_for(seconds(0.1));
    mixer.flush();

    // Before the stall both, during it only the steady one, after it both.
    std::size_t stall_start = static_cast<std::size_t>(pc::sample_at(seconds(0.1), kOut));
    std::size_t stall_end = static_cast<std::size_t>(pc::sample_at(seconds(0.6), kOut));
    EXPECT_EQ(sink_.at(stall_start - 1000, 0), 1050);
    EXPECT_EQ(sink_.at(stall_end - 1000, 0), 1000);
    EXPECT_EQ(sink_.at(sink_.frames() - 10, 0), 1050);
    // Each frame is one of the two sums, nothing shifted or doubled.
    for (std::int16_t v : sink_.samples) ASSERT_TRUE(v == 1000 || v == 1050) << v;
}

// A source that has not started is never pulled; once it starts (its sound
// begins no earlier than that machine time), its lane gives what a lane
// pulled from machine time 0 gives: the converter runs on the same grid, so
// a late start costs nothing and shifts nothing.
TEST_F(MixerTest, SourceStartingLateIsNotPulledBeforeAndLandsOnItsGrid) {
    for (int out_rate : {48000, 44100}) {
        SCOPED_TRACE(out_rate);
        SineSource always(49716, 1, 1000.0, 12000.0);
        SineSource late(49716, 1, 1000.0, 12000.0);
        always.silent_until = late.silent_until = INT64_MAX;
        late.begun = false;
        CaptureSink a, b;
        host::Mixer ma(m(), a, out_rate), mb(m(), b, out_rate);
        ma.add_source(always);
        mb.add_source(late);
        run_for(seconds(0.3137));
        EXPECT_EQ(late.pulls, 0);
        always.silent_until = late.silent_until = pc::sample_at(m().now(), 49716);
        late.begun = true;
        run_for(seconds(0.2));
        ma.flush();
        mb.flush();
        ASSERT_EQ(a.frames(), b.frames());
        ASSERT_GT(a.frames(), static_cast<std::size_t>(out_rate / 2));
        // The last frames flush() writes are those the converters still
        // held, which depends on where each began its blocks: left out.
        const std::size_t held = 2 * static_cast<std::size_t>(out_rate / 100);
        int worst = 0, loudest = 0;
        for (std::size_t i = 0; i + held < a.samples.size(); ++i) {
            worst = std::max(worst, std::abs(a.samples[i] - b.samples[i]));
            loudest = std::max(loudest, std::abs(int(a.samples[i])));
        }
        EXPECT_GT(loudest, 11000);
        EXPECT_LE(worst, 1);
    }
}

// A source that renders ahead is told the machine time at every block and
// pulled kAheadBlocks blocks late, up to a time it was told that long
// before (so the frames are ready when pulled); its frames land where a
// plain source's do, and flush() takes it up to now.
TEST_F(MixerTest, SourceRenderingAheadIsPulledBlocksLateWithTheSameFrames) {
    struct AheadSource : SineSource {
        using SineSource::SineSource;
        bool render_ahead(pc::Time t) override {
            told.push_back(t);
            return true;
        }
        void render_until(pc::Time t, std::vector<std::int16_t>& out) override {
            pulled.push_back(t);
            SineSource::render_until(t, out);
        }
        std::vector<pc::Time> told, pulled;
    };
    SineSource plain(kOut, 2, 1000.0, 12000.0);
    AheadSource ahead(kOut, 2, 1000.0, 12000.0);
    CaptureSink plain_sink;
    host::Mixer plain_mixer(m(), plain_sink, kOut), mixer(m(), sink_, kOut);
    plain_mixer.add_source(plain);
    mixer.add_source(ahead);
    run_for(seconds(0.2));
    const pc::Time lead = host::Mixer::kAheadBlocks * host::Mixer::kPeriod;
    ASSERT_EQ(ahead.told.size(), ahead.pulled.size());
    ASSERT_GT(ahead.told.size(), 30u);
    for (std::size_t i = 0; i < ahead.told.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ahead.pulled[i], std::max<pc::Time>(ahead.told[i] - lead, 0));
        if (i >= host::Mixer::kAheadBlocks) {
            EXPECT_EQ(ahead.pulled[i], ahead.told[i - host::Mixer::kAheadBlocks]);
        }
    }
    // The output waits for the late lane, no longer.
    EXPECT_EQ(mixer.frames_written(), pc::sample_at(ahead.pulled.back(), kOut));
    plain_mixer.flush();
    mixer.flush();
    EXPECT_EQ(ahead.pulled.back(), m().now());
    EXPECT_EQ(mixer.frames_written(), pc::sample_at(m().now(), kOut));
    EXPECT_EQ(sink_.samples, plain_sink.samples);
}

// flush() writes every frame up to now, and the sink sees one continuous
// stream: blocks at whole periods, none written twice.
TEST_F(MixerTest, FlushWritesUpToNow) {
    SineSource sine(49716, 1, 440.0, 8000.0);
    host::Mixer mixer(m(), sink_, kOut);
    mixer.add_source(sine);
    run_for(seconds(0.0371));
    EXPECT_LT(mixer.frames_written(), pc::sample_at(m().now(), kOut));
    mixer.flush();
    EXPECT_EQ(mixer.frames_written(), pc::sample_at(m().now(), kOut));
    EXPECT_EQ(static_cast<std::int64_t>(sink_.frames()), mixer.frames_written());
    // Without sources the mixer writes silence in step with the machine,
    // from frame 0 (machine time 0) whenever it was made.
    CaptureSink quiet;
    host::Mixer empty(m(), quiet, 44100);
    run_for(seconds(0.1));
    EXPECT_GE(static_cast<std::int64_t>(quiet.frames()),
              pc::sample_at(m().now() - host::Mixer::kPeriod, 44100));
    empty.flush();
    EXPECT_EQ(static_cast<std::int64_t>(quiet.frames()), pc::sample_at(m().now(), 44100));
    for (std::int16_t v : quiet.samples) ASSERT_EQ(v, 0);
}

// The mixer's pulls are the host's events: a program waiting on the machine
// sees the same times whether its sound is mixed or not (an idle CPU woken
// by them alone waits on). The machine's events fall just after the
// mixer's, where a wake by the mixer would leave the program polling.
TEST(MixerHostEvents, ProgramTimesDoNotDependOnTheMixer) {
    auto run = [](bool mixed) {
        pc::Machine machine;
        pc::CurrentMachine current(machine);
        CaptureSink sink;
        std::unique_ptr<host::Mixer> mixer;
        if (mixed) mixer = std::make_unique<host::Mixer>(machine, sink, kOut);
        int fired = 0;
        for (int i = 1; i <= 4; ++i) {
            machine.scheduler().schedule(i * host::Mixer::kPeriod + 37 * i, [&] { ++fired; });
        }
        std::vector<pc::Time> seen;
        while (seen.size() < 4) {
            int before = fired;
            pc::relax();
            if (fired != before) seen.push_back(machine.now());
        }
        return seen;
    };
    EXPECT_EQ(run(true), run(false));
}

// At rest: with every chip silent and nobody listening to the sink, the
// blocks come every kRestPeriod; a register write brings them back to
// kPeriod from the next multiple on, and a sounding chip keeps them there.
// The sources that can sleep (the OPL2) sleep through the rest, pulled
// never while asleep, and wake with the write. The frames are those of a
// run whose sink is listened to, sample for sample until the chip sleeps,
// and within one unit after (the note after the rest at the same sample:
// the chip rested rather than ran through the silence).
TEST(MixerAtRest, UnheardBlocksAreLongerAndTheChipsSleepWhileTheyRest) {
    struct Sink : CaptureSink {
        explicit Sink(bool listened_to) : heard(listened_to) {}
        bool listened() const override { return heard; }
        bool heard;
    };
    // Silent and at rest; keeps the time of every pull, one a block.
    struct Probe : LevelSource {
        Probe() : LevelSource(0) {}
        void render_until(pc::Time t, std::vector<std::int16_t>& out) override {
            blocks.push_back(t);
            LevelSource::render_until(t, out);
        }
        bool at_rest() const override { return true; }
        std::vector<pc::Time> blocks;
    };
    // Silent, at rest and able to sleep; keeps when it slept and woke, and
    // whether it was pulled asleep.
    struct Sleeper : host::AudioSource {
        int rate() const override { return kOut; }
        int channels() const override { return 1; }
        void render_until(pc::Time t, std::vector<std::int16_t>& out) override {
            if (asleep) pulled_asleep = true;
            for (std::int64_t end = pc::sample_at(t, kOut); next < end; ++next) out.push_back(0);
        }
        void skip_to(std::int64_t index) override { next = index; }
        bool at_rest() const override { return true; }
        bool can_sleep() const override { return true; }
        void set_asleep(bool now) override {
            asleep = now;
            (now ? slept : woke).push_back(machine->now());
        }
        pc::Machine* machine = nullptr;
        bool asleep = false, pulled_asleep = false;
        std::int64_t next = 0;
        std::vector<pc::Time> slept, woke;
    };
    struct Run {
        std::vector<std::int16_t> samples;
        std::vector<pc::Time> blocks;
        pc::Time woken = 0;
        Sleeper sleeper;
    };
    const pc::Time note_on = pc::time_from_ms(100), note_off = pc::time_from_ms(300);
    auto run = [&](bool heard) {
        pc::Machine machine;
        pc::CurrentMachine current(machine);
        Sink sink(heard);
        host::SpeakerSource speaker(machine.speaker());
        host::Opl2Source fm(machine.opl2());
        Probe probe;
        Run r;
        r.sleeper.machine = &machine;
        host::Mixer mixer(machine, sink, kOut);
        mixer.add_source(speaker);
        mixer.add_source(fm);
        mixer.add_source(probe);
        mixer.add_source(r.sleeper);
        auto until = [&](pc::Time t) {
            while (machine.now() < t) pc::relax();
        };
        auto fm_write = [](std::uint8_t reg, std::uint8_t value) {
            pc::outp(0x388, reg);
            pc::outp(0x389, value);
        };
        // A note on channel 0's carrier, with a fast release.
        until(note_on);
        for (auto [reg, value] :
             {std::pair{0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F}, {0xA0, 0x44}}) {
            fm_write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
        }
        fm_write(0xB0, 0x32);
        until(note_off);
        fm_write(0xB0, 0x12);
        // The same note again, between two blocks.
        until(pc::time_from_us(1'002'300));
        r.woken = machine.now();
        fm_write(0xB0, 0x32);
        until(pc::time_from_ms(1200));
        r.blocks = probe.blocks;
        mixer.flush();
        r.samples = std::move(sink.samples);
        return r;
    };
    const Run heard = run(true), unheard = run(false);
    // The last frames flush() writes are those the converter still held,
    // which depends on where it was cut into blocks: left out.
    const std::size_t held = 2 * static_cast<std::size_t>(kOut / 100);
    ASSERT_EQ(heard.samples.size(), unheard.samples.size());
    ASSERT_GT(heard.samples.size(), held);
    EXPECT_GT(*std::max_element(heard.samples.begin(), heard.samples.end()), 200);
    // Listened to, nothing sleeps; unheard, the sleeper slept before the
    // note and after it, was never pulled asleep, and woke with the write.
    EXPECT_TRUE(heard.sleeper.slept.empty());
    ASSERT_GE(unheard.sleeper.slept.size(), 2u);
    EXPECT_LT(unheard.sleeper.slept.front(), note_on);
    EXPECT_GT(unheard.sleeper.slept.back(), note_off);
    EXPECT_LT(unheard.sleeper.slept.back(), unheard.woken);
    EXPECT_FALSE(unheard.sleeper.pulled_asleep);
    ASSERT_EQ(unheard.sleeper.woke.size(), unheard.sleeper.slept.size());
    EXPECT_GE(unheard.sleeper.woke.back(), unheard.woken);
    EXPECT_LT(unheard.sleeper.woke.back(),
              unheard.woken + pc::time_from_us(50));  // the write's own
    EXPECT_FALSE(unheard.sleeper.asleep);
    // The frames: the same until the chip first slept after the note (but
    // for those not yet written then: the output trails machine time by
    // the converter's and the speaker's filters, under 10 ms), within one
    // unit from then on.
    const auto first_sleep =
        2 *
        static_cast<std::size_t>(pc::sample_at(
            *std::upper_bound(unheard.sleeper.slept.begin(), unheard.sleeper.slept.end(), note_off),
            kOut));
    const auto [differ, other] =
        std::mismatch(heard.samples.begin(), heard.samples.end(), unheard.samples.begin());
    EXPECT_GE(static_cast<std::size_t>(differ - heard.samples.begin()), first_sleep - held);
    int most = 0;
    for (std::size_t i = 0; i + held < heard.samples.size(); ++i) {
        most = std::max(most, std::abs(heard.samples[i] - unheard.samples[i]));
    }
    EXPECT_LE(most, 1);
    (void)other;
    for (std::size_t i = 1; i < heard.blocks.size(); ++i) {
        ASSERT_EQ(heard.blocks[i] - heard.blocks[i - 1], host::Mixer::kPeriod) << i;
    }
    // Unheard: long blocks before the first write and once the note has
    // died away, short ones while it sounds and from the write that wakes.
    const pc::Time wake_block = (unheard.woken / host::Mixer::kPeriod + 1) * host::Mixer::kPeriod;
    int rest_before = 0, rest_after = 0;
    for (std::size_t i = 1; i < unheard.blocks.size(); ++i) {
        const pc::Time from = unheard.blocks[i - 1], to = unheard.blocks[i];
        SCOPED_TRACE(to);
        if (from >= note_on && from < note_off + pc::time_from_ms(20)) {
            EXPECT_EQ(to - from, host::Mixer::kPeriod);
        } else if (from >= wake_block) {
            EXPECT_EQ(to - from, host::Mixer::kPeriod);
        } else if (to - from == host::Mixer::kRestPeriod) {
            ++(from < note_on ? rest_before : rest_after);
        }
        if (from < unheard.woken && to > unheard.woken) {
            EXPECT_EQ(to, wake_block);
        }
    }
    EXPECT_GE(rest_before, 1);
    EXPECT_GE(rest_after, 10);
}

// The mixer and its sources may end in either order: the synth's session
// closes before the mixer goes, and a chip written after its mixer went
// (a sound card that did not open) wakes nobody.
TEST_F(MixerTest, MixerAndSourcesEndInEitherOrder) {
    host::Opl2Source fm(m().opl2());
    {
        auto source = std::make_unique<LevelSource>(100);
        host::Mixer mixer(m(), sink_, kOut);
        mixer.add_source(*source);
        mixer.add_source(fm);
        run_for(seconds(0.02));
        source.reset();
    }
    pc::outp(0x388, 0xA0);
    pc::outp(0x389, 0x44);
    run_for(seconds(0.02));
    EXPECT_GT(sink_.frames(), 0u);
}

}  // namespace

// Dormant: once the chips and the speaker all sleep, with nobody listening,
// the blocks stop and the sink hears nothing until a write wakes a source;
// the wake writes the silence the blocks would have (in one piece) and the
// blocks come back at kPeriod from the next multiple. The frames are those
// of a listened run within a unit, a minute of rest included, for a note
// of the OPL2 and a tone of the speaker on either side of it.
TEST(MixerAtRest, WithEverySourceAsleepTheBlocksStopUntilAWriteWakesOne) {
    // Keeps the machine time of each write and of each piece of silence.
    struct Sink : CaptureSink {
        explicit Sink(pc::Machine& m, bool listened_to) : machine(m), heard(listened_to) {}
        void write(const std::int16_t* stereo, std::size_t frames) override {
            if (!in_silence) writes.push_back(machine.now());
            CaptureSink::write(stereo, frames);
        }
        void write_silence(std::size_t frames) override {
            silences.emplace_back(machine.now(), frames);
            in_silence = true;
            host::AudioSink::write_silence(frames);
            in_silence = false;
        }
        bool in_silence = false;
        bool listened() const override { return heard; }
        pc::Machine& machine;
        bool heard;
        std::vector<pc::Time> writes;
        std::vector<std::pair<pc::Time, std::size_t>> silences;
    };
    struct Run {
        std::vector<std::int16_t> samples;
        std::vector<pc::Time> writes;
        std::vector<std::pair<pc::Time, std::size_t>> silences;
    };
    const pc::Time note_on = pc::time_from_ms(100), rest_from = pc::time_from_ms(900);
    const pc::Time woken = pc::time_from_ms(60'000) + pc::time_from_us(2'300);
    auto run = [&](bool heard) {
        pc::Machine machine;
        pc::CurrentMachine current(machine);
        Sink sink(machine, heard);
        host::SpeakerSource speaker(machine.speaker());
        host::Opl2Source fm(machine.opl2());
        host::Mixer mixer(machine, sink, kOut);
        mixer.add_source(speaker);
        mixer.add_source(fm);
        auto until = [&](pc::Time t) { machine.wait_until(t); };
        auto fm_write = [](std::uint8_t reg, std::uint8_t value) {
            pc::outp(0x388, reg);
            pc::outp(0x389, value);
        };
        auto tone = [&](bool on) {
            if (on) {
                pc::outp(0x43, 0xB6);  // PIT channel 2, a square wave of 440 Hz
                pc::outp(0x42, 0x98);
                pc::outp(0x42, 0x0A);
            }
            pc::outp(0x61,
                     static_cast<std::uint8_t>(on ? pc::inp(0x61) | 0x03 : pc::inp(0x61) & ~0x03));
        };
        // A note on channel 0's carrier with a fast release, and a tone.
        until(note_on);
        for (auto [reg, value] : {std::pair{0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F}, {0xA0, 0x44}})
            fm_write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
        fm_write(0xB0, 0x32);
        tone(true);
        until(pc::time_from_ms(300));
        fm_write(0xB0, 0x12);
        tone(false);
        // A minute later, between two blocks: the note and the tone again.
        until(woken);
        fm_write(0xB0, 0x32);
        tone(true);
        until(woken + pc::time_from_ms(200));
        tone(false);
        until(woken + pc::time_from_ms(400));
        mixer.flush();
        return Run{std::move(sink.samples), sink.writes, sink.silences};
    };
    const Run heard = run(true), unheard = run(false);

    // Listened to, the blocks write all along and nothing is left out.
    EXPECT_TRUE(heard.silences.empty());
    EXPECT_GT(std::count_if(heard.writes.begin(), heard.writes.end(),
                            [&](pc::Time t) { return t > rest_from && t < woken; }),
              9'000);
    // Unheard: before the first sound (the chip not started, the speaker
    // settled) only the block that finds the rest and the long one after
    // it, which finds every source asleep; no write between the end of the
    // sound (the speaker's DC blocker settles within 900 ms) and the wake.
    // Each wake (the first register write) writes the silence up to its
    // last block at once, then a block comes at every kPeriod.
    EXPECT_EQ(std::count_if(unheard.writes.begin(), unheard.writes.end(),
                            [&](pc::Time t) { return t < note_on; }),
              2);
    for (pc::Time t : unheard.writes) {
        EXPECT_FALSE(t > rest_from && t < woken) << t;
    }
    ASSERT_EQ(unheard.silences.size(), 2u);
    const pc::Time write_cost = pc::time_from_us(50);
    EXPECT_GE(unheard.silences[0].first, note_on);
    EXPECT_LT(unheard.silences[0].first, note_on + write_cost);
    EXPECT_GE(unheard.silences[1].first, woken);
    EXPECT_LT(unheard.silences[1].first, woken + write_cost);
    EXPECT_GT(unheard.silences[1].second, static_cast<std::size_t>(58 * kOut));
    const pc::Time wake_block = (woken / host::Mixer::kPeriod + 1) * host::Mixer::kPeriod;
    const auto after = std::upper_bound(unheard.writes.begin(), unheard.writes.end(), woken);
    ASSERT_NE(after, unheard.writes.end());
    EXPECT_EQ(*after, wake_block);
    EXPECT_EQ(after[1] - after[0], host::Mixer::kPeriod);

    // The frames, but for those flush() writes from what the converter
    // held: the same count, loud on both sides of the rest, and within two
    // units (the chip rested rather than ran through the silence, and
    // starts the note after it from there).
    const std::size_t held = 2 * static_cast<std::size_t>(kOut / 100);
    ASSERT_EQ(heard.samples.size(), unheard.samples.size());
    ASSERT_GT(heard.samples.size(), held);
    const std::size_t rest_at = 2 * static_cast<std::size_t>(pc::sample_at(rest_from, kOut));
    auto loudest = [](auto from, auto to) {
        return std::abs(
            *std::max_element(from, to, [](int a, int b) { return std::abs(a) < std::abs(b); }));
    };
    EXPECT_GT(loudest(heard.samples.begin(), heard.samples.begin() + rest_at), 2000);
    EXPECT_GT(loudest(heard.samples.end() - 2 * kOut / 5, heard.samples.end()), 2000);
    int most = 0;
    for (std::size_t i = 0; i + held < heard.samples.size(); ++i) {
        most = std::max(most, std::abs(heard.samples[i] - unheard.samples[i]));
    }
    EXPECT_LE(most, 2);
}
