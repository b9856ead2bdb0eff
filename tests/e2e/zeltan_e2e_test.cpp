// The player as a user runs it: build/zeltan headless on the virtual clock,
// driven by scripts, checked through its output, its exit status, the
// trace of what it sent to the devices and the files it leaves.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../unit/temp_dir.h"
#include "run_program.h"

namespace {

using testing_e2e::read_file;
using testing_e2e::run_program;
using testing_e2e::RunResult;
using testing_e2e::write_file;
using Bytes = std::vector<std::uint8_t>;

const std::string kUsage =
    "\n\n Usage : zeltan DEVICE XMS [IRQ] [INSTRUMENTS_LAYOUT_FILE]\n\n\t DEVICE\n\n\t   0 : Sound "
    "Blaster MIDI\n\t   1 : Sound Blaster FM (ADLIB)\n\t   2 : Speaker\n\t   3 : Roland MPU\n\n\t "
    "XMS\n\n\t   0 : XMS Disable\n\t   1 : XMS Enable\n\n\t IRQ (Optional)\n\n\t   Number of IRQ "
    "for Sound Blaster or MPU.\n\t   By default Sound Blaster IRQ = 7 and MPU IRQ = 2.\n\n";
const std::string kClosingLine =
    "\n\rThank you for using Zeltan  Standard MIDI File Player  for the PC\n";

// A Standard MIDI File of format 0 (one track) or 1, 96 ticks a quarter
// note at the default 120 a minute: a tick is 1/192 s.
std::string smf(const std::vector<Bytes>& tracks) {
    auto be = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string out = "MThd" + be(6, 4) + be(tracks.size() == 1 ? 0 : 1, 2) +
                      be(static_cast<std::uint32_t>(tracks.size()), 2) + be(96, 2);
    for (const Bytes& t : tracks) {
        Bytes body = t;
        for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) body.push_back(b);
        out += "MTrk" + be(static_cast<std::uint32_t>(body.size()), 4);
        out.append(body.begin(), body.end());
    }
    return out;
}

// Program 5, then middle C for half a second.
const Bytes kShortTrack = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00};

struct TraceLine {
    std::int64_t us;
    std::string what;
    std::vector<std::string> fields;
};

std::vector<TraceLine> read_trace(const std::filesystem::path& p) {
    std::vector<TraceLine> out;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        TraceLine t;
        s >> t.us >> t.what;
        std::string f;
        while (s >> f) t.fields.push_back(f);
        out.push_back(t);
    }
    return out;
}

// The MIDI bytes sent, with their times, leaving out the all-notes-off
// messages (Bn 7B 00) sent to silence the device.
std::vector<std::pair<std::int64_t, std::uint8_t>> midi_bytes(const std::vector<TraceLine>& trace) {
    std::vector<std::pair<std::int64_t, std::uint8_t>> all;
    for (const TraceLine& t : trace) {
        if (t.what == "midi" && !t.fields.empty()) {
            all.emplace_back(t.us, static_cast<std::uint8_t>(std::stoul(t.fields[0], nullptr, 16)));
        }
    }
    std::vector<std::pair<std::int64_t, std::uint8_t>> out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if ((all[i].second & 0xF0) == 0xB0 && i + 2 < all.size() && all[i + 1].second == 0x7B &&
            all[i + 2].second == 0x00) {
            i += 2;
            continue;
        }
        out.push_back(all[i]);
    }
    return out;
}

Bytes values(const std::vector<std::pair<std::int64_t, std::uint8_t>>& v) {
    Bytes out;
    for (const auto& p : v) out.push_back(p.second);
    return out;
}

