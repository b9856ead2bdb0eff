// The cards' waits on the real clock while the host stalls: the program's
// wait for a card's output-ready measures 2 ms on the system timer between
// its reads of the status port, and a stall of the host between those
// reads must not count as that time. The host here is a clock the test
// sets, which stalls the CPU thread 3 ms before each of its reads; the
// cards are the machine's own, whose readiness follows machine time.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices_fixture.h"
#include "pc/hw/midi_port.h"
#include "pc/hw/mpu401.h"
#include "pc/hw/sb_dsp.h"

namespace {

using testing_pc::DevicesTest;

// A host that stalls for `stall` before every read of its clock. It starts
// at the clock's epoch, so any wait of the machine until a host instant is
// over at once: nothing sleeps.
struct StallingHost {
    std::chrono::nanoseconds stall = std::chrono::milliseconds(3);
    pc::Clock::HostInstant t{};
    int reads = 0;
    pc::Clock::HostInstant read() {
        if (reads++ > 0) t += stall;
        return t;
    }
    // The host's time as the machine's, as its last read gave it.
    pc::Time machine_time() const {
        return pc::time_from_ns(std::chrono::nanoseconds(t.time_since_epoch()).count());
    }
};

// Made before the machine, which reads it from its first moment.
struct StallingHostHolder {
    std::shared_ptr<StallingHost> host = std::make_shared<StallingHost>();
};

pc::MachineConfig real_clock_on(const std::shared_ptr<StallingHost>& host) {
    pc::MachineConfig c;  // the machine's own SB at 220h and MPU-401 at 330h
    c.clock = pc::ClockMode::real;
    c.host_clock = [host] { return host->read(); };
    return c;
}

class HostStall : private StallingHostHolder, public DevicesTest {
  protected:
    HostStall() : DevicesTest(real_clock_on(host)) {}
    StallingHost& stalling_host() { return *host; }
};

struct Card {
    const char* name;
    std::function<bool()> init;  // what the player does before it sends
    std::function<pc::MidiOut&(pc::Machine&)> out;
    std::function<void(std::uint8_t)> write;
};

const Card kCards[] = {
    {"mpu401", [] { return mpu_init() != 0; },
     [](pc::Machine& m) -> pc::MidiOut& { return m.mpu401()->midi_out(); }, mpu_write},
    {"sound_blaster", [] { return sb_detect() == 1; },
     [](pc::Machine& m) -> pc::MidiOut& { return m.sb_dsp()->midi_out(); }, sb_midi_write},
};

TEST_F(HostStall, BetweenStatusReadsLosesNoByteAndTimeIsTakenUpAtTheNextWait) {
    // A note, the pitch bend whose status byte was lost, and the silencing
    // of every channel: 54 waits for the card.
    std::vector<std::uint8_t> sent = {0x9B, 0x3C, 0x40, 0xEB, 0x00, 0x40};
    for (int ch = 0; ch < 16; ++ch) {
        sent.insert(sent.end(), {static_cast<std::uint8_t>(0xB0 + ch), 0x7B, 0x00});
    }
    for (const Card& card : kCards) {
        SCOPED_TRACE(card.name);
        ASSERT_TRUE(card.init());
        std::vector<std::uint8_t> out;
        pc::MidiOut& midi = card.out(m());
        pc::MidiOut::Id id = midi.connect([&](pc::Time, std::uint8_t b) { out.push_back(b); });
        const int reads_before = stalling_host().reads;
        for (std::uint8_t b : sent) card.write(b);
        midi.disconnect(id);
        EXPECT_EQ(out, sent);
        // The host did stall meanwhile, and machine time fell behind it.
        EXPECT_GT(stalling_host().reads - reads_before, 10);
        EXPECT_LT(m().now(), stalling_host().machine_time());
        // A wait takes up what the stalls took, in full: no drift.
        pc::delay(1);
        EXPECT_EQ(m().now(), stalling_host().machine_time());
    }
}

TEST_F(HostStall, CardThatNeverGetsReadyStillEndsTheWaitAfterTwoMilliseconds) {
    const struct {
        const char* name;
        std::uint16_t first, count;  // the card's ports, spied on
        std::uint8_t busy;           // what they read for ever
        std::function<void()> write;
    } cases[] = {
        {"mpu401", 0x330, 2, 0x40, [] { mpu_write(0x90); }},
        {"sound_blaster", 0x22C, 1, 0x80, [] { sb_midi_write(0x90); }},
    };
    ASSERT_EQ(sb_detect(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writes_.clear();
        spy_ports(c.first, c.count, c.busy);
        const pc::Time start = m().now();
        c.write();
        const pc::Time spent = m().now() - start;
        EXPECT_TRUE(writes_.empty());
        // The program's own timeout, on the timer it reads: machine time
        // went on, a few microseconds a point, through every stall.
        EXPECT_GE(spent, pc::time_from_us(2000));
        EXPECT_LT(spent, pc::time_from_us(2100));
        spy_.reset();
    }
}

}  // namespace
