// What the machine is built with: the host settings that concern the PC.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc/cpu/clock.h"
#include "pc/cpu/time.h"

namespace pc {

struct MachineConfig {
    ClockMode clock = ClockMode::virtual_time;
    // The host's monotonic time that the real clock follows; empty:
    // std::chrono::steady_clock (a test puts in a host whose time it sets).
    Clock::HostSource host_clock;
    unsigned conventional_kb = 640;
    unsigned xms_kb = 16384;  // 0: no XMS driver
    bool mouse = true;
    // Host folder of each drive letter; empty: no drive (A: and B: always
    // exist as floppy drives, empty meaning no disk in them).
    std::array<std::string, 26> drive_roots{"", "", "/"};
    // The host directory the program believes it was started from; empty:
    // the host's current directory.
    std::string start_directory;
    // Read-only folders searched for data files opened by bare name.
    std::vector<std::string> data_path;
    // DOS writes and removes only the files this run created (see
    // DosFsConfig::own_files_only); a refusal is a host notice.
    bool own_files_only = false;
    // Whether the console (DOS standard input and output) is a terminal
    // rather than a file or a pipe: what isatty() answers.
    bool console_is_terminal = false;
    // Files the program reads by bare name and does without when they are
    // missing (upper-case DOS name -> what the program does then). The
    // first failed open of one is explained in a host notice.
    std::map<std::string, std::string> explained_files;
    // The DOS environment (COMSPEC and the like).
    std::map<std::string, std::string> environment;
    // Sound Blaster DSP base port (0: none) and interrupt line.
    std::uint16_t sb_base = 0x220;
    int sb_irq = 7;
    // MPU-401 base port (0: none) and interrupt line.
    std::uint16_t mpu_base = 0x330;
    int mpu_irq = 2;
    // Trace file; empty: no trace.
    std::string trace_path;
    // Machine time after which the run ends with status 124; 0: never.
    Time timeout = 0;
};

}  // namespace pc