class ZeltanE2eTest : public ::testing::Test {
  protected:
    RunResult run(const std::vector<std::string>& args, const std::string& script,
                  std::map<std::string, std::string> env = {}) {
        write_file(dir_.path() / "script.txt", script);
        env["ZELTAN_SCRIPT"] = (dir_.path() / "script.txt").string();
        env["ZELTAN_TRACE"] = (dir_.path() / "trace.txt").string();
        if (!env.count("ZELTAN_TIMEOUT")) env["ZELTAN_TIMEOUT"] = "120";
        return run_program(ZELTAN_PATH, args, env, dir_.path());
    }
    void song(const std::string& name, const std::vector<Bytes>& tracks) {
        write_file(dir_.path() / name, smf(tracks));
    }
    std::vector<TraceLine> trace() const { return read_trace(dir_.path() / "trace.txt"); }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(dir_.path() / name);
    }
    // Files of the test folder that the player must not leave behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            std::string n = e.path().filename().string();
            if (n == "SONGS.LST" || n.rfind("TRACK", 0) == 0) out.push_back(n);
        }
        return out;
    }
    testing_pc::TempDir dir_;
};

// Every marked song of the folder as the playlist: L, S (all), Enter.
const char* kPlayAll = "@0.5 key l\n+0.3 key s\n+0.3 key Enter\n";

TEST_F(ZeltanE2eTest, UsageTextAndStatus2ForCommandLinesItCannotUse) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"1"}, {"9", "0"}, {"4", "1"}, {"0", "1", "9"}, {"0", "1", "MAP.DAT", "8"}};
    for (const auto& args : cases) {
        RunResult r = run(args, "");
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, kUsage) << args.size();
        EXPECT_FALSE(exists("trace.txt") && !trace().empty());
    }
}

TEST_F(ZeltanE2eTest, NormalEndPrintsTheClosingLineOnceIntoAPipe) {
    write_file(dir_.path() / "SONGS.LST", "left from an earlier run");
    RunResult r = run({"2", "0"}, "@0.5 key Esc\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kClosingLine);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ZeltanE2eTest, QuitKeysAndButtonEndTheProgram) {
    for (const char* script : {"@0.5 key Esc\n", "@0.5 key ;\n", "@0.5 click 558 63\n"}) {
        RunResult r = run({"2", "0"}, script, {{"ZELTAN_TIMEOUT", "10"}});
        EXPECT_EQ(r.status, 0) << script << r.err;
        EXPECT_EQ(r.out, kClosingLine) << script;
    }
}

// A playlist made with the keyboard plays on the MIDI devices with every
// byte of the song, in order, at its time, in both memory modes.
TEST_F(ZeltanE2eTest, KeyboardPlaylistPlaysTheSongOnTheMidiDevices) {
    song("ONE.MID", {kShortTrack});
    for (const char* device : {"0", "3"}) {
        for (const char* xms : {"0", "1"}) {
            SCOPED_TRACE(std::string("device ") + device + " xms " + xms);
            RunResult r = run({device, xms}, std::string(kPlayAll) + "@4 key Esc\n");
            ASSERT_EQ(r.status, 0) << r.err;
            auto bytes = midi_bytes(trace());
            ASSERT_EQ(values(bytes), (Bytes{0xC0, 0x05, 0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}));
            // 96 ticks at 120 a minute: half a second between the note-on and
            // the note-off, to a tick of the sequencer (7.85 ms).
            std::int64_t gap = bytes[5].first - bytes[2].first;
            EXPECT_NEAR(static_cast<double>(gap), 500000.0, 8000.0);
            EXPECT_TRUE(leftovers().empty());
        }
    }
}

// Program changes through the instrument map: INST.DAT by default with an
// IRQ argument, a named file otherwise, none with two arguments.
TEST_F(ZeltanE2eTest, InstrumentMapChosenByTheArguments) {
    song("ONE.MID", {kShortTrack});
    std::string map(128, '\0');
    for (int i = 0; i < 128; ++i) map[static_cast<std::size_t>(i)] = static_cast<char>(i + 1);
    std::string inst = map, mine = map;
    inst[5] = static_cast<char>(10 + 1);  // program 5 sent as 10
    mine[5] = static_cast<char>(20 + 1);  // program 5 sent as 20
    write_file(dir_.path() / "INST.DAT", inst);
    write_file(dir_.path() / "MYMAP.DAT", mine);
    struct Case {
        std::vector<std::string> args;
        std::uint8_t program;
    };
    const Case cases[] = {
        {{"3", "0"}, 5},
        {{"3", "0", "5"}, 10},
        {{"3", "0", "MYMAP.DAT"}, 20},
        {{"3", "0", "MYMAP.DAT", "5"}, 20},
        {{"3", "0", "5", "MYMAP.DAT"}, 20},
        {{"3", "0", "16"}, 5},  // taken as a map file name, which does not exist
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args, std::string(kPlayAll) + "@4 key Esc\n");
        ASSERT_EQ(r.status, 0) << r.err;
        auto bytes = values(midi_bytes(trace()));
        ASSERT_GE(bytes.size(), 2u) << c.args.size();
        EXPECT_EQ(bytes[0], 0xC0);
        EXPECT_EQ(bytes[1], c.program) << c.args.back();
    }
}

