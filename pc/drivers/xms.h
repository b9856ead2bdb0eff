// The XMS driver: extended memory above 1 MiB, found through INT 2Fh and
// used through a far-called entry point, with the functions and error codes
// of the XMS specification 2.0 (the version HIMEM.SYS of DOS 4/5 offers).
//
// What this driver provides:
//   - INT 2Fh AX=4300h (installation check) and AX=4310h (entry point).
//   - 00h version, 08h query free, 09h allocate, 0Ah free, 0Bh move,
//     0Ch/0Dh lock/unlock, 0Eh handle information, 0Fh reallocate.
//   - No high memory area: 00h reports none, 01h/02h fail with 90h.
//   - The A20 line stays off (conventional memory wraps at 1 MiB): 07h
//     reports it disabled, 03h..06h fail with 82h since it cannot change.
//   - No upper memory blocks: 10h fails with B1h, 11h with B2h.
//   - Anything else fails with 80h (not implemented).
// Every function answers AX = 1 on success, or AX = 0 with the error code
// in BL; on success BL is left alone unless the function returns data in it.
//
// Extended memory is allocated in 1 KB units, first fit from the bottom.
// Free space is the set of gaps between the live blocks, so neighbouring
// free space is always one piece (coalescing comes for free). A block of
// 0 KB is allowed: it takes a handle and no memory. The bytes themselves
// live in ExtendedMemory, which makes its 64 KB pages on first write, so a
// large and mostly unused extended memory costs little host memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pc/cpu/memory.h"
#include "pc/cpu/regs.h"

namespace pc {

// Function numbers, passed in AH.
enum class XmsFunction : std::uint8_t {
    kGetVersion = 0x00,
    kRequestHma = 0x01,
    kReleaseHma = 0x02,
    kGlobalEnableA20 = 0x03,
    kGlobalDisableA20 = 0x04,
    kLocalEnableA20 = 0x05,
    kLocalDisableA20 = 0x06,
    kQueryA20 = 0x07,
    kQueryFree = 0x08,
    kAllocate = 0x09,
    kFree = 0x0A,
    kMove = 0x0B,
    kLock = 0x0C,
    kUnlock = 0x0D,
    kHandleInfo = 0x0E,
    kReallocate = 0x0F,
    kRequestUmb = 0x10,
    kReleaseUmb = 0x11,
};

// Error codes returned in BL (all have bit 7 set).
enum class XmsError : std::uint8_t {
    kNone = 0x00,
    kNotImplemented = 0x80,
    kA20Error = 0x82,
    kNoHma = 0x90,
    kOutOfMemory = 0xA0,  // all extended memory is allocated (or not enough)
    kOutOfHandles = 0xA1,
    kInvalidHandle = 0xA2,
    kInvalidSourceHandle = 0xA3,
    kInvalidSourceOffset = 0xA4,
    kInvalidDestHandle = 0xA5,
    kInvalidDestOffset = 0xA6,
    kInvalidLength = 0xA7,
    kBlockNotLocked = 0xAA,
    kBlockLocked = 0xAB,
    kLockOverflow = 0xAC,
    kNoUmb = 0xB1,
    kInvalidUmb = 0xB2,
};

// The bytes of extended memory, addressed from 0 (= linear 1 MiB). Pages are
// made, zero-filled, on the first write to them; reading a page never
// written gives zeros. Ranges must lie inside size() (the driver checks).
class ExtendedMemory {
  public:
    static constexpr std::uint32_t kPageSize = 64 * 1024;

    explicit ExtendedMemory(std::uint32_t size);

    std::uint32_t size() const { return size_; }
    void read(std::uint32_t addr, std::uint8_t* dst, std::uint32_t n) const;
    void write(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n);
    // Copies n bytes from src to dst; overlapping ranges copy as memmove.
    void move(std::uint32_t dst, std::uint32_t src, std::uint32_t n);
    // Pages made so far (host memory in use is this times kPageSize).
    std::size_t resident_pages() const;

  private:
    std::uint32_t size_;
    std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
};

class XmsDriver {
  public:
    // Size of the handle table (HIMEM.SYS's default /NUMHANDLES=32).
    static constexpr std::size_t kHandleCount = 32;
    // XMS 2.0 reports sizes in KB in 16-bit registers: 64 MB - 1 KB at most.
    static constexpr unsigned kMaxExtendedKb = 0xFFFF;
    static constexpr std::uint16_t kXmsVersion = 0x0200;      // XMS 2.00
    static constexpr std::uint16_t kDriverRevision = 0x0100;  // our 1.00
    // Blocks are reported (by lock) at their linear address: extended
    // memory starts at 1 MiB, there being no HMA in front of it.
    static constexpr std::uint32_t kExtendedBase = 0x100000;
    static constexpr std::uint32_t kKb = 1024;
    static constexpr std::uint8_t kMaxLockCount = 0xFF;

    // INT 2Fh, multiplex number 43h (XMS).
    static constexpr std::uint16_t kInstallCheck = 0x4300;
    static constexpr std::uint16_t kGetEntryPoint = 0x4310;
    static constexpr std::uint8_t kInstalled = 0x80;

    // extended_kb 0 means no driver; sizes above kMaxExtendedKb are cut to
    // it. entry_point is the far address INT 2Fh 4310h hands out.
    XmsDriver(Memory& mem, unsigned extended_kb, FarAddr entry_point);

    bool installed() const { return extended_kb_ != 0; }
    unsigned extended_kb() const { return extended_kb_; }
    FarAddr entry_point() const { return entry_; }

    // INT 2Fh: answers 4300h and 4310h when installed and returns true;
    // returns false (registers untouched) for every other call, and for
    // these two when no driver is installed, so the caller can chain on.
    bool int2f(Regs& r);
    // The far-called entry point: function in AH.
    void call(Regs& r);

    const ExtendedMemory& extended() const { return ext_; }

  private:
    struct Handle {
        bool in_use = false;
        std::uint32_t start_kb = 0;
        std::uint32_t size_kb = 0;
        std::uint8_t locks = 0;
    };
    struct Extent {
        std::uint32_t start_kb;
        std::uint32_t size_kb;
    };
    // Where one side of a move is: conventional memory or extended memory.
    struct Place {
        bool conventional;
        std::uint32_t addr;
    };

    // Gaps between live blocks, lowest first; the block of handle `except`
    // counts as free (for reallocation).
    std::vector<Extent> free_extents(std::optional<std::size_t> except = std::nullopt) const;
    std::optional<std::uint32_t> first_fit(std::uint32_t size_kb,
                                           std::optional<std::size_t> except = std::nullopt) const;
    Handle* find_handle(std::uint16_t h);
    std::size_t free_handle_count() const;
    // Checks one side of a move and says where it is; `source` picks the
    // error codes (A3h/A4h for the source, A5h/A6h for the destination).
    XmsError resolve(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, bool source,
                     Place& out);

    void query_free(Regs& r) const;
    void allocate(Regs& r);
    void free_block(Regs& r);
    void move(Regs& r);
    void lock(Regs& r);
    void unlock(Regs& r);
    void handle_info(Regs& r);
    void reallocate(Regs& r);

    Memory& mem_;
    unsigned extended_kb_;
    FarAddr entry_;
    ExtendedMemory ext_;
    std::array<Handle, kHandleCount> handles_{};
};

}  // namespace pc
