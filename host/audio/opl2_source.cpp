#include "host/audio/opl2_source.h"

#include "pc/hw/fm_core.h"
#include "pc/hw/opl2_device.h"

namespace host {

int Opl2Source::rate() const { return static_cast<int>(pc::kOplNativeRate); }

void Opl2Source::render_until(pc::Time t, std::vector<std::int16_t>& out) {
    opl2_.render_to(t);
    std::size_t ready = opl2_.pending();
    std::int64_t first = opl2_.next_sample() - static_cast<std::int64_t>(ready);
    if (first > handed_) {
        out.insert(out.end(), static_cast<std::size_t>(first - handed_), 0);
        handed_ = first;
    }
    std::size_t at = out.size();
    out.resize(at + ready);
    std::size_t got = opl2_.pull(out.data() + at, ready);
    out.resize(at + got);
    handed_ += static_cast<std::int64_t>(got);
}

}  // namespace host
