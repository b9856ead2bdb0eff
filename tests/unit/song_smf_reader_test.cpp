// The MIDI file reader on files built byte by byte: headers, variable-length
// quantities, every event kind, running status across meta and
// system-exclusive events, the end-of-file indicator, tick conversion.
#include <cmath>
#include <string>

#include "song_fixture.h"

namespace {

using testing_song::Bytes;
using testing_song::SongTest;

// Feeds hand-built byte sequences to the MIDI reader and checks what each read returns and exactly
// where it leaves the stream. open() puts the bytes in a file and points s_ at it; next() then
// decodes one event into a fresh Event, and the direct smf_ calls go on from the same position.
// Each read therefore depends on the one before it consuming the right number of bytes, and many
// tests place a known byte or event after the data to prove that. Running status also carries over
// between events, so the order of next() calls matters.
class SongSmfReader : public SongTest {
  protected:
    ~SongSmfReader() override { smf_close(&s_); }
    void open(const Bytes& bytes) {
        // The same file name is written again on each call, so the previous stream is closed
        // first. On the first call this closes the zeroed s_, which was never opened.
        smf_close(&s_);
        // A failed ASSERT here returns from open() only; the calling test goes on.
        ASSERT_EQ(smf_open(&s_, write("R.MID", bytes).c_str()), 1);
    }
    struct Event {
        int kind = -1;
        std::uint32_t delta = 0;
        // EEh marks bytes the reader did not write. No expected message begins with it, so a test
        // can tell an untouched message from a filled one.
        std::uint8_t message[3] = {0xEE, 0xEE, 0xEE};
        std::uint8_t meta[6] = {};
        char text[kSmfTextBytes] = {};
    };
    Event next() {
        Event e;
        smf_read_event(&e.kind, e.text, e.message, &e.delta, e.meta, &s_);
        return e;
    }
    smf_stream s_{};
};

TEST_F(SongSmfReader, HeaderOfLength10HasItsExtraBytesSkipped) {
    Bytes b = testing_song::header(1, 3, 96, 10);
    // Offset 14 is 4 tag bytes, 4 length bytes and the 6 bytes of fields; a length of 10 leaves
    // four more to skip.
    b[14] = b[15] = b[16] = b[17] = 'X';
    testing_song::append(b, {'M', 'T', 'r', 'k', 0, 0, 0, 4});
    open(b);
    std::uint16_t format = 0, tracks = 0;
    std::int16_t division = 0;
    ASSERT_EQ(smf_read_header(&format, &tracks, &division, &s_), 1);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(tracks, 3);
    EXPECT_EQ(division, 96);
    std::uint32_t length = 0;
    // This succeeds only if the skip ended exactly at offset 18, where MTrk begins.
    ASSERT_EQ(smf_read_track_header(&length, &s_), 1);
    EXPECT_EQ(length, 4u);
}

TEST_F(SongSmfReader, HeadersThatCannotTimeASongAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes not_mthd = testing_song::header(0, 1, 96);
    // Only the last letter of the tag is wrong, so a match that stopped early would accept it.
    not_mthd[3] = 'x';
    const Case cases[] = {
        {"tag", not_mthd},
        {"length 5", testing_song::header(0, 1, 96, 5)},
        {"length 0", testing_song::header(0, 1, 96, 0)},
        {"division 0", testing_song::header(0, 1, 0)},
        {"SMPTE, 0 ticks per frame", testing_song::header(0, 1, 0xE700)},
        {"empty file", {}},
    };
    for (const Case& c : cases) {
        // open() must succeed even for the empty file; the refusal has to come from the header
        // read.
        open(c.bytes);
        std::uint16_t format = 0, tracks = 0;
        std::int16_t division = 0;
        EXPECT_EQ(smf_read_header(&format, &tracks, &division, &s_), 0) << c.what;
    }
    open(testing_song::header(0, 1, 0xE728));  // SMPTE 25 fps, 40 ticks per frame
    std::uint16_t format = 0, tracks = 0;
    std::int16_t division = 0;
    EXPECT_EQ(smf_read_header(&format, &tracks, &division, &s_), 1);
    // The high byte E7h is -25 as a signed byte and the low byte 28h is 40, so the division comes
    // back negative.
    EXPECT_EQ(division, static_cast<std::int16_t>(0xE728));
}

TEST_F(SongSmfReader, TagMismatchStopsAtTheFirstDifferentByte) {
    open({'M', 'X', 'r', 'k'});
    EXPECT_EQ(smf_match_tag("MTrk", &s_), 0);
    EXPECT_EQ(smf_getc(&s_), 'r');  // only 'M' and 'X' were read
}

TEST_F(SongSmfReader, VariableLengthQuantities) {
    struct Case {
        Bytes bytes;
        std::uint32_t value;
    };
    // Five bytes: 0Fh, then four 7Fh groups shifted in; the top bits fall off.
    const std::uint32_t wrapped =
        static_cast<std::uint32_t>((0x0Full << 28 | 0x0FFFFFFFull) & 0xFFFFFFFFull);
    // Each byte adds its low 7 bits, and a clear top bit ends the quantity: 81 00 gives 1 << 7 | 0
    // = 80h, and FF 7F gives 7Fh << 7 | 7Fh = 3FFFh. The six-byte case keeps only the low 32 bits,
    // FFFFFF81h.
    const Case cases[] = {
        {{0x00}, 0},
        {{0x7F}, 0x7F},
        {{0x81, 0x00}, 0x80},
        {{0xFF, 0x7F}, 0x3FFF},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
        {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, wrapped},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0xFFFFFFFFu << 7 | 1},
    };
    for (const Case& c : cases) {
        Bytes b = c.bytes;
        b.push_back(0x55);  // the next byte must not be taken
        open(b);
        EXPECT_EQ(smf_read_vlq(&s_), c.value) << c.bytes.size() << " bytes";
        EXPECT_EQ(smf_getc(&s_), 0x55);
    }
    open({0x81, 0x82});  // the file ends inside the quantity
    // The failed read counts as a final group of 7Fh and ends the loop: 1, then 1 * 128 + 2 = 130,
    // then 130 * 128 + 127 = 16767.
    EXPECT_EQ(smf_read_vlq(&s_), (((1u << 7) + 2) << 7) + 0x7F);
    EXPECT_TRUE(smf_eof(&s_));
}

