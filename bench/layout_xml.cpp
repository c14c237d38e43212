// Layout XML and pointer tracking on a project-sized window tree: writing
// the tree, reading it back as new windows (a project load or a paste), and
// moving the mouse across it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "foundation/string.h"
#include "host/native.h"
#include "toolkit/layout_xml.h"
#include "toolkit/pointer.h"
#include "toolkit/window.h"

namespace {

// A top-level window with `n` children in a grid, each with two children.
WINDOW* build(int n) {
    WINDOW* top = window_create(nullptr, "bench", 0, 0, 1024, 768, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    for (int i = 0; i < n; i++) {
        WINDOW* c = window_create(nullptr, "fader", (i % 20) * 50, (i / 20) * 30, 48, 28, 0, 0, LAYOUT_MAX, LAYOUT_MAX,
                                  0, top, uint32_t(i + 1));
        window_create(nullptr, "a", 2, 2, 20, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, c, 1);
        window_create(nullptr, "b", 24, 2, 20, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, c, 2);
    }
    return top;
}

struct WindowSystem {
    WindowSystem() {
        host_native_init_backend(HOST_BACKEND_HEADLESS);
        window_system_start();
    }
    ~WindowSystem() {
        window_system_stop();
        host_native_shutdown();
    }
};

void BM_LayoutWrite(benchmark::State& state) {
    WindowSystem sys;
    WINDOW* top = build(int(state.range(0)));
    // A dstring grows by its minimum: give a big output a big one.
    dstring out(1 << 16);
    for (auto _ : state) {
        out.clear();
        window_xml_write(top, &out, LAYOUT_XML_PROJECT);
        benchmark::DoNotOptimize(out.length);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
    state.SetBytesProcessed(state.iterations() * out.length);
}
BENCHMARK(BM_LayoutWrite)->Arg(200)->Arg(1000);

// Between runs every copied window is destroyed. Above a couple of thousand
// windows that frees the top of the heap past the C library's trim threshold,
// which hands it back to the system; the next run faults every page in
// again, so this figure grows much faster than the reader's work (compare
// BM_LayoutReadAsCopyHeapKept at the end, the same read with the heap kept).
void BM_LayoutReadAsCopy(benchmark::State& state) {
    WindowSystem sys;
    WINDOW* top = build(int(state.range(0)));
    dstring text(1 << 16);
    window_xml_write(top, &text, LAYOUT_XML_PROJECT);
    WINDOW* target = window_create(nullptr, "target", 0, 0, 1024, 768, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    for (auto _ : state) {
        window_layout_apply(target, text.c_str(), nullptr, 0, nullptr, LAYOUT_XML_IN_COPY);
        state.PauseTiming();
        window_destroy_children(target);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
    state.SetBytesProcessed(state.iterations() * text.length);
}
BENCHMARK(BM_LayoutReadAsCopy)->Arg(20)->Arg(200)->Arg(2000);

// The same text read without copy mode into an empty window (a project
// load): every element is looked for among the windows read before it.
void BM_LayoutReadLoad(benchmark::State& state) {
    WindowSystem sys;
    WINDOW* top = build(int(state.range(0)));
    dstring text(1 << 16);
    window_xml_write(top, &text, LAYOUT_XML_PROJECT);
    WINDOW* target = window_create(nullptr, "target", 0, 0, 1024, 768, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    for (auto _ : state) {
        window_layout_apply(target, text.c_str());
        state.PauseTiming();
        window_destroy_children(target);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
    state.SetBytesProcessed(state.iterations() * text.length);
}
BENCHMARK(BM_LayoutReadLoad)->Arg(20)->Arg(200)->Arg(2000);

// The text read back onto the tree it was written from: every element finds
// its window and updates it.
void BM_LayoutReadUpdate(benchmark::State& state) {
    WindowSystem sys;
    WINDOW* top = build(int(state.range(0)));
    dstring text(1 << 16);
    for (WINDOW* c = top->first; c; c = c->next)
        window_xml_write(c, &text, LAYOUT_XML_PROJECT);
    for (auto _ : state)
        window_layout_apply(top, text.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
    state.SetBytesProcessed(state.iterations() * text.length);
}
BENCHMARK(BM_LayoutReadUpdate)->Arg(20)->Arg(200)->Arg(2000);

void BM_PointerMoveAcrossTree(benchmark::State& state) {
    WindowSystem sys;
    build(int(state.range(0)));
    PointerRecord* mouse = pointer_get_mouse();
    int i = 0;
    for (auto _ : state) {
        // A diagonal sweep: every step changes the window under the pointer
        // now and then, with enter/leave/hover traffic.
        int k = i++ % 700;
        benchmark::DoNotOptimize(pointer_move(mouse, k, k));
    }
}
BENCHMARK(BM_PointerMoveAcrossTree)->Arg(200)->Arg(1000);

// BM_LayoutReadAsCopy with the freed heap kept by the process: the reader's
// own cost in copy mode. Last in the file, as the setting lasts for the rest
// of the process.
void BM_LayoutReadAsCopyHeapKept(benchmark::State& state) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    BM_LayoutReadAsCopy(state);
}
BENCHMARK(BM_LayoutReadAsCopyHeapKept)->Arg(20)->Arg(200)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