// A card that is not there gives way to the speaker, which plays the song.
TEST_F(ZeltanE2eTest, MissingCardsFallBackToTheSpeaker) {
    song("ONE.MID", {kShortTrack});
    struct Case {
        const char* device;
        const char* setting;
    };
    for (const Case& c : {Case{"0", "ZELTAN_SB"}, Case{"3", "ZELTAN_MPU"}}) {
        RunResult r = run({c.device, "0"}, std::string(kPlayAll) + "@4 key Esc\n",
                          {{c.setting, "none"}});
        ASSERT_EQ(r.status, 0) << r.err;
        auto t = trace();
        int midi = 0, sounding = 0;
        for (const TraceLine& l : t) {
            if (l.what == "midi") ++midi;
            if (l.what == "speaker" && l.fields.size() == 2 && l.fields[1] == "on") ++sounding;
        }
        EXPECT_EQ(midi, 0) << c.device;
        EXPECT_GE(sounding, 1) << c.device;
    }
}

// LOOP ticked: the list plays again and again.
TEST_F(ZeltanE2eTest, LoopRepeatsThePlaylist) {
    song("ONE.MID", {kShortTrack});
    RunResult r = run({"3", "0"}, std::string("@0.2 key o\n") + kPlayAll + "@4 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto bytes = values(midi_bytes(trace()));
    int notes = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0x90 && bytes[i + 1] == 0x3C && bytes[i + 2] == 0x40) ++notes;
    }
    EXPECT_GE(notes, 4) << "about 0.6 s a pass over 3 s";
}

// IPC makes the song load again, without its program changes.
TEST_F(ZeltanE2eTest, IpcReloadsTheSongWithoutProgramChanges) {
    song("ONE.MID", {kShortTrack});
    RunResult r = run({"3", "0"}, std::string(kPlayAll) + "@3 key g\n+0.2 key r\n@6 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto bytes = values(midi_bytes(trace()));
    EXPECT_EQ(bytes, (Bytes{0xC0, 0x05, 0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00, 0x90, 0x3C, 0x40,
                            0x80, 0x3C, 0x00}));
}

// Ending from outside while the song plays: the program's own shut-down,
// status 0, no playlist left behind.
TEST_F(ZeltanE2eTest, SigtermWhilePlayingEndsCleanly) {
    // Ten seconds of one note.
    Bytes track = {0x00, 0x90, 0x3C, 0x40, 0x8F, 0x00, 0x80, 0x3C, 0x00};
    song("LONG.MID", {track});
    write_file(dir_.path() / "script.txt", std::string("@0.2 key l\n+0.2 key s\n+0.2 key Enter\n"));
    std::map<std::string, std::string> env = {
        {"ZELTAN_SCRIPT", (dir_.path() / "script.txt").string()},
        {"ZELTAN_TRACE", (dir_.path() / "trace.txt").string()},
        {"ZELTAN_CLOCK", "real"},
        {"ZELTAN_TIMEOUT", "30"}};
    RunResult r = run_program(ZELTAN_PATH, {"3", "1"}, env, dir_.path(), SIGTERM, 2000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kClosingLine);
    EXPECT_TRUE(leftovers().empty());
    auto bytes = values(midi_bytes(trace()));
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0x90);
}

}  // namespace
