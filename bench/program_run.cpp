/*
 * Runs a program as a child process and measures the processor time it takes, with the songs,
 * folder and sleeping-thread baseline such measurements need. run() starts the child, lets a
 * callback watch it by pid, then reaps it and fills in its usage, wall time and status. The /proc
 * readers take such a pid: two thread_times() snapshots go to cpu_seconds_between(), which gives
 * the work done between them.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace bench {

namespace {

void put_vlq(std::string& out, std::uint32_t v) {
    std::string bytes(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    out += bytes;
}

}  // namespace

namespace fs = std::filesystem;

double cpu_seconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the calling thread alone, so both readings of a difference must be taken on the same
// thread.
double thread_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return cpu_seconds(u);
}

double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces), from field 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    unsigned long utime = 0, stime = 0;
    // Fields 14 and 15 are user and system time in clock ticks. The text was cut at the last
    // closing parenthesis because the name may hold some itself.
    for (int n = 3; n <= 15 && fields >> f; ++n) {
        if (n == 14) utime = std::stoul(f);
        if (n == 15) stime = std::stoul(f);
    }
    // At 100 ticks a second, 250 ticks are 2.5 s, and steps finer than 10 ms do not show.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The first number in a thread's schedstat is its time on a processor in nanoseconds. A thread
// whose file can no longer be read is left out.
ThreadTimes thread_times(pid_t pid) {
    ThreadTimes t;
    std::error_code ec;
    for (const fs::directory_entry& e :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(e.path() / "schedstat");
        double ns = 0;
        if (in >> ns) t[static_cast<pid_t>(std::stol(e.path().filename().string()))] = ns;
    }
    return t;
}

// A thread new in `after` counts in full. One that is gone adds nothing, so `ended` tells the
// caller how many are lacking: 5 s growing to 6 s, a new thread at 0.5 s and one gone give 1.5 s
// and `ended` 1.
double cpu_seconds_between(const ThreadTimes& before, const ThreadTimes& after, int& ended) {
    double ns = 0;
    for (const auto& [tid, t] : after) {
        auto b = before.find(tid);
        ns += b == before.end() ? t : t - b->second;
    }
    ended = 0;
    for (const auto& [tid, t] : before) ended += after.count(tid) == 0 ? 1 : 0;
    return ns / 1e9;
}

Child run(const fs::path& dir, const std::vector<std::string>& args,
          const std::vector<std::string>& vars, const std::function<void(pid_t)>& while_running) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // Settings in the caller's own environment must not reach the child, which gets just the
        // ZELTAN_ variables in `vars`.
        if (std::string(*e).rfind("ZELTAN_", 0) != 0) env.emplace_back(*e);
    }
    env.insert(env.end(), vars.begin(), vars.end());
    std::vector<char*> envp, argv;
    // Pointers are taken only once `env` is complete, since growing the vector would move the
    // strings.
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const fs::path err = dir / "stderr.txt";
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child c;
    pid_t pid = 0;
    auto t0 = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
        // The child is not reaped until this returns, so its pid stays its own even if it exits
        // early. The callback's time is part of wall_s.
        if (while_running) while_running(pid);
        int st = 0;
        wait4(pid, &st, 0, &c.usage);
        c.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A child ended by a signal has no exit code and gets -1.
        c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

std::string program_path() {
    const char* other = std::getenv("ZELTAN_BENCH_PLAYER");
    return other && *other ? other : ZELTAN_PROGRAM;
}

fs::path dense_song_path() {
    const char* named = std::getenv("ZELTAN_BENCH_SONG");
    return named && *named ? named : "/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid";
}

std::string eight_track_song() {
    constexpr int kTracks = 8;
    constexpr int kStepTicks = 24;  // a sixteenth at 96 ticks a beat
    // No tempo event is written, so MIDI's default of 120 beats a minute holds: 480 sixteenths in
    // the minute, 60 for each track.
    constexpr int kStepsEach = 60 * 8 / kTracks;
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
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
        // The chunk header needs the track's length in bytes, so the track is built first.
        song += "MTrk" + be32(static_cast<std::uint32_t>(track.size())) + track;
    }
    return song;
}

// Errors are swallowed, so the path comes back even when the folder could not be made.
fs::path scratch_folder(const char* prefix) {
    fs::path dir =
        fs::temp_directory_path() / (prefix + std::to_string(static_cast<int>(getpid()) % 100000));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    return dir;
}

double sleeping_timer_cpu_percent(double seconds) {
    // The BIOS timer: the PIT's 1 193 182 Hz over 65 536.
    constexpr long kPeriodNs = 54'925'493;
    // Whole periods only: 10 s gives 182 ticks.
    const auto ticks = static_cast<long>(seconds * 1e9 / static_cast<double>(kPeriodNs));
    const double cpu0 = thread_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long n = 0; n < ticks; ++n) {
        // Each deadline is reckoned from the one before, not from the time of waking, so lateness
        // does not add up. A period is under a second, so one carry is enough.
        next.tv_nsec += kPeriodNs;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return 100.0 * (thread_cpu_seconds() - cpu0) / wall;
}

}  // namespace bench
