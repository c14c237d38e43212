// The rasteriser of the software device: vertex transform, the general
// triangle, the rectangle fast paths, lines, sampling and the per-pixel
// pipeline. The raster rules are documented in soft9.h; every path here
// follows them so that the results do not depend on which path drew a pixel.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "host/soft9/soft9.h"
#include "host/soft9/soft9_internal.h"
#include "host/soft9/soft9_spans.h"

using namespace soft9;

namespace {

// ---- numbers --------------------------------------------------------------

int64_t to_i64(double v) {
    if (!(v > -4.0e18))
        return (int64_t)-4000000000000000000LL;
    if (v > 4.0e18)
        return (int64_t)4000000000000000000LL;
    return (int64_t)v;
}

int64_t floor_i64(double v) { return to_i64(std::floor(v)); }

// llround for |v| < 2^52, without the library call: v - trunc(v) is exact
// there.
inline int64_t round_half_away(double v) {
    int64_t r = (int64_t)v;
    double f = v - (double)r;
    if (f >= 0.5)
        r++;
    else if (f <= -0.5)
        r--;
    return r;
}

// ceil(a / 256) for any sign.
inline int64_t ceil_div256(int64_t a) { return a >= 0 ? (a + 255) / 256 : -((-a) / 256); }

void multiply(const double a[16], const double b[16], double out[16]) {
    double r[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0;
            for (int k = 0; k < 4; k++)
                s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

// ---- drawing context ------------------------------------------------------

struct Sampler {
    const uint32_t* px;
    const uint8_t* coverage;  // Soft9Texture::coverage
    int w, h;
    bool wrap_u, wrap_v;
    bool linear;
};

bool compare(uint32_t func, uint32_t a, uint32_t b) {
    switch (func) {
        case SOFT9_CMP_NEVER: return false;
        case SOFT9_CMP_LESS: return a < b;
        case SOFT9_CMP_EQUAL: return a == b;
        case SOFT9_CMP_LESSEQUAL: return a <= b;
        case SOFT9_CMP_GREATER: return a > b;
        case SOFT9_CMP_NOTEQUAL: return a != b;
        case SOFT9_CMP_GREATEREQUAL: return a >= b;
        default: return true;
    }
}

uint8_t stencil_op(uint32_t op, uint8_t s, uint32_t ref, uint32_t wmask) {
    uint32_t v = s;
    switch (op) {
        case SOFT9_STENCIL_ZERO: v = 0; break;
        case SOFT9_STENCIL_REPLACE: v = ref & 0xFF; break;
        case SOFT9_STENCIL_INCRSAT: v = s < 255 ? s + 1 : 255; break;
        case SOFT9_STENCIL_DECRSAT: v = s > 0 ? s - 1 : 0; break;
        case SOFT9_STENCIL_INVERT: v = (~s) & 0xFF; break;
        case SOFT9_STENCIL_INCR: v = (s + 1) & 0xFF; break;
        case SOFT9_STENCIL_DECR: v = (s + 255) & 0xFF; break;
        default: return s;
    }
    return (uint8_t)((s & ~wmask) | (v & wmask));
}

inline uint32_t blend_factor(uint32_t f, uint32_t sc, uint32_t sa, uint32_t dc, uint32_t da) {
    switch (f) {
        case SOFT9_BLEND_ZERO: return 0;
        case SOFT9_BLEND_ONE: return 255;
        case SOFT9_BLEND_SRCCOLOR: return sc;
        case SOFT9_BLEND_INVSRCCOLOR: return 255 - sc;
        case SOFT9_BLEND_SRCALPHA: return sa;
        case SOFT9_BLEND_INVSRCALPHA: return 255 - sa;
        case SOFT9_BLEND_DESTALPHA: return da;
        case SOFT9_BLEND_INVDESTALPHA: return 255 - da;
        case SOFT9_BLEND_DESTCOLOR: return dc;
        case SOFT9_BLEND_INVDESTCOLOR: return 255 - dc;
        default: return 0;
    }
}

uint32_t blend_generic(const Pipe& p, uint32_t s, uint32_t d) {
    uint32_t sa = s >> 24, da = d >> 24, out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        uint32_t v =
            div255(sc * blend_factor(p.src_factor, sc, sa, dc, da) + dc * blend_factor(p.dst_factor, sc, sa, dc, da));
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
}

inline uint32_t blend_mul(uint32_t s, uint32_t d) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= mul255(((s >> shift) & 0xFF) * ((d >> shift) & 0xFF)) << shift;
    return out;
}
inline uint32_t blend_by_kind(BlendKind k, const Pipe& p, uint32_t s, uint32_t d) {
    switch (k) {
        case BK_NONE: return s;
        case BK_ALPHA: return blend_alpha(s, d);
        case BK_ADD: return blend_add(s, d);
        case BK_MUL: return blend_mul(s, d);
        default: return blend_generic(p, s, d);
    }
}

// The whole per-pixel pipeline: alpha test, stencil, blend, write mask, store.
inline void shade(const Pipe& p, const Target& t, uint32_t* dst, uint8_t* st, uint32_t c) {
    if (p.simple) {
        *dst = blend_by_kind(p.kind, p, c, *dst);
        return;
    }
    if (p.alpha_test && !compare(p.alpha_func, c >> 24, p.alpha_ref & 0xFF))
        return;
    if (p.stencil && st) {
        bool pass = compare(p.st_func, p.st_ref & p.st_mask & 0xFF, *st & p.st_mask);
        *st = stencil_op(pass ? p.st_pass : p.st_fail, *st, p.st_ref, p.st_wmask);
        if (!pass)
            return;
    }
    if (!p.write_mask)
        return;
    uint32_t d = *dst;
    uint32_t v = blend_by_kind(p.kind, p, c, d);
    v = (v & p.write_mask) | (d & ~p.write_mask);
    *dst = p.store_exact ? v : store_value(t.fmt, v);
}

bool make_target(Soft9Device* dev, Target* t) {
    Soft9Texture* tx = dev->target ? dev->target : dev->back;
    if (!tx || !tx->px)
        return false;
    t->px = tx->px;
    t->w = tx->w;
    t->h = tx->h;
    t->fmt = tx->fmt;
    t->stencil = (!dev->target && dev->stencil_bound && !dev->stencil.empty()) ? dev->stencil.data() : nullptr;
    int64_t x0 = std::max<int64_t>(dev->vp.x, 0), y0 = std::max<int64_t>(dev->vp.y, 0);
    int64_t x1 = std::min<int64_t>((int64_t)dev->vp.x + dev->vp.width, tx->w);
    int64_t y1 = std::min<int64_t>((int64_t)dev->vp.y + dev->vp.height, tx->h);
    if (dev->vp.width <= 0 || dev->vp.height <= 0 || x1 <= x0 || y1 <= y0)
        return false;
    t->sx0 = (int)x0;
    t->sy0 = (int)y0;
    t->sx1 = (int)x1;
    t->sy1 = (int)y1;
    return true;
}

Pipe make_pipe(const Soft9Device* dev, const Target& t) {
    Pipe p{};
    const uint32_t* rs = dev->rs;
    p.blend = rs[SOFT9_RS_BLEND_ENABLE] != 0;
    p.src_factor = rs[SOFT9_RS_SRC_BLEND];
    p.dst_factor = rs[SOFT9_RS_DEST_BLEND];
    p.alpha_test = rs[SOFT9_RS_ALPHA_TEST_ENABLE] != 0;
    p.alpha_func = rs[SOFT9_RS_ALPHA_FUNC];
    p.alpha_ref = rs[SOFT9_RS_ALPHA_REF];
    p.stencil = rs[SOFT9_RS_STENCIL_ENABLE] != 0 && t.stencil;
    p.st_func = rs[SOFT9_RS_STENCIL_FUNC];
    p.st_ref = rs[SOFT9_RS_STENCIL_REF];
    p.st_mask = rs[SOFT9_RS_STENCIL_MASK] & 0xFF;
    p.st_wmask = rs[SOFT9_RS_STENCIL_WRITE_MASK] & 0xFF;
    p.st_fail = rs[SOFT9_RS_STENCIL_FAIL];
    p.st_pass = rs[SOFT9_RS_STENCIL_PASS];
    uint32_t cw = rs[SOFT9_RS_COLOR_WRITE];
    p.write_mask = ((cw & 1) ? 0x00FF0000u : 0) | ((cw & 2) ? 0x0000FF00u : 0) | ((cw & 4) ? 0x000000FFu : 0) |
                   ((cw & 8) ? 0xFF000000u : 0);
    p.store_exact = t.fmt == SOFT9_FMT_A8R8G8B8;
    if (!p.blend)
        p.kind = BK_NONE;
    else if (p.src_factor == SOFT9_BLEND_SRCALPHA && p.dst_factor == SOFT9_BLEND_INVSRCALPHA)
        p.kind = BK_ALPHA;
    else if (p.src_factor == SOFT9_BLEND_SRCALPHA && p.dst_factor == SOFT9_BLEND_ONE)
        p.kind = BK_ADD;
    else if (p.src_factor == SOFT9_BLEND_DESTCOLOR && p.dst_factor == SOFT9_BLEND_ZERO)
        p.kind = BK_MUL;
    else
        p.kind = BK_GENERIC;
    p.simple = !p.alpha_test && !p.stencil && p.write_mask == 0xFFFFFFFFu && p.store_exact;
    return p;
}

Sampler make_sampler(const Soft9Device* dev) {
    Sampler s{};
    if (!dev->tex)
        return s;
    s.px = dev->tex->px;
    s.coverage = dev->tex->coverage;
    s.w = dev->tex->w;
    s.h = dev->tex->h;
    s.wrap_u = dev->ss[SOFT9_SAMP_ADDRESS_U] != SOFT9_ADDRESS_CLAMP;
    s.wrap_v = dev->ss[SOFT9_SAMP_ADDRESS_V] != SOFT9_ADDRESS_CLAMP;
    s.linear = dev->ss[SOFT9_SAMP_MAG_FILTER] == SOFT9_FILTER_LINEAR;
    return s;
}

inline int address(int64_t i, int n, bool wrap) {
    if ((uint64_t)i < (uint64_t)n)
        return (int)i;
    if (wrap) {
        int64_t m = i % n;
        return (int)(m < 0 ? m + n : m);
    }
    return (int)(i < 0 ? 0 : (i >= n ? n - 1 : i));
}

// The two texels and the weight of the second along one axis of linear
// sampling at texture coordinate u.
struct LinearTap {
    int i0, i1;
    uint32_t w;  // 0..256
};

inline LinearTap linear_tap(double u, int size, bool wrap) {
    double f = u * size - 0.5;
    double b = std::floor(f);
    if (!(std::fabs(b) < 4.0e18))
        b = 0;
    // A coordinate that is not a number has no fraction; weight 0.
    double frac = f - b;
    uint32_t w = frac >= 0.0 && frac < 1.0 ? (uint32_t)(frac * 256.0 + 0.5) : 0;
    int64_t i = (int64_t)b;
    return {address(i, size, wrap), address(i + 1, size, wrap), w};
}

uint32_t sample(const Sampler& s, double u, double v) {
    if (!s.linear) {
        int x = address(floor_i64(u * s.w), s.w, s.wrap_u);
        int y = address(floor_i64(v * s.h), s.h, s.wrap_v);
        return s.px[(size_t)y * s.w + x];
    }
    LinearTap tx = linear_tap(u, s.w, s.wrap_u), ty = linear_tap(v, s.h, s.wrap_v);
    const uint32_t* r0 = s.px + (size_t)ty.i0 * s.w;
    const uint32_t* r1 = s.px + (size_t)ty.i1 * s.w;
    return bilinear(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.w, ty.w);
}

// A vertex in window space: snapped position plus attributes.
struct WinVertex {
    int64_t x, y;  // 1/256 pixel
    uint32_t color;
    double u, v;
};

const double kLimit = 2097152.0;  // 2^21 pixels

void update_full(Soft9Device* dev) {
    if (!dev->full_dirty)
        return;
    double wv[16];
    multiply(dev->world, dev->view, wv);
    multiply(wv, dev->proj, dev->full);
    const double* f = dev->full;
    dev->full_affine = f[3] == 0.0 && f[7] == 0.0 && f[11] == 0.0 && f[15] == 1.0;
    dev->full_keeps_axes = dev->full_affine && f[4] == 0.0 && f[1] == 0.0;
    dev->full_dirty = false;
}

// Inlined: a glyph's two corners are worked out side by side.
__attribute__((always_inline)) inline bool to_window(Soft9Device* dev, const Target& t, float x, float y, float z,
                                                     WinVertex* out) {
    (void)t;
    update_full(dev);
    const double* m = dev->full;
    double X = x * m[0] + y * m[4] + z * m[8] + m[12];
    double Y = x * m[1] + y * m[5] + z * m[9] + m[13];
    // An affine matrix gives W = 1 for finite x, y, z; a coordinate that is
    // not finite makes X not finite as well, so the test below still drops it.
    double W = dev->full_affine ? 1.0 : x * m[3] + y * m[7] + z * m[11] + m[15];
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(W) || W == 0.0)
        return false;
    if (W != 1.0) {  // dividing by 1 changes nothing; flat projections have W = 1
        X /= W;
        Y /= W;
    }
    double sx = dev->vp.x + (X + 1.0) * 0.5 * dev->vp.width;
    double sy = dev->vp.y + (1.0 - Y) * 0.5 * dev->vp.height;
    sx = std::clamp(sx, -kLimit, kLimit);
    sy = std::clamp(sy, -kLimit, kLimit);
    out->x = round_half_away(sx * 256.0);
    out->y = round_half_away(sy * 256.0);
    return true;
}

bool fetch(Soft9Device* dev, const Target& t, const void* verts, Soft9Fvf fvf, int i, WinVertex* out) {
    if (fvf == SOFT9_FVF_TEXTURED) {
        const Soft9TexVertex& v = ((const Soft9TexVertex*)verts)[i];
        out->color = v.color;
        out->u = v.u;
        out->v = v.v;
        return to_window(dev, t, v.x, v.y, v.z, out);
    }
    const Soft9Vertex& v = ((const Soft9Vertex*)verts)[i];
    out->color = v.color;
    out->u = out->v = 0;
    return to_window(dev, t, v.x, v.y, v.z, out);
}

// ---- the general triangle -------------------------------------------------

void draw_triangle(const Target& t, const Pipe& p, const Sampler* s, WinVertex a, WinVertex b, WinVertex c) {
    int64_t area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0)
        return;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    int64_t minx = std::min({a.x, b.x, c.x}), maxx = std::max({a.x, b.x, c.x});
    int64_t miny = std::min({a.y, b.y, c.y}), maxy = std::max({a.y, b.y, c.y});
    int64_t i0 = std::max<int64_t>(ceil_div256(minx - 128), t.sx0),
            i1 = std::min<int64_t>(ceil_div256(maxx - 128), t.sx1);
    int64_t j0 = std::max<int64_t>(ceil_div256(miny - 128), t.sy0),
            j1 = std::min<int64_t>(ceil_div256(maxy - 128), t.sy1);
    if (i0 >= i1 || j0 >= j1)
        return;

