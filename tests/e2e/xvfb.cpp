/*
 * Forks an Xvfb child and learns its display number through a pipe; the destructor ends and reaps
 * the child, even when start failed after the fork.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_e2e {

bool Xvfb::start(std::string& why) {
    int fds[2];
    if (pipe(fds) != 0) {
        why = "no pipe";
        return false;
    }
    std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        // The server goes with the caller, however the caller ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        // Reached only if exec fails; _exit skips flushing stdio buffers copied from the parent.
        _exit(127);
    }
    // Without this, a server that dies early would give no end of file below.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        why = "Xvfb did not start";
        return false;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    // The number may come in pieces, so read up to the newline; the ten seconds apply to each
    // wait.
    while (number.find('\n') == std::string::npos && poll(&pfd, 1, 10'000) > 0) {
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        why = "Xvfb reported no display number";
        return false;
    }
    // "99\n" becomes ":99".
    name_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace testing_e2e
