// The mixer's resampler: the candidates for bringing the OPL2's 49 716 Hz
// (and the speaker's 48 000 Hz, on a 44 100 Hz card) to the output rate,
// each fed as the mixer feeds it (one 5 ms block at a time, float mono),
// on speed and on measured quality, against libsamplerate's medium sinc
// (the converter the mixer used before) in the same run.
//
// Counters:
//   ns_per_second: host time to convert one second of audio
//   speed_vs_src_medium: how many times faster than libsamplerate medium
//   ser_1k_db, ser_10k_db: signal to error of a 1 kHz and a 10 kHz sine
//     against the ideal sine at the output rate (the mixer's test asks 60 dB
//     at 1 kHz; the FM's SER against the reference core, 50 dB, must not be
//     spoiled, so the converter's own error has to stay well below it)
//   alias_db: what is left of a tone between the output's Nyquist rate and
//     the input's (24.4 kHz from 49 716 Hz; 23 kHz from 48 000 Hz to
//     44 100 Hz), relative to the tone: the speaker's band-limited edges
//     ask -60 dB
//   soxr_hq_small_blocks: the mixer's choice (soxr's high quality recipe
//     with its smallest transform blocks, for a short delay)
//   nearest ("render at the output rate"): each output frame takes the
//     input sample at or before its time, which is what a core run at the
//     output rate would amount to without changing its pitch.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A converter fed block by block: in -> appended to out.
using Convert = std::function<void(const float* in, std::size_t n, std::vector<float>& out)>;
using MakeConvert = std::function<Convert(int in_rate, int out_rate)>;

Convert make_src(int type, int in_rate, int out_rate) {
    int error = 0;
    auto state = std::shared_ptr<SRC_STATE>(src_new(type, 1, &error), src_delete);
    double ratio = static_cast<double>(out_rate) / in_rate;
    auto buf = std::make_shared<std::vector<float>>();
    return [state, ratio, buf](const float* in, std::size_t n, std::vector<float>& out) {
        buf->resize(static_cast<std::size_t>(static_cast<double>(n) * ratio) + 64);
        SRC_DATA d{};
        d.data_in = in;
        d.input_frames = static_cast<long>(n);
        d.data_out = buf->data();
        d.output_frames = static_cast<long>(buf->size());
        d.src_ratio = ratio;
        src_process(state.get(), &d);
        out.insert(out.end(), buf->begin(), buf->begin() + d.output_frames_gen);
    };
}

// small_blocks: the mixer's choice of transform sizes (2^8 to 2^10).
Convert make_soxr(unsigned long recipe, int in_rate, int out_rate, bool small_blocks = false) {
    soxr_error_t error = nullptr;
    soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    if (small_blocks) {
        rt.log2_min_dft_size = 8;
        rt.log2_large_dft_size = 10;
    }
    auto state = std::shared_ptr<soxr>(soxr_create(in_rate, out_rate, 1, &error, nullptr, &q, &rt),
                                       soxr_delete);
    double ratio = static_cast<double>(out_rate) / in_rate;
    auto buf = std::make_shared<std::vector<float>>();
    return [state, ratio, buf](const float* in, std::size_t n, std::vector<float>& out) {
        buf->resize(static_cast<std::size_t>(static_cast<double>(n) * ratio) + 64);
        std::size_t done = 0;
        soxr_process(state.get(), in, n, nullptr, buf->data(), buf->size(), &done);
        out.insert(out.end(), buf->begin(), buf->begin() + static_cast<std::ptrdiff_t>(done));
    };
}

Convert make_nearest(int in_rate, int out_rate) {
    auto next_in = std::make_shared<std::int64_t>(0);
    auto next_out = std::make_shared<std::int64_t>(0);
    return [=](const float* in, std::size_t n, std::vector<float>& out) {
        std::int64_t first = *next_in;
        *next_in += static_cast<std::int64_t>(n);
        for (;;) {
            std::int64_t k = *next_out * in_rate / out_rate;
            if (k >= *next_in) break;
            out.push_back(in[k - first]);
            ++*next_out;
        }
    };
}

struct Candidate {
    const char* name;
    MakeConvert make;
};

const Candidate kCandidates[] = {
    {"src_medium", [](int a, int b) { return make_src(SRC_SINC_MEDIUM_QUALITY, a, b); }},
    {"src_fastest", [](int a, int b) { return make_src(SRC_SINC_FASTEST, a, b); }},
    {"src_linear", [](int a, int b) { return make_src(SRC_LINEAR, a, b); }},
    {"soxr_qq", [](int a, int b) { return make_soxr(SOXR_QQ, a, b); }},
    {"soxr_lq", [](int a, int b) { return make_soxr(SOXR_LQ, a, b); }},
    {"soxr_mq", [](int a, int b) { return make_soxr(SOXR_MQ, a, b); }},
    {"soxr_hq", [](int a, int b) { return make_soxr(SOXR_HQ, a, b); }},
    {"soxr_hq_small_blocks", [](int a, int b) { return make_soxr(SOXR_HQ, a, b, true); }},
    {"nearest", make_nearest},
};

