#include "host/audio/mixer.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "pc/machine.h"

namespace host {

namespace {

// libsamplerate works on floats in [-1, 1); int16 full scale maps to 1.
constexpr float kInt16Scale = 32768.0f;
// Medium quality: about 121 dB of signal to noise, 90 % of the band kept;
// far below what int16 output can show, at a fraction of the best's cost.
constexpr int kConverter = SRC_SINC_MEDIUM_QUALITY;

struct SrcDeleter {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};

std::int16_t saturate(float v) {
    float r = std::nearbyint(v);
    if (r > 32767.0f) return 32767;
    if (r < -32768.0f) return -32768;
    return static_cast<std::int16_t>(r);
}

}  // namespace

struct Mixer::Lane {
    AudioSource* source = nullptr;
    int channels = 1;
    std::unique_ptr<SRC_STATE, SrcDeleter> converter;  // null: at the output rate
    double ratio = 1.0;                                // output rate / source rate
    std::vector<std::int16_t> raw;                     // what the source just gave
    std::vector<float> in;                             // waiting for the converter
    std::vector<float> converted;
    // Stereo frames in the output's sample values, the first at output
    // index begin.
    std::vector<float> frames;
    std::int64_t begin = 0;
    std::int64_t end() const { return begin + static_cast<std::int64_t>(frames.size() / 2); }
};

Mixer::Mixer(pc::Machine& m, AudioSink& sink, int out_rate)
    : m_(m), sink_(sink), out_rate_(out_rate) {
    // Blocks at whole multiples of the period, whenever the mixer starts.
    pc::Time first = (m_.now() / kPeriod + 1) * kPeriod;
    event_ = m_.scheduler().schedule_periodic(first, kPeriod, [this] { mix(); });
}

Mixer::~Mixer() {
    m_.scheduler().cancel(event_);
}

void Mixer::add_source(AudioSource& source) {
    auto lane = std::make_unique<Lane>();
    lane->source = &source;
    lane->channels = source.channels();
    if (source.rate() != out_rate_) {
        int error = 0;
        lane->converter.reset(src_new(kConverter, lane->channels, &error));
        if (!lane->converter) {
            throw std::runtime_error(std::string("resampler: ") + src_strerror(error));
        }
        lane->ratio = static_cast<double>(out_rate_) / source.rate();
    }
    // Every source's sample 0 is at machine time 0; a source added late
    // gives, at first, samples for times already written, which are dropped.
    lane->begin = 0;
    lanes_.push_back(std::move(lane));
}

void Mixer::pull(Lane& lane, pc::Time t) {
    lane.raw.clear();
    lane.source->render_until(t, lane.raw);
    const std::size_t ch = static_cast<std::size_t>(lane.channels);
    auto append_frame = [&lane, ch](const float* s) {
        lane.frames.push_back(s[0]);
        lane.frames.push_back(ch > 1 ? s[1] : s[0]);
    };
    if (!lane.converter) {
        for (std::size_t i = 0; i + ch <= lane.raw.size(); i += ch) {
            float s[2] = {static_cast<float>(lane.raw[i]),
                          static_cast<float>(lane.raw[i + (ch > 1 ? 1 : 0)])};
            append_frame(s);
        }
        return;
    }
    for (std::int16_t v : lane.raw) lane.in.push_back(static_cast<float>(v) / kInt16Scale);
    std::size_t in_frames = lane.in.size() / ch;
    std::size_t used_total = 0;
    for (;;) {
        std::size_t room =
            static_cast<std::size_t>(static_cast<double>(in_frames - used_total) * lane.ratio) + 64;
        lane.converted.resize(room * ch);
        SRC_DATA d{};
        d.data_in = lane.in.data() + used_total * ch;
        d.input_frames = static_cast<long>(in_frames - used_total);
        d.data_out = lane.converted.data();
        d.output_frames = static_cast<long>(room);
        d.src_ratio = lane.ratio;
        int error = src_process(lane.converter.get(), &d);
        if (error != 0) throw std::runtime_error(std::string("resampler: ") + src_strerror(error));
        used_total += static_cast<std::size_t>(d.input_frames_used);
        for (long i = 0; i < d.output_frames_gen; ++i) {
            float s[2];
            for (std::size_t c = 0; c < ch && c < 2; ++c) {
                s[c] = lane.converted[static_cast<std::size_t>(i) * ch + c] * kInt16Scale;
            }
            append_frame(s);
        }
        if (d.output_frames_gen == 0 || used_total == in_frames) break;
    }
    lane.in.erase(lane.in.begin(), lane.in.begin() + static_cast<std::ptrdiff_t>(used_total * ch));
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
    for (auto& lane : lanes_) {
        pull(*lane, t);
        // A lane that stopped giving samples no longer holds the output up.
        if (lane->end() >= now_frame - behind) end = std::min(end, lane->end());
    }
    write_until(std::max(end, now_frame - behind));
}

void Mixer::flush() {
    pc::Time t = m_.now();
    for (auto& lane : lanes_) pull(*lane, t);
    write_until(pc::sample_at(t, out_rate_));
}

}  // namespace host
