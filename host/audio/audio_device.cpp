#include "host/audio/audio_device.h"

#include <SDL.h>

#include "host/audio/alsa_quiet.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace host {

namespace {

// How long close() waits at most for the device to play out the ring.
constexpr auto kDrainLimit = std::chrono::milliseconds(200);

}  // namespace

std::unique_ptr<DeviceSink> DeviceSink::open(int& rate, std::string& why, bool exact_rate) {
    // SDL's ALSA back end is the same libasound the MIDI ports use.
    alsa_errors_quiet();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no audio device (") + SDL_GetError() + ")";
        return nullptr;
    }
    std::string driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    // SDL takes dummy and disk only when they are asked for by name; disk
    // plays at the pace of a sound card into a file, so it is one.
    if (driver == "dummy") {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        why = "no audio device (the SDL audio driver '" + driver + "' plays nowhere)";
        return nullptr;
    }
    // The sink exists before the device so that the callback gets it as its
    // user data; the device opens paused and starts once the ring is made.
    std::unique_ptr<DeviceSink> sink(new DeviceSink());
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // The disk driver takes a buffer every buffer's length in whole
    // milliseconds: a buffer of exactly 10 ms keeps it at the card's pace.
    want.samples = driver == "disk" ? static_cast<Uint16>(rate / 100) : kDeviceFrames;
    want.callback = &DeviceSink::callback;
    want.userdata = sink.get();
    SDL_AudioSpec have{};
    // The device may pick its own rate; format and channels SDL converts.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                                exact_rate ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) {
        why = std::string("no audio device (") + SDL_GetError() + ")";
        sink->closed_ = true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    sink->start(dev, have.freq, have.samples);
    rate = have.freq;
    return sink;
}

void DeviceSink::start(std::uint32_t device, int rate, int device_frames) {
    device_ = device;
    rate_ = rate;
    device_frames_ = device_frames;
    // The ring holds what the latency leaves after the device's buffer, but
    // never less than one device buffer and two mixer blocks, or every
    // callback would come up short.
    std::size_t block = static_cast<std::size_t>(rate_ * kMixerBlockMs / 1000);
    std::size_t dev_frames = static_cast<std::size_t>(device_frames_);
    std::size_t budget = static_cast<std::size_t>(rate_ * kMaxLatencyMs / 1000);
    std::size_t capacity =
        std::max(budget > dev_frames ? budget - dev_frames : 0, dev_frames + 2 * block);
    // Start (and start again after an underrun) with a device buffer and
    // two mixer blocks in hand: the writer comes every block, the reader
    // takes a device buffer at a time.
    std::size_t prime = std::min(capacity, dev_frames + 2 * block);
    ring_ = std::make_unique<AudioRing>(capacity, prime);
    SDL_PauseAudioDevice(device_, 0);
}

DeviceSink::~DeviceSink() {
    if (!closed_) close();
}

void DeviceSink::callback(void* self, std::uint8_t* stream, int len) {
    auto* sink = static_cast<DeviceSink*>(self);
    // SDL hands a byte buffer aligned for the sample format it was opened with.
    sink->ring_->read(reinterpret_cast<std::int16_t*>(stream),
                      static_cast<std::size_t>(len) / (2 * sizeof(std::int16_t)));
}

void DeviceSink::write(const std::int16_t* stereo, std::size_t frames) {
    if (!closed_) ring_->write(stereo, frames);
}

void DeviceSink::close() {
    if (closed_) return;
    closed_ = true;
    ring_->stop();
    auto limit = std::chrono::steady_clock::now() + kDrainLimit;
    while (ring_->buffered() > 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The last callback's buffer still has to reach the loudspeaker.
    std::this_thread::sleep_for(std::chrono::milliseconds(device_frames_ * 1000 / rate_));
    SDL_CloseAudioDevice(device_);
    // SDL's audio itself stays up to the end of the process: its shut-down
    // waits for SDL's device-watching thread (up to a tenth of a second with
    // ALSA), and the sink closes only as the run ends.
}

std::vector<std::string> DeviceSink::problems() const {
    return ring_problems(*ring_);
}

std::unique_ptr<AudioSink> open_sound_card(int& rate, std::string& why, bool exact_rate) {
    return DeviceSink::open(rate, why, exact_rate);
}

std::vector<std::string> ring_problems(const AudioRing& ring) {
    std::vector<std::string> lines;
    if (ring.underruns() > 0)
        lines.push_back(std::to_string(ring.underruns()) + " audio underruns");
    if (ring.dropped_frames() > 0) {
        lines.push_back(std::to_string(ring.dropped_frames()) +
                        " audio frames dropped (the machine ran ahead of the sound card)");
    }
    return lines;
}

}  // namespace host