    // Edges a->b, b->c, c->a; E(p) = dx * (p.y - y0) - dy * (p.x - x0) > 0 inside.
    const WinVertex* v[3] = {&a, &b, &c};
    int64_t ex[3], ey[3], bias[3];
    for (int k = 0; k < 3; k++) {
        const WinVertex* p0 = v[k];
        const WinVertex* p1 = v[(k + 1) % 3];
        ex[k] = p1->x - p0->x;
        ey[k] = p1->y - p0->y;
        bool top_left = ey[k] < 0 || (ey[k] == 0 && ex[k] > 0);
        bias[k] = top_left ? 0 : -1;
    }
    // Attribute planes in pixel units.
    double x0 = a.x / 256.0, y0 = a.y / 256.0;
    double x1 = b.x / 256.0 - x0, y1 = b.y / 256.0 - y0, x2 = c.x / 256.0 - x0, y2 = c.y / 256.0 - y0;
    double det = x1 * y2 - x2 * y1;
    auto plane = [&](double A0, double A1, double A2, double* dx, double* dy) {
        *dx = ((A1 - A0) * y2 - (A2 - A0) * y1) / det;
        *dy = ((A2 - A0) * x1 - (A1 - A0) * x2) / det;
    };
    bool flat = a.color == b.color && b.color == c.color;
    double cd[4][3];  // per channel: value at a, d/dx, d/dy
    if (!flat)
        for (int ch = 0; ch < 4; ch++) {
            int sh = ch * 8;
            cd[ch][0] = (a.color >> sh) & 0xFF;
            plane(cd[ch][0], (b.color >> sh) & 0xFF, (c.color >> sh) & 0xFF, &cd[ch][1], &cd[ch][2]);
        }
    double ud = 0, uy = 0, vd = 0, vy = 0;
    if (s) {
        plane(a.u, b.u, c.u, &ud, &uy);
        plane(a.v, b.v, c.v, &vd, &vy);
    }
    for (int64_t j = j0; j < j1; j++) {
        int64_t py = j * 256 + 128, px = i0 * 256 + 128;
        int64_t e[3];
        for (int k = 0; k < 3; k++)
            e[k] = ex[k] * (py - v[k]->y) - ey[k] * (px - v[k]->x) + bias[k];
        bool was_inside = false;
        uint32_t* row = t.px + (size_t)j * t.w;
        uint8_t* srow = t.stencil ? t.stencil + (size_t)j * t.w : nullptr;
        double cy = (j + 0.5) - y0;
        for (int64_t i = i0; i < i1; i++) {
            if ((e[0] | e[1] | e[2]) >= 0) {
                was_inside = true;
                double cx = (i + 0.5) - x0;
                uint32_t col = a.color;
                if (!flat) {
                    col = 0;
                    for (int ch = 0; ch < 4; ch++) {
                        double val = cd[ch][0] + cd[ch][1] * cx + cd[ch][2] * cy;
                        long q = std::lround(std::clamp(val, 0.0, 255.0));
                        col |= (uint32_t)q << (ch * 8);
                    }
                }
                if (s)
                    col = modulate(sample(*s, a.u + ud * cx + uy * cy, a.v + vd * cx + vy * cy), col);
                shade(p, t, row + i, srow ? srow + i : nullptr, col);
            } else if (was_inside) {
                break;
            }
            for (int k = 0; k < 3; k++)
                e[k] -= ey[k] * 256;
        }
    }
}