TEST_F(SongSmfReader, EndOfFileIsSeenOnlyByTheReadThatFindsNoByte) {
    open({0x12});
    EXPECT_EQ(smf_getc(&s_), 0x12);
    EXPECT_FALSE(smf_eof(&s_));
    EXPECT_EQ(smf_getc(&s_), kSmfEof);
    EXPECT_TRUE(smf_eof(&s_));
    smf_rewind(&s_);
    EXPECT_FALSE(smf_eof(&s_));
    EXPECT_EQ(smf_getc(&s_), 0x12);
}

TEST_F(SongSmfReader, EveryEventKindWithItsPayload) {
    struct Case {
        Bytes bytes;
        int kind;
        Bytes message;  // file order; empty: not written
    };
    // A note-on with velocity 0 becomes a note-off but keeps its 94h status, and two-byte messages
    // get a zero third byte. F2 and F8 are stray yet still take the byte after them, while a lone
    // data byte takes nothing more.
    const Case cases[] = {
        {{0xFF, 0x01, 0x02, 'h', 'i'}, EV_TEXT, {}},
        {{0xFF, 0x02, 0x01, 'c'}, EV_NOTICE, {}},
        {{0xFF, 0x03, 0x01, 'n'}, EV_TRACK_NAME, {}},
        {{0xFF, 0x04, 0x01, 'i'}, EV_INSTRUMENT_NAME, {}},
        {{0xFF, 0x58, 0x04, 4, 2, 24, 8}, EV_TIME_SIGNATURE, {}},
        {{0xFF, 0x59, 0x02, 0xFD, 1}, EV_KEY_SIGNATURE, {}},
        {{0xFF, 0x51, 0x03, 7, 0xA1, 0x20}, EV_TEMPO, {}},
        {{0xFF, 0x2F, 0x00}, EV_END_OF_TRACK, {}},
        {{0xFF, 0x7F, 0x81, 0x00}, EV_META_OTHER, {}},  // 128 data bytes follow
        {{0xF0, 0x03, 1, 2, 0xF7}, EV_SYSEX, {}},
        {{0xF7, 0x02, 1, 2}, EV_SYSEX, {}},
        {{0x83, 60, 10}, EV_NOTE_OFF, {0x83, 60, 10}},
        {{0x94, 60, 0}, EV_NOTE_OFF, {0x94, 60, 0}},
        {{0x94, 60, 1}, EV_NOTE_ON, {0x94, 60, 1}},
        {{0xA5, 61, 2}, EV_KEY_PRESSURE, {0xA5, 61, 2}},
        {{0xB6, 7, 100}, EV_CONTROL_CHANGE, {0xB6, 7, 100}},
        {{0xC7, 19}, EV_PROGRAM_CHANGE, {0xC7, 19, 0}},
        {{0xD8, 33}, EV_CHANNEL_PRESSURE, {0xD8, 33, 0}},
        {{0xEF, 0x00, 0x40}, EV_PITCH_BEND, {0xEF, 0x00, 0x40}},
        {{0xF2, 0x10}, EV_STRAY, {}},
        {{0xF8, 0x10}, EV_STRAY, {}},
        {{0x40}, EV_STRAY, {}},  // a data byte with running status off
    };
    for (const Case& c : cases) {
        // Drops the running status left by earlier channel messages; the lone 40h case is stray
        // only when none is in force.
        smf_reset();
        Bytes b = c.bytes;
        b.insert(b.begin(), {0x83, 0x00});  // delta 384
        // The length 81 00 means 128 data bytes. They are filled with 90h, so any left unread
        // would not match the 2Ah that follows.
        if (c.kind == EV_META_OTHER) b.resize(b.size() + 128, 0x90);
        b.push_back(0x2A);
        open(b);
        Event e = next();
        EXPECT_EQ(e.kind, c.kind) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(e.delta, 384u);
        if (!c.message.empty())
            EXPECT_EQ(Bytes(e.message, e.message + 3), c.message) << std::hex << int(c.bytes[0]);
        else
            EXPECT_EQ(e.message[0], 0xEE) << "message written for " << std::hex << int(c.bytes[0]);
        EXPECT_EQ(smf_getc(&s_), 0x2A) << "bytes left unread after " << std::hex << int(c.bytes[0]);
    }
    open({0x00, 0xFF, 0x51, 0x03, 7, 0xA1, 0x20, 0x00, 0xFF, 0x01, 0x02, 'h', 'i'});
    Event tempo = next();
    // 07 A1 20 is 7 * 65536 + 161 * 256 + 32 = 500000 microseconds per quarter note.
    EXPECT_EQ(be32_from_bytes(0, tempo.meta[0], tempo.meta[1], tempo.meta[2]), 500000u);
    EXPECT_STREQ(next().text, "hi");
}

