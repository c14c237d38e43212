// The toolkit's frame: repainting a window tree into the recording-free
// software path (slots that do nothing), and the dirty-rectangle subtraction.
#include <benchmark/benchmark.h>

#include "host/native.h"
#include "platform/render/renderer.h"
#include "toolkit/window.h"

namespace {

void noop_fill(int, int, int, int, COLOR) {}
bool accept(NATIVEWINDOW*, int, int) { return true; }
void noop() {}
void noop_present(NATIVEWINDOW*, const int*, int) {}

// A top-level window with `n` children in a grid, each with two children;
// the window is tall enough that every row is painted.
WINDOW* build(int n) {
    int height = (n / 20 + 1) * 30 > 768 ? (n / 20 + 1) * 30 : 768;
    WINDOW* top = window_create(nullptr, "bench", 0, 0, 1024, height, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    for (int i = 0; i < n; i++) {
        WINDOW* c = window_create(nullptr, "", (i % 20) * 50, (i / 20) * 30, 48, 28, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0,
                                  top, uint32_t(i + 1));
        window_create(nullptr, "", 2, 2, 20, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, c, 1);
        window_create(nullptr, "", 24, 2, 20, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, c, 2);
    }
    return top;
}

void BM_FrameForcedRepaint(benchmark::State& state) {
    host_native_init_backend(HOST_BACKEND_HEADLESS);
    render_reset_slots();
    g_renderer.fill_rect = noop_fill;
    g_render_backend.begin_window = accept;
    g_render_backend.end_frame = noop;
    g_render_backend.present = noop_present;
    window_system_start();
    build(int(state.range(0)));
    for (auto _ : state)
        window_system_frame(1);
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
    window_system_stop();
    host_native_shutdown();
}
BENCHMARK(BM_FrameForcedRepaint)->Arg(20)->Arg(200)->Arg(2000);

void BM_DirtyRectsSubtract(benchmark::State& state) {
    WindowRect list[DIRTY_RECTS_MAX];
    for (auto _ : state) {
        int n = 1;
        list[0] = WindowRect{0, 0, 1024, 768};
        for (int i = 0; i < 200; i++)
            n = dirty_rects_subtract(list, n, DIRTY_RECTS_MAX, WindowRect{(i % 20) * 50, (i / 20) * 30, 48, 28});
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_DirtyRectsSubtract);

}  // namespace

BENCHMARK_MAIN();
