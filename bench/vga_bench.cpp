// The VGA's hot paths: byte writes through the write modes (the panel's
// drawing) and whole-frame rendering (each front-end refresh).
#include <benchmark/benchmark.h>

#include "pc/bios/video_bios.h"
#include "pc/hw/vga.h"
#include "pc/machine.h"

namespace {

struct VgaBench {
    pc::Machine machine;
    pc::Vga vga{machine};
    explicit VgaBench(std::uint8_t mode) {
        pc::install_video_bios(machine, vga);
        pc::Regs r;
        r.ax = mode;
        pc::video_bios_int10(machine, vga, r);
    }
};

// Read-modify-write in write mode 2 with read mode 1, as text drawing does.
void BM_VgaReadModifyWriteMode2(benchmark::State& state) {
    VgaBench b(0x12);
    b.machine.bus().out(0x3CE, 5);
    b.machine.bus().out(0x3CF, 0x0A);
    b.machine.bus().out(0x3CE, 7);
    b.machine.bus().out(0x3CF, 0x00);
    std::uint16_t off = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.vga.read(off));
        b.vga.write(off, 12);
        off = static_cast<std::uint16_t>((off + 1) % 38400);
    }
}
BENCHMARK(BM_VgaReadModifyWriteMode2);

void BM_VgaRenderGraphics640x480(benchmark::State& state) {
    VgaBench b(0x12);
    for (auto _ : state) benchmark::DoNotOptimize(b.vga.render());
}
BENCHMARK(BM_VgaRenderGraphics640x480);

void BM_VgaRenderText80x25(benchmark::State& state) {
    VgaBench b(0x03);
    for (auto _ : state) benchmark::DoNotOptimize(b.vga.render());
}
BENCHMARK(BM_VgaRenderText80x25);

void BM_VgaFrameGenerationText80x25(benchmark::State& state) {
    VgaBench b(0x03);
    for (auto _ : state) benchmark::DoNotOptimize(b.vga.frame_generation());
}
BENCHMARK(BM_VgaFrameGenerationText80x25);

}  // namespace