constexpr double kAmplitude = 0.4;

std::vector<float> sine(int rate, double hz, std::size_t n) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(
            kAmplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return s;
}

// Feeds the signal in blocks of 5 ms, as the mixer does.
std::vector<float> run(const Convert& c, const std::vector<float>& in, int in_rate) {
    std::vector<float> out;
    const std::size_t block = static_cast<std::size_t>(in_rate / 200);
    for (std::size_t at = 0; at < in.size(); at += block)
        c(in.data() + at, std::min(block, in.size() - at), out);
    return out;
}

// The converter's delay in output frames: the lag of the output's best
// match with the ideal sine (soxr takes its own delay out, libsamplerate
// and nearest have none to speak of).
double ser_db(const std::vector<float>& out, int out_rate, double hz) {
    const std::size_t skip = static_cast<std::size_t>(out_rate / 10);
    double best = -1e9;
    for (int lag = -2; lag <= 2; ++lag) {
        double signal = 0, error = 0;
        for (std::size_t n = skip; n + 2 < out.size(); ++n) {
            double ref =
                kAmplitude * std::sin(2 * std::numbers::pi * hz *
                                      static_cast<double>(static_cast<long>(n) - lag) / out_rate);
            double d = out[n] - ref;
            signal += ref * ref;
            error += d * d;
        }
        best = std::max(best, 10 * std::log10(signal / error));
    }
    return best;
}

// Power of the output after the start, relative to the tone's.
double level_db(const std::vector<float>& out, int out_rate) {
    const std::size_t skip = static_cast<std::size_t>(out_rate / 10);
    double p = 0;
    std::size_t count = 0;
    for (std::size_t n = skip; n < out.size(); ++n, ++count) p += double{out[n]} * out[n];
    double tone = kAmplitude * kAmplitude / 2;
    return 10 * std::log10(std::max(p / static_cast<double>(count), 1e-30) / tone);
}

double ns_per_second(const MakeConvert& make, int in_rate, int out_rate, benchmark::State& state) {
    const std::vector<float> in = sine(in_rate, 1000.0, static_cast<std::size_t>(in_rate));
    double ns = 0;
    int rounds = 0;
    for (auto _ : state) {
        Convert c = make(in_rate, out_rate);
        auto t0 = Clock::now();
        std::vector<float> out = run(c, in, in_rate);
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
        ++rounds;
    }
    return ns / rounds;
}

void BM_Resampler(benchmark::State& state, int in_rate, int out_rate, double alias_hz) {
    const Candidate& cand = kCandidates[state.range(0)];
    state.SetLabel(cand.name);
    double ns = ns_per_second(cand.make, in_rate, out_rate, state);
    double peer = 0;
    {
        // The peer, timed in the same run on the same signal.
        const std::vector<float> in = sine(in_rate, 1000.0, static_cast<std::size_t>(in_rate));
        const int rounds = 5;
        for (int i = 0; i < rounds; ++i) {
            Convert c = kCandidates[0].make(in_rate, out_rate);
            auto t0 = Clock::now();
            std::vector<float> out = run(c, in, in_rate);
            peer += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            benchmark::DoNotOptimize(out.data());
        }
        peer /= rounds;
    }
    auto quality = [&](double hz) {
        Convert c = cand.make(in_rate, out_rate);
        std::vector<float> in = sine(in_rate, hz, static_cast<std::size_t>(in_rate / 2));
        return run(c, in, in_rate);
    };
    state.counters["ns_per_second"] = ns;
    state.counters["speed_vs_src_medium"] = peer / ns;
    state.counters["ser_1k_db"] = ser_db(quality(1000.0), out_rate, 1000.0);
    state.counters["ser_10k_db"] = ser_db(quality(10000.0), out_rate, 10000.0);
    state.counters["alias_db"] = level_db(quality(alias_hz), out_rate);
}

void Candidates(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < std::size(kCandidates); ++i) b->Arg(static_cast<long>(i));
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Resampler, Opl2To48k, 49716, 48000, 24400.0)->Apply(Candidates);
BENCHMARK_CAPTURE(BM_Resampler, SpeakerTo44k1, 48000, 44100, 23000.0)->Apply(Candidates);

}  // namespace
