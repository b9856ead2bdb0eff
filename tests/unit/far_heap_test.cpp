#include "pc/dos/far_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using pc::FarHeap;

// A small heap of 256 paragraphs (4 KB) at 1000h..1100h keeps the
// arithmetic in the tests readable.
class FarHeapTest : public ::testing::Test {
  protected:
    static constexpr std::uint16_t kFirst = 0x1000;
    static constexpr std::uint16_t kEnd = 0x1100;
    static constexpr std::uint32_t kTotal = (kEnd - kFirst) * 16;

    std::uint16_t seg_of(const void* p) const { return pc::far_seg(heap.far_address(p)); }

    pc::Memory mem;
    FarHeap heap{mem, kFirst, kEnd};
};

TEST_F(FarHeapTest, FreshHeapIsAllUntouched) {
    EXPECT_EQ(heap.total(), kTotal);
    EXPECT_EQ(heap.coreleft(), kTotal);
    EXPECT_EQ(heap.used_blocks(), 0u);
}

TEST_F(FarHeapTest, HeaderAndDataRoundUpToParagraphsTogether) {
    struct Case {
        std::uint32_t bytes;
        std::uint32_t paragraphs;
    };
    // 4 header bytes and the data: a 17-byte event node takes 32 bytes.
    for (const Case c : {Case{1, 1}, Case{12, 1}, Case{13, 2}, Case{17, 2}, Case{28, 2},
                         Case{29, 3}, Case{1000, 63}}) {
        pc::Memory m;
        FarHeap h(m, kFirst, kEnd);
        void* p = h.alloc(c.bytes);
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ(h.coreleft(), kTotal - c.paragraphs * 16) << c.bytes;
        // The data follows the header of a block at the heap start.
        EXPECT_EQ(h.far_address(p), pc::make_far(kFirst, 4)) << c.bytes;
    }
}

