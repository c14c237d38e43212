// A surface page as a project shows it: 100 Faders and 10 tabbed Containers
// (three tabs each) on a 1920 x 1080 page, repainted in full through the
// software device and through OpenGL (Mesa; EGL without a display, skipped
// where no context can be made). Prints repaints per second ("fps").
// Then the frame a preview draws when one of 200 Faders changed, beside its
// floor: the same frame in the toolkit's "stop at the first opaque window"
// invalidation mode, which draws the Fader alone.
//
// Kind images the built-in data does not hold yet are stood in by plain
// bitmaps of the same sizes, so the work per repaint is the same.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/headless.h"
#include "controls/container.h"
#include "controls/fader.h"
#include "controls/kind.h"
#include "foundation/alloc.h"
#include "host/gl_context.h"
#include "host/native.h"
#include "platform/builtin_register.h"
#include "platform/render/gl/gl.h"
#include "platform/render/render_start.h"
#include "platform/render/renderer.h"
#include "platform/render/soft/soft.h"
#include "platform/resource/resource.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "runtime/device_runtime.h"
#include "toolkit/window.h"

namespace {

void stand_ins() {
    static const int fader[FI_COUNT][2] = {{24, 26}, {24, 8}, {24, 8}, {24, 26}, {24, 8}, {16, 16}, {16, 16}, {26, 8},
                                           {8, 8},   {26, 8}, {8, 8},  {8, 24},  {8, 24}, {8, 24},  {26, 24}, {26, 24}};
    static const int container[CI_COUNT][2] = {{16, 16}, {8, 8},   {8, 8},  {8, 8},  {8, 8},
                                               {8, 16},  {8, 16},  {8, 16}, {8, 16}, {13, 16},
                                               {13, 16}, {13, 16}, {13, 8}, {13, 8}, {13, 8}};
    for (int i = 0; i < FI_COUNT; i++)
        bench_stand_in(kFaderImages[i], fader[i][0], fader[i][1], true);
    for (int i = 0; i < CI_COUNT; i++)
        bench_stand_in(kContainerImages[i], container[i][0], container[i][1], true);
}

std::string page() {
    std::string text = "<WINDOW class=\"ZARNINTERFACE\" text=\"Surface\" width=\"1920\" height=\"1080\">";
    char buf[256];
    for (int i = 0; i < 100; i++) {
        std::snprintf(buf, sizeof buf,
                      "<WINDOW class=\"Fader\" text=\"F%d\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" value=\"1\"/>",
                      i, (i % 25) * 76, (i / 25) * 210, i % 5 == 4 ? 200 : 64, i % 5 == 4 ? 60 : 200);
        text += buf;
    }
    for (int i = 0; i < 10; i++) {
        std::snprintf(buf, sizeof buf,
                      "<WINDOW class=\"Container\" text=\"C%d\" x=\"%d\" y=\"850\" width=\"180\" height=\"220\" "
                      "meta=\"1\"><WINDOW class=\"Tab\" text=\"One\"/><WINDOW class=\"Tab\" text=\"Two\"/>"
                      "<WINDOW class=\"Tab\" text=\"Three\"/></WINDOW>",
                      i, i * 190);
        text += buf;
    }
    return text + "</WINDOW>";
}

// A page of controls on a started window system and runtime, drawn once;
// the caller has chosen the renderer.
struct PageWorld {
    WINDOW* root = nullptr;
    DeviceRuntime* rt = nullptr;
    explicit PageWorld(const std::string& text) {
        builtin_data_register();
        stand_ins();
        window_system_start();
        root = window_create(nullptr, "Korvo", 0, 0, 1920, 1080, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
        rt = new DeviceRuntime();
        controls_start_runtime(rt, root, 1920, 1080);
        rt->ApplyXml(text.c_str());
        window_system_frame(1);
    }
    ~PageWorld() {
        rt->Stop();
        delete rt;
        controls_uninstall();
        window_system_stop();
    }
};

void repaint(benchmark::State& state) {
    PageWorld world(page());
    for (auto _ : state) {
        window_system_frame(1);
        // A read-back waits for the GL pipeline, so a frame is counted when drawn.
        uint32_t pixel;
        if (render_backend() == RENDER_BACKEND_OPENGL)
            gl_read_pixels(0, 0, 1, 1, &pixel);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SurfacePageRepaint(benchmark::State& state) {
    host_native_init_backend(HOST_BACKEND_HEADLESS);
    display_set_dpi_scale(1.0f);
    d3d9_init(1.0f);
    d3d9_set_present_hook(bench_no_present);
    repaint(state);
    host_native_shutdown();
}
BENCHMARK(BM_SurfacePageRepaint)->Unit(benchmark::kMillisecond);

void BM_SurfacePageRepaintOpenGL(benchmark::State& state) {
    host_native_init_backend(HOST_BACKEND_HEADLESS);
    if (!host_gl_available()) {
        state.SkipWithError("OpenGL cannot start here");
        host_native_shutdown();
        return;
    }
    display_set_dpi_scale(1.0f);
    render_install_shell_hooks();
    render_set_backend(RENDER_BACKEND_OPENGL);
    gl_init(1.0f, false);
    repaint(state);
    gl_shutdown();
    render_set_backend(RENDER_BACKEND_DIRECT3D);
    host_native_shutdown();
}
BENCHMARK(BM_SurfacePageRepaintOpenGL)->Unit(benchmark::kMillisecond);

std::string fader_page() {
    std::string text = "<WINDOW class=\"ZARNINTERFACE\" text=\"Surface\" width=\"1920\" height=\"1080\">";
    char buf[256];
    for (int i = 0; i < 200; i++) {
        std::snprintf(buf, sizeof buf,
                      "<WINDOW class=\"Fader\" text=\"F%d\" x=\"%d\" y=\"%d\" width=\"64\" height=\"200\" "
                      "value=\"1\"/>",
                      i, (i % 25) * 76, (i / 25) * 132);
        text += buf;
    }
    return text + "</WINDOW>";
}

// One Fader of 200 changes per frame (a different one each time), through the
// software device; `mode` is the toolkit's invalidation mode.
void one_changed(benchmark::State& state, int mode) {
    host_native_init_backend(HOST_BACKEND_HEADLESS);
    display_set_dpi_scale(1.0f);
    d3d9_init(1.0f);
    d3d9_set_present_hook(bench_no_present);
    {
        PageWorld world(fader_page());
        std::vector<WINDOW*> faders;
        WINDOW* page = world.root->first;
        for (WINDOW* w = page ? page->first : nullptr; w; w = w->next)
            faders.push_back(w);
        if (faders.size() != 200) {
            state.SkipWithError("the page did not load");
        } else {
            window_set_invalidate_mode(mode);
            size_t next = 0;
            for (auto _ : state) {
                window_invalidate(faders[next]);
                next = (next + 7) % faders.size();
                window_system_frame(0);
            }
            window_set_invalidate_mode(0);
        }
    }
    host_native_shutdown();
}

void BM_SurfacePageOneOf200Changed(benchmark::State& state) { one_changed(state, 0); }
BENCHMARK(BM_SurfacePageOneOf200Changed)->Unit(benchmark::kMicrosecond);

void BM_SurfacePageOneOf200ChangedOpaqueModeFloor(benchmark::State& state) { one_changed(state, 1); }
BENCHMARK(BM_SurfacePageOneOf200ChangedOpaqueModeFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
