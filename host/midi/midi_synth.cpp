#include "host/midi/midi_synth.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/midi/synth_engine.h"

namespace host {

namespace {

// Frames rendered by one call into the synth.
constexpr int kChunkFrames = 1024;

std::int16_t to_s16(float v) {
    float s = std::nearbyint(v * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}

}  // namespace

std::string find_soundfont(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        std::error_code ec;
        if (!p.empty() && std::filesystem::is_regular_file(p, ec)) return p;
    }
    return {};
}

std::unique_ptr<MidiSynth> MidiSynth::open(const std::string& soundfont, int rate,
                                           std::string& why) {
    if (!SynthEngine::is_soundfont(soundfont, why)) return nullptr;
    return std::unique_ptr<MidiSynth>(new MidiSynth(soundfont, rate));
}

MidiSynth::MidiSynth(std::string soundfont, int rate)
    : soundfont_(std::move(soundfont)), rate_(rate), limiter_(rate, kCeiling, kReleaseMs) {}

MidiSynth::~MidiSynth() {
    if (loader_.joinable()) loader_.join();
}

void MidiSynth::prepare() {
    if (load_tried_ || unheard_) return;
    load_tried_ = true;
    if (!SynthEngine::made_on_any_thread()) {
        // Made here, taken by the first message as the worker's would be.
        build();
        return;
    }
    loader_ = std::thread([this] { build(); });
}

bool MidiSynth::load() {
    if (loader_.joinable()) loader_.join();
    if (!load_tried_) {
        load_tried_ = true;
        build();
    }
    // What the worker made is the CPU thread's from here on.
    if (built_) engine_ = std::move(built_);
    return engine_ != nullptr;
}

const std::string& MidiSynth::error() {
    if (loader_.joinable()) load();
    return error_;
}

void MidiSynth::build() {
    built_ = SynthEngine::make(soundfont_, rate_, kGain, error_);
}

void MidiSynth::skip_to(std::int64_t frame) {
    // Nothing rendered is waiting, so the frames before `frame` are never asked for.
    if (held_.empty()) next_frame_ = std::max(next_frame_, frame);
}

void MidiSynth::render_to(std::int64_t frame) {
    if (!engine_) {
        // Not loaded (no message yet, or the load failed): silence.
        if (next_frame_ < frame) {
            held_.resize(held_.size() + 2 * static_cast<std::size_t>(frame - next_frame_), 0);
            next_frame_ = frame;
        }
        return;
    }
    while (next_frame_ < frame) {
        int n = static_cast<int>(std::min<std::int64_t>(frame - next_frame_, kChunkFrames));
        scratch_.resize(2 * static_cast<std::size_t>(n));
        engine_->render(scratch_.data(), n);
        limiter_.process(scratch_.data(), static_cast<std::size_t>(n));
        for (float v : scratch_) held_.push_back(to_s16(v));
        next_frame_ += n;
    }
}

void MidiSynth::advance(pc::Time t) {
    while (!queue_.empty() && queue_.front().time <= t) {
        render_to(pc::sample_at(queue_.front().time, rate_));
        apply(queue_.front());
        queue_.pop_front();
    }
    render_to(pc::sample_at(t, rate_));
}

void MidiSynth::render_until(pc::Time t, std::vector<std::int16_t>& out) {
    advance(t);
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
}

void MidiSynth::midi_message(const MidiMessage& message) {
    if (unheard_ || message.kind == MidiKind::stray || message.bytes.empty()) return;
    if (!load()) return;
    queue_.push_back(message);
    if (queue_.front().time >= message.time - kMaxBehind) return;
    // Nobody pulls: catch up by ourselves and keep only the newest samples.
    advance(message.time - kMaxBehind);
    std::size_t keep = 2 * static_cast<std::size_t>(pc::sample_at(kMaxBehind, rate_));
    if (held_.size() > keep) {
        std::size_t drop = held_.size() - keep;
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
        dropped_frames_ += drop / 2;
    }
}

void MidiSynth::apply(const MidiMessage& message) {
    if (!engine_) return;
    SynthEngine& s = *engine_;
    const std::vector<std::uint8_t>& b = message.bytes;
    switch (message.kind) {
        case MidiKind::channel: {
            int channel = b[0] & 0x0F;
            int d1 = b.size() > 1 ? b[1] : 0;
            int d2 = b.size() > 2 ? b[2] : 0;
            switch (b[0] & 0xF0) {
                case 0x80:
                    s.note_off(channel, d1);
                    break;
                case 0x90:
                    // Velocity 0 is a note-off (MIDI 1.0).
                    if (d2 == 0) {
                        s.note_off(channel, d1);
                    } else {
                        s.note_on(channel, d1, d2);
                    }
                    break;
                case 0xA0:
                    s.key_pressure(channel, d1, d2);
                    break;
                case 0xB0:
                    s.control_change(channel, d1, d2);
                    break;
                case 0xC0:
                    s.program_change(channel, d1);
                    break;
                case 0xD0:
                    s.channel_pressure(channel, d1);
                    break;
                case 0xE0:
                    s.pitch_bend(channel, d1 | d2 << 7);
                    break;
            }
            break;
        }
        case MidiKind::system_exclusive:
            // fluidsynth takes the data between F0h and F7h (GM and GS resets,
            // master volume, tuning).
            if (b.size() > 2) {
                s.sysex(reinterpret_cast<const char*>(b.data() + 1),
                        static_cast<int>(b.size() - 2));
            }
            break;
        case MidiKind::real_time:
            if (b[0] == 0xFF) s.system_reset();  // system reset
            break;
        case MidiKind::system_common:
        case MidiKind::stray:
            break;
    }
}

}  // namespace host
