// What a waiting program costs the host: a program that waits for a key
// (the BIOS key wait, which polls) with the timer running.
//
// Real clock: the CPU thread sleeps between timer ticks; the figure
// `cpu_percent` is the thread's CPU time over the wall time of the wait and
// must stay at a few percent of one core. Virtual clock: 60 machine seconds
// of waiting take a handful of idle jumps per tick; `host_ms` is the host
// time they take.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "pc/hw/keyboard.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

double thread_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Waits for a key that the keyboard sends after `wait` of machine time.
void wait_for_key(pc::Machine& m, pc::Time wait) {
    m.scheduler().schedule(m.now() + wait, [&m] { m.keyboard().send({0x1E, 0x9E}); });
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
}

void BM_IdleKeyWaitRealClock(benchmark::State& state) {
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        pc::MachineConfig c;
        c.clock = pc::ClockMode::real;
        pc::Machine m(c);
        pc::CurrentMachine current(m);
        double cpu0 = thread_cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        wait_for_key(m, pc::time_from_ms(2000));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += thread_cpu_seconds() - cpu0;
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleKeyWaitRealClock)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleKeyWaitVirtualClock(benchmark::State& state) {
    for (auto _ : state) {
        pc::Machine m;
        pc::CurrentMachine current(m);
        wait_for_key(m, pc::time_from_ms(60'000));
        state.counters["idle_waits"] = static_cast<double>(m.idle_waits());
    }
}
BENCHMARK(BM_IdleKeyWaitVirtualClock)->Unit(benchmark::kMillisecond);

}  // namespace
