// A 512 x 512 canvas redrawn the way a busy onRedraw script redraws it: 200
// paths (a circle of 64 points and a Bezier-edged blob of 130 points, by
// turns), each filled with a linear gradient and stroked with a colour,
// through the canvas engine into its offscreen target. The gradient's stops
// move every frame, so each frame prepares it once (the software image or
// the 1024-texel ramp) and the 199 other fills find it cached.
//
// BM_CanvasSoftware draws through the software device; BM_CanvasOpenGL
// through the OpenGL back end on EGL (Mesa), and waits for the GPU at the end
// of every frame by reading one pixel back. It is skipped where EGL cannot
// start. Counter "redraws_per_s" is the figure to report.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "bench/support/headless.h"
#include "controls/canvas.h"
#include "host/gl_context.h"
#include "host/native.h"
#include "platform/render/gl/gl.h"
#include "platform/render/renderer.h"
#include "platform/render/soft/soft.h"
#include "platform/shell/native_window.h"

namespace {

constexpr int kSize = 512;
constexpr int kPaths = 200;

CANVAS* make_canvas() {
    CANVAS* c = new CANVAS();
    c->rect.width = kSize;
    c->rect.height = kSize;
    for (int i = 0; i < 128; i++)
        c->polyline_pool.append(CanvasPolyline::Make(0, 0));
    c->current_path = new CanvasPath(&c->polyline_pool);
    c->scratch_path = new CanvasPath(&c->polyline_pool);
    c->ResizeTargets(kSize, kSize);
    return c;
}

void exec(CANVAS* c, CanvasCommand& k) { CANVAS::Execute(c, k); }

void path(CanvasPath* p, int op, float a = 0, float b = 0, float cc = 0, float d = 0, float e = 0, float f = 0) {
    CanvasPathCommand k;
    k.op = op;
    k.x = a, k.y = b;
    k.cx1 = a, k.cy1 = b, k.cx2 = cc, k.cy2 = d, k.cx3 = e, k.cy3 = f;
    k.ax = a, k.ay = b, k.ar = cc, k.as = d, k.ae = e, k.ccw = 0;
    p->Execute(k);
}

void redraw(CANVAS* c, int frame) {
    g_renderer.target_begin(c->target);
    c->in_redraw = 1;
    CanvasCommand clear;
    clear.op = CanvasCommand::CLEAR;
    exec(c, clear);
    CanvasCommand fill_style;
    fill_style.op = CanvasCommand::FILL_GRADIENT;
    fill_style.gradient.x2 = float(kSize);
    fill_style.gradient.y2 = float(kSize);
    float t = float(frame % 100) / 100.0f;
    fill_style.gradient.AddColorStop(0, {1, 1, t, 0});
    fill_style.gradient.AddColorStop(0.5f, {0.8f, 0, 1, t});
    fill_style.gradient.AddColorStop(1, {1, t, 0, 1});
    exec(c, fill_style);
    CanvasCommand stroke_style;
    stroke_style.op = CanvasCommand::STROKE_COLOUR;
    stroke_style.colour = {1, 1, 1, 1};
    exec(c, stroke_style);
    CanvasCommand width;
    width.op = CanvasCommand::LINE_WIDTH;
    width.number = 2;
    exec(c, width);
    CanvasCommand fill, stroke;
    fill.op = CanvasCommand::FILL;
    stroke.op = CanvasCommand::STROKE;
    CanvasPath* p = c->current_path;
    for (int i = 0; i < kPaths; i++) {
        float x = float((i * 37) % kSize), y = float((i * 91) % kSize);
        p->Clear();
        if (i & 1) {
            path(p, CanvasPathCommand::ARC, x, y, 20, 0, 7);
        } else {
            path(p, CanvasPathCommand::MOVE_TO, x, y);
            path(p, CanvasPathCommand::BEZIER, x + 40, y - 20, x + 60, y + 30, x + 30, y + 50);
            path(p, CanvasPathCommand::LINE_TO, x - 10, y + 30);
            path(p, CanvasPathCommand::CLOSE);
        }
        exec(c, fill);
        exec(c, stroke);
    }
    c->in_redraw = 0;
    g_renderer.target_end(c->target);
}

void run(benchmark::State& state, CANVAS* c, bool wait_for_gpu) {
    int frame = 0;
    for (auto _ : state) {
        redraw(c, frame++);
        if (wait_for_gpu) {
            uint32_t pixel = 0;
            gl_read_pixels(0, 0, 1, 1, &pixel);
            benchmark::DoNotOptimize(pixel);
        }
    }
    state.counters["redraws_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CanvasSoftware(benchmark::State& state) {
    display_set_dpi_scale(1.0f);
    d3d9_init(1.0f);
    d3d9_set_present_hook(bench_no_present);
    canvas_programs_create();  // none on this back end: the processor path
    NATIVEWINDOW win{};
    win.width = kSize;
    win.height = kSize;
    render_begin_window(&win);
    CANVAS* c = make_canvas();
    run(state, c, false);
    delete c;
    d3d9_shutdown();
}
BENCHMARK(BM_CanvasSoftware)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CanvasOpenGL(benchmark::State& state) {
    setenv("KORVO_HEADLESS", "1", 1);
    if (!host_native_init() || !host_gl_available()) {
        state.SkipWithError("EGL cannot start here");
        return;
    }
    display_set_dpi_scale(1.0f);
    gl_init(1.0f, false);
    NATIVEWINDOW win{};
    HostWindowDesc d;
    d.width = kSize;
    d.height = kSize;
    d.visible = true;
    win.handle = host_window_create(d);
    win.width = kSize;
    win.height = kSize;
    if (!win.handle || !gl_context_create(&win)) {
        state.SkipWithError("no GL context");
        return;
    }
    render_begin_window(&win);
    canvas_programs_create();
    CANVAS* c = make_canvas();
    run(state, c, true);
    delete c;
    canvas_programs_free();
    gl_context_destroy(&win);
    host_window_destroy(win.handle);
    gl_shutdown();
}
BENCHMARK(BM_CanvasOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
