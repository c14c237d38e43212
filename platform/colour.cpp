/*
 * Does channel arithmetic on packed COLOR words, renders quarter images of round shapes and fills
 * lookup tables for a rasteriser. Each bitmap_make function passes a shading lambda to generate,
 * which handles size, allocation and the pixel loop; the lambda turns a distance from the centre
 * into grey and alpha. The raster tables are static and hold zeros until raster_tables_init has
 * run, so the raster readers return 0 before that.
 */
#include "platform/colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/alloc.h"

// A channel of 240 with delta 32 gives 272 and is held at 255. The lower bound applies even with
// delta 0, so a channel of 0 comes back as 1.
COLOR color_brighten(COLOR c, int delta) {
    COLOR out = c & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        long v = (long)((c >> shift) & 0xFF) + delta;
        out |= (COLOR)std::clamp(v, 1L, 255L) << shift;
    }
    return out;
}

// The shift by 7 makes 128 the neutral factor: 200 * 128 >> 7 is 200, while 255 * 255 >> 7 is 508
// and is held at 255. Alpha has no such neutral value in its 6 bits: 63 * 63 >> 6 is 62, so even
// two full alphas lose a step.
COLOR color_multiply(COLOR a, COLOR b) {
    auto ch = [&](int shift) { return (((a >> shift) & 0xFF) * ((b >> shift) & 0xFF)) >> 7; };
    COLOR blue = std::clamp<COLOR>(ch(0), 1, 255);
    COLOR green = std::min<COLOR>(ch(8), 255);
    COLOR red = std::clamp<COLOR>(ch(16), 1, 255);
    COLOR alpha = ((((a >> 24) & 0x3F) * ((b >> 24) & 0x3F)) >> 6) & 0x3F;
    COLOR mode = (a | b) & 0xC0000000u;
    return mode | alpha << 24 | red << 16 | green << 8 | blue;
}

namespace {

// Allocates the quadrant and calls shade(r) -> (grey, alpha) for every pixel.
template <typename Shade>
PIXMAP* generate(int d, int s, Shade shade) {
    s = std::clamp(s, 0, 8);
    if (d < 0)
        d = 0;
    // Computed in 64 bits so that a large d cannot overflow before the limit is tested. An odd d
    // loses its half pixel: d = 21 with s = 1 gives 10 << 1 = 20.
    long long n = (long long)(d >> 1) << s;
    if (n > 4096)
        return nullptr;  // beyond any shape a control draws
    // Header and pixels share one allocation, with the pixels directly behind the header, so a
    // single free releases both.
    size_t bytes = sizeof(PIXMAP) + (size_t)(n * n * 4);
    PIXMAP* p = (PIXMAP*)mem_alloc_untagged(bytes);
    if (!p)
        return nullptr;
    std::memset((void*)p, 0, bytes);
    p->format = PIXMAP_8888;
    p->width = p->height = (uint16_t)n;
    p->scale = (int16_t)s;
    uint8_t* px = (uint8_t*)(p + 1);
    // Scales pixel distances back to unscaled units, so a radius means the same size at every s.
    float k = 1.0f / (float)(1 << s);
    for (long long i = 0; i < n; i++)
        for (long long j = 0; j < n; j++) {
            // Distances run from the pixel's top-left corner to the bitmap's bottom-right corner.
            // The nearest pixel therefore has dx = dy = 1, and r is never 0.
            float dy = (float)(n - i), dx = (float)(n - j);
            float r = std::sqrt(dy * dy + dx * dx) * k;
            // The lambdas rely on these zeros: a pixel they leave alone stays transparent black.
            uint32_t g = 0, a = 0;
            shade(r, &g, &a);
            uint8_t* q = px + (size_t)(i * n + j) * 4;
            q[0] = q[1] = q[2] = (uint8_t)std::min<uint32_t>(g, 255);
            q[3] = (uint8_t)std::min<uint32_t>(a, 255);
        }
    return p;
}

inline uint32_t frac255(float f) { return f <= 0 ? 0 : (uint32_t)std::min(f * 255.0f, 255.0f); }

}  // namespace

PIXMAP* bitmap_make_disc(int d, float R, int level, int fade, int soft, int s) {
    uint32_t lv = (uint32_t)level & 0xFF;
    bool fd = (fade & 0xFF) != 0, sf = (soft & 0xFF) != 0;
    return generate(d, s, [&](float r, uint32_t* g, uint32_t* a) {
        if (r <= R) {
            *a = 255;
            *g = lv;
            // The level falls from the rim inwards and reaches 0 at 0.3 R, while alpha stays 255.
            // With R = 10, r = 10 gives the full level, r = 6.5 about half, and r = 3 or less
            // gives 0.
            if (fd)
                *g = (uint32_t)((1.0f - std::min(1.0f, (R - r) / (0.7f * R))) * (float)lv);
        } else if (sf && 1.0f - (r - R) >= 0.0f) {
            *g = *a = (uint32_t)((float)lv * (1.0f - (r - R)));
        }
    });
}

PIXMAP* bitmap_make_glow(int d, float R, int inner, int outer, int s) {
    bool in = (inner & 0xFF) != 0, out = (outer & 0xFF) != 0;
    return generate(d, s, [&](float r, uint32_t* g, uint32_t* a) {
        // A bell curve centred on the radius: 255 at r = R, about 154 one unit away and about 34
        // two units away.
        uint32_t v = (uint32_t)(std::exp(-0.5f * (r - R) * (r - R)) * 255.0f);
        *g = v;
        *a = (r == R || (r < R && in) || (r > R && out)) ? 255 : v;
    });
}