TEST_F(FarHeapTest, ZeroBytesAndHugeRequestsGiveNull) {
    EXPECT_EQ(heap.alloc(0), nullptr);
    EXPECT_EQ(heap.alloc(0xFFFFFFFFu), nullptr);  // must not wrap round to a small size
    EXPECT_EQ(heap.alloc(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(heap.coreleft(), kTotal);
}

TEST_F(FarHeapTest, LargestBlockThatFitsSucceedsOneParagraphMoreFails) {
    // Whole heap: everything after the header.
    EXPECT_EQ(heap.alloc(kTotal - 4 + 1), nullptr);
    void* all = heap.alloc(kTotal - 4);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(heap.coreleft(), 0u);
    EXPECT_EQ(heap.alloc(1), nullptr);
    heap.free(all);

    // The same at the top of a partly used heap.
    ASSERT_NE(heap.alloc(100), nullptr);
    const std::uint32_t left = heap.coreleft();
    EXPECT_EQ(heap.alloc(left - 4 + 1), nullptr);
    EXPECT_NE(heap.alloc(left - 4), nullptr);
    EXPECT_EQ(heap.coreleft(), 0u);
}

TEST_F(FarHeapTest, FirstFitReusesAHoleThatFitsAndPutsABiggerBlockAbove) {
    void* a = heap.alloc(160);  // 11 paragraphs
    void* b = heap.alloc(16);   // keeps the hole below the top
    heap.free(a);

    void* bigger = heap.alloc(176);  // 12 paragraphs: does not fit the hole
    EXPECT_GT(seg_of(bigger), seg_of(b));

    void* c = heap.alloc(120);  // 8 paragraphs: lowest hole, at its bottom
    EXPECT_EQ(c, a);
    void* d = heap.alloc(40);  // 3 paragraphs: exactly the rest of the hole
    EXPECT_EQ(seg_of(d), seg_of(a) + 8);
    EXPECT_LT(seg_of(d), seg_of(b));
    EXPECT_TRUE(heap.check());
}

TEST_F(FarHeapTest, FirstFitTakesTheLowestHoleNotTheBestOne) {
    void* low = heap.alloc(320);  // 21 paragraphs
    void* guard1 = heap.alloc(16);
    void* high = heap.alloc(48);  // 4 paragraphs: a better fit for 48 bytes
    void* guard2 = heap.alloc(16);
    heap.free(low);
    heap.free(high);
    EXPECT_EQ(heap.alloc(48), low);
    (void)guard1;
    (void)guard2;
}

TEST_F(FarHeapTest, FreedNeighboursCoalesceInEitherOrder) {
    for (bool lower_first : {true, false}) {
        pc::Memory m;
        FarHeap h(m, kFirst, kEnd);
        void* a = h.alloc(124);  // 8 paragraphs
        void* b = h.alloc(220);  // 14 paragraphs
        void* guard = h.alloc(16);
        h.free(lower_first ? a : b);
        h.free(lower_first ? b : a);
        // 22 paragraphs of hole: one header and the rest data.
        void* merged = h.alloc(22 * 16 - 4);
        EXPECT_EQ(merged, a) << lower_first;
        EXPECT_LT(h.far_address(merged), h.far_address(guard));
        EXPECT_TRUE(h.check());
    }
}

TEST_F(FarHeapTest, FreeingTheMiddleBlockMergesBothSides) {
    void* a = heap.alloc(16);  // 2 paragraphs each
    void* b = heap.alloc(16);
    void* c = heap.alloc(16);
    void* guard = heap.alloc(heap.coreleft() - 4);  // the rest of the heap
    heap.free(a);
    heap.free(c);
    EXPECT_EQ(heap.alloc(5 * 16), nullptr);  // 6 paragraphs fit neither hole...
    heap.free(b);
    void* merged = heap.alloc(5 * 16);  // ...until a, b and c are one hole
    EXPECT_EQ(merged, a);
    EXPECT_LT(seg_of(merged), seg_of(guard));
}

TEST_F(FarHeapTest, FragmentationDefeatsALargeBlockWhileSmallOnesFit) {
    std::vector<void*> blocks;
    while (void* p = heap.alloc(16)) blocks.push_back(p);  // 2 paragraphs each
    ASSERT_EQ(blocks.size(), 128u);
    for (std::size_t i = 0; i < blocks.size(); i += 2) heap.free(blocks[i]);
    // Half the heap is free, but only in 2-paragraph holes.
    EXPECT_EQ(heap.alloc(29), nullptr);
    EXPECT_EQ(heap.coreleft(), 0u);
    EXPECT_EQ(heap.alloc(16), blocks[0]);
    EXPECT_EQ(heap.alloc(1), blocks[2]);
}

TEST_F(FarHeapTest, CoreleftCountsOnlyTheSpaceAboveTheHighestBlock) {
    void* a = heap.alloc(124);  // 8 paragraphs
    EXPECT_EQ(heap.coreleft(), kTotal - 8 * 16);
    void* b = heap.alloc(124);
    EXPECT_EQ(heap.coreleft(), kTotal - 16 * 16);
    void* c = heap.alloc(124);
    EXPECT_EQ(heap.coreleft(), kTotal - 24 * 16);

    heap.free(a);  // below the top: farcoreleft does not see it
    EXPECT_EQ(heap.coreleft(), kTotal - 24 * 16);
    heap.free(c);  // the top block goes back
    EXPECT_EQ(heap.coreleft(), kTotal - 16 * 16);
    heap.free(b);  // the top block and the hole below it both go back
    EXPECT_EQ(heap.coreleft(), kTotal);
    EXPECT_EQ(heap.used_blocks(), 0u);
}

TEST_F(FarHeapTest, FreeOfAPointerThatIsNotALiveBlockIsIgnoredAndCounted) {
    void* a = heap.alloc(100);
    void* b = heap.alloc(100);
    heap.free(b);  // b is now untouched space
    int host_variable = 0;
    std::uint8_t* base = mem.data();
    const std::vector<void*> bad = {
        static_cast<std::uint8_t*>(a) + 16,  // inside a block
        static_cast<std::uint8_t*>(a) - 4,   // its header
        static_cast<std::uint8_t*>(a) + 12,  // the paragraph after its first
        static_cast<std::uint8_t*>(a) + 1,   // not where a block's data starts
        b,                                   // freed already
        base + 0x400,                        // conventional memory below the heap
        base + kEnd * 16 + 16,               // above the heap
        &host_variable,                      // not conventional memory at all
    };
    const std::uint32_t left = heap.coreleft();
    for (void* p : bad) heap.free(p);
    heap.free(nullptr);  // allowed, not counted
    EXPECT_EQ(heap.bad_frees(), bad.size());
    EXPECT_EQ(heap.used_blocks(), 1u);
    EXPECT_EQ(heap.coreleft(), left);
    EXPECT_TRUE(heap.check());
    heap.free(a);
    heap.free(a);  // double free
    EXPECT_EQ(heap.bad_frees(), bad.size() + 1);
    EXPECT_EQ(heap.coreleft(), kTotal);
}

TEST_F(FarHeapTest, HeadersAreInMemoryAndCheckFindsAnOverrun) {
    void* a = heap.alloc(16);
    void* b = heap.alloc(16);
    EXPECT_EQ(mem.peekw(kFirst, 0), 2);  // size of a in paragraphs
    EXPECT_EQ(mem.peekw(kFirst, 2), 0);  // a is the first block
    EXPECT_EQ(mem.peekw(kFirst + 2, 0), 2);
    EXPECT_EQ(mem.peekw(kFirst + 2, 2), kFirst);  // b's previous block is a
    EXPECT_EQ(pc::far_off(heap.far_address(b)), 4);
    EXPECT_TRUE(heap.check());
    std::memset(a, 0xEE, 28);  // all of a's two paragraphs: b is intact
    EXPECT_TRUE(heap.check());
    std::memset(a, 0xEE, 29);  // one byte into b's header
    EXPECT_FALSE(heap.check());
    heap.free(b);  // the allocator itself is not misled by the damage
    EXPECT_EQ(heap.coreleft(), kTotal - 2 * 16);
}

TEST_F(FarHeapTest, RandomAllocAndFreeKeepBlocksApartAndIntact) {
    struct Live {
        std::uint8_t* p;
        std::uint32_t bytes;
        std::uint8_t fill;
    };
    std::mt19937 rng(1234);
    std::vector<Live> live;
    std::uint8_t next_fill = 1;
    for (int step = 0; step < 4000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            const std::uint32_t bytes = 1 + rng() % 300;
            auto* p = static_cast<std::uint8_t*>(heap.alloc(bytes));
            if (p == nullptr) continue;
            std::memset(p, next_fill, bytes);
            live.push_back({p, bytes, next_fill});
            next_fill = static_cast<std::uint8_t>(next_fill % 250 + 1);
        } else {
            const std::size_t i = rng() % live.size();
            for (std::uint32_t k = 0; k < live[i].bytes; ++k) {
                ASSERT_EQ(live[i].p[k], live[i].fill) << "block overwritten at step " << step;
            }
            heap.free(live[i].p);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        }
        ASSERT_TRUE(heap.check()) << step;
        ASSERT_EQ(heap.used_blocks(), live.size());
    }
    for (const Live& l : live) heap.free(l.p);
    EXPECT_EQ(heap.coreleft(), kTotal);
    EXPECT_EQ(heap.bad_frees(), 0u);
}

TEST_F(FarHeapTest, FarAddressAndFarPointerRoundTrip) {
    void* p = heap.alloc(40);
    const pc::FarAddr a = heap.far_address(p);
    EXPECT_EQ(a, pc::make_far(kFirst, 4));
    EXPECT_EQ(heap.far_pointer(a), p);

    // Any seg:off naming the same byte gives the same pointer; the far
    // address of a pointer comes back normalised.
    void* q = heap.far_pointer(pc::make_far(kFirst, 0x0123));
    EXPECT_EQ(q, static_cast<std::uint8_t*>(p) + 0x11F);
    EXPECT_EQ(heap.far_address(q), pc::make_far(kFirst + 0x12, 0x3));

    EXPECT_EQ(heap.far_pointer(pc::make_far(0xFFFF, 0x0010)), mem.data());  // 1 MiB wraps to 0
    EXPECT_EQ(heap.far_address(nullptr), 0u);
    int host_variable = 0;
    EXPECT_EQ(heap.far_address(&host_variable), 0u);
}

TEST_F(FarHeapTest, ARecordCostsItsDosSizeWhereverItsHostLayoutLives) {
    struct Case {
        const char* name;
        std::uint32_t dos_bytes;
        std::size_t host_bytes, host_align;
        bool in_block;
    };
    const Case cases[] = {
        {"host layout fits", 24, 24, 4, true},
        {"host layout larger", 23, 32, 4, false},
        {"host layout more aligned", 24, 24, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Memory m;
        FarHeap h(m, kFirst, kEnd);
        void* p = h.alloc_record(c.dos_bytes, c.host_bytes, c.host_align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(h.coreleft(), kTotal - 2 * 16);  // 4 + 23 or 24 bytes: two paragraphs
        EXPECT_EQ(h.used_blocks(), 1u);
        EXPECT_EQ(h.host_records(), c.in_block ? 0u : 1u);
        EXPECT_EQ(h.far_address(p) == pc::make_far(kFirst, 4), c.in_block);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.host_align, 0u);
        std::memset(p, 0xEE, c.host_bytes);  // the whole host layout is the record's own
        // The block is taken whoever holds it: the next one goes above it.
        void* next = h.alloc(1);
        EXPECT_EQ(h.far_address(next), pc::make_far(kFirst + 2, 4));
        EXPECT_TRUE(h.check());
        h.free(next);
        h.free(p);
        EXPECT_EQ(h.coreleft(), kTotal);
        EXPECT_EQ(h.host_records(), 0u);
        h.free(p);  // double free
        EXPECT_EQ(h.bad_frees(), 1u);
    }
}

TEST_F(FarHeapTest, ARecordTheHeapCannotHoldIsNotMadeOnTheHost) {
    void* all = heap.alloc(kTotal - 4);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(heap.alloc_record(8, 64, 8), nullptr);
    EXPECT_EQ(heap.host_records(), 0u);
    heap.free(all);
    // A host-side record still held when the heap goes is released with it
    // (the leak checker of the sanitizer build sees it otherwise).
    EXPECT_NE(heap.alloc_record(8, 64, 8), nullptr);
    EXPECT_EQ(heap.host_records(), 1u);
}

TEST(FarHeapConventionalKb, HeapEndsAtTheConventionalMemorySize) {
    struct Case {
        unsigned kb;
        std::uint32_t total;
    };
    for (const Case c : {Case{640, 512 * 1024}, Case{256, 128 * 1024}, Case{129, 1024},
                         Case{128, 0}, Case{64, 0}}) {
        pc::Memory mem;
        FarHeap heap = FarHeap::for_conventional_kb(mem, c.kb);
        EXPECT_EQ(heap.total(), c.total) << c.kb;
        EXPECT_EQ(heap.coreleft(), c.total) << c.kb;
        EXPECT_EQ(heap.first_segment(), FarHeap::kDefaultFirstSegment) << c.kb;
        if (c.total == 0) {
            EXPECT_EQ(heap.alloc(1), nullptr) << c.kb;
        }
    }
}

TEST(FarHeapConventionalKb, SmallHeapRunsOutWhereTheDefaultDoesNot) {
    pc::Memory mem;
    FarHeap small = FarHeap::for_conventional_kb(mem, 144);  // 16 KB of heap
    EXPECT_NE(small.alloc(8 * 1024), nullptr);
    EXPECT_EQ(small.alloc(8 * 1024), nullptr);
    pc::Memory mem2;
    FarHeap full = FarHeap::for_conventional_kb(mem2, FarHeap::kDefaultConventionalKb);
    EXPECT_EQ(full.end_segment(), FarHeap::kDefaultEndSegment);
    EXPECT_NE(full.alloc(400 * 1024), nullptr);
}

TEST(FarHeapConventionalKb, SizesOutsideTheRangeAreRefused) {
    pc::Memory mem;
    EXPECT_THROW(FarHeap::for_conventional_kb(mem, 63), std::invalid_argument);
    EXPECT_THROW(FarHeap::for_conventional_kb(mem, 641), std::invalid_argument);
    EXPECT_THROW(FarHeap::for_conventional_kb(mem, 0), std::invalid_argument);
}

}  // namespace
