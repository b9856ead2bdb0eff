// The program file of instmap: the host main runs it on the emulated PC,
// in the terminal it was started from unless ZELTAN_DISPLAY says otherwise.
#include "host/main/program_main.h"
#include "instmap/instmap.h"

int main(int argc, char** argv) {
    host::ProgramInfo info;
    info.name = "instmap";
    info.exe_name = "INSTMAP.EXE";
    info.entry = instmap_main;
    info.default_display = "terminal";
    info.explained_files = {
        {"INST.TXT", "the program names cannot be shown, so instmap ends"},
    };
    return host::program_main(info, argc, argv);
}