// ---- the rectangle path ---------------------------------------------------

// The nearest texels of a run of pixel centres along one axis:
// address(floor_i64((base + ((first + k + 0.5) - origin) * step) * size))
// for k = 0..n-1, each evaluated with exactly these operations in this
// order, so the texels do not depend on which loop below ran. Every
// operation is monotonic in k, so when both ends lie well inside the int
// range every value does, and the floors need no range checks.
#if defined(__x86_64__) && defined(__GNUC__)
// The floors of texel_run four lanes a step (AVX without FMA: each operation
// is the one the SSE2 and scalar loops do); returns how many were done.
__attribute__((target("avx2"))) int texel_floors_avx2(int* out, int first, int n, double base, double origin,
                                                      double step, int size) {
    const __m256d half = _mm256_set1_pd(0.5), vo = _mm256_set1_pd(origin), vs = _mm256_set1_pd(step);
    const __m256d vb = _mm256_set1_pd(base), vz = _mm256_set1_pd((double)size);
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m128i idx = _mm_setr_epi32(first, first + 1, first + 2, first + 3);
    const __m128i four = _mm_set1_epi32(4);
    int k = 0;
    for (; k + 4 <= n; k += 4, idx = _mm_add_epi32(idx, four)) {
        __m256d v = _mm256_mul_pd(
            _mm256_add_pd(vb, _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(_mm256_cvtepi32_pd(idx), half), vo), vs)), vz);
        __m128i t = _mm256_cvttpd_epi32(v);  // toward zero
        __m256d below = _mm256_cmp_pd(v, _mm256_cvtepi32_pd(t), _CMP_LT_OQ);
        __m128i minus = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(below), even));
        _mm_storeu_si128((__m128i*)(out + k), _mm_add_epi32(t, minus));  // -1 where v < t
    }
    _mm256_zeroupper();
    return k;
}
#endif

