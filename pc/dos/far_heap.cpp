/*
 * Carves caller blocks out of a range of emulated memory, tracking them in a map ordered by start
 * segment, a set of the free segments and a top mark. Allocation takes the lowest fitting free
 * block or else raises the top; freeing merges neighbours and may lower it. The three must change
 * together, since the map tiles the space below the top without gaps. Headers in memory are a copy
 * derived from the map, so they are written only after the map has changed. Records unsuited to a
 * block live in host memory, keyed by their host pointer.
 */
#include "pc/dos/far_heap.h"

#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace pc {

namespace {

// Offsets of the header words at the start of a block.
constexpr std::uint16_t kHeaderSize = 0;
constexpr std::uint16_t kHeaderLink = 2;

std::uint32_t linear_of_segment(std::uint16_t seg) {
    return static_cast<std::uint32_t>(seg) * FarHeap::kParagraph;
}

}  // namespace

// An end below the start is raised to the start, so the heap is merely empty and the differences
// taken from end_ elsewhere cannot go negative.
FarHeap::FarHeap(Memory& mem, std::uint16_t first_segment, std::uint16_t end_segment)
    : mem_(mem),
      base_(mem.data()),
      first_(first_segment),
      end_(end_segment < first_segment ? first_segment : end_segment),
      top_(first_segment) {}

FarHeap::FarHeap(FarHeap&& other) noexcept
    : mem_(other.mem_),
      base_(other.base_),
      first_(other.first_),
      end_(other.end_),
      top_(other.top_),
      blocks_(std::move(other.blocks_)),
      free_(std::move(other.free_)),
      host_records_(std::move(other.host_records_)),
      used_count_(other.used_count_),
      bad_frees_(other.bad_frees_) {
    // A moved-from map is only guaranteed to be valid, not empty; clearing it keeps the other
    // destructor from deleting the same host records again.
    other.host_records_.clear();
}

// Only host-side records are owned here; the blocks lie in mem_, which is held by reference and
// outlives the heap.
FarHeap::~FarHeap() {
    for (auto& [host, record] : host_records_)
        ::operator delete (host, std::align_val_t{record.align});
}

FarHeap FarHeap::for_conventional_kb(Memory& mem, unsigned kb) {
    if (kb < kMinConventionalKb || kb > kMaxConventionalKb) {
        throw std::invalid_argument("conventional memory of " + std::to_string(kb) +
                                    " KB is outside " + std::to_string(kMinConventionalKb) + ".." +
                                    std::to_string(kMaxConventionalKb) + " KB");
    }
    // 64 paragraphs of 16 bytes to the KB.
    const auto end = static_cast<std::uint16_t>(kb * 64);
    return FarHeap(mem, kDefaultFirstSegment, end);
}

void* FarHeap::alloc(std::uint32_t bytes) {
    // Returns without going through refuse(), so a zero-byte request never counts as the first
    // refused one.
    if (bytes == 0) return nullptr;
    // Header and data rounded up to paragraphs together; in 64 bits so that
    // a request near 4 GB cannot wrap round to a small one.
    const std::uint64_t want =
        (static_cast<std::uint64_t>(bytes) + kHeaderBytes + kParagraph - 1) / kParagraph;
    // Must precede the narrowing to 16 bits, which would turn a huge request into a small one.
    if (want > static_cast<std::uint64_t>(end_ - first_)) return refuse(bytes);
    const auto paragraphs = static_cast<std::uint16_t>(want);

    // The set iterates in ascending order, which makes this first fit from the bottom. Erasing
    // from it inside the loop is fine because that path always returns.
    for (std::uint16_t seg : free_) {
        auto it = blocks_.find(seg);
        if (it->second.paragraphs < paragraphs) continue;
        free_.erase(seg);
        // Taken before the entry is overwritten: a free block of 5 paragraphs at 2000h asked for 2
        // leaves 3, starting at 2002h.
        const std::uint16_t rest = static_cast<std::uint16_t>(it->second.paragraphs - paragraphs);
        it->second = Block{paragraphs, true};
        write_header(it);
        if (rest > 0) {
            auto rest_it = blocks_.emplace_hint(
                std::next(it), static_cast<std::uint16_t>(seg + paragraphs), Block{rest, false});
            free_.insert(rest_it->first);
            write_header(rest_it);
            // The block after the remainder used to link to seg and must now link to the
            // remainder. Without a split its link stays right.
            write_header_of_next(rest_it);
        }
        ++used_count_;
        return base_ + linear_of_segment(seg) + kHeaderBytes;
    }

    if (end_ - top_ < paragraphs) return refuse(bytes);
    const std::uint16_t seg = top_;
    auto it = blocks_.emplace_hint(blocks_.end(), seg, Block{paragraphs, true});
    top_ = static_cast<std::uint16_t>(top_ + paragraphs);
    write_header(it);
    ++used_count_;
    return base_ + linear_of_segment(seg) + kHeaderBytes;
}