TEST_F(SongSmfReader, LongMetaDataKeepsSixBytesAndSkipsTheRest) {
    open({0x00, 0xFF, 0x58, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x83, 60, 0});
    Event e = next();
    EXPECT_EQ(e.kind, EV_TIME_SIGNATURE);
    EXPECT_EQ(Bytes(e.meta, e.meta + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    // Had bytes 7 and 8 been left in the stream, 7 would be taken as the next delta and this would
    // not be a note-off.
    EXPECT_EQ(next().kind, EV_NOTE_OFF);
}

TEST_F(SongSmfReader, TrackNameOf100CharactersGives79AndConsumesAll) {
    std::string name;
    for (int i = 0; i < 100; ++i) name += static_cast<char>('A' + i % 26);
    testing_song::Track t;
    t.text(0, 0x03, name).note(5, 0, 60);
    open(t.body);
    Event e = next();
    EXPECT_EQ(e.kind, EV_TRACK_NAME);
    EXPECT_EQ(std::string(e.text), name.substr(0, 79));
    Event n = next();
    EXPECT_EQ(n.kind, EV_NOTE_ON);
    // Delta 5 shows that the 21 characters beyond the kept 79 were consumed too.
    EXPECT_EQ(n.delta, 5u);
}

TEST_F(SongSmfReader, RunningStatusNoteOffKeepsStatus90) {
    open({0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00, 0x00, 0x3E, 0x50});
    // The declarators are initialised left to right, so the three events are read in file order.
    Event on = next(), off = next(), again = next();
    EXPECT_EQ(on.kind, EV_NOTE_ON);
    EXPECT_EQ(off.kind, EV_NOTE_OFF);
    EXPECT_EQ(Bytes(off.message, off.message + 3), (Bytes{0x90, 0x3C, 0x00}));
    // The note-off came from velocity 0 under status 90h, which stays in force, so 3E 50 is a
    // note-on again.
    EXPECT_EQ(again.kind, EV_NOTE_ON);
    EXPECT_EQ(Bytes(again.message, again.message + 3), (Bytes{0x90, 0x3E, 0x50}));
}

TEST_F(SongSmfReader, MetaAndSysexEndRunningStatusButF7KeepsIt) {
    // 90 3C 40, an F7 event, data bytes: still running status 90h. Then an
    // F0 event and a data byte: stray. Then B0 07 64, a text event, a data
    // byte: stray again.
    open({0x00, 0x90, 0x3C, 0x40, 0x00, 0xF7, 0x01, 0x7F, 0x00, 0x3D, 0x41, 0x00, 0xF0, 0x01,
          0xF7, 0x00, 0x3E, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x07});
    EXPECT_EQ(next().kind, EV_NOTE_ON);
    EXPECT_EQ(next().kind, EV_SYSEX);
    Event kept = next();
    EXPECT_EQ(kept.kind, EV_NOTE_ON);
    EXPECT_EQ(Bytes(kept.message, kept.message + 3), (Bytes{0x90, 0x3D, 0x41}));
    EXPECT_EQ(next().kind, EV_SYSEX);
    EXPECT_EQ(next().kind, EV_STRAY);  // 3E after F0: nothing more is read
    // The stray took only 3E, so 00 is the next delta and B0 sets a new status.
    EXPECT_EQ(next().kind, EV_CONTROL_CHANGE);
    EXPECT_EQ(next().kind, EV_TEXT);
    EXPECT_EQ(next().kind, EV_STRAY);
}

TEST_F(SongSmfReader, StrayDataByteAfterMetaEvent) {
    open({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x00, 0x90, 0x3C, 0x00});
    EXPECT_EQ(next().kind, EV_NOTE_ON);
    EXPECT_EQ(next().kind, EV_TEXT);
    Event stray = next();
    EXPECT_EQ(stray.kind, EV_STRAY);
    EXPECT_EQ(stray.message[0], 0xEE);
    // The reader goes on: 00 is the next delta, then 90 3C 00 a note-off.
    EXPECT_EQ(next().kind, EV_NOTE_OFF);
}

TEST_F(SongSmfReader, TicksToSeconds) {
    struct Case {
        std::uint32_t ticks;
        // Unsigned so that SMPTE values can be written in hex; the cast in the loop makes them
        // negative.
        std::uint16_t division;
        std::uint32_t tempo;
        long double seconds;
    };
    // With a positive division, seconds are ticks * tempo / division / 1e6: 96 * 500000 / 96 gives
    // 0.5. SMPTE divisions ignore the tempo: 1000 / (25 * 40) = 1 and 30 / (30 * 10) = 0.1. The
    // largest product is about 7.2e16, beyond the 53 bits a double holds exactly.
    const Case cases[] = {
        {1000, 0xE728, 123456, 1.0L},  // 25 frames a second, 40 ticks a frame
        {96, 96, 500000, 0.5L},
        {30, 0xE20A, 0, 0.1L},  // 30 fps, 10 ticks a frame
        {0xFFFFFFFFu, 1, 0xFFFFFFu, 4294967295.0L * 16777215.0L / 1e6L},
        {0, 96, 500000, 0.0L},
        {96, 96, 0, 0.0L},
        {96, 0, 500000, 0.0L},  // no division: nothing to time by
    };
    // The tolerance is relative, so where 0 seconds are expected it is 0 and the result must be
    // exactly zero.
    for (const Case& c : cases)
        EXPECT_NEAR(static_cast<double>(smf_ticks_to_seconds(
                        c.ticks, static_cast<std::int16_t>(c.division), c.tempo)),
                    static_cast<double>(c.seconds), static_cast<double>(c.seconds) * 1e-15)
            << c.ticks << " ticks at " << std::hex << c.division;
}

}  // namespace
