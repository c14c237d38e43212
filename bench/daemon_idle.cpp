// What Korvo Daemon costs while nobody uses it: the program as daemon_main
// runs it (service, four workers, main loop, headless), with its settings
// window closed (as when it sits in the notification area) and open.
// Reports the CPU time of every thread as a percentage of one core over the
// run (KORVO_IDLE_SECONDS, default 10). The service is bound to loopback and
// announces itself to a loopback port nobody listens on.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "daemon_app/daemon_app.h"
#include "daemon_app/daemon_windows.h"
#include "foundation/os/settings.h"
#include "platform/shell/shell.h"
#include "toolkit/window.h"

namespace {

bool g_window_open = false;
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

int idle_main(int, char**) {
    settings_set_program("daemon");
    daemon_program_reset();
    DaemonProgram& p = daemon_program();
    p.service.config.udp_port = 0;
    p.service.config.bind_address = 0x7F000001u;
    p.service.config.broadcast = {0x7F000001u, 9};
    p.service.config.local = {0x7F000001u, 9};
    if (!daemon_program_start(DAEMON_FLAGS_DAEMON))
        return 0;
    if (g_window_open)
        daemon_open_settings_window();
    // Settle: start-up work (first rescans, first paint) is not idle cost.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < settle && main_loop_step())
        daemon_program_tick();

    const double seconds = run_seconds();
    const double cpu0 = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    long turns = 0;
    while (std::chrono::steady_clock::now() < end && main_loop_step()) {
        daemon_program_tick();
        ++turns;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_cpu_percent = 100.0 * (cpu_seconds() - cpu0) / wall;
    g_turns_per_second = double(turns) / wall;
    daemon_program_stop();
    return 0;
}

void BM_DaemonIdle(benchmark::State& state, bool window_open) {
    for (auto _ : state) {
        g_window_open = window_open;
        g_cpu_percent = -1.0;
        window_system_install_hooks();
        char name[] = "bench_daemon_idle";
        char* argv[] = {name, nullptr};
        program_entry(1, argv, idle_main);
        if (g_cpu_percent < 0.0)
            state.SkipWithError("the daemon did not start");
    }
    state.counters["cpu_percent_of_core"] = g_cpu_percent;
    state.counters["main_loop_turns_per_s"] = g_turns_per_second;
}

}  // namespace

BENCHMARK_CAPTURE(BM_DaemonIdle, window_closed, false)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DaemonIdle, window_open, true)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    // No display and a settings home of its own: the user's files stay as they are.
    setenv("KORVO_HEADLESS", "1", 1);
    char home[] = "/tmp/korvo-idle-XXXXXX";
    if (mkdtemp(home))
        setenv("XDG_CONFIG_HOME", home, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
