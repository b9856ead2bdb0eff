// Text, frames and palette: the video mode switches, filled boxes,
// outlines, 3D frames, strings in the BIOS graphics font, the XOR ellipse
// and the border fill of the round lamps, and the DAC calls that blank and
// restore the screen. Everything is drawn through the primitives of
// vga_primitives.h; mode and palette go to the video BIOS (INT 10h).
//
// Colours the panel uses (palette indices of the mode 12h BIOS palette).
#pragma once

#include <cstdint>

#include "gfx/vga_primitives.h"

inline constexpr int kColourBlack = 0;
inline constexpr int kColourRed = 5;  // DAC 5 is set to pure red after each restore
inline constexpr int kColourPanel = 7;
inline constexpr int kColourDarkEdge = 8;
inline constexpr int kColourValue = 10;
inline constexpr int kColourLampFirst = 12;  // 12, 13, 14: shown through DAC 60, 61, 62
inline constexpr int kColourLightEdge = 15;

inline constexpr int kPaletteRegisters = 64;
inline constexpr int kSavedPaletteBytes = kPaletteRegisters * 3;

// Red, green, blue (0..63) of DAC registers 0..63 as palette_save read them.
extern std::uint8_t saved_palette[kSavedPaletteBytes];

// Puts the module's state back to its start values.
void draw_reset();

void screen_set_graphics_mode();
void screen_set_text_mode();

void fill_box(int x1, int y1, int x2, int y2, int colour);
void draw_rect(int x1, int y1, int x2, int y2, int colour);
void draw_frame3d(int x1, int y1, int x2, int y2, int light, int dark, int double_ring);
void draw_text(const char* text, int x, int y, int fg, int bg, WriteOp op);
void draw_ellipse(int cx, int cy, int rx, int ry, int colour);
void flood_fill(int x, int y, int fill, int border);

void palette_save();
void palette_blank();
void palette_restore();
void palette_set(int first, int count, const std::uint8_t* rgb);
