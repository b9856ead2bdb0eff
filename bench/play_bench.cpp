// The timer interrupt's punctuality while a dense song plays in real time on
// the FM device, or on the MPU-401 into the built-in synth (mixed as for a
// sound card), with no display: 16 channels of fast notes (four events every
// sequencer tick, so the routine works on every tick and the FM synthesizer
// keys voices on and off all the time), kept in the XMS store as a long song
// would be. A hook on INT 8, chaining on to the sequencer's routine, notes the
// host time of every timer interrupt; its lateness is measured against the
// grid of ideal times one fast period (9362 PIT clocks) apart, placed at the
// earliest offset seen, so the least late tick counts as on time.
//
// Its peer, in the same run: a plain host thread that sleeps to absolute
// deadlines on the same grid (clock_nanosleep, TIMER_ABSTIME) and does
// nothing else. Its lateness is what the host's scheduler alone gives, so a
// spread the machine shows beyond the peer's is the machine's own.
//
// Counters: late_median_ms, late_p99_ms, late_max_ms (targets: 99th
// percentile at most 0.5 ms, maximum at most 2 ms); peer_median_ms,
// peer_p99_ms, peer_max_ms; p99_ratio (late_p99_ms over peer_p99_ms: with
// the synth at most 1.3); cpu_percent (the process's user and system time
// over the wall time of the run, less the peer thread's own, at most 2 % of
// one core); ticks (interrupts seen) and dropped (ticks the machine dropped
// after a stall).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "devices/fm.h"
#include "devices/mpu.h"
#include "devices/port_wait.h"
#include "devices/speaker.h"
#include "host/audio/audio_setup.h"
#include "host/midi/midi_setup.h"
#include "host/midi/midi_synth.h"
#include "pc/hw/pit.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "play/sequencer.h"
#include "shell/message_line.h"
#include "shell/program_state.h"
#include "song/song_event.h"
#include "song/xms_store.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChannels = 16;
constexpr int kEventsPerTick = 4;  // two note-offs and two note-ons
// 7 x 1 193 182 / 65 535 ticks a second at the fast rate, rounded up, so
// the song outlasts the run.
constexpr int kTicksPerSecond = 128;
constexpr std::int64_t kFastDivisor = 9362;  // 65535 / 7

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const double kPeriodNs = static_cast<double>(kFastDivisor) * 1e9 / static_cast<double>(pc::kPitHz);

// Lateness in ms of each time against the grid one period apart placed at
// the earliest offset, sorted.
std::vector<double> sorted_lateness(const std::vector<Clock::time_point>& times) {
    double base = 0;
    std::vector<double> offset(times.size());
    for (std::size_t n = 0; n < times.size(); ++n) {
        offset[n] = std::chrono::duration<double, std::nano>(times[n] - times[0]).count() -
                    static_cast<double>(n) * kPeriodNs;
        base = std::min(base, offset[n]);
    }
    std::vector<double> late_ms(times.size());
    for (std::size_t n = 0; n < times.size(); ++n) late_ms[n] = (offset[n] - base) / 1e6;
    std::sort(late_ms.begin(), late_ms.end());
    return late_ms;
}

double quantile(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

// The peer: sleeps to each deadline of the grid until `end` and notes when
// it woke. Its own CPU time goes to *cpu.
void sleeper(Clock::time_point end, std::vector<Clock::time_point>* woke, double* cpu) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const auto step = static_cast<long>(kPeriodNs);
    for (;;) {
        next.tv_nsec += step;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        auto now = Clock::now();
        if (now >= end) break;
        woke->push_back(now);
    }
    *cpu = cpu_seconds(RUSAGE_THREAD);
}

song_event note(std::uint16_t delay, std::uint8_t status, std::uint8_t key, std::uint8_t vel) {
    song_event e{};
    e.track = static_cast<std::uint8_t>(status & 0x0F);
    e.delay[0] = delay;
    e.delay[1] = static_cast<std::uint16_t>((delay + 3) / 7);
    e.length = 3;
    // Stored last byte first.
    e.message[0] = vel;
    e.message[1] = key;
    e.message[2] = status;
    return e;
}

// Writes the dense song into the XMS store: every tick two channels (taking
// turns over all 16) release their note and strike a new one.
bool store_dense_song(int seconds) {
    const std::uint32_t ticks = static_cast<std::uint32_t>(seconds * kTicksPerSecond);
    const std::uint32_t n = ticks * kEventsPerTick;
    xms_setup(1);
    if (xms_in_use == 0 || !xms_buffer_alloc()) return false;
    const std::uint32_t windows = (n + kXmsRecordsPerWindow - 1) / kXmsRecordsPerWindow;
    if (!xms_alloc(windows * kXmsWindowBytes)) return false;
    std::uint8_t key[kChannels] = {};
    std::uint32_t seed = 1;
    std::uint32_t i = 0;
    for (std::uint32_t t = 0; t < ticks; ++t) {
        for (int k = 0; k < 2; ++k) {
            auto ch =
                static_cast<std::uint8_t>((2 * t + static_cast<std::uint32_t>(k)) % kChannels);
            seed = seed * 1103515245u + 12345u;
            auto next = static_cast<std::uint8_t>(36 + (seed >> 16) % 48);
            std::uint16_t delay = (i == 0) ? 0 : (k == 0 ? 1 : 0);
            song_event off = note(delay, static_cast<std::uint8_t>(0x80 | ch), key[ch], 0);
            song_event on = note(0, static_cast<std::uint8_t>(0x90 | ch), next, 100);
            key[ch] = next;
            if (xms_write_record(i++, &off) != 0 || xms_write_record(i++, &on) != 0) return false;
        }
    }
    event_count = n;
    return true;
}

