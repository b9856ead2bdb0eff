// Runs a program through the host main as a user would: its own process,
// with settings in the environment, a working folder, and its output and
// exit status collected.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_e2e {

struct RunResult {
    int status = -1;  // exit status; 128 + signal if one ended it
    std::string out;  // standard output
    std::string err;  // standard error
};

// What a program a test starts finds in its environment before the test
// adds its own: HOME an empty folder of the test's (removed when the test
// ends), XDG_RUNTIME_DIR an empty folder in it (so no sound server), and of
// the test's own environment only PATH, TMPDIR and the sanitizers'
// options. Nothing else of the machine the tests run on reaches it: no
// display (DISPLAY, WAYLAND_DISPLAY), terminal emulator (TERMINAL), SHELL,
// desktop session (the other XDG_ variables), nor the user's own ZELTAN_
// settings. A test whose program looks along PATH for more than the test's
// own tools (the DOS shell's terminal emulator) sets PATH itself.
std::map<std::string, std::string> fixed_environment();

// A shell command line run in the fixed environment alone (`env -i ...`).
std::string in_fixed_environment(const std::string& command);

// s as one word of a shell command line.
std::string shell_quoted(const std::string& s);

// The program's environment is what env sets over the fixed one with
// ZELTAN_CLOCK=virtual, ZELTAN_DISPLAY=none, ZELTAN_MIDI_OUT=none and
// ZELTAN_AUDIO=none.
// With a signal, it is sent to the program signal_after_ms after its start.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd, int signal = 0, int signal_after_ms = 0);

// As above; while_running is called with the program's process id once it
// has started (to watch it, or signal it), and the run is waited for after.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd,
                      const std::function<void(pid_t)>& while_running);

// Resource limits the program starts under (setrlimit in the child before
// it runs the program), by resource: {RLIMIT_FSIZE, 65536} has a write past
// 64 KiB of any file end the program with SIGXFSZ right there.
using Limits = std::map<int, rlim_t>;

// As above, under the limits.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd, const Limits& limits,
                      const std::function<void(pid_t)>& while_running = {});

// Starts the program as run_program does (the same environment, standard
// input from /dev/null), its standard output and error going to the open
// descriptors out_fd and err_fd; its process id, for the caller to wait
// for, or -1 when it cannot start.
pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
                    int out_fd, int err_fd, const Limits& limits = {});

// Where run_program collects the program's standard output while it runs
// (a test can watch it grow), removed when the run ends.
std::filesystem::path running_output_path(const std::filesystem::path& cwd);

// Where a program of the test's own PATH lies (empty when it is on none).
std::filesystem::path find_on_path(const std::string& program);

std::string read_file(const std::filesystem::path& p);
// What a shell command prints on its standard output.
std::string shell_output(const std::string& command);
// A PNG file as 8-bit RGB rows; false (and nothing changed) if it cannot be read.
bool read_png_rgb(const std::filesystem::path& p, unsigned& width, unsigned& height,
                  std::vector<unsigned char>& rgb);
void write_file(const std::filesystem::path& p, const std::string& text);

}  // namespace testing_e2e
