// Full-window repaints of a typical UI scene through the software device,
// and the same plain fills and blits through pixman, in one run. Prints
// repaints per second and the soft9 / pixman time ratios at the end.
//
// The pairs do the same work: the same target size and pitch, the same 480
// tiles of the same 64 x 64 image at the same places, one thread, targets
// already in memory. Pixman's OVER takes premultiplied colour (one multiply
// per channel), soft9 blends straight alpha (two): the operator and its
// result are the same, each in its own library's pixel format. soft9 goes
// through the whole renderer (vertices, clip, texture lookup) per tile, as
// pixman goes through its composite entry per tile.
//
// On a busy machine single runs swing widely (the blits wait on memory);
// with --benchmark_repetitions=N the summary takes each benchmark's median
// repetition (bench/support/medians.h), and
// --benchmark_enable_random_interleaving=true mixes them.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/headless.h"
#include "bench/support/medians.h"
#include "host/soft9/soft9.h"
#include "platform/render/backend_util.h"
#include "platform/render/renderer.h"
#include "platform/render/soft/soft.h"
#include "platform/shell/native_window.h"

namespace {

struct Bitmap {
    std::vector<uint8_t> mem;
    PIXMAP* pm;
    Bitmap(int w, int h) : mem(sizeof(PIXMAP) + (size_t)w * h * 4, 0) {
        pm = (PIXMAP*)mem.data();
        pm->format = PIXMAP_8888;
        pm->width = (uint16_t)w;
        pm->height = (uint16_t)h;
    }
    uint32_t* px() { return (uint32_t*)pm->data(); }
};

// A panel corner: opaque inside, a soft 3-pixel rim, transparent outside.
Bitmap* corner() {
    static Bitmap b(16, 16);
    static bool made = false;
    if (made)
        return &b;
    made = true;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int d = std::min(x, y);
            uint32_t a = d >= 3 ? 255 : d * 85;
            b.px()[y * 16 + x] = a << 24 | 0x303840;
        }
    return &b;
}

// An alpha image for blits: a quarter transparent, a quarter opaque, the
// rest half transparent, as icons are.
Bitmap* icon() {
    static Bitmap b(64, 64);
    static bool made = false;
    if (made)
        return &b;
    made = true;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint32_t a = (x < 16) ? 0 : (x < 32) ? 255 : 128;
            b.px()[y * 64 + x] = a << 24 | (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4) << 8 | 0x40;
        }
    return &b;
}

// A glyph font of 95 printable glyphs, luminance-alpha, each box bw x bh
// with runs of `run` pixels per row; cells are cw x ch.
std::vector<uint8_t> make_font(int cw, int ch, int bw, int bh, int run) {
    std::vector<uint8_t> blob(sizeof(FONTDATA), 0);
    FONTDATA* f = (FONTDATA*)blob.data();
    f->cell_width = (uint16_t)cw;
    f->size = (uint16_t)ch;
    f->format = FONT_8800;
    std::vector<uint16_t> cov;
    for (int c = 32; c < 127; c++) {
        uint8_t* g = f->glyphs[c - 32];
        g[0] = 0, g[1] = 3, g[2] = (uint8_t)bw, g[3] = (uint8_t)bh, g[4] = (uint8_t)(bw + 1);
        uint32_t off = (uint32_t)cov.size();
        g[5] = off & 0xFF, g[6] = (off >> 8) & 0xFF, g[7] = (off >> 16) & 0xFF;
        for (int r = 0; r < bh; r++) {
            int first = (r + c) % (bw - run);
            cov.push_back((uint16_t)(run << 8 | first));
            for (int k = 0; k < run; k++)
                cov.push_back((uint16_t)(((k * 70 + c) & 0xFF) << 8 | 0xFF));
        }
    }
    blob.resize(sizeof(FONTDATA) + cov.size() * 2);
    std::memcpy(blob.data() + sizeof(FONTDATA), cov.data(), cov.size() * 2);
    return blob;
}

// The scene's font: 7 x 11 glyphs with 4-pixel runs in 8 x 16 cells.
std::vector<uint8_t>& font_blob() {
    static std::vector<uint8_t> blob = make_font(8, 16, 7, 11, 4);
    return blob;
}

