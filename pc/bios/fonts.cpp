/*
 * Hands out the two ROM fonts as fixed-size views of glyph tables and picks one by character
 * height.
 */
#include "pc/bios/fonts.h"

namespace pc {

// Defined in the sources generated at build time.
extern const std::uint8_t kRomFont8x16[kFontGlyphs * 16];
extern const std::uint8_t kRomFont8x8[kFontGlyphs * 8];

// The span views static data, so it stays valid for the whole run.
std::span<const std::uint8_t, kFontGlyphs * 16> font_8x16() {
    return std::span<const std::uint8_t, kFontGlyphs * 16>(kRomFont8x16);
}

std::span<const std::uint8_t, kFontGlyphs * 8> font_8x8() {
    return std::span<const std::uint8_t, kFontGlyphs * 8>(kRomFont8x8);
}

std::span<const std::uint8_t> rom_font(int height) {
    if (height == 16) return font_8x16();
    return font_8x8();
}

}  // namespace pc
