// Songs built straight into the event list (far-heap nodes or stand-in XMS
// records) for the sequencer tests, and a recorder of the MIDI bytes with
// their machine times.
#pragma once

#include <cstdint>
#include <vector>

#include "devices_fixture.h"
#include "pc/dos/rtl.h"
#include "pc/hw/pit.h"
#include "pc/hw/sb_dsp.h"

namespace testing_pc {

struct Ev {
    std::uint16_t delay;                // delay[0]; delay[1] is delay[0] / 7 rounded unless given
    std::vector<std::uint8_t> message;  // in MIDI order
    std::uint8_t track = 0;
    int delay1 = -1;
};

inline song_event make_event(const Ev& e) {
    song_event s{};
    s.track = e.track;
    s.delay[0] = e.delay;
    s.delay[1] = static_cast<std::uint16_t>(e.delay1 >= 0 ? e.delay1 : (e.delay + 3) / 7);
    s.length = static_cast<std::uint8_t>(e.message.size());
    for (std::size_t i = 0; i < e.message.size(); ++i)
        s.message[e.message.size() - 1 - i] = e.message[i];
    return s;
}

struct Sent {
    pc::Time t;
    std::uint8_t byte;
};

class SequencerTest : public DevicesTest {
  protected:
    explicit SequencerTest(pc::MachineConfig c = {}) : DevicesTest(std::move(c)) {
        timer_saved_int8 = pc::getvect(8);
    }
    ~SequencerTest() override { unload(); }

    // Frees the conventional-memory event list.
    void unload() {
        for (event_node* n = event_list_head; n != nullptr;) {
            event_node* next = event_node_next(n);
            pc::farfree(n);
            n = next;
        }
        event_list_head = nullptr;
    }

    // The song as a conventional-memory event list.
    void load(const std::vector<Ev>& events) {
        event_node* last = nullptr;
        for (const Ev& e : events) {
            auto* n = static_cast<event_node*>(pc::farmalloc(sizeof(event_node)));
            ASSERT_NE(n, nullptr);
            n->event = make_event(e);
            n->next = 0;
            if (last == nullptr)
                event_list_head = n;
            else
                last->next = pc::far_address(n);
            last = n;
        }
        event_count = static_cast<std::uint32_t>(events.size());
    }

    void record(pc::MidiPort& port) {
        port.midi_out().connect([this](pc::Time t, std::uint8_t b) { sent_.push_back({t, b}); });
    }
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out;
        for (const Sent& s : sent_) out.push_back(s.byte);
        return out;
    }
    // Playing on the Sound Blaster at 220h.
    void use_sound_blaster() {
        ASSERT_EQ(sb_detect(), 1);
        device_number = 0;
        record(*m().sb_dsp());
    }
    // Installs the sequencer and forgets the silencing it sends first.
    void start() {
        sequencer_install();
        sent_.clear();
    }
    pc::Time fast_period() const { return pc::time_from_pit_clocks(9362); }
    pc::Time standard_period() const { return pc::time_from_pit_clocks(65535); }
    std::uint32_t bios_ticks() {
        return static_cast<std::uint32_t>(pc::peek(0x40, 0x6C) | (pc::peek(0x40, 0x6E) << 16));
    }
    // The BIOS clock's pace, in ticks a second of machine time, over dt.
    double bios_pace(pc::Time dt) {
        std::uint32_t ticks = bios_ticks();
        pc::Time start = m().now();
        run_for(dt);
        return static_cast<double>(bios_ticks() - ticks) * pc::kClockHz /
               static_cast<double>(m().now() - start);
    }
    static constexpr double kBiosHz = 1193182.0 / 65536.0;
    // Runs until `n` MIDI bytes were sent or `most` went by.
    void run_until_sent(std::size_t n, pc::Time most) {
        pc::Time end = m().now() + most;
        while (sent_.size() < n && m().now() < end) pc::relax();
    }

    std::vector<Sent> sent_;
};

}  // namespace testing_pc
