#include "host/midi/midi_synth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "host/midi/synth_engine.h"

namespace host {

namespace {

// Frames rendered by one call into the synth: also how long a worker that
// is told to stop may go on.
constexpr int kChunkFrames = 1024;
// The ring moves what it holds to its front once this much before it was
// handed out (and at least half of it): a copy every few hundred pulls.
constexpr std::size_t kCompactSamples = 1 << 16;

// The loudest sample of a quiet stretch (-72 dBFS), and how long a
// stretch must be for the synth to be at rest (its reverb's tail has died
// away under the level well before then).
constexpr int kQuietLevel = 8;
constexpr pc::Time kQuietSpan = pc::time_from_ms(1000);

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

// The engine with the timing: messages queued, each applied at the sample
// of its machine time, the frames through the limiter to int16. Used by one
// thread at a time (the worker, or the CPU thread in pulls).
struct MidiSynth::Renderer {
    Renderer(std::unique_ptr<SynthEngine> e, int r)
        : engine(std::move(e)), rate(r), limiter(r, kCeiling, kReleaseMs) {}

    // Renders up to `frame`, giving each chunk to emit(samples, count),
    // which returns false to stop (then so does render_to).
    template <class Emit>
    bool render_to(std::int64_t frame, Emit& emit) {
        while (next_frame < frame) {
            int n = static_cast<int>(std::min<std::int64_t>(frame - next_frame, kChunkFrames));
            scratch.resize(2 * static_cast<std::size_t>(n));
            engine->render(scratch.data(), n);
            limiter.process(scratch.data(), static_cast<std::size_t>(n));
            chunk.resize(scratch.size());
            std::transform(scratch.begin(), scratch.end(), chunk.begin(), to_s16);
            for (int i = n - 1; i >= 0; --i) {
                const auto at = 2 * static_cast<std::size_t>(i);
                if (std::abs(chunk[at]) > kQuietLevel || std::abs(chunk[at + 1]) > kQuietLevel) {
                    quiet_from.store(next_frame + i + 1, std::memory_order_relaxed);
                    break;
                }
            }
            next_frame += n;
            rendered.store(next_frame, std::memory_order_release);
            if (!emit(chunk.data(), chunk.size())) return false;
        }
        return true;
    }

    // Applies every queued message at or before t at its sample, then
    // renders to the sample at t.
    template <class Emit>
    bool advance(pc::Time t, Emit& emit) {
        while (!queue.empty() && queue.front().time <= t) {
            if (!render_to(pc::sample_at(queue.front().time, rate), emit)) return false;
            apply(queue.front());
            queue.pop_front();
        }
        return render_to(pc::sample_at(t, rate), emit);
    }

    template <class Emit>
    bool carry_out(Order& o, Emit& emit);

    void apply(const MidiMessage& message);

    std::unique_ptr<SynthEngine> engine;
    int rate;
    Limiter limiter;
    std::deque<MidiMessage> queue;
    std::int64_t next_frame = 0;
    // For the CPU thread's at_rest(): the frames rendered so far (what is
    // skipped over counts: it is silence), and the frame after the last
    // sample louder than kQuietLevel.
    std::atomic<std::int64_t> rendered{0};
    std::atomic<std::int64_t> quiet_from{0};
    std::vector<float> scratch;
    std::vector<std::int16_t> chunk;
};

// What the CPU thread asks of the renderer, in the order it asks.
struct MidiSynth::Order {
    enum class Kind { message, render, skip };
    Kind kind;
    pc::Time time = 0;       // render: up to the sample at this time
    std::int64_t frame = 0;  // skip: the next frame is at least this one
    MidiMessage message{};
};

template <class Emit>
bool MidiSynth::Renderer::carry_out(Order& o, Emit& emit) {
    switch (o.kind) {
        case Order::Kind::message:
            queue.push_back(std::move(o.message));
            return true;
        case Order::Kind::render:
            return advance(o.time, emit);
        case Order::Kind::skip:
            next_frame = std::max(next_frame, o.frame);
            rendered.store(next_frame, std::memory_order_release);
            return true;
    }
    return true;
}

std::unique_ptr<MidiSynth> MidiSynth::open(const std::string& soundfont, int rate, std::string& why,
                                           Rendering rendering) {
    if (!SynthEngine::is_soundfont(soundfont, why)) return nullptr;
    bool threaded = rendering == Rendering::ahead && SynthEngine::made_on_any_thread();
    return std::unique_ptr<MidiSynth>(new MidiSynth(soundfont, rate, threaded));
}

MidiSynth::MidiSynth(std::string soundfont, int rate, bool threaded)
    : soundfont_(std::move(soundfont)), rate_(rate), threaded_(threaded) {}

MidiSynth::~MidiSynth() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->stopping = true;
    shared_->work.notify_all();
    // A load under way is finished first (libfluidsynth cannot be stopped
    // in it); a render stops at the end of its chunk.
    worker_.join();
}

void MidiSynth::prepare() {
    if (load_tried_ || unheard_) return;
    load_tried_ = true;
    shared_ = std::make_unique<Shared>();
    if (!SynthEngine::made_on_any_thread()) {
        // Made here, taken by the first message as the worker's would be.
        work();
        return;
    }
    worker_ = std::thread([this] { work(); });
}

bool MidiSynth::load() {
    if (loaded_) return true;
    if (!load_tried_) {
        load_tried_ = true;
        shared_ = std::make_unique<Shared>();
        if (threaded_) {
            worker_ = std::thread([this] { work(); });
        } else {
            work();
        }
    }
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->ready.wait(lock, [this] { return shared_->load_done; });
        if (!renderer_) return false;
    }
    // A worker that only loaded is done; one that renders stays.
    if (!threaded_ && worker_.joinable()) worker_.join();
    loaded_ = true;
    // The renderer starts where the silence before it ended.
    order(Order{Order::Kind::skip, 0, position_, {}});
    return true;
}

