// What the end of a run costs the host, beside its peer the start: the
// General MIDI synth (the default MIDI output) with the system's SoundFont
// loaded, as a run that played a song has it, then closed. The load is
// open() (which only checks the file), prepare() (which loads on a worker)
// and the wait for the worker (error()), as the first note would wait.
// `close_ms` is what the close adds between the program's end and the
// shell's prompt and must stay a small part of the 0.3 s a quit may take;
// `load_ms` is the load in the same run, and `close_per_load` their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "host/midi/midi_synth.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void BM_SynthOpenThenClose(benchmark::State& state) {
    const std::string font = host::find_soundfont(host::default_soundfont_paths());
    if (font.empty()) {
        state.SkipWithError("no General MIDI SoundFont installed");
        return;
    }
    double load_ms = 0, close_ms = 0;
    for (auto _ : state) {
        std::string why;
        auto start = std::chrono::steady_clock::now();
        auto synth = host::MidiSynth::open(font, host::MidiSynth::kDefaultRate, why);
        if (synth) {
            synth->prepare();
            why = synth->error();
        }
        load_ms += ms_since(start);
        if (!synth || !synth->loaded()) {
            state.SkipWithError(why.c_str());
            return;
        }
        start = std::chrono::steady_clock::now();
        synth.reset();
        close_ms += ms_since(start);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = load_ms / n;
    state.counters["close_ms"] = close_ms / n;
    state.counters["close_per_load"] = close_ms / load_ms;
}
BENCHMARK(BM_SynthOpenThenClose)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
