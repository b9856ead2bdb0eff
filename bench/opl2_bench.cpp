// The OPL2 core against its peers on one long register stream: five seconds
// of a nine-voice song with drums, rendered at the native rate through our
// Opl2, Nuked OPL3 (OPL2 mode) and Woody's OPL, both as shipped in AdPlug.
// BM_Opl2Peers renders all three in each iteration and reports how many
// times faster ours is than each peer; BM_Opl2AtRest, our chip at rest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "../tests/unit/nuked_reference.h"
#include "pc/hw/opl2.h"

#include <adplug/wemuopl.h>

namespace {

struct Write {
    int at;
    std::uint8_t reg, value;
};

constexpr int kSongSamples = pc::kOplNativeRate * 5;

// A song made by a fixed pseudo-random walk: every voice plays notes of
// 0.1-0.6 s with rests between them, every eighth of a second a drum hit.
std::vector<Write> make_song() {
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    constexpr int kOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
    std::vector<Write> w;
    w.push_back({0, 0x01, 0x20});
    w.push_back({0, 0xBD, 0xE0});
    for (int ch = 0; ch < 9; ++ch) {
        for (int op = 0; op < 2; ++op) {
            auto o = static_cast<std::uint8_t>(kOffset[ch] + op * 3);
            w.push_back({0, static_cast<std::uint8_t>(0x20 + o),
                         static_cast<std::uint8_t>(0x21 + (ch % 3) * 0x40 + next(4))});
            w.push_back({0, static_cast<std::uint8_t>(0x40 + o),
                         static_cast<std::uint8_t>(op ? 0x04 : 0x10 + next(16))});
            w.push_back({0, static_cast<std::uint8_t>(0x60 + o),
                         static_cast<std::uint8_t>(0x90 + next(0x60))});
            w.push_back({0, static_cast<std::uint8_t>(0x80 + o),
                         static_cast<std::uint8_t>(0x14 + next(0x40))});
            w.push_back(
                {0, static_cast<std::uint8_t>(0xE0 + o), static_cast<std::uint8_t>(next(4))});
        }
        w.push_back({0, static_cast<std::uint8_t>(0xC0 + ch), static_cast<std::uint8_t>(next(16))});
    }
    for (int ch = 0; ch < 6; ++ch) {
        int t = static_cast<int>(next(5000));
        while (t < kSongSamples) {
            int fnum = 0x150 + static_cast<int>(next(0x150));
            auto hi = static_cast<std::uint8_t>(((2 + next(4)) << 2) | (fnum >> 8));
            w.push_back({t, static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(fnum)});
            w.push_back(
                {t, static_cast<std::uint8_t>(0xB0 + ch), static_cast<std::uint8_t>(hi | 0x20)});
            t += 5000 + static_cast<int>(next(25000));
            w.push_back({t, static_cast<std::uint8_t>(0xB0 + ch), hi});
            t += static_cast<int>(next(8000));
        }
    }
    for (int ch = 6; ch < 9; ++ch) {
        w.push_back({0, static_cast<std::uint8_t>(0xA0 + ch), 0x80});
        w.push_back({0, static_cast<std::uint8_t>(0xB0 + ch), 0x09});
    }
    for (int t = 1000; t < kSongSamples; t += pc::kOplNativeRate / 8) {
        w.push_back({t, 0xBD, 0xE0});
        w.push_back({t + 1, 0xBD, static_cast<std::uint8_t>(0xE0 | (1 + next(31)))});
    }
    std::stable_sort(w.begin(), w.end(),
                     [](const Write& a, const Write& b) { return a.at < b.at; });
    return w;
}

const std::vector<Write>& song() {
    static const std::vector<Write> s = make_song();
    return s;
}

// Plays the song into a core that takes writes and fills blocks of samples.
template <typename WriteFn, typename GenerateFn>
void play(WriteFn&& write, GenerateFn&& generate, std::vector<std::int16_t>& out) {
    const auto& w = song();
    out.resize(kSongSamples);
    int done = 0;
    std::size_t k = 0;
    while (done < kSongSamples) {
        while (k < w.size() && w[k].at <= done) {
            write(w[k].reg, w[k].value);
            ++k;
        }
        int until = k < w.size() ? std::min(w[k].at, kSongSamples) : kSongSamples;
        generate(out.data() + done, until - done);
        done = until;
    }
}

void play_ours(std::vector<std::int16_t>& out) {
    pc::Opl2 chip;
    play([&](std::uint8_t r, std::uint8_t v) { chip.write(r, v); },
         [&](std::int16_t* o, int n) { chip.generate(o, static_cast<std::size_t>(n)); }, out);
}

void play_nuked(std::vector<std::int16_t>& out) {
    testing_pc::NukedReference chip;
    play([&](std::uint8_t r, std::uint8_t v) { chip.write(r, v); },
         [&](std::int16_t* o, int n) { chip.generate(o, static_cast<std::size_t>(n)); }, out);
}

void play_woody(std::vector<std::int16_t>& out) {
    CWemuopl chip(pc::kOplNativeRate, true, false);
    play([&](std::uint8_t r, std::uint8_t v) { chip.write(r, v); },
         [&](std::int16_t* o, int n) { chip.update(o, n); }, out);
}

template <void (*Play)(std::vector<std::int16_t>&)>
void BM_Opl2Song(benchmark::State& state) {
    std::vector<std::int16_t> out;
    for (auto _ : state) {
        Play(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSongSamples);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(kSongSamples) / pc::kOplNativeRate *
                               static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Opl2Song<play_ours>)->Name("BM_Opl2Song/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Opl2Song<play_nuked>)->Name("BM_Opl2Song/nuked")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Opl2Song<play_woody>)->Name("BM_Opl2Song/woody")->Unit(benchmark::kMillisecond);

void BM_Opl2Peers(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::int16_t> out;
    Clock::duration ours{}, nuked{}, woody{};
    auto timed = [&](void (*fn)(std::vector<std::int16_t>&), Clock::duration& total) {
        auto t0 = Clock::now();
        fn(out);
        benchmark::DoNotOptimize(out.data());
        total += Clock::now() - t0;
    };
    for (auto _ : state) {
        timed(play_ours, ours);
        timed(play_nuked, nuked);
        timed(play_woody, woody);
    }
    state.counters["nuked_over_ours"] =
        static_cast<double>(nuked.count()) / static_cast<double>(ours.count());
    state.counters["woody_over_ours"] =
        static_cast<double>(woody.count()) / static_cast<double>(ours.count());
}
BENCHMARK(BM_Opl2Peers)->Unit(benchmark::kMillisecond);

// Five seconds of a chip at rest, every note died away: with its F-numbers
// left as the notes had them, the silent channels' phases run on and each
// sample is worked out; with F-numbers of 0 (as the player leaves the chip
// when it starts) they stand still and each channel settles within a
// sample of a block. Both in each iteration; `moving_over_still` is how
// many times the still rest's cost the moving one's is.
void rest(bool still, std::vector<std::int16_t>& out) {
    constexpr int kOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
    pc::Opl2 chip;
    for (int ch = 0; ch < 9; ++ch) {
        chip.write(static_cast<std::uint8_t>(0xC0 + ch), static_cast<std::uint8_t>(ch << 1));
        for (int op = 0; op < 2; ++op) {
            chip.write(static_cast<std::uint8_t>(0x60 + kOffset[ch] + op * 3), 0xF0);
            chip.write(static_cast<std::uint8_t>(0x80 + kOffset[ch] + op * 3), 0x0F);
        }
        chip.write(static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(0x50 + 17 * ch));
        chip.write(static_cast<std::uint8_t>(0xB0 + ch), 0x31);
    }
    out.resize(kSongSamples);
    chip.generate(out.data(), 2000);
    for (int ch = 0; ch < 9; ++ch) {
        if (still) chip.write(static_cast<std::uint8_t>(0xA0 + ch), 0);
        chip.write(static_cast<std::uint8_t>(0xB0 + ch), still ? 0x00 : 0x11);
    }
    chip.generate(out.data(), 2000);  // released: every operator silent
    for (int done = 0; done < kSongSamples; done += 256) {
        chip.generate(out.data() + done,
                      static_cast<std::size_t>(std::min(256, kSongSamples - done)));
    }
}

void BM_Opl2AtRest(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::int16_t> out;
    Clock::duration moving{}, still{};
    for (auto _ : state) {
        for (bool s : {false, true}) {
            auto t0 = Clock::now();
            rest(s, out);
            benchmark::DoNotOptimize(out.data());
            (s ? still : moving) += Clock::now() - t0;
        }
    }
    state.counters["moving_over_still"] =
        static_cast<double>(moving.count()) / static_cast<double>(still.count());
}
BENCHMARK(BM_Opl2AtRest)->Unit(benchmark::kMillisecond);

}  // namespace
