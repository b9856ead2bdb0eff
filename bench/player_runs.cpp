/*
 * Assembles a format 1 MIDI file in memory, event by event, and picks the executable and the
 * folder a benchmark uses. The functions keep no state between calls: the song comes out the same
 * each time, while the two paths depend on the environment and the process id.
 */
#include "player_runs.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace bench {

namespace {

// Seven bits a byte, high group first, the top bit set on all but the last: 192 becomes 81 40 in
// hex, and 0 still gives one byte.
void put_vlq(std::string& out, std::uint32_t v) {
    std::string bytes(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    out += bytes;
}

}  // namespace

std::string player_path() {
    const char* other = std::getenv("ZELTAN_BENCH_PLAYER");
    return other && *other ? other : ZELTAN_PATH;
}

std::filesystem::path fresh_folder(const std::string& prefix) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (prefix + std::to_string(static_cast<int>(getpid()) % 100000));
    // Process ids come round again, so a folder of this name may be left over; a failure here
    // throws.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string dense_song() {
    constexpr int kTracks = 8;
    constexpr int kStepTicks = 24;  // a sixteenth at 96 ticks a beat
    constexpr int kStepsEach = 60 * 8 / kTracks;
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    std::string song("MThd\0\0\0\6\0\1\0\x08\0\x60", 14);  // format 1, 8 tracks
    for (int ch = 0; ch < kTracks; ++ch) {
        std::string track;
        for (int n = 0; n < kStepsEach; ++n) {
            int key = 40 + (n * 7 + ch * 5) % 40;
            // Its first note at its turn, then one every round of the tracks;
            // the note before ends as the next starts.
            put_vlq(track,
                    static_cast<std::uint32_t>(n == 0 ? ch * kStepTicks : kTracks * kStepTicks));
            if (n > 0) {
                // Must repeat the key formula for n - 1, or the note-off would miss the sounding
                // key: on channel 1, n = 1 releases 45 and strikes 52.
                int old = 40 + ((n - 1) * 7 + ch * 5) % 40;
                track += {static_cast<char>(0x80 | ch), static_cast<char>(old), 0};
                put_vlq(track, 0);
            }
            track += {static_cast<char>(0x90 | ch), static_cast<char>(key), 100};
        }
        put_vlq(track, 0);
        track += std::string("\xFF\x2F\x00", 3);
        song += "MTrk" + be32(static_cast<std::uint32_t>(track.size())) + track;
    }
    return song;
}

}  // namespace bench
