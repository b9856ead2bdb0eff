#include "pc/dos/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "pc/machine.h"

extern char** environ;

namespace pc {

namespace {

// Ignores SIGINT and SIGQUIT for its lifetime, then puts back what was there.
class IgnoreInterrupts {
  public:
    IgnoreInterrupts() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &old_int_);
        sigaction(SIGQUIT, &ign, &old_quit_);
    }
    ~IgnoreInterrupts() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    IgnoreInterrupts(const IgnoreInterrupts&) = delete;
    IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

  private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
};

// How long one wait for the child may let machine time run before the
// machine looks at its own events again: a tenth of a timer tick at the
// fastest rate the programs use.
constexpr Time kWaitSlice = time_from_ms(1);

}  // namespace

int run_host_program(Machine& m, const std::string& program, const std::vector<std::string>& args,
                     std::string* error_text) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    IgnoreInterrupts ignore;
    // The host terminal belongs to the child while it runs.
    m.child_terminal(true);
    struct GiveBack {
        Machine& m;
        ~GiveBack() { m.child_terminal(false); }
    } give_back{m};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error_text) *error_text = program + ": " + std::strerror(rc);
        return -1;
    }

    // A helper thread waits for the child and wakes the CPU when it ends;
    // the CPU thread meanwhile lets machine time run with the host clock.
    // The posted note may outlive this call (when the run ends meanwhile),
    // so the flag it sets is shared.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> reaped{false};
    int status = 0;
    std::thread waiter([&, done] {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        status = st;
        reaped = true;
        m.post([done] { *done = true; });
    });
    const Time machine_anchor = m.now();
    const auto host_anchor = std::chrono::steady_clock::now();
    try {
        while (!*done) m.wait_host(kWaitSlice, machine_anchor, host_anchor);
    } catch (...) {
        if (!reaped) kill(pid, SIGTERM);
        waiter.join();
        throw;
    }
    waiter.join();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace pc