void texel_run(int* out, int64_t first, int n, double base, double origin, double step, int size, bool wrap,
               bool wide) {
    if (n <= 0)
        return;
    auto at = [&](int k) { return (base + (((double)(first + k) + 0.5) - origin) * step) * size; };
    const double kSafe = 1073741824.0;
    double a = at(0), b = at(n - 1);
    if (!(std::fabs(a) < kSafe && std::fabs(b) < kSafe)) {
        for (int k = 0; k < n; k++)
            out[k] = address(floor_i64(at(k)), size, wrap);
        return;
    }
    int k = 0;
#if defined(__SSE2__)
    // Two lanes a step through the same operations in the same order (the
    // pixel index fits an int: it lies on the target).
#if defined(__x86_64__) && defined(__GNUC__)
    if (wide && n >= 4 && first >= 0 && first + n <= INT32_MAX && cpu_has_avx2())
        k = texel_floors_avx2(out, (int)first, n, base, origin, step, size);
#else
    (void)wide;
#endif
    if (first >= 0 && first + n <= INT32_MAX) {
        const __m128d half = _mm_set1_pd(0.5), vo = _mm_set1_pd(origin), vs = _mm_set1_pd(step);
        const __m128d vb = _mm_set1_pd(base), vz = _mm_set1_pd((double)size);
        __m128i idx = _mm_setr_epi32((int)first + k, (int)first + k + 1, 0, 0);
        const __m128i two = _mm_set1_epi32(2);
        for (; k + 2 <= n; k += 2, idx = _mm_add_epi32(idx, two)) {
            __m128d v =
                _mm_mul_pd(_mm_add_pd(vb, _mm_mul_pd(_mm_sub_pd(_mm_add_pd(_mm_cvtepi32_pd(idx), half), vo), vs)), vz);
            __m128i t = _mm_cvttpd_epi32(v);  // toward zero, in the low two lanes
            __m128d below = _mm_cmplt_pd(v, _mm_cvtepi32_pd(t));
            t = _mm_add_epi32(t, _mm_shuffle_epi32(_mm_castpd_si128(below), 0x08));  // -1 where v < t
            _mm_storel_epi64((__m128i*)(out + k), t);
        }
    }
#endif
    for (; k < n; k++) {
        double v = at(k);
        int t = (int)v;  // toward zero
        out[k] = t - (v < (double)t ? 1 : 0);
    }
    // The run is monotonic: when both ends are on the texture, every texel is.
    if (out[0] >= 0 && out[0] < size && out[n - 1] >= 0 && out[n - 1] < size)
        return;
    for (k = 0; k < n; k++)
        out[k] = address(out[k], size, wrap);
}

