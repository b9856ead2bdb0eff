// The fuzz executables' drawing layer: every function of
// gfx/vga_primitives.h, with no VGA behind it. Linked before the gfx
// library, it stands in for gfx/vga_primitives.cpp, so the player's code
// runs unchanged (its texts, boxes and widgets are worked out as usual) but
// no pixel is emulated: drawing the loader's messages through the emulated
// VGA took most of each input's time. Reads give colour 0; a saved block
// has the header gfx/vga_primitives.cpp writes and zero planes.
#include "gfx/vga_primitives.h"

#include <cstring>

void vga_gc(GcReg, std::uint8_t) {}
void vga_map_mask(std::uint8_t) {}
void vga_restore_defaults() {}

PixelAddress vga_pixel_address(int x, int y) {
    const int bit = x % 8;
    return {static_cast<std::uint16_t>(y * kBytesPerRow + x / 8),
            static_cast<std::uint8_t>(0x80 >> bit), static_cast<std::uint8_t>(7 - bit)};
}

void vga_line(int, int, int, int, int) {}
void vga_draw_char(int, int, int, int, int, WriteOp) {}
int vga_read_pixel(int, int) {
    return 0;
}
void vga_xor_pixel(int, int, int) {}

std::uint16_t vga_get_block(int x1, int y1, int x2, int y2, std::uint8_t* dest) {
    const int rows = y2 - y1 + 1;
    const int bytes_per_row = (x2 - x1) / 8 + 1;
    dest[kBlockRowsOffset] = static_cast<std::uint8_t>(rows);
    dest[kBlockRowsOffset + 1] = static_cast<std::uint8_t>(rows >> 8);
    dest[kBlockBytesPerRowOffset] = static_cast<std::uint8_t>(bytes_per_row);
    dest[kBlockBytesPerRowOffset + 1] = static_cast<std::uint8_t>(bytes_per_row >> 8);
    dest[kBlockLastMaskOffset] = static_cast<std::uint8_t>(0xFF << (7 - (x2 - x1) % 8));
    const auto planes = static_cast<std::size_t>(4 * rows * bytes_per_row);
    std::memset(dest + kBlockHeaderSize, 0, planes);
    return static_cast<std::uint16_t>(kBlockHeaderSize + planes);
}

void vga_put_block(const std::uint8_t*, int, int) {}

std::uint32_t vga_block_size(int x1, int y1, int x2, int y2) {
    const auto columns = static_cast<std::uint32_t>(x2 / 8 - x1 / 8 + 1);
    return 4u * columns * static_cast<std::uint32_t>(y2 - y1) +
           4u * static_cast<std::uint32_t>((x2 - x1) / 8) + 9u;
}
