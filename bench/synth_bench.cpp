// The built-in General MIDI synth against its peer, in the same run: every
// song of a folder (ZELTAN_BENCH_SONGS, by default the openmsx set OpenTTD
// installs) played through MidiSynth rendering in the pulls (on the
// benchmark's thread, whose CPU time is counted: a run renders the same on
// the synth's worker), fed the songs' messages at their machine times and
// pulled every 5 ms as the mixer does, and through a
// plain libfluidsynth synth with the same SoundFont driven by fluidsynth's
// own file player (what `fluidsynth -F` does, less the file).
//
// Counters: cpu_ratio (our CPU time per second of audio over the peer's;
// goal at most 1.1); peak_in_dbfs (the loudest sample the synth made,
// before the limiter, over every song); peak_out_dbfs (after it: below
// 0 dBFS, so nothing clips); limited_ms (how long the limiter held the gain
// below 1, over all songs); songs and audio_s.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/midi/midi_stream.h"
#include "host/midi/midi_synth.h"
#include "pc/cpu/time.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kBlock = 64;  // fluidsynth's own block
// The mixer's period, in frames.
constexpr std::int64_t kPull = kRate / 200;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<std::string> songs() {
    const char* dir = std::getenv("ZELTAN_BENCH_SONGS");
    fs::path folder = dir && *dir ? dir : "/usr/share/games/openttd/baseset/openmsx";
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.path().extension() == ".mid") out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Player {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    Player(const std::string& song, const std::string& soundfont, handle_midi_event_func_t tap,
           void* data) {
        fluid_settings_setnum(settings, "synth.sample-rate", kRate);
        fluid_settings_setint(settings, "synth.threadsafe-api", 0);
        fluid_settings_setnum(settings, "synth.gain", host::MidiSynth::kGain);
        synth = new_fluid_synth(settings);
        if (!soundfont.empty()) fluid_synth_sfload(synth, soundfont.c_str(), 1);
        player = new_fluid_player(synth);
        if (tap) fluid_player_set_playback_callback(player, tap, data);
        fluid_player_add(player, song.c_str());
        fluid_player_play(player);
    }
    ~Player() {
        delete_fluid_player(player);
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    // Renders the song to its end; returns the frames.
    std::int64_t run(std::vector<float>& buf) {
        std::int64_t frames = 0;
        buf.resize(2 * kBlock);
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING) {
            fluid_synth_write_float(synth, kBlock, buf.data(), 0, 2, buf.data(), 1, 2);
            frames += kBlock;
        }
        return frames;
    }
};

// The song's channel messages with the frame they are played at, taken
// from fluidsynth's player on a synth with no SoundFont.
struct Tap {
    std::int64_t frame = 0;
    std::vector<host::MidiMessage> messages;
};

int tap_event(void* data, fluid_midi_event_t* e) {
    auto* tap = static_cast<Tap*>(data);
    int type = fluid_midi_event_get_type(e);
    if (type < 0x80 || type >= 0xF0) return FLUID_OK;
    auto status = static_cast<std::uint8_t>(type | fluid_midi_event_get_channel(e));
    std::vector<std::uint8_t> b{status};
    auto u7 = [](int v) { return static_cast<std::uint8_t>(v & 0x7F); };
    switch (type) {
        case 0x80:
        case 0x90:
            b = {status, u7(fluid_midi_event_get_key(e)), u7(fluid_midi_event_get_velocity(e))};
            break;
        case 0xA0:
            b = {status, u7(fluid_midi_event_get_key(e)), u7(fluid_midi_event_get_value(e))};
            break;
        case 0xB0:
            b = {status, u7(fluid_midi_event_get_control(e)), u7(fluid_midi_event_get_value(e))};
            break;
        case 0xC0:
            b = {status, u7(fluid_midi_event_get_program(e))};
            break;
        case 0xD0:
            b = {status, u7(fluid_midi_event_get_program(e))};
            break;
        case 0xE0: {
            int p = fluid_midi_event_get_pitch(e);
            b = {status, u7(p), u7(p >> 7)};
            break;
        }
    }
    tap->messages.push_back(host::MidiMessage{pc::time_of_sample(tap->frame, kRate),
                                              host::MidiKind::channel, std::move(b), false});
    return FLUID_OK;
}

std::vector<host::MidiMessage> messages_of(const std::string& song, std::int64_t& frames) {
    Tap tap;
    Player p(song, "", tap_event, &tap);
    std::vector<float> buf(2 * kBlock);
    while (fluid_player_get_status(p.player) == FLUID_PLAYER_PLAYING) {
        fluid_synth_write_float(p.synth, kBlock, buf.data(), 0, 2, buf.data(), 1, 2);
        tap.frame += kBlock;
    }
    frames = tap.frame;
    return tap.messages;
}

double dbfs(double peak) {
    return peak > 0 ? 20.0 * std::log10(peak) : -200.0;
}

void BM_SynthSongsPeers(benchmark::State& state) {
    std::string soundfont = host::find_soundfont(host::default_soundfont_paths());
    std::vector<std::string> list = songs();
    if (soundfont.empty() || list.empty()) {
        state.SkipWithError("no SoundFont or no songs");
        return;
    }
    double ours = 0, peer = 0, audio_s = 0, peak_in = 0, limited_ms = 0;
    int peak_out = 0;
    for (auto _ : state) {
        for (const std::string& song : list) {
            std::int64_t frames = 0;
            std::vector<host::MidiMessage> messages = messages_of(song, frames);
            audio_s += static_cast<double>(frames) / kRate;

            double t0 = cpu_seconds();
            std::string why;
            auto synth =
                host::MidiSynth::open(soundfont, kRate, why, host::MidiSynth::Rendering::in_pulls);
            std::vector<std::int16_t> out;
            std::size_t next = 0;
            for (std::int64_t f = kPull; f < frames + kPull; f += kPull) {
                pc::Time t = pc::time_of_sample(f, kRate);
                while (next < messages.size() && messages[next].time <= t) {
                    synth->midi_message(messages[next++]);
                }
                out.clear();
                synth->render_until(t, out);
                for (std::int16_t v : out) peak_out = std::max(peak_out, std::abs(int(v)));
            }
            ours += cpu_seconds() - t0;
            peak_in = std::max(peak_in, synth->limiter().peak_in());
            limited_ms += 1000.0 * static_cast<double>(synth->limiter().limited_frames()) / kRate;

            t0 = cpu_seconds();
            {
                Player p(song, soundfont, nullptr, nullptr);
                std::vector<float> buf;
                p.run(buf);
            }
            peer += cpu_seconds() - t0;
        }
    }
    state.counters["cpu_ratio"] = ours / peer;
    state.counters["peak_in_dbfs"] = dbfs(peak_in);
    state.counters["peak_out_dbfs"] = dbfs(peak_out / 32768.0);
    state.counters["limited_ms"] = limited_ms / static_cast<double>(state.iterations());
    state.counters["songs"] = static_cast<double>(list.size());
    state.counters["audio_s"] = audio_s / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SynthSongsPeers)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
