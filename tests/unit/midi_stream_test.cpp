// The MIDI byte stream parser: running status, real-time bytes inside other
// messages, system exclusive and system common, and what it does with bytes
// that make no message. Byte i of each case is sent at machine time 10 * i,
// so a message's time says which byte completed it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/midi/midi_stream.h"

namespace {

using host::MidiKind;
using host::MidiMessage;
using Bytes = std::vector<std::uint8_t>;

constexpr MidiKind kCh = MidiKind::channel;
constexpr MidiKind kSx = MidiKind::system_exclusive;
constexpr MidiKind kCo = MidiKind::system_common;
constexpr MidiKind kRt = MidiKind::real_time;
constexpr MidiKind kSt = MidiKind::stray;

// Builds an expected message. last_byte is the index of the last byte the message holds, turned
// into a time by the factor that parse() feeds with: msg(4, ...) expects time 40. For a message
// cut short it is still that byte, not the status that cut it. With running set, bytes must still
// begin with the status, though it was not sent again.
MidiMessage msg(int last_byte, MidiKind kind, Bytes bytes, bool running = false) {
    return MidiMessage{10 * last_byte, kind, std::move(bytes), running};
}

// Bytes are printed in decimal because std::to_string takes them as int, so 0x90, 0x3C, 0x7F reads
// "[ 144 60 127 ]". The kind is printed as its enum number.
std::string describe(const MidiMessage& m) {
    std::string s = "t=";
    s += std::to_string(m.time);
    s += " kind=";
    s += std::to_string(int(m.kind));
    s += " [";
    for (std::uint8_t b : m.bytes) {
        s += ' ';
        s += std::to_string(b);
    }
    return s + " ]" + (m.running_status ? " running" : "");
}

// Each call makes its own stream, so no running status carries over from one case to the next. The
// callback holds a reference to out, which is declared first and so outlives the stream. With
// finish false, bytes of an incomplete message do not show up in the result.
std::vector<MidiMessage> parse(const Bytes& in, bool finish = true) {
    std::vector<MidiMessage> out;
    host::MidiStream stream([&out](const MidiMessage& m) { out.push_back(m); });
    for (std::size_t i = 0; i < in.size(); ++i) stream.feed(10 * pc::Time(i), in[i]);
    if (finish) stream.finish();
    return out;
}

// One row of the table below. The name becomes part of the test's name, so it must be unique there
// and made of letters and digits only, as GoogleTest requires.
struct StreamCase {
    const char* name;
    Bytes in;
    std::vector<MidiMessage> out;
};

class MidiStreamCases : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MidiStreamCases, BytesBecomeMessages) {
    std::vector<MidiMessage> got = parse(GetParam().in);
    std::string all;
    for (const MidiMessage& m : got) all += describe(m) + "\n";
    // This must be an ASSERT: the loop below indexes the expected list by the position in got, and
    // would read past its end if more messages came than expected.
    ASSERT_EQ(got.size(), GetParam().out.size()) << all;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], GetParam().out[i]) << "message " << i << "\n" << all;
    }
}