const std::string& MidiSynth::error() {
    if (load_tried_) load();
    return error_;
}

const Limiter& MidiSynth::limiter() {
    static const Limiter unused(kDefaultRate, kCeiling, kReleaseMs);
    if (!loaded_) return unused;
    if (threaded_) {
        // The last orders may be messages, which did not wake the worker.
        shared_->work.notify_one();
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->ready.wait(lock, [this] { return !shared_->busy && shared_->orders.empty(); });
    }
    return renderer_->limiter;
}

void MidiSynth::work() {
    std::string why;
    std::unique_ptr<SynthEngine> engine = SynthEngine::make(soundfont_, rate_, kGain, why);
    Renderer* r = nullptr;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (engine) {
            renderer_ = std::make_unique<Renderer>(std::move(engine), rate_);
            r = renderer_.get();
        }
        error_ = why;
        shared_->load_done = true;
    }
    shared_->ready.notify_all();
    if (!r || !threaded_) return;

    // Each chunk goes to the ring as soon as it is made, for a pull that
    // may be waiting for it.
    auto publish = [this](const std::int16_t* samples, std::size_t count) {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->ring.insert(shared_->ring.end(), samples, samples + count);
            shared_->ring_end += static_cast<std::int64_t>(count / 2);
            discard_dropped();
        }
        shared_->ready.notify_all();
        return !shared_->stopping.load(std::memory_order_relaxed);
    };
    std::vector<Order> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            if (shared_->busy) {
                shared_->busy = false;
                if (shared_->orders.empty()) shared_->ready.notify_all();
            }
            shared_->work.wait(lock, [this] { return shared_->stop || !shared_->orders.empty(); });
            if (shared_->stop) return;
            batch.clear();
            batch.swap(shared_->orders);
            shared_->busy = true;
        }
        for (Order& o : batch) {
            bool skip = o.kind == Order::Kind::skip;
            if (!r->carry_out(o, publish)) return;
            if (skip) {
                // Nothing rendered is waiting (skip_to sees to it): the ring
                // goes on from the new position.
                std::lock_guard<std::mutex> lock(shared_->mutex);
                shared_->ring_end = r->next_frame;
            }
        }
    }
}

void MidiSynth::discard_dropped() {
    std::int64_t in_ring =
        static_cast<std::int64_t>((shared_->ring.size() - shared_->ring_head) / 2);
    std::int64_t stale = std::min(shared_->discard_below - (shared_->ring_end - in_ring), in_ring);
    if (stale > 0) shared_->ring_head += 2 * static_cast<std::size_t>(stale);
    compact_ring();
}

void MidiSynth::compact_ring() {
    if (shared_->ring_head == shared_->ring.size()) {
        shared_->ring.clear();
        shared_->ring_head = 0;
    } else if (shared_->ring_head >= kCompactSamples &&
               shared_->ring_head >= shared_->ring.size() / 2) {
        shared_->ring.erase(
            shared_->ring.begin(),
            shared_->ring.begin() + static_cast<std::ptrdiff_t>(shared_->ring_head));
        shared_->ring_head = 0;
    }
}

void MidiSynth::order(Order o) {
    if (!threaded_) {
        auto keep = [this](const std::int16_t* samples, std::size_t count) {
            held_.insert(held_.end(), samples, samples + count);
            return true;
        };
        renderer_->carry_out(o, keep);
        return;
    }
    // A message waits for the render that reaches it: only renders wake the
    // worker, which keeps the CPU thread's cost of a message to a lock.
    const bool wake = o.kind != Order::Kind::message;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->orders.push_back(std::move(o));
    }
    if (wake) shared_->work.notify_one();
}

