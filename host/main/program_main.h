// The host main that each DOS program runs through: it reads the settings
// from the environment, builds the machine, starts the chosen front end and
// runs the program's entry function on the CPU thread, returning its exit
// status.
#pragma once

#include <map>
#include <string>

namespace host {

struct ProgramInfo {
    const char* name = "";      // for messages: "zeltan"
    const char* exe_name = "";  // the program file argv[0] names: "ZELTAN.EXE"
    int (*entry)(int argc, char** argv) = nullptr;
    const char* default_display = "none";  // front end when ZELTAN_DISPLAY is unset
    // The program keeps files of its own in the folder it starts in: one
    // run a folder (see folder_lock.h).
    bool one_run_a_folder = false;
    // The program writes and removes only files it created itself (its
    // scratch files): DOS refuses the others (DosFsConfig::own_files_only),
    // and with the folder lock taken, what it creates in the start folder
    // is recorded there (run_record.h), so that the next start removes what
    // a run cut short left.
    bool own_files_only = false;
    // Files the program reads by bare name and does without (DOS name ->
    // what it does then): the first failed open of one is explained on
    // standard error.
    std::map<std::string, std::string> explained_files;
};

// argv as the host gave it. The program sees argv[0] as the DOS path of the
// host's current directory plus exe_name; an argument that is a host path
// (starting with '/') reaches it as the matching DOS path.
//
// Exit status: the program's; 2 for a bad setting or script (before the
// program starts); 3 after Ctrl-Alt-Del; 124 when ZELTAN_TIMEOUT ran out;
// 130 / 143 / 129 / 131 when SIGINT / SIGTERM / SIGHUP / SIGQUIT ended the
// run (the program's exit functions still run; one that ends with
// exit(status) gives the run that status, as a program that shuts down
// cleanly on a signal does); 74 when a run that would have ended with 0
// could not write an output file it was asked for (the trace, a WAV or SMF
// recording, a screenshot), which it reports on stderr; 75 when a program
// of one run a folder finds the start folder in use by another run (said on
// stderr before the program starts).
// 130 / 143 / 129 when SIGINT / SIGTERM / SIGHUP ended the run (the program's exit
// functions still run; one that ends with exit(status) gives the run that
// status, as a program that shuts down cleanly on a signal does).
//
// Causes the program's own messages leave out get one line each on
// standard error: a file of explained_files not found, a command
// interpreter that cannot start, a file the program of own_files_only was
// kept from writing or removing (and why), and, for a run that ends with a
// nonzero status after a memory request found no room, the conventional
// memory ZELTAN_CONV_KB gave.
int program_main(const ProgramInfo& info, int argc, char** argv);

}  // namespace host
