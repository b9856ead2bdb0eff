/*
 * Turns the chip's own sample stream into the unbroken lane a mixer pulls. The device renders up
 * to the time asked for and holds its samples; render_until places them by index against handed_,
 * then filters what it appended. The remaining methods pass rate, wake and heard state straight
 * through to the device.
 */
#include "host/audio/opl2_source.h"

#include <algorithm>
#include <utility>

#include "pc/hw/fm_core.h"
#include "pc/hw/opl2_device.h"

namespace host {

Opl2Source::Opl2Source(pc::Opl2Device& opl2)
    : opl2_(opl2), coupling_(kCouplingHz, pc::kOplNativeRate) {}

int Opl2Source::rate() const {
    return static_cast<int>(pc::kOplNativeRate);
}

bool Opl2Source::started() const {
    return opl2_.written();
}

void Opl2Source::unheard() {
    opl2_.set_heard(false);
}

// The silent operators' -1s leave the coupling no more than a few units
// after it: far below hearing.
bool Opl2Source::at_rest() const {
    return opl2_.at_rest();
}

void Opl2Source::set_wake(std::function<void()> wake) {
    opl2_.set_wake(std::move(wake));
}

void Opl2Source::set_asleep(bool asleep) {
    opl2_.set_heard(!asleep);
}

void Opl2Source::render_until(pc::Time t, std::vector<std::int16_t>& out) {
    const std::size_t from = out.size();
    opl2_.render_to(t);
    std::size_t ready = opl2_.pending();
    // The index of the oldest sample still held: with next_sample 1000 and 200 pending it is 800.
    // If handed_ is 700, 100 zeros fill the gap.
    std::int64_t first = opl2_.next_sample() - static_cast<std::int64_t>(ready);
    if (first > handed_) {
        out.insert(out.end(), static_cast<std::size_t>(first - handed_), 0);
        handed_ = first;
    }
    std::size_t at = out.size();
    out.resize(at + ready);
    std::size_t got = opl2_.pull(out.data() + at, ready);
    out.resize(at + got);
    // Samples before the one the mixer skipped to are not handed out.
    if (first < handed_) {
        std::size_t early = std::min(got, static_cast<std::size_t>(handed_ - first));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                  out.begin() + static_cast<std::ptrdiff_t>(at + early));
        got -= early;
        first += static_cast<std::int64_t>(early);
    }
    handed_ = std::max(handed_, first + static_cast<std::int64_t>(got));
    // The filter carries state from sample to sample, so the inserted zeros pass through it too,
    // and what was in out before this call is left alone.
    for (std::size_t i = from; i < out.size(); ++i) out[i] = coupling_.filter(out[i]);
}

}  // namespace host
