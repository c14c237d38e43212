// What Korvo Editor costs while nobody uses it: the program as editor_main
// runs it (the device plug-in, its preview runtime, headless, software
// device) with the empty project it starts with, nothing moving. Reports the
// CPU time of every thread as a percentage of one core over the run
// (KORVO_IDLE_SECONDS, default 10), beside bench_daemon_idle.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "editor/document.h"
#include "editor/main_frame.h"
#include "editor_plugin/korvo_plugin.h"
#include "foundation/os/settings.h"
#include "platform/shell/shell.h"
#include "toolkit/window.h"

namespace {

double g_cpu_percent = -1.0;
double g_turns_per_second = 0.0;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double run_seconds() {
    const char* s = std::getenv("KORVO_IDLE_SECONDS");
    const double v = s ? std::atof(s) : 10.0;
    return v > 0.0 ? v : 10.0;
}

// editor_main's loop, timed.
int idle_main(int argc, char** argv) {
    if (!editor_start(argc, argv))
        return 0;
    // Settle: start-up work (first layout, first paint) is not idle cost.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < settle && main_loop_step())
        window_modal_hook_call(editor_document().main_frame);

    const double seconds = run_seconds();
    const double cpu0 = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    long turns = 0;
    while (std::chrono::steady_clock::now() < end && main_loop_step()) {
        window_modal_hook_call(editor_document().main_frame);
        ++turns;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_cpu_percent = 100.0 * (cpu_seconds() - cpu0) / wall;
    g_turns_per_second = double(turns) / wall;
    editor_exit();
    return 0;
}

void BM_EditorIdle(benchmark::State& state) {
    for (auto _ : state) {
        g_cpu_percent = -1.0;
        window_system_install_hooks();
        KorvoPlugin& plugin = korvo_plugin();
        editor_document().plugins.add(&plugin, true);
        char name[] = "bench_editor_idle";
        char* argv[] = {name, nullptr};
        program_entry(1, argv, idle_main);
        editor_document().plugins.remove(&plugin);
        if (g_cpu_percent < 0.0)
            state.SkipWithError("the editor did not start");
    }
    state.counters["cpu_percent_of_core"] = g_cpu_percent;
    state.counters["main_loop_turns_per_s"] = g_turns_per_second;
}

}  // namespace

BENCHMARK(BM_EditorIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    // No display and a settings home of its own: the user's files stay as they are.
    setenv("KORVO_HEADLESS", "1", 1);
    char home[] = "/tmp/korvo-idle-XXXXXX";
    if (mkdtemp(home))
        setenv("XDG_CONFIG_HOME", home, 1);
    settings_set_program("editor");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
