// The keyboard filter and key input. The filter is the program's INT 9
// routine: it throws away the key combinations that would reboot, break or
// pause the machine while the timer is reprogrammed and the screen is in
// graphics mode, and passes every other scan code to the INT 9 handler that
// was installed before it (normally the BIOS). Caught make codes:
//   53h Del          with Ctrl or Alt (or both) down
//   2Eh C            with Ctrl down
//   46h Scroll Lock  with Ctrl down (Break)
//   45h Num Lock     always (also the last make code of Pause)
// Releases (bit 7 set) are never caught. Keys are read from the BIOS buffer
// (INT 16h), never from port 60h.
#pragma once

#include <cstdint>

#include "pc/pc.h"

// The INT 9 handler the filter passes keys to; saved when it is installed.
extern pc::Isr keyboard_saved_int9;

// Puts the module's state back to its start values.
void keyboard_reset();

// The interrupt routine for INT 9.
void keyboard_filter();
// Saves the current INT 9 vector and installs the filter.
void keyboard_filter_install();
// Puts the saved INT 9 vector back.
void keyboard_filter_remove();

// Waits for a key and takes it from the BIOS buffer (INT 16h 00h): scan code
// in the high byte, ASCII in the low byte (0 for extended keys).
std::uint16_t key_read();
// Nonzero when a key is waiting (DOS INT 21h 0Bh).
int key_waiting();
