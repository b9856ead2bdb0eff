// What a program calls: ports, interrupts, vectors, BIOS and driver
// services, memory. Every call is an interrupt point of the current
// machine (see pc/machine.h).
#pragma once

#include <cstdint>

#include "pc/cpu/memory.h"
#include "pc/cpu/regs.h"

namespace pc {

using Isr = void (*)();
using FarProc = void (*)(Regs&);

// Ports.
std::uint8_t inp(std::uint16_t port);
void outp(std::uint16_t port, std::uint8_t value);

// Interrupt flag (CLI / STI) and the wait of a polling loop.
void disable();
void enable();
void relax();

// Vectors (INT 21h 35h / 25h) and calling a saved handler as an interrupt.
Isr getvect(int n);
void setvect(int n, Isr handler);
void chain(Isr handler);

// Software interrupts and far calls.
void int86(int n, Regs& r);
void far_call(FarAddr entry, Regs& r);
// The far address under which a procedure of the program can be handed to
// a driver (the mouse driver's event handler).
FarAddr far_proc_address(FarProc p);

// Video memory at A000h, through the VGA's latches and write modes.
std::uint8_t vga_read(std::uint16_t offset);
void vga_write(std::uint16_t offset, std::uint8_t value);

// Conventional memory.
std::uint8_t peekb(std::uint16_t seg, std::uint16_t off);
void pokeb(std::uint16_t seg, std::uint16_t off, std::uint8_t v);
std::uint16_t peek(std::uint16_t seg, std::uint16_t off);
void poke(std::uint16_t seg, std::uint16_t off, std::uint16_t v);

// Ends the program with an exit status (runs its atexit functions first).
[[noreturn]] void exit(int status);
int atexit(void (*fn)());

}  // namespace pc
