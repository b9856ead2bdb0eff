#include "pc/bios/keyboard_bios.h"

#include <array>

#include "pc/bios/bios_data.h"
#include "pc/machine.h"

namespace pc {

namespace {

// What each make code gives, by scan code 00h-58h: normal, with Shift, with
// Ctrl, with Alt. 0 means the combination yields no key. From the PC/AT
// BIOS keyboard tables (scan code in the high byte, ASCII in the low byte).
struct KeyRow {
    std::uint16_t normal, shift, ctrl, alt;
};

constexpr std::array<KeyRow, 0x59> kKeys = {{
    {0, 0, 0, 0},                      // 00
    {0x011B, 0x011B, 0x011B, 0x0100},  // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},       // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},  // 03 2 @
    {0x0433, 0x0423, 0, 0x7A00},       // 04 3 #
    {0x0534, 0x0524, 0, 0x7B00},       // 05 4 $
    {0x0635, 0x0625, 0, 0x7C00},       // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},  // 07 6 ^
    {0x0837, 0x0826, 0, 0x7E00},       // 08 7 &
    {0x0938, 0x092A, 0, 0x7F00},       // 09 8 *
    {0x0A39, 0x0A28, 0, 0x8000},       // 0A 9 (
    {0x0B30, 0x0B29, 0, 0x8100},       // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // 0C - _
    {0x0D3D, 0x0D2B, 0, 0x8300},       // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},  // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100},  // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200},  // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300},  // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400},  // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500},  // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600},  // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700},  // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800},  // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900},  // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},  // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},  // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // 1C Enter
    {0, 0, 0, 0},                      // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},  // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},  // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000},  // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100},  // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200},  // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300},  // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400},  // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500},  // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600},  // 26 l
    {0x273B, 0x273A, 0, 0x2700},       // 27 ; :
    {0x2827, 0x2822, 0, 0x2800},       // 28 ' "
    {0x2960, 0x297E, 0, 0x2900},       // 29 ` ~
    {0, 0, 0, 0},                      // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},  // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},  // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},  // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},  // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000},  // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100},  // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200},  // 32 m
    {0x332C, 0x333C, 0, 0x3300},       // 33 , <
    {0x342E, 0x343E, 0, 0x3400},       // 34 . >
    {0x352F, 0x353F, 0, 0x3500},       // 35 / ?
    {0, 0, 0, 0},                      // 36 right Shift
    {0x372A, 0x372A, 0x9600, 0x3700},  // 37 keypad *
    {0, 0, 0, 0},                      // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},  // 39 Space
    {0, 0, 0, 0},                      // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // 44 F10
    {0, 0, 0, 0},                      // 45 Num Lock
    {0, 0, 0, 0},                      // 46 Scroll Lock
    {0x4700, 0x4737, 0x7700, 0},       // 47 keypad 7 / Home
    {0x4800, 0x4838, 0x8D00, 0},       // 48 keypad 8 / Up
    {0x4900, 0x4939, 0x8400, 0},       // 49 keypad 9 / PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, 0},       // 4B keypad 4 / Left
    {0x4C00, 0x4C35, 0x8F00, 0},       // 4C keypad 5
    {0x4D00, 0x4D36, 0x7400, 0},       // 4D keypad 6 / Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, 0},       // 4F keypad 1 / End
    {0x5000, 0x5032, 0x9100, 0},       // 50 keypad 2 / Down
    {0x5100, 0x5133, 0x7600, 0},       // 51 keypad 3 / PgDn
    {0x5200, 0x5230, 0x9200, 0},       // 52 keypad 0 / Ins
    {0x5300, 0x532E, 0x9300, 0},       // 53 keypad . / Del
    {0, 0, 0, 0},                      // 54 SysRq
    {0, 0, 0, 0},                      // 55
    {0, 0, 0, 0},                      // 56
    {0x8500, 0x8700, 0x8900, 0x8B00},  // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // 58 F12
}};

bool is_letter(std::uint8_t scan) {
    return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
           (scan >= 0x2C && scan <= 0x32);
}
bool is_keypad(std::uint8_t scan) {
    return scan >= 0x47 && scan <= 0x53;
}

void port_out(Machine& m, std::uint16_t port, std::uint8_t v) {
    m.point(kCostPort);
    m.bus().out(port, v);
    m.note_work();
}

}  // namespace

void keyboard_bios_int9() {
    Machine& m = machine();
    m.point(kCostPort);
    std::uint8_t code = m.bus().in(0x60);
    m.keyboard_bios().process(code);
    port_out(m, 0x20, 0x20);
    // Pause: wait with interrupts enabled until the next key press, which
    // the nested INT 9 swallows by clearing the pause flag.
    Memory& mem = m.memory();
    if (bda::get8(mem, bda::kKeyboardFlags2) & bda::kPauseActive) {
        if (m.interrupt_depth() > 8) return;  // a pause inside a pause: leave it to the outer one
        m.enable();
        while (bda::get8(mem, bda::kKeyboardFlags2) & bda::kPauseActive) m.relax();
        m.disable();
    }
}

std::uint8_t KeyboardBios::flags() const {
    return bda::get8(m_.memory(), bda::kKeyboardFlags);
}
void KeyboardBios::set_flags(std::uint8_t f) {
    bda::set8(m_.memory(), bda::kKeyboardFlags, f);
}

void KeyboardBios::process(std::uint8_t code) {
    Memory& mem = m_.memory();
    std::uint8_t f3 = bda::get8(mem, bda::kKeyboardFlags3);
    std::uint8_t f2 = bda::get8(mem, bda::kKeyboardFlags2);
    std::uint8_t f = flags();

    if (code == 0xE0) {
        bda::set8(mem, bda::kKeyboardFlags3, static_cast<std::uint8_t>(f3 | bda::kLastE0));
        return;
    }
    if (code == 0xE1) {
        bda::set8(mem, bda::kKeyboardFlags3, static_cast<std::uint8_t>(f3 | bda::kLastE1));
        return;
    }
    bool extended = f3 & bda::kLastE0;
    bool e1 = f3 & bda::kLastE1;
    f3 = static_cast<std::uint8_t>(f3 & ~(bda::kLastE0));
    bda::set8(mem, bda::kKeyboardFlags3, f3);

    bool release = code & 0x80;
    std::uint8_t scan = code & 0x7F;

    if (e1) {
        // Pause is E1 1D 45 E1 9D C5: the 1D/9D are part of it; its 45 make
        // starts the pause.
        if (scan == 0x1D) return;
        bda::set8(mem, bda::kKeyboardFlags3, static_cast<std::uint8_t>(f3 & ~bda::kLastE1));
        if (scan == 0x45 && !release) {
            bda::set8(mem, bda::kKeyboardFlags2, static_cast<std::uint8_t>(f2 | bda::kPauseActive));
        }
        return;
    }
    // Fake shifts that keyboards send around grey keys.
    if (extended && (scan == 0x2A || scan == 0x36)) return;
    // Print Screen (E0 37; with Alt it is SysRq, which the BIOS leaves alone).
    if (extended && scan == 0x37) {
        if (!release && !(f & bda::kAlt)) m_.chain(m_.getvect(0x05));
        return;
    }

    // A key press ends a pause; the key itself is swallowed.
    if ((f2 & bda::kPauseActive) && !release) {
        bool is_modifier = scan == 0x1D || scan == 0x38 || scan == 0x2A || scan == 0x36;
        if (!is_modifier) {
            bda::set8(mem, bda::kKeyboardFlags2,
                      static_cast<std::uint8_t>(f2 & ~bda::kPauseActive));
            return;
        }
    }

    auto set_bit = [](std::uint8_t v, std::uint8_t bit, bool on) {
        return static_cast<std::uint8_t>(on ? (v | bit) : (v & ~bit));
    };

    switch (scan) {
        case 0x2A:
            set_flags(set_bit(f, bda::kLeftShift, !release));
            return;
        case 0x36:
            set_flags(set_bit(f, bda::kRightShift, !release));
            return;
        case 0x1D: {
            if (extended)
                f3 = set_bit(f3, bda::kRightCtrlDown, !release);
            else
                f2 = set_bit(f2, bda::kLeftCtrlDown, !release);
            bda::set8(mem, bda::kKeyboardFlags3, f3);
            bda::set8(mem, bda::kKeyboardFlags2, f2);
            bool any = (f3 & bda::kRightCtrlDown) || (f2 & bda::kLeftCtrlDown);
            set_flags(set_bit(f, bda::kCtrl, any));
            return;
        }
        case 0x38: {
            if (extended)
                f3 = set_bit(f3, bda::kRightAltDown, !release);
            else
                f2 = set_bit(f2, bda::kLeftAltDown, !release);
            bda::set8(mem, bda::kKeyboardFlags3, f3);
            bda::set8(mem, bda::kKeyboardFlags2, f2);
            bool any = (f3 & bda::kRightAltDown) || (f2 & bda::kLeftAltDown);
            set_flags(set_bit(f, bda::kAlt, any));
            return;
        }
        default:
            break;
    }

    // Lock keys toggle on the make code, once per press (typematic repeats
    // are ignored through the "held" bits).
    auto toggle = [&](std::uint8_t held, std::uint8_t active) {
        if (release) {
            bda::set8(mem, bda::kKeyboardFlags2, static_cast<std::uint8_t>(f2 & ~held));
        } else if (!(f2 & held)) {
            bda::set8(mem, bda::kKeyboardFlags2, static_cast<std::uint8_t>(f2 | held));
            set_flags(static_cast<std::uint8_t>(f ^ active));
        }
    };
    if (scan == 0x3A) return toggle(bda::kCapsDown, bda::kCapsLock);
    if (scan == 0x45 && !extended) {
        if (f & bda::kCtrl) {  // Ctrl-NumLock is the old pause key
            if (!release)
                bda::set8(mem, bda::kKeyboardFlags2,
                          static_cast<std::uint8_t>(f2 | bda::kPauseActive));
            return;
        }
        return toggle(bda::kNumDown, bda::kNumLock);
    }
    // Break is Ctrl with Scroll Lock: an enhanced keyboard's Pause key sends
    // E0 46 while Ctrl is held, older keyboards a plain 46.
    if (scan == 0x46) {
        if (f & bda::kCtrl) {
            if (release) return;
            clear_buffer();
            bda::set8(mem, bda::kBreakFlag, 0x80);
            push_key(0x0000);
            m_.chain(m_.getvect(0x1B));
            return;
        }
        if (extended) return;
        return toggle(bda::kScrollDown, bda::kScrollLock);
    }
    if (release) {
        if (scan == 0x52)
            bda::set8(mem, bda::kKeyboardFlags2, static_cast<std::uint8_t>(f2 & ~bda::kInsertDown));
        return;
    }

    if (scan == 0x53 && (f & bda::kCtrl) && (f & bda::kAlt)) {
        bda::set16(mem, bda::kResetFlag, 0x1234);  // warm boot
        m_.terminate(kExitReset, "the PC was reset (Ctrl-Alt-Del)");
    }
    if (scan == 0x52 && !(f & (bda::kCtrl | bda::kAlt))) {
        if (!(f2 & bda::kInsertDown)) {
            bda::set8(mem, bda::kKeyboardFlags2, static_cast<std::uint8_t>(f2 | bda::kInsertDown));
            set_flags(static_cast<std::uint8_t>(f ^ bda::kInsert));
        }
    }
    std::uint16_t key = translate(scan, extended);
    if (key) push_key(key);
}

std::uint16_t KeyboardBios::translate(std::uint8_t scan, bool extended) const {
    if (scan >= kKeys.size()) return 0;
    std::uint8_t f = flags();
    const KeyRow& row = kKeys[scan];
    bool shift = f & (bda::kLeftShift | bda::kRightShift);
    if (extended) {
        // Grey keys: the keypad's cursor functions whatever Num Lock says.
        if (scan == 0x1C) return (f & bda::kCtrl) ? 0x1C0A : 0x1C0D;  // keypad Enter
        if (scan == 0x35) return 0x352F;                              // keypad /
        if (is_keypad(scan)) {
            if (f & bda::kAlt) return static_cast<std::uint16_t>((scan + 0x50) << 8);
            if (f & bda::kCtrl) return row.ctrl;
            return row.normal;
        }
    }
    if (f & bda::kAlt) return row.alt;
    if (f & bda::kCtrl) return row.ctrl;
    if (is_keypad(scan) && scan != 0x4A && scan != 0x4E) {
        bool digits = ((f & bda::kNumLock) != 0) != shift;
        return digits ? row.shift : row.normal;
    }
    if (is_letter(scan)) {
        bool upper = shift != ((f & bda::kCapsLock) != 0);
        return upper ? row.shift : row.normal;
    }
    return shift ? row.shift : row.normal;
}

bool KeyboardBios::buffer_empty() const {
    const Memory& mem = m_.memory();
    return bda::get16(mem, bda::kKeyboardHead) == bda::get16(mem, bda::kKeyboardTail);
}

std::uint16_t KeyboardBios::peek_key() const {
    if (buffer_empty()) return 0;
    return bda::get16(m_.memory(), bda::get16(m_.memory(), bda::kKeyboardHead));
}

std::uint16_t KeyboardBios::take_key() {
    Memory& mem = m_.memory();
    if (buffer_empty()) return 0;
    std::uint16_t head = bda::get16(mem, bda::kKeyboardHead);
    std::uint16_t key = bda::get16(mem, head);
    head = static_cast<std::uint16_t>(head + 2);
    if (head >= bda::get16(mem, bda::kKeyboardBufferEnd))
        head = bda::get16(mem, bda::kKeyboardBufferStart);
    bda::set16(mem, bda::kKeyboardHead, head);
    return key;
}

bool KeyboardBios::push_key(std::uint16_t key) {
    Memory& mem = m_.memory();
    std::uint16_t tail = bda::get16(mem, bda::kKeyboardTail);
    std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
    if (next >= bda::get16(mem, bda::kKeyboardBufferEnd))
        next = bda::get16(mem, bda::kKeyboardBufferStart);
    if (next == bda::get16(mem, bda::kKeyboardHead))
        return false;  // full: the PC beeps and drops it
    bda::set16(mem, tail, key);
    bda::set16(mem, bda::kKeyboardTail, next);
    return true;
}

void KeyboardBios::clear_buffer() {
    Memory& mem = m_.memory();
    bda::set16(mem, bda::kKeyboardHead, bda::get16(mem, bda::kKeyboardTail));
}

void KeyboardBios::wait_for_key() {
    // The BIOS enables interrupts while it waits, so the keyboard can fill
    // the buffer; the caller's flags come back with the IRET.
    bool saved = m_.interrupts_enabled();
    m_.enable();
    while (buffer_empty()) {
        m_.point(kCostPort);
        m_.poll(0x1600, 0);
    }
    if (!saved) m_.disable();
}

void KeyboardBios::int16(Regs& r) {
    switch (r.ah()) {
        case 0x00:
        case 0x10: {
            // Function 00h reports grey keys as their standard forms and
            // keeps F11/F12 to the enhanced function.
            for (;;) {
                wait_for_key();
                std::uint16_t key = take_key();
                if (r.ah() == 0x00 && (key >> 8) > 0x84 && (key & 0xFF) == 0) continue;
                r.ax = key;
                m_.note_work();
                return;
            }
        }
        case 0x01:
        case 0x11: {
            std::uint16_t key = peek_key();
            bool have = !buffer_empty();
            m_.poll(0x1601, have ? (0x10000u | key) : 0);
            r.set_zero(!have);
            if (have) r.ax = key;
            return;
        }
        case 0x02:
            r.set_al(flags());
            return;
        case 0x12:
            r.set_al(flags());
            r.set_ah(bda::get8(m_.memory(), bda::kKeyboardFlags2));
            return;
        case 0x05:
            r.set_al(push_key(r.cx) ? 0 : 1);
            return;
        default:
            return;
    }
}

}  // namespace pc