void MidiSynth::order_render(pc::Time t) {
    bool reaches_message = false;
    while (pending_head_ < pending_.size() && pending_[pending_head_] <= t) {
        ++pending_head_;
        reaches_message = true;
    }
    // Room is given back once half the times were reached (nobody pulling
    // reaches them a few at a time).
    if (pending_head_ > 0 && 2 * pending_head_ >= pending_.size()) {
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_));
        pending_head_ = 0;
    }
    std::int64_t frame = pc::sample_at(t, rate_);
    if (frame <= position_ && !reaches_message) return;
    order(Order{Order::Kind::render, t, 0, {}});
    position_ = std::max(position_, frame);
}

void MidiSynth::take(std::int64_t end, std::vector<std::int16_t>& out) {
    if (end <= taken_) return;
    const std::size_t samples = 2 * static_cast<std::size_t>(end - taken_);
    if (!threaded_ || !loaded_) {
        out.insert(out.end(), held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(samples));
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(samples));
    } else {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->ready.wait(lock, [this, end] { return shared_->ring_end >= end; });
        // The ring holds no frame before taken_ (dropped ones are discarded).
        std::int64_t first =
            shared_->ring_end -
            static_cast<std::int64_t>((shared_->ring.size() - shared_->ring_head) / 2);
        std::size_t from = shared_->ring_head + 2 * static_cast<std::size_t>(taken_ - first);
        out.insert(out.end(), shared_->ring.begin() + static_cast<std::ptrdiff_t>(from),
                   shared_->ring.begin() + static_cast<std::ptrdiff_t>(from + samples));
        shared_->ring_head = from + samples;
        compact_ring();
    }
    taken_ = end;
}

void MidiSynth::skip_to(std::int64_t frame) {
    // Nothing rendered is waiting, so the frames before `frame` are never asked for.
    if (position_ != taken_ || frame <= position_) return;
    position_ = owed_ = taken_ = frame;
    if (loaded_) order(Order{Order::Kind::skip, 0, frame, {}});
}

void MidiSynth::render_until(pc::Time t, std::vector<std::int16_t>& out) {
    std::int64_t frame = pc::sample_at(t, rate_);
    if (loaded_) {
        order_render(t);
    } else if (frame > position_) {
        // Not loaded (no message yet, or the load failed): silence.
        held_.resize(held_.size() + 2 * static_cast<std::size_t>(frame - position_), 0);
        position_ = frame;
    }
    owed_ = std::max(owed_, frame);
    take(owed_, out);
}

bool MidiSynth::at_rest() const {
    if (!loaded_) return true;
    // Rendered past the last message, and the last kQuietSpan of what is
    // rendered quiet (a render still under way on the worker is of
    // nothing new: no message comes in it).
    const std::int64_t done = renderer_->rendered.load(std::memory_order_acquire);
    return done > last_message_frame_ &&
           done - renderer_->quiet_from.load(std::memory_order_relaxed) >=
               pc::sample_at(kQuietSpan, rate_);
}

bool MidiSynth::render_ahead(pc::Time t) {
    if (!threaded_ || !loaded_) return false;
    order_render(t);
    return true;
}

void MidiSynth::midi_message(const MidiMessage& message) {
    if (unheard_ || message.kind == MidiKind::stray || message.bytes.empty()) return;
    if (wake_) wake_();
    if (!load()) return;
    order(Order{Order::Kind::message, 0, 0, message});
    pending_.push_back(message.time);
    last_message_frame_ = std::max(last_message_frame_, pc::sample_at(message.time, rate_));
    if (pending_[pending_head_] >= message.time - kMaxBehind) return;
    // Nobody pulls: catch up by ourselves and keep only the newest samples.
    pc::Time caught_up = message.time - kMaxBehind;
    order_render(caught_up);
    owed_ = std::max(owed_, pc::sample_at(caught_up, rate_));
    std::int64_t keep = pc::sample_at(kMaxBehind, rate_);
    if (position_ - taken_ <= keep) return;
    std::int64_t drop = position_ - taken_ - keep;
    taken_ += drop;
    dropped_frames_ += static_cast<std::uint64_t>(drop);
    if (!threaded_) {
        held_.erase(held_.begin(), held_.begin() + 2 * static_cast<std::ptrdiff_t>(drop));
    } else {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->discard_below = taken_;
        discard_dropped();
    }
}

void MidiSynth::Renderer::apply(const MidiMessage& message) {
    SynthEngine& s = *engine;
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
