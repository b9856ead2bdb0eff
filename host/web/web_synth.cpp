// The web build's synth engine: libfluidsynth as the page ships it
// (libfluidsynth.js, an emscripten module of its own), loaded into the
// worker of the thread that makes the engine (the CPU thread, which plays
// it: SynthEngine::made_on_any_thread() is false here) and called
// synchronously through its C API there, so MidiSynth keeps its timing as
// natively: the mixer pulls it on the CPU thread in machine time.
//
// The module is evaluated inside a function that is given its Module object,
// so that its globals do not meet ours in the worker's scope, and its
// WebAssembly (embedded in the script) is compiled and instantiated
// synchronously: the CPU thread never returns to the worker's event loop
// while it runs. The SoundFont file is copied from our file system into the
// module's own a chunk at a time, loaded, and removed there again (the synth
// keeps the samples in memory). Sound is rendered into a buffer in the module's
// memory and copied into ours.
//
#include <emscripten/emscripten.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/midi/midi_synth.h"
#include "host/midi/synth_engine.h"

// The JavaScript of the calls below is the page's: clang-format leaves it.
// clang-format off

// Loads the module into this worker once; "" on success, else the reason
// (written into `why`, at most `size` bytes).
EM_JS(void, zeltan_fluid_load, (char* why, int size), {
    let reason = "";
    if (!self.zeltanFluid) {
        try {
            // Beside the worker's script: the page's folder, or under node
            // (the unit tests) the test program's.
            let text;
            let folder = "";
            if (typeof XMLHttpRequest !== "undefined") {
                const request = new XMLHttpRequest();
                request.open("GET", new URL("libfluidsynth.js", self.location.href).href, false);
                request.send(null);
                if (request.status !== 200) throw new Error("the page has no libfluidsynth.js (" + request.status + ")");
                text = request.responseText;
            } else {
                const path = require("path");
                folder = path.dirname(location.href);
                text = require("fs").readFileSync(path.join(folder, "libfluidsynth.js"), "utf8");
            }
            // The WebAssembly is a base64 data address in a string of the
            // script, the one whose data starts with the magic number.
            const prefix = "data:application" + String.fromCharCode(47) + "octet-stream;base64,";
            const from = text.indexOf(prefix + "AGFzbQ");
            if (from < 0) throw new Error("libfluidsynth.js carries no WebAssembly");
            const start = from + prefix.length;
            const embedded = text.substring(start, text.indexOf(text.charAt(from - 1), start));
            const fluid = {
                errors: [],
                print: () => {},
                // The library's own log lines: the errors are kept for
                // open()'s reason; the build's stubs of file tests, which
                // say so at every load, are not.
                printErr: (line) => {
                    if (line.includes(" is a stub")) return;
                    for (const level of ["fluidsynth: error: ", "fluidsynth: panic: "]) {
                        if (line.startsWith(level)) fluid.errors.push(line.substring(level.length));
                    }
                },
                instantiateWasm: (imports, done) => {
                    const bytes = Uint8Array.from(atob(embedded), (c) => c.charCodeAt(0));
                    const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);
                    done(instance);
                    return instance.exports;
                },
            };
            new Function("Module", "__dirname", text)(fluid, folder);
            if (!fluid._new_fluid_synth || !fluid.HEAPF32) throw new Error("libfluidsynth.js did not start");
            self.zeltanFluid = fluid;
        } catch (e) {
            reason = "cannot load libfluidsynth.js: " + (e && e.message ? e.message : e);
        }
    }
    stringToUTF8(reason, why, size);
});

// Adds bytes to the SoundFont file in the module's file system (a new file
// when `first`).
EM_JS(void, zeltan_fluid_append, (const void* bytes, int length, int first), {
    const F = self.zeltanFluid;
    const stream = F.FS.open("/soundfont.sf2", first ? "w" : "a");
    F.FS.write(stream, new Uint8Array(HEAPU8.subarray(bytes, bytes + length)), 0, length);
    F.FS.close(stream);
});