// The texel under the pixel `first` of a run that takes texels one by one
// in order, or -1 when that is not sure: the run's ends `lo` and `hi` (1/256
// pixel) on whole pixels, its texture coordinates on whole texels of a
// power-of-two `size`, as many texels as pixels, all on the texture. Every
// value texel_run computes is then a multiple of 1 / (2 * size) with few
// bits, so its arithmetic is exact and gives these texels; any other run
// goes through texel_run.
int64_t texel_origin(int64_t lo, int64_t hi, double u_lo, double u_hi, int64_t first, int size) {
    if (size <= 0 || (size & (size - 1)) != 0 || (lo & 255) != 0 || (hi & 255) != 0)
        return -1;
    double a = u_lo * size, b = u_hi * size;  // exact: a power of two
    if (!(a >= 0.0 && a <= b && b <= (double)size))
        return -1;
    int ia = (int)a, ib = (int)b;  // in range: whole when they convert back
    if ((double)ia != a || (double)ib != b || ib - ia != (hi - lo) / 256)
        return -1;
    return ia + (first - lo / 256);
}

// Writes n samples (straight colour, not yet tinted) to a target row
// through the pipeline: the row loops for the common states, shade() for
// the rest.
void put_row(const RowOps& ops, const Target& t, const Pipe& p, uint32_t* row, uint8_t* srow, const uint32_t* px,
             uint32_t color, int n) {
    if (p.simple && (p.kind == BK_NONE || p.kind == BK_ALPHA)) {
        ops.put[p.kind == BK_ALPHA][color != 0xFFFFFFFFu](row, px, color, n);
    } else if (p.simple && p.kind == BK_ADD) {
        ops.add_tinted(row, px, color, n);
    } else {
        for (int i = 0; i < n; i++)
            shade(p, t, row + i, srow ? srow + i : nullptr, modulate(px[i], color));
    }
}

// Linear sampling over a rectangle. u depends on the column only and v on
// the row only, so the texel pairs and weights are found once per column
// and once per row (by sample()'s arithmetic), and each row is sampled in
// two halves: two texel rows mixed by the row weight, then texel pairs of
// that mix by the column weights.
void draw_rect_linear(Soft9Device* dev, const Target& t, const Pipe& p, const Sampler& s, int64_t i0, int64_t i1,
                      int64_t j0, int64_t j1, double u0, double xl, double dudx, double v0, double yt, double dvdy,
                      uint32_t color) {
    const RowOps& ops = *dev->ops;
    int n = (int)(i1 - i0);
    if ((int)dev->tap0.size() < n) {
        dev->tap0.resize(n);
        dev->tap1.resize(n);
        dev->tap_weight.resize(n);
        dev->sampled.resize(n);
    }
    int* c0 = dev->tap0.data();
    int* c1 = dev->tap1.data();
    uint32_t* cw = dev->tap_weight.data();
    int lo = INT_MAX, hi = 0;
    for (int k = 0; k < n; k++) {
        double u = u0 + ((i0 + k + 0.5) - xl) * dudx;
        LinearTap tx = linear_tap(u, s.w, s.wrap_u);
        c0[k] = tx.i0;
        c1[k] = tx.i1;
        cw[k] = (256 - tx.w) | tx.w << 16;
        lo = std::min({lo, tx.i0, tx.i1});
        hi = std::max({hi, tx.i0, tx.i1});
    }
    // Mixing whole texel rows pays while the columns used are not many more
    // than the pixels (a strong reduction samples each pixel by itself).
    int span = hi - lo + 1;
    bool by_rows = span <= 2 * n + 16;
    if (by_rows) {
        for (int k = 0; k < n; k++) {
            c0[k] -= lo;
            c1[k] -= lo;
        }
        if ((int)dev->lerped.size() < span * 4)
            dev->lerped.resize((size_t)span * 4);
    }
    uint32_t* px = dev->sampled.data();
    LinearTap prev = {-1, -1, 0};
    for (int64_t j = j0; j < j1; j++) {
        double v = v0 + ((j + 0.5) - yt) * dvdy;
        LinearTap ty = linear_tap(v, s.h, s.wrap_v);
        uint32_t* row = t.px + (size_t)j * t.w + i0;
        uint8_t* srow = t.stencil ? t.stencil + (size_t)j * t.w + i0 : nullptr;
        if (j + kPrefetchRows < j1)
            prefetch_row(row + (size_t)kPrefetchRows * t.w, n);
        // Rows with the taps of the row before sample the same.
        if (ty.i0 != prev.i0 || ty.i1 != prev.i1 || ty.w != prev.w) {
            const uint32_t* r0 = s.px + (size_t)ty.i0 * s.w;
            const uint32_t* r1 = s.px + (size_t)ty.i1 * s.w;
            if (by_rows) {
                ops.lerp_rows(dev->lerped.data(), r0 + lo, r1 + lo, ty.w, span);
                ops.lerp_columns(px, dev->lerped.data(), c0, c1, cw, n);
            } else {
                for (int k = 0; k < n; k++)
                    px[k] = bilinear(r0[c0[k]], r0[c1[k]], r1[c0[k]], r1[c1[k]], cw[k] >> 16, ty.w);
            }
            prev = ty;
        }
        put_row(ops, t, p, row, srow, px, color, n);
    }
}

