// Whole files through the reader and the loader: Debian's openttd-openmsx
// songs in both memory modes against each other and against the channel
// events Debian's midicsv reads from the same files, and every fuzz corpus
// and regression file (each must load or be refused cleanly, leaving the
// heap, extended memory and the folder as they were).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "song_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_song::Ev;
using testing_song::SongTest;

// Both paths belong to optional packages; the comparison is skipped when either is missing.
constexpr const char* kOpenMsx = "/usr/share/games/openttd/baseset/openmsx";
constexpr const char* kMidicsv = "/usr/bin/midicsv";

// Sorted because directory order is unspecified, which keeps runs repeatable. A folder that cannot
// be opened gives an empty list instead of an exception, so callers must check for one. The
// extension includes its dot.
std::vector<fs::path> files_in(const fs::path& dir, const std::string& ext = "") {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && (ext.empty() || e.path().extension() == ext))
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The form both sides are brought to before comparing; status carries the channel in its low four
// bits, as in 0x90 | 3 = 0x93.
struct Channel {
    std::uint32_t time;
    int status, data1, data2;
    bool operator==(const Channel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Channel& c) {
    return os << c.time << ":" << std::hex << c.status << " " << c.data1 << " " << c.data2
              << std::dec;
}

// The channel messages midicsv finds, all tracks merged by time, equal
// times in track order.
std::vector<Channel> midicsv_events(const fs::path& file) {
    std::string cmd = std::string(kMidicsv) + " '" + file.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::vector<std::pair<int, Channel>> tagged;
    char line[4096];
    // If the program cannot be started the result stays empty, which the caller treats as a
    // failure.
    while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
        std::stringstream ss(line);
        std::vector<std::string> f;
        for (std::string item; std::getline(ss, item, ',');) {
            // Fields are separated by a comma and a space. "2, 96, Note_on_c, 3, 60, 100" gives
            // track 2 and the event {96, 0x93, 60, 100}.
            item.erase(0, item.find_first_not_of(' '));
            f.push_back(item);
        }
        // Drops short records, such as track starts, before the fields below are indexed.
        if (f.size() < 5) continue;
        static const std::map<std::string, int> kStatus = {
            {"Note_off_c", 0x80},   {"Note_on_c", 0x90}, {"Poly_aftertouch_c", 0xA0},
            {"Control_c", 0xB0},    {"Program_c", 0xC0}, {"Channel_aftertouch_c", 0xD0},
            {"Pitch_bend_c", 0xE0},
        };
        auto it = kStatus.find(f[2]);
        if (it == kStatus.end()) continue;
        // Program changes and channel aftertouch have a single data value, so the second becomes
        // 0.
        Channel c{static_cast<std::uint32_t>(std::stoul(f[1])), it->second | std::stoi(f[3]),
                  std::stoi(f[4]), f.size() > 5 ? std::stoi(f[5]) : 0};
        if (it->second == 0xE0) {  // one 14-bit value
            // The upper half is taken first, because the next line overwrites the full value. The
            // centre, 8192, becomes data2 = 64 and data1 = 0.
            c.data2 = c.data1 >> 7;
            c.data1 &= 0x7F;
        }
        tagged.emplace_back(std::stoi(f[0]), c);
    }
    if (p != nullptr) ::pclose(p);
    // Compares times alone. midicsv writes one track after another, so a stable sort is what keeps
    // equal times in track order.
    std::stable_sort(tagged.begin(), tagged.end(),
                     [](const auto& a, const auto& b) { return a.second.time < b.second.time; });
    std::vector<Channel> out;
    for (const auto& t : tagged) out.push_back(t.second);
    return out;
}

std::vector<Channel> channels_of(const std::vector<Ev>& evs) {
    std::vector<Channel> out;
    for (const Ev& e : evs) out.push_back({e.time, e.status, e.data1, e.data2});
    return out;
}

TEST_F(SongTest, RealSongsAgreeInBothModesAndWithMidicsv) {
    std::vector<fs::path> songs = files_in(kOpenMsx, ".mid");
    if (songs.empty() || !fs::exists(kMidicsv))
        GTEST_SKIP() << "openttd-openmsx or midicsv missing";
    int compared_modes = 0;
    for (const fs::path& song : songs) {
        // Copied under one short name into the test's folder, since the loader opens songs by
        // their DOS name.
        fs::copy_file(song, root_.path() / "REAL.MID", fs::copy_options::overwrite_existing);
        std::vector<Channel> want = midicsv_events(song);
        ASSERT_FALSE(want.empty()) << song;

        xms_setup(1);
        Result r = load(std::string("REAL.MID"));
        ASSERT_EQ(r.code, 0) << song;
        // Must be collected before song_free. This list, once checked against midicsv, is the
        // reference for the other memory mode.
        std::vector<Ev> extended = events();
        song_free();
        EXPECT_EQ(channels_of(extended), want) << song;

        xms_setup(0);
        r = load(std::string("REAL.MID"));
        if (r.code == kSongOutOfMemory) continue;  // too big for conventional memory
        ASSERT_EQ(r.code, 0) << song;
        EXPECT_EQ(events(), extended) << song;
        song_free();
        ++compared_modes;
    }
    // Without this the test could pass with every song refused for lack of conventional memory.
    EXPECT_GT(compared_modes, 0);
}

TEST_F(SongTest, FuzzCorpusAndRegressionsLoadOrAreRefusedCleanly) {
    std::vector<fs::path> inputs = files_in(fs::path(ZELTAN_FUZZ_DIR) / "regressions" / "song");
    std::vector<fs::path> corpus = files_in(fs::path(ZELTAN_FUZZ_DIR) / "corpus" / "song");
    inputs.insert(inputs.end(), corpus.begin(), corpus.end());
    // Guards against a wrong folder, which would give an empty list and a test that checks
    // nothing. The regressions folder may be empty.
    ASSERT_FALSE(corpus.empty());
    for (const fs::path& input : inputs) {
        fs::copy_file(input, root_.path() / "FUZZ.MID", fs::copy_options::overwrite_existing);
        for (int mode = 0; mode < 2; ++mode) {
            // Each file is loaded four times, in both memory modes and with both values of ipc.
            for (int ipc = 0; ipc < 2; ++ipc) {
                smf_reset();
                xms_setup(static_cast<std::uint8_t>(mode));
                // Measured after the reset and the memory setup, so anything those two take is not
                // counted against the load.
                const std::uint32_t heap = pc::farcoreleft();
                const std::uint16_t xms_kb = largest_free_kb();
                Result r = load(std::string("FUZZ.MID"), ipc);
                EXPECT_TRUE(r.code >= 0 && r.code <= 6) << input << " gave " << r.code;
                EXPECT_LE(r.rows, 18);
                if (r.code == 0) {
                    // The events walked must number exactly what the loader counted.
                    EXPECT_EQ(events().size(), event_count) << input;
                }
                // Called after refused loads as well, so both outcomes must bring the heap and
                // extended memory back to the exact earlier figures.
                song_free();
                EXPECT_EQ(pc::farcoreleft(), heap) << input;
                EXPECT_EQ(largest_free_kb(), xms_kb) << input;
            }
        }
    }
}

}  // namespace
