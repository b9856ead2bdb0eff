/*
 * Serves fixed-size records by index out of an extended-memory block, holding one window at a time
 * in a buffer and writing it back late. xms_setup comes first, since the block calls go through
 * the entry point it fetches. A song then needs both a block from xms_alloc and a buffer from
 * xms_buffer_alloc before a window can be loaded. Reads and writes share the global store, and
 * changed records reach the block only through xms_load_window.
 */
#include "song/xms_store.h"

#include <cstring>

#include "pc/dos/rtl.h"
#include "pc/pc.h"
#include "shell/message_line.h"
#include "shell/program_state.h"

xms_store xms = {0, 0, kXmsNoWindow, kXmsRecordsPerWindow, nullptr, nullptr};
pc::FarAddr xms_entry = 0;

namespace {

// INT 2Fh, multiplex number 43h (XMS).
constexpr std::uint16_t kInstallCheck = 0x4300;
constexpr std::uint16_t kGetEntryPoint = 0x4310;
constexpr std::uint8_t kInstalled = 0x80;

// Function numbers, in AH.
constexpr std::uint8_t kQueryFree = 0x08;
constexpr std::uint8_t kAllocate = 0x09;
constexpr std::uint8_t kFreeBlock = 0x0A;
constexpr std::uint8_t kMoveBlock = 0x0B;

constexpr std::uint32_t kKb = 1024;

pc::Regs xms_call(std::uint8_t function, std::uint16_t dx = 0) {
    pc::Regs r;
    r.set_ah(function);
    r.dx = dx;
    pc::far_call(xms_entry, r);
    return r;
}

// Copies one window between the buffer and the block; 0 or the driver's code.
int move_window(std::uint32_t window, bool to_block) {
    const std::uint32_t block_offset = window * kXmsWindowBytes;
    const pc::FarAddr buffer = pc::far_address(xms.buffer);
    xms_move& m = *xms.move;
    m.length = kXmsWindowBytes;
    m.source_handle = to_block ? 0 : xms.handle;
    m.source_offset = to_block ? buffer : block_offset;
    m.dest_handle = to_block ? xms.handle : 0;
    m.dest_offset = to_block ? block_offset : buffer;
    pc::Regs r;
    r.set_ah(kMoveBlock);
    const pc::FarAddr move = pc::far_address(xms.move);
    r.ds = pc::far_seg(move);
    r.si = pc::far_off(move);
    pc::far_call(xms_entry, r);
    // Turns the driver's success value 1 into 0, so callers can hand the result on as an error
    // code.
    return r.ax == 1 ? 0 : r.bl();
}

}  // namespace

void xms_store_reset() {
    xms = {0, 0, kXmsNoWindow, kXmsRecordsPerWindow, nullptr, nullptr};
    xms_entry = 0;
}

int xms_present() {
    pc::Regs r;
    r.ax = kInstallCheck;
    pc::int86(0x2F, r);
    return r.al() == kInstalled ? 1 : 0;
}

void xms_get_entry() {
    pc::Regs r;
    r.ax = kGetEntryPoint;
    pc::int86(0x2F, r);
    xms_entry = pc::make_far(r.es, r.bx);
}

void xms_query_free(std::uint16_t* largest_kb, std::uint16_t* total_kb) {
    pc::Regs r = xms_call(kQueryFree);
    *largest_kb = r.ax;
    *total_kb = r.dx;
}

int xms_free_memory_query(std::uint16_t* largest_kb) {
    if (!xms_in_use) return 0;
    std::uint16_t total_kb = 0;
    xms_query_free(largest_kb, &total_kb);
    return 1;
}

void xms_setup(std::uint8_t wanted) {
    xms_in_use = wanted;
    // Installed even with XMS off: the query tests xms_in_use on each call and returns 0 then,
    // leaving largest_kb unset.
    free_memory_xms_query = xms_free_memory_query;
    if (!xms_in_use) return;
    if (!xms_present()) {
        xms_in_use = 0;
        return;
    }
    // Must come before the free-memory query, which calls through xms_entry.
    xms_get_entry();
    std::uint16_t largest_kb = 0, total_kb = 0;
    xms_query_free(&largest_kb, &total_kb);
    if (largest_kb == 0) xms_in_use = 0;
}

