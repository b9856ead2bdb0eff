// A fresh emulated PC on the virtual clock, installed as the current
// machine for the test's lifetime.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "pc/machine.h"
#include "pc/pc.h"

namespace testing_pc {

// A machine without the sound cards it has by default, for tests that put
// in a card of their own at the same ports.
inline pc::MachineConfig without_sound_cards() {
    pc::MachineConfig c;
    c.sb_base = 0;
    c.mpu_base = 0;
    return c;
}

class MachineTest : public ::testing::Test {
  protected:
    explicit MachineTest(pc::MachineConfig config = {})
        : machine_(std::make_unique<pc::Machine>(std::move(config))), current_(*machine_) {}

    pc::Machine& m() { return *machine_; }
    // Runs the CPU as a program's waiting loop does, for dt of machine time.
    void run_for(pc::Time dt) {
        pc::Time end = m().now() + dt;
        while (m().now() < end) pc::relax();
    }
    static constexpr pc::Time seconds(double s) {
        return static_cast<pc::Time>(s * static_cast<double>(pc::kClockHz));
    }

  private:
    std::unique_ptr<pc::Machine> machine_;
    pc::CurrentMachine current_;
};

}  // namespace testing_pc