// Corners in fan order; true when drawn.
bool draw_rect(Soft9Device* dev, const Target& t, const Pipe& p, const Sampler* s, const WinVertex* q) {
    if (!dev->fast)
        return false;
    bool horizontal_first = q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x;
    bool vertical_first = q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x && q[3].y == q[0].y;
    if (!horizontal_first && !vertical_first)
        return false;
    if (q[0].color != q[1].color || q[0].color != q[2].color || q[0].color != q[3].color)
        return false;
    // Which corners share x (left/right) and which share y (top/bottom).
    const WinVertex *ax, *bx, *ay, *by;  // ax/bx: two corners on different vertical edges; ay/by likewise
    if (horizontal_first) {
        if (s && (q[0].u != q[3].u || q[1].u != q[2].u || q[0].v != q[1].v || q[2].v != q[3].v))
            return false;
        ax = &q[0];
        bx = &q[1];
        ay = &q[0];
        by = &q[3];
    } else {
        if (s && (q[0].u != q[1].u || q[2].u != q[3].u || q[0].v != q[3].v || q[1].v != q[2].v))
            return false;
        ax = &q[0];
        bx = &q[3];
        ay = &q[0];
        by = &q[1];
    }
    if (ax->x == bx->x || ay->y == by->y)
        return true;  // empty
    const WinVertex* L = ax->x < bx->x ? ax : bx;
    const WinVertex* R = ax->x < bx->x ? bx : ax;
    const WinVertex* T = ay->y < by->y ? ay : by;
    const WinVertex* B = ay->y < by->y ? by : ay;
    int64_t i0 = std::max<int64_t>(ceil_div256(L->x - 128), t.sx0),
            i1 = std::min<int64_t>(ceil_div256(R->x - 128), t.sx1);
    int64_t j0 = std::max<int64_t>(ceil_div256(T->y - 128), t.sy0),
            j1 = std::min<int64_t>(ceil_div256(B->y - 128), t.sy1);
    if (i0 >= i1 || j0 >= j1)
        return true;
    int n = (int)(i1 - i0);
    uint32_t color = q[0].color;

    const RowOps& ops = *dev->ops;
    if (!s) {
        for (int64_t j = j0; j < j1; j++) {
            uint32_t* row = t.px + (size_t)j * t.w + i0;
            uint8_t* srow = t.stencil ? t.stencil + (size_t)j * t.w + i0 : nullptr;
            if (j + kPrefetchRows < j1)
                prefetch_row(row + (size_t)kPrefetchRows * t.w, n);
            if (p.simple && p.kind == BK_NONE) {
                ops.fill(row, color, n);
            } else if (p.simple && p.kind == BK_ALPHA) {
                blend_alpha_const_row(ops, row, color, n);
            } else if (p.simple && p.kind == BK_ADD) {
                ops.add_const(row, color, n);
            } else {
                for (int i = 0; i < n; i++)
                    shade(p, t, row + i, srow ? srow + i : nullptr, color);
            }
        }
        return true;
    }

    bool fast_blend = p.simple && (p.kind == BK_NONE || p.kind == BK_ALPHA || p.kind == BK_ADD);
    int rows = (int)(j1 - j0);
    if (!s->linear && fast_blend && p.kind != BK_ADD && n >= 2) {
        int64_t c0 = texel_origin(L->x, R->x, L->u, R->u, i0, s->w);
        int64_t r0 = c0 < 0 ? -1 : texel_origin(T->y, B->y, T->v, B->v, j0, s->h);
        if (r0 >= 0) {
            // 1:1 (glyphs, unscaled images): the texels texel_run would
            // find, without finding them.
            std::vector<int>& order = dev->rows_in_order;
            for (int k = (int)order.size(); k < rows; k++)
                order.push_back(k);
            uint32_t* d = t.px + (size_t)j0 * t.w + i0;
            size_t at = (size_t)r0 * s->w + c0;
            if (p.kind == BK_ALPHA && s->coverage)
                ops.blend_coverage_rows(d, t.w, s->coverage + at, s->w, order.data(), color, n, rows);
            else
                ops.put_rows[p.kind == BK_ALPHA][color != 0xFFFFFFFFu](d, t.w, s->px + at, s->w, order.data(), color, n,
                                                                       rows);
            return true;
        }
    }
    double xl = L->x / 256.0, xr = R->x / 256.0, yt = T->y / 256.0, yb = B->y / 256.0;
    double dudx = (R->u - L->u) / (xr - xl), dvdy = (B->v - T->v) / (yb - yt);
    if (s->linear) {
        draw_rect_linear(dev, t, p, *s, i0, i1, j0, j1, L->u, xl, dudx, T->v, yt, dvdy, color);
        return true;
    }
    std::vector<int>& col = dev->column_index;
    if ((int)col.size() < n)
        col.resize(n);
    texel_run(col.data(), i0, n, L->u, xl, dudx, s->w, s->wrap_u, dev->wide);
    std::vector<int>& rowi = dev->row_index;
    if ((int)rowi.size() < rows)
        rowi.resize(rows);
    texel_run(rowi.data(), j0, rows, T->v, yt, dvdy, s->h, s->wrap_v, dev->wide);
    // The columns fall into runs: one texel repeated (a clamped or stretched
    // stretch), texels in order (1:1), or anything else; rows reuse the runs.
    std::vector<Segment>& segs = dev->segments;
    segs.clear();
    for (int i = 0; i < n;) {
        int j = i + 1;
        uint8_t kind = SEG_GATHER;
        if (j < n && col[j] == col[i]) {
            while (j < n && col[j] == col[i])
                j++;
            kind = SEG_CONSTANT;
        } else if (j < n && col[j] == col[i] + 1) {
            while (j < n && col[j] == col[j - 1] + 1)
                j++;
            kind = SEG_ORDERED;
        } else {
            while (j < n && !(j + 1 < n && (col[j + 1] == col[j] || col[j + 1] == col[j] + 1)))
                j++;
        }
        segs.push_back({i, j - i, kind});
        i = j;
    }
    if (fast_blend && p.kind != BK_ADD && segs.size() == 1 && segs[0].kind == SEG_ORDERED) {
        // Texels in order across the whole row (glyphs, 1:1 bitmaps).
        uint32_t* d = t.px + (size_t)j0 * t.w + i0;
        if (p.kind == BK_ALPHA && s->coverage)
            ops.blend_coverage_rows(d, t.w, s->coverage + col[0], s->w, rowi.data(), color, n, rows);
        else
            ops.put_rows[p.kind == BK_ALPHA][color != 0xFFFFFFFFu](d, t.w, s->px + col[0], s->w, rowi.data(), color, n,
                                                                   rows);
        return true;
    }
    std::vector<uint32_t>& gathered = dev->sampled;
    if (fast_blend && (int)gathered.size() < n)
        gathered.resize(n);
    for (int64_t j = j0; j < j1; j++) {
        int ty = rowi[j - j0];
        const uint32_t* src = s->px + (size_t)ty * s->w;
        uint32_t* row = t.px + (size_t)j * t.w + i0;
        uint8_t* srow = t.stencil ? t.stencil + (size_t)j * t.w + i0 : nullptr;
        if (j + kPrefetchRows < j1)
            prefetch_row(row + (size_t)kPrefetchRows * t.w, n);
        if (!fast_blend) {
            for (int i = 0; i < n; i++)
                shade(p, t, row + i, srow ? srow + i : nullptr, modulate(src[col[i]], color));
            continue;
        }
        for (const Segment& sg : segs) {
            uint32_t* d = row + sg.start;
            if (sg.kind == SEG_CONSTANT) {
                uint32_t c = modulate(src[col[sg.start]], color);
                if (p.kind == BK_NONE)
                    ops.fill(d, c, sg.len);
                else if (p.kind == BK_ADD)
                    ops.add_const(d, c, sg.len);
                else
                    blend_alpha_const_row(ops, d, c, sg.len);
            } else if (sg.kind == SEG_ORDERED) {
                put_row(ops, t, p, d, nullptr, src + col[sg.start], color, sg.len);
            } else {
                // Texels picked out of order (a reduced or irregularly
                // stretched image): gathered into one run, then through the
                // row loops like an ordered run.
                const int* cx = col.data() + sg.start;
                uint32_t* run = gathered.data();
                for (int i = 0; i < sg.len; i++)
                    run[i] = src[cx[i]];
                put_row(ops, t, p, d, nullptr, run, color, sg.len);
            }
        }
    }
    return true;
}

