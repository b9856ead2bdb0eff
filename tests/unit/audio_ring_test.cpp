// The ring between the CPU thread and the sound card's callback: order
// across the wrap, the oldest dropped when full, underruns counted once
// per gap and only while the stream runs, and a writer that never waits.
#include "host/audio/audio_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"

namespace {

// Frames numbered from `first`: left = n, right = -n.
std::vector<std::int16_t> frames(int first, int count) {
    std::vector<std::int16_t> v;
    for (int n = first; n < first + count; ++n) {
        v.push_back(static_cast<std::int16_t>(n));
        v.push_back(static_cast<std::int16_t>(-n));
    }
    return v;
}

std::vector<std::int16_t> read(host::AudioRing& ring, std::size_t count) {
    std::vector<std::int16_t> v(count * 2, 7777);
    ring.read(v.data(), count);
    return v;
}

std::vector<std::int16_t> silence(std::size_t count) {
    return std::vector<std::int16_t>(count * 2, 0);
}

TEST(AudioRingTest, FramesComeOutInOrderAcrossTheWrap) {
    host::AudioRing ring(8, 0);
    int next_in = 1, next_out = 1;
    for (int count : {5, 6, 3, 8, 1, 7}) {
        ring.write(frames(next_in, count).data(), static_cast<std::size_t>(count));
        next_in += count;
        EXPECT_EQ(read(ring, static_cast<std::size_t>(count)), frames(next_out, count));
        next_out += count;
    }
    EXPECT_EQ(ring.underruns(), 0u);
    EXPECT_EQ(ring.dropped_frames(), 0u);
}

TEST(AudioRingTest, FullRingDropsTheOldestAndCountsThem) {
    struct Case {
        const char* what;
        std::vector<int> writes;  // sizes of the writes, frames numbered on
        int kept_from;            // the first frame left in the ring
        std::uint64_t dropped;
    };
    for (const Case& c : {Case{"fits", {2, 2}, 1, 0}, Case{"two too many", {3, 3}, 3, 2},
                          Case{"one write larger than the ring", {9}, 6, 5},
                          Case{"many small ones", {1, 1, 1, 1, 1, 1, 1}, 4, 3}}) {
        SCOPED_TRACE(c.what);
        host::AudioRing ring(4, 0);
        int n = 1;
        for (int w : c.writes) {
            ring.write(frames(n, w).data(), static_cast<std::size_t>(w));
            n += w;
        }
        EXPECT_EQ(ring.dropped_frames(), c.dropped);
        std::size_t kept = static_cast<std::size_t>(n - c.kept_from);
        ASSERT_EQ(ring.buffered(), kept);
        EXPECT_EQ(read(ring, kept), frames(c.kept_from, static_cast<int>(kept)));
    }
}

TEST(AudioRingTest, UnderrunIsSilenceCountedOncePerGap) {
    host::AudioRing ring(16, 4);
    // Before the first write: silence, and no underrun.
    EXPECT_EQ(read(ring, 3), silence(3));
    // Below the prime level the reader waits, in silence.
    ring.write(frames(1, 3).data(), 3);
    EXPECT_EQ(read(ring, 2), silence(2));
    ring.write(frames(4, 1).data(), 1);
    // Primed: the four frames, then silence for the rest: one underrun.
    auto got = read(ring, 6);
    auto want = frames(1, 4);
    want.resize(12, 0);
    EXPECT_EQ(got, want);
    EXPECT_EQ(ring.underruns(), 1u);
    // The gap goes on until primed again: still one underrun.
    ring.write(frames(5, 2).data(), 2);
    EXPECT_EQ(read(ring, 2), silence(2));
    EXPECT_EQ(ring.underruns(), 1u);
    ring.write(frames(7, 2).data(), 2);
    EXPECT_EQ(read(ring, 4), frames(5, 4));
    EXPECT_EQ(read(ring, 1), silence(1));
    EXPECT_EQ(ring.underruns(), 2u);
    EXPECT_EQ(host::ring_problems(ring), std::vector<std::string>{"2 audio underruns"});

    // After the end of the stream the rest plays out, even below the prime
    // level, and the silence after it is no underrun.
    ring.write(frames(9, 2).data(), 2);
    ring.stop();
    auto tail = frames(9, 2);
    tail.resize(10, 0);
    EXPECT_EQ(read(ring, 5), tail);
    EXPECT_EQ(read(ring, 5), silence(5));
    EXPECT_EQ(ring.underruns(), 2u);
}

// A writer running far ahead of a slow reader on another thread finishes
// without waiting; the reader sees the frames in order, and every frame
// written is read, dropped or still buffered.
TEST(AudioRingTest, WriterNeverWaitsForTheReader) {
    host::AudioRing ring(256, 64);
    constexpr int kBlocks = 20000, kBlock = 32;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> read_frames{0};
    bool in_order = true;
    // Frame n carries n in two nonzero samples; silence is (0, 0).
    auto encode = [](int n, std::int16_t* f) {
        f[0] = static_cast<std::int16_t>(n % 32000 + 1);
        f[1] = static_cast<std::int16_t>(n / 32000 + 1);
    };
    std::thread reader([&] {
        long last = -1;
        std::vector<std::int16_t> buf(2 * 64);
        while (!done) {
            ring.read(buf.data(), 64);
            for (std::size_t i = 0; i < 64; ++i) {
                if (buf[2 * i] == 0 && buf[2 * i + 1] == 0) continue;
                long n = (buf[2 * i + 1] - 1) * 32000L + (buf[2 * i] - 1);
                if (n <= last) in_order = false;
                last = n;
                ++read_frames;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::int16_t> block(2 * kBlock);
    for (int b = 0, n = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kBlock; ++i) encode(n++, &block[2 * i]);
        ring.write(block.data(), kBlock);
        // Now and then a pause, so the reader gets some of every stretch.
        if (b % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    done = true;
    reader.join();
    EXPECT_GT(read_frames, 0u);
    EXPECT_TRUE(in_order);
    EXPECT_GT(ring.dropped_frames(), 0u);
    EXPECT_EQ(read_frames + ring.dropped_frames() + ring.buffered(),
              static_cast<std::uint64_t>(kBlocks) * kBlock);
}

}  // namespace
