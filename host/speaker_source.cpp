#include "host/speaker_source.h"

#include "pc/hw/speaker.h"

namespace host {

int SpeakerSource::rate() const {
    return speaker_.rate();
}

void SpeakerSource::render_until(pc::Time t, std::vector<std::int16_t>& out) {
    speaker_.render_to(t);
    std::size_t ready = speaker_.available();
    // What the speaker dropped lies between what we handed out and the
    // first sample it still holds.
    std::int64_t first = speaker_.next_sample();
    if (first > handed_) {
        out.insert(out.end(), static_cast<std::size_t>(first - handed_), 0);
        handed_ = first;
    }
    std::size_t at = out.size();
    out.resize(at + ready);
    std::size_t got = speaker_.pull(out.data() + at, ready);
    out.resize(at + got);
    handed_ += static_cast<std::int64_t>(got);
}

}  // namespace host