// Messages are listed in the order they are completed, so a real-time byte comes before the
// message it interrupts: 0xF8 at index 1 is expected at time 10, the note around it at 40. Bytes
// of a message cut short come out together as one stray, while data bytes with no status in force
// come out one by one, as 0x3C at 60 and 0x00 at 70 after the sysex that cancels running status.
INSTANTIATE_TEST_SUITE_P(
    Wire, MidiStreamCases,
    ::testing::Values(
        StreamCase{"NoteOnAndOff",
                   {0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x40},
                   {msg(2, kCh, {0x90, 0x3C, 0x7F}), msg(5, kCh, {0x80, 0x3C, 0x40})}},
        StreamCase{"RunningStatusRepeatsTheStatus",
                   {0x90, 0x3C, 0x7F, 0x40, 0x60, 0x3C, 0x00},
                   {msg(2, kCh, {0x90, 0x3C, 0x7F}), msg(4, kCh, {0x90, 0x40, 0x60}, true),
                    msg(6, kCh, {0x90, 0x3C, 0x00}, true)}},
        StreamCase{"OneDataByteMessagesRunToo",
                   {0xC5, 0x10, 0x11, 0xD0, 0x7F},
                   {msg(1, kCh, {0xC5, 0x10}), msg(2, kCh, {0xC5, 0x11}, true),
                    msg(4, kCh, {0xD0, 0x7F})}},
        StreamCase{"RealTimeInsideAMessageLeavesItWhole",
                   {0x90, 0xF8, 0x3C, 0xFE, 0x7F, 0x40, 0xFA, 0x50},
                   {msg(1, kRt, {0xF8}), msg(3, kRt, {0xFE}), msg(4, kCh, {0x90, 0x3C, 0x7F}),
                    msg(6, kRt, {0xFA}), msg(7, kCh, {0x90, 0x40, 0x50}, true)}},
        StreamCase{"SysexWithRealTimeInside",
                   {0xF0, 0x7E, 0x7F, 0xF8, 0x09, 0x01, 0xF7},
                   {msg(3, kRt, {0xF8}), msg(6, kSx, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})}},
        StreamCase{"SysexCancelsRunningStatus",
                   {0x90, 0x3C, 0x7F, 0xF0, 0x43, 0xF7, 0x3C, 0x00},
                   {msg(2, kCh, {0x90, 0x3C, 0x7F}), msg(5, kSx, {0xF0, 0x43, 0xF7}),
                    msg(6, kSt, {0x3C}), msg(7, kSt, {0x00})}},
        StreamCase{"SysexCutShortByAStatus",
                   {0xF0, 0x41, 0x10, 0xB0, 0x07, 0x64},
                   {msg(2, kSt, {0xF0, 0x41, 0x10}), msg(5, kCh, {0xB0, 0x07, 0x64})}},
        StreamCase{"SystemCommonTakesItsDataAndCancelsRunningStatus",
                   {0xB0, 0x07, 0x64, 0xF2, 0x10, 0x20, 0xF6, 0xF3, 0x05, 0x07},
                   {msg(2, kCh, {0xB0, 0x07, 0x64}), msg(5, kCo, {0xF2, 0x10, 0x20}),
                    msg(6, kCo, {0xF6}), msg(8, kCo, {0xF3, 0x05}), msg(9, kSt, {0x07})}},
        StreamCase{"MessageCutShortByTheNextStatus",
                   {0x90, 0x3C, 0x80, 0x3C, 0x00},
                   {msg(1, kSt, {0x90, 0x3C}), msg(4, kCh, {0x80, 0x3C, 0x00})}},
        StreamCase{"DataWithNoStatusAndALoneEox",
                   {0x3C, 0xF7, 0x40},
                   {msg(0, kSt, {0x3C}), msg(1, kSt, {0xF7}), msg(2, kSt, {0x40})}},
        StreamCase{"UnfinishedRunningMessageAtTheEndKeepsOnlyTheBytesSent",
                   {0x90, 0x3C, 0x7F, 0x40},
                   {msg(2, kCh, {0x90, 0x3C, 0x7F}), msg(3, kSt, {0x40})}},
        StreamCase{
            "UnfinishedSysexAtTheEnd", {0xF0, 0x01, 0x02}, {msg(2, kSt, {0xF0, 0x01, 0x02})}}),
    [](const ::testing::TestParamInfo<StreamCase>& p) { return std::string(p.param.name); });

// The counterpart of the two unfinished cases above, where finish() turns the held bytes into a
// stray.
TEST(MidiStreamTest, WithoutFinishAnUnfinishedMessageWaits) {
    EXPECT_TRUE(parse({0xF0, 0x01}, false).empty());
    EXPECT_TRUE(parse({0x90, 0x3C}, false).empty());
}

// The length counts data bytes after the status. For channel messages the low four bits are the
// channel and must not change it, hence 0x9F, 0xB3 and 0xDF. System exclusive runs until its end
// byte, so 0xF0 has no fixed length and gives -1.
TEST(MidiStreamTest, DataLengthOfEachStatus) {
    struct Case {
        std::uint8_t status;
        int length;
    };
    for (Case c : {Case{0x80, 2}, Case{0x9F, 2}, Case{0xA0, 2}, Case{0xB3, 2}, Case{0xC0, 1},
                   Case{0xDF, 1}, Case{0xE0, 2}, Case{0xF0, -1}, Case{0xF1, 1}, Case{0xF2, 2},
                   Case{0xF3, 1}, Case{0xF4, 0}, Case{0xF6, 0}, Case{0xF8, 0}, Case{0xFF, 0}}) {
        // The cast makes a failure print the status as a number, 159 for 0x9F, rather than as a
        // character.
        EXPECT_EQ(host::midi_data_length(c.status), c.length) << int(c.status);
    }
}

}  // namespace
