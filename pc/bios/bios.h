// The BIOS: data area, default interrupt vectors, the timer tick (INT 8),
// and the services that have no device of their own.
#pragma once

namespace pc {

class Machine;

// Fills the BIOS data area and installs the BIOS's handlers and services.
void install_bios(Machine& m);

// The BIOS timer handler on INT 8: counts the tick at 0040:006C (rolling
// over at midnight), calls INT 1Ch and acknowledges the controller.
void bios_timer_handler();

// Ticks of the BIOS day: 1 800 B0h at midnight.
inline constexpr unsigned long kTicksPerDay = 0x1800B0;

}  // namespace pc
