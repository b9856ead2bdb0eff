// Where the mixed sound goes: 16-bit interleaved stereo frames at the
// mixer's output rate, written on the CPU thread. Back ends are picked by
// name from a table (device, wav, none); one that cannot open says why, and
// the caller falls back to `none`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/settings/settings.h"

namespace host {

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Takes `frames` frames of interleaved left/right samples. Never waits
    // for the output to make room.
    virtual void write(const std::int16_t* stereo, std::size_t frames) = 0;
    // Ends the output (plays or writes out what is left). Called once.
    virtual void close() = 0;
    // What went wrong during the run, one line each, for the exit report
    // (audio underruns, a file that could not be written); empty: nothing.
    virtual std::vector<std::string> problems() const { return {}; }
    // Whether frames written now are played now. False while nobody plays
    // them (the web page's audio context asleep): then when they are
    // written does not matter, only that they are. A sink that nobody
    // listens to is listened to again only through a sound written to it:
    // the mixer, while every source rests, counts on that.
    virtual bool listened() const { return true; }
    // Takes `frames` frames of silence: what write() does with as many
    // zeros, in pieces; a sink may take it at once (a sink nobody listens
    // to, which keeps no silence).
    virtual void write_silence(std::size_t frames);
};

// Discards everything.
class NullSink : public AudioSink {
  public:
    void write(const std::int16_t*, std::size_t) override {}
    void close() override {}
};

// A 16-bit stereo PCM WAV file. The sizes in the header are written as
// zero at the start and patched at close, so a file of a run that was cut
// short still has the samples. Nothing in it depends on host time: the
// same frames give the same bytes.
class WavSink : public AudioSink {
  public:
    // nullptr with the reason in why when the file cannot be created.
    static std::unique_ptr<WavSink> open(const std::string& path, int rate, std::string& why);
    ~WavSink() override;
    WavSink(const WavSink&) = delete;
    WavSink& operator=(const WavSink&) = delete;

    void write(const std::int16_t* stereo, std::size_t frames) override;
    void close() override;
    std::vector<std::string> problems() const override;

    std::uint64_t frames_written() const { return frames_; }

  private:
    WavSink(std::FILE* f, std::string path, int rate);
    void write_header(std::uint32_t data_bytes);
    void fail(const std::string& what);

    std::FILE* file_ = nullptr;
    std::string path_;
    int rate_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<unsigned char> bytes_;  // little-endian staging of one write
    std::string error_;
};

// The sink of that kind (file: the WAV file's name). rate is the rate asked
// for on entry and the rate the sink takes on return (a sound device may
// give another). nullptr with the reason in why when it cannot open.
std::unique_ptr<AudioSink> make_audio_sink(AudioKind kind, const std::string& file, int& rate,
                                           std::string& why);

}  // namespace host
