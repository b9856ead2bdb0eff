// The XMS event store: where records land in the block, window write-back,
// block sizes for a song, failure handling, and a large song then a small one.
#include <string>
#include <vector>

#include "song_fixture.h"

namespace {

using testing_song::Bytes;
using testing_song::SongTest;

class SongXmsStore : public SongTest {
  protected:
    SongXmsStore() {
        xms_setup(1);
        EXPECT_EQ(xms_buffer_alloc(), 1);
    }
    ~SongXmsStore() override { xms_free(); }

    static song_event record(std::uint32_t i) {
        song_event e{};
        e.track = static_cast<std::uint8_t>(i % 18);
        e.time = i * 7 + 1;
        e.delay[0] = static_cast<std::uint16_t>(i);
        e.delay[1] = static_cast<std::uint16_t>(i >> 16);
        e.length = 3;
        e.message[0] = 0x11;
        e.message[1] = 0x22;
        e.message[2] = 0x90;
        return e;
    }
    static Bytes bytes_of(const song_event& e) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&e);
        return Bytes(p, p + 13);
    }
};

TEST_F(SongXmsStore, RecordsLandByWindowAndOffset) {
    ASSERT_EQ(xms_alloc(60 * 16384), 1);
    struct Case {
        std::uint32_t index;
        std::uint32_t block_offset;
    };
    const Case cases[] = {
        {0, 0},
        {1259, 16367},  // last record of window 0
        {1260, 16384},  // first of window 1
        {2519, 16384 + 16367},
        {70000, 55 * 16384 + (70000 - 55 * 1260) * 13},  // above 65535: full 32-bit index
    };
    for (const Case& c : cases) {
        song_event e = record(c.index);
        ASSERT_EQ(xms_write_record(c.index, &e), 0) << c.index;
    }
    ASSERT_EQ(xms_load_window(0), 0);  // the last window goes back to the block
    for (const Case& c : cases) {
        EXPECT_EQ(block_bytes(c.block_offset, 13), bytes_of(record(c.index))) << c.index;
        song_event back{};
        ASSERT_EQ(xms_read_record(c.index, &back), 0);
        EXPECT_EQ(bytes_of(back), bytes_of(record(c.index))) << c.index;
    }
    // The 4 unused bytes at the end of a window stay untouched.
    EXPECT_EQ(block_bytes(16380, 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(SongXmsStore, OnlyAWrittenWindowIsCopiedBack) {
    ASSERT_EQ(xms_alloc(2 * 16384), 1);
    song_event e = record(5);
    ASSERT_EQ(xms_write_record(5, &e), 0);
    EXPECT_EQ(block_bytes(5 * 13, 13), Bytes(13, 0));  // still only in the buffer
    ASSERT_EQ(xms_read_record(1260, &e), 0);           // another window: written back
    EXPECT_EQ(block_bytes(5 * 13, 13), bytes_of(record(5)));
    EXPECT_EQ(xms.dirty, 0);
    // Read-only use of window 1 does not write it back over a change made
    // to the block meanwhile.
    Bytes marker(13, 0x5A);
    std::uint32_t base = block_address();
    const_cast<pc::ExtendedMemory&>(m().xms()->extended()).write(base + 16384, marker.data(), 13);
    ASSERT_EQ(xms_read_record(0, &e), 0);
    EXPECT_EQ(block_bytes(16384, 13), marker);
}

TEST_F(SongXmsStore, AFailedMoveReleasesTheStore) {
    const std::uint32_t left_with_buffer = pc::farcoreleft();
    ASSERT_EQ(xms_alloc(2 * 16384), 1);
    song_event e = record(1);
    ASSERT_EQ(xms_write_record(1, &e), 0);
    // The block disappears behind the store's back.
    pc::Regs r;
    r.set_ah(0x0A);
    r.dx = xms.handle;
    pc::far_call(xms_entry, r);
    ASSERT_EQ(r.ax, 1);
    EXPECT_EQ(xms_read_record(1260, &e), 0xA5);  // write-back: invalid destination handle
    EXPECT_EQ(xms.buffer, nullptr);
    EXPECT_GT(pc::farcoreleft(), left_with_buffer);
    EXPECT_EQ(xms.window, kXmsNoWindow);
    // From then on every access fails without touching memory.
    song_event untouched = record(99);
    EXPECT_NE(xms_read_record(0, &untouched), 0);
    EXPECT_EQ(bytes_of(untouched), bytes_of(record(99)));
    EXPECT_NE(xms_write_record(0, &untouched), 0);
}

TEST_F(SongXmsStore, AllocationIsInWholeWindows) {
    struct Case {
        std::uint32_t bytes;
        std::uint16_t kb;
    };
    const Case cases[] = {{0, 0}, {1, 16}, {16384, 16}, {16385, 32}, {5 * 16384, 80}};
    const std::uint16_t free_kb = largest_free_kb();
    for (const Case& c : cases) {
        ASSERT_EQ(xms_alloc(c.bytes), 1) << c.bytes;
        EXPECT_EQ(block_kb(), c.kb) << c.bytes;
        EXPECT_EQ(largest_free_kb(), free_kb - c.kb) << c.bytes;
        pc::Regs r;
        r.set_ah(0x0A);
        r.dx = xms.handle;
        pc::far_call(xms_entry, r);
    }
    EXPECT_EQ(xms_alloc(0xFFFFFFFFu), 0);  // more than XMS 2.0 can give
}

class SongXmsSongs : public SongTest {
  protected:
    SongXmsSongs() { xms_setup(1); }
    ~SongXmsSongs() override { song_free(); }
};

TEST_F(SongXmsSongs, SongSizesInWindows) {
    struct Case {
        std::uint32_t records;
        int tracks;
        std::uint16_t kb;
    };
    const Case cases[] = {{1260, 1, 16}, {1261, 3, 32}, {5041, 1, 80}, {5041, 4, 80}, {0, 1, 0}};
    const std::uint16_t free_kb = largest_free_kb();
    for (const Case& c : cases) {
        auto r = load(testing_song::many_notes(c.records, c.tracks));
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(event_count, c.records);
        EXPECT_EQ(block_kb(), c.kb) << c.records;
        if (c.records == 0) {
            EXPECT_EQ(xms.window, kXmsNoWindow);  // nothing ever read
        }
        std::vector<testing_song::Ev> evs = events();
        for (std::size_t i = 1; i < evs.size(); ++i) ASSERT_LE(evs[i - 1].time, evs[i].time);
        song_free();
        EXPECT_EQ(largest_free_kb(), free_kb);
    }
}

TEST_F(SongXmsSongs, LargeSongThenSmallOne) {
    std::string big = write("BIG.MID", testing_song::many_notes(5041, 2));
    std::string small = write("SMALL.MID", testing_song::many_notes(3, 1, 96));
    ASSERT_EQ(load(big).code, 0);
    ASSERT_EQ(event_count, 5041u);
    song_event last{};
    ASSERT_EQ(xms_read_record(5040, &last), 0);  // leaves window 4 in the buffer
    song_free();
    EXPECT_EQ(xms.window, kXmsNoWindow);
    EXPECT_EQ(xms.dirty, 0);
    ASSERT_EQ(load(small).code, 0);
    std::vector<testing_song::Ev> evs = events();
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[0].time, 0u);
    EXPECT_EQ(evs[1].time, 96u);
    EXPECT_EQ(evs[1].delay0, 64);
    EXPECT_EQ(evs[2].delay0, 63);  // 127.45 - 63.72, rounded as times
    song_free();
    ASSERT_EQ(load(big).code, 0);  // and back
    EXPECT_EQ(events().size(), 5041u);
}

}  // namespace
