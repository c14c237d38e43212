// Cost of the checked handles and the clocks on the hot paths of the MIDI
// queues and the daemon (a lock/unlock pair per record, a clock read per
// packet), against the bare standard primitives.
#include <benchmark/benchmark.h>

#include <mutex>

#include "foundation/os/threads.h"

namespace {

void BM_MutexLockUnlock(benchmark::State& state) {
    static os_handle m = mutex_create();
    for (auto _ : state) {
        mutex_lock(m);
        mutex_unlock(m);
    }
}

}  // namespace
BENCHMARK(BM_MutexLockUnlock)->Threads(1)->Threads(4);

namespace {

void BM_StdRecursiveMutex(benchmark::State& state) {
    static std::recursive_mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}

}  // namespace
BENCHMARK(BM_StdRecursiveMutex)->Threads(1)->Threads(4);

namespace {

void BM_TimeMs(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(time_ms());
}

}  // namespace
BENCHMARK(BM_TimeMs);

namespace {

void BM_TimeSeconds(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(time_seconds());
}

}  // namespace
BENCHMARK(BM_TimeSeconds);

namespace {

void BM_OsTimeMicroseconds(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(os_time_microseconds());
}

}  // namespace
BENCHMARK(BM_OsTimeMicroseconds);

BENCHMARK_MAIN();
