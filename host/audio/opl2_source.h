// The OPL2 as a sound source for the mixer: mono at the chip's native
// 49 716 Hz. Samples the device dropped because nobody pulled come out as
// silence, so sample k stays at machine time time_of_sample(k, rate).
// The card's output is AC-coupled: a DC blocker (5 Hz) takes out the
// offset the chip's silent and one-sided waveforms leave.
// It starts with the first register write: a chip never written is silent,
// so on the devices that leave the OPL2 alone its lane costs nothing.
#pragma once

#include "host/audio/audio_source.h"
#include "pc/hw/dc_blocker.h"

namespace pc {
class Opl2Device;
}

namespace host {

class Opl2Source : public AudioSource {
  public:
    static constexpr double kCouplingHz = 5.0;

    explicit Opl2Source(pc::Opl2Device& opl2);

    int rate() const override;
    int channels() const override { return 1; }
    void render_until(pc::Time t, std::vector<std::int16_t>& out) override;
    bool started() const override;
    void skip_to(std::int64_t index) override { handed_ = index; }
    void unheard() override;
    bool at_rest() const override;
    void set_wake(std::function<void()> wake) override;
    // Asleep the core does not run (the device unheard): a chip at rest
    // keeps its state, the timers and the status go on.
    bool can_sleep() const override { return true; }
    void set_asleep(bool asleep) override;

  private:
    pc::Opl2Device& opl2_;
    std::int64_t handed_ = 0;  // samples handed out so far
    pc::DcBlocker coupling_;
};

}  // namespace host
