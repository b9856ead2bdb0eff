// The song loader in both memory modes: event order, rows and names on the
// panel, program changes, tempo and delays, result codes and what each
// failure leaves behind.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "song_fixture.h"

namespace {

using testing_song::Bytes;
using testing_song::Ev;
using testing_song::smf;
using testing_song::SongTest;
using testing_song::Track;

// Tests that run once with the event list in conventional memory and once
// in XMS.
class SongLoaderModes : public SongTest, public ::testing::WithParamInterface<bool> {
  protected:
    SongLoaderModes() { use_xms(GetParam()); }
    ~SongLoaderModes() override { song_free(); }
};

INSTANTIATE_TEST_SUITE_P(Memory, SongLoaderModes, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Xms" : "Conventional"; });

std::vector<std::pair<int, int>> rows_and_keys(const std::vector<Ev>& evs) {
    std::vector<std::pair<int, int>> out;
    for (const Ev& e : evs) out.emplace_back(e.track, e.data1);
    return out;
}

TEST_P(SongLoaderModes, Format1WithConductorTrack) {
    Track conductor, a, b;
    conductor.text(0, 0x03, "My Song").tempo(0, 250000).tempo(192, 1000000).end();
    a.text(0, 0x03, "Piano").note(0, 0, 60).note(96, 0, 62).note(96, 0, 64).end();
    b.text(0, 0x03, "Bass").note(48, 1, 36).end();
    auto r = load(smf(1, 96, {conductor, a, b}));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(song_name(), "My Song                    ");
    EXPECT_EQ(row_text(0), "Piano                  ");
    EXPECT_EQ(row_text(1), "Bass                   ");
    EXPECT_EQ(format_text(), "1");
    EXPECT_EQ(tempo_text(), "240");
    // 96 ticks at 250000 us = 0.25 s; from tick 192 on a quarter is 1 s.
    // Times 0, 0.125, 0.25, 1.25 s.
    std::vector<Ev> evs = events();
    ASSERT_EQ(evs.size(), 4u);
    EXPECT_EQ(rows_and_keys(evs),
              (std::vector<std::pair<int, int>>{{0, 60}, {1, 36}, {0, 62}, {0, 64}}));
    const double seconds[] = {0, 0.125, 0.25, 1.25};
    long long before = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        long long at = std::llround(seconds[i] * kSequencerTicksPerSecond);
        EXPECT_EQ(evs[i].delay0, at - before) << i;
        before = at;
    }
}

TEST_P(SongLoaderModes, Format0TakesItsFirstTextAsSongNameAndBlanksAllRows) {
    for (int i = 0; i < 18; ++i)
        draw_text("XXXXXXXXXXXXXXXXXXXXXXX", row_x(i), row_y(i), 10, 0, WriteOp::replace);
    Track t;
    t.text(0, 0x04, "Organ").text(0, 0x03, "Ignored").note(0, 3, 60).end();
    auto r = load(smf(0, 96, {t}));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.rows, 1);
    EXPECT_EQ(song_name(), "Organ                      ");
    for (int i = 0; i < 18; ++i) EXPECT_EQ(row_text(i), std::string(23, ' ')) << i;
    EXPECT_EQ(format_text(), "0");
}

TEST_P(SongLoaderModes, EqualTimesKeepTrackOrderAndAnEarlierLaterTrackLeads) {
    Track a, b, c;
    a.note(10, 0, 1).note(0, 0, 2).note(10, 0, 3).end();
    b.note(5, 1, 4).note(5, 1, 5).note(10, 1, 6).end();
    c.note(20, 2, 7).end();
    ASSERT_EQ(load(smf(1, 96, {a, b, c})).code, 0);
    std::vector<Ev> evs = events();
    std::vector<int> keys;
    for (const Ev& e : evs) keys.push_back(e.data1);
    // Times: a 10,10,20; b 5,10,20; c 20.
    EXPECT_EQ(keys, (std::vector<int>{4, 1, 2, 5, 3, 6, 7}));
}

