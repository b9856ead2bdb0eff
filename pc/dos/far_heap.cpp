#include "pc/dos/far_heap.h"

#include <iterator>
#include <stdexcept>
#include <string>

namespace pc {

namespace {

// Offsets of the header words inside a block's first paragraph.
constexpr std::uint16_t kHeaderSize = 0;
constexpr std::uint16_t kHeaderPrev = 2;
constexpr std::uint16_t kHeaderState = 4;
constexpr std::uint16_t kHeaderSig = 6;

std::uint32_t linear_of_segment(std::uint16_t seg) {
    return static_cast<std::uint32_t>(seg) * FarHeap::kParagraph;
}

}  // namespace

FarHeap::FarHeap(Memory& mem, std::uint16_t first_segment, std::uint16_t end_segment)
    : mem_(mem),
      base_(mem.data()),
      first_(first_segment),
      end_(end_segment < first_segment ? first_segment : end_segment),
      top_(first_segment) {}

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
    if (bytes == 0) return nullptr;
    // Data rounded up to paragraphs, plus the header paragraph; in 64 bits
    // so that a request near 4 GB cannot wrap round to a small one.
    const std::uint64_t want =
        (static_cast<std::uint64_t>(bytes) + kParagraph - 1) / kParagraph + 1;
    if (want > static_cast<std::uint64_t>(end_ - first_)) return refuse(bytes);
    const auto paragraphs = static_cast<std::uint16_t>(want);

    for (std::uint16_t seg : free_) {
        auto it = blocks_.find(seg);
        if (it->second.paragraphs < paragraphs) continue;
        free_.erase(seg);
        const std::uint16_t rest = static_cast<std::uint16_t>(it->second.paragraphs - paragraphs);
        it->second = Block{paragraphs, true};
        write_header(it);
        if (rest > 0) {
            auto rest_it = blocks_.emplace_hint(
                std::next(it), static_cast<std::uint16_t>(seg + paragraphs), Block{rest, false});
            free_.insert(rest_it->first);
            write_header(rest_it);
            write_header_of_next(rest_it);
        }
        ++used_count_;
        return base_ + linear_of_segment(static_cast<std::uint16_t>(seg + 1));
    }

    if (end_ - top_ < paragraphs) return refuse(bytes);
    const std::uint16_t seg = top_;
    auto it = blocks_.emplace_hint(blocks_.end(), seg, Block{paragraphs, true});
    top_ = static_cast<std::uint16_t>(top_ + paragraphs);
    write_header(it);
    ++used_count_;
    return base_ + linear_of_segment(static_cast<std::uint16_t>(seg + 1));
}

void* FarHeap::refuse(std::uint32_t bytes) {
    if (!first_refused_) first_refused_ = bytes;
    return nullptr;
}

void FarHeap::free(void* p) {
    if (p == nullptr) return;
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(base_);
    // A live block's data starts on a paragraph inside the heap, one
    // paragraph above a used block's header.
    if (addr < base || addr - base >= Memory::kSize || (addr - base) % kParagraph != 0) {
        ++bad_frees_;
        return;
    }
    const auto data_seg = static_cast<std::uint32_t>((addr - base) / kParagraph);
    if (data_seg <= first_ || data_seg > top_) {
        ++bad_frees_;
        return;
    }
    auto it = blocks_.find(static_cast<std::uint16_t>(data_seg - 1));
    if (it == blocks_.end() || !it->second.used) {
        ++bad_frees_;
        return;
    }

    it->second.used = false;
    --used_count_;
    auto next = std::next(it);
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
        free_.erase(it->first);
        blocks_.erase(it);
        return;
    }
    free_.insert(it->first);
    write_header(it);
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
            mem_.peekw(seg, kHeaderPrev) != prev_segment(it) ||
            mem_.peekw(seg, kHeaderState) != (it->second.used ? kHeaderUsed : kHeaderFree) ||
            mem_.peekw(seg, kHeaderSig) != kHeaderSignature) {
            return false;
        }
    }
    return true;
}

std::uint16_t FarHeap::prev_segment(BlockMap::const_iterator it) const {
    return it == blocks_.begin() ? 0 : std::prev(it)->first;
}

void FarHeap::write_header(BlockMap::const_iterator it) {
    const std::uint16_t seg = it->first;
    mem_.pokew(seg, kHeaderSize, it->second.paragraphs);
    mem_.pokew(seg, kHeaderPrev, prev_segment(it));
    mem_.pokew(seg, kHeaderState, it->second.used ? kHeaderUsed : kHeaderFree);
    mem_.pokew(seg, kHeaderSig, kHeaderSignature);
    for (std::uint16_t off = kHeaderSig + 2; off < kParagraph; off += 2) mem_.pokew(seg, off, 0);
}

void FarHeap::write_header_of_next(BlockMap::const_iterator it) {
    auto next = std::next(it);
    if (next != blocks_.end()) write_header(next);
}

}  // namespace pc
