// A fresh PC in mode 12h with the player's device, sequencer and song state
// back at their start values, and helpers that watch what reaches the cards.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/fm.h"
#include "devices/mpu.h"
#include "devices/port_wait.h"
#include "devices/sound_blaster.h"
#include "devices/speaker.h"
#include "gfx_fixture.h"
#include "pc/hw/bus.h"
#include "play/sequencer.h"
#include "shell/message_line.h"
#include "shell/program_state.h"
#include "song/song_event.h"

namespace testing_pc {

struct PortWrite {
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

class DevicesTest : public GfxTest {
  protected:
    explicit DevicesTest(pc::MachineConfig config = {}) : GfxTest(std::move(config)) {
        message_line_reset();
        sb_reset_state();
        mpu_reset_state();
        fm_reset_state();
        speaker_reset_state();
        port_wait_reset();
        sequencer_reset();
        song_event_reset();
        program_state_reset();
    }

    // Whether the message line shows exactly `text`: showing it again must
    // leave every pixel of the line as it was.
    bool message_shown(const char* text) {
        Screen before = screen();
        message_line_show(text);
        Screen after = screen();
        for (int y = kMessageLineY; y < kMessageLineY + 16; ++y)
            for (int x = kMessageLineX; x < kMessageLineX + 8 * kMessageLineCells; ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) return false;
        return true;
    }

    // Puts a recorder over ports first..first+count-1 that answers `read`
    // to every read and notes every write, hiding what was mapped there.
    void spy_ports(std::uint16_t first, std::uint16_t count, std::uint8_t read = 0x00) {
        spy_read_ = read;
        spy_ = m().bus().map(first, count,
                             {[this](std::uint16_t) { return spy_read_; },
                              [this](std::uint16_t p, std::uint8_t v) {
                                  writes_.push_back({p, v});
                              }});
    }
    std::vector<PortWrite> writes_;
    std::uint8_t spy_read_ = 0;
    pc::PortHandle spy_;
};

}  // namespace testing_pc
