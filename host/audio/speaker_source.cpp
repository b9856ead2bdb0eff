#include "host/audio/speaker_source.h"

#include <algorithm>
#include <utility>

#include "pc/hw/speaker.h"

namespace host {

int SpeakerSource::rate() const {
    return speaker_.rate();
}

void SpeakerSource::unheard() {
    speaker_.set_render_audio(false);
}

bool SpeakerSource::at_rest() const {
    return !speaker_.on();
}

bool SpeakerSource::can_sleep() const {
    return speaker_.settled();
}

void SpeakerSource::set_wake(std::function<void()> wake) {
    speaker_.set_wake(std::move(wake));
}

void SpeakerSource::render_until(pc::Time t, std::vector<std::int16_t>& out) {
    speaker_.render_to(t);
    std::size_t ready = speaker_.available();
    std::int64_t first = speaker_.next_sample();
    // What the speaker dropped lies between what was handed out and the
    // first sample it still holds: silence in its place.
    if (first > handed_) {
        out.insert(out.end(), static_cast<std::size_t>(first - handed_), 0);
        handed_ = first;
    }
    std::size_t at = out.size();
    out.resize(at + ready);
    std::size_t got = speaker_.pull(out.data() + at, ready);
    out.resize(at + got);
    // The speaker's stream starts a kernel's width before machine time 0;
    // samples before sample 0 have no place in the mixer's timeline.
    if (first < handed_) {
        std::size_t early = std::min(got, static_cast<std::size_t>(handed_ - first));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                  out.begin() + static_cast<std::ptrdiff_t>(at + early));
        got -= early;
    }
    handed_ = std::max(handed_, first) + static_cast<std::int64_t>(got);
}

}  // namespace host
