// How long the player takes to end once asked to, through the real
// program on the real clock: a song plays, then the user quits, and the
// time from the request to the process's end is what they wait for their
// prompt (goal: under 0.3 s). Two ways to ask, each on the FM device
// (`zeltan 1 1`) and on the MPU-401 with the General MIDI synth
// (`zeltan 3 1`, the SoundFont loaded by the song's first notes):
//
// - BM_QuitFromAPipeAgainstUsage: headless, standard output into a pipe;
//   the script presses Esc (and a key after it, which would cut a roll
//   short: into a pipe the closing line comes whole). The request's instant
//   is the closing line's first byte on the pipe, the program's first sign
//   that it quits; what the shut-down does before that line is not in it
//   (on the MPU-401, its reset's wait of a timer tick, 55 ms, for the
//   acknowledgement; the window's figure has it).
// - BM_QuitByClosingTheWindowAgainstUsage: in its window on a virtual X
//   server of the benchmark's own (Xvfb, its only GL Mesa's software
//   one); the request is the benchmark's WM_DELETE_WINDOW, as a window
//   manager sends when the user closes the window, timed once it is
//   flushed to the server.
//
// Sound goes to the sound card, SDL's disk driver standing in for one (it
// takes the sound at a card's pace), so the card's drain and close are in
// the figure. The process's end is when waitpid returns.
//
// The peer, in the same run: the same binary printing its usage text,
// from spawn to exit, the least a run of the program costs.
//
// Time: the mean quit. Counters: quit_ms, quit_max_ms (the slowest of the
// iterations), usage_ms, quit_over_usage; peak_rss_mb (the player's peak
// memory by the quit: over 100 MB when the synth's SoundFont was loaded).
// ZELTAN_BENCH_PLAYER=path/to/zeltan measures another build (an older one
// beside its data/ folder, to see what a change gained).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "../tests/e2e/run_program.h"
#include "../tests/e2e/virtual_display.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The song starts about a second into the run (L, S, Enter); the quit
// comes two seconds into it.
constexpr double kQuitAt = 3.0;
constexpr auto kWaitLimit = std::chrono::seconds(20);
const std::string kClosingLine =
    "\n\rThank you for using Zeltan  Standard MIDI File Player  for the PC\n";

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The process's peak resident memory so far, in MB (0 when gone).
double peak_rss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