TEST_P(SongLoaderModes, IpcLeavesProgramChangesOut) {
    Track a, only_programs, b;
    a.event(0, {0xC0, 5}).note(0, 0, 60).end();
    only_programs.event(0, {0xC1, 7}).event(10, {0xC1, 8}).end();
    b.note(5, 2, 40).end();
    Bytes file = smf(1, 96, {a, only_programs, b});
    program_map[5] = 33;
    program_map[7] = 44;

    auto r = load(file, 1);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(rows_and_keys(events()), (std::vector<std::pair<int, int>>{{0, 60}, {1, 40}}));
    song_free();

    r = load(file, 0);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.rows, 3);
    std::vector<Ev> evs = events();
    ASSERT_EQ(evs.size(), 5u);
    EXPECT_EQ(evs[0], (Ev{0, 0, 0, 0, 0xC0, 33, 0, 2}));  // mapped
    EXPECT_EQ(evs[2].status, 0xC1);
    EXPECT_EQ(evs[2].data1, 44);
}

TEST_P(SongLoaderModes, NineteenthTrackSharesRow17) {
    std::vector<Track> ts(20);
    for (int i = 0; i < 20; ++i)
        ts[static_cast<std::size_t>(i)]
            .text(0, 0x03, std::string(1, 'T').append(std::to_string(i)))
            .note(static_cast<std::uint32_t>(i), i % 16, i)
            .end();
    auto r = load(smf(1, 96, ts));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.rows, 18);
    EXPECT_EQ(r.channels, 16);
    std::vector<Ev> evs = events();
    ASSERT_EQ(evs.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(evs[static_cast<std::size_t>(i)].track, i < 18 ? i : 17) << i;
    EXPECT_EQ(row_text(9), "T9                     ");
    EXPECT_EQ(row_text(17), "T17                    ");  // the 19th name is not drawn
}

TEST_P(SongLoaderModes, DelaysAtDivision96AndTempo500000) {
    Track t;
    t.note(0, 0, 1).note(96, 0, 2).note(0, 0, 3).note(192, 0, 4).end();
    ASSERT_EQ(load(smf(1, 96, {t})).code, 0);
    std::vector<int> d0, d1;
    for (const Ev& e : events()) {
        d0.push_back(e.delay0);
        d1.push_back(e.delay1);
    }
    EXPECT_EQ(d0, (std::vector<int>{0, 64, 0, 127}));
    EXPECT_EQ(d1, (std::vector<int>{0, 9, 0, 18}));
    EXPECT_EQ(tempo_text(), "120");  // no tempo event: 500000
}

TEST_P(SongLoaderModes, TempoZeroShowsNoTempoAndGivesNoDelays) {
    draw_text("999", 453, 30, 10, 0, WriteOp::replace);
    Track t;
    t.tempo(0, 0).note(0, 0, 1).note(96, 0, 2).note(960, 0, 3).end();
    ASSERT_EQ(load(smf(0, 96, {t})).code, 0);
    EXPECT_EQ(tempo_text(), "999");
    for (const Ev& e : events()) {
        EXPECT_EQ(e.delay0, 0);
        EXPECT_EQ(e.delay1, 0);
    }
}

TEST_P(SongLoaderModes, SecondOfTwoAdjacentTempoChangesActsOneEventLater) {
    Track t;
    // Tempo 250000 and 1000000 both at tick 0, then notes at 0, 96, 192.
    t.tempo(0, 250000).tempo(0, 1000000).note(0, 0, 1).note(96, 0, 2).note(96, 0, 3).end();
    ASSERT_EQ(load(smf(0, 96, {t})).code, 0);
    std::vector<Ev> evs = events();
    ASSERT_EQ(evs.size(), 3u);
    // First event takes 250000 (already the start tempo); the second takes
    // 1000000 for its own gap: 1 s; the third 1 s.
    EXPECT_EQ(evs[1].delay0, 127);
    EXPECT_EQ(evs[2].delay0, 128);  // 254.89 - 127.45, rounded as times
    EXPECT_EQ(tempo_text(), "240");
}

TEST_P(SongLoaderModes, LongGapsGetTheFieldsLimit) {
    Track t;
    // 600 s at division 1 and 600 000 000 us a quarter: 76 468 sequencer ticks.
    t.tempo(0, 0xFFFFFF).note(0, 0, 1).note(36, 0, 2).note(1, 0, 3).end();
    ASSERT_EQ(load(smf(0, 1, {t})).code, 0);
    std::vector<Ev> evs = events();
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[1].delay0, 65535);
    EXPECT_EQ(evs[1].delay1, std::llround(36 * 16.777215 * kSequencerTicksPerSecond / 7));
    EXPECT_EQ(evs[2].delay0, std::llround(37 * 16.777215 * kSequencerTicksPerSecond) -
                                 std::llround(36 * 16.777215 * kSequencerTicksPerSecond));
}