NATIVEWINDOW g_win;

void start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    display_set_dpi_scale(1.0f);
    d3d9_init(1.0f);
    d3d9_set_present_hook(bench_no_present);
}

void begin(int w, int h) {
    g_win.width = w;
    g_win.height = h;
    render_begin_window(&g_win);
    int lim[4] = {0, 0, w, h};
    render_set_clip_limit(lim);
}

// Background, a grid of panels with nine-slice frames, text lines, buttons.
void scene(int w, int h) {
    RENDERER& R = g_renderer;
    const FONTDATA* font = (const FONTDATA*)font_blob().data();
    R.fill_rect(0, 0, w, h, 0x20101418);
    int pw = 300, ph = 200;
    for (int y = 8; y + ph <= h; y += ph + 8)
        for (int x = 8; x + pw <= w; x += pw + 8) {
            R.draw_bitmap_sliced(x, y, corner()->pm, pw, ph, 0, 3);
            R.fill_rect(x + 10, y + 10, pw - 20, 24, 0x50203040);  // title bar, blended
            for (int line = 0; line < 8; line++) {
                const char* text = "Fader 1  value 0.75  OSC /1/fader1";
                int pen = x + 14;
                for (const char* c = text; *c && pen < x + pw - 16; c++)
                    pen += R.draw_glyph(pen, y + 40 + line * 18, font, *c, 0x607F7F7F);
            }
            R.draw_bitmap(x + pw - 40, y + 12, icon()->pm, 0, 0);
            R.fill_rect(x + 12, y + ph - 30, 80, 20, 0x20304050);
        }
}

void BM_Soft9Scene(benchmark::State& st) {
    start();
    int w = (int)st.range(0), h = (int)st.range(1);
    for (auto _ : st) {
        begin(w, h);
        scene(w, h);
        render_end_frame();
        render_present(&g_win, nullptr, 0);
    }
    st.counters["fps"] = benchmark::Counter((double)st.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Soft9Scene)->Args({1280, 800})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_Soft9Fill(benchmark::State& st) {
    start();
    for (auto _ : st) {
        begin(1920, 1080);
        g_renderer.fill_rect(0, 0, 1920, 1080, 0x20203040);
    }
}
BENCHMARK(BM_Soft9Fill)->Unit(benchmark::kMicrosecond);

void BM_PixmanFill(benchmark::State& st) {
    std::vector<uint32_t> buf((size_t)1920 * 1080);
    for (auto _ : st) {
        pixman_fill(buf.data(), 1920, 32, 0, 0, 1920, 1080, 0xFF406080);
        benchmark::DoNotOptimize(buf.data());
    }
}
BENCHMARK(BM_PixmanFill)->Unit(benchmark::kMicrosecond);

// Blits: the 64 x 64 alpha icon tiled over the whole window.
void blit_tiles() {
    begin(1920, 1080);
    for (int y = 0; y + 64 <= 1080; y += 64)
        for (int x = 0; x < 1920; x += 64)
            g_renderer.draw_bitmap(x, y, icon()->pm, 0, 0);
}

void BM_Soft9Blit(benchmark::State& st) {
    start();
    for (auto _ : st)
        blit_tiles();
}
BENCHMARK(BM_Soft9Blit)->Unit(benchmark::kMicrosecond);

// The same with the device held to its SSE2 loops (what a processor without
// AVX2 runs).
void BM_Soft9BlitSSE2(benchmark::State& st) {
    start();
    begin(1920, 1080);
    soft9_set_wide_vectors(d3d9_device(), false);
    for (auto _ : st)
        blit_tiles();
    soft9_set_wide_vectors(d3d9_device(), true);
}
BENCHMARK(BM_Soft9BlitSSE2)->Unit(benchmark::kMicrosecond);

void BM_PixmanBlit(benchmark::State& st) {
    std::vector<uint32_t> dst((size_t)1920 * 1080, 0xFF101418), src(64 * 64);
    for (int i = 0; i < 64 * 64; i++) {  // pixman wants premultiplied colour
        uint32_t p = icon()->px()[i], a = p >> 24;
        uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
        src[i] = a << 24 | r << 16 | g << 8 | b;
    }
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1920, 1080, dst.data(), 1920 * 4);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 64, src.data(), 64 * 4);
    for (auto _ : st) {
        for (int y = 0; y + 64 <= 1080; y += 64)
            for (int x = 0; x < 1920; x += 64)
                pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, x, y, 64, 64);
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}
BENCHMARK(BM_PixmanBlit)->Unit(benchmark::kMicrosecond);

