// The Standard MIDI File recorder, read back: every byte sent is there in
// its order with its time (channel messages with their status in full,
// system exclusive as F0h events, the rest as F7h escapes), the file is
// complete when the recorder goes away, and a file that cannot be created
// says so.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "host/midi/midi_stream.h"
#include "host/midi/smf_recorder.h"
#include "smf_reader.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_pc::SmfEvent;

struct Sent {
    std::int64_t us;
    std::uint8_t byte;
};

// Feeds the bytes as a card's MIDI OUT would, through the stream parser,
// and lets the recorder go out of scope without an explicit close, as at
// the end of a run that a signal or the time limit stopped.
void record(const std::string& path, const std::vector<Sent>& sent) {
    host::SmfRecorder rec(path);
    ASSERT_TRUE(rec.ok()) << rec.error();
    host::MidiStream stream([&rec](const host::MidiMessage& m) { rec.midi_message(m); });
    for (const Sent& s : sent) stream.feed(pc::time_from_us(s.us), s.byte);
    stream.finish();
}

std::int64_t tick_of_us(std::int64_t us) {
    return us / 500;
}

TEST(SmfRecorderTest, RecordingReadBackGivesTheBytesAndTheirTimes) {
    testing_pc::TempDir dir;
    std::string path = (dir.path() / "out.mid").string();
    constexpr std::int64_t kHour = 3'600'000'000;
    record(path, {
                     {0, 0xC0},
                     {0, 0x05},  // program change
                     {1000, 0x90},
                     {1320, 0x3C},
                     {1640, 0x7F},  // note on
                     {2000, 0xF8},  // clock inside
                     {2250, 0x40},
                     {2499, 0x60},  // running status
                     {3000, 0xF0},
                     {3100, 0x7E},
                     {3200, 0xF7},  // system exclusive
                     {3700, 0xF2},
                     {3800, 0x01},
                     {3900, 0x02},        // song position
                     {10 * kHour, 0xFE},  // a long pause
                     {60 * kHour, 0x80},
                     {60 * kHour, 0x3C},
                     {60 * kHour, 0x00},  // a longer one
                     {60 * kHour + 1000, 0x90},
                     {60 * kHour + 1000, 0x3C},  // cut off at the end
                 });
    testing_pc::SmfFile f = testing_pc::read_smf(path);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.format, 0);
    EXPECT_EQ(f.tracks, 1);
    EXPECT_EQ(f.division, 1000);
    EXPECT_TRUE(f.ended);
    ASSERT_FALSE(f.events.empty());
    // The tempo comes first: 500 000 us a quarter, so a tick is 500 us.
    EXPECT_EQ(f.events[0].kind, 0xFF);
    EXPECT_EQ(f.events[0].meta_type, 0x51);
    EXPECT_EQ(f.events[0].data, (Bytes{0x07, 0xA1, 0x20}));

    struct Expected {
        std::int64_t tick;
        std::uint8_t kind;
        Bytes data;
    };
    std::vector<Expected> expected = {
        {0, 0xC0, {0xC0, 0x05}},
        {tick_of_us(1640), 0x90, {0x90, 0x3C, 0x7F}},
        {tick_of_us(2000), 0xF7, {0xF8}},
        {tick_of_us(2499), 0x90, {0x90, 0x40, 0x60}},
        {tick_of_us(3200), 0xF0, {0x7E, 0xF7}},
        {tick_of_us(3900), 0xF7, {0xF2, 0x01, 0x02}},
        {tick_of_us(10 * kHour), 0xF7, {0xFE}},
        {tick_of_us(60 * kHour), 0x80, {0x80, 0x3C, 0x00}},
        {tick_of_us(60 * kHour + 1000), 0xF7, {0x90, 0x3C}},
    };
    // Empty escapes only bridge delta times longer than 28 bits.
    std::vector<SmfEvent> got;
    int bridges = 0;
    for (std::size_t i = 1; i + 1 < f.events.size(); ++i) {
        const SmfEvent& e = f.events[i];
        if (e.kind == 0xF7 && e.data.empty()) {
            ++bridges;
        } else {
            got.push_back(e);
        }
    }
    EXPECT_EQ(bridges, 1);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].tick, expected[i].tick) << "event " << i;
        EXPECT_EQ(got[i].kind, expected[i].kind) << "event " << i;
        EXPECT_EQ(got[i].data, expected[i].data) << "event " << i;
    }
    EXPECT_EQ(f.events.back().meta_type, 0x2F);
    EXPECT_EQ(f.events.back().tick, expected.back().tick);
}

TEST(SmfRecorderTest, EmptyRecordingIsAValidFileAndCloseTwiceIsHarmless) {
    testing_pc::TempDir dir;
    std::string path = (dir.path() / "empty.mid").string();
    host::SmfRecorder rec(path);
    ASSERT_TRUE(rec.ok());
    EXPECT_TRUE(rec.close());
    EXPECT_TRUE(rec.close());
    testing_pc::SmfFile f = testing_pc::read_smf(path);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.events.size(), 2u);  // tempo, end of track
    EXPECT_TRUE(f.ended);
}

TEST(SmfRecorderTest, FileThatCannotBeCreatedSaysWhy) {
    testing_pc::TempDir dir;
    std::string path = (dir.path() / "missing" / "out.mid").string();
    host::SmfRecorder rec(path);
    EXPECT_FALSE(rec.ok());
    EXPECT_NE(rec.error().find(path), std::string::npos) << rec.error();
    rec.midi_message({0, host::MidiKind::channel, {0x90, 0x3C, 0x7F}, false});
    EXPECT_FALSE(rec.close());
}

}  // namespace
