// The PC speaker as a sound source for the mixer: mono at the speaker's
// rate. Samples the speaker dropped because nobody pulled (before the
// mixer started) come out as silence, so sample k stays at machine time
// time_of_sample(k, rate).
#pragma once

#include "host/audio/audio_source.h"

namespace pc {
class Speaker;
}

namespace host {

class SpeakerSource : public AudioSource {
  public:
    explicit SpeakerSource(pc::Speaker& speaker) : speaker_(speaker) {}

    int rate() const override;
    int channels() const override { return 1; }
    void render_until(pc::Time t, std::vector<std::int16_t>& out) override;
    void unheard() override;
    // No tone: the cone rests at a level, which the speaker's DC blocker
    // takes to silence.
    bool at_rest() const override;
    void set_wake(std::function<void()> wake) override;
    // Settled, the speaker's samples are 0 until its next port write: its
    // lane can sleep, unpulled (the speaker follows the time itself and
    // drops what it holds beyond its cap), and start again where the mixer
    // skips to.
    bool can_sleep() const override;
    void skip_to(std::int64_t index) override { handed_ = index; }

  private:
    pc::Speaker& speaker_;
    std::int64_t handed_ = 0;  // samples handed out so far
};

}  // namespace host