TEST_P(SongLoaderModes, NamesAreCutAndPaddedAndUnnamedRowsKeepTheirText) {
    Track first, a, b;
    first.text(0, 0x03, "A song name longer than twenty-seven").end();
    a.text(0, 0x03, "A track name longer than 23").note(0, 0, 1).end();
    b.note(0, 1, 2).end();  // no name
    draw_text("old row one            ", row_x(1), row_y(1), 10, 0, WriteOp::replace);
    ASSERT_EQ(load(smf(1, 96, {first, a, b})).code, 0);
    EXPECT_EQ(song_name(), "A song name longer than twe");
    EXPECT_EQ(row_text(0), "A track name longer tha");
    EXPECT_EQ(row_text(1), "old row one            ");
    song_free();

    Track shorter;
    shorter.text(0, 0x03, "Short").end();
    Track named;
    named.text(0, 0x01, "x").note(0, 0, 1).end();
    ASSERT_EQ(load(smf(1, 96, {shorter, named})).code, 0);
    EXPECT_EQ(song_name(), "Short                      ");
    EXPECT_EQ(row_text(0), "x                      ");
    EXPECT_EQ(row_text(1), std::string(23, ' '));  // beyond the song's rows
}

TEST_P(SongLoaderModes, InstrumentNameStandsUntilATrackNameReplacesIt) {
    Track first, a, b;
    first.end();
    a.text(0, 0x04, "Violin").text(0, 0x03, "Strings").text(0, 0x01, "late").note(0, 0, 1).end();
    b.text(0, 0x04, "Flute").note(0, 1, 2).end();
    ASSERT_EQ(load(smf(1, 96, {first, a, b})).code, 0);
    EXPECT_EQ(row_text(0), "Strings                ");
    EXPECT_EQ(row_text(1), "Flute                  ");
}

TEST_P(SongLoaderModes, ProgramByteOf128OrMoreIsTakenModulo128) {
    Track t;
    t.event(0, {0xC0, 0x85}).event(0, {0xC0, 0x06}).end();
    program_map[5] = 50;
    program_map[6] = 0xFF;  // an INST.DAT byte of 0
    ASSERT_EQ(load(smf(0, 96, {t})).code, 0);
    std::vector<Ev> evs = events();
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].data1, 50);
    EXPECT_EQ(evs[1].data1, 0x7F);
}