void* FarHeap::alloc_record(std::uint32_t dos_bytes, std::size_t host_bytes,
                            std::size_t host_align) {
    void* block = alloc(dos_bytes);
    if (block == nullptr) return nullptr;
    // The data of a block is only as aligned as 4 bytes into a paragraph of
    // the memory array makes it.
    if (host_bytes <= dos_bytes && reinterpret_cast<std::uintptr_t>(block) % host_align == 0) {
        return block;
    }
    // The DOS block stays allocated beside the host copy, so the record still costs its DOS size.
    // If the host has no room, the block is given back.
    void* host = ::operator new (host_bytes, std::align_val_t{host_align}, std::nothrow);
    if (host == nullptr) {
        free_block(block);
        return nullptr;
    }
    host_records_.emplace(host, HostRecord{block, host_align});
    return host;
}

void* FarHeap::refuse(std::uint32_t bytes) {
    if (!first_refused_) first_refused_ = bytes;
    return nullptr;
}

void FarHeap::free(void* p) {
    if (p == nullptr) return;
    // Host records are looked up first, because their pointers lie outside the memory array and
    // free_block would count them as bad.
    auto record = host_records_.find(p);
    if (record != host_records_.end()) {
        free_block(record->second.block);
        ::operator delete (p, std::align_val_t{record->second.align});
        host_records_.erase(record);
        return;
    }
    free_block(p);
}

void FarHeap::free_block(void* p) {
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(base_);
    // A live block's data starts just after the header of a used block.
    if (addr < base || addr - base >= Memory::kSize || (addr - base) % kParagraph != kHeaderBytes) {
        ++bad_frees_;
        return;
    }
    const auto seg = static_cast<std::uint32_t>((addr - base) / kParagraph);
    if (seg < first_ || seg >= top_) {
        ++bad_frees_;
        return;
    }
    // Catches pointers into the middle of a block and second frees: a freed block is marked
    // unused, merged into the one before it or gone from the map.
    auto it = blocks_.find(static_cast<std::uint16_t>(seg));
    if (it == blocks_.end() || !it->second.used) {
        ++bad_frees_;
        return;
    }

    it->second.used = false;
    --used_count_;
    auto next = std::next(it);
    // One step each way is enough, as earlier frees have already merged adjacent free blocks.
    if (next != blocks_.end() && !next->second.used) {
        it->second.paragraphs =
            static_cast<std::uint16_t>(it->second.paragraphs + next->second.paragraphs);
        free_.erase(next->first);
        blocks_.erase(next);
    }
    if (it != blocks_.begin()) {
        auto prev = std::prev(it);
        if (!prev->second.used) {
            prev->second.paragraphs =
                static_cast<std::uint16_t>(prev->second.paragraphs + it->second.paragraphs);
            blocks_.erase(it);
            it = prev;
        }
    }
    if (std::next(it) == blocks_.end()) {
        // The free block reaches the top: give it back to the untouched area.
        top_ = it->first;
        // Needed when the block was merged into a free predecessor, whose segment is still in the
        // set. With free 2000h (2 paragraphs) and the last block 2002h (3) freed, top_ falls to
        // 2000h.
        free_.erase(it->first);
        blocks_.erase(it);
        return;
    }
    free_.insert(it->first);
    write_header(it);
    // After a merge the following block may still link to a segment that no longer starts a block.
    write_header_of_next(it);
}

std::uint32_t FarHeap::coreleft() const {
    return static_cast<std::uint32_t>(end_ - top_) * kParagraph;
}

std::uint32_t FarHeap::total() const {
    return static_cast<std::uint32_t>(end_ - first_) * kParagraph;
}

FarAddr FarHeap::far_address(const void* p) const {
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(base_);
    // The lower bound is tested before subtracting, since the unsigned difference would wrap.
    // Offset 20014h, for example, becomes 2001:0004.
    if (p == nullptr || addr < base || addr - base >= Memory::kSize) return 0;
    const auto lin = static_cast<std::uint32_t>(addr - base);
    return make_far(static_cast<std::uint16_t>(lin / kParagraph),
                    static_cast<std::uint16_t>(lin % kParagraph));
}

void* FarHeap::far_pointer(FarAddr a) {
    return base_ + linear(a);
}

bool FarHeap::check() const {
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        const std::uint16_t seg = it->first;
        if (mem_.peekw(seg, kHeaderSize) != it->second.paragraphs ||
            mem_.peekw(seg, kHeaderLink) != prev_segment(it)) {
            return false;
        }
    }
    return true;
}

std::uint16_t FarHeap::prev_segment(BlockMap::const_iterator it) const {
    return it == blocks_.begin() ? 0 : std::prev(it)->first;
}

// Both words come from the map, so the block and its predecessor must already be in their final
// state there.
void FarHeap::write_header(BlockMap::const_iterator it) {
    const std::uint16_t seg = it->first;
    mem_.pokew(seg, kHeaderSize, it->second.paragraphs);
    mem_.pokew(seg, kHeaderLink, prev_segment(it));
}

void FarHeap::write_header_of_next(BlockMap::const_iterator it) {
    auto next = std::next(it);
    if (next != blocks_.end()) write_header(next);
}

}  // namespace pc
