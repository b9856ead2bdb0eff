// Sound for a run: the sink the settings name (falling back to none, with
// one line on stderr saying why the run is silent), the mixer over it, and
// the sources it mixes: the PC speaker from the start, and whatever else
// the host adds (the OPL2, the General MIDI synth).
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

class AudioSetup {
  public:
    // program: the name the exit report starts with.
    AudioSetup(pc::Machine& m, const Settings& settings, std::string program);
    // Finishes if finish() was not called.
    ~AudioSetup();
    AudioSetup(const AudioSetup&) = delete;
    AudioSetup& operator=(const AudioSetup&) = delete;

    // A further source, mixed from the next block on and owned from now on.
    void add_source(std::unique_ptr<AudioSource> source);
    // A source owned elsewhere, mixed from the next block on; when the sound
    // goes nowhere it is told so (AudioSource::unheard) and never pulled.
    void mix(AudioSource& source);

    // At the end of the run, after the program's exit functions: writes
    // everything up to now, closes the sink and reports on stderr what went
    // wrong (audio underruns, a WAV file that could not be written).
    void finish();

    // Null when the sound goes nowhere.
    Mixer* mixer() { return mixer_.get(); }
    AudioSink& sink() { return *sink_; }
    int rate() const { return rate_; }

  private:
    std::string program_;
    int rate_ = 48000;
    std::unique_ptr<AudioSink> sink_;
    std::vector<std::unique_ptr<AudioSource>> sources_;
    std::unique_ptr<Mixer> mixer_;
    bool finished_ = false;
};

}  // namespace host
