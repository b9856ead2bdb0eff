// The keyboard controller: scan code set 1 bytes from the keyboard appear
// one at a time at port 60h, each with IRQ1. The next byte is loaded only
// after the current one was read (the controller holds the keyboard off
// until then), once the keyboard interrupt of the byte before has ended
// (the BIOS holds the keyboard off while its INT 9 runs), and at the
// keyboard's serial pace, about a millisecond a byte. Port 64h reads the
// status (bit 0: output buffer full).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/cpu/scheduler.h"
#include "pc/hw/bus.h"

namespace pc {

class Machine;

class KeyboardController {
  public:
    explicit KeyboardController(Machine& m);
    ~KeyboardController();

    // Bytes from the keyboard (CPU thread; host threads go through post()).
    void send(const std::vector<std::uint8_t>& bytes);
    void send(std::uint8_t byte) { send(std::vector<std::uint8_t>{byte}); }
    bool output_full() const { return full_; }
    std::size_t queued() const { return queue_.size(); }

  private:
    void load_next();
    void arm();

    Machine& m_;
    std::deque<std::uint8_t> queue_;
    std::uint8_t output_ = 0;
    bool full_ = false;
    Time last_load_ = -1'000'000'000;
    Scheduler::Id load_event_ = 0;
    bool load_armed_ = false;
    PortHandle data_port_;
    PortHandle status_port_;
};

}  // namespace pc