PIXMAP* bitmap_make_ring(int d, float R, float W, int fill_in, int fill_out, int soft, int s) {
    bool fi = (fill_in & 0xFF) != 0, fo = (fill_out & 0xFF) != 0, sf = (soft & 0xFF) != 0;
    // The band runs from ri to ro, with a one-unit edge on either side. R = 10 and W = 4 give a
    // band from 8 to 12, and edges from 7 to 8 and from 12 to 13.
    float ri = R - W / 2, ro = R + W / 2;
    return generate(d, s, [&](float r, uint32_t* g, uint32_t* a) {
        if (r < ri - 1) {
            *a = fi ? 255 : 0;
        } else if (r > ro + 1) {
            *a = fo ? 255 : 0;
        } else if (r >= ri && r < ro) {
            *g = *a = 255;
        } else if (sf) {
            bool inner = r < ri;
            // t is 1 at the band and 0 one unit away. Beside a filled area the edge is opaque and
            // fades in grey; beside an empty one it stays white and fades in alpha.
            float t = inner ? std::max(0.0f, 1 - (ri - r)) : std::max(0.0f, 1 - (r - ro));
            if (inner ? fi : fo) {
                *a = 255;
                *g = frac255(t);
            } else {
                *a = frac255(t);
                *g = 255;
            }
        }
    });
}

PIXMAP* bitmap_make_ring_filled(int d, float R, float W, float level, int fill_out, int soft, int s) {
    bool fo = (fill_out & 0xFF) != 0, sf = (soft & 0xFF) != 0;
    float ri = R - W / 2, ro = R + W / 2;
    return generate(d, s, [&](float r, uint32_t* g, uint32_t* a) {
        if (r < ri - 1) {
            *a = 255;
            *g = frac255(level);
        } else if (r > ro + 1) {
            *a = fo ? 255 : 0;
        } else if (r >= ri && r < ro) {
            *g = *a = 255;
        } else if (sf && r < ri) {
            // Blends from the fill level to white: level 0.4 at t = 0.5 gives 0.7, a grey of about
            // 178.
            float t = std::max(0.0f, 1 - (ri - r));
            *a = 255;
            *g = frac255((1 - t) * level + t);
        } else if (sf) {
            float t = std::max(0.0f, 1 - (r - ro));
            if (fo) {
                *a = 255;
                *g = frac255(t);
            } else {
                *a = frac255(t);
                *g = 255;
            }
        }
    });
}

void bitmap_free_generated(PIXMAP* bitmap) {
    if (!bitmap)
        return;
    bitmap->release_texture();
    mem_free_untagged(bitmap);
}

// ---- raster tables --------------------------------------------------------

namespace {
int g_ramp32[8][32];
int g_ramp64[8][64];
uint8_t g_coverage[128][128];
int g_circle[4096];
}  // namespace

void raster_coverage_tables_init() {
    // Table t: an edge of slope t/128 through the pixel at height e/128 of its
    // centre; the entry is the covered part of the pixel below the edge, 0..31.
    for (int t = 0; t < 128; t++)
        for (int e = 0; e < 128; e++) {
            double slope = t / 128.0, c = e / 128.0, area = 0;
            const int kSteps = 16;
            // Averages the covered height at 16 sample columns across the pixel. The clamp handles
            // columns where the edge has left the pixel. For t = 0 and e = 64 the mean is 0.5, and
            // 15.5 rounds to 16.
            for (int k = 0; k < kSteps; k++) {
                double x = (k + 0.5) / kSteps - 0.5;
                area += std::clamp(c + slope * x, 0.0, 1.0);
            }
            g_coverage[t][e] = (uint8_t)std::lround(area / kSteps * 31.0);
        }
}

void raster_tables_init() {
    raster_coverage_tables_init();
    // Ramp 0 is the identity and ramp 7 is all zeros; in between, k = 3 and i = 31 give 124 / 7 =
    // 17.
    for (int k = 0; k < 8; k++) {
        for (int i = 0; i < 32; i++)
            g_ramp32[k][i] = (i * (7 - k)) / 7;
        for (int i = 0; i < 64; i++)
            g_ramp64[k][i] = (i * (7 - k)) / 7;
    }
    for (int i = 0; i < 4096; i++) {
        // Maps the index to -1 up to just below 1: i = 0 gives 0, i = 2048 gives 4096 and i = 3072
        // gives 3547.
        double x = (i - 2048) / 2048.0;
        g_circle[i] = (int)(4096.0 * std::sqrt(std::max(0.0, 1.0 - x * x)));
    }
}

int raster_ramp32(int k, int i) { return (k >= 0 && k < 8 && i >= 0 && i < 32) ? g_ramp32[k][i] : 0; }
int raster_ramp64(int k, int i) { return (k >= 0 && k < 8 && i >= 0 && i < 64) ? g_ramp64[k][i] : 0; }
int raster_coverage(int t, int e) { return (t >= 0 && t < 128 && e >= 0 && e < 128) ? g_coverage[t][e] : 0; }
int raster_circle(int i) { return (i >= 0 && i < 4096) ? g_circle[i] : 0; }
