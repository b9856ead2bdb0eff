// The native synth engine: the system's libfluidsynth.
#include <fluidsynth.h>

#include "host/midi/midi_synth.h"
#include "host/midi/synth_engine.h"

namespace host {

namespace {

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

class FluidEngine : public SynthEngine {
  public:
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;

    ~FluidEngine() override {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }

    void render(float* stereo, int frames) override {
        fluid_synth_write_float(synth, frames, stereo, 0, 2, stereo, 1, 2);
    }
    void note_off(int channel, int key) override { fluid_synth_noteoff(synth, channel, key); }
    void note_on(int channel, int key, int velocity) override {
        fluid_synth_noteon(synth, channel, key, velocity);
    }
    void key_pressure(int channel, int key, int value) override {
        fluid_synth_key_pressure(synth, channel, key, value);
    }
    void control_change(int channel, int control, int value) override {
        fluid_synth_cc(synth, channel, control, value);
    }
    void program_change(int channel, int program) override {
        fluid_synth_program_change(synth, channel, program);
    }
    void channel_pressure(int channel, int value) override {
        fluid_synth_channel_pressure(synth, channel, value);
    }
    void pitch_bend(int channel, int value) override {
        fluid_synth_pitch_bend(synth, channel, value);
    }
    void sysex(const char* data, int length) override {
        fluid_synth_sysex(synth, data, length, nullptr, nullptr, nullptr, 0);
    }
    void system_reset() override { fluid_synth_system_reset(synth); }
};

}  // namespace

std::vector<std::string> default_soundfont_paths() {
    return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
}

bool SynthEngine::made_on_any_thread() {
    return true;
}

bool SynthEngine::is_soundfont(const std::string& soundfont, std::string& why) {
    // Only SoundFont files are handed to the loaders: given anything else,
    // fluidsynth's DLS loader (libinstpatch) prints warnings of its own.
    set_fluid_log(nullptr);
    if (fluid_is_soundfont(soundfont.c_str())) return true;
    why = "cannot load the SoundFont " + soundfont + ": not a SoundFont file";
    return false;
}

std::unique_ptr<SynthEngine> SynthEngine::make(const std::string& soundfont, int rate, double gain,
                                               std::string& why) {
    std::string errors;
    set_fluid_log(&errors);
    auto fluid = std::make_unique<FluidEngine>();
    fluid->settings = new_fluid_settings();
    if (fluid->settings) {
        fluid_settings_setnum(fluid->settings, "synth.sample-rate", rate);
        fluid_settings_setnum(fluid->settings, "synth.gain", gain);
        // One thread at a time makes the calls and renders.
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
        fluid->synth && fluid_synth_sfload(fluid->synth, soundfont.c_str(), 1) != FLUID_FAILED;
    set_fluid_log(nullptr);
    if (!fluid->synth) {
        why = "cannot start the synth" + (errors.empty() ? "" : ": " + errors);
        return nullptr;
    }
    if (!loaded) {
        why = "cannot load the SoundFont " + soundfont + (errors.empty() ? "" : ": " + errors);
        return nullptr;
    }
    return fluid;
}

}  // namespace host
