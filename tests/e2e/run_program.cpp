/*
 * Starts programs in a controlled environment and collects their output and exit status, with
 * small helpers for files, shell commands and PNGs. The run_program overloads narrow down to the
 * one taking Limits, which opens two capture files in cwd, passes them to spawn_program, runs the
 * callback, waits, then reads and removes the files. spawn_program layers the caller's variables
 * over the defaults and chooses between posix_spawn and fork with exec. The capture files have
 * fixed names, so runs that overlap in time need different folders.
 */
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testing_e2e {

// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. Binary mode keeps the bytes exactly as given, zero bytes included.
void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::filesystem::path running_output_path(const std::filesystem::path& cwd) {
    return cwd / ".run.out";
}

std::filesystem::path find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // For "a:b" (size 3) start is 0, then 2, then 4, which ends the loop. The <= also visits an
    // empty last entry, and an empty entry tests the bare program name against the current folder.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path file =
            std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (::access(file.c_str(), X_OK) == 0) return file;
        start = end + 1;
    }
    return {};
}

namespace {

// An empty home folder of the test process's own, removed when it ends, so
// that no library reads the user's settings (an .asoundrc) or writes its
// caches in the user's home; its run/ folder is the session's runtime
// folder, where no sound server listens and the sound libraries leave
// their runtime files. Made once, by whichever thread first asks; never
// destroyed, as the exit handler needs it.
const std::string& test_home() {
    // The initializer of a local static runs once even when threads race for it, and the string
    // stays on the heap so that it outlives static destruction.
    static const std::string& home = *[] {
        auto* path = new std::string(
            (std::filesystem::temp_directory_path() / "zeltan-home-XXXXXX").string());
        // mkdtemp writes the chosen name over the X's in place, so the string has to be the final
        // one before run/ is derived from it.
        if (::mkdtemp(path->data())) ::mkdir((*path + "/run").c_str(), 0700);
        std::atexit([] {
            // With an error_code, a failed removal is ignored instead of throwing out of an exit
            // handler.
            std::error_code ec;
            std::filesystem::remove_all(test_home(), ec);
        });
        return path;
    }();
    return home;
}

}  // namespace

std::map<std::string, std::string> fixed_environment() {
    std::map<std::string, std::string> vars{{"HOME", test_home()},
                                            {"XDG_RUNTIME_DIR", test_home() + "/run"}};
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // Only the first '=' separates name from value, as a value such as that of a SAN_OPTIONS
        // variable contains more of them.
        auto eq = kv.find('=');
        if (eq == std::string::npos) continue;
        std::string name = kv.substr(0, eq);
        if (name == "PATH" || name == "TMPDIR" || name.ends_with("SAN_OPTIONS")) {
            vars.emplace(name, kv.substr(eq + 1));
        }
    }
    return vars;
}

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    // Inside single quotes only the quote itself is special: close, add an escaped quote, open
    // again. So it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string in_fixed_environment(const std::string& command) {
    std::string line = "env -i";
    // The variables are quoted but the command is not, so that the shell still splits it into
    // words.
    for (const auto& [k, v] : fixed_environment()) line += " " + shell_quoted(k + "=" + v);
    return line + " " + command;
}

std::string shell_output(const std::string& command) {
    std::string out;
    // Only the output comes back: the command's exit status is dropped, and a popen that fails
    // gives an empty string.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

bool read_png_rgb(const std::filesystem::path& p, unsigned& width, unsigned& height,
                  std::vector<unsigned char>& rgb) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, p.c_str())) return false;
    // The format is set after the header is read and before the size is computed, as
    // PNG_IMAGE_SIZE depends on both: 640 by 480 in RGB takes 921600 bytes.
    pi.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(pi));
    bool ok = png_image_finish_read(&pi, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&pi);
    if (!ok) return false;
    // The caller's variables are touched only from here on, once decoding has succeeded.
    width = pi.width;
    height = pi.height;
    rgb = std::move(pixels);
    return true;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd, int signal, int signal_after_ms) {
    return run_program(program, args, env, cwd, [&](pid_t pid) {
        if (signal != 0) {
            // The process is not waited for until this callback returns, so pid still refers to it
            // even if it has ended during the sleep.
            usleep(static_cast<useconds_t>(signal_after_ms) * 1000);
            kill(pid, signal);
        }
    });
}

