// Sound for a run: the sink the settings name (falling back to none, with
// one line on stderr saying why the run is silent; the sound card opens
// only at open_device(), the mixer running at 48 kHz meanwhile), the mixer
// over it, and the sources it mixes: the PC speaker from the start, and
// whatever else the host adds (the OPL2, the General MIDI synth). Sound
// that goes nowhere is not mixed: with no sink, or once the sound card has
// failed to open, there is no mixer and every source is told it is unheard.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio_sink.h"
#include "host/audio/audio_source.h"
#include "host/audio/mixer.h"
#include "host/settings/settings.h"

namespace pc {
class Machine;
}

namespace host {

class DeferredDeviceSink;

class AudioSetup {
  public:
    // program: the name the exit report starts with.
    AudioSetup(pc::Machine& m, const Settings& settings, std::string program);
    // Finishes if finish() was not called.
    ~AudioSetup();
    AudioSetup(const AudioSetup&) = delete;
    AudioSetup& operator=(const AudioSetup&) = delete;

    // Opens the sound card when the settings chose it (it is not opened
    // before: a run that never uses the hardware opens nothing); one line on
    // stderr when it cannot open, and the mixer goes (the run is silent).
    // Only the first call acts. The CPU thread must not run meanwhile.
    void open_device();

    // A further source, mixed from the next block on and owned from now on.
    void add_source(std::unique_ptr<AudioSource> source);
    // A source owned elsewhere, mixed from the next block on; when the sound
    // goes nowhere it is told so (AudioSource::unheard) and never pulled.
    void mix(AudioSource& source);

    // At the end of the run, once the machine has stopped (after the
    // program's exit functions): writes everything up to now into the sink.
    // Nothing pulls a source after it, finish() neither, so a source owned
    // elsewhere may go from then on. Only the first call acts.
    void flush();
    // Flushes, closes the sink (a sound card first plays out what it holds)
    // and reports on stderr what went wrong (audio underruns, a WAV file
    // that could not be written).
    void finish();

    // The WAV file the settings asked for could not be created or written.
    bool file_failed() const { return file_failed_; }

    // Null when the sound goes nowhere.
    Mixer* mixer() { return mixer_.get(); }
    AudioSink& sink() { return *sink_; }
    int rate() const { return rate_; }

  private:
    void say_silent(const std::string& why) const;

    std::string program_;
    int rate_ = 48000;
    std::unique_ptr<AudioSink> sink_;
    DeferredDeviceSink* device_ = nullptr;  // sink_ when it is the sound card
    std::vector<std::unique_ptr<AudioSource>> sources_;
    std::unique_ptr<Mixer> mixer_;
    std::vector<AudioSource*> mixed_;  // what mixer_ pulls
    bool flushed_ = false;
    bool finished_ = false;
    bool wants_file_ = false;
    bool file_failed_ = false;
};

}  // namespace host