bool same_vertex(const WinVertex& a, const WinVertex& b) {
    return a.x == b.x && a.y == b.y && a.color == b.color && a.u == b.u && a.v == b.v;
}

// ---- lines ----------------------------------------------------------------

void draw_line(const Target& t, const Pipe& p, const WinVertex& a, const WinVertex& b) {
    double x0 = a.x / 256.0, y0 = a.y / 256.0, x1 = b.x / 256.0, y1 = b.y / 256.0;
    const double kNear = 65536.0;
    if (std::fabs(x0) > kNear || std::fabs(y0) > kNear || std::fabs(x1) > kNear || std::fabs(y1) > kNear) {
        // Cut far-reaching lines to the target (plus a margin) before stepping.
        double lo[2] = {t.sx0 - 2.0, t.sy0 - 2.0}, hi[2] = {t.sx1 + 2.0, t.sy1 + 2.0};
        double d[2] = {x1 - x0, y1 - y0}, o[2] = {x0, y0}, t0 = 0, t1 = 1;
        for (int k = 0; k < 2; k++) {
            if (d[k] == 0) {
                if (o[k] < lo[k] || o[k] > hi[k])
                    return;
                continue;
            }
            double ta = (lo[k] - o[k]) / d[k], tb = (hi[k] - o[k]) / d[k];
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        }
        if (t0 > t1)
            return;
        x1 = x0 + d[0] * t1;
        y1 = y0 + d[1] * t1;
        x0 = x0 + d[0] * t0;
        y0 = y0 + d[1] * t0;
    }
    int64_t X0 = (int64_t)std::floor(x0), Y0 = (int64_t)std::floor(y0);
    int64_t X1 = (int64_t)std::floor(x1), Y1 = (int64_t)std::floor(y1);
    int64_t dx = std::llabs(X1 - X0), dy = -std::llabs(Y1 - Y0);
    int sx = X0 < X1 ? 1 : -1, sy = Y0 < Y1 ? 1 : -1;
    int64_t err = dx + dy;
    while (!(X0 == X1 && Y0 == Y1)) {
        if (X0 >= t.sx0 && X0 < t.sx1 && Y0 >= t.sy0 && Y0 < t.sy1) {
            size_t at = (size_t)Y0 * t.w + (size_t)X0;
            shade(p, t, t.px + at, t.stencil ? t.stencil + at : nullptr, a.color);
        }
        int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            X0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            Y0 += sy;
        }
    }
}

}  // namespace

Soft9Result soft9_clear(Soft9Device* dev, unsigned flags, uint32_t color, uint8_t stencil) {
    if (!dev)
        return SOFT9_INVALID_CALL;
    if (dev->lost)
        return SOFT9_OK;
    Target t;
    if (!make_target(dev, &t))
        return SOFT9_OK;
    uint32_t stored = store_value(t.fmt, color);
    const RowOps& ops = *dev->ops;
    for (int j = t.sy0; j < t.sy1; j++) {
        if (flags & SOFT9_CLEAR_TARGET)
            ops.fill(t.px + (size_t)j * t.w + t.sx0, stored, t.sx1 - t.sx0);
        if ((flags & SOFT9_CLEAR_STENCIL) && t.stencil)
            std::memset(t.stencil + (size_t)j * t.w + t.sx0, stencil, (size_t)(t.sx1 - t.sx0));
    }
    return SOFT9_OK;
}

