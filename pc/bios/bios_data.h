// Offsets in the BIOS data area at segment 0040h, and accessors.
#pragma once

#include <cstdint>

#include "pc/cpu/memory.h"

namespace pc::bda {

// Offsets below are relative to this segment, and the accessors supply it themselves.
inline constexpr std::uint16_t kSegment = 0x0040;

inline constexpr std::uint16_t kKeyboardFlags = 0x17;   // shift and lock states
inline constexpr std::uint16_t kKeyboardFlags2 = 0x18;  // keys held, pause active
// Head and tail hold offsets in this segment, not indexes. Both start at kKeyboardBuffer, and
// equal values mean an empty buffer.
inline constexpr std::uint16_t kKeyboardHead = 0x1A;
inline constexpr std::uint16_t kKeyboardTail = 0x1C;
inline constexpr std::uint16_t kKeyboardBuffer = 0x1E;  // 16 words
inline constexpr std::uint16_t kVideoMode = 0x49;
inline constexpr std::uint16_t kTimerTicks = 0x6C;  // dword
// Set to 1 by the timer handler when the tick count wraps to 0 at midnight.
inline constexpr std::uint16_t kTimerOverflow = 0x70;
inline constexpr std::uint16_t kBreakFlag = 0x71;
inline constexpr std::uint16_t kResetFlag = 0x72;
inline constexpr std::uint16_t kKeyboardBufferStart = 0x80;
// One past the last word: 1Eh + 32 = 3Eh.
inline constexpr std::uint16_t kKeyboardBufferEnd = 0x82;
inline constexpr std::uint16_t kCharHeight = 0x85;
inline constexpr std::uint16_t kKeyboardFlags3 = 0x96;  // E0/E1 prefix, right Ctrl/Alt

// Keyboard flag bits at 0040:0017.
inline constexpr std::uint8_t kRightShift = 0x01;
inline constexpr std::uint8_t kLeftShift = 0x02;
inline constexpr std::uint8_t kCtrl = 0x04;
inline constexpr std::uint8_t kAlt = 0x08;
// From here up the bits are toggled states, while the four below follow keys being held.
inline constexpr std::uint8_t kScrollLock = 0x10;
inline constexpr std::uint8_t kNumLock = 0x20;
inline constexpr std::uint8_t kCapsLock = 0x40;
inline constexpr std::uint8_t kInsert = 0x80;
// At 0040:0018.
inline constexpr std::uint8_t kLeftCtrlDown = 0x01;
inline constexpr std::uint8_t kLeftAltDown = 0x02;
inline constexpr std::uint8_t kPauseActive = 0x08;
// These four mean the key is physically down. They share values with the lock states at 0017
// (kCapsDown and kCapsLock are both 40h), so a mask must be paired with its own byte.
inline constexpr std::uint8_t kScrollDown = 0x10;
inline constexpr std::uint8_t kNumDown = 0x20;
inline constexpr std::uint8_t kCapsDown = 0x40;
inline constexpr std::uint8_t kInsertDown = 0x80;
// At 0040:0096.
inline constexpr std::uint8_t kLastE1 = 0x01;
// A prefix arrives as a scan byte of its own, so it has to be remembered until the next byte.
inline constexpr std::uint8_t kLastE0 = 0x02;
inline constexpr std::uint8_t kRightCtrlDown = 0x04;
inline constexpr std::uint8_t kRightAltDown = 0x08;
inline constexpr std::uint8_t kEnhancedKeyboard = 0x10;

inline std::uint8_t get8(const Memory& m, std::uint16_t off) {
    return m.peekb(kSegment, off);
}
inline void set8(Memory& m, std::uint16_t off, std::uint8_t v) {
    m.pokeb(kSegment, off, v);
}
inline std::uint16_t get16(const Memory& m, std::uint16_t off) {
    return m.peekw(kSegment, off);
}
inline void set16(Memory& m, std::uint16_t off, std::uint16_t v) {
    m.pokew(kSegment, off, v);
}
// Low word first: 1800B0h is 00B0h at off and 0018h at off + 2. The high word is widened before
// the shift, since a 16-bit value would be promoted to signed int and could overflow.
inline std::uint32_t get32(const Memory& m, std::uint16_t off) {
    return get16(m, off) |
           (static_cast<std::uint32_t>(get16(m, static_cast<std::uint16_t>(off + 2))) << 16);
}
inline void set32(Memory& m, std::uint16_t off, std::uint32_t v) {
    set16(m, off, static_cast<std::uint16_t>(v));
    set16(m, static_cast<std::uint16_t>(off + 2), static_cast<std::uint16_t>(v >> 16));
}

}  // namespace pc::bda
