// The engine under MidiSynth: libfluidsynth, called on one thread at a time.
// Natively it is the system's library (fluid_engine.cpp); in the web build
// it is the page's libfluidsynth module (host/web/web_synth.cpp). MidiSynth
// keeps the timing and the level; the engine only renders and takes events.
#pragma once

#include <memory>
#include <string>

namespace host {

class SynthEngine {
  public:
    // Whether the file is a SoundFont, from its first bytes (cheap); false
    // with the reason in why.
    static bool is_soundfont(const std::string& soundfont, std::string& why);
    // An engine playing the SoundFont file at `rate` frames a second at
    // `gain`, the whole SoundFont loaded (the costly part), or nullptr with
    // the reason in why.
    static std::unique_ptr<SynthEngine> make(const std::string& soundfont, int rate, double gain,
                                             std::string& why);
    // Whether make() may run on another thread than the one that then plays
    // the engine: natively it may; in the web build each worker has its own
    // instance of the library, so the engine is made where it plays.
    static bool made_on_any_thread();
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
