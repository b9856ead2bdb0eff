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

struct Usage {
    double player = 0, server = 0;  // percent of a core
};

// Plays the song with the display given and measures the stretch.
Usage play_and_measure(const std::filesystem::path& dir, const std::string& display,
                       const testing_e2e::Xvfb& x) {
    Usage u;
    testing_e2e::run_program(
        bench::program_path(), {"1", "1"},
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
    std::filesystem::path dir = bench::scratch_folder("WB");
    testing_e2e::write_file(dir / "DENSE.MID", bench::eight_track_song());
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
