/*
 * Carries the program's hardware calls to the current machine. Port and memory accesses first
 * charge their time through point(), so due events and pending interrupts run before the access
 * and it sees their effects. Port and conventional-memory reads then hand their result to poll(),
 * which lets a loop that keeps reading the same value idle, while writes call note_work() to
 * restart that count.
 */
#include "pc/pc.h"

#include "pc/hw/vga.h"
#include "pc/machine.h"

namespace pc {

std::uint8_t inp(std::uint16_t port) {
    Machine& m = machine();
    m.point(kCostPort);
    m.note_hardware_use();
    std::uint8_t v = m.bus().in(port);
    m.poll(port, v);
    return v;
}

void outp(std::uint16_t port, std::uint8_t value) {
    Machine& m = machine();
    m.point(kCostPort);
    m.note_hardware_use();
    m.bus().out(port, value);
    m.note_work();
}

void disable() {
    Machine& m = machine();
    m.point(kCostMemory);
    // Cleared only after the point, so an interrupt already pending can still be taken before the
    // flag goes off.
    m.disable();
}

void enable() {
    Machine& m = machine();
    m.enable();
    m.point(kCostMemory);
}

void relax() {
    machine().relax();
}

Isr getvect(int n) {
    Machine& m = machine();
    m.point(kCostService);
    return m.getvect(n);
}

void setvect(int n, Isr handler) {
    Machine& m = machine();
    m.point(kCostService);
    m.setvect(n, handler);
    m.note_work();
}

void chain(Isr handler) {
    machine().chain(handler);
}

void int86(int n, Regs& r) {
    machine().int86(n, r);
}

void far_call(FarAddr entry, Regs& r) {
    machine().far_call(entry, r);
}

FarAddr far_proc_address(FarProc p) {
    return machine().far_proc_address(p);
}

std::uint8_t vga_read(std::uint16_t offset) {
    Machine& m = machine();
    m.point(kCostVideoMemory);
    return m.vga().read(offset);
}

void vga_write(std::uint16_t offset, std::uint8_t value) {
    Machine& m = machine();
    m.point(kCostVideoMemory);
    m.vga().write(offset, value);
    m.note_work();
}

std::uint8_t peekb(std::uint16_t seg, std::uint16_t off) {
    Machine& m = machine();
    m.point(kCostMemory);
    std::uint8_t v = m.memory().peekb(seg, off);
    // Bit 31 keeps memory sources apart from port numbers: 0040:0017 polls as 80000417h, which no
    // 16-bit port can equal.
    m.poll(0x8000'0000u | linear(make_far(seg, off)), v);
    return v;
}

void pokeb(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
    Machine& m = machine();
    m.point(kCostMemory);
    m.memory().pokeb(seg, off, v);
    m.note_work();
}

std::uint16_t peek(std::uint16_t seg, std::uint16_t off) {
    Machine& m = machine();
    m.point(kCostMemory);
    std::uint16_t v = m.memory().peekw(seg, off);
    m.poll(0x8000'0000u | linear(make_far(seg, off)), v);
    return v;
}

void poke(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
    Machine& m = machine();
    m.point(kCostMemory);
    m.memory().pokew(seg, off, v);
    m.note_work();
}

// terminate() throws MachineExit, so the program's stack unwinds and its destructors run; a
// catch-all handler on the way would stop the exit.
void exit(int status) {
    machine().terminate(status, "");
}

int atexit(void (*fn)()) {
    machine().add_exit_function(fn);
    return 0;
}

}  // namespace pc
