// The lowest drawing layer of the player: pixel addressing of the planar
// 640 x 480 x 16 screen (mode 12h), solid lines, one character cell, reading
// and XOR-ing a pixel, and bit blocks (a screen rectangle copied to memory
// and back). Every operation programs the VGA graphics controller and the
// sequencer directly and leaves them in their default state (see
// vga_restore_defaults), so any operation may follow any other. Nothing
// clips: callers pass coordinates on the screen.
#pragma once

#include <cstdint>

// VGA register ports and indices (IBM VGA technical reference).
inline constexpr std::uint16_t kSeqIndexPort = 0x3C4;
inline constexpr std::uint16_t kSeqDataPort = 0x3C5;
inline constexpr std::uint16_t kGcIndexPort = 0x3CE;
inline constexpr std::uint16_t kGcDataPort = 0x3CF;

enum class GcReg : std::uint8_t {
    set_reset = 0,
    enable_set_reset = 1,
    data_rotate = 3,  // bits 3-4: function select
    read_map_select = 4,
    mode = 5,  // bits 0-1 write mode, bit 3 read mode
    colour_dont_care = 7,
    bit_mask = 8,
};
inline constexpr std::uint8_t kSeqMapMask = 2;

// Mode register values.
inline constexpr std::uint8_t kModeWrite0Read0 = 0x00;
inline constexpr std::uint8_t kModeWrite2 = 0x02;
inline constexpr std::uint8_t kModeWrite0Read1 = 0x08;
inline constexpr std::uint8_t kModeWrite2Read1 = 0x0A;

// The write operation of text and of the data rotate register's function
// select (the register value is the operation times 8).
enum class WriteOp : std::uint8_t { replace = 0, op_and = 1, op_or = 2, op_xor = 3 };
inline constexpr std::uint8_t function_select(WriteOp op) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(op) << 3);
}

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kBytesPerRow = 80;

// Where a pixel lives: byte offset in each plane, its bit, and the shift
// that brings bit 0 to it.
struct PixelAddress {
    std::uint16_t offset;
    std::uint8_t mask;
    std::uint8_t shift;
};

// Bit block header (then 4 x rows x bytes per row of plane data, plane 3
// first): offsets of its fields.
inline constexpr int kBlockRowsOffset = 0;
inline constexpr int kBlockBytesPerRowOffset = 2;
inline constexpr int kBlockLastMaskOffset = 4;
inline constexpr int kBlockHeaderSize = 5;

// Register helpers, shared by the drawing modules of the player.
void vga_gc(GcReg reg, std::uint8_t value);
void vga_map_mask(std::uint8_t planes);
// Set/reset 0, enable set/reset 0, replace, write mode 0 and read mode 0,
// colour don't care 0Fh, bit mask FFh, map mask 0Fh.
void vga_restore_defaults();

PixelAddress vga_pixel_address(int x, int y);
void vga_line(int x1, int y1, int x2, int y2, int colour);
void vga_draw_char(int code, int x, int y, int fg, int bg, WriteOp op);
int vga_read_pixel(int x, int y);
void vga_xor_pixel(int x, int y, int colour);
std::uint16_t vga_get_block(int x1, int y1, int x2, int y2, std::uint8_t* dest);
void vga_put_block(const std::uint8_t* block, int x, int y);
std::uint32_t vga_block_size(int x1, int y1, int x2, int y2);