struct Lateness {
    std::vector<Clock::time_point> times;
    pc::Isr sequencer_routine = nullptr;
};
Lateness* g_lateness = nullptr;

void timing_hook() {
    g_lateness->times.push_back(Clock::now());
    pc::chain(g_lateness->sequencer_routine);
}

void BM_TimerLatenessDenseSongRealTime(benchmark::State& state) {
    const int run_seconds = static_cast<int>(state.range(0));
    const int device = static_cast<int>(state.range(1));
    for (auto _ : state) {
        pc::MachineConfig c;
        c.clock = pc::ClockMode::real;
        pc::Machine m(c);
        pc::CurrentMachine current(m);
        message_line_reset();
        program_state_reset();
        fm_reset_state();
        mpu_reset_state();
        speaker_reset_state();
        port_wait_reset();
        sequencer_reset();
        song_event_reset();
        xms_store_reset();
        if (!store_dense_song(run_seconds + 2)) {
            state.SkipWithError("the song did not fit in the XMS store");
            return;
        }
        // Device 3 sounds through the built-in synth, mixed into a WAV
        // file nobody reads, as a run with a sound card would mix it.
        std::unique_ptr<host::MidiSession> midi;
        std::unique_ptr<host::AudioSetup> audio;
        if (device == 3) {
            host::Settings s;
            s.audio = host::AudioKind::wav;
            s.audio_file = "/dev/null";
            midi = host::start_midi(m, s);
            audio = std::make_unique<host::AudioSetup>(m, s, "bench");
            if (host::AudioSource* synth = midi->audio_source()) audio->mix(*synth);
            device_number = 3;
            mpu_drain_input();
            if (mpu_init() == 0) {
                state.SkipWithError("the MPU-401 did not answer");
                return;
            }
            // The program looked for the card long before it plays: the
            // SoundFont the look started loading is in by then.
            if (auto* synth = dynamic_cast<host::MidiSynth*>(midi->audio_source())) {
                synth->error();
            }
        } else {
            device_number = 1;
            fm_init();
            fm_reset_voices();
        }
        timer_saved_int8 = pc::getvect(8);

        Lateness lateness;
        lateness.times.reserve(static_cast<std::size_t>(run_seconds * kTicksPerSecond + 64));
        g_lateness = &lateness;
        sequencer_install();
        lateness.sequencer_routine = pc::getvect(8);
        pc::setvect(8, timing_hook);

        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::seconds(run_seconds);
        std::vector<Clock::time_point> peer_times;
        peer_times.reserve(lateness.times.capacity());
        double peer_cpu = 0;
        const double cpu0 = cpu_seconds(RUSAGE_SELF);
        std::thread peer(sleeper, end, &peer_times, &peer_cpu);
        while (Clock::now() < end) pc::relax();
        peer.join();
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = cpu_seconds(RUSAGE_SELF) - cpu0 - peer_cpu;

        pc::setvect(8, lateness.sequencer_routine);
        sequencer_remove();
        if (audio) audio->finish();
        audio.reset();
        midi.reset();
        g_lateness = nullptr;
        xms_free();

        // The first tick after install comes at the end of a period of the
        // old rate; the grid starts with the second.
        std::vector<Clock::time_point>& times = lateness.times;
        if (times.size() < 100 || peer_times.size() < 100) {
            state.SkipWithError("too few timer interrupts");
            return;
        }
        times.erase(times.begin());
        const std::vector<double> late_ms = sorted_lateness(times);
        const std::vector<double> peer_ms = sorted_lateness(peer_times);
        auto at = [&](double q) { return quantile(late_ms, q); };
        state.counters["late_median_ms"] = at(0.5);
        state.counters["late_p99_ms"] = at(0.99);
        state.counters["late_max_ms"] = late_ms.back();
        state.counters["peer_median_ms"] = quantile(peer_ms, 0.5);
        state.counters["peer_p99_ms"] = quantile(peer_ms, 0.99);
        state.counters["peer_max_ms"] = peer_ms.back();
        state.counters["p99_ratio"] = at(0.99) / quantile(peer_ms, 0.99);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["ticks"] = static_cast<double>(times.size() + 1);
        state.counters["dropped"] = static_cast<double>(m.pit().ticks_dropped());
    }
}
// The arguments: the length of the run in seconds of real time, and the
// device (1 FM, 3 MPU-401 into the built-in synth).
BENCHMARK(BM_TimerLatenessDenseSongRealTime)
    ->Args({60, 1})
    ->Args({5, 1})
    ->Args({60, 3})
    ->Args({5, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