// Data bytes of 128 or more in channel messages were stored as they came:
// on the MIDI port they read as status bytes (90 C0 FF as a cut-short note-on
// and a System Reset) and put every later byte out of step. They are stored
// modulo 128, as program numbers are.
TEST_P(SongLoaderModes, DataBytesOf128OrMoreAreStoredModulo128) {
    struct Case {
        const char* what;
        Bytes track;                         // without its end
        std::vector<std::vector<int>> want;  // status, data1, data2 of each event
    };
    const Case cases[] = {
        {"damaged note-on", {0x00, 0x90, 0xC0, 0xFF}, {{0x90, 0x40, 0x7F}}},
        {"velocity 80h: a note-off", {0x00, 0x90, 0x3C, 0x80}, {{0x90, 0x3C, 0x00}}},
        {"the other kinds",
         {0x00, 0xA0, 0xBC, 0xFF, 0x00, 0xB0, 0x87, 0xFF, 0x00, 0xD0, 0xF0, 0x00, 0xE0, 0x80, 0xC0},
         {{0xA0, 0x3C, 0x7F}, {0xB0, 0x07, 0x7F}, {0xD0, 0x70, 0}, {0xE0, 0x00, 0x40}}},
        // A meta event ends running status: the data bytes after it are
        // strays, the delta 81h 00h is read as a note-off whose velocity is
        // the note-on's status byte, and its data then runs on.
        {"running status across a meta event",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3E, 0x40, 0x81, 0x00, 0x90, 0x3C,
          0x00},
         {{0x90, 0x3C, 0x40}, {0x81, 0x00, 0x10}, {0x81, 0x00, 0x00}}},
    };
    for (const Case& c : cases) {
        song_free();
        smf_reset();
        Track t;
        t.raw(c.track).end();
        ASSERT_EQ(load(smf(0, 96, {t})).code, 0) << c.what;
        std::vector<std::vector<int>> got;
        for (const Ev& e : events()) got.push_back({e.status, e.data1, e.data2});
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_P(SongLoaderModes, EventCutShortByTheEndOfTheFileIsNotStored) {
    Track t;
    t.note(0, 0, 1).note(10, 0, 2).raw({0x05, 0x90, 0x3C});  // no velocity, no end
    Bytes b = smf(0, 96, {t});
    auto r = load(b);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(events().size(), 2u);
}

TEST_P(SongLoaderModes, ChunkThatIsNotMTrkEndsTheTracks) {
    Track a, b;
    a.note(0, 0, 1).end();
    b.note(0, 1, 2).end();
    Bytes file = smf(1, 96, {a, b});
    Bytes bad = smf(1, 96, {a});
    testing_song::append(bad, {'X', 'Y', 'Z', 'W', 0, 0, 0, 0});
    testing_song::append(bad, Bytes(file.begin() + static_cast<long>(bad.size() - 8), file.end()));
    ASSERT_EQ(load(bad).code, 0);
    EXPECT_EQ(events().size(), 1u);
}

// A file that leaves running status on (it ends inside a track) must not
// make the next file's two passes read different events.
TEST_P(SongLoaderModes, RunningStatusLeftByAnEarlierFileReadsTheSameInBothPasses) {
    Track cut;
    // The file ends inside a note-on, which has turned running status on.
    cut.note(0, 0, 1).raw({0x00, 0x90});
    ASSERT_EQ(load(write("CUT.MID", smf(0, 96, {cut}))).code, 0);
    song_free();
    Track data_only, notes;
    data_only.raw({0x00, 0x40, 0x40}).end();  // a note-on only under running status
    notes.note(0, 1, 2).note(5, 1, 3).end();
    auto r = load(smf(1, 96, {data_only, notes}));
    ASSERT_EQ(r.code, 0);
    std::vector<Ev> evs = events();
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[0].status, 0x90);
    EXPECT_EQ(evs[0].data1, 0x40);
}

TEST_P(SongLoaderModes, FailuresToOpenOrReadTheHeading) {
    EXPECT_EQ(load(std::string("NOFILE.MID")).code, kSongCannotOpen);
    EXPECT_EQ(load(Bytes{'R', 'I', 'F', 'F'}).code, kSongBadHeader);
    EXPECT_EQ(load(testing_song::header(0, 1, 96, 4)).code, kSongBadHeader);
    EXPECT_EQ(load(testing_song::header(0, 1, 0)).code, kSongBadHeader);
    EXPECT_EQ(load(testing_song::header(0, 1, 0xE200)).code, kSongBadHeader);
}

