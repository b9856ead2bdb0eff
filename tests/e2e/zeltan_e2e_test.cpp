// The player as a user runs it: build/zeltan headless on the virtual clock,
// driven by scripts, checked through its output, its exit status, the
// trace of what it sent to the devices and the files it leaves.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "zeltan_fixture.h"

namespace {

using namespace zeltan_e2e;

const std::string kUsage =
    "\n\n Usage : zeltan DEVICE XMS [IRQ] [INSTRUMENTS_LAYOUT_FILE]\n\n\t DEVICE\n\n\t   0 : Sound "
    "Blaster MIDI\n\t   1 : Sound Blaster FM (ADLIB)\n\t   2 : Speaker\n\t   3 : Roland MPU\n\n\t "
    "XMS\n\n\t   0 : XMS Disable\n\t   1 : XMS Enable\n\n\t IRQ (Optional)\n\n\t   Number of IRQ "
    "for Sound Blaster or MPU.\n\t   By default Sound Blaster IRQ = 7 and MPU IRQ = 2.\n\n";
// A note-on (velocity 64) every quarter second on channel 0, note 60 + i,
// each released a tick before the next.
Bytes scale_track(int notes) {
    Bytes t;
    for (int i = 0; i < notes; ++i) {
        auto n = static_cast<std::uint8_t>(60 + i);
        for (std::uint8_t b : {std::uint8_t{0x01}, std::uint8_t{0x90}, n, std::uint8_t{0x40}})
            t.push_back(b);
        for (std::uint8_t b : {std::uint8_t{0x2F}, std::uint8_t{0x80}, n, std::uint8_t{0x00}})
            t.push_back(b);
    }
    return t;
}

// The times of the note-ons of the trace, by note.
std::map<int, std::vector<std::int64_t>> note_ons(
    const std::vector<std::pair<std::int64_t, std::uint8_t>>& b) {
    std::map<int, std::vector<std::int64_t>> out;
    for (std::size_t i = 0; i + 2 < b.size(); ++i) {
        if (b[i].second == 0x90 && b[i + 2].second != 0) {
            out[b[i + 1].second].push_back(b[i].first);
            i += 2;
        }
    }
    return out;
}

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

// A device that never ends is read only up to the longest line a script
// may hold: the run does not start, and one line says which limit it passed.
TEST_F(ZeltanE2eTest, ScriptFromADeviceWithoutEndStopsTheRunAtTheLineLimit) {
    RunResult r =
        run_program(ZELTAN_PATH, {"3", "1"}, {{"ZELTAN_SCRIPT", "/dev/zero"}}, dir_.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zeltan: /dev/zero:1: longer than 4096 bytes, the most a script line may hold\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(ZeltanE2eTest, NormalEndPrintsTheClosingLineOnceIntoAPipe) {
    left_by_a_killed_run("SONGS.LST", "left from an earlier run");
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

// Data bytes of 128 or more in a song's channel messages reach the synth
// modulo 128: as they were, 90 C0 FF read as a cut-short note-on and a System
// Reset. The second half uses running status across a meta event, which puts
// the reading out of step (a delta byte taken as a status).
TEST_F(ZeltanE2eTest, ChannelDataBytesReachTheSynthBelow128) {
    song("BAD.MID", {{0x00, 0x90, 0xC0, 0xFF, 0x60, 0x80, 0x40, 0x00, 0x00, 0x90, 0x3C, 0x40,
                      0x00, 0xFF, 0x01, 0x00, 0x00, 0x3E, 0x40, 0x81, 0x00, 0x90, 0x3C, 0x00}});
    RunResult r = run({"3", "0"}, std::string(kPlayAll) + "@4 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(values(midi_bytes(trace())), (Bytes{0x90, 0x40, 0x7F, 0x80, 0x40, 0x00, 0x90, 0x3C,
                                                  0x40, 0x81, 0x00, 0x10, 0x81, 0x00, 0x00}));
}

// A song of 15 000 events (a note on or off every tick) fits the far heap
// of a 640 KB PC: 32 bytes a node.
TEST_F(ZeltanE2eTest, FifteenThousandEventSongLoadsIntoConventionalMemory) {
    Bytes track;
    for (int i = 0; i < 15000; ++i) {
        const auto velocity = static_cast<std::uint8_t>(i % 2 == 0 ? 0x40 : 0x00);
        for (std::uint8_t b :
             {std::uint8_t{0x01}, std::uint8_t{0x90}, std::uint8_t{0x3C}, velocity})
            track.push_back(b);
    }
    song("BIG.MID", {track});
    RunResult r = run({"0", "0"}, std::string(kPlayAll) + "@3 shot play.png\n@3.5 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = message_line(read_png(dir_.path() / "play.png"));
    unsigned long left = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "Free Memory %lu bytes", &left), 1) << line;
    // What is left beside 480 000 bytes of nodes in a 512 KB heap.
    EXPECT_LT(left, 512ul * 1024 - 15000 * 32);
    int note_ons = 0;
    for (const auto& b : midi_bytes(trace())) note_ons += b.second == 0x90;
    EXPECT_GT(note_ons, 100);
}

// A playlist made with the mouse: LOAD, clicks on the file rows and OK. The
// marked songs play once each, in the order of the list, not of the clicks.
TEST_F(ZeltanE2eTest, MousePlaylistPlaysTheMarkedSongsInListOrder) {
    auto one_note = [](std::uint8_t n) { return Bytes{0x00, 0x90, n, 0x40, 0x60, 0x80, n, 0x00}; };
    song("A.MID", {one_note(60)});
    song("B.MID", {one_note(62)});
    song("C.MID", {one_note(64)});
    // The selector at (140, 100) lists the files first: row i is y 156 + 16i;
    // OK is (360, 192)-(434, 222).
    const std::string clicks =
        "@0.5 click 510 63\n+0.5 click 200 193\n+0.3 click 200 161\n+0.3 click 397 207\n"
        "@5 key Esc\n";
    for (const char* device : {"0", "3"}) {
        for (const char* xms : {"0", "1"}) {
            SCOPED_TRACE(std::string("device ") + device + " xms " + xms);
            RunResult r = run({device, xms}, clicks);
            ASSERT_EQ(r.status, 0) << r.err;
            auto bytes = midi_bytes(trace());
            EXPECT_EQ(values(bytes),
                      (Bytes{0x90, 60, 0x40, 0x80, 60, 0x00, 0x90, 64, 0x40, 0x80, 64, 0x00}));
            EXPECT_TRUE(leftovers().empty());
        }
    }
}

// A song of the folder above that cannot be read, after one of a subfolder
// that played: the file name field shows the new, shorter path alone, and
// the song name, file format, tempo and track name fields are as blank as
// before any song was loaded.
TEST_F(ZeltanE2eTest, FailedLoadShowsOnlyItsOwnFileName) {
    // Named, with a tempo, and a note held for two seconds.
    std::filesystem::create_directories(dir_.path() / "SUBDIR");
    write_file(dir_.path() / "SUBDIR" / "ABCDEFGH.MID",
               smf({Bytes{0x00, 0xFF, 0x03, 0x03, 'O', 'l', 'd'},
                    Bytes{0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o', 0x00, 0x90, 0x3C, 0x40,
                          0x83, 0x00, 0x80, 0x3C, 0x00}}));
    write_file(dir_.path() / "B.MID", "RIFF");
    // The selector lists B.MID, "..", SUBDIR: the third Down is SUBDIR;
    // there, ABCDEFGH.MID, "..": the second Down is "..". The names are
    // padded to 12 characters: the first path is 7 longer.
    RunResult r =
        run({"3", "0"},
            "@0.4 shot idle.png\n@0.5 key l\n+0.3 key Down\n+0.2 key Down\n"
            "+0.2 key Down\n+0.2 key Enter\n+0.3 key s\n+0.3 key Enter\n"
            "@3 shot playing.png\n@6 key l\n+0.3 key Down\n+0.2 key Down\n"
            "+0.2 key Enter\n+0.3 key s\n+0.3 key Enter\n@8 shot end.png\n@8.5 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Image idle = read_png(dir_.path() / "idle.png"),
          playing = read_png(dir_.path() / "playing.png"), end = read_png(dir_.path() / "end.png");
    ASSERT_EQ(end.width, 640u);
    EXPECT_EQ(message_line(end), padded_to_57("Error reading file heading"));
    EXPECT_EQ(midi_bytes(trace()).size(), 6u) << "ABCDEFGH.MID played";
    struct Field {
        const char* name;
        unsigned x1, y1, x2, y2;
    };
    std::vector<Field> fields = {{"song name", 87, 28, 311, 47},
                                 {"file format", 379, 28, 392, 47},
                                 {"tempo", 450, 28, 479, 47}};
    for (unsigned g : {0u, 320u})
        for (unsigned y = 105; y <= 289; y += 23)
            fields.push_back({"track name", 95 + g, y, 285 + g, y + 19});
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name + std::to_string(f.x1) + "," + std::to_string(f.y1));
        EXPECT_FALSE(differ(idle, end, f.x1, f.y1, f.x2, f.y2));
    }
    EXPECT_TRUE(differ(idle, playing, 87, 28, 311, 47)) << "the song name shown while it played";
    EXPECT_TRUE(differ(idle, playing, 95, 105, 285, 124)) << "the track name";

