// MIDI through the host main: a script's `midi` line reaches the MPU-401's
// input with an interrupt, what the program sends is recorded as a Standard
// MIDI File that is complete however the run ends, and a MIDI out back end
// that cannot open says so once while the run goes on.
#include <gtest/gtest.h>

#include "../unit/smf_reader.h"
#include "../unit/temp_dir.h"
#include "run_program.h"

namespace {

using testing_e2e::run_program;
using testing_e2e::RunResult;
using testing_e2e::write_file;
using Bytes = std::vector<std::uint8_t>;

class MidiE2eTest : public ::testing::Test {
  protected:
    RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                  const std::string& script = "") {
        if (!script.empty()) {
            write_file(dir_.path() / "script.txt", script);
            env["ZELTAN_SCRIPT"] = (dir_.path() / "script.txt").string();
        }
        if (!env.count("ZELTAN_TIMEOUT")) env["ZELTAN_TIMEOUT"] = "60";
        return run_program(TESTPROG_PATH, args, env, dir_.path());
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
    testing_pc::TempDir dir_;
};

// The channel messages of a recording, with their ticks.
std::vector<std::pair<std::int64_t, Bytes>> messages(const testing_pc::SmfFile& f) {
    std::vector<std::pair<std::int64_t, Bytes>> out;
    for (const testing_pc::SmfEvent& e : f.events) {
        if (e.kind < 0xF0) out.emplace_back(e.tick, e.data);
    }
    return out;
}

TEST_F(MidiE2eTest, ScriptMidiArrivesByInterruptAndTheEchoIsRecorded) {
    RunResult r = run({"midi", "3", "C0", "05"}, {{"ZELTAN_MIDI_OUT", "smf:" + path("out.mid")}},
                      "@0.5 midi 90 3c 7f\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "in 90 irq\nin 3C irq\nin 7F irq\nreset acknowledged\n");
    EXPECT_EQ(r.err, "");
    testing_pc::SmfFile f = testing_pc::read_smf(path("out.mid"));
    ASSERT_EQ(f.error, "");
    EXPECT_TRUE(f.ended);
    auto got = messages(f);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, (Bytes{0xC0, 0x05}));
    EXPECT_LT(got[0].first, 10) << "sent at the start";
    EXPECT_EQ(got[1].second, (Bytes{0x90, 0x3C, 0x7F}));
    // Received at 0.5 s, three bytes on the cable (0.96 ms), then echoed.
    EXPECT_GE(got[1].first, 1000);
    EXPECT_LE(got[1].first, 1010);
}

TEST_F(MidiE2eTest, RecordingIsCompleteWhenTheTimeLimitEndsTheRun) {
    RunResult r = run({"midi", "5", "90", "40", "64", "80"},
                      {{"ZELTAN_MIDI_OUT", "smf:" + path("cut.mid")}, {"ZELTAN_TIMEOUT", "1"}},
                      "@0.2 midi 99 24 70\n");
    EXPECT_EQ(r.status, 124) << r.err;
    // The exit function ran; what it and the program sent is all there,
    // the cut-off note-off as an escape of the byte that was sent.
    EXPECT_NE(r.out.find("reset acknowledged"), std::string::npos) << r.out;
    testing_pc::SmfFile f = testing_pc::read_smf(path("cut.mid"));
    ASSERT_EQ(f.error, "");
    EXPECT_TRUE(f.ended);
    auto got = messages(f);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, (Bytes{0x90, 0x40, 0x64}));
    EXPECT_EQ(got[1].second, (Bytes{0x99, 0x24, 0x70}));
    bool cut_off_byte = false;
    for (const testing_pc::SmfEvent& e : f.events) {
        if (e.kind == 0xF7 && e.data == Bytes{0x80}) cut_off_byte = true;
    }
    EXPECT_TRUE(cut_off_byte);
}

TEST_F(MidiE2eTest, SynthThatCannotLoadItsSoundFontSaysSoOnceAndTheRunGoesOn) {
    write_file(dir_.path() / "bad.sf2", "not a SoundFont");
    RunResult r = run({"midi", "0", "90", "3C", "7F"},
                      {{"ZELTAN_MIDI_OUT", "synth"}, {"ZELTAN_SOUNDFONT", path("bad.sf2")}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.err.rfind("testprog: MIDI out synth: cannot load the SoundFont " + path("bad.sf2"), 0),
        0u)
        << r.err;
    EXPECT_NE(r.err.find("; MIDI out goes nowhere\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