int open_for_output(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Waits for the process; its exit status (-1 when a signal ended it).
int wait_exit(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Settings {
    std::string device;  // the player's first argument
    std::map<std::string, std::string> env;
};

Settings player_settings(const fs::path& dir, int device, const std::string& display) {
    Settings s{std::to_string(device),
               {{"ZELTAN_DISPLAY", display},
                {"ZELTAN_CLOCK", "real"},
                {"ZELTAN_AUDIO", "device"},
                {"ZELTAN_MIDI_OUT", "synth"},
                {"ZELTAN_SCRIPT", (dir / "script.txt").string()},
                // A run that never quits ends anyway.
                {"ZELTAN_TIMEOUT", "30"},
                {"SDL_AUDIODRIVER", "disk"},
                {"SDL_DISKAUDIOFILE", (dir / "card.raw").string()}}};
    return s;
}

// The peer: the usage text, spawn to exit, in seconds; < 0 when it failed.
double usage_seconds(const fs::path& dir, const Settings& s) {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto start = Clock::now();
    pid_t pid = testing_e2e::spawn_program(bench::program_path(), {}, s.env, dir, null, null);
    ::close(null);
    if (pid < 0) return -1;
    int status = wait_exit(pid);
    double t = seconds_between(start, Clock::now());
    return status == 2 ? t : -1;  // the usage text ends with status 2
}

struct Quit {
    double seconds = -1;  // from the request to the end; < 0: the run failed
    double rss_mb = 0;
    std::string why;
};

// A quit that failed: its reason, with the player's standard error.
Quit failed(const std::string& why, const fs::path& err) {
    Quit q;
    q.why = why + ": " + testing_e2e::read_file(err);
    return q;
}

Quit quit_from_pipe(const fs::path& dir, const Settings& s) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return failed("no pipe", "/dev/null");
    int err = open_for_output(dir / "err.txt");
    pid_t pid =
        testing_e2e::spawn_program(bench::program_path(), {s.device, "1"}, s.env, dir, out[1], err);
    ::close(out[1]);
    ::close(err);
    if (pid < 0) {
        ::close(out[0]);
        return failed("the player did not start", "/dev/null");
    }
    std::string text;
    Clock::time_point request{};
    double rss = 0;
    auto limit = Clock::now() + kWaitLimit;
    for (char buf[256];;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) == 0) {
            if (Clock::now() > limit) kill(pid, SIGKILL);
            continue;
        }
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        if (text.empty()) {
            request = Clock::now();
            rss = peak_rss_mb(pid);
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = wait_exit(pid);
    auto end = Clock::now();
    if (status != 0 || text != kClosingLine) {
        return failed("status " + std::to_string(status) + ", output '" + text + "'",
                      dir / "err.txt");
    }
    return {seconds_between(request, end), rss, ""};
}

Quit quit_by_closing_window(const fs::path& dir, const Settings& s,
                            const testing_e2e::VirtualDisplay& x) {
    int out = open_for_output(dir / "out.txt");
    int err = open_for_output(dir / "err.txt");
    auto start = Clock::now();
    pid_t pid =
        testing_e2e::spawn_program(bench::program_path(), {s.device, "1"}, s.env, dir, out, err);
    ::close(out);
    ::close(err);
    if (pid < 0) return failed("the player did not start", "/dev/null");
    std::optional<testing_e2e::WindowId> w;
    while (!(w = x.find_window("zeltan")) && Clock::now() < start + kWaitLimit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!w) {
        kill(pid, SIGKILL);
        wait_exit(pid);
        return failed("no window appeared", dir / "err.txt");
    }
    std::this_thread::sleep_until(start + std::chrono::duration<double>(kQuitAt));
    double rss = peak_rss_mb(pid);
    x.send_close(*w);
    auto request = Clock::now();
    int status = wait_exit(pid);
    auto end = Clock::now();
    std::string text = testing_e2e::read_file(dir / "out.txt");
    if (status != 0 || text != kClosingLine) {
        return failed("status " + std::to_string(status) + ", output '" + text + "'",
                      dir / "err.txt");
    }
    return {seconds_between(request, end), rss, ""};
}

// Runs `quit` and the usage peer once an iteration; the quit is the
// iteration's time.
template <typename QuitFn>
void measure(benchmark::State& state, const fs::path& dir, const Settings& s, QuitFn quit) {
    double total = 0, slowest = 0, usage = 0, rss = 0;
    for (auto _ : state) {
        Quit q = quit();
        double u = usage_seconds(dir, s);
        if (q.seconds < 0 || u < 0) {
            state.SkipWithError(q.seconds < 0 ? q.why.c_str() : "the usage text failed");
            break;
        }
        state.SetIterationTime(q.seconds);
        total += q.seconds;
        slowest = std::max(slowest, q.seconds);
        usage += u;
        rss = std::max(rss, q.rss_mb);
    }
    const auto n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["quit_ms"] = 1000 * total / n;
    state.counters["quit_max_ms"] = 1000 * slowest;
    state.counters["usage_ms"] = 1000 * usage / n;
    state.counters["quit_over_usage"] = usage > 0 ? total / usage : 0;
    state.counters["peak_rss_mb"] = rss;
}

// The folder the player runs in: the song, and the script that plays it
// (L, S, Enter) and quits.
fs::path song_folder(const std::string& prefix, const std::string& quit) {
    fs::path dir = bench::scratch_folder(prefix.c_str());
    testing_e2e::write_file(dir / "DENSE.MID", bench::eight_track_song());
    testing_e2e::write_file(dir / "script.txt", "@0.5 key l\n+0.3 key s\n+0.3 key Enter\n" + quit);
    return dir;
}

// Each way to quit on FM and on the synth, the quit timed by hand.
void quit_cases(benchmark::internal::Benchmark* b) {
    b->ArgName("device")->Arg(1)->Arg(3)->Iterations(3)->UseManualTime()->Unit(
        benchmark::kMillisecond);
}

void BM_QuitFromAPipeAgainstUsage(benchmark::State& state) {
    fs::path dir = song_folder("QP", "@" + std::to_string(kQuitAt) + " key Esc\n+0.05 key x\n");
    Settings s = player_settings(dir, static_cast<int>(state.range(0)), "none");
    measure(state, dir, s, [&] { return quit_from_pipe(dir, s); });
    fs::remove_all(dir);
}
BENCHMARK(BM_QuitFromAPipeAgainstUsage)->Apply(quit_cases);

void BM_QuitByClosingTheWindowAgainstUsage(benchmark::State& state) {
    testing_e2e::VirtualDisplay x;
    std::string why;
    if (!x.start(why)) {
        state.SkipWithError((why + " (scripts/setup installs Xvfb)").c_str());
        return;
    }
    fs::path dir = song_folder("QW", "");
    Settings s = player_settings(dir, static_cast<int>(state.range(0)), "window");
    s.env["DISPLAY"] = x.name();
    measure(state, dir, s, [&] { return quit_by_closing_window(dir, s, x); });
    fs::remove_all(dir);
}
BENCHMARK(BM_QuitByClosingTheWindowAgainstUsage)->Apply(quit_cases);

}  // namespace
