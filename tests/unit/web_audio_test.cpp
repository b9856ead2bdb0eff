// The web build's sound ring while the page's audio context sleeps: blocks
// of silence (or of a level far below hearing) stay out of the ring, the
// first block with a sound goes in whole and wakes the page, and from then
// on every block goes in again; the mixer is told nobody listens meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio_device.h"

extern "C" void* zeltan_web_audio_ring();

namespace {

// The ring's words as the page sees them; the samples follow them.
struct RingWords {
    std::atomic<std::uint32_t> written, read, underruns;
    std::uint32_t capacity;
    std::atomic<std::uint32_t> open, asleep;
};

RingWords& ring() {
    return *static_cast<RingWords*>(zeltan_web_audio_ring());
}

const std::int16_t* samples() {
    return reinterpret_cast<const std::int16_t*>(static_cast<const char*>(zeltan_web_audio_ring()) +
                                                 sizeof(RingWords));
}

TEST(WebAudioTest, AsleepTheRingTakesNoSilenceAndWakesOnTheFirstSound) {
    int rate = 0;
    std::string why;
    std::unique_ptr<host::AudioSink> sink = host::open_sound_card(rate, why);
    ASSERT_TRUE(sink);
    RingWords& r = ring();
    // A context plays the ring, and has read everything so far.
    r.asleep.store(0);
    r.read.store(r.written.load());
    auto block = [](std::int16_t last) {
        std::vector<std::int16_t> b(2 * 240, 0);
        b.back() = last;  // the block's last sample, on the right
        return b;
    };
    const std::vector<std::int16_t> zeros = block(0), faint = block(-8), note = block(-9);

    struct Step {
        const char* what;
        const std::vector<std::int16_t>& block;
        std::uint32_t asleep_before;
        std::uint32_t frames_in;
        std::uint32_t asleep_after;
    };
    const Step steps[] = {
        {"awake, silence goes in", zeros, 0, 240, 0},
        {"asleep, silence stays out", zeros, 1, 0, 1},
        {"asleep, so does a level far below hearing", faint, 1, 0, 1},
        {"the first sound goes in whole and wakes", note, 1, 240, 0},
        {"woken, silence goes in again", zeros, 0, 240, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(r.asleep.load(), s.asleep_before);
        EXPECT_EQ(sink->listened(), s.asleep_before == 0);
        const std::uint32_t before = r.written.load();
        sink->write(s.block.data(), s.block.size() / 2);
        EXPECT_EQ(r.written.load() - before, s.frames_in);
        EXPECT_EQ(r.asleep.load(), s.asleep_after);
        if (s.frames_in > 0) {
            const std::uint32_t last = (r.written.load() - 1) % r.capacity;
            EXPECT_EQ(samples()[2 * last + 1], s.block.back());
        }
        r.read.store(r.written.load());
        if (&s == &steps[0]) r.asleep.store(1);  // the page sleeps
    }
    sink->close();
}

}  // namespace
