// What the whole player costs the host in real time, headless, each beside
// its floor in the same run: the real zeltan binary, spawned as a user
// starts it (ZELTAN_CLOCK=real, ZELTAN_DISPLAY=none, the other settings at
// their defaults unless a benchmark's argument says otherwise).
//
// BM_IdleOnPanelPeers: the player left on its panel (no song) for 10 s
// after it settled; its CPU time (all its threads) over that stretch as
// percent of one core (goal under 0.5). Device 1 (FM) and device 3 (the
// MPU-401 into the built-in synth, whose SoundFont loads meanwhile), each
// with the sound going nowhere (ZELTAN_AUDIO=none) and to the default
// sound device (which, where no card opens, leaves the run silent: the
// player says so and goes on without one).
//
// BM_FmPlaybackRealTimePeers: the player on the FM device playing a dense
// song (bench::dense_song_path) through its playlist; its CPU over 10 s of
// playback (goal under 1.5 % of a core).
//
// Their peer, measured over the same 10 s while the player runs: a thread
// of the benchmark that sleeps to each tick of the BIOS timer's 18.2 Hz and
// does nothing else, the least a program woken by that timer can cost.
// The player's CPU is each of its threads' run time from the scheduler
// (/proc/PID/task/*/schedstat, in ns: a clock tick's resolution would be
// 0.1 % of a core over the stretch). Counters: cpu_percent,
// peer_cpu_percent, over_peer (their ratio), threads_ended (threads of the
// player that ended within the stretch, whose time there is not counted:
// expected 0).
//
// BM_LaunchToPanelPeers: the wall time from the spawn of `zeltan 1 1` to
// its exit, with Esc (quit) pressed at machine time 0: the key waits in the
// BIOS buffer until the command loop reads it on the panel, so the run is
// the launch to the panel drawn and the FM chip set up, then the quit.
// Peers in the same run: /bin/true (the spawn alone) and the player
// printing its usage text (the host's start and end of a run, with no
// panel). The median of 10 runs each. Counters: launch_ms (goal under
// 200), usage_ms, true_ms, launch_over_usage; panel_machine_ms, the
// machine time of the FM chip's first register write (just after the
// panel shows) from the run's trace.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMeasureSeconds = 10;

struct Cost {
    double player = 0, peer = 0;  // percent of one core
    int threads_ended = 0;        // player threads that ended in the stretch
};

// Runs the player in `dir` with `vars`; after `settle_s` measures it over
// kMeasureSeconds beside the sleeping peer, then ends it (SIGTERM, which it
// takes as a close request).
Cost measure(const fs::path& dir, const std::vector<std::string>& args,
             const std::vector<std::string>& vars, int settle_s, bool& failed) {
    Cost c;
    bench::Child child = bench::run(dir, args, vars, [&](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::seconds(settle_s));
        const bench::ThreadTimes p0 = bench::thread_times(pid);
        const auto t0 = std::chrono::steady_clock::now();
        c.peer = bench::sleeping_timer_cpu_percent(kMeasureSeconds);
        const bench::ThreadTimes p1 = bench::thread_times(pid);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        c.player = 100.0 * bench::cpu_seconds_between(p0, p1, c.threads_ended) / wall;
        kill(pid, SIGTERM);
    });
    failed = child.status != 0;
    return c;
}

void report(benchmark::State& state, const Cost& c) {
    state.counters["cpu_percent"] = c.player;
    state.counters["peer_cpu_percent"] = c.peer;
    state.counters["over_peer"] = c.peer > 0 ? c.player / c.peer : 0;
    state.counters["threads_ended"] = c.threads_ended;
}

std::vector<std::string> realtime_vars(bool audio_device) {
    std::vector<std::string> v{"ZELTAN_CLOCK=real", "ZELTAN_DISPLAY=none"};
    if (!audio_device) v.emplace_back("ZELTAN_AUDIO=none");
    return v;
}

