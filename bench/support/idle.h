#pragma once
// What a whole program costs while nobody uses it: its main loop turned for
// KORVO_IDLE_SECONDS (default 10) after a settling time, the CPU time of
// every thread as a percentage of one core, and how often the loop turned.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "foundation/os/settings.h"
#include "platform/shell/shell.h"

struct IdleFigures {
    double cpu_percent = -1.0;  // below 0: the program did not start
    double turns_per_second = 0.0;
};

inline double idle_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

inline double idle_run_seconds() {
    const char* s = std::getenv("KORVO_IDLE_SECONDS");
    const double v = s ? std::atof(s) : 10.0;
    return v > 0.0 ? v : 10.0;
}

// Turns main_loop_step, and `tick` after each step, as the program's main
// does. Start-up work (first layout, first paint) is not idle cost: the
// first 1.5 s are not measured.
template <class Tick>
IdleFigures idle_measure(Tick tick) {
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < settle && main_loop_step())
        tick();
    const double cpu0 = idle_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(idle_run_seconds());
    long turns = 0;
    while (std::chrono::steady_clock::now() < end && main_loop_step()) {
        tick();
        ++turns;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {100.0 * (idle_cpu_seconds() - cpu0) / wall, double(turns) / wall};
}

inline void idle_report(benchmark::State& state, const IdleFigures& f, const char* failure) {
    if (f.cpu_percent < 0.0)
        state.SkipWithError(failure);
    state.counters["cpu_percent_of_core"] = f.cpu_percent;
    state.counters["main_loop_turns_per_s"] = f.turns_per_second;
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