Soft9Result soft9_draw_quad(Soft9Device* dev, const Soft9TexVertex* q) {
    if (!dev || !q)
        return SOFT9_INVALID_CALL;
    // Corners 0 and 2 give all four when the corners form an axis-aligned
    // rectangle and the matrices keep the axes: corners 1 and 3 each share
    // their x with one of them and their y with the other, and a window x
    // then depends on x alone (a window y on y alone), a vertex that fails
    // failing with the one it shares the coordinate with.
    bool rect = q[0].z == q[1].z && q[0].z == q[2].z && q[0].z == q[3].z &&
                ((q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x) ||
                 (q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x && q[3].y == q[0].y));
    if (!rect || dev->lost || !dev->fast)
        return soft9_draw_up(dev, SOFT9_TRIANGLEFAN, 2, q, SOFT9_FVF_TEXTURED);
    update_full(dev);
    if (!dev->full_keeps_axes)
        return soft9_draw_up(dev, SOFT9_TRIANGLEFAN, 2, q, SOFT9_FVF_TEXTURED);
    if (dev->quad_states != dev->states) {
        dev->quad_target_ok = make_target(dev, &dev->quad_target);
        if (dev->quad_target_ok)
            dev->quad_pipe = make_pipe(dev, dev->quad_target);
        dev->quad_states = dev->states;
    }
    if (!dev->quad_target_ok)
        return SOFT9_OK;
    const Target& t = dev->quad_target;
    const Pipe& p = dev->quad_pipe;
    Sampler smp = make_sampler(dev);
    const Sampler* s = smp.px ? &smp : nullptr;
    if (s && dev->tex == dev->target)
        return SOFT9_INVALID_CALL;
    WinVertex w[4];
    bool ok0 = to_window(dev, t, q[0].x, q[0].y, q[0].z, &w[0]);
    if (!to_window(dev, t, q[2].x, q[2].y, q[2].z, &w[2]) || !ok0)
        return SOFT9_OK;
    for (int i = 0; i < 4; i++) {
        w[i].color = q[i].color;
        w[i].u = q[i].u;
        w[i].v = q[i].v;
    }
    for (int i = 1; i < 4; i += 2) {
        w[i].x = q[i].x == q[0].x ? w[0].x : w[2].x;
        w[i].y = q[i].y == q[0].y ? w[0].y : w[2].y;
    }
    if (draw_rect(dev, t, p, s, w))
        return SOFT9_OK;
    draw_triangle(t, p, s, w[0], w[1], w[2]);
    draw_triangle(t, p, s, w[0], w[2], w[3]);
    return SOFT9_OK;
}

Soft9Result soft9_draw_up(Soft9Device* dev, Soft9Primitive type, int prim_count, const void* vertices, Soft9Fvf fvf) {
    if (!dev || !vertices || prim_count < 0 || (fvf != SOFT9_FVF_COLOR && fvf != SOFT9_FVF_TEXTURED))
        return SOFT9_INVALID_CALL;
    if (dev->lost || prim_count == 0)
        return SOFT9_OK;
    Target t;
    if (!make_target(dev, &t))
        return SOFT9_OK;
    Pipe p = make_pipe(dev, t);
    Sampler smp = make_sampler(dev);
    const Sampler* s = (fvf == SOFT9_FVF_TEXTURED && smp.px) ? &smp : nullptr;
    // A texture that is also the target would read what it writes.
    if (s && dev->tex == dev->target)
        return SOFT9_INVALID_CALL;

    if (type == SOFT9_LINESTRIP) {
        WinVertex a, b;
        bool ok_a = fetch(dev, t, vertices, fvf, 0, &a);
        for (int i = 0; i < prim_count; i++) {
            bool ok_b = fetch(dev, t, vertices, fvf, i + 1, &b);
            if (ok_a && ok_b)
                draw_line(t, p, a, b);
            a = b;
            ok_a = ok_b;
        }
        return SOFT9_OK;
    }
    if (type == SOFT9_TRIANGLEFAN) {
        WinVertex first, prev, cur;
        bool ok0 = fetch(dev, t, vertices, fvf, 0, &first);
        if (prim_count == 2) {
            WinVertex q[4];
            q[0] = first;
            bool ok = ok0;
            for (int i = 1; i < 4; i++)
                ok = fetch(dev, t, vertices, fvf, i, &q[i]) && ok;
            if (!ok)
                return SOFT9_OK;
            if (draw_rect(dev, t, p, s, q))
                return SOFT9_OK;
            draw_triangle(t, p, s, q[0], q[1], q[2]);
            draw_triangle(t, p, s, q[0], q[2], q[3]);
            return SOFT9_OK;
        }
        bool okp = fetch(dev, t, vertices, fvf, 1, &prev);
        for (int i = 0; i < prim_count; i++) {
            bool okc = fetch(dev, t, vertices, fvf, i + 2, &cur);
            if (ok0 && okp && okc)
                draw_triangle(t, p, s, first, prev, cur);
            prev = cur;
            okp = okc;
        }
        return SOFT9_OK;
    }
    if (type == SOFT9_TRIANGLELIST) {
        for (int i = 0; i < prim_count; i++) {
            WinVertex v[3];
            bool ok = true;
            for (int k = 0; k < 3; k++)
                ok = fetch(dev, t, vertices, fvf, i * 3 + k, &v[k]) && ok;
            if (!ok)
                continue;
            // Two triangles TL-TR-BR, TL-BR-BL are one rectangle.
            if (i + 1 < prim_count) {
                WinVertex w[3];
                bool ok2 = true;
                for (int k = 0; k < 3; k++)
                    ok2 = fetch(dev, t, vertices, fvf, i * 3 + 3 + k, &w[k]) && ok2;
                if (ok2 && same_vertex(v[0], w[0]) && same_vertex(v[2], w[1])) {
                    WinVertex q[4] = {v[0], v[1], v[2], w[2]};
                    if (draw_rect(dev, t, p, s, q)) {
                        i++;
                        continue;
                    }
                }
            }
            draw_triangle(t, p, s, v[0], v[1], v[2]);
        }
        return SOFT9_OK;
    }
    return SOFT9_INVALID_CALL;
}
