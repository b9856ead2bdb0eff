// The whole program against the FM core's peer, in the same run: zeltan
// plays a dense song (ZELTAN_BENCH_SONG, by default an openmsx song OpenTTD
// installs, kept in XMS) on the FM device for 60 s of machine time on the virtual
// clock, headless, into a WAV file, with the default settings otherwise
// (the synth included, which FM never wakes). Its OPL2 register writes,
// taken from its trace, are then replayed into Nuked OPL3 alone at the
// chip's rate, the peer's whole work for the same sound.
//
// Counters: speed_vs_nuked (Nuked's CPU time over the program's, each the
// least of kRounds turns: how many times faster than Nuked alone the whole
// program renders; goal at least 3); peak_rss_mb (the program's peak
// memory; goal under 30); opl_writes and audio_s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/unit/nuked_reference.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using bench::Child;

constexpr int kSeconds = 60;
// The program and its peer take turns this many times; each one's least
// CPU time counts, what it costs with the least of the other jobs of a
// shared machine in its way.
constexpr int kRounds = 3;

struct OplWrite {
    std::int64_t us;
    std::uint8_t reg, value;
};

std::vector<OplWrite> opl_writes(const fs::path& trace) {
    std::vector<OplWrite> out;
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::int64_t us = 0;
        std::string kind;
        unsigned reg = 0, value = 0;
        if (!(f >> us >> kind) || kind != "opl") continue;
        f >> std::hex >> reg >> value;
        out.push_back({us, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)});
    }
    return out;
}

// Nuked renders every sample up to each write, then the rest up to `end_us`.
void replay_nuked(const std::vector<OplWrite>& writes, std::int64_t end_us) {
    testing_pc::NukedReference chip;
    std::vector<std::int16_t> buf(4096);
    std::int64_t done = 0;
    auto render_to = [&](std::int64_t us) {
        std::int64_t target = us * pc::kOplNativeRate / 1000000;
        while (done < target) {
            auto n = static_cast<std::size_t>(std::min<std::int64_t>(target - done, 4096));
            chip.generate(buf.data(), n);
            done += static_cast<std::int64_t>(n);
        }
    };
    for (const OplWrite& w : writes) {
        render_to(w.us);
        chip.write(w.reg, w.value);
    }
    render_to(end_us);
    benchmark::DoNotOptimize(buf.data());
}

void BM_FmRenderWholeProgramPeers(benchmark::State& state) {
    const fs::path song = bench::dense_song_path();
    fs::path dir = fs::temp_directory_path() / ("zeltan-bench-" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::copy_file(song, dir / "SONG.MID", fs::copy_options::overwrite_existing, ec)) {
        state.SkipWithError("no song to play");
        return;
    }
    std::ofstream(dir / "play.txt")
        << "@0.5 key l\n+0.3 key s\n+0.3 key Enter\n@" << kSeconds << " key Esc\n+1 key Esc\n";
    const std::string program = bench::program_path();
    double ours = 0, peer = 0, rss_mb = 0;
    std::size_t writes = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            Child c = bench::run(
                dir, {program, "1", "1"},
                {"ZELTAN_CLOCK=virtual", "ZELTAN_DISPLAY=none", "ZELTAN_AUDIO=wav:out.wav",
                 "ZELTAN_SCRIPT=play.txt", "ZELTAN_TRACE=trace.txt"});
            if (c.status != 0) {
                state.SkipWithError("the program failed");
                break;
            }
            const double cpu = bench::cpu_seconds(c.usage);
            ours = round == 0 ? cpu : std::min(ours, cpu);
            rss_mb = std::max(rss_mb, static_cast<double>(c.usage.ru_maxrss) / 1024.0);
            std::vector<OplWrite> w = opl_writes(dir / "trace.txt");
            writes = w.size();
            double t0 = bench::thread_cpu_seconds();
            replay_nuked(w, std::int64_t{kSeconds + 1} * 1000000);
            const double nuked = bench::thread_cpu_seconds() - t0;
            peer = round == 0 ? nuked : std::min(peer, nuked);
        }
    }
    fs::remove_all(dir, ec);
    state.counters["speed_vs_nuked"] = ours > 0 ? peer / ours : 0;
    state.counters["peak_rss_mb"] = rss_mb;
    state.counters["opl_writes"] = static_cast<double>(writes);
    state.counters["audio_s"] = kSeconds + 1;
}
BENCHMARK(BM_FmRenderWholeProgramPeers)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
