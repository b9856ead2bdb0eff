/*
 * Times Scheduler::run_due with one periodic callback registered, the time advancing by one unit
 * per iteration.
 */
#include <benchmark/benchmark.h>

#include "pc/cpu/scheduler.h"

static void BM_SchedulerPeriodic(benchmark::State& state) {
    pc::Scheduler s;
    long n = 0;
    s.schedule_periodic(1, 1, [&] { ++n; });
    pc::Time t = 0;
    for (auto _ : state) s.run_due(++t);
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_SchedulerPeriodic);
