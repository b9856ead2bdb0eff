// The engine under MidiSynth: libfluidsynth, called on the caller's thread.
// Natively it is the system's library (fluid_engine.cpp); in the web build
// it is the page's libfluidsynth module (host/web/web_synth.cpp). MidiSynth
// keeps the timing; the engine only renders and takes events.
#pragma once

#include <memory>
#include <string>

namespace host {

class SynthEngine {
  public:
    // An engine playing the SoundFont file at `rate` frames a second, or
    // nullptr with the reason in why.
    static std::unique_ptr<SynthEngine> open(const std::string& soundfont, int rate,
                                             std::string& why);
    virtual ~SynthEngine() = default;

    // The next `frames` stereo frames, interleaved, full scale +-1.
    virtual void render(float* stereo, int frames) = 0;

    virtual void note_off(int channel, int key) = 0;
    virtual void note_on(int channel, int key, int velocity) = 0;
    virtual void key_pressure(int channel, int key, int value) = 0;
    virtual void control_change(int channel, int control, int value) = 0;
    virtual void program_change(int channel, int program) = 0;
    virtual void channel_pressure(int channel, int value) = 0;
    virtual void pitch_bend(int channel, int value) = 0;
    // The data between F0h and F7h.
    virtual void sysex(const char* data, int length) = 0;
    virtual void system_reset() = 0;
};

}  // namespace host
