/*
 * Copies a screen rectangle into far-heap memory and later puts it back. screen_save tries one
 * block first and then finer and finer grids, whose tiles hang on a linked list in index order.
 * screen_restore walks that list and recomputes the tile corners from the rectangle and tile_count
 * in the record, so these must stay unchanged in between. A record needs screen_save_create before
 * its first use, because screen_save begins by freeing whatever its addresses name.
 */
#include "gfx/screen_save.h"

#include <cstring>
#include <new>

#include "gfx/vga_primitives.h"
#include "pc/dos/rtl.h"

namespace {

constexpr std::uint16_t kFirstTileCount = 4;
constexpr std::uint16_t kLastTileCount = 256;
constexpr std::uint32_t kLargestAllocation = 65536;  // one real-mode far-heap block

// The counts 4, 16, 64 and 256 give sides of 2, 4, 8 and 16.
int side_of(int tile_count) {
    int side = 1;
    while (side * side < tile_count) ++side;
    return side;
}

struct TileRect {
    int x, y, w, h;
};

// For (0, 0, 640, 480) and 16 tiles, a tile is 160 x 120 and tile 6 starts at (320, 120).
// Remainders of the divisions are left uncovered.
TileRect tile_rect(const ScreenSave* o, int index) {
    int side = side_of(o->tile_count);
    int w = (o->x2 - o->x1) / side, h = (o->y2 - o->y1) / side;
    return {o->x1 + (index % side) * w, o->y1 + (index / side) * h, w, h};
}

TileNode read_node(pc::FarAddr at) {
    TileNode n;
    std::memcpy(&n, pc::far_pointer(at), sizeof n);
    return n;
}

void write_node(pc::FarAddr at, const TileNode& n) {
    std::memcpy(pc::far_pointer(at), &n, sizeof n);
}

void free_far(pc::FarAddr a) {
    if (a != 0) pc::farfree(pc::far_pointer(a));
}

// The node is copied out before its memory is freed, so next can still be followed.
void free_tiles(ScreenSave* o) {
    pc::FarAddr at = o->tiles;
    while (at != 0) {
        TileNode n = read_node(at);
        free_far(n.data);
        free_far(at);
        at = n.next;
    }
    o->tiles = 0;
}

void free_single(ScreenSave* o) {
    free_far(o->single);
    o->single = 0;
}

// Smaller tiles may cure a data_failure, but not a node_failure, since finer grids need even more
// nodes.
enum class TileResult { saved, data_failure, node_failure };

// Saves tile i and appends its node to the list (also when its data could
// not be allocated, so the list is freed as a whole).
TileResult save_tile(ScreenSave* o, int i, pc::FarAddr* tail) {
    void* node_memory = pc::farmalloc(sizeof(TileNode));
    if (node_memory == nullptr) return TileResult::node_failure;
    pc::FarAddr node_at = pc::far_address(node_memory);
    TileRect t = tile_rect(o, i);
    // vga_get_block includes both corners, hence the - 1; neighbouring tiles do not overlap.
    int x2 = t.x + t.w - 1, y2 = t.y + t.h - 1;
    o->last_size = vga_block_size(t.x, t.y, x2, y2);
    auto* data = static_cast<std::uint8_t*>(pc::farmalloc(o->last_size));
    if (data != nullptr) vga_get_block(t.x, t.y, x2, y2, data);
    write_node(node_at, TileNode{data != nullptr ? pc::far_address(data) : 0, 0});
    if (*tail == 0) {
        o->tiles = node_at;
    } else {
        TileNode prev = read_node(*tail);
        prev.next = node_at;
        write_node(*tail, prev);
    }
    *tail = node_at;
    return data != nullptr ? TileResult::saved : TileResult::data_failure;
}

}  // namespace

// Given a record, it clears that one in place, so the record must not still hold a rectangle,
// whose addresses would be lost. Returns null when a new record cannot be allocated.
ScreenSave* screen_save_create(ScreenSave* object) {
    if (object == nullptr) {
        void* memory = pc::farmalloc_records<ScreenSave>(1, kScreenSaveDosBytes);
        if (memory == nullptr) return nullptr;
        object = new (memory) ScreenSave;
    }
    *object = ScreenSave{};
    object->tile_count = kFirstTileCount;
    return object;
}

int screen_save(ScreenSave* o, int x1, int y1, int x2, int y2) {
    o->x1 = static_cast<std::int16_t>(x1);
    o->y1 = static_cast<std::int16_t>(y1);
    o->x2 = static_cast<std::int16_t>(x2);
    o->y2 = static_cast<std::int16_t>(y2);
    // A rectangle still held from an earlier save is let go first.
    free_single(o);
    o->tile_count = kFirstTileCount;
    free_tiles(o);

    o->last_size = vga_block_size(x1, y1, x2, y2);
    // (0, 0, 640, 480) needs 155849 bytes and goes to tiles; one of its four 320 x 240 tiles needs
    // 38405.
    if (o->last_size < kLargestAllocation) {
        auto* block = static_cast<std::uint8_t*>(pc::farmalloc(o->last_size));
        if (block != nullptr) {
            o->single = pc::far_address(block);
            o->single_flag = 1;
            vga_get_block(x1, y1, x2, y2, block);
            return 0;
        }
    }
    o->single_flag = 0;
    for (;;) {
        pc::FarAddr tail = 0;
        TileResult result = TileResult::saved;
        for (int i = 0; i < o->tile_count && result == TileResult::saved; ++i)
            result = save_tile(o, i, &tail);
        if (result == TileResult::saved) return 0;
        // The partial grid is released before the next try, so its memory can serve the smaller
        // tiles.
        free_tiles(o);
        if (result == TileResult::node_failure || o->tile_count == kLastTileCount) return 1;
        o->tile_count = static_cast<std::uint16_t>(o->tile_count * 4);
    }
}

void screen_restore(ScreenSave* o) {
    if (o->single_flag != 0) {
        if (o->single != 0) {
            vga_put_block(static_cast<const std::uint8_t*>(pc::far_pointer(o->single)), o->x1,
                          o->y1);
        }
        // The address becomes 0, so a second restore draws nothing.
        free_single(o);
        return;
    }
    // Nodes were appended in index order, so counting them gives back the tile index.
    int k = 0;
    for (pc::FarAddr at = o->tiles; at != 0; ++k) {
        TileNode n = read_node(at);
        if (n.data != 0) {
            TileRect t = tile_rect(o, k);
            vga_put_block(static_cast<const std::uint8_t*>(pc::far_pointer(n.data)), t.x, t.y);
        }
        at = n.next;
    }
    free_tiles(o);
}

void screen_save_destroy(ScreenSave* o, int flags) {
    if (o == nullptr) return;
    if (o->single_flag != 0)
        free_single(o);
    else
        free_tiles(o);
    // The bit is for records that screen_save_create allocated; a record owned by the caller must
    // come without it.
    if (flags & kScreenSaveFreeObject) pc::farfree(o);
}