// Arguments: the device (1 FM, 3 MPU-401), and the sound (0 none, 1 the
// default device).
void BM_IdleOnPanelPeers(benchmark::State& state) {
    const std::string device = std::to_string(state.range(0));
    const fs::path dir = bench::scratch_folder("IP");
    Cost c;
    for (auto _ : state) {
        bool failed = false;
        // Device 3 loads its SoundFont on a worker at the start; the
        // stretch measured comes after.
        c = measure(dir, {bench::program_path(), device, "1"}, realtime_vars(state.range(1) != 0),
                    device == "3" ? 8 : 3, failed);
        if (failed) state.SkipWithError("the program failed");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    report(state, c);
}
BENCHMARK(BM_IdleOnPanelPeers)
    ->ArgNames({"device", "audio"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Argument: the sound (0 none, 1 the default device).
void BM_FmPlaybackRealTimePeers(benchmark::State& state) {
    const fs::path dir = bench::scratch_folder("FP");
    std::error_code ec;
    if (!fs::copy_file(bench::dense_song_path(), dir / "SONG.MID",
                       fs::copy_options::overwrite_existing, ec)) {
        state.SkipWithError("no song to play");
        return;
    }
    // L, S, Enter: the folder's songs as the playlist, played.
    std::ofstream(dir / "play.txt") << "@0.5 key l\n+0.3 key s\n+0.3 key Enter\n";
    std::vector<std::string> vars = realtime_vars(state.range(0) != 0);
    vars.emplace_back("ZELTAN_SCRIPT=play.txt");
    Cost c;
    for (auto _ : state) {
        bool failed = false;
        c = measure(dir, {bench::program_path(), "1", "1"}, vars, 3, failed);
        if (failed) state.SkipWithError("the program failed");
    }
    fs::remove_all(dir, ec);
    report(state, c);
}
BENCHMARK(BM_FmPlaybackRealTimePeers)
    ->ArgName("audio")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

double median_ms(std::vector<double> s) {
    std::sort(s.begin(), s.end());
    return 1000.0 * s[s.size() / 2];
}

// Machine time in ms of the trace's first OPL2 register write; -1 if none.
double first_opl_ms(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(" opl ") != std::string::npos) return std::stod(line) / 1000.0;
    }
    return -1;
}

void BM_LaunchToPanelPeers(benchmark::State& state) {
    constexpr int kRuns = 10;
    const fs::path dir = bench::scratch_folder("LP");
    std::ofstream(dir / "quit.txt") << "@0 key Esc\n";
    const std::vector<std::string> vars{"ZELTAN_CLOCK=real", "ZELTAN_DISPLAY=none",
                                        "ZELTAN_SCRIPT=quit.txt", "ZELTAN_TRACE=trace.txt"};
    const std::string program = bench::program_path();
    std::vector<double> launch, usage, spawn;
    double panel_ms = -1;
    for (auto _ : state) {
        for (int n = 0; n < kRuns; ++n) {
            bench::Child c = bench::run(dir, {program, "1", "1"}, vars);
            if (c.status != 0) {
                state.SkipWithError("the program failed");
                break;
            }
            launch.push_back(c.wall_s);
            panel_ms = first_opl_ms(dir / "trace.txt");
            usage.push_back(bench::run(dir, {program}, {"ZELTAN_DISPLAY=none"}).wall_s);
            spawn.push_back(bench::run(dir, {"/bin/true"}, {}).wall_s);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (launch.empty()) return;
    state.counters["launch_ms"] = median_ms(launch);
    state.counters["usage_ms"] = median_ms(usage);
    state.counters["true_ms"] = median_ms(spawn);
    state.counters["launch_over_usage"] = median_ms(launch) / median_ms(usage);
    state.counters["panel_machine_ms"] = panel_ms;
}
BENCHMARK(BM_LaunchToPanelPeers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
