/*
 * Works out which host command to run as the DOS shell, and looks programs up along PATH.
 * host_shell_command picks the shell, adds a command line if one was passed, then returns that
 * argv as it is or wraps it in a terminal emulator. It starts nothing itself: the caller gets
 * either argv or an error text. executable_on_path has the signature that the on_path parameter
 * asks for.
 */
#include "pc/dos/shell_command.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace pc {

namespace {

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, which a plain char above 7Fh can
    // be.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

ShellCommand host_shell_command(const std::vector<std::string>& dos_args,
                                const std::function<const char*(const char*)>& env,
                                bool stdin_is_terminal,
                                const std::function<bool(const std::string&)>& on_path) {
    ShellCommand out;
    const char* shell = env("SHELL");
    std::string program = (shell && *shell) ? shell : "/bin/sh";
    std::vector<std::string> command{program};
    // "/C" with nothing after it does not count, and gives an interactive shell.
    const bool one_line = dos_args.size() >= 3 && upper(dos_args[1]) == "/C";
    if (one_line) {
        std::string line;
        // The shell's -c takes the whole line as one argument, so {COMMAND.COM, /C, echo, hi}
        // becomes {shell, -c, "echo hi"}.
        for (std::size_t i = 2; i < dos_args.size(); ++i) line += (i > 2 ? " " : "") + dos_args[i];
        command.push_back("-c");
        command.push_back(line);
    }
    if (stdin_is_terminal || one_line) {
        out.argv = command;
        return out;
    }
    // A TERMINAL the user set is the one: when it cannot start, the shell
    // does not either, rather than opening in another terminal.
    const char* terminal = env("TERMINAL");
    const std::string why = "no terminal for the DOS shell: standard input is not a terminal";
    std::string emulator;
    if (terminal && *terminal) {
        if (!on_path(terminal)) {
            out.error = why + " and TERMINAL=" + terminal + " cannot be started";
            return out;
        }
        emulator = terminal;
    } else if (on_path("x-terminal-emulator")) {
        emulator = "x-terminal-emulator";
    } else {
        out.error = why + ", TERMINAL is not set and x-terminal-emulator is not installed";
        return out;
    }
    out.argv = {emulator, "-e"};
    out.argv.insert(out.argv.end(), command.begin(), command.end());
    return out;
}

bool executable_on_path(const std::string& name) {
    if (name.empty()) return false;
    auto runnable = [](const std::filesystem::path& p) {
        std::error_code ec;
        // The error_code overload makes a missing file false instead of throwing; directories can
        // pass X_OK too, hence the file test.
        return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) return runnable(name);
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    // The <= lets an empty last entry be tried: "/bin:" gives "/bin", then "", which stands for
    // the current directory.
    while (at <= dirs.size()) {
        std::size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        if (runnable(std::filesystem::path(dir.empty() ? "." : dir) / name)) return true;
        at = colon + 1;
    }
    return false;
}

}  // namespace pc