// A file that cannot be read leaves no name, format, tempo or track name of
// the song loaded before beside its own file name.
TEST_P(SongLoaderModes, FailedLoadBlanksTheSongFields) {
    Track first, a, b;
    first.text(0, 0x03, "Old song").tempo(0, 250000).end();
    a.text(0, 0x03, "Old track").note(0, 0, 1).end();
    b.text(0, 0x03, "Second").note(0, 1, 1).end();
    const std::string good = write("GOOD.MID", smf(1, 96, {first, a, b}));
    const std::string bad = write("BAD.MID", Bytes{'R', 'I', 'F', 'F'});
    for (auto [name, code] : {std::pair<std::string, int>{"NOFILE.MID", kSongCannotOpen},
                              std::pair<std::string, int>{bad, kSongBadHeader}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(load(good).code, 0);
        ASSERT_EQ(song_name(), "Old song                   ");
        ASSERT_EQ(row_text(1), "Second                 ");
        song_free();
        EXPECT_EQ(load(name).code, code);
        expect_no_song_shown();
    }
}

TEST_P(SongLoaderModes, EmptySongLoads) {
    Track t;
    t.text(0, 0x01, "nothing").end();
    auto r = load(smf(0, 96, {t}));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(event_count, 0u);
    EXPECT_TRUE(events().empty());
}

// A song of 10 000 notes 1/7 s apart ends within half a tick of its
// written length at both rates: rounding never accumulates.
TEST_P(SongLoaderModes, NoDriftOverTenThousandNotes) {
    Track t;
    t.tempo(0, 500000);  // a quarter = 0.5 s; division 70: 1/7 s = 20 ticks
    for (int i = 0; i < 10000; ++i) t.note(i == 0 ? 0 : 20, 0, 60);
    t.end();
    ASSERT_EQ(load(smf(0, 70, {t})).code, 0);
    long long fast = 0, slow = 0;
    for (const Ev& e : events()) {
        fast += e.delay0;
        slow += e.delay1;
    }
    const double length = 9999.0 / 7.0;
    EXPECT_NEAR(static_cast<double>(fast), length * kSequencerTicksPerSecond, 0.5);
    EXPECT_NEAR(static_cast<double>(slow), length * kSequencerTicksPerSecond / 7.0, 0.5);
}

TEST_F(SongTest, BothMemoryModesGiveTheSameList) {
    std::vector<Bytes> files;
    {
        Track a, b;
        a.tempo(0, 400000).note(0, 0, 1).event(3, {0xE0, 0, 0x40}).note(7, 0, 2).end();
        b.event(2, {0xB3, 7, 90}).event(0, {0xD3, 20}).note(8, 3, 5).note(0, 3, 6).end();
        files.push_back(smf(1, 120, {a, b}));
    }
    files.push_back(testing_song::many_notes(3000, 7, 3));
    files.push_back(testing_song::many_notes(50, 1, 1));
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string name =
            write(std::string(1, 'F').append(std::to_string(i)).append(".MID"), files[i]);
        std::vector<Ev> conventional = load_in_mode(name, false);
        std::vector<Ev> extended = load_in_mode(name, true);
        EXPECT_FALSE(conventional.empty());
        EXPECT_EQ(conventional, extended) << name;
    }
}

// Past 999 tracks the temporary file "TRACK1000" was cut by DOS to
// "TRACK100", so tracks 1000 on wrote over the files of tracks 100 and 101:
// their notes were lost and the later ones merged twice. Every track now has
// a file of its own, and the song is the same in both memory modes.
TEST_F(SongTest, SongOfMoreThan999TracksIsTheSameInBothMemoryModes) {
    constexpr std::uint32_t kTracks = 1012;
    const std::string name = write("WIDE.MID", testing_song::many_notes(kTracks, kTracks, 1));
    std::vector<Ev> conventional = load_in_mode(name, false);
    std::vector<Ev> extended = load_in_mode(name, true);
    ASSERT_EQ(conventional.size(), kTracks);
    for (std::uint32_t i = 0; i < kTracks; ++i) {
        ASSERT_EQ(conventional[i].time, i) << i;
    }
    EXPECT_EQ(conventional, extended);
}

TEST_F(SongTest, ProgramMapFromInstDat) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::pair<int, int>> want;  // entry, value
    };
    Bytes identity, shifted, short_file{10, 3};
    for (int i = 0; i < 128; ++i) {
        identity.push_back(static_cast<std::uint8_t>(i + 1));
        shifted.push_back(static_cast<std::uint8_t>(128 - i));
    }
    const Case cases[] = {
        {"stored 1..128", identity, {{0, 0}, {64, 64}, {127, 127}}},
        {"reversed", shifted, {{0, 127}, {127, 0}}},
        {"two bytes", short_file, {{0, 9}, {1, 2}, {2, 2}, {127, 127}}},
    };
    for (const Case& c : cases) {
        program_state_reset();
        EXPECT_EQ(program_map_read(write("INST.DAT", c.bytes).c_str()), 1);
        for (auto [entry, value] : c.want)
            EXPECT_EQ(program_map[static_cast<std::size_t>(entry)], value)
                << c.what << " " << entry;
    }
    program_state_reset();
    EXPECT_EQ(program_map_read("MISSING.DAT"), 0);
    EXPECT_EQ(program_map[42], 42);
}

