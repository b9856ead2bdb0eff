// Cost of rendering the PC speaker: one second of machine time of a steady
// tone per iteration, at a low, a high and an above-Nyquist pitch.
#include <benchmark/benchmark.h>

#include <vector>

#include "pc/hw/speaker.h"
#include "pc/machine.h"
#include "pc/pc.h"

static void BM_SpeakerRenderSecond(benchmark::State& state) {
    pc::Machine m;
    pc::CurrentMachine current(m);
    pc::Speaker speaker(m);
    auto divisor = static_cast<std::uint16_t>(state.range(0));
    pc::outp(0x61, 0x03);
    pc::outp(0x43, 0xB6);
    pc::outp(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::outp(0x42, static_cast<std::uint8_t>(divisor >> 8));
    std::vector<std::int16_t> buf(static_cast<std::size_t>(speaker.rate()) * 2);
    pc::Time t = m.now();
    for (auto _ : state) {
        t += pc::kClockHz;
        speaker.render_to(t);
        benchmark::DoNotOptimize(speaker.pull(buf.data(), buf.size()));
    }
    state.SetItemsProcessed(state.iterations() * speaker.rate());
}
BENCHMARK(BM_SpeakerRenderSecond)->Arg(2711)->Arg(80)->Arg(25)->Unit(benchmark::kMillisecond);
