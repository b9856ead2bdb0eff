/*
 * Turns the mixer's stereo frames into a WAV file or passes them to a sound card, with a table
 * choosing the sink for each audio kind. A WavSink first writes a header with size zero, appends
 * samples behind it, and rewrites the header in close() once the length is known. Its first error
 * is kept, stops further writing and comes back through problems(). The deferred sink forwards to
 * a real device only after its open() has succeeded.
 */
#include "host/audio/audio_sink.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/audio/audio_device.h"

namespace host {

namespace {

// RIFF/WAVE layout: "RIFF" size "WAVE", a 16-byte "fmt " chunk (PCM), then
// the "data" chunk: 44 bytes before the first sample.
constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::uint16_t kWavFormatPcm = 1;
constexpr std::uint16_t kWavChannels = 2;
constexpr std::uint16_t kWavBits = 16;
constexpr std::uint32_t kWavFrameBytes = kWavChannels * kWavBits / 8;
// The RIFF size field counts everything after itself; it must fit 32 bits.
constexpr std::uint64_t kWavMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - 36;

// Stores the low byte first on any host, as RIFF requires.
void put_u16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// Frames of silence write_silence() hands over at a time.
constexpr std::size_t kSilencePiece = 4096;

}  // namespace

// Goes through write() in pieces of one shared zero buffer: 10000 frames go out as 4096, 4096 and
// 1808.
void AudioSink::write_silence(std::size_t frames) {
    static const std::array<std::int16_t, 2 * kSilencePiece> zeros{};
    while (frames > 0) {
        const std::size_t n = std::min(frames, kSilencePiece);
        write(zeros.data(), n);
        frames -= n;
    }
}

std::unique_ptr<WavSink> WavSink::open(const std::string& path, int rate, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        why = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WavSink> sink(new WavSink(f, path, rate));
    // Reserves the first 44 bytes, so that samples land behind them.
    sink->write_header(0);
    if (!sink->error_.empty()) {
        why = sink->error_;
        // Returning destroys the sink, and its destructor closes the file.
        return nullptr;
    }
    return sink;
}

WavSink::WavSink(std::FILE* f, std::string path, int rate)
    : file_(f), path_(std::move(path)), rate_(rate) {}

WavSink::~WavSink() {
    if (file_) close();
}

void WavSink::write_header(std::uint32_t data_bytes) {
    std::array<unsigned char, kWavHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The 44 header bytes less the 8 of "RIFF" and this field leave 36.
    put_u32(&h[4], 36 + data_bytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put_u32(&h[16], 16);
    put_u16(&h[20], kWavFormatPcm);
    put_u16(&h[22], kWavChannels);
    put_u32(&h[24], static_cast<std::uint32_t>(rate_));
    // Bytes per second: 48000 Hz at 4 bytes a frame gives 192000.
    put_u32(&h[28], static_cast<std::uint32_t>(rate_) * kWavFrameBytes);
    put_u16(&h[32], static_cast<std::uint16_t>(kWavFrameBytes));
    put_u16(&h[34], kWavBits);
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], data_bytes);
    // This leaves the file position just behind the header, so it may run only before the first
    // sample or after the last.
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
        fail("cannot write");
    }
}

// Reads errno, so it must directly follow the failed call. Later errors do not replace the first.
void WavSink::fail(const std::string& what) {
    if (error_.empty()) error_ = what + " " + path_ + ": " + std::strerror(errno);
}

void WavSink::write(const std::int16_t* stereo, std::size_t frames) {
    if (!file_ || !error_.empty()) return;
    // Past the largest size a WAV header can state the rest is left out.
    std::uint64_t room = kWavMaxDataBytes / kWavFrameBytes - frames_;
    // The limit is 1073741814 frames in total, which also keeps the byte count in close() within
    // 32 bits. At the limit frames becomes 0, and the empty fwrite below counts as success.
    if (frames > room) frames = static_cast<std::size_t>(room);
    bytes_.resize(frames * kWavFrameBytes);
    for (std::size_t i = 0; i < frames * kWavChannels; ++i) {
        put_u16(&bytes_[2 * i], static_cast<std::uint16_t>(stereo[i]));
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
        fail("cannot write");
        return;
    }
    // Reached only when the whole block was written.
    frames_ += frames;
}

void WavSink::close() {
    if (!file_) return;
    // After an error the header is left as it was, with a data size of zero.
    if (error_.empty()) write_header(static_cast<std::uint32_t>(frames_ * kWavFrameBytes));
    // fclose writes out what stdio still buffers, so a full disk may show up only here.
    if (std::fclose(file_) != 0) fail("cannot write");
    // Makes a second close(), a late write() and the destructor do nothing.
    file_ = nullptr;
}

std::vector<std::string> WavSink::problems() const {
    if (error_.empty()) return {};
    return {error_};
}

namespace {

using OpenSink = std::unique_ptr<AudioSink> (*)(const std::string& file, int& rate,
                                                std::string& why);

struct SinkBackEnd {
    AudioKind kind;
    const char* name;
    OpenSink open;
};

// The lambdas capture nothing, so they convert to plain function pointers. Each ignores the
// arguments its sink has no use for.
constexpr SinkBackEnd kSinkBackEnds[] = {
    {AudioKind::device, "device",
     [](const std::string&, int& rate, std::string& why) -> std::unique_ptr<AudioSink> {
         return open_sound_card(rate, why);
     }},
    {AudioKind::wav, "wav",
     [](const std::string& file, int& rate, std::string& why) -> std::unique_ptr<AudioSink> {
         return WavSink::open(file, rate, why);
     }},
    {AudioKind::none, "none",
     [](const std::string&, int&, std::string&) -> std::unique_ptr<AudioSink> {
         return std::make_unique<NullSink>();
     }},
};

}  // namespace

std::unique_ptr<AudioSink> make_audio_sink(AudioKind kind, const std::string& file, int& rate,
                                           std::string& why) {
    for (const SinkBackEnd& b : kSinkBackEnds) {
        if (b.kind == kind) return b.open(file, rate, why);
    }
    why = "unknown audio output";
    return nullptr;
}

// The sound card opened on first use, whichever platform's it is.
bool DeferredDeviceSink::open(std::string& why) {
    // Later calls repeat the first result and leave why untouched.
    if (tried_) return device_ != nullptr;
    tried_ = true;
    // The rate is passed by reference, so a copy protects rate_. The true asks for exactly this
    // rate, because the mixer already runs at it.
    int rate = rate_;
    device_ = open_sound_card(rate, why, true);
    return device_ != nullptr;
}

void DeferredDeviceSink::write(const std::int16_t* stereo, std::size_t frames) {
    if (device_) device_->write(stereo, frames);
}

void DeferredDeviceSink::close() {
    if (device_) device_->close();
}

std::vector<std::string> DeferredDeviceSink::problems() const {
    return device_ ? device_->problems() : std::vector<std::string>{};
}

}  // namespace host