// A synth at `rate` and `gain` playing the SoundFont file zeltan_fluid_append() wrote
// (and removes it): its settings and synth handles in handles[0..1], its
// render buffer (frames stereo floats) in handles[2]. Returns 0, or what
// failed (kNotSoundFont, kNoSynth, kNotLoaded) with the library's errors in
// `errors`.
EM_JS(int, zeltan_fluid_open, (int rate, double gain, int frames, int* handles, char* errors, int size), {
    const F = self.zeltanFluid;
    const text = (s) => {
        const n = lengthBytesUTF8(s) + 1;
        const p = F._malloc(n);
        F.stringToUTF8(s, p, n);
        return p;
    };
    const set = (setter, settings, name, value) => {
        const p = text(name);
        setter(settings, p, value);
        F._free(p);
    };
    F.errors = [];
    let failed = 0;
    const file = "/soundfont.sf2";
    const path = text(file);
    let settings = 0;
    let synth = 0;
    if (!F._fluid_is_soundfont(path)) {
        failed = 1;
    } else {
        settings = F._new_fluid_settings();
        if (settings) {
            set(F._fluid_settings_setnum, settings, "synth.sample-rate", rate);
            set(F._fluid_settings_setnum, settings, "synth.gain", gain);
            // One thread (the caller's) makes every call and renders.
            set(F._fluid_settings_setint, settings, "synth.threadsafe-api", 0);
            set(F._fluid_settings_setint, settings, "synth.cpu-cores", 1);
            synth = F._new_fluid_synth(settings);
        }
        if (!synth) {
            failed = 2;
        } else if (F._fluid_synth_sfload(synth, path, 1) < 0) {
            failed = 3;
        }
    }
    F._free(path);
    F.FS.unlink(file);
    stringToUTF8(F.errors.join("; "), errors, size);
    if (failed) {
        if (synth) F._delete_fluid_synth(synth);
        if (settings) F._delete_fluid_settings(settings);
        return failed;
    }
    HEAP32[handles >> 2] = settings;
    HEAP32[(handles >> 2) + 1] = synth;
    HEAP32[(handles >> 2) + 2] = F._malloc(frames * 8);
    return 0;
});

EM_JS(void, zeltan_fluid_close, (const int* handles), {
    const F = self.zeltanFluid;
    if (!HEAP32[(handles >> 2) + 1]) return;
    F._free(HEAP32[(handles >> 2) + 2]);
    F._delete_fluid_synth(HEAP32[(handles >> 2) + 1]);
    F._delete_fluid_settings(HEAP32[handles >> 2]);
});

EM_JS(void, zeltan_fluid_render, (int synth, int buffer, float* stereo, int frames), {
    const F = self.zeltanFluid;
    F._fluid_synth_write_float(synth, frames, buffer, 0, 2, buffer, 1, 2);
    HEAPF32.set(F.HEAPF32.subarray(buffer >> 2, (buffer >> 2) + 2 * frames), stereo >> 2);
});

// One channel event: kind is the status byte's high nibble.
EM_JS(void, zeltan_fluid_event, (int synth, int kind, int channel, int d1, int d2), {
    const F = self.zeltanFluid;
    switch (kind) {
        case 0x8:
            F._fluid_synth_noteoff(synth, channel, d1);
            break;
        case 0x9:
            F._fluid_synth_noteon(synth, channel, d1, d2);
            break;
        case 0xA:
            F._fluid_synth_key_pressure(synth, channel, d1, d2);
            break;
        case 0xB:
            F._fluid_synth_cc(synth, channel, d1, d2);
            break;
        case 0xC:
            F._fluid_synth_program_change(synth, channel, d1);
            break;
        case 0xD:
            F._fluid_synth_channel_pressure(synth, channel, d1);
            break;
        case 0xE:
            F._fluid_synth_pitch_bend(synth, channel, d1);
            break;
        case 0xF:
            F._fluid_synth_system_reset(synth);
            break;
    }
});

EM_JS(void, zeltan_fluid_sysex, (int synth, const char* data, int length), {
    const F = self.zeltanFluid;
    const p = F._malloc(length);
    F.HEAPU8.set(HEAPU8.subarray(data, data + length), p);
    F._fluid_synth_sysex(synth, p, length, 0, 0, 0, 0);
    F._free(p);
});

// clang-format on