// The mapping tool saves 0 for every entry of a new file the user did not
// set; read as "minus 1" it became program 255, sent as 127. Only 1..128
// name a program: any other byte leaves its entry as the identity.
TEST_F(SongTest, MapBytesThatNameNoProgramLeaveTheEntryAsTheIdentity) {
    struct Case {
        std::uint8_t stored;
        int program;  // what entry 5 sends
    };
    for (Case c : {Case{0, 5}, Case{129, 5}, Case{200, 5}, Case{255, 5}, Case{1, 0}, Case{6, 5},
                   Case{41, 40}, Case{128, 127}}) {
        Bytes bytes(128, 0);  // a new file where only entry 5 may have been set
        bytes[5] = c.stored;
        program_state_reset();
        program_map[5] = 99;  // what the map held before is not kept
        ASSERT_EQ(program_map_read(write("INST.DAT", bytes).c_str()), 1);
        EXPECT_EQ(program_map[5], c.program) << int{c.stored};
        for (int i : {0, 4, 6, 127}) EXPECT_EQ(program_map[static_cast<std::size_t>(i)], i) << i;
    }
}

TEST_F(SongTest, XmsSetupAndTheMemoryDisplay) {
    xms_setup(0);
    EXPECT_EQ(xms_in_use, 0);
    std::uint16_t kb = 0;
    EXPECT_EQ(free_memory_xms_query(&kb), 0);
    xms_setup(1);
    EXPECT_EQ(xms_in_use, 1);
    EXPECT_EQ(free_memory_xms_query(&kb), 1);
    EXPECT_EQ(kb, 16384);
}

class SongNoXmsDriver : public SongTest {
  protected:
    SongNoXmsDriver() : SongTest(640, 0) {}
};

TEST_F(SongNoXmsDriver, XmsWantedButAbsentFallsBackToConventionalMemory) {
    xms_setup(1);
    EXPECT_EQ(xms_in_use, 0);
    Track t;
    t.note(0, 0, 1).end();
    ASSERT_EQ(load(smf(0, 96, {t})).code, 0);
    EXPECT_NE(event_list_head, nullptr);
    song_free();
}

// Each event node takes 32 bytes of far heap (its 17 bytes behind the
// block's 4-byte header, in two paragraphs): 15 000 events fit the heap of
// a 640 KB machine.
TEST_F(SongTest, FifteenThousandEventsLoadIntoConventionalMemoryAt32BytesEach) {
    xms_setup(0);
    const std::uint32_t left = pc::farcoreleft();
    const std::size_t blocks = m().far_heap().used_blocks();
    ASSERT_EQ(load(testing_song::many_notes(15000, 2, 1)).code, 0);
    EXPECT_EQ(event_count, 15000u);
    EXPECT_EQ(m().far_heap().used_blocks(), blocks + 15000);
    EXPECT_EQ(left - pc::farcoreleft(), 15000u * 32);
    song_free();
    EXPECT_EQ(pc::farcoreleft(), left);
}

// Conventional memory too small for the song: code 1, the heap back at its
// size before the load.
class SongSmallHeap : public SongTest {
  protected:
    SongSmallHeap() : SongTest(160, 64) {}  // 32 KB of far heap, 64 KB of XMS
};

TEST_F(SongSmallHeap, TooManyNodesGiveCode1AndTheHeapBack) {
    xms_setup(0);
    std::string name = write("BIG.MID", testing_song::many_notes(2000, 3));
    const std::uint32_t left = pc::farcoreleft();
    const std::size_t blocks = m().far_heap().used_blocks();
    EXPECT_EQ(load(name).code, kSongOutOfMemory);
    EXPECT_EQ(pc::farcoreleft(), left);
    EXPECT_EQ(m().far_heap().used_blocks(), blocks);
    EXPECT_EQ(event_list_head, nullptr);
    // A small song still loads afterwards.
    EXPECT_EQ(load(testing_song::many_notes(20, 2)).code, 0);
    song_free();
    EXPECT_EQ(pc::farcoreleft(), left);
}

// Names shown while the song was read are blanked too when it fails.
TEST_F(SongSmallHeap, LoadThatRunsOutOfMemoryBlanksTheSongFields) {
    xms_setup(0);
    Track first, a;
    first.text(0, 0x03, "Too big").tempo(0, 250000).end();
    a.text(0, 0x03, "Many notes");
    for (int i = 0; i < 4000; ++i) a.note(1, 0, 60);
    a.end();
    EXPECT_EQ(load(smf(1, 96, {first, a})).code, kSongOutOfMemory);
    expect_no_song_shown();
}

