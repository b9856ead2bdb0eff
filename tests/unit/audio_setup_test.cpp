// Audio for a run as the host main sets it up: a sink that cannot open
// falls back to silence with one line saying why, problems are reported
// at the end, and the speaker is mixed from the start.
#include "host/audio/audio_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio_test_sources.h"
#include "host/audio/audio_device.h"
#include "machine_fixture.h"
#include "pc/hw/opl2_device.h"
#include "pc/hw/speaker.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "temp_dir.h"

namespace {

using testing_pc::MachineTest;

class AudioSetupTest : public MachineTest {};

// An SDL audio driver that is not there, or one that plays nowhere: the
// device sink does not open, says why, and the run goes on silent.
TEST_F(AudioSetupTest, NoAudioDeviceFallsBackToSilenceWithAMessage) {
    struct Case {
        const char* driver;
        const char* reason;
    };
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    std::string saved_value = saved ? saved : "";
    for (Case c : {Case{"dummy", "plays nowhere"}, Case{"no-such-driver", "no audio device"}}) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        int rate = 48000;
        std::string why;
        EXPECT_FALSE(host::make_audio_sink(host::AudioKind::device, "", rate, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;

        host::Settings settings;
        settings.audio = host::AudioKind::device;
        // The card is tried only when the run first needs it: until then
        // nothing is said.
        ::testing::internal::CaptureStderr();
        host::AudioSetup audio(m(), settings, "prog");
        EXPECT_EQ(audio.rate(), 48000);
        run_for(seconds(0.02));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ::testing::internal::CaptureStderr();
        audio.open_device();
        audio.open_device();
        // Nothing is mixed for a card that plays nothing: the mixer goes
        // and the speaker stops rendering.
        EXPECT_EQ(audio.mixer(), nullptr);
        // A tone the card would have played: gates on, mode 3, 1 kHz.
        pc::outp(0x61, static_cast<std::uint8_t>(pc::inp(0x61) | 0x03));
        pc::outp(0x43, 0xB6);
        pc::outp(0x42, 0xA9);
        pc::outp(0x42, 0x04);
        run_for(seconds(0.02));
        EXPECT_EQ(m().speaker().available(), 0u);
        audio.finish();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "prog: " + why + ": the run is silent\n");
    }
    if (saved) {
        setenv("SDL_AUDIODRIVER", saved_value.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
}

// SDL's disk driver, asked for by name, is a sound card that plays into a
// file at a card's pace: the device sink opens on it, the sound reaches the
// file, and a writer that stops feeding it is told in the exit report as
// underruns.
TEST_F(AudioSetupTest, DiskDriverIsACardWhoseUnderrunsAreReported) {
    testing_pc::TempDir dir;
    const std::string file = (dir.path() / "card.raw").string();
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    std::string saved_value = saved ? saved : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    int rate = 48000;
    std::string why;
    auto sink = host::make_audio_sink(host::AudioKind::device, "", rate, why);
    ASSERT_TRUE(sink) << why;
    // Two tenths of a second written at once, then nothing for as long.
    std::vector<std::int16_t> tone(2 * static_cast<std::size_t>(rate / 5), 1000);
    sink->write(tone.data(), tone.size() / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    sink->close();
    std::vector<std::string> problems = sink->problems();
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find(" audio underruns"), std::string::npos) << problems[0];
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    unsetenv("SDL_DISKAUDIOFILE");
    if (saved) {
        setenv("SDL_AUDIODRIVER", saved_value.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
}

// Sound that goes nowhere costs nothing: no mixer runs, and neither the
// speaker nor the OPL2 renders a sample, while both keep their state.
TEST_F(AudioSetupTest, NothingIsRenderedWhenTheSoundGoesNowhere) {
    host::Settings settings;
    settings.audio = host::AudioKind::none;
    host::AudioSetup audio(m(), settings, "prog");
    EXPECT_EQ(audio.mixer(), nullptr);
    pc::outp(0x43, 0xB6);  // PIT channel 2, square wave of 440 Hz
    pc::outp(0x42, 0x98);
    pc::outp(0x42, 0x0A);
    pc::outp(0x61, pc::inp(0x61) | 0x03);
    for (auto [reg, value] :
         {std::pair{0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF0}, {0xA0, 0x44}, {0xB0, 0x32}}) {
        pc::outp(0x388, static_cast<std::uint8_t>(reg));
        pc::outp(0x389, static_cast<std::uint8_t>(value));
    }
    run_for(seconds(0.2));
    m().speaker().render_to(m().now());
    m().opl2().render_to(m().now());
    EXPECT_TRUE(m().speaker().on());
    EXPECT_EQ(m().speaker().available(), 0u);
    EXPECT_EQ(m().opl2().pending(), 0u);
    EXPECT_EQ(m().opl2().next_sample(), pc::sample_at(m().now(), pc::kOplNativeRate));
}

// A WAV file in a folder that does not exist: silent, said once.
TEST_F(AudioSetupTest, WavFileThatCannotBeMadeFallsBackToSilence) {
    testing_pc::TempDir dir;
    host::Settings settings;
    settings.audio = host::AudioKind::wav;
    settings.audio_file = (dir.path() / "missing" / "x.wav").string();
    ::testing::internal::CaptureStderr();
    {
        host::AudioSetup audio(m(), settings, "prog");
        run_for(seconds(0.02));
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("prog: cannot create " + settings.audio_file, 0), 0u) << err;
    EXPECT_NE(err.find(": the run is silent\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

// The end of a run: flush() mixes every source up to the machine's time into
// the sink, and nothing pulls a source after it, finish() neither, so the
// host main may free a source it owns (the MIDI synth) while the sink
// closes. The WAV file ends at that time, to the frame.
TEST_F(AudioSetupTest, FlushMixesToTheEndAndNoSourceIsPulledAfterIt) {
    testing_pc::TempDir dir;
    host::Settings settings;
    settings.audio = host::AudioKind::wav;
    settings.audio_file = (dir.path() / "end.wav").string();
    host::AudioSetup audio(m(), settings, "prog");
    testing_audio::SineSource tone(44100, 2, 440.0, 8000.0);
    audio.mix(tone);
    // Not a whole number of the mixer's blocks: the flush writes the rest.
    run_for(seconds(0.0123));
    const std::int64_t end = pc::sample_at(m().now(), audio.rate());
    audio.flush();
    EXPECT_EQ(audio.mixer()->frames_written(), end);
    const int pulls = tone.pulls;
    audio.flush();
    audio.finish();
    EXPECT_EQ(tone.pulls, pulls);
    EXPECT_EQ(std::filesystem::file_size(settings.audio_file),
              44u + 4u * static_cast<std::uintmax_t>(end));
}

}  // namespace