    // The same failed load alone gives the same file name field.
    r = run({"3", "0"}, std::string(kPlayAll) + "@3 shot end.png\n@3.5 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Image alone = read_png(dir_.path() / "end.png");
    ASSERT_EQ(alone.width, 640u);
    EXPECT_EQ(message_line(alone), padded_to_57("Error reading file heading"));
    EXPECT_TRUE(differ(alone, idle, 87, 5, 479, 24)) << "a file name shown";
    EXPECT_FALSE(differ(alone, end, 87, 5, 479, 24));
}

// A note message of the song as the loader lists it: its time in song
// ticks, its track and the message.
struct SongNote {
    int tick;
    int track;
    std::uint8_t status, note, velocity;
};

// The two-track song of the FM and speaker checks, 150 a minute (tempo
// 400000): channel 0 plays a scale, channel 1 a note between each two, whose
// note-off (note-on, velocity 0) falls on the tick of channel 0's note-off.
struct TwoChannelSong {
    std::vector<Bytes> tracks;
    std::vector<SongNote> events;  // in playing order: by time, then track
};

TwoChannelSong two_channel_song(int notes) {
    TwoChannelSong s;
    s.tracks.push_back({0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80});
    Bytes ch0, ch1;
    for (int i = 0; i < notes; ++i) {
        auto a = static_cast<std::uint8_t>(60 + i), b = static_cast<std::uint8_t>(48 + i);
        for (std::uint8_t x : {std::uint8_t{0x01}, std::uint8_t{0x90}, a, std::uint8_t{0x40},
                               std::uint8_t{0x2F}, std::uint8_t{0x80}, a, std::uint8_t{0x00}})
            ch0.push_back(x);
        for (std::uint8_t x : {std::uint8_t{0x18}, std::uint8_t{0x91}, b, std::uint8_t{0x50},
                               std::uint8_t{0x18}, std::uint8_t{0x91}, b, std::uint8_t{0x00}})
            ch1.push_back(x);
        s.events.push_back({48 * i + 1, 1, 0x90, a, 0x40});
        s.events.push_back({48 * i + 48, 1, 0x80, a, 0x00});
        s.events.push_back({48 * i + 24, 2, 0x91, b, 0x50});
        s.events.push_back({48 * i + 48, 2, 0x91, b, 0x00});
    }
    s.tracks.push_back(ch0);
    s.tracks.push_back(ch1);
    std::stable_sort(s.events.begin(), s.events.end(), [](const SongNote& x, const SongNote& y) {
        return x.tick != y.tick ? x.tick < y.tick : x.track < y.track;
    });
    return s;
}

// When each event is due, in sequencer ticks after the first: its time from
// the song's start (400000 us a quarter note of 96 ticks) in ticks of
// 127.447 a second, rounded to nearest, so that no rounding adds up.
std::vector<std::int64_t> due_ticks(const std::vector<SongNote>& events) {
    auto ticks = [](int song_ticks) {
        return std::llround(song_ticks * 400000.0 / 96 / 1e6 * 127.44731822690166);
    };
    std::vector<std::int64_t> out;
    for (const SongNote& e : events) out.push_back(ticks(e.tick) - ticks(events[0].tick));
    return out;
}

// One note starting or ending at the device, at a machine time.
struct Sounded {
    std::int64_t us;
    bool on;
    int note;
    bool operator==(const Sounded&) const = default;
};

// The OPL2's key-ons and key-offs (registers B0h-B8h), each note read back
// from its F-number and block.
std::vector<Sounded> opl_notes(const std::vector<TraceLine>& trace) {
    const int kFnumbers[12] = {363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};
    int low[9] = {}, sounding[9] = {};
    std::vector<Sounded> out;
    for (const TraceLine& t : trace) {
        if (t.what != "opl" || t.fields.size() != 2) continue;
        int reg = std::stoi(t.fields[0], nullptr, 16), value = std::stoi(t.fields[1], nullptr, 16);
        if (reg >= 0xA0 && reg <= 0xA8) low[reg - 0xA0] = value;
        if (reg < 0xB0 || reg > 0xB8) continue;
        int voice = reg - 0xB0;
        if (value & 0x20) {
            int fnumber = ((value & 3) << 8) | low[voice];
            int index = static_cast<int>(std::find(kFnumbers, kFnumbers + 12, fnumber) - kFnumbers);
            sounding[voice] = ((value >> 2) & 7) * 12 + index;
            out.push_back({t.us, true, sounding[voice]});
        } else {
            out.push_back({t.us, false, sounding[voice]});
        }
    }
    return out;
}

// What the speaker sounds: a tone's divisor, or 0 for silence.
std::vector<std::pair<std::int64_t, int>> speaker_changes(const std::vector<TraceLine>& trace) {
    std::vector<std::pair<std::int64_t, int>> out;
    for (const TraceLine& t : trace) {
        if (t.what == "speaker" && t.fields.size() == 2)
            out.emplace_back(t.us, t.fields[1] == "on" ? std::stoi(t.fields[0]) : 0);
    }
    return out;
}

// The speaker's divisor for a note: the PIT clock over the note's
// frequency, octave 0's table doubled per octave and truncated.
int speaker_divisor(int note) {
    const float kHz[12] = {46.2f, 48.95f,  51.85f, 54.93f, 58.2f,  61.6f,
                           65.3f, 69.216f, 73.33f, 77.7f,  82.31f, 87.216f};
    auto f = static_cast<std::uint16_t>(
        static_cast<long>(static_cast<float>(1 << (note / 12)) * kHz[note % 12]));
    return static_cast<int>(1193181u / f);
}

// One tick of the fast rate: divisor 9362 of the PIT's 1193182 Hz, in us.
constexpr double kTickUs = 9362.0 * 1e6 / 1193182.0;

// FM and speaker output follow the loaded event list tick for tick: every
// note of the channels they play, in order, at the tick it is due, in both
// memory modes (XMS merging the two tracks through temporary files).
TEST_F(ZeltanE2eTest, FmAndSpeakerPlayEachNoteAtItsTick) {
    TwoChannelSong s = two_channel_song(8);
    song("TWO.MID", s.tracks);
    std::vector<std::int64_t> due = due_ticks(s.events);
    for (const char* xms : {"0", "1"}) {
        SCOPED_TRACE(std::string("xms ") + xms);
        // FM: the notes of both channels (MIDI channels 1 to 9 sound).
        RunResult fm = run({"1", xms}, std::string(kPlayAll) + "@6 key Esc\n");
        ASSERT_EQ(fm.status, 0) << fm.err;
        EXPECT_TRUE(leftovers().empty());
        std::vector<Sounded> got = opl_notes(trace());
        ASSERT_EQ(got.size(), s.events.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            const SongNote& e = s.events[i];
            EXPECT_EQ(got[i].on, (e.status & 0xF0) == 0x90 && e.velocity != 0) << i;
            EXPECT_EQ(got[i].note, e.note) << i;
            // Within the tick's interrupt: a few register writes after its start.
            double expected =
                static_cast<double>(got[0].us) + static_cast<double>(due[i]) * kTickUs;
            EXPECT_NEAR(static_cast<double>(got[i].us), expected, 1000.0) << i;
        }

        // Speaker: the selected channel, 1 (0 in the status byte), alone.
        RunResult sp = run({"2", xms}, std::string(kPlayAll) + "@6 key Esc\n");
        ASSERT_EQ(sp.status, 0) << sp.err;
        EXPECT_TRUE(leftovers().empty());
        auto changes = speaker_changes(trace());
        std::vector<std::pair<std::size_t, int>> wanted;  // event index, divisor or 0
        for (std::size_t i = 0; i < s.events.size(); ++i) {
            const SongNote& e = s.events[i];
            if ((e.status & 0x0F) != 0) continue;
            // Changes within one tick come microseconds apart: the trace
            // gives the state they leave.
            if (!wanted.empty() && due[wanted.back().first] == due[i]) wanted.pop_back();
            wanted.emplace_back(i, (e.status & 0xF0) == 0x90 ? speaker_divisor(e.note) : 0);
        }
        ASSERT_EQ(changes.size(), wanted.size());
        EXPECT_EQ(wanted[0].second, 807) << "note 60";
        for (std::size_t k = 0; k < changes.size(); ++k) {
            EXPECT_EQ(changes[k].second, wanted[k].second) << k;
            double expected =
                static_cast<double>(changes[0].first) +
                static_cast<double>(due[wanted[k].first] - due[wanted[0].first]) * kTickUs;
            EXPECT_NEAR(static_cast<double>(changes[k].first), expected, 1000.0) << k;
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

// A card that is not there gives way to the speaker, which plays the song;
// the device's message stands on the message line.
TEST_F(ZeltanE2eTest, MissingCardsFallBackToTheSpeaker) {
    song("ONE.MID", {kShortTrack});
    struct Case {
        const char* device;
        const char* setting;
        const char* message;
    };
    for (const Case& c : {Case{"0", "ZELTAN_SB", "Sound Blaster card not found !!"},
                          Case{"3", "ZELTAN_MPU", "MPU does not acknowledge Reset !!"}}) {
        // The MPU-401's reset waits about 220 ms for its answer: the shot
        // comes well after that, before the playlist.
        RunResult r = run({c.device, "0"},
                          "@0.9 shot start.png\n@1 key l\n+0.3 key s\n+0.3 key Enter\n@5 key Esc\n",
                          {{c.setting, "none"}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(message_line(read_png(dir_.path() / "start.png")), padded_to_57(c.message));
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
    EXPECT_EQ(bytes, (Bytes{0xC0, 0x05, 0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00, 0x90, 0x3C, 0x40, 0x80,
                            0x3C, 0x00}));
}

// Ending from outside while the song plays: the program's own shut-down,
// status 0, no playlist left behind.
TEST_F(ZeltanE2eTest, SigtermWhilePlayingEndsCleanly) {
    // Ten seconds of one note; the signal comes 2 s after the playlist is
    // written, which the song's start follows at once (real time, so that a
    // slow build or a loaded machine still has the song playing by then).
    Bytes track = {0x00, 0x90, 0x3C, 0x40, 0x8F, 0x00, 0x80, 0x3C, 0x00};
    song("LONG.MID", {track});
    // The last line, never reached, keeps the script going: in real time a
    // run whose script has ended was seen not to take the keys of its last
    // lines in the sanitizer build.
    std::map<std::string, std::string> env =
        scripted("@0.2 key l\n+0.2 key s\n+0.2 key Enter\n@25 key x\n",
                 {{"ZELTAN_CLOCK", "real"}, {"ZELTAN_TIMEOUT", "30"}});
    bool listed = false;
    RunResult r = run_program(ZELTAN_PATH, {"3", "1"}, env, dir_.path(), [&](pid_t pid) {
        for (int i = 0; i < 2000 && !listed; ++i) {
            listed = exists("SONGS.LST");
            if (!listed) usleep(10'000);
        }
        usleep(2'000'000);
        kill(pid, SIGTERM);
    });
    EXPECT_TRUE(listed) << "no playlist in 20 s";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kClosingLine);
    EXPECT_TRUE(leftovers().empty());
    auto bytes = values(midi_bytes(trace()));
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0x90);
}

// A start folder whose DOS path would be longer than 63 characters is the
// root of a drive of its own: the player says so, finds its songs there and
// writes its playlist and track files there, and nowhere else on drive C:.
TEST_F(ZeltanE2eTest, StartFolderTooDeepForDosIsADriveOfItsOwn) {
    const std::filesystem::path drive_c = dir_.path() / "c";
    std::filesystem::path deep = drive_c;
    for (int i = 0; i < 6; ++i) deep /= "ABCDEFGH";
    deep /= "ABCDEFG.IJ";  // C:\ and 64 characters
    std::filesystem::create_directories(deep);
    write_file(deep / "TWO.MID", smf({kShortTrack, kShortTrack}));
    write_file(dir_.path() / "script.txt", std::string(kPlayAll) + "@30 key Esc\n");
    // Every file on drive C: outside the start folder.
    auto outside = [&] {
        std::set<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(drive_c, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_directory(ec) && it->path().parent_path() != deep)
                out.insert(it->path().string());
        }
        return out;
    };
    std::set<std::string> seen_outside;
    bool playlist_made = false;
    RunResult r = run_program(ZELTAN_PATH, {"3", "1"},
                              {{"ZELTAN_SCRIPT", (dir_.path() / "script.txt").string()},
                               {"ZELTAN_DRIVE_C", drive_c.string()},
                               {"ZELTAN_CLOCK", "real"},
                               {"ZELTAN_TIMEOUT", "60"}},
                              deep, [&](pid_t pid) {
                                  // Killed while it plays, its playlist left where it made it.
                                  for (int i = 0; i < 3000 && !playlist_made; ++i) {
                                      seen_outside.merge(outside());
                                      playlist_made =
                                          std::filesystem::exists(deep / "SONGS.LST") ||
                                          std::filesystem::exists(drive_c / "SONGS.LST");
                                      if (!playlist_made) usleep(5'000);
                                  }
                                  usleep(500'000);
                                  kill(pid, SIGKILL);
                              });
    seen_outside.merge(outside());
    EXPECT_NE(r.err.find("it is drive D:\\ for this run"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(deep / "SONGS.LST"));
    EXPECT_EQ(seen_outside, std::set<std::string>{});
    EXPECT_NE(read_file(deep / "SONGS.LST").find("TWO.MID"), std::string::npos)
        << "the song of the start folder is in the playlist";
}

// Pause and resume: every note sounds once, and the song takes as much
// longer as it was paused.
TEST_F(ZeltanE2eTest, PauseResumesWhereItStoppedWithNoNoteTwice) {
    song("SCALE.MID", {scale_track(12)});
    RunResult plain = run({"3", "0"}, std::string(kPlayAll) + "@8 key Esc\n");
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto normal = note_ons(midi_bytes(trace()));
    RunResult r = run({"3", "0"}, std::string(kPlayAll) + "@2.1 key p\n@3.1 key p\n@8 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto paused = note_ons(midi_bytes(trace()));
    ASSERT_EQ(paused.size(), 12u);
    for (const auto& [note, times] : paused) EXPECT_EQ(times.size(), 1u) << note;
    std::int64_t span_normal = normal[71][0] - normal[60][0];
    std::int64_t span_paused = paused[71][0] - paused[60][0];
    EXPECT_NEAR(static_cast<double>(span_paused - span_normal), 1e6, 0.02e6);
}

// Slow, fast and both: seven times slower, seven times faster, normal.
TEST_F(ZeltanE2eTest, SlowAndFastChangeTheSpeedBySeven) {
    song("SCALE.MID", {scale_track(12)});
    struct Case {
        const char* keys;
        double factor;
    };
    for (const Case& c : {Case{"", 1.0}, Case{"+0 key w\n", 7.0}, Case{"+0 key f\n", 1.0 / 7},
                          Case{"+0 key w\n+0.1 key f\n", 1.0}}) {
        RunResult r =
            run({"3", "0"}, std::string(kPlayAll) + "@1.8 key Up\n" + c.keys + "@40 key Esc\n");
        ASSERT_EQ(r.status, 0) << r.err;
        auto ons = note_ons(midi_bytes(trace()));
        ASSERT_EQ(ons.size(), 12u) << c.keys;
        // Notes 66..70 (a second of the song at its speed), well after the keys.
        double span = static_cast<double>(ons[70][0] - ons[66][0]);
        // At the standard rate the delays count in 55 ms ticks.
        EXPECT_NEAR(span / 1e6, 1.0 * c.factor, 0.03 * c.factor + 0.06) << c.keys;
    }
}

// The file selector opened and closed while a song plays: the song goes on
// at its written speed there (at the standard rate) and after it, and ends
// when it would have. The wait left for the note due when the rate changed
// used to be counted at the other rate: 7x slow going in, 7x fast coming
// back, which put the rest of the song seconds late.
TEST_F(ZeltanE2eTest, SongKeepsItsTimeThroughTheFileSelector) {
    // A note every half second, held until a tick before the next: 6 s.
    Bytes track;
    for (int i = 0; i < 12; ++i) {
        auto n = static_cast<std::uint8_t>(60 + i);
        for (std::uint8_t b : {std::uint8_t{0x01}, std::uint8_t{0x90}, n, std::uint8_t{0x40},
                               std::uint8_t{0x5F}, std::uint8_t{0x80}, n, std::uint8_t{0x00}})
            track.push_back(b);
    }
    song("HALVES.MID", {track});
    RunResult plain = run({"3", "0"}, std::string(kPlayAll) + "@10 key Esc\n");
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto written = note_ons(midi_bytes(trace()));
    ASSERT_EQ(written.size(), 12u);
    // The song starts at about 1.2 s: the selector opens just after a note
    // and closes 1.8 s later, between two.
    RunResult r =
        run({"3", "0"}, std::string(kPlayAll) + "@2.25 key l\n@4.05 key Esc\n@10 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto ons = note_ons(midi_bytes(trace()));
    ASSERT_EQ(ons.size(), 12u);
    // Each change of rate may cost up to a tick of the standard rate (the
    // wait left is rounded to its ticks going in; the tick under way is not
    // counted coming back), and the standard-rate delays place each note
    // within a tick of its time.
    const double kTolerance = 3 * 65535.0 * 1e6 / 1193182.0;
    for (int note = 61; note < 72; ++note) {
        ASSERT_EQ(ons[note].size(), 1u) << note;
        double at = static_cast<double>(ons[note][0] - ons[60][0]);
        double want = static_cast<double>(written[note][0] - written[60][0]);
        EXPECT_NEAR(at, want, kTolerance) << note;
    }
}

// A click on a track's button mutes it at once: no later note of it.
TEST_F(ZeltanE2eTest, MutedTrackSendsNoLaterNote) {
    Bytes drums = scale_track(12);
    for (std::size_t i = 0; i < drums.size(); ++i) {
        if (drums[i] == 0x90 || drums[i] == 0x80)
            drums[i] = static_cast<std::uint8_t>(drums[i] | 9);
    }
    Bytes tempo = {};
    song("TWO.MID", {tempo, scale_track(12), drums});
    // The rows go to the tracks with events: row 0, the scale, has its
    // button at (295, 108)-(309, 122).
    RunResult r = run({"3", "0"}, std::string(kPlayAll) + "@2 click 302 115\n@6 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto bytes = midi_bytes(trace());
    std::int64_t click_us = 2'000'000;
    int ch0_late = 0, ch9_late = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i].first < click_us + 60'000 || bytes[i + 2].second == 0) continue;
        if (bytes[i].second == 0x90) ++ch0_late;
        if (bytes[i].second == 0x99) ++ch9_late;
    }
    EXPECT_EQ(ch0_late, 0);
    EXPECT_GT(ch9_late, 0);
}

// A click on the position bar moves the song there.
TEST_F(ZeltanE2eTest, ClickOnThePositionBarSeeks) {
    song("SCALE.MID", {scale_track(40)});
    // The bar's interior is x 228..368: a click at 298 is half way (event 40 of 80).
    RunResult r = run({"3", "0"}, std::string(kPlayAll) + "@1.6 click 298 330\n@12 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto ons = note_ons(midi_bytes(trace()));
    EXPECT_EQ(ons.count(80), 1u);
    EXPECT_EQ(ons.count(70), 0u) << "skipped";
    ASSERT_EQ(ons[80].size(), 1u);
    EXPECT_LT(ons[80][0], 1'800'000);
}

// The piano keyboard shows the held notes of the selected channel only; a
// channel key clears it and the other channel's next note shows.
TEST_F(ZeltanE2eTest, PianoShowsTheSelectedChannelsHeldNote) {
    // Channel 1 holds middle C for four seconds; channel 2 plays G above it
    // for 0.4 s every 0.5 s (96 ticks).
    Bytes held = {0x00, 0x90, 60, 0x40, 0x86, 0x00, 0x80, 60, 0x00};  // 768 ticks
    Bytes repeated;
    for (int k = 0; k < 8; ++k) {
        for (std::uint8_t b : {static_cast<std::uint8_t>(k == 0 ? 0x00 : 0x13), std::uint8_t{0x91},
                               std::uint8_t{67}, std::uint8_t{0x40}, std::uint8_t{0x4D},
                               std::uint8_t{0x81}, std::uint8_t{67}, std::uint8_t{0x00}})
            repeated.push_back(b);
    }
    song("TWO.MID", {Bytes{}, held, repeated});
    // The song starts at about 1.2 s: the first shot comes at 1.2 s into it
    // (middle C held, G sounding too), the second at 1.7 s, after channel 2
    // was chosen at 1.45 s (G sounding again since 1.5 s).
    RunResult r = run({"3", "0"}, std::string("@0.4 shot idle.png\n") + kPlayAll +
                                      "@2.35 shot held.png\n@2.6 key Up\n@2.9 shot after.png\n"
                                      "@6 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Image idle = read_png(dir_.path() / "idle.png"), held_shot = read_png(dir_.path() / "held.png"),
          after = read_png(dir_.path() / "after.png");
    ASSERT_EQ(after.width, 640u);
    // White keys of octave 5 (the fourth shown): C at x 274, G at 326, 12
    // wide; their edges below the black keys.
    const unsigned kC = 274, kG = 326, kTop = 456, kBottom = 479;
    EXPECT_TRUE(differ(idle, held_shot, kC, kTop, kC + 12, kBottom)) << "C held on channel 1";
    EXPECT_FALSE(differ(idle, held_shot, kG, kTop, kG + 12, kBottom)) << "G of channel 2 not shown";
    EXPECT_FALSE(differ(idle, after, kC, kTop, kC + 12, kBottom)) << "C cleared";
    EXPECT_TRUE(differ(idle, after, kG, kTop, kG + 12, kBottom)) << "G of channel 2 shown";
    EXPECT_TRUE(differ(held_shot, after, 295, 369, 327, 388)) << "the CHANNEL field";
}

// The DOS shell: the music goes on while the command interpreter runs, and
// the panel comes back as it was. The shell finds on PATH only what it runs.
TEST_F(ZeltanE2eTest, DosShellWhileTheMusicGoesOn) {
    song("SCALE.MID", {scale_track(24)});
    std::filesystem::path shell = dir_.path() / "shell.sh";
    write_file(shell,
               "#!/bin/sh\nsleep 1\necho shell ran > " + (dir_.path() / "ran.txt").string() + "\n");
    ::chmod(shell.c_str(), 0755);
    std::filesystem::path tools = dir_.path() / "tools";
    std::filesystem::create_directories(tools);
    std::filesystem::create_symlink(testing_e2e::find_on_path("sleep"), tools / "sleep");
    RunResult r = run(
        {"3", "0"},
        std::string(kPlayAll) + "@1.6 shot before.png\n@1.7 key d\n@5 shot after.png\n@9 key Esc\n",
        {{"COMSPEC", shell.string()}, {"PATH", tools.string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists("ran.txt"));
    auto ons = note_ons(midi_bytes(trace()));
    EXPECT_EQ(ons.size(), 24u);
    for (const auto& [note, times] : ons) EXPECT_EQ(times.size(), 1u) << note;
    Image before = read_png(dir_.path() / "before.png");
    Image after = read_png(dir_.path() / "after.png");
    ASSERT_EQ(after.width, 640u);
    // Everything but the displays that follow the music (the lamps at
    // 486..630 x 5..47 among them: their colours move with the notes).
    EXPECT_FALSE(differ(before, after, 0, 0, 485, 100));
    EXPECT_FALSE(differ(before, after, 631, 0, 639, 100));
    EXPECT_FALSE(differ(before, after, 486, 0, 630, 4));
    EXPECT_FALSE(differ(before, after, 486, 48, 630, 100));
}

// Live play: notes of the selected channel on the piano keyboard, others
// only on the meters; running status note-off; F8 skipped; data after a
// control change ignored; I leaves.
TEST_F(ZeltanE2eTest, LivePlayShowsTheInputNotes) {
    RunResult r = run({"3", "0"},
                      "@0.5 key i\n@0.8 shot idle.png\n"
                      "@1.0 midi 90 3c f8 40\n@1.2 shot down.png\n"
                      "@1.4 midi 3c 00\n@1.6 shot up.png\n"
                      "@1.8 midi b0 07 64 3c 40\n@2.0 shot cc.png\n"
                      "@2.2 midi 91 40 40\n@2.4 shot other.png\n"
                      "@2.6 key i\n@3 key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Image idle = read_png(dir_.path() / "idle.png"), down = read_png(dir_.path() / "down.png"),
          up = read_png(dir_.path() / "up.png"), cc = read_png(dir_.path() / "cc.png"),
          other = read_png(dir_.path() / "other.png");
    ASSERT_EQ(other.width, 640u);
    const unsigned kPianoTop = 407, kBottom = 479;
    EXPECT_TRUE(differ(idle, down, 0, kPianoTop, 639, kBottom)) << "key down";
    EXPECT_TRUE(differ(down, up, 0, kPianoTop, 639, kBottom)) << "key up again";
    // The white key of note 60 (x 274..279 at octave 2 first, key size 12)
    // looks as before.
    EXPECT_FALSE(differ(idle, up, 270, kPianoTop, 279, kBottom)) << "key up again";
    // And the keyboard as a whole: no line left on the black key beside it.
    EXPECT_FALSE(differ(idle, up, 0, kPianoTop, 639, kBottom)) << "keyboard at rest again";
    EXPECT_FALSE(differ(up, cc, 0, kPianoTop, 639, kBottom)) << "control change data ignored";
    EXPECT_FALSE(differ(cc, other, 0, kPianoTop, 639, kBottom)) << "channel 2 not on the keyboard";
    EXPECT_TRUE(differ(cc, other, 5, 322, 137, 390)) << "but on meter A";
    // Nothing is sent out in live play.
    EXPECT_EQ(midi_bytes(trace()).size(), 0u);
}

// A song on A: whose disk is taken out before it loads: the critical-error
// prompt ("Error: drive not ready in drive A", a key, then the question),
// and Abort ends the program cleanly. No Esc follows: without the Abort the
// run would end by its time limit (124).
TEST_F(ZeltanE2eTest, AbortAtADiskErrorEndsWithStatus0) {
    std::filesystem::path floppy = dir_.path() / "floppy";
    std::filesystem::create_directories(floppy);
    write_file(floppy / "ONE.MID", smf({kShortTrack}));
    // The selector lists "..", FLOPPY, then the drives: the third Down is A:.
    RunResult r = run({"3", "0"},
                      "@0.5 key l\n+0.3 key Down\n+0.2 key Down\n+0.2 key Down\n+0.2 key Enter\n"
                      "+0.3 key s\n+0.2 disk A: eject\n+0.2 key Enter\n"
                      "@3.7 key x\n@4.2 key a\n",
                      {{"ZELTAN_DRIVE_A", floppy.string()}, {"ZELTAN_TIMEOUT", "10"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kClosingLine);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(midi_bytes(trace()).size(), 0u);
}

// Ending from outside while idle: the same clean shut-down.
TEST_F(ZeltanE2eTest, SigtermWhileIdleEndsCleanly) {
    write_file(dir_.path() / "script.txt", "");
    std::map<std::string, std::string> env = {{"ZELTAN_CLOCK", "real"}, {"ZELTAN_TIMEOUT", "30"}};
    RunResult r = run_program(ZELTAN_PATH, {"2", "0"}, env, dir_.path(), SIGTERM, 800);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kClosingLine);
    EXPECT_TRUE(leftovers().empty());
}

// Esc with the output into a pipe: the program's own shut-down (devices
// silenced, files removed, the closing line at once) takes under 0.3 s of
// machine time with every device; the time limit would end it with 124.
TEST_F(ZeltanE2eTest, EscEndsTheRunWithinAFewTenthsOfASecond) {
    for (const char* device : {"0", "1", "2", "3"}) {
        RunResult r = run({device, "1"}, "@0.5 key Esc\n", {{"ZELTAN_TIMEOUT", "0.8"}});
        EXPECT_EQ(r.status, 0) << device << r.err;
        EXPECT_EQ(r.out, kClosingLine) << device;
    }
}

// The usage text is all such a run does: no sound card, synth or window is
// opened for it, so nothing of theirs (a library's error lines, a display
// that is not there) reaches standard error.
TEST_F(ZeltanE2eTest, UsageTextOpensNoDevice) {
    RunResult r = run({}, "",
                      {{"ZELTAN_AUDIO", "device"},
                       {"ZELTAN_MIDI_OUT", "synth"},
                       {"ZELTAN_DISPLAY", "window"},
                       {"DISPLAY", ""}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
}

// A run on the sound card: the library under it says nothing; without a
// card one line says the run is silent.
TEST_F(ZeltanE2eTest, SoundCardRunHasNoLibraryNoise) {
    RunResult r = run({"2", "0"}, "@0.5 key Esc\n", {{"ZELTAN_AUDIO", "device"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kClosingLine);
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
    if (!r.err.empty()) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(": the run is silent\n"), std::string::npos) << r.err;
    }
}

// D when the command interpreter cannot start: the message line says so,
// standard error says why, and the panel goes on (Esc still ends the run).
// With no terminal of its own (standard input is /dev/null here) the shell
// opens in $TERMINAL when it is set, else in x-terminal-emulator; PATH is a
// folder of the test's, so that the machine's own terminal emulators take
// no part.
TEST_F(ZeltanE2eTest, DosShellThatCannotStartSaysSo) {
    std::filesystem::path empty = dir_.path() / "empty";
    std::filesystem::create_directories(empty);
    // Each terminal emulator leaves a mark of how it was started.
    std::filesystem::path fakes = dir_.path() / "fakes";
    std::filesystem::create_directories(fakes);
    const std::string mark = (dir_.path() / "term.txt").string();
    std::filesystem::path emulator = dir_.path() / "term.sh";
    write_file(emulator, "#!/bin/sh\necho TERMINAL \"$@\" > " + mark + "\n");
    write_file(fakes / "x-terminal-emulator",
               "#!/bin/sh\necho x-terminal-emulator \"$@\" > " + mark + "\n");
    ::chmod(emulator.c_str(), 0755);
    ::chmod((fakes / "x-terminal-emulator").c_str(), 0755);
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        const char* message;  // on the line; empty: the shell ran
        const char* cause;    // on standard error
        const char* mark;     // what the terminal emulator that ran wrote
    };
    const Case cases[] = {
        {"a COMSPEC that does not exist",
         {{"COMSPEC", "C:\\NOWHERE\\SHELL.EXE"}, {"PATH", fakes.string()}},
         "Error: the DOS shell cannot start",
         "cannot run C:\\NOWHERE\\SHELL.EXE: path not found",
         ""},
        {"no terminal and no terminal emulator",
         {{"TERMINAL", ""}, {"PATH", empty.string()}},
         "Error: the DOS shell cannot start",
         "no terminal for the DOS shell: standard input is not a terminal, TERMINAL is not set and "
         "x-terminal-emulator is not installed",
         ""},
        {"a $TERMINAL that cannot start, x-terminal-emulator at hand",
         {{"TERMINAL", "/nonexistent/terminal"}, {"PATH", fakes.string()}, {"SHELL", "/bin/sh"}},
         "Error: the DOS shell cannot start",
         "no terminal for the DOS shell: standard input is not a terminal and "
         "TERMINAL=/nonexistent/terminal cannot be started",
         ""},
        {"$TERMINAL",
         {{"TERMINAL", emulator.string()}, {"PATH", fakes.string()}, {"SHELL", "/bin/sh"}},
         "",
         "",
         "TERMINAL -e /bin/sh\n"},
        {"no $TERMINAL: x-terminal-emulator",
         {{"TERMINAL", ""}, {"PATH", fakes.string()}, {"SHELL", "/bin/sh"}},
         "",
         "",
         "x-terminal-emulator -e /bin/sh\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(mark);
        RunResult r = run({"2", "0"}, "@0.5 key d\n@1.5 shot d.png\n@2 key Esc\n", c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kClosingLine);
        std::string line = message_line(read_png(dir_.path() / "d.png"));
        if (*c.message) {
            EXPECT_EQ(line, padded_to_57(c.message));
            EXPECT_EQ(r.err, std::string("zeltan: ") + c.cause + "\n");
        } else {
            EXPECT_EQ(line.find("Error"), std::string::npos) << line;
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(read_file(mark), c.mark);
    }
}

// A playlist that cannot be written (SONGS.LST cannot be created in the
// songs' folder) is not a silent empty list: the message line says so and
// the panel stays usable.
TEST_F(ZeltanE2eTest, PlaylistThatCannotBeWrittenIsReported) {
    song("ONE.MID", {kShortTrack});
    // A folder in SONGS.LST's place stops even a user who may write anywhere.
    std::filesystem::create_directories(dir_.path() / "SONGS.LST");
    RunResult r = run({"3", "0"}, std::string(kPlayAll) + "@1.8 shot list.png\n@2 key Esc\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kClosingLine);
    EXPECT_EQ(message_line(read_png(dir_.path() / "list.png")), padded_to_57("Error opening file"));
    EXPECT_TRUE(midi_bytes(trace()).empty());
}

// The player started in a read-only folder of songs: the same report.
TEST_F(ZeltanE2eTest, ReadOnlySongsFolderIsReported) {
    if (::geteuid() == 0) GTEST_SKIP() << "a user who may write anywhere";
    std::filesystem::path songs = dir_.path() / "SONGS";
    std::filesystem::create_directories(songs);
    write_file(songs / "ONE.MID", smf({kShortTrack}));
    write_file(dir_.path() / "script.txt", std::string(kPlayAll) + "@1.8 shot " +
                                               (dir_.path() / "list.png").string() +
                                               "\n@2 key Esc\n");
    ::chmod(songs.c_str(), 0555);
    // Started from the folder (where the run's own output cannot go).
    RunResult r = run_program("/bin/sh", {"-c", "cd SONGS && exec " ZELTAN_PATH " 3 0"},
                              {{"ZELTAN_SCRIPT", (dir_.path() / "script.txt").string()},
                               {"ZELTAN_TRACE", (dir_.path() / "trace.txt").string()},
                               {"ZELTAN_TIMEOUT", "30"}},
                              dir_.path());
    ::chmod(songs.c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(message_line(read_png(dir_.path() / "list.png")), padded_to_57("Error opening file"));
    EXPECT_TRUE(midi_bytes(trace()).empty());
}

// Failures whose own message leaves out the cause get one more line on
// standard error: the memory ZELTAN_CONV_KB left, the patch bank not found
// and where it was looked for.
TEST_F(ZeltanE2eTest, HostNamesTheCauseOfAFailureOnStandardError) {
    std::filesystem::path nodata = dir_.path() / "nodata";
    std::filesystem::create_directories(nodata);
    struct Case {
        const char* what;
        const char* device;
        std::map<std::string, std::string> env;
        int status;
        std::string cause;
    };
    const Case cases[] = {
        {"64 KB of conventional memory",
         "2",
         {{"ZELTAN_CONV_KB", "64"}},
         1,
         "zeltan: not enough conventional memory: a request of "},
        {"128 KB of conventional memory",
         "2",
         {{"ZELTAN_CONV_KB", "128"}},
         1,
         "zeltan: not enough conventional memory: a request of "},
        {"no patch bank",
         "1",
         {{"ZELTAN_DATA", nodata.string()}},
         0,
         "zeltan: ADLIBGM.DAT not found in C:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = run({c.device, "0"}, "@0.5 key Esc\n", c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind(c.cause, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace

namespace {

// The player's program changes after a map made with instmap.
class ZeltanInstmapE2eTest : public ZeltanE2eTest {
  protected:
    // What instmap saves as INST.DAT, driven by a script.
    std::string instmap_saves(const std::string& keys) {
        write_file(dir_.path() / "instmap.txt", keys);
        RunResult made = run_program(
            INSTMAP_PATH, {},
            {{"ZELTAN_SCRIPT", (dir_.path() / "instmap.txt").string()}, {"ZELTAN_TIMEOUT", "30"}},
            dir_.path());
        EXPECT_EQ(made.status, 0) << made.err;
        return read_file(dir_.path() / "INST.DAT");
    }
    // The program the player sends for the song's program 5 with INST.DAT
    // as its map (-1 when no program change went out).
    int program_sent_for_5() {
        song("ONE.MID", {kShortTrack});
        RunResult r = run({"3", "0", "5"}, std::string(kPlayAll) + "@4 key Esc\n");
        EXPECT_EQ(r.status, 0) << r.err;
        auto bytes = values(midi_bytes(trace()));
        if (bytes.size() < 2 || bytes[0] != 0xC0) return -1;
        return bytes[1];
    }
};

// A map made with instmap changes what the player sends: program 5 of the
// song (GM program 6), mapped by instmap's entry 6 to 41, goes out as 40.
TEST_F(ZeltanInstmapE2eTest, MapMadeWithInstmapChangesTheProgramSent) {
    std::string identity(128, '\0');
    for (int i = 0; i < 128; ++i) identity[static_cast<std::size_t>(i)] = static_cast<char>(i + 1);
    write_file(dir_.path() / "INST.DAT", identity);
    std::string keys = "@0.5 key Down\n";
    for (const char* k : {"Down", "Down", "Down", "Down", "4", "1", "F10"}) {
        keys += std::string("+0.05 key ") + k + "\n";
    }
    std::string saved = instmap_saves(keys);
    ASSERT_EQ(saved.size(), 128u);
    EXPECT_EQ(static_cast<unsigned char>(saved[5]), 41);
    EXPECT_EQ(program_sent_for_5(), 40);
}

// A new map made with instmap holds 0 for every entry the user did not set
// (here all but the first): those programs go out unchanged, not as 127.
TEST_F(ZeltanInstmapE2eTest, EntriesANewInstmapFileLeftUnsetSendTheirOwnProgram) {
    std::string saved = instmap_saves("@0.5 key 1\n+0.05 key F10\n");
    ASSERT_EQ(saved.size(), 128u);
    EXPECT_EQ(static_cast<unsigned char>(saved[0]), 1);
    EXPECT_EQ(static_cast<unsigned char>(saved[5]), 0);
    EXPECT_EQ(program_sent_for_5(), 5);
}

// An output file that cannot be written (a full disk, a missing folder) is
// reported on stderr and ends the run with 74; a full disk once lost the
// trace without a word and ended with 0.
TEST_F(ZeltanE2eTest, OutputFileThatCannotBeWrittenIsReportedAndEndsWith74) {
    const std::string missing = (dir_.path() / "missing" / "x").string();
    struct Case {
        const char* variable;
        std::string value;
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"ZELTAN_TRACE", "/dev/full", "", "cannot write the trace /dev/full"},
        {"ZELTAN_AUDIO", "wav:/dev/full", "", "cannot write /dev/full"},
        {"ZELTAN_MIDI_OUT", "smf:/dev/full", "", "cannot write /dev/full"},
        {"ZELTAN_AUDIO", "wav:" + missing + ".wav", "", "cannot create " + missing + ".wav"},
        {"ZELTAN_MIDI_OUT", "smf:" + missing + ".mid", "", "cannot create " + missing + ".mid"},
        {"ZELTAN_TRACE", "", "@0.4 shot " + missing + ".png\n",
         "cannot create " + missing + ".png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value + " " + c.script);
        write_file(dir_.path() / "script.txt", c.script + "@0.5 key Esc\n");
        std::map<std::string, std::string> env = {
            {"ZELTAN_SCRIPT", (dir_.path() / "script.txt").string()}, {"ZELTAN_TIMEOUT", "30"}};
        if (!c.value.empty()) env[c.variable] = c.value;
        // The FM synthesizer's set-up gives the trace lines to write.
        RunResult r = run_program(ZELTAN_PATH, {"1", "0"}, env, dir_.path());
        EXPECT_EQ(r.status, 74) << r.err;
        EXPECT_EQ(r.err.rfind("zeltan: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, kClosingLine);
    }
}

}  // namespace
