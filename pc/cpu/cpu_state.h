// What ends a run of the machine: the program's exit, a reset, a timeout,
// DOS's break. Thrown from an interrupt point, caught by whoever runs the
// program (the host's main or a test).
#pragma once

#include <string>

namespace pc {

struct MachineExit {
    int status = 0;
    std::string message;  // shown on standard error by the host; empty for a normal exit
};

// Exit statuses the machine itself gives a run.
inline constexpr int kExitBadSetting = 2;  // a setting or a script that cannot be used
inline constexpr int kExitReset = 3;       // Ctrl-Alt-Del reset the PC
inline constexpr int kExitBreak = 130;     // DOS's Ctrl-C / Ctrl-Break ended the program
inline constexpr int kExitTimeout = 124;   // the run's machine-time limit was reached

}  // namespace pc
