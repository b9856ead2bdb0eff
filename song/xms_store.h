// The XMS event store: the song's event records in one extended-memory
// block, reached by record index through a 16 KB window buffer in
// conventional memory. Only the window holding the wanted record is in the
// buffer; a window that was written to is copied back before another one
// is fetched.
//
// Record i lives in window i / 1260 at byte (i mod 1260) x 13 of it, that is
// at block offset (i / 1260) x 16384 + (i mod 1260) x 13 (1260 x 13 = 16380:
// the last 4 bytes of each window are unused). The block is a whole number of
// windows.
//
// The driver is found through INT 2Fh (4300h installed, 4310h entry point)
// and called far at its entry point with the function in AH; AX = 1 is
// success, AX = 0 failure with the error code in BL.
//
// The extended-memory move structure the driver reads at DS:SI must lie in
// conventional memory, so it is kept in the same far-heap block as the
// window buffer, right after the window's 16384 bytes.
#pragma once

#include <cstdint>

#include "pc/cpu/memory.h"
#include "song/song_event.h"

inline constexpr std::uint32_t kXmsWindowBytes = 16384;
inline constexpr std::uint16_t kXmsRecordsPerWindow = 1260;  // 16384 / 13, rounded down
inline constexpr std::uint16_t kXmsNoWindow = 0xFFFF;

// Error codes of the XMS specification the store reports itself.
inline constexpr std::uint8_t kXmsErrorInvalidHandle = 0xA2;
inline constexpr std::uint8_t kXmsErrorInvalidOffset = 0xA4;

#pragma pack(push, 1)
// The XMS extended memory move structure (handle 0: conventional memory,
// the offset then a segment:offset far address).
struct xms_move {
    std::uint32_t length;
    std::uint16_t source_handle;
    std::uint32_t source_offset;
    std::uint16_t dest_handle;
    std::uint32_t dest_offset;
};
#pragma pack(pop)
static_assert(sizeof(xms_move) == 16);

struct xms_store {
    std::uint16_t handle;              // 0: no block
    std::uint8_t dirty;                // the buffer holds changes not copied back
    std::uint16_t window;              // window now in the buffer; kXmsNoWindow = none
    std::uint16_t records_per_window;  // kXmsRecordsPerWindow
    std::uint8_t* buffer;              // the window buffer in conventional memory
    xms_move* move;                    // reused for every copy, after the buffer
};

extern xms_store xms;
// The driver's entry point, from xms_get_entry.
extern pc::FarAddr xms_entry;

// Puts the store and the entry point back to their start values (without
// freeing anything).
void xms_store_reset();

// Detection.
int xms_present();
void xms_get_entry();
// XMS function 08h: the largest free block and the total free, in KB.
void xms_query_free(std::uint16_t* largest_kb, std::uint16_t* total_kb);
// Start-up: xms_in_use = wanted; with it set, detect the driver, fetch its
// entry point and the free memory, and clear xms_in_use when there is no
// driver or no free block. Installs the free-memory display's XMS query.
void xms_setup(std::uint8_t wanted);
// The free-memory display's query: nonzero with xms_in_use, and then the
// largest free block in KB.
int xms_free_memory_query(std::uint16_t* largest_kb);

// Per song.
void xms_store_init();
int xms_buffer_alloc();
void xms_buffer_free();
// Allocates whole windows for size bytes: 1, or 0 when the driver refuses.
int xms_alloc(std::uint32_t size);
void xms_free();

// Record access: 0, or an XMS error code. After a failed move the store has
// released its block and buffer, and every access fails without touching
// memory until the next allocation.
int xms_write_record(std::uint32_t index, const song_event* record);
int xms_read_record(std::uint32_t index, song_event* destination);
int xms_load_window(std::uint32_t window);
