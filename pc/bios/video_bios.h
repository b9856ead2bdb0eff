// The video BIOS: INT 10h on the VGA, the ROM fonts and the BIOS data
// area's video fields.
//
// Modes: 03h (and 02h) 80 x 25 colour text, 07h 80 x 25 monochrome text
// at B000h, 12h 640 x 480 in 16 colours; bit 7 of AL keeps video memory.
// Other modes are refused (nothing changes). Functions: 00h set mode, 01h
// cursor shape, 02h/03h cursor position, 05h active page, 06h/07h scroll,
// 08h read character and attribute, 09h/0Ah write character, 0Eh teletype,
// 0Fh get mode, 10h palette and DAC (00h-03h, 07h-09h, 10h, 12h, 15h, 17h),
// 11h fonts (02h/12h 8x8 = 50 lines, 04h/14h 8x16 = 25 lines, 20h-24h
// graphics fonts, 30h font information), 12h BL=10h EGA information, 1Ah
// display combination.
//
// Choices where the hardware leaves room:
// - Function 01h programs the CRT controller with CH and CL as given (no
//   CGA cursor emulation): start line bit 5 (20h) hides the cursor.
// - There is no 8x14 font: 11h/01h, 11h/11h and 11h/22h are ignored and
//   11h/30h answers requests for the 8x14 and 9x14 tables with the 8x16 one.
// - In graphics modes function 08h returns 0 (no glyph recognition).
// - The INT 43h far pointer (0000:010Ch) always points at the ROM font whose
//   height is the character height at 0040:0085: 8x16 in modes 03h, 07h and
//   12h, 8x8 in the 50-line mode.
// - The DAC: a mode set loads the standard 256-colour default table and
//   then, as the BIOS does for its 16-colour modes, DAC 0-63 with the 64
//   EGA colours (rgbRGB bits), so that the default attribute palette 0, 1,
//   2, 3, 4, 5, 14h, 7, 38h-3Fh shows the 16 standard colours (colour 12 is
//   DAC 60, light red).
#pragma once

#include <array>
#include <cstdint>

#include "pc/cpu/memory.h"
#include "pc/cpu/regs.h"
#include "pc/hw/vga.h"

namespace pc {

class Machine;

namespace bda {
inline constexpr std::uint16_t kColumns = 0x4A;         // word
inline constexpr std::uint16_t kPageSize = 0x4C;        // word, bytes
inline constexpr std::uint16_t kPageStart = 0x4E;       // word, bytes into the segment
inline constexpr std::uint16_t kCursorPosition = 0x50;  // 8 words: column low, row high
inline constexpr std::uint16_t kCursorShape = 0x60;     // word: end low, start high
inline constexpr std::uint16_t kActivePage = 0x62;
inline constexpr std::uint16_t kCrtcBase = 0x63;  // word: 3D4h or 3B4h
inline constexpr std::uint16_t kRowsMinusOne = 0x84;
inline constexpr std::uint16_t kVideoControl = 0x87;  // bit 7: memory kept at the last mode set
inline constexpr std::uint16_t kVgaFlags = 0x89;      // bit 4: 400-line text
inline constexpr std::uint8_t kKeepMemory = 0x80;
}  // namespace bda

// Where the ROM fonts live (segment F000h) and their sizes.
inline constexpr std::uint16_t kRomFontSegment = 0xF000;
inline constexpr std::uint16_t kRomFont8x16Offset = 0xA000;
inline constexpr std::uint16_t kRomFont8x8Offset = 0xB000;
// Interrupt vector table slots of the graphics font pointers.
inline constexpr std::uint16_t kVectorInt1F = 0x1F * 4;  // 8x8 characters 80h-FFh
inline constexpr std::uint16_t kVectorInt43 = 0x43 * 4;  // graphics font

// Copies the ROM fonts to F000h, sets the font vectors, registers INT 10h
// and sets mode 03h. The Vga must outlive the machine's use of INT 10h.
void install_video_bios(Machine& m, Vga& vga);

// One INT 10h call (what install_video_bios registers).
void video_bios_int10(Machine& m, Vga& vga, Regs& r);

// The standard 256-colour default DAC: 16 EGA colours, 16 greys, nine
// rings of 24 hues (three intensities x three saturations), 8 blacks.
std::array<DacEntry, 256> default_dac_256();
// The 64 EGA colours: index bits 5-0 are r g b R G B, secondary (21) and
// primary (42) intensities of red, green and blue.
std::array<DacEntry, 64> default_dac_ega();
// The attribute palette the BIOS sets in its 16-colour modes.
std::array<std::uint8_t, 16> default_attribute_palette();

}  // namespace pc
