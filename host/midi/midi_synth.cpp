#include "host/midi/midi_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace host {

namespace {

// Frames rendered by one call into the synth.
constexpr int kChunkFrames = 1024;

// Collects fluidsynth's error messages while a synth is being made, so that
// they can be given as the reason it could not be; all other output of the
// library is silenced.
void keep_message(int, const char* message, void* data) {
    auto* text = static_cast<std::string*>(data);
    if (!text->empty()) *text += "; ";
    *text += message;
}

void set_fluid_log(std::string* errors) {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
        bool keep = errors && (level == FLUID_PANIC || level == FLUID_ERR);
        fluid_set_log_function(level, keep ? keep_message : nullptr, keep ? errors : nullptr);
    }
}

std::int16_t to_s16(float v) {
    float s = std::nearbyint(v * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}

}  // namespace

struct MidiSynth::Fluid {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    ~Fluid() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

std::vector<std::string> default_soundfont_paths() {
    return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
}

std::string find_soundfont(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        std::error_code ec;
        if (!p.empty() && std::filesystem::is_regular_file(p, ec)) return p;
    }
    return {};
}

std::unique_ptr<MidiSynth> MidiSynth::open(const std::string& soundfont, int rate,
                                           std::string& why) {
    // Only SoundFont files are handed to the loaders: given anything else,
    // fluidsynth's DLS loader (libinstpatch) prints warnings of its own.
    set_fluid_log(nullptr);
    if (!fluid_is_soundfont(soundfont.c_str())) {
        why = "cannot load the SoundFont " + soundfont + ": not a SoundFont file";
        return nullptr;
    }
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
    loader_ = std::thread([this] { build(); });
}

bool MidiSynth::load() {
    if (loader_.joinable()) loader_.join();
    if (!load_tried_) {
        load_tried_ = true;
        build();
    }
    // What the worker made is the CPU thread's from here on.
    if (built_) fluid_ = std::move(built_);
    return fluid_ != nullptr;
}

const std::string& MidiSynth::error() {
    if (loader_.joinable()) load();
    return error_;
}

void MidiSynth::build() {
    std::string errors;
    set_fluid_log(&errors);
    auto fluid = std::make_unique<Fluid>();
    fluid->settings = new_fluid_settings();
    if (fluid->settings) {
        fluid_settings_setnum(fluid->settings, "synth.sample-rate", rate_);
        fluid_settings_setnum(fluid->settings, "synth.gain", kGain);
        // One thread (the caller's) makes every call and renders.
        fluid_settings_setint(fluid->settings, "synth.threadsafe-api", 0);
        fluid_settings_setint(fluid->settings, "synth.cpu-cores", 1);
        // The samples are read on the mixer's thread, a ring's length ahead
        // of the card, so they need not be locked in memory: locking a
        // General MIDI SoundFont (some 150 MB) and unlocking it at the end
        // costs time at both ends of a run.
        fluid_settings_setint(fluid->settings, "synth.lock-memory", 0);
        fluid->synth = new_fluid_synth(fluid->settings);
    }
    bool loaded =
        fluid->synth && fluid_synth_sfload(fluid->synth, soundfont_.c_str(), 1) != FLUID_FAILED;
    set_fluid_log(nullptr);
    if (!fluid->synth) {
        error_ = "cannot start the synth" + (errors.empty() ? "" : ": " + errors);
        return;
    }
    if (!loaded) {
        error_ = "cannot load the SoundFont " + soundfont_ + (errors.empty() ? "" : ": " + errors);
        return;
    }
    built_ = std::move(fluid);
}

void MidiSynth::skip_to(std::int64_t frame) {
    // Nothing rendered is waiting, so the frames before `frame` are never asked for.
    if (held_.empty()) next_frame_ = std::max(next_frame_, frame);
}

void MidiSynth::render_to(std::int64_t frame) {
    if (!fluid_) {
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
        fluid_synth_write_float(fluid_->synth, n, scratch_.data(), 0, 2, scratch_.data(), 1, 2);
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
    if (!fluid_) return;
    fluid_synth_t* s = fluid_->synth;
    const std::vector<std::uint8_t>& b = message.bytes;
    switch (message.kind) {
        case MidiKind::channel: {
            int channel = b[0] & 0x0F;
            int d1 = b.size() > 1 ? b[1] : 0;
            int d2 = b.size() > 2 ? b[2] : 0;
            switch (b[0] & 0xF0) {
                case 0x80:
                    fluid_synth_noteoff(s, channel, d1);
                    break;
                case 0x90:
                    // Velocity 0 is a note-off (MIDI 1.0).
                    if (d2 == 0) {
                        fluid_synth_noteoff(s, channel, d1);
                    } else {
                        fluid_synth_noteon(s, channel, d1, d2);
                    }
                    break;
                case 0xA0:
                    fluid_synth_key_pressure(s, channel, d1, d2);
                    break;
                case 0xB0:
                    fluid_synth_cc(s, channel, d1, d2);
                    break;
                case 0xC0:
                    fluid_synth_program_change(s, channel, d1);
                    break;
                case 0xD0:
                    fluid_synth_channel_pressure(s, channel, d1);
                    break;
                case 0xE0:
                    fluid_synth_pitch_bend(s, channel, d1 | d2 << 7);
                    break;
            }
            break;
        }
        case MidiKind::system_exclusive:
            // fluidsynth takes the data between F0h and F7h (GM and GS resets,
            // master volume, tuning).
            if (b.size() > 2) {
                fluid_synth_sysex(s, reinterpret_cast<const char*>(b.data() + 1),
                                  static_cast<int>(b.size() - 2), nullptr, nullptr, nullptr, 0);
            }
            break;
        case MidiKind::real_time:
            if (b[0] == 0xFF) fluid_synth_system_reset(s);  // system reset
            break;
        case MidiKind::system_common:
        case MidiKind::stray:
            break;
    }
}

}  // namespace host
