// Audio for a run as the host main sets it up: a sink that cannot open
// falls back to silence with one line saying why, problems are reported
// at the end, and the speaker is mixed from the start.
#include "host/audio/audio_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/audio/audio_device.h"
#include "machine_fixture.h"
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
        run_for(seconds(0.02));
        audio.finish();
        EXPECT_GT(audio.mixer().frames_written(), 0);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "prog: " + why + ": the run is silent\n");
    }
    if (saved) {
        setenv("SDL_AUDIODRIVER", saved_value.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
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

}  // namespace
