// INT 13h, the BIOS disk services, as far as a program uses them to probe a
// floppy drive: 00h reset and 04h verify. Whether a drive holds a disk is
// the machine's floppy state (a host folder inserted as the disk, or none).
//
// Status in AH, carry set on error: 00h success; 80h "timeout (not ready)"
// for a floppy drive without a disk, as a real drive reports an empty
// drive; 01h "invalid function" for anything else. Hard disks (DL 80h and
// up) are always ready.
#pragma once

#include <functional>

namespace pc {

class Machine;

void install_disk_bios(Machine& m, std::function<bool(int drive)> floppy_ready);

}  // namespace pc
