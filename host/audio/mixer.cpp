#include "host/audio/mixer.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "pc/machine.h"

namespace host {

namespace {

// The converter works on floats; int16 full scale maps to 1.
constexpr float kInt16Scale = 32768.0f;
// libsoxr's high quality (20-bit) recipe: measured by the resampler
// benchmark at over 130 dB of signal to error and aliases 130 dB down,
// 18 times faster than libsamplerate's medium sinc, and no slower than
// soxr's own 16-bit recipes, whose roll-off costs 10 kHz sines up to 50 dB.
constexpr unsigned long kRecipe = SOXR_HQ;
// Its smallest transform blocks (2^8, and 2^10 at most): the output then
// trails the input by at most about 400 frames (8 ms at 48 kHz) instead of
// 900 with the default sizes, at 1.3 times the (small) cost.
constexpr unsigned kLog2MinDft = 8;
constexpr unsigned kLog2LargeDft = 10;

struct SoxrDeleter {
    void operator()(soxr_t s) const { soxr_delete(s); }
};

// std::nearbyint without the library call: adding and taking away 1.5 x
// 2^23 rounds any float of magnitude up to 2^22 to an integer in the
// current rounding mode, as nearbyint does; a value beyond the clamp would
// saturate either way.
std::int16_t saturate(float v) {
    constexpr float kRounder = 12582912.0f;
    float r = (std::clamp(v, -65536.0f, 65536.0f) + kRounder) - kRounder;
    if (r > 32767.0f) return 32767;
    if (r < -32768.0f) return -32768;
    return static_cast<std::int16_t>(r);
}

// How far a converter's output trails its input once it runs, in output
// frames: a fresh one reports 0, so it is fed silence first. No output
// frame depends on input further ahead than that.
std::int64_t primed_delay(soxr_t converter, int channels) {
    std::vector<float> in(4096 * static_cast<std::size_t>(channels), 0.0f), out(in.size() * 2);
    std::size_t used = 0, made = 0;
    soxr_process(converter, in.data(), 4096, &used, out.data(),
                 out.size() / static_cast<std::size_t>(channels), &made);
    return static_cast<std::int64_t>(std::ceil(soxr_delay(converter)));
}

}  // namespace

struct Mixer::Lane {
    AudioSource* source = nullptr;
    int channels = 1;
    std::unique_ptr<soxr, SoxrDeleter> converter;  // null: at the output rate
    double ratio = 1.0;                            // output rate / source rate
    std::vector<std::int16_t> raw;                 // what the source just gave
    std::vector<float> in;                         // for the converter
    std::vector<float> converted;
    // Stereo frames in the output's sample values, the first at output
    // index begin.
    std::vector<float> frames;
    std::int64_t begin = 0;
    bool running = false;  // the source has started and is pulled
    bool asleep = false;   // put to sleep through a rest nobody hears
    // Output frames a sound's first samples reach back before their time
    // (the converter's filter): while the source has not started, the
    // output is held back by as much, so that its start is heard whole.
    std::int64_t reach = 0;
    std::int64_t end() const { return begin + static_cast<std::int64_t>(frames.size() / 2); }
};

Mixer::Mixer(pc::Machine& m, AudioSink& sink, int out_rate)
    : m_(m), sink_(sink), out_rate_(out_rate) {
    ahead_times_.fill(m_.now());
    arm(kPeriod);
}

Mixer::~Mixer() {
    m_.scheduler().cancel(event_);
    // A source may be gone already (the synth's session closes first), or
    // outlive the mixer: its wake function finds no mixer from now on.
    *self_ = nullptr;
}

void Mixer::arm(pc::Time period) {
    if (event_) m_.scheduler().cancel(event_);
    period_ = period;
    // Blocks at whole multiples of the period, whenever the mixer starts.
    pc::Time first = (m_.now() / period + 1) * period;
    event_ = m_.scheduler().schedule_periodic(
        first, period, [this] { mix(); }, pc::Scheduler::Party::host);
}

void Mixer::wake() {
    if (dormant_) rouse();
    if (period_ != kPeriod || !event_) arm(kPeriod);
    wake_sleepers();
}

// The blocks a dormant mixer left out, as they would have gone: each would
// have written up to its time, held back by the sources' reach (none of
// them running), and left its time for the sources that render ahead; the
// silence goes to the sink at once.
void Mixer::rouse() {
    dormant_ = false;
    const pc::Time last = m_.now() / kRestPeriod * kRestPeriod;
    if (last <= dormant_since_) return;
    const pc::Time first =
        std::max(dormant_since_ + kRestPeriod, last - (kAheadBlocks - 1) * kRestPeriod);
    for (pc::Time block = first; block <= last; block += kRestPeriod) note_block(block);
    std::int64_t reach = 0;
    for (const auto& lane : lanes_) reach = std::max(reach, lane->reach);
    const std::int64_t end = pc::sample_at(last, out_rate_) - reach;
    if (end <= written_) return;
    sink_.write_silence(static_cast<std::size_t>(end - written_));
    written_ = end;
}

void Mixer::note_block(pc::Time t) {
    ahead_times_[ahead_next_] = t;
    ahead_next_ = (ahead_next_ + 1) % kAheadBlocks;
}

void Mixer::wake_sleepers() {
    for (auto& lane : lanes_) {
        if (!lane->asleep) continue;
        lane->asleep = false;
        lane->source->set_asleep(false);
    }
}

void Mixer::add_source(AudioSource& source) {
    auto lane = std::make_unique<Lane>();
    lane->source = &source;
    lane->channels = source.channels();
    if (source.rate() != out_rate_) {
        soxr_error_t error = nullptr;
        soxr_quality_spec_t quality = soxr_quality_spec(kRecipe, 0);
        // One thread: the CPU thread's, no OpenMP workers.
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        runtime.log2_min_dft_size = kLog2MinDft;
        runtime.log2_large_dft_size = kLog2LargeDft;
        auto make = [&] {
            soxr_t s = soxr_create(source.rate(), out_rate_, static_cast<unsigned>(lane->channels),
                                   &error, nullptr, &quality, &runtime);
            if (!s) throw std::runtime_error(std::string("resampler: ") + error);
            return std::unique_ptr<soxr, SoxrDeleter>(s);
        };
        lane->converter = make();
        lane->ratio = static_cast<double>(out_rate_) / source.rate();
        lane->reach = primed_delay(make().get(), lane->channels) + 1;
    }
    // Every source's sample 0 is at machine time 0; a source added late
    // gives, at first, samples for times already written, which are dropped.
    lane->begin = 0;
    lane->running = source.started();
    lanes_.push_back(std::move(lane));
    source.set_wake([self = self_] {
        if (*self) (*self)->wake();
    });
}

bool Mixer::start(Lane& lane) {
    if (lane.running) return true;
    if (lane.asleep || !lane.source->started()) return false;
    // Until now the source was silent. Its lane begins at the last output
    // frame, at or before the next to write, that falls on a sample of the
    // source too, so that the converter's grid is the one a lane running
    // from machine time 0 would have.
    const int in_rate = lane.source->rate();
    const int g = std::gcd(in_rate, out_rate_);
    const std::int64_t out_step = out_rate_ / g, in_step = in_rate / g;
    const std::int64_t periods = written_ / out_step;
    lane.begin = periods * out_step;
    lane.source->skip_to(periods * in_step);
    lane.running = true;
    return true;
}

void Mixer::pull(Lane& lane, pc::Time t) {
    lane.raw.clear();
    lane.source->render_until(t, lane.raw);
    const std::size_t ch = static_cast<std::size_t>(lane.channels);
    // Stereo frames from `count` frames of `ch` channels (a mono sample
    // goes to both sides), each sample times `scale`.
    auto append_frames = [&lane, ch](const auto* from, std::size_t count, float scale) {
        const std::size_t at = lane.frames.size();
        lane.frames.resize(at + 2 * count);
        float* to = lane.frames.data() + at;
        const std::size_t right = ch > 1 ? 1 : 0;
        for (std::size_t i = 0; i < count; ++i) {
            to[2 * i] = static_cast<float>(from[i * ch]) * scale;
            to[2 * i + 1] = static_cast<float>(from[i * ch + right]) * scale;
        }
    };
    if (!lane.converter) {
        append_frames(lane.raw.data(), lane.raw.size() / ch, 1.0f);
        return;
    }
    lane.in.resize(lane.raw.size());
    for (std::size_t i = 0; i < lane.raw.size(); ++i) {
        lane.in[i] = static_cast<float>(lane.raw[i]) / kInt16Scale;
    }
    // The converter keeps what it cannot use yet; given room it takes all.
    const std::size_t in_frames = lane.in.size() / ch;
    std::size_t used_total = 0;
    do {
        const std::size_t room =
            static_cast<std::size_t>(static_cast<double>(in_frames - used_total) * lane.ratio) + 64;
        lane.converted.resize(room * ch);
        std::size_t used = 0, made = 0;
        soxr_error_t error =
            soxr_process(lane.converter.get(), lane.in.data() + used_total * ch,
                         in_frames - used_total, &used, lane.converted.data(), room, &made);
        if (error) throw std::runtime_error(std::string("resampler: ") + error);
        used_total += used;
        append_frames(lane.converted.data(), made, kInt16Scale);
        if (used == 0 && made == 0) break;
    } while (used_total < in_frames);
}

void Mixer::write_until(std::int64_t end) {
    if (end <= written_) return;
    std::size_t n = static_cast<std::size_t>(end - written_);
    out_.resize(n * 2);
    sum_.assign(n * 2, 0.0f);
    for (auto& lane : lanes_) {
        // Frames for times already written (a lane that was behind) are dropped.
        if (lane->begin < written_) {
            std::size_t stale = static_cast<std::size_t>(
                std::min<std::int64_t>(written_ - lane->begin, lane->end() - lane->begin));
            lane->frames.erase(lane->frames.begin(),
                               lane->frames.begin() + static_cast<std::ptrdiff_t>(stale * 2));
            lane->begin += static_cast<std::int64_t>(stale);
        }
        if (lane->frames.empty()) continue;
        std::size_t offset = static_cast<std::size_t>(lane->begin - written_);
        std::size_t take =
            std::min(static_cast<std::size_t>(std::max<std::int64_t>(end - lane->begin, 0)),
                     lane->frames.size() / 2);
        for (std::size_t i = 0; i < take * 2; ++i) sum_[offset * 2 + i] += lane->frames[i];
        lane->frames.erase(lane->frames.begin(),
                           lane->frames.begin() + static_cast<std::ptrdiff_t>(take * 2));
        lane->begin += static_cast<std::int64_t>(take);
    }
    for (std::size_t i = 0; i < n * 2; ++i) out_[i] = saturate(sum_[i]);
    sink_.write(out_.data(), n);
    written_ = end;
}

void Mixer::mix() {
    pc::Time t = m_.now();
    std::int64_t now_frame = pc::sample_at(t, out_rate_);
    std::int64_t behind = pc::sample_at(kMaxLag, out_rate_);
    std::int64_t end = now_frame;
    // A source that renders ahead is pulled up to the time it was given
    // kAheadBlocks blocks ago: no further back than that (blocks running
    // late in real time) and never as far as kMaxLag (after a stall), so
    // its lane is never taken for a stopped one.
    const pc::Time late = std::max(std::min(ahead_times_[ahead_next_], t - kAheadBlocks * kPeriod),
                                   std::max<pc::Time>(t - kMaxLag / 2, 0));
    note_block(t);
    for (auto& lane : lanes_) {
        if (!start(*lane)) {
            end = std::min(end, now_frame - lane->reach);
            continue;
        }
        pull(*lane, lane->source->render_ahead(t) ? late : t);
        // A lane that stopped giving samples no longer holds the output up.
        if (lane->end() >= now_frame - behind) end = std::min(end, lane->end());
    }
    write_until(std::max(end, now_frame - behind));
    const bool rest =
        !sink_.listened() && std::all_of(lanes_.begin(), lanes_.end(),
                                         [](const auto& lane) { return lane->source->at_rest(); });
    const bool rested = period_ == kRestPeriod;
    if (rest != rested) arm(rest ? kRestPeriod : kPeriod);
    if (!rest) {
        wake_sleepers();
        return;
    }
    // Through a rest nobody hears, the sources that can sleep do, from the
    // second block of the rest on: by then the converter has given out the
    // end of the sound that came before (its filter holds a few ms of it),
    // what a lane holds beyond the frames written is the rest's own
    // near-silence, and each lane starts afresh when its source wakes.
    if (!rested) return;
    for (auto& lane : lanes_) {
        if (!lane->running || !lane->source->can_sleep()) continue;
        lane->source->set_asleep(true);
        lane->asleep = true;
        lane->running = false;
        lane->frames.clear();
        if (lane->converter) soxr_clear(lane->converter.get());
    }
    // With no source pulled, every block to come would only write silence
    // that nobody hears, until a source wakes (and the sink is listened to
    // again only through a sound, which needs one): the blocks stop.
    if (std::none_of(lanes_.begin(), lanes_.end(),
                     [](const auto& lane) { return lane->running; })) {
        m_.scheduler().cancel(event_);
        event_ = 0;
        dormant_ = true;
        dormant_since_ = t;
    }
}

void Mixer::flush() {
    if (dormant_) rouse();
    pc::Time t = m_.now();
    for (auto& lane : lanes_) {
        if (start(*lane)) pull(*lane, t);
    }
    write_until(pc::sample_at(t, out_rate_));
}

}  // namespace host
