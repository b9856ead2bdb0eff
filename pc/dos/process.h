// Running a host program from a DOS program and waiting for it (the DOS
// EXEC call with P_WAIT). The child runs in the host terminal with the
// player's standard input and output; meanwhile the CPU thread keeps taking
// interrupts, so a song plays on while the user works in the shell.
#pragma once

#include <string>
#include <vector>

namespace pc {

class Machine;

// Runs `program` (a host path, or a bare name looked up along PATH) with
// `args` (args[0] included) and waits for it, with interrupts going on.
// Returns its exit status, 128 + signal when a signal ended it, or -1 when
// it could not be started (error_text then says why).
//
// As system() does, the player ignores SIGINT and SIGQUIT while the child
// runs, so Ctrl-C typed in the shell reaches the shell and not the player;
// the child starts with the default dispositions and an empty signal mask.
// If the run of the machine ends meanwhile (time limit, close request), the
// child is sent SIGTERM and waited for before the exit goes on.
int run_host_program(Machine& m, const std::string& program, const std::vector<std::string>& args,
                     std::string* error_text = nullptr);

}  // namespace pc
