// The host command that stands for COMMAND.COM: the user's shell in the
// player's terminal, or in the desktop's terminal emulator when the player
// has none, or the reason it cannot start.
#include "pc/dos/shell_command.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Each case gives the whole outside world as data: DOS arguments, environment, whether input is a
// terminal and which programs can be started. Either argv or error is filled, never both.
TEST(DosShellCommand, ChoosesTheTerminalTheShellRunsIn) {
    struct Case {
        const char* what;
        Args dos_args;
        std::map<std::string, std::string> env;
        bool stdin_is_terminal;
        std::set<std::string> runnable;
        Args argv;
        std::string error;
    };
    // The cases follow the order of choice. With /c the remaining words are joined into one
    // argument, so "dir" and "*.MID" become "dir *.MID" after -c, and no terminal is needed.
    // Otherwise the player's terminal comes first, then $TERMINAL, then x-terminal-emulator. A
    // $TERMINAL that cannot be started is an error even when x-terminal-emulator could be.
    const Case cases[] = {
        {"the player's own terminal",
         {"C:\\COMMAND.COM"},
         {{"SHELL", "/bin/bash"}},
         true,
         {},
         {"/bin/bash"},
         ""},
        {"no SHELL", {"COMMAND"}, {}, true, {}, {"/bin/sh"}, ""},
        {"one command line needs no terminal",
         {"COMMAND", "/c", "dir", "*.MID"},
         {},
         false,
         {},
         {"/bin/sh", "-c", "dir *.MID"},
         ""},
        {"no terminal: $TERMINAL",
         {"COMMAND"},
         {{"TERMINAL", "kitty"}},
         false,
         {"kitty", "x-terminal-emulator"},
         {"kitty", "-e", "/bin/sh"},
         ""},
        {"no TERMINAL: x-terminal-emulator",
         {"COMMAND"},
         {{"TERMINAL", ""}},
         false,
         {"x-terminal-emulator"},
         {"x-terminal-emulator", "-e", "/bin/sh"},
         ""},
        {"$TERMINAL not installed: no other terminal instead",
         {"COMMAND"},
         {{"TERMINAL", "kitty"}},
         false,
         {"x-terminal-emulator"},
         {},
         "no terminal for the DOS shell: standard input is not a terminal and TERMINAL=kitty "
         "cannot be started"},
        {"no TERMINAL and no x-terminal-emulator",
         {"COMMAND"},
         {},
         false,
         {},
         {},
         "no terminal for the DOS shell: standard input is not a terminal, TERMINAL is not set "
         "and x-terminal-emulator is not installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lookups are passed in, so the result does not depend on the host that runs the test.
        pc::ShellCommand got = pc::host_shell_command(
            c.dos_args,
            [&](const char* var) -> const char* {
                auto it = c.env.find(var);
                // Null for an unset variable, as getenv gives. The pointer stays valid through the
                // call because it points into the case's own map.
                return it == c.env.end() ? nullptr : it->second.c_str();
            },
            c.stdin_is_terminal,
            [&](const std::string& name) { return c.runnable.count(name) > 0; });
        EXPECT_EQ(got.argv, c.argv);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(DosShellCommand, ExecutableOnPathLooksAlongPath) {
    // A bare name is searched for along PATH, while one with a slash is taken as a path.
    EXPECT_TRUE(pc::executable_on_path("sh"));
    EXPECT_TRUE(pc::executable_on_path("/bin/sh"));
    EXPECT_FALSE(pc::executable_on_path("/etc/passwd"));  // not executable
    EXPECT_FALSE(pc::executable_on_path("no-such-program-here"));
    EXPECT_FALSE(pc::executable_on_path(""));
}

}  // namespace