// pixman takes premultiplied colour.
std::vector<uint32_t> premultiplied(const uint32_t* px, size_t n) {
    std::vector<uint32_t> out(n);
    for (size_t i = 0; i < n; i++) {
        uint32_t p = px[i], a = p >> 24;
        uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
        out[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return out;
}

// Bilinear stretch: a 512 x 512 skin image (opaque body, soft rims, clear
// holes) filling the 1920 x 1080 window, as a skin drawn at twice its size.
Bitmap* skin() {
    static Bitmap b(512, 512);
    static bool made = false;
    if (made)
        return &b;
    made = true;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            int cx = x % 64, cy = y % 64, d = std::min(std::min(cx, 63 - cx), std::min(cy, 63 - cy));
            uint32_t a = d >= 6 ? 255 : (uint32_t)d * 42;
            if ((x / 64 + y / 64) % 5 == 0)
                a = 0;
            b.px()[y * 512 + x] =
                a << 24 | (uint32_t)(x / 2) << 16 | (uint32_t)(y / 2) << 8 | (uint32_t)((x + y) & 0xFF);
        }
    return &b;
}

void stretch_skin() {
    begin(1920, 1080);
    g_renderer.draw_bitmap_stretched(0, 0, skin()->pm, 1920, 1080, 0, BITMAP_LINEAR);
}

void BM_Soft9Stretch(benchmark::State& st) {
    start();
    for (auto _ : st)
        stretch_skin();
}
BENCHMARK(BM_Soft9Stretch)->Unit(benchmark::kMicrosecond);

void BM_Soft9StretchSSE2(benchmark::State& st) {
    start();
    begin(1920, 1080);
    soft9_set_wide_vectors(d3d9_device(), false);
    for (auto _ : st)
        stretch_skin();
    soft9_set_wide_vectors(d3d9_device(), true);
}
BENCHMARK(BM_Soft9StretchSSE2)->Unit(benchmark::kMicrosecond);

// The same through pixman: bilinear filter, edges padded (the device clamps).
void BM_PixmanStretch(benchmark::State& st) {
    std::vector<uint32_t> dst((size_t)1920 * 1080, 0xFF101418);
    std::vector<uint32_t> src = premultiplied(skin()->px(), 512 * 512);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1920, 1080, dst.data(), 1920 * 4);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 512, 512, src.data(), 512 * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(512.0 / 1920.0), pixman_double_to_fixed(512.0 / 1080.0));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1920, 1080);
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}
BENCHMARK(BM_PixmanStretch)->Unit(benchmark::kMicrosecond);

// Text: 8 x 12 alpha glyphs of one colour filling the window (240 x 90 of
// them), each drawn by itself as a line of text draws them.
std::vector<uint8_t>& glyph_font() {
    static std::vector<uint8_t> blob = make_font(8, 12, 8, 12, 6);
    return blob;
}

// Blended, full alpha, red 0x30 green 0x50 blue 0x7F: 0xFF60A1FF on the device.
const COLOR kTextColor = 0x6030507F;

void glyph_page() {
    begin(1920, 1080);
    const FONTDATA* font = (const FONTDATA*)glyph_font().data();
    int ch = 33;
    for (int y = 0; y + 12 <= 1080; y += 12)
        for (int x = 0; x + 8 <= 1920; x += 8) {
            g_renderer.draw_glyph(x, y - 3, font, ch, kTextColor);
            ch = ch == 126 ? 33 : ch + 1;
        }
}

