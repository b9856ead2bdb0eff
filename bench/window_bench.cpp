// What showing the panel in a window costs while a song plays: the player
// itself, in real time on the FM device, with a dense song, run twice in
// the same benchmark: headless (ZELTAN_DISPLAY=none) and in its window on
// a virtual X server of the benchmark's own (Xvfb, 1024x768, drawn by
// Mesa's software GL if the renderer were left to choose). The process's
// CPU time (all its threads) is read from /proc over the same stretch of
// playback in both runs, after the song has started.
//
// Counters: headless_cpu_percent, window_cpu_percent (of one core);
// window_over_headless, their ratio (target: at most 2); xvfb_cpu_percent,
// what the X server spent drawing the window meanwhile.
//
// ZELTAN_BENCH_PLAYER names another build of the player to measure (an
// older one, to see what a change gained); by default, this build's.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../tests/e2e/run_program.h"
#include "../tests/e2e/xvfb.h"
#include "program_run.h"

namespace {

constexpr int kSettleSeconds = 4;  // start-up, and the song under way
constexpr int kMeasureSeconds = 10;

void put_vlq(std::string& out, std::uint32_t v) {
    std::string bytes(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    out += bytes;
}

// A minute of sixteenth notes at 120 beats a minute, eight tracks of a
// channel each taking turns, each note held for two beats: every track's
// meter on the panel, and the notes, move all the time.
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

struct Usage {
    double player = 0, server = 0;  // percent of a core
};

std::string player_path() {
    const char* other = std::getenv("ZELTAN_BENCH_PLAYER");
    return other && *other ? other : ZELTAN_PATH;
}

// Plays the song with the display given and measures the stretch.
Usage play_and_measure(const std::filesystem::path& dir, const std::string& display,
                       const testing_e2e::Xvfb& x) {
    Usage u;
    testing_e2e::run_program(
        player_path(), {"1", "1"},
        {{"ZELTAN_DISPLAY", display},
         {"ZELTAN_CLOCK", "real"},
         {"ZELTAN_SCRIPT", (dir / "script.txt").string()},
         {"DISPLAY", x.name()}},
        dir, [&](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
            double p0 = bench::process_cpu_seconds(pid);
            double s0 = bench::process_cpu_seconds(x.pid());
            auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
            double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            u.player = 100 * (bench::process_cpu_seconds(pid) - p0) / wall;
            u.server = 100 * (bench::process_cpu_seconds(x.pid()) - s0) / wall;
            kill(pid, SIGTERM);
        });
    return u;
}

void BM_PanelInWindowWhilePlayingAgainstHeadless(benchmark::State& state) {
    testing_e2e::Xvfb x;
    std::string why;
    if (!x.start(why)) {
        state.SkipWithError((why + " (scripts/setup installs Xvfb)").c_str());
        return;
    }
    // A folder DOS names as it is.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("WB" + std::to_string(static_cast<int>(getpid()) % 100000));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    testing_e2e::write_file(dir / "DENSE.MID", dense_song());
    // L, S, Enter: the folder's songs as the playlist, played.
    testing_e2e::write_file(dir / "script.txt", "@0.5 key l\n+0.3 key s\n+0.3 key Enter\n");
    Usage headless, window;
    for (auto _ : state) {
        headless = play_and_measure(dir, "none", x);
        window = play_and_measure(dir, "window", x);
    }
    std::filesystem::remove_all(dir);
    state.counters["headless_cpu_percent"] = headless.player;
    state.counters["window_cpu_percent"] = window.player;
    state.counters["window_over_headless"] = window.player / headless.player;
    state.counters["xvfb_cpu_percent"] = window.server;
}
BENCHMARK(BM_PanelInWindowWhilePlayingAgainstHeadless)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
