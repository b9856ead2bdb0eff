// The far heap of the DOS C runtime: farmalloc, farfree and farcoreleft on
// a range of paragraphs of conventional memory.
//
// Layout, as the DOS compilers' far heaps kept it:
//   - The heap occupies paragraphs [first_segment, end_segment). Below a
//     moving top, the space is a chain of blocks; above the top it is
//     untouched and is what farcoreleft reports.
//   - Every block starts on a paragraph with a 4-byte header; the caller's
//     data follows it at once, so a block at segment S hands out the far
//     address S:0004.
//   - A request of n bytes takes ceil((n + 4) / 16) paragraphs: header and
//     data rounded up together (a 17-byte event node costs 32 bytes). 0
//     bytes, or a request that no free block and not the untouched area can
//     hold, gives nullptr.
//   - Allocation is first fit from the bottom: the lowest free block big
//     enough is split, the caller gets its lower part and the rest stays a
//     free block (even a lone paragraph, which only becomes useful again
//     when it merges with a neighbour). Only when no free block fits is the
//     block carved from the untouched area at the top.
//   - Freeing merges the block with free neighbours; a free block that ends
//     at the top goes back to the untouched area, so farcoreleft rises
//     only when the highest allocated block is freed.
//
// Header written into memory (little-endian words):
//   +0 size of the block in paragraphs, header included
//   +2 link: segment of the previous block in the chain (0 for the first)
// Whether a block is free, and all the rest of the allocator's bookkeeping,
// is kept on the host side and never read back from memory: a program that
// writes past the end of a block overwrites the next header as on the PC,
// but cannot steer the allocator into the rest of memory. check() compares
// the headers with the bookkeeping and so finds such overruns (as
// farheapcheck does).
//
// Records: the programs' structures are sized as the DOS program sees them
// (16-bit ints, 4-byte far pointers, byte packing), so that what they cost
// does not depend on the host. alloc_record takes that DOS size from the
// heap; a record whose host layout fits in it (no larger, and no more
// aligned than the block's data is on the host) lives in its block, any
// other lives on the host beside a block of the DOS size that stays
// reserved until the record is freed. Such a record has no far address:
// the programs reach their host-side records only by host pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

#include "pc/cpu/memory.h"

namespace pc {

class FarHeap {
  public:
    static constexpr std::uint32_t kParagraph = 16;
    // 128 KB below the heap for DOS, the environment and the program image.
    static constexpr std::uint16_t kDefaultFirstSegment = 0x2000;
    // 640 KB of conventional memory end at A000h, where video memory starts.
    static constexpr std::uint16_t kDefaultEndSegment = 0xA000;
    // Limits of the ZELTAN_CONV_KB setting: the smallest PC had 64 KB, and
    // conventional memory cannot reach past video memory.
    static constexpr unsigned kMinConventionalKb = 64;
    static constexpr unsigned kMaxConventionalKb = 640;
    static constexpr unsigned kDefaultConventionalKb = 640;

    // Bytes of a block's header; the data of a block starts this far into
    // its first paragraph.
    static constexpr std::uint32_t kHeaderBytes = 4;

    FarHeap(Memory& mem, std::uint16_t first_segment = kDefaultFirstSegment,
            std::uint16_t end_segment = kDefaultEndSegment);
    ~FarHeap();
    FarHeap(FarHeap&& other) noexcept;
    FarHeap(const FarHeap&) = delete;
    FarHeap& operator=(const FarHeap&) = delete;
    FarHeap& operator=(FarHeap&&) = delete;

    // The heap of a machine with kb KB of conventional memory: it ends at
    // kb * 64 paragraphs and starts at kDefaultFirstSegment (a kb at or below
    // the heap start gives a heap of 0 bytes). Throws std::invalid_argument
    // for a kb outside [kMinConventionalKb, kMaxConventionalKb].
    static FarHeap for_conventional_kb(Memory& mem, unsigned kb);

    // farmalloc: a host pointer to the data of a new block in conventional
    // memory, or nullptr.
    void* alloc(std::uint32_t bytes);
    // A record of dos_bytes on the heap whose host layout takes host_bytes
    // aligned to host_align (see Records above), or nullptr.
    void* alloc_record(std::uint32_t dos_bytes, std::size_t host_bytes, std::size_t host_align);
    // farfree: nullptr is ignored; a pointer that is not the data of a live
    // block or a live record is ignored and counted in bad_frees().
    void free(void* p);
    // farcoreleft: bytes between the highest allocated block and the end of
    // the heap. Free blocks below the highest allocated one do not count.
    std::uint32_t coreleft() const;
    // Size of the whole heap in bytes.
    std::uint32_t total() const;

    // Far address of a pointer into conventional memory, normalised to an
    // offset below 16; 0000:0000 for nullptr or a pointer outside it.
    FarAddr far_address(const void* p) const;
    // Host pointer of a far address (linear address wrapping at 1 MiB).
    void* far_pointer(FarAddr a);

    std::uint16_t first_segment() const { return first_; }
    std::uint16_t end_segment() const { return end_; }
    // Number of blocks now allocated.
    std::size_t used_blocks() const { return used_count_; }
    // Number of live records kept on the host side.
    std::size_t host_records() const { return host_records_.size(); }
    // Number of free() calls with a pointer that was not a live block.
    std::uint32_t bad_frees() const { return bad_frees_; }
    // The size of the first request that found no room (0: none did).
    std::uint32_t first_refused() const { return first_refused_; }
    // True when every header in memory matches the allocator's bookkeeping.
    bool check() const;

  private:
    struct Block {
        std::uint16_t paragraphs;
        bool used;
    };
    using BlockMap = std::map<std::uint16_t, Block>;  // by start segment

    struct HostRecord {
        void* block;  // the block of the DOS size it holds reserved
        std::size_t align;
    };
    void free_block(void* p);
    void write_header(BlockMap::const_iterator it);
    void write_header_of_next(BlockMap::const_iterator it);
    std::uint16_t prev_segment(BlockMap::const_iterator it) const;
    void* refuse(std::uint32_t bytes);

    Memory& mem_;
    std::uint8_t* base_;
    std::uint16_t first_;
    std::uint16_t end_;
    std::uint16_t top_;             // first paragraph of the untouched area
    BlockMap blocks_;               // every block in [first_, top_)
    std::set<std::uint16_t> free_;  // start segments of the free ones
    std::unordered_map<void*, HostRecord> host_records_;
    std::size_t used_count_ = 0;
    std::uint32_t bad_frees_ = 0;
    std::uint32_t first_refused_ = 0;
};

}  // namespace pc
