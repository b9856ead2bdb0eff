// Saving a screen rectangle and putting it back: before the DOS shell (the
// whole 640 x 480 screen) and under the file selector's dialog. A rectangle
// is held as one bit block when it fits one far-heap allocation (below
// 64 KB), else as a grid of 4, 16, 64 or 256 smaller bit blocks, each grid
// tried in turn when the heap is too fragmented for the pieces of the one
// before. Everything lives in the far heap.
//
// Tile grid for n tiles: side = sqrt(n); tile width (x2 - x1) div side,
// height (y2 - y1) div side; tile i has its top-left corner at
// (x1 + (i mod side) * width, y1 + (i div side) * height). The tiles stop
// one pixel short of x2 and y2 (callers pass (0, 0, 640, 480) for the whole
// screen), while a single block includes both corners.
#pragma once

#include <cstdint>

#include "pc/cpu/memory.h"

// A tile node: 8 bytes of far heap, two far pointers.
struct TileNode {
    pc::FarAddr data;  // the tile's bit block, 0 when its allocation failed
    pc::FarAddr next;
};
static_assert(sizeof(TileNode) == 8);

struct ScreenSave {
    pc::FarAddr tiles;         // first tile node, 0 when none
    std::uint16_t tile_count;  // of the current attempt: 4, 16, 64 or 256
    std::int16_t x1, x2, y1, y2;
    std::uint32_t last_size;   // size computed for the most recent block
    pc::FarAddr single;        // bit block of the whole rectangle, 0 when none
    std::uint8_t single_flag;  // 1: the rectangle is held in the single block
};
// Far heap taken by a record, its fields packed: two far pointers, five
// words, a double word and a byte.
inline constexpr std::uint32_t kScreenSaveDosBytes = 2 * pc::kFarPointerBytes + 5 * 2 + 4 + 1;

inline constexpr int kScreenSaveFreeObject = 0x01;

ScreenSave* screen_save_create(ScreenSave* object);
// 0 when the rectangle is saved, 1 when there is not enough memory (then
// nothing is held).
int screen_save(ScreenSave* object, int x1, int y1, int x2, int y2);
void screen_restore(ScreenSave* object);
void screen_save_destroy(ScreenSave* object, int flags);