TEST_F(SongSmallHeap, TempoMapThatDoesNotFitGivesCode1) {
    xms_setup(1);
    Track t;
    for (int i = 0; i < 2000; ++i) t.tempo(1, 500000 + static_cast<std::uint32_t>(i));
    t.end();
    Track a, b;
    a.note(0, 0, 1).end();
    b.note(0, 1, 1).end();
    const std::uint32_t left = pc::farcoreleft();
    const std::uint16_t free_kb = largest_free_kb();
    EXPECT_EQ(load(smf(1, 96, {a, b, t})).code, kSongOutOfMemory);
    EXPECT_EQ(pc::farcoreleft(), left);
    EXPECT_EQ(largest_free_kb(), free_kb);
}

TEST_F(SongSmallHeap, XmsTooSmallGivesCode4AndFreesTheBuffer) {
    xms_setup(1);
    const std::uint32_t left = pc::farcoreleft();
    // 64 KB hold 4 windows of 1260 records: 5041 records do not fit.
    EXPECT_EQ(load(testing_song::many_notes(5041, 2)).code, kSongNoXmsMemory);
    EXPECT_EQ(pc::farcoreleft(), left);
    EXPECT_EQ(load(testing_song::many_notes(5040, 2)).code, 0);
    EXPECT_EQ(block_kb(), 64);
    song_free();
    EXPECT_EQ(pc::farcoreleft(), left);
}

TEST_F(SongSmallHeap, NoRoomForTheWindowBufferGivesCode5) {
    xms_setup(1);
    void* hog = pc::farmalloc(pc::farcoreleft() - 16 * 1024);
    ASSERT_NE(hog, nullptr);
    const std::uint16_t free_kb = largest_free_kb();
    EXPECT_EQ(load(testing_song::many_notes(10, 2)).code, kSongNoXmsBuffer);
    EXPECT_EQ(largest_free_kb(), free_kb);
    pc::farfree(hog);
}

TEST_F(SongTest, TrackFileThatCannotBeCreatedGivesCode6) {
    xms_setup(1);
    // A folder where the third temporary file would go.
    std::filesystem::create_directory(root_.path() / "TRACK3");
    Track a, programs, b;
    a.note(0, 0, 1).end();
    programs.event(0, {0xC1, 3}).end();
    b.note(0, 2, 1).note(1, 2, 2).end();
    const std::uint32_t left = pc::farcoreleft();
    const std::uint16_t free_kb = largest_free_kb();
    std::string name = write("S.MID", smf(1, 96, {a, programs, b}));
    EXPECT_EQ(load(name, 0).code, kSongTempFile);
    EXPECT_EQ(pc::farcoreleft(), left);
    EXPECT_EQ(largest_free_kb(), free_kb);
    // Without program changes only two files are needed.
    EXPECT_EQ(load(name, 1).code, 0);
    EXPECT_EQ(events().size(), 3u);
    song_free();
}

// On a full disk the temporary files were written short without a word:
// the song "loaded" without its notes and played silence. A record the disk
// does not take fails the load as a file it cannot create does (code 6,
// nothing left of the song or its files), and stderr says which file and
// why.
TEST_F(SongTest, TrackFileTheDiskDoesNotTakeGivesCode6AndSaysWhy) {
    xms_setup(1);
    std::vector<std::string> notices;
    m().set_host_notice([&](const std::string& text) { notices.push_back(text); });
    Track a, b, c;
    a.note(0, 0, 1).note(1, 0, 2).end();
    b.note(0, 1, 1).end();
    for (int i = 0; i < 60; ++i) c.note(1, 2, 40 + i % 40);  // 780 bytes of records
    c.end();
    const std::string name = write("FULL.MID", smf(1, 96, {a, b, c}));
    const std::uint32_t left = pc::farcoreleft();
    const std::uint16_t free_kb = largest_free_kb();
    {
        testing_pc::FileSizeLimit full(256);
        EXPECT_EQ(load(name).code, kSongTempFile);
    }
    EXPECT_EQ(event_count, 0u);
    EXPECT_EQ(pc::farcoreleft(), left);
    EXPECT_EQ(largest_free_kb(), free_kb);
    expect_no_song_shown();
    EXPECT_EQ(notices, std::vector<std::string>{std::string("TRACK3: ") + std::strerror(EFBIG)});
    // With room on the disk the same song loads whole.
    ASSERT_EQ(load(name).code, 0);
    EXPECT_EQ(events().size(), 63u);
    song_free();
}

}  // namespace
