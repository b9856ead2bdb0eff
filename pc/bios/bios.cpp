#include "pc/bios/bios.h"

#include "pc/bios/bios_data.h"
#include "pc/bios/keyboard_bios.h"
#include "pc/hw/pic.h"
#include "pc/machine.h"

namespace pc {

namespace {

void port_out(Machine& m, std::uint16_t port, std::uint8_t v) {
    m.point(kCostPort);
    m.bus().out(port, v);
    m.note_work();
}

void eoi_handler() {
    port_out(machine(), 0x20, 0x20);
}

void iret_handler() {}

// INT 5, print screen: a PC printed its screen; ours hands the picture to
// whoever the host set up (a PNG file).
void bios_print_screen() {
    machine().print_screen();
}

}  // namespace

void bios_timer_handler() {
    Machine& m = machine();
    Memory& mem = m.memory();
    std::uint32_t ticks = bda::get32(mem, bda::kTimerTicks) + 1;
    if (ticks >= kTicksPerDay) {
        ticks = 0;
        bda::set8(mem, bda::kTimerOverflow, 1);
    }
    bda::set32(mem, bda::kTimerTicks, ticks);
    m.chain(m.getvect(0x1C));
    port_out(m, 0x20, 0x20);
}

void install_bios(Machine& m) {
    Memory& mem = m.memory();
    // Keyboard buffer: 16 words at 0040:001E, empty.
    bda::set16(mem, bda::kKeyboardBufferStart, bda::kKeyboardBuffer);
    bda::set16(mem, bda::kKeyboardBufferEnd, bda::kKeyboardBuffer + 32);
    bda::set16(mem, bda::kKeyboardHead, bda::kKeyboardBuffer);
    bda::set16(mem, bda::kKeyboardTail, bda::kKeyboardBuffer);
    bda::set8(mem, bda::kKeyboardFlags3, bda::kEnhancedKeyboard);
    bda::set8(mem, bda::kVideoMode, 0x03);
    bda::set8(mem, bda::kCharHeight, 16);

    for (int v = 0; v < 256; ++v) m.setvect(v, iret_handler);
    // Hardware lines without a device of ours just get their EOI.
    for (int line = 2; line < 8; ++line) m.setvect(8 + line, eoi_handler);
    m.setvect(0x08, bios_timer_handler);
    m.setvect(0x09, keyboard_bios_int9);
    m.setvect(0x05, bios_print_screen);
    m.setvect(0x1B, iret_handler);  // DOS replaces it with its break handler
    m.setvect(0x1C, iret_handler);
    m.set_service(0x16, [&m](Regs& r) { m.keyboard_bios().int16(r); });
}

}  // namespace pc