void BM_Soft9Glyphs(benchmark::State& st) {
    start();
    for (auto _ : st)
        glyph_page();
}
BENCHMARK(BM_Soft9Glyphs)->Unit(benchmark::kMicrosecond);

// The same with the device held to its SSE2 loops.
void BM_Soft9GlyphsSSE2(benchmark::State& st) {
    start();
    begin(1920, 1080);
    soft9_set_wide_vectors(d3d9_device(), false);
    for (auto _ : st)
        glyph_page();
    soft9_set_wide_vectors(d3d9_device(), true);
}
BENCHMARK(BM_Soft9GlyphsSSE2)->Unit(benchmark::kMicrosecond);

// The same through pixman: a solid colour through each glyph's 8-bit
// coverage (an a8 atlas of the glyphs' alpha), as text renderers on pixman do.
void BM_PixmanGlyphs(benchmark::State& st) {
    const FONTDATA* font = (const FONTDATA*)glyph_font().data();
    const int cw = 8, chh = 16;
    std::vector<uint8_t> atlas((size_t)cw * 16 * chh * 16, 0);
    render_font_texels(font, cw, chh, [&](int x, int y, const uint8_t* sp) { atlas[(size_t)y * cw * 16 + x] = sp[1]; });
    std::vector<uint32_t> dst((size_t)1920 * 1080, 0xFF101418);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1920, 1080, dst.data(), 1920 * 4);
    pixman_image_t* m = pixman_image_create_bits(PIXMAN_a8, cw * 16, chh * 16, (uint32_t*)atlas.data(), cw * 16);
    pixman_color_t text = {0x6060, 0xA1A1, 0xFFFF, 0xFFFF};
    pixman_image_t* s = pixman_image_create_solid_fill(&text);
    for (auto _ : st) {
        int ch = 33;
        for (int y = 0; y + 12 <= 1080; y += 12)
            for (int x = 0; x + 8 <= 1920; x += 8) {
                int i = ch - 32;
                pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, (i % 16) * cw, (i / 16) * chh, x, y, 8, 12);
                ch = ch == 126 ? 33 : ch + 1;
            }
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(m);
    pixman_image_unref(d);
}
BENCHMARK(BM_PixmanGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto fps = [&](const char* name) {
        double ns = rep.median(name);
        return ns <= 0 ? 0.0 : 1e9 / ns;
    };
    auto ratio = [&](const char* a, const char* b) { return rep.ratio(a, b); };
    std::printf("\nsoft9 UI scene 1280x800:  %.0f repaints/s\n", fps("BM_Soft9Scene/1280/800"));
    std::printf("soft9 UI scene 1920x1080: %.0f repaints/s (target >= 200)\n", fps("BM_Soft9Scene/1920/1080"));
    std::printf("fill 1920x1080: soft9 / pixman time = %.2f (target <= 2)\n", ratio("BM_Soft9Fill", "BM_PixmanFill"));
    std::printf("blit 1920x1080 of 64x64 alpha tiles: soft9 / pixman time = %.2f (target <= 2)\n",
                ratio("BM_Soft9Blit", "BM_PixmanBlit"));
    std::printf("  soft9 row loops: %s; held to SSE2: soft9 / pixman time = %.2f\n",
                soft9_has_wide_vectors() ? "AVX2" : "SSE2", ratio("BM_Soft9BlitSSE2", "BM_PixmanBlit"));
    std::printf("bilinear stretch 512x512 -> 1920x1080: soft9 / pixman time = %.2f (target <= 1.5)\n",
                ratio("BM_Soft9Stretch", "BM_PixmanStretch"));
    std::printf("  held to SSE2: soft9 / pixman time = %.2f\n", ratio("BM_Soft9StretchSSE2", "BM_PixmanStretch"));
    std::printf("8x12 alpha glyphs, 240x90 of them: soft9 / pixman time = %.2f (target <= 1)\n",
                ratio("BM_Soft9Glyphs", "BM_PixmanGlyphs"));
    std::printf("  held to SSE2: soft9 / pixman time = %.2f\n", ratio("BM_Soft9GlyphsSSE2", "BM_PixmanGlyphs"));
    benchmark::Shutdown();
    return 0;
}
