// The far heap of the DOS C runtime: farmalloc, farfree and farcoreleft on
// a range of paragraphs of conventional memory.
//
// Layout, as the DOS compilers' far heaps keep it:
//   - The heap occupies paragraphs [first_segment, end_segment). Below a
//     moving top, the space is a chain of blocks; above the top it is
//     untouched and is what farcoreleft reports.
//   - Every block starts on a paragraph and begins with a one-paragraph
//     header; the caller's data starts on the next paragraph, so a block
//     at segment S hands out the far address (S+1):0000.
//   - A request of n bytes takes ceil(n / 16) + 1 paragraphs: the data
//     rounded up to whole paragraphs plus the header. 0 bytes, or a request
//     that no free block and not the untouched area can hold, gives nullptr.
//   - Allocation is first fit from the bottom: the lowest free block big
//     enough is split, the caller gets its lower part and the rest stays a
//     free block (even a lone header paragraph, which only becomes useful
//     again when it merges with a neighbour). Only when no free block fits
//     is the block carved from the untouched area at the top.
//   - Freeing merges the block with free neighbours; a free block that ends
//     at the top goes back to the untouched area, so farcoreleft rises
//     only when the highest allocated block is freed.
//
// Header paragraph written into memory (little-endian words):
//   +0 size of the block in paragraphs, header included
//   +2 segment of the previous block in the chain (0 for the first)
//   +4 state: kHeaderFree or kHeaderUsed
//   +6 signature kHeaderSignature; +8..+15 zero
// The allocator's own bookkeeping is kept on the host side and never read
// back from these headers: a program that writes past the end of a block
// overwrites the next header as on the PC, but cannot steer the allocator
// into the rest of memory. check() compares the headers with the
// bookkeeping and so finds such overruns (as farheapcheck does).
#pragma once

#include <cstdint>
#include <map>
#include <set>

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

    static constexpr std::uint16_t kHeaderFree = 0x0000;
    static constexpr std::uint16_t kHeaderUsed = 0x0001;
    static constexpr std::uint16_t kHeaderSignature = 0x4846;  // "FH"

    FarHeap(Memory& mem, std::uint16_t first_segment = kDefaultFirstSegment,
            std::uint16_t end_segment = kDefaultEndSegment);

    // The heap of a machine with kb KB of conventional memory: it ends at
    // kb * 64 paragraphs and starts at kDefaultFirstSegment (a kb at or below
    // the heap start gives a heap of 0 bytes). Throws std::invalid_argument
    // for a kb outside [kMinConventionalKb, kMaxConventionalKb].
    static FarHeap for_conventional_kb(Memory& mem, unsigned kb);

    // farmalloc: a paragraph-aligned host pointer into conventional memory,
    // or nullptr.
    void* alloc(std::uint32_t bytes);
    // farfree: nullptr is ignored; a pointer that is not the data of a live
    // block is ignored and counted in bad_frees().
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
    std::size_t used_count_ = 0;
    std::uint32_t bad_frees_ = 0;
    std::uint32_t first_refused_ = 0;
};

}  // namespace pc
