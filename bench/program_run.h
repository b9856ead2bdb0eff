// What the whole-program benchmarks share: running the player as its own
// process and reading what it cost, the song they play, and the floor a
// plain sleeping thread shows beside a real-time run.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// User and system time in seconds.
double cpu_seconds(const rusage& u);
// The calling thread's user and system time in seconds.
double thread_cpu_seconds();
// User and system time of a running process (all its threads, live and
// ended), in seconds, from /proc: a clock tick's resolution.
double process_cpu_seconds(pid_t pid);

// The run time of each live thread of a process, in ns (from
// /proc/PID/task/TID/schedstat: the scheduler's own count, not ticks).
using ThreadTimes = std::map<pid_t, double>;
ThreadTimes thread_times(pid_t pid);
// CPU seconds a process spent between two readings: each thread's gain,
// all of a thread new since the first; `ended` counts threads of the first
// reading gone by the second (what they spent in between is not counted).
double cpu_seconds_between(const ThreadTimes& before, const ThreadTimes& after, int& ended);

struct Child {
    int status = -1;    // exit status; -1 if it did not start or a signal ended it
    rusage usage{};     // the child's own, from wait4
    double wall_s = 0;  // from the spawn to the end of the wait
};

// Runs args[0] with args in `dir`, standard input and output on /dev/null,
// its errors into stderr.txt there, with the benchmark's environment
// less its ZELTAN_ variables, plus `vars` ("NAME=value"). while_running is
// called with the process id once it has started; the wait follows.
Child run(const std::filesystem::path& dir, const std::vector<std::string>& args,
          const std::vector<std::string>& vars,
          const std::function<void(pid_t)>& while_running = {});

// The player measured: ZELTAN_BENCH_PLAYER (another build, to see what a
// change gained) or this build's.
std::string program_path();

// A dense song: ZELTAN_BENCH_SONG, by default an openmsx song OpenTTD
// installs (eleven channels, drums, all of a minute and more).
std::filesystem::path dense_song_path();

// A minute of sixteenth notes at 120 beats a minute, eight tracks of a
// channel each taking turns, each note held for two beats: every track's
// meter on the panel, and the notes, move all the time.
std::string eight_track_song();

// A new empty folder whose name DOS takes as it is (8.3, no alias), so a
// playlist written there keeps its DOS path.
std::filesystem::path scratch_folder(const char* prefix);

// The floor of a real-time run: a thread that sleeps to each deadline of
// the BIOS timer's 18.2 Hz grid for `seconds` and does nothing else; its
// CPU time as percent of one core over that stretch.
double sleeping_timer_cpu_percent(double seconds);

}  // namespace bench