void xms_store_init() {
    xms.window = kXmsNoWindow;
    xms.dirty = 0;
    xms.records_per_window = kXmsRecordsPerWindow;
}

int xms_buffer_alloc() {
    void* p = pc::farmalloc(kXmsWindowBytes + sizeof(xms_move));
    if (p == nullptr) return 0;
    xms.buffer = static_cast<std::uint8_t*>(p);
    xms.move = reinterpret_cast<xms_move*>(xms.buffer + kXmsWindowBytes);
    return 1;
}

// The move structure lies in the same allocation, so both pointers are cleared together. The null
// buffer is what makes later record accesses fail.
void xms_buffer_free() {
    pc::farfree(xms.buffer);
    xms.buffer = nullptr;
    xms.move = nullptr;
}

// Rounds up to whole windows: 20000 bytes give 1 + 1 = 2 windows, so 32 KB are requested. Only the
// block is allocated here, not the buffer.
int xms_alloc(std::uint32_t size) {
    std::uint32_t windows = size / kXmsWindowBytes + (size % kXmsWindowBytes != 0 ? 1 : 0);
    std::uint32_t kb = windows * (kXmsWindowBytes / kKb);
    // XMS 2.0 sizes blocks in KB in a 16-bit register.
    if (kb > 0xFFFF) return 0;
    pc::Regs r = xms_call(kAllocate, static_cast<std::uint16_t>(kb));
    if (r.ax != 1) return 0;
    xms.handle = r.dx;
    return 1;
}

// Does not write a dirty window back: changes still in the buffer are dropped with it.
void xms_free() {
    // Handle 0 is conventional memory, never a block: there is none to free.
    if (xms.handle != 0) xms_call(kFreeBlock, xms.handle);
    xms.handle = 0;
    xms_buffer_free();
    xms_store_init();
}

int xms_load_window(std::uint32_t window) {
    if (xms.buffer == nullptr || xms.handle == 0) return kXmsErrorInvalidHandle;
    // A window number that does not fit the 16-bit window field lies past
    // any XMS 2.0 block (64 MB at most): its offset would wrap at 4 GB.
    if (window >= kXmsNoWindow) return kXmsErrorInvalidOffset;
    if (xms.dirty) {
        // Written back first, while xms.window still says where the buffer's contents belong;
        // fetching first would overwrite the changes.
        int code = move_window(xms.window, true);
        if (code != 0) {
            xms_free();
            return code;
        }
    }
    int code = move_window(window, false);
    if (code != 0) {
        xms_free();
        return code;
    }
    // Set only after the fetch has succeeded, so window and dirty describe what the buffer really
    // holds.
    xms.dirty = 0;
    xms.window = static_cast<std::uint16_t>(window);
    return 0;
}

// Record 3000 is in window 2 (3000 / 1260), at record 480 of it, so it is copied to buffer byte
// 480 x 13 = 6240.
int xms_write_record(std::uint32_t index, const song_event* record) {
    std::uint32_t w = index / kXmsRecordsPerWindow;
    if (xms.buffer == nullptr) return kXmsErrorInvalidHandle;
    if (w != xms.window) {
        int code = xms_load_window(w);
        if (code != 0) return code;
    }
    // Must follow the load, which clears the flag; set before it, the mark for this write would be
    // lost.
    xms.dirty = 1;
    std::memcpy(xms.buffer + (index % kXmsRecordsPerWindow) * kSongEventBytes, record,
                kSongEventBytes);
    return 0;
}

// Leaves dirty alone, so reads and writes can be mixed within one window without losing its
// pending write-back.
int xms_read_record(std::uint32_t index, song_event* destination) {
    std::uint32_t w = index / kXmsRecordsPerWindow;
    if (xms.buffer == nullptr) return kXmsErrorInvalidHandle;
    if (w != xms.window) {
        int code = xms_load_window(w);
        if (code != 0) return code;
    }
    std::memcpy(destination, xms.buffer + (index % kXmsRecordsPerWindow) * kSongEventBytes,
                kSongEventBytes);
    return 0;
}
