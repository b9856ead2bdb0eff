// The BIOS keyboard: the INT 9 handler that turns scan codes into the
// shift flags and the (scan, ASCII) words of the BIOS buffer, and the
// INT 16h services that read them. US layout.
//
// What a PC does on special keys: Ctrl-Alt-Del resets the PC (the run ends
// with exit status 3); Ctrl-Break empties the buffer, sets the break flag
// and calls INT 1Bh (DOS's break); Ctrl-C is the word 2E03h, which DOS's
// console calls act on; Pause makes the handler wait, interrupts enabled,
// until the next key is pressed (that key is swallowed).
#pragma once

#include <cstdint>

#include "pc/cpu/regs.h"

namespace pc {

class Machine;

// The handler installed on INT 9 at power-on.
void keyboard_bios_int9();

class KeyboardBios {
  public:
    explicit KeyboardBios(Machine& m) : m_(m) {}

    // Handles one scan code as the INT 9 handler does (without the port
    // read and the EOI). Returns false when the code reset the PC.
    void process(std::uint8_t code);
    void int16(Regs& r);

    // The BIOS buffer.
    bool buffer_empty() const;
    std::uint16_t peek_key() const;  // 0 when empty
    std::uint16_t take_key();        // 0 when empty
    bool push_key(std::uint16_t key);
    void clear_buffer();

  private:
    std::uint8_t flags() const;
    void set_flags(std::uint8_t f);
    std::uint16_t translate(std::uint8_t scan, bool extended) const;
    void wait_for_key();

    Machine& m_;
};

}  // namespace pc
