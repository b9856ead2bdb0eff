// The program file of zeltan: the host main runs it on the emulated PC, in
// a window unless ZELTAN_DISPLAY says otherwise.
#include "host/main/program_main.h"
#include "shell/zeltan.h"

int main(int argc, char** argv) {
    host::ProgramInfo info;
    info.name = "zeltan";
    info.exe_name = "ZELTAN.EXE";
    info.entry = zeltan_main;
    info.default_display = "window";
    info.one_run_a_folder = true;
    info.own_files_only = true;
    info.explained_files = {
        {"ADLIBGM.DAT", "the FM synthesizer plays every program with its default patch"},
    };
    return host::program_main(info, argc, argv);
}