namespace host {

namespace {

// Frames of the module's render buffer: MidiSynth renders at most this many
// at once; more are rendered in parts.
constexpr int kBufferFrames = 1024;

// What zeltan_fluid_open() says failed.
enum OpenFailure { kOpened, kNotSoundFont, kNoSynth, kNotLoaded };

// Copies the SoundFont file from our file system into the module's, a
// chunk at a time, so that its size is bounded by the module's memory, not
// ours; "" or what went wrong.
std::string copy_soundfont(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "cannot read the SoundFont " + path;
    std::vector<char> chunk(1 << 20);
    bool first = true;
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0 || first) {
        zeltan_fluid_append(chunk.data(), static_cast<int>(n), first);
        first = false;
        if (n < chunk.size()) break;
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? "cannot read the SoundFont " + path : "";
}

// A synth in the calling thread's worker: the module loaded there, the
// SoundFont read and loaded; "" on success, else the reason. The handles
// (settings, synth, render buffer) are the module's of this worker.
std::string make_synth(const std::string& soundfont, int rate, double gain, int (&handles)[3]) {
    char reason[512] = {};
    zeltan_fluid_load(reason, sizeof reason);
    if (reason[0]) return reason;
    if (std::string error = copy_soundfont(soundfont); !error.empty()) return error;
    char errors[512] = {};
    int failed = zeltan_fluid_open(rate, gain, kBufferFrames, handles, errors, sizeof errors);
    const std::string detail = errors[0] ? std::string(": ") + errors : "";
    switch (failed) {
        case kOpened:
            return {};
        case kNotSoundFont:
            return "cannot load the SoundFont " + soundfont + ": not a SoundFont file";
        case kNoSynth:
            return "cannot start the synth" + detail;
        default:
            return "cannot load the SoundFont " + soundfont + detail;
    }
}

// A synth of the module in the worker that made it. Only that worker can
// call it: another thread's calls (the main thread's last pull when the run
// has ended) get silence, and its end there leaves the synth to the
// worker's end.
class WebFluidEngine : public SynthEngine {
  public:
    explicit WebFluidEngine(const int (&handles)[3]) : maker_(pthread_self()) {
        std::copy(std::begin(handles), std::end(handles), handles_);
    }
    ~WebFluidEngine() override {
        if (mine()) zeltan_fluid_close(handles_);
    }

    void render(float* stereo, int frames) override {
        if (!mine()) {
            std::fill(stereo, stereo + 2 * frames, 0.0f);
            return;
        }
        for (int done = 0; done < frames; done += kBufferFrames) {
            int n = std::min(frames - done, kBufferFrames);
            zeltan_fluid_render(handles_[1], handles_[2], stereo + 2 * done, n);
        }
    }
    void note_off(int channel, int key) override { event(0x8, channel, key, 0); }
    void note_on(int channel, int key, int velocity) override {
        event(0x9, channel, key, velocity);
    }
    void key_pressure(int channel, int key, int value) override { event(0xA, channel, key, value); }
    void control_change(int channel, int control, int value) override {
        event(0xB, channel, control, value);
    }
    void program_change(int channel, int program) override { event(0xC, channel, program, 0); }
    void channel_pressure(int channel, int value) override { event(0xD, channel, value, 0); }
    void pitch_bend(int channel, int value) override { event(0xE, channel, value, 0); }
    void sysex(const char* data, int length) override {
        if (mine()) zeltan_fluid_sysex(handles_[1], data, length);
    }
    void system_reset() override { event(0xF, 0, 0, 0); }

  private:
    bool mine() const { return pthread_equal(maker_, pthread_self()) != 0; }
    void event(int kind, int channel, int d1, int d2) {
        if (mine()) zeltan_fluid_event(handles_[1], kind, channel, d1, d2);
    }

    int handles_[3] = {};
    pthread_t maker_;
};

}  // namespace

// Where the page puts its own SoundFont (it names the one in use in
// ZELTAN_SOUNDFONT); under node, where the unit tests run, Debian's file of
// the same SoundFont.
std::vector<std::string> default_soundfont_paths() {
    return {"/soundfont/default.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};
}

bool SynthEngine::made_on_any_thread() {
    return false;
}

// A SoundFont is a RIFF file of form "sfbk" (what the library's own test
// looks at), read here without loading the module.
bool SynthEngine::is_soundfont(const std::string& soundfont, std::string& why) {
    char head[12] = {};
    std::FILE* f = std::fopen(soundfont.c_str(), "rb");
    bool riff = f && std::fread(head, 1, sizeof head, f) == sizeof head &&
                std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
    if (f) std::fclose(f);
    if (riff) return true;
    why = "cannot load the SoundFont " + soundfont + ": not a SoundFont file";
    return false;
}

std::unique_ptr<SynthEngine> SynthEngine::make(const std::string& soundfont, int rate, double gain,
                                               std::string& why) {
    int handles[3] = {};
    why = make_synth(soundfont, rate, gain, handles);
    if (!why.empty()) return nullptr;
    return std::make_unique<WebFluidEngine>(handles);
}

}  // namespace host
