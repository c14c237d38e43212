// What Korvo Editor costs while nobody uses it: the program as editor_main
// runs it (the device plug-in, its preview runtime, headless, software
// device) with the empty project it starts with, nothing moving. Reports the
// CPU time of every thread as a percentage of one core over the run
// (KORVO_IDLE_SECONDS, default 10), beside bench_daemon_idle.
#include "bench/support/idle.h"
#include "editor/document.h"
#include "editor/main_frame.h"
#include "editor_plugin/korvo_plugin.h"
#include "foundation/os/settings.h"
#include "toolkit/window.h"

namespace {

IdleFigures g_figures;

// editor_main's loop, timed.
int idle_main(int argc, char** argv) {
    if (!editor_start(argc, argv))
        return 0;
    g_figures = idle_measure([] { window_modal_hook_call(editor_document().main_frame); });
    editor_exit();
    return 0;
}

void BM_EditorIdle(benchmark::State& state) {
    for (auto _ : state) {
        g_figures = IdleFigures{};
        window_system_install_hooks();
        KorvoPlugin& plugin = korvo_plugin();
        editor_document().plugins.add(&plugin, true);
        char name[] = "bench_editor_idle";
        char* argv[] = {name, nullptr};
        program_entry(1, argv, idle_main);
        editor_document().plugins.remove(&plugin);
    }
    idle_report(state, g_figures, "the editor did not start");
}

}  // namespace

BENCHMARK(BM_EditorIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) { return idle_bench_main(argc, argv, "editor"); }