namespace {

// fork and exec, for what posix_spawn cannot set: the limits. Between the
// two the child makes only async-signal-safe calls (the test process has
// other threads).
pid_t fork_program(const std::string& program, char* const* argv, char* const* envp,
                   const std::filesystem::path& cwd, int out_fd, int err_fd, const Limits& limits) {
    std::vector<std::pair<int, rlimit>> set;
    // Built before the fork because allocating in the child could block on a lock another thread
    // held. Soft and hard limit are equal, so an unprivileged program cannot raise its own.
    for (const auto& [resource, value] : limits) set.push_back({resource, rlimit{value, value}});
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    int null = ::open("/dev/null", O_RDONLY);
    // dup2 clears close-on-exec on the copies, so descriptors 1 and 2 survive the exec. A failure
    // leaves by _exit, since exit would run the parent's handlers and remove the test home; the
    // caller sees status 127.
    if (::chdir(cwd.c_str()) != 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
        ::dup2(err_fd, 2) < 0)
        ::_exit(127);
    for (const auto& [resource, limit] : set) {
        if (::setrlimit(resource, &limit) != 0) ::_exit(127);
    }
    // The signals' own actions, whatever the test process set or blocked
    // (SIGXFSZ must end the program).
    struct sigaction default_action {};
    // execve resets caught signals by itself but carries over ignored ones and the blocked mask.
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &default_action, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), argv, envp);
    ::_exit(127);
}

}  // namespace

pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
                    int out_fd, int err_fd, const Limits& limits) {
    // No MIDI synth and no sound card unless a test asks for one, so that a
    // run does not load a SoundFont it does not play or sound the speaker.
    std::map<std::string, std::string> vars = fixed_environment();
    vars.insert({{"ZELTAN_CLOCK", "virtual"},
                 {"ZELTAN_DISPLAY", "none"},
                 {"ZELTAN_MIDI_OUT", "none"},
                 {"ZELTAN_AUDIO", "none"}});
    // Assignment replaces, so the caller's values win over the defaults and over fixed ones such
    // as PATH.
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only once env_strings is complete, as growing the vector could move the
    // strings. argv below follows the same order.
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    if (!limits.empty())
        return fork_program(program, argv.data(), envp.data(), cwd, out_fd, err_fd, limits);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the child before the program is executed, so a relative program path is
    // resolved from cwd.
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return failed ? -1 : pid;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd,
                      const std::function<void(pid_t)>& while_running) {
    return run_program(program, args, env, cwd, Limits{}, while_running);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd, const Limits& limits,
                      const std::function<void(pid_t)>& while_running) {
    std::filesystem::path out_file = running_output_path(cwd);
    std::filesystem::path err_file = cwd / ".run.err";
    // Close-on-exec keeps these descriptors out of other children that the test process starts
    // meanwhile.
    int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    RunResult r;
    pid_t pid =
        out >= 0 && err >= 0 ? spawn_program(program, args, env, cwd, out, err, limits) : -1;
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    // Nothing was started, so the result keeps its status of -1 and there is no process to wait
    // for.
    if (pid < 0) return r;
    if (while_running) while_running(pid);
    int st = 0;
    waitpid(pid, &st, 0);
    // A program ended by SIGTERM (15) gives 143, as a shell reports it.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    // Read only after the wait, when the program has written all it will.
    r.out = read_file(out_file);
    r.err = read_file(err_file);
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    return r;
}

}  // namespace testing_e2e
