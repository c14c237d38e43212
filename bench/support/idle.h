#pragma once
// What a whole program costs while nobody uses it: its main loop turned for
// KORVO_IDLE_SECONDS (default 10) after a settling time, the CPU time of
// every thread as a percentage of one core, how often the loop turned, and
// how often the process was woken (every thread's wake-ups, as the kernel
// counts them).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/os/settings.h"
#include "host/native.h"
#include "platform/shell/shell.h"

struct IdleFigures {
    double cpu_percent = -1.0;  // below 0: the program did not start
    double turns_per_second = 0.0;
    double wakes_per_second = 0.0;  // every thread's, as the kernel counts them
};

inline double idle_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// How often the process's threads were put on a processor so far: the third
// figure of each /proc/self/task/<tid>/schedstat (threads that ended since
// are not counted, so the workers of a program count while it runs).
inline long idle_wakes() {
    long total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long run_ns = 0, wait_ns = 0, slices = 0;
        if (in >> run_ns >> wait_ns >> slices)
            total += long(slices);
    }
    return total;
}

inline double idle_run_seconds() {
    const char* s = std::getenv("KORVO_IDLE_SECONDS");
    const double v = s ? std::atof(s) : 10.0;
    return v > 0.0 ? v : 10.0;
}

// Turns main_loop_step, and `tick` after each step, as the program's main
// does. Start-up work (first layout, first paint) is not idle cost: the
// first 1.5 s are not measured. With nothing due the loop sleeps until
// something comes: a thread of the bench wakes it at the end of each stretch
// (one wake-up each, counted with the rest).
template <class Tick>
IdleFigures idle_measure(Tick tick) {
    using clock = std::chrono::steady_clock;
    const auto settle = clock::now() + std::chrono::milliseconds(1500);
    const auto measured =
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(idle_run_seconds()));
    std::atomic<bool> done{false};
    std::thread alarm([&] {
        std::this_thread::sleep_until(settle);
        host_event_wake();
        std::this_thread::sleep_until(settle + measured);
        while (!done.load()) {
            host_event_wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    while (clock::now() < settle && main_loop_step())
        tick();
    const double cpu0 = idle_cpu_seconds();
    const long wakes0 = idle_wakes();
    const auto start = clock::now();
    const auto end = settle + measured;
    long turns = 0;
    while (clock::now() < end && main_loop_step()) {
        tick();
        ++turns;
    }
    const double wall = std::chrono::duration<double>(clock::now() - start).count();
    const double cpu = idle_cpu_seconds() - cpu0;
    const long wakes = idle_wakes() - wakes0;
    done = true;
    alarm.join();
    return {100.0 * cpu / wall, double(turns) / wall, double(wakes) / wall};
}

inline void idle_report(benchmark::State& state, const IdleFigures& f, const char* failure) {
    if (f.cpu_percent < 0.0)
        state.SkipWithError(failure);
    state.counters["cpu_percent_of_core"] = f.cpu_percent;
    state.counters["main_loop_turns_per_s"] = f.turns_per_second;
    state.counters["wakes_per_s"] = f.wakes_per_second;
}

// main() of an idle bench: no display, and a settings home of its own so the
// user's files stay as they are. `program` names the settings file when the
// bench does not (null: the bench's program names it itself).
inline int idle_bench_main(int argc, char** argv, const char* program) {
    setenv("KORVO_HEADLESS", "1", 1);
    char home[] = "/tmp/korvo-idle-XXXXXX";
    if (mkdtemp(home))
        setenv("XDG_CONFIG_HOME", home, 1);
    if (program)
        settings_set_program(program);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
