// The ROM fonts of the video BIOS: 256 glyphs in code page 437 order, one
// byte a row with bit 7 leftmost. They are made at build time from Debian's
// console fonts by tools/font_convert.
#pragma once

#include <cstdint>
#include <span>

#include "pc/bios/cp437.h"

namespace pc {

inline constexpr int kFontGlyphs = 256;

// 8 x 16 glyphs: the 25-line text modes and the graphics modes.
std::span<const std::uint8_t, kFontGlyphs * 16> font_8x16();
// 8 x 8 glyphs: the 50-line text mode.
std::span<const std::uint8_t, kFontGlyphs * 8> font_8x8();
// The font for a character height of 16 or 8 scan lines (8 for any other).
std::span<const std::uint8_t> rom_font(int height);

}  // namespace pc
