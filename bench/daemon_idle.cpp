// What Korvo Daemon costs while nobody uses it: the program as daemon_main
// runs it (service, four workers, main loop, headless), with its settings
// window closed (as when it sits in the notification area) and open.
// Reports the CPU time of every thread as a percentage of one core over the
// run (KORVO_IDLE_SECONDS, default 10). The service is bound to loopback and
// announces itself to a loopback port nobody listens on.
#include "bench/support/idle.h"
#include "daemon_app/daemon_app.h"
#include "daemon_app/daemon_windows.h"
#include "foundation/os/settings.h"
#include "toolkit/window.h"

namespace {

bool g_window_open = false;
IdleFigures g_figures;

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
    g_figures = idle_measure([] { daemon_program_tick(); });
    daemon_program_stop();
    return 0;
}

void BM_DaemonIdle(benchmark::State& state, bool window_open) {
    for (auto _ : state) {
        g_window_open = window_open;
        g_figures = IdleFigures{};
        window_system_install_hooks();
        char name[] = "bench_daemon_idle";
        char* argv[] = {name, nullptr};
        program_entry(1, argv, idle_main);
    }
    idle_report(state, g_figures, "the daemon did not start");
}

}  // namespace

BENCHMARK_CAPTURE(BM_DaemonIdle, window_closed, false)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DaemonIdle, window_open, true)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) { return idle_bench_main(argc, argv, nullptr); }
