// The host command that stands for COMMAND.COM: the user's $SHELL (else
// /bin/sh), in the terminal the player was started from. A player started
// with no terminal (a desktop launcher: standard input is not one) opens the
// shell in the desktop's terminal emulator instead: $TERMINAL when it is
// set (and none when that cannot start), else x-terminal-emulator, started
// as `EMULATOR -e SHELL`.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pc {

struct ShellCommand {
    std::vector<std::string> argv;  // argv[0] is the program to start
    std::string error;              // why there is none (argv empty)
};

// dos_args: what the program passed (args[0] the interpreter; "/C LINE"
// runs one command line, which needs no terminal of its own). env reads the
// host environment; on_path tells whether a program name (bare or a path)
// can be started.
ShellCommand host_shell_command(const std::vector<std::string>& dos_args,
                                const std::function<const char*(const char*)>& env,
                                bool stdin_is_terminal,
                                const std::function<bool(const std::string&)>& on_path);

// Whether name (a path, or a bare name looked up along $PATH) is an
// executable file.
bool executable_on_path(const std::string& name);

}  // namespace pc
