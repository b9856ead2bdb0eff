// The WAV sink: header and samples as a reader expects them, patched sizes,
// a file that cannot be made, and two runs of the same machine activity in
// virtual time giving the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio_test_sources.h"
#include "host/audio/audio_setup.h"
#include "host/audio/audio_sink.h"
#include "pc/dos/rtl.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "temp_dir.h"

namespace {

using testing_audio::SineSource;
using testing_pc::TempDir;

std::vector<unsigned char> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string tag(const std::vector<unsigned char>& b, std::size_t at) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

TEST(WavSinkTest, HeaderAndSamplesAreWhatAReaderExpects) {
    TempDir dir;
    // No frames at all, and frames in several writes with both extremes.
    const std::vector<std::vector<std::int16_t>> writes = {{1, -1, 32767, -32768}, {0x1234, -2}};
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "no frames" : "frames");
        auto path = dir.path() / "out.wav";
        std::string why;
        auto sink = host::WavSink::open(path.string(), 44100, why);
        ASSERT_TRUE(sink) << why;
        std::vector<std::int16_t> all;
        if (!empty) {
            for (const auto& w : writes) {
                sink->write(w.data(), w.size() / 2);
                all.insert(all.end(), w.begin(), w.end());
            }
        }
        sink->close();
        EXPECT_TRUE(sink->problems().empty());

        auto b = read_bytes(path);
        const std::uint32_t data_bytes = static_cast<std::uint32_t>(all.size() * 2);
        ASSERT_EQ(b.size(), 44 + data_bytes);
        EXPECT_EQ(tag(b, 0), "RIFF");
        EXPECT_EQ(u32(b, 4), 36 + data_bytes);
        EXPECT_EQ(tag(b, 8), "WAVE");
        EXPECT_EQ(tag(b, 12), "fmt ");
        EXPECT_EQ(u32(b, 16), 16u);      // PCM format chunk size
        EXPECT_EQ(u16(b, 20), 1);        // PCM
        EXPECT_EQ(u16(b, 22), 2);        // stereo
        EXPECT_EQ(u32(b, 24), 44100u);   // frames a second
        EXPECT_EQ(u32(b, 28), 176400u);  // bytes a second
        EXPECT_EQ(u16(b, 32), 4);        // bytes a frame
        EXPECT_EQ(u16(b, 34), 16);       // bits a sample
        EXPECT_EQ(tag(b, 36), "data");
        EXPECT_EQ(u32(b, 40), data_bytes);
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(static_cast<std::int16_t>(u16(b, 44 + 2 * i)), all[i]) << i;
        }
    }
}

TEST(WavSinkTest, FileThatCannotBeMadeSaysWhy) {
    TempDir dir;
    std::string path = (dir.path() / "no such folder" / "out.wav").string();
    int rate = 48000;
    std::string why;
    EXPECT_FALSE(host::make_audio_sink(host::AudioKind::wav, path, rate, why));
    EXPECT_NE(why.find(path), std::string::npos) << why;
}

// A short run in virtual time with the speaker and a source at the OPL2's
// rate, through the host's audio setup into a WAV file.
std::vector<unsigned char> record_run(const std::filesystem::path& file) {
    pc::MachineConfig config;
    config.clock = pc::ClockMode::virtual_time;
    pc::Machine m(config);
    pc::CurrentMachine current(m);
    host::Settings settings;
    settings.audio = host::AudioKind::wav;
    settings.audio_file = file.string();
    {
        host::AudioSetup audio(m, settings, "test");
        audio.add_source(std::make_unique<SineSource>(49716, 1, 523.25, 5000.0));
        for (std::uint16_t divisor : {2711, 1193, 807}) {
            pc::outp(0x43, 0xB6);
            pc::outp(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
            pc::outp(0x42, static_cast<std::uint8_t>(divisor >> 8));
            pc::outp(0x61, static_cast<std::uint8_t>(pc::inp(0x61) | 0x03));
            pc::delay(70);
            pc::outp(0x61, static_cast<std::uint8_t>(pc::inp(0x61) & ~0x03));
        }
        audio.finish();
    }
    return read_bytes(file);
}

TEST(WavSinkTest, SameRunInVirtualTimeGivesTheSameBytes) {
    TempDir dir;
    auto first = record_run(dir.path() / "a.wav");
    auto second = record_run(dir.path() / "b.wav");
    // About 210 ms at 48 kHz, and not silence.
    ASSERT_GT(first.size(), 44u + 4u * 48000 / 5);
    bool sound = false;
    for (std::size_t i = 44; i < first.size() && !sound; ++i) sound = first[i] != 0;
    EXPECT_TRUE(sound);
    EXPECT_EQ(first, second);
}

}  // namespace
