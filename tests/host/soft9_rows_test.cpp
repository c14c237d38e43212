// The software device's row loops (SSE2 and AVX2 forms) and the texel runs
// of its rectangle path, held to the raster rules in soft9.h: the blend
// rounding for every source and alpha value, row starts and ends at every
// alignment, nearest sampling along the axes, and linear sampling of
// rectangles at many sizes, offsets and scales.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/soft9/soft9.h"
#include "support/bitmap_compare.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace soft9_rows {

struct Dev {
    Soft9Device* d;
    int w, h;
    Dev(int w_, int h_) : d(soft9_device_create(w_, h_, 0)), w(w_), h(h_) {
        float p[16] = {2.0f / w_, 0, 0, 0, 0, -2.0f / h_, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        soft9_set_transform(d, SOFT9_PROJECTION, p);
    }
    ~Dev() { soft9_device_destroy(d); }
    std::vector<uint32_t> all() {
        Soft9Locked lk;
        EXPECT_EQ(soft9_texture_lock(soft9_device_back_buffer(d), &lk, true), SOFT9_OK);
        std::vector<uint32_t> v((size_t)w * h);
        for (int y = 0; y < h; y++)
            std::memcpy(&v[(size_t)y * w], (const uint8_t*)lk.bits + y * lk.pitch, (size_t)w * 4);
        soft9_texture_unlock(soft9_device_back_buffer(d));
        return v;
    }
    // Blend modes: 0 off, 1 alpha (source alpha, inverse source alpha), 2 additive (source alpha, one).
    void blend(int mode) {
        soft9_set_render_state(d, SOFT9_RS_BLEND_ENABLE, mode != 0);
        soft9_set_render_state(d, SOFT9_RS_SRC_BLEND, SOFT9_BLEND_SRCALPHA);
        soft9_set_render_state(d, SOFT9_RS_DEST_BLEND, mode == 2 ? SOFT9_BLEND_ONE : SOFT9_BLEND_INVSRCALPHA);
    }
    void quad(float x0, float y0, float x1, float y1, uint32_t c) {
        Soft9Vertex v[4] = {{x0, y0, 1, c}, {x1, y0, 1, c}, {x1, y1, 1, c}, {x0, y1, 1, c}};
        ASSERT_EQ(soft9_draw_up(d, SOFT9_TRIANGLEFAN, 2, v, SOFT9_FVF_COLOR), SOFT9_OK);
    }
    void tquad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
               uint32_t c = 0xFFFFFFFF) {
        Soft9TexVertex v[4] = {
            {x0, y0, 1, c, u0, v0}, {x1, y0, 1, c, u1, v0}, {x1, y1, 1, c, u1, v1}, {x0, y1, 1, c, u0, v1}};
        ASSERT_EQ(soft9_draw_up(d, SOFT9_TRIANGLEFAN, 2, v, SOFT9_FVF_TEXTURED), SOFT9_OK);
    }
    Soft9Texture* texture(int tw, int th, const std::vector<uint32_t>& texels) {
        Soft9Texture* t = nullptr;
        EXPECT_EQ(soft9_texture_create(d, tw, th, 0, SOFT9_FMT_A8R8G8B8, SOFT9_POOL_MANAGED, &t), SOFT9_OK);
        Soft9Locked lk;
        EXPECT_EQ(soft9_texture_lock(t, &lk, false), SOFT9_OK);
        for (int y = 0; y < th; y++)
            std::memcpy((uint8_t*)lk.bits + y * lk.pitch, &texels[(size_t)y * tw], (size_t)tw * 4);
        soft9_texture_unlock(t);
        return t;
    }
};

// A fixed pseudo-random sequence (the tests must not depend on the run).
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The documented blend of one channel: round((s * a + d * (255 - a)) / 255).
uint32_t over_channel(uint32_t s, uint32_t a, uint32_t d) {
    return (uint32_t)std::floor((s * a + d * (255 - a)) / 255.0 + 0.5);
}

uint32_t over(uint32_t s, uint32_t d) {
    uint32_t a = s >> 24, out = 0;
    for (int sh = 0; sh < 32; sh += 8)
        out |= over_channel((s >> sh) & 0xFF, a, (d >> sh) & 0xFF) << sh;
    return out;
}

const char* width_name(bool wide) { return wide ? "wide" : "SSE2"; }

// Every source value under every alpha, over destinations that vary per
// pixel, through the 1:1 blit loop: each channel must round as documented.
TEST(Soft9Rows, AlphaBlitRoundsEverySourceAndAlphaAsDocumented) {
    std::vector<uint32_t> src(256 * 256);
    for (uint32_t a = 0; a < 256; a++)
        for (uint32_t s = 0; s < 256; s++)
            src[a * 256 + s] = a << 24 | s << 16 | (255 - s) << 8 | (s * 37 + a) % 256;
    for (bool wide : {true, false})
        for (uint32_t seed : {1u, 2u}) {
            Dev dv(256, 256);
            soft9_set_wide_vectors(dv.d, wide);
            std::vector<uint32_t> dst(256 * 256);
            for (size_t i = 0; i < dst.size(); i++)
                dst[i] = mix((uint32_t)i * 2654435761u + seed);
            Soft9Texture* under = dv.texture(256, 256, dst);
            Soft9Texture* over_tex = dv.texture(256, 256, src);
            dv.blend(false);
            soft9_set_texture(dv.d, under);
            dv.tquad(0, 0, 256, 256, 0, 0, 1, 1);
            dv.blend(true);
            soft9_set_texture(dv.d, over_tex);
            dv.tquad(0, 0, 256, 256, 0, 0, 1, 1);
            std::vector<uint32_t> want(dst.size());
            for (size_t i = 0; i < want.size(); i++)
                want[i] = over(src[i], dst[i]);
            EXPECT_TRUE(pixels_match(want, dv.all(), 256)) << width_name(wide) << " seed " << seed;
            soft9_set_texture(dv.d, nullptr);
            soft9_texture_release(under);
            soft9_texture_release(over_tex);
        }
}

// Rows of every short width starting at every alignment: the vector loops'
// starts, middles and tails must give the general path's pixels and touch
// nothing outside the rectangle.
TEST(Soft9Rows, RowsOfEveryWidthAndAlignmentMatchTheGeneralPath) {
    struct Case {
        const char* name;
        int blend;  // Dev::blend's modes
        bool textured;
        uint32_t color;
    };
    const Case cases[] = {
        {"opaque fill", 0, false, 0xFF336699},       {"alpha fill", 1, false, 0x80C04020},
        {"opaque-alpha fill", 1, false, 0xFF102030}, {"alpha blit", 1, true, 0xFFFFFFFF},
        {"tinted blit", 1, true, 0xC0FF80FF},        {"copy blit", 0, true, 0xFFFFFFFF},
        {"tinted copy blit", 0, true, 0x80FF40C0},   {"additive fill", 2, false, 0xBF808080},
        {"additive blit", 2, true, 0xFFFFFFFF},      {"tinted additive blit", 2, true, 0xFF808080},
    };
    // Alpha changes every few texels, so vector steps meet mixed, clear and
    // opaque groups.
    std::vector<uint32_t> tex(64);
    for (int i = 0; i < 64; i++) {
        uint32_t a = (i / 3) % 4 == 0 ? 0 : (i / 5) % 3 == 0 ? 255 : mix(i) & 0xFF;
        tex[i] = a << 24 | (mix(i + 100) & 0xFFFFFF);
    }
    const int W = 80, H = 48;
    for (const Case& c : cases)
        for (bool wide : {true, false}) {
            Dev fast(W, H), slow(W, H);
            soft9_set_wide_vectors(fast.d, wide);
            soft9_set_fast_paths(slow.d, false);
            for (Dev* dv : {&fast, &slow}) {
                std::vector<uint32_t> bg((size_t)W * H);
                for (size_t i = 0; i < bg.size(); i++)
                    bg[i] = mix((uint32_t)i);
                Soft9Texture* under = dv->texture(W, H, bg);
                Soft9Texture* t = dv->texture(64, 1, tex);
                dv->blend(false);
                soft9_set_texture(dv->d, under);
                dv->tquad(0, 0, (float)W, (float)H, 0, 0, 1, 1);
                dv->blend(c.blend);
                soft9_set_texture(dv->d, c.textured ? t : nullptr);
                for (int width = 1; width <= 40; width++)  // one row per width, starting at x = 0..8
                    for (int off = 0; off <= 8; off++) {
                        int row = width - 1, x = off + (off ? 20 : 0) + (width % 3);
                        float y = (float)(row + (off % 2) * 8);
                        if (y + 1 > H || x + width > W)
                            continue;
                        if (c.textured)
                            dv->tquad((float)x, y, (float)(x + width), y + 1, off / 64.0f, 0, (off + width) / 64.0f, 1,
                                      c.color);
                        else
                            dv->quad((float)x, y, (float)(x + width), y + 1, c.color);
                    }
                soft9_set_texture(dv->d, nullptr);
                soft9_texture_release(under);
                soft9_texture_release(t);
            }
            EXPECT_TRUE(pixels_match(slow.all(), fast.all(), W)) << c.name << " " << width_name(wide);
        }
}

// Rectangles whose columns take the texels in order, over rows that take
// texel rows in order, stretched, mirrored or repeated (the one-call-a-
// rectangle loops), in every blend and tint: the general path's pixels.
TEST(Soft9Rows, OrderedColumnsOverManyRowsMatchTheGeneralPath) {
    const int W = 64, H = 48, TW = 16, TH = 8;
    std::vector<uint32_t> tex((size_t)TW * TH);
    for (size_t i = 0; i < tex.size(); i++) {
        uint32_t a = i % 5 == 0 ? 0 : i % 7 == 0 ? 255 : mix((uint32_t)i) >> 24;
        tex[i] = a << 24 | (mix((uint32_t)i + 50) & 0xFFFFFF);
    }
    struct Rows {
        const char* name;
        float y0, y1, v0, v1;
    };
    const Rows rows[] = {{"rows in order", 3, 11, 0, 1},
                         {"rows stretched", 2, 29, 0, 1},
                         {"rows mirrored", 5, 13, 1, 0},
                         {"rows repeated", 1, 40, 0, 4.5f}};
    for (const Rows& r : rows)
        for (int blend : {0, 1, 2})
            for (uint32_t color : {0xFFFFFFFFu, 0xB0FF60C0u, 0xFF40C080u})
                for (bool wide : {true, false}) {
                    Dev fast(W, H), slow(W, H);
                    soft9_set_wide_vectors(fast.d, wide);
                    soft9_set_fast_paths(slow.d, false);
                    for (Dev* dv : {&fast, &slow}) {
                        std::vector<uint32_t> bg((size_t)W * H);
                        for (size_t i = 0; i < bg.size(); i++)
                            bg[i] = mix((uint32_t)i * 3);
                        Soft9Texture* under = dv->texture(W, H, bg);
                        Soft9Texture* t = dv->texture(TW, TH, tex);
                        dv->blend(false);
                        soft9_set_texture(dv->d, under);
                        dv->tquad(0, 0, (float)W, (float)H, 0, 0, 1, 1);
                        dv->blend(blend);
                        soft9_set_texture(dv->d, t);
                        // Widths 16 (whole texture), 9 (a part), 5 (from column 3).
                        dv->tquad(1, r.y0, 17, r.y1, 0, r.v0, 1, r.v1, color);
                        dv->tquad(20, r.y0, 29, r.y1, 0, r.v0, 9.0f / TW, r.v1, color);
                        dv->tquad(33, r.y0, 38, r.y1, 3.0f / TW, r.v0, 8.0f / TW, r.v1, color);
                        // Reduced: columns skip texels (gathered runs), evenly and not.
                        dv->tquad(40, r.y0, 47, r.y1, 0, r.v0, 1, r.v1, color);
                        dv->tquad(49, r.y0, 60, r.y1, 0, r.v0, 1, r.v1, color);
                        soft9_set_texture(dv->d, nullptr);
                        soft9_texture_release(under);
                        soft9_texture_release(t);
                    }
                    EXPECT_EQ(fast.all(), slow.all()) << r.name
                                                      << (blend == 2 ? ", added"
                                                          : blend    ? ", blended"
                                                                     : ", copied")
                                                      << std::hex << ", colour " << color << ", " << width_name(wide);
                }
}

TEST(Soft9Rows, ClearFillsTheViewportAtEveryAlignment) {
    const int W = 72, H = 4;
    for (bool wide : {true, false})
        for (int x = 0; x < 9; x++)
            for (int width : {1, 3, 7, 8, 9, 31, 32, 33, 63}) {
                if (x + width > W)
                    continue;
                Dev dv(W, H);
                soft9_set_wide_vectors(dv.d, wide);
                soft9_clear(dv.d, SOFT9_CLEAR_TARGET, 0xFF000000, 0);
                Soft9Viewport vp = {x, 1, width, 2, 0, 1};
                soft9_set_viewport(dv.d, &vp);
                soft9_clear(dv.d, SOFT9_CLEAR_TARGET, 0xFFABCDEF, 0);
                std::vector<uint32_t> px = dv.all();
                for (int j = 0; j < H; j++)
                    for (int i = 0; i < W; i++) {
                        bool inside = j >= 1 && j < 3 && i >= x && i < x + width;
                        ASSERT_EQ(px[(size_t)j * W + i], inside ? 0xFFABCDEFu : 0xFF000000u)
                            << width_name(wide) << " x " << x << " width " << width << " at " << i << "," << j;
                    }
            }
}

// Nearest sampling along a row: pixel i shows texel floor(u * width) with u
// taken at the pixel centre, wrapped or clamped. Each texel holds its index.
TEST(Soft9Rows, TexelRunsFollowTheSamplingRule) {
    struct Case {
        const char* name;
        float x0, x1, u0, u1;
        bool wrap;
        int tex_w;
    };
    const Case cases[] = {
        {"1:1", 0, 16, 0, 1, false, 16},
        {"1:1 at a fractional start", 2.5f, 18.5f, 0, 1, false, 16},
        {"stretched three times", 1, 25, 0, 1, false, 8},
        {"halved", 0, 8, 0, 1, false, 16},
        {"mirrored", 3, 19, 1, 0, false, 16},
        {"repeated with negative u", 0, 40, -1.25f, 1.25f, true, 16},
        {"clamped both ends", 0, 40, -0.5f, 1.5f, false, 16},
        {"far u, wrapped", 0, 16, 1.0e9f, 1.0e9f + 64.0f, true, 4},
        {"far negative u, clamped", 0, 16, -1.0e9f, -1.0e9f + 64.0f, false, 4},
    };
    for (const Case& c : cases)
        for (bool wide : {true, false}) {
            const int W = 48;
            Dev dv(W, 1);
            soft9_set_wide_vectors(dv.d, wide);
            std::vector<uint32_t> tex(c.tex_w);
            for (int i = 0; i < c.tex_w; i++)
                tex[i] = 0xFF000000u | (uint32_t)i;
            Soft9Texture* t = dv.texture(c.tex_w, 1, tex);
            soft9_set_sampler_state(dv.d, SOFT9_SAMP_ADDRESS_U, c.wrap ? SOFT9_ADDRESS_WRAP : SOFT9_ADDRESS_CLAMP);
            soft9_clear(dv.d, SOFT9_CLEAR_TARGET, 0x00ABCDEF, 0);
            soft9_set_texture(dv.d, t);
            dv.tquad(c.x0, 0, c.x1, 1, c.u0, 0, c.u1, 1);
            std::vector<uint32_t> px = dv.all();
            double du = ((double)c.u1 - (double)c.u0) / ((double)c.x1 - (double)c.x0);
            for (int i = 0; i < W; i++) {
                uint32_t want = 0x00ABCDEF;
                if (i + 0.5 >= c.x0 && i + 0.5 < c.x1) {
                    double u = (double)c.u0 + ((i + 0.5) - (double)c.x0) * du;
                    int64_t k = (int64_t)std::floor(u * c.tex_w);
                    k = c.wrap ? ((k % c.tex_w) + c.tex_w) % c.tex_w
                               : std::min<int64_t>(std::max<int64_t>(k, 0), c.tex_w - 1);
                    want = 0xFF000000u | (uint32_t)k;
                }
                EXPECT_EQ(px[i], want) << c.name << " at pixel " << i << ", " << width_name(wide);
            }
            soft9_set_texture(dv.d, nullptr);
            soft9_texture_release(t);
        }
}

// The linear rule of soft9.h, written out on its own: the four texels
// around (u * w - 0.5, v * h - 0.5), 8-bit weights, one rounding.
uint32_t linear_model(const std::vector<uint32_t>& tex, int tw, int th, bool wrap_u, bool wrap_v, double u, double v) {
    auto axis = [](double f, int size, bool wrap, int* a, int* b, uint32_t* w) {
        double fl = std::floor(f);
        *w = (uint32_t)((f - fl) * 256.0 + 0.5);
        auto at = [&](int64_t i) {
            return (int)(wrap ? ((i % size) + size) % size : std::min<int64_t>(std::max<int64_t>(i, 0), size - 1));
        };
        *a = at((int64_t)fl);
        *b = at((int64_t)fl + 1);
    };
    int x0, x1, y0, y1;
    uint32_t wx, wy;
    axis(u * tw - 0.5, tw, wrap_u, &x0, &x1, &wx);
    axis(v * th - 0.5, th, wrap_v, &y0, &y1, &wy);
    uint32_t c[4] = {tex[(size_t)y0 * tw + x0], tex[(size_t)y0 * tw + x1], tex[(size_t)y1 * tw + x0],
                     tex[(size_t)y1 * tw + x1]};
    uint32_t w[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; k++)
            sum += ((c[k] >> sh) & 0xFF) * w[k];
        out |= ((sum + 32768) >> 16) << sh;
    }
    return out;
}

uint32_t modulate_model(uint32_t t, uint32_t c) {
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8)
        out |= (uint32_t)std::floor(((t >> sh) & 0xFF) * ((c >> sh) & 0xFF) / 255.0 + 0.5) << sh;
    return out;
}

// Linear rectangles: magnified, reduced (strongly enough that pixels are
// sampled one by one), 1:1 between texel centres, mirrored, repeated and
// clamped, at fractional positions and widths that meet every vector tail;
// copied, and tinted over a background. Every pixel must be the rule's.
TEST(Soft9Rows, LinearRectanglesFollowTheSamplingRule) {
    struct Tex {
        int w, h;
    };
    const Tex texes[] = {{1, 1}, {2, 3}, {5, 7}, {16, 16}, {33, 9}, {200, 4}};
    struct Place {
        const char* name;
        float x0, y0, x1, y1;  // multiples of 1/256: the window snap keeps them
        float u0, v0, u1, v1;
    };
    const Place places[] = {
        {"magnified", 1, 1, 61, 21, 0, 0, 1, 1},
        {"magnified from a fraction", 2.5f, 0.75f, 47.25f, 30.5f, 0.1f, 0.2f, 0.9f, 0.7f},
        {"half a texel off", 0, 0, 33, 9, 0.015f, 0.05f, 1.015f, 1.05f},
        {"reduced", 3, 2, 12, 7, 0, 0, 1, 1},
        {"strongly reduced", 0, 0, 19, 3, -0.3f, 0, 2.7f, 1},
        {"mirrored", 5, 3, 70, 37, 1, 1, 0, 0},
        {"repeated past both edges", 0, 0, 96, 40, -1.3f, -0.6f, 2.2f, 1.9f},
        {"far coordinates", 7, 5, 29, 11, 1000.25f, -3000.5f, 1003.75f, -2996.5f},
    };
    const int W = 96, H = 40;
    std::vector<uint32_t> bg((size_t)W * H);
    for (size_t i = 0; i < bg.size(); i++)
        bg[i] = mix((uint32_t)i + 7);
    for (const Tex& tx : texes) {
        std::vector<uint32_t> tex((size_t)tx.w * tx.h);
        for (size_t i = 0; i < tex.size(); i++) {
            uint32_t r = mix((uint32_t)i * 31 + (uint32_t)tx.w);
            uint32_t a = (r >> 24) % 3 == 0 ? 255 : (r >> 24) % 3 == 1 ? 0 : r >> 24;
            tex[i] = a << 24 | (r & 0xFFFFFF);
        }
        for (const Place& pl : places)
            for (bool wrap : {false, true})
                for (bool tinted : {false, true})
                    for (bool wide : {true, false}) {
                        Dev dv(W, H);
                        soft9_set_wide_vectors(dv.d, wide);
                        Soft9Texture* under = dv.texture(W, H, bg);
                        Soft9Texture* t = dv.texture(tx.w, tx.h, tex);
                        dv.blend(false);
                        soft9_set_texture(dv.d, under);
                        dv.tquad(0, 0, (float)W, (float)H, 0, 0, 1, 1);
                        uint32_t color = tinted ? 0xC080FF40u : 0xFFFFFFFFu;
                        dv.blend(tinted);
                        soft9_set_texture(dv.d, t);
                        Soft9Address mode = wrap ? SOFT9_ADDRESS_WRAP : SOFT9_ADDRESS_CLAMP;
                        soft9_set_sampler_state(dv.d, SOFT9_SAMP_ADDRESS_U, mode);
                        soft9_set_sampler_state(dv.d, SOFT9_SAMP_ADDRESS_V, mode);
                        soft9_set_sampler_state(dv.d, SOFT9_SAMP_MAG_FILTER, SOFT9_FILTER_LINEAR);
                        dv.tquad(pl.x0, pl.y0, pl.x1, pl.y1, pl.u0, pl.v0, pl.u1, pl.v1, color);
                        std::vector<uint32_t> got = dv.all();
                        double du = ((double)pl.u1 - (double)pl.u0) / ((double)pl.x1 - (double)pl.x0);
                        double dvv = ((double)pl.v1 - (double)pl.v0) / ((double)pl.y1 - (double)pl.y0);
                        int bad = 0;
                        for (int j = 0; j < H && bad < 3; j++)
                            for (int i = 0; i < W && bad < 3; i++) {
                                uint32_t want = bg[(size_t)j * W + i];
                                if (i + 0.5 >= pl.x0 && i + 0.5 < pl.x1 && j + 0.5 >= pl.y0 && j + 0.5 < pl.y1) {
                                    double u = (double)pl.u0 + ((i + 0.5) - (double)pl.x0) * du;
                                    double v = (double)pl.v0 + ((j + 0.5) - (double)pl.y0) * dvv;
                                    uint32_t smp = linear_model(tex, tx.w, tx.h, wrap, wrap, u, v);
                                    want = tinted ? over(modulate_model(smp, color), want) : smp;
                                }
                                if (got[(size_t)j * W + i] != want) {
                                    bad++;
                                    ADD_FAILURE() << pl.name << ", texture " << tx.w << "x" << tx.h
                                                  << (wrap ? ", wrapped" : ", clamped") << (tinted ? ", tinted" : "")
                                                  << ", " << width_name(wide) << ": pixel " << i << "," << j << std::hex
                                                  << " got " << got[(size_t)j * W + i] << " want " << want;
                                }
                            }
                        soft9_set_texture(dv.d, nullptr);
                        soft9_texture_release(under);
                        soft9_texture_release(t);
                    }
    }
}

// The additive blend (source alpha, one), as the Fader's cap and other
// lit parts draw: every source value under every alpha, tinted or not, over
// destinations that vary per pixel, through the 1:1 blit, a constant fill
// and a linear stretch. Each channel, alpha too, must be
// min(255, round(s * a / 255) + d) of the tinted source.
uint32_t add_model(uint32_t s, uint32_t d) {
    uint32_t a = s >> 24, out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        uint32_t v = (uint32_t)std::floor(((s >> sh) & 0xFF) * a / 255.0 + 0.5) + ((d >> sh) & 0xFF);
        out |= (v < 255 ? v : 255) << sh;
    }
    return out;
}

TEST(Soft9Rows, AdditiveBlendRoundsEverySourceAndAlphaAsDocumented) {
    std::vector<uint32_t> src(256 * 256);
    for (uint32_t a = 0; a < 256; a++)
        for (uint32_t s = 0; s < 256; s++)
            src[a * 256 + s] = a << 24 | s << 16 | (255 - s) << 8 | (s * 37 + a) % 256;
    std::vector<uint32_t> dst(256 * 256);
    for (size_t i = 0; i < dst.size(); i++)
        dst[i] = mix((uint32_t)i * 2654435761u + 3);
    for (uint32_t color : {0xFFFFFFFFu, 0xFF808080u, 0xBF40C0FFu})
        for (bool wide : {true, false}) {
            Dev dv(256, 256);
            soft9_set_wide_vectors(dv.d, wide);
            Soft9Texture* under = dv.texture(256, 256, dst);
            Soft9Texture* add = dv.texture(256, 256, src);
            dv.blend(0);
            soft9_set_texture(dv.d, under);
            dv.tquad(0, 0, 256, 256, 0, 0, 1, 1);
            dv.blend(2);
            soft9_set_texture(dv.d, add);
            dv.tquad(0, 0, 256, 256, 0, 0, 1, 1, color);
            std::vector<uint32_t> got = dv.all();
            int bad = 0;
            for (size_t i = 0; i < got.size() && bad < 5; i++) {
                uint32_t want = add_model(modulate_model(src[i], color), dst[i]);
                if (got[i] != want) {
                    bad++;
                    ADD_FAILURE() << width_name(wide) << std::hex << " colour " << color << " src " << src[i]
                                  << " added to " << dst[i] << ": got " << got[i] << " want " << want;
                }
            }
            // A constant colour of every alpha, one row each.
            dv.blend(0);
            soft9_set_texture(dv.d, under);
            dv.tquad(0, 0, 256, 256, 0, 0, 1, 1);
            dv.blend(2);
            soft9_set_texture(dv.d, nullptr);
            for (uint32_t a = 0; a < 256; a++)
                dv.quad(0, (float)a, 256, (float)a + 1, a << 24 | (color & 0xFFFFFF));
            got = dv.all();
            bad = 0;
            for (size_t i = 0; i < got.size() && bad < 5; i++) {
                uint32_t want = add_model((uint32_t)(i / 256) << 24 | (color & 0xFFFFFF), dst[i]);
                if (got[i] != want) {
                    bad++;
                    ADD_FAILURE() << width_name(wide) << std::hex << " fill " << ((i / 256) << 24 | (color & 0xFFFFFF))
                                  << " added to " << dst[i] << ": got " << got[i] << " want " << want;
                }
            }
            soft9_texture_release(under);
            soft9_texture_release(add);
        }
    // A linear stretch: the fast rows give the general path's pixels.
    for (bool wide : {true, false}) {
        Dev fast(96, 40), slow(96, 40);
        soft9_set_wide_vectors(fast.d, wide);
        soft9_set_fast_paths(slow.d, false);
        for (Dev* dv : {&fast, &slow}) {
            Soft9Texture* under = dv->texture(256, 256, dst);
            Soft9Texture* add = dv->texture(256, 256, src);
            dv->blend(0);
            soft9_set_texture(dv->d, under);
            dv->tquad(0, 0, 96, 40, 0, 0, 1, 1);
            dv->blend(2);
            soft9_set_texture(dv->d, add);
            soft9_set_sampler_state(dv->d, SOFT9_SAMP_MAG_FILTER, SOFT9_FILTER_LINEAR);
            soft9_set_sampler_state(dv->d, SOFT9_SAMP_MIN_FILTER, SOFT9_FILTER_LINEAR);
            dv->tquad(2.5f, 1.25f, 93.75f, 38.5f, 0.1f, 0.3f, 0.2f, 0.35f, 0xFF808080u);
            soft9_set_texture(dv->d, nullptr);
            soft9_texture_release(under);
            soft9_texture_release(add);
        }
        EXPECT_EQ(fast.all(), slow.all()) << width_name(wide);
    }
}

// A glyph atlas: A8L8 texels (alpha << 8 | luminance), from texels held
// 0xAARRGGBB with R = G = B.
Soft9Texture* luminance_alpha_texture(Dev& dv, int tw, int th, const std::vector<uint32_t>& texels) {
    Soft9Texture* t = nullptr;
    EXPECT_EQ(soft9_texture_create(dv.d, tw, th, 0, SOFT9_FMT_A8L8, SOFT9_POOL_MANAGED, &t), SOFT9_OK);
    Soft9Locked lk;
    EXPECT_EQ(soft9_texture_lock(t, &lk, false), SOFT9_OK);
    for (int y = 0; y < th; y++)
        for (int x = 0; x < tw; x++) {
            uint32_t c = texels[(size_t)y * tw + x];
            uint16_t v = (uint16_t)((c >> 24) << 8 | (c & 0xFF));
            std::memcpy((uint8_t*)lk.bits + y * lk.pitch + x * 2, &v, 2);
        }
    soft9_texture_unlock(t);
    return t;
}

// One quad through the call glyphs are drawn with.
void glyph_quad(Dev& dv, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t c) {
    Soft9TexVertex q[4] = {
        {x0, y0, 1, c, u0, v0}, {x1, y0, 1, c, u1, v0}, {x1, y1, 1, c, u1, v1}, {x0, y1, 1, c, u0, v1}};
    ASSERT_EQ(soft9_draw_quad(dv.d, q), SOFT9_OK);
}

// Texels of a white glyph atlas: every coverage value 0..255 (0 and 255 in
// runs too), white where not clear, and clear texels of any luminance (the
// zeroed cells between glyphs).
std::vector<uint32_t> white_glyph_texels(int tw, int th) {
    std::vector<uint32_t> t((size_t)tw * th);
    for (int i = 0; i < tw * th; i++) {
        uint32_t a = (uint32_t)(i * 167) & 0xFF;  // 167 is odd: every value once in 256 texels
        if (i % 37 < 4)
            a = 0;
        else if (i % 41 < 5)
            a = 255;
        uint32_t l = a ? 0xFF : (i % 3 ? 0 : 0x5A);
        t[i] = a << 24 | l << 16 | l << 8 | l;
    }
    return t;
}

// White glyph atlases are blended from their 8-bit coverage. Against the same
// texels held 32 bits a texel (the loops glyphs went through before) and the
// general path: every coverage value under tints of opaque, partial, nearly
// clear and clear alpha, rows of every width at every alignment, cut by the
// viewport on each side and crossing the target's edges.
TEST(Soft9Rows, CoverageGlyphsMatchTheTexelLoopsAndTheGeneralPath) {
    const int W = 96, H = 72, TW = 32, TH = 16;
    const std::vector<uint32_t> texels = white_glyph_texels(TW, TH);
    struct Tint {
        const char* name;
        uint32_t color;
    };
    const Tint tints[] = {{"opaque", 0xFF3060A0},    {"partial alpha", 0x8040C020}, {"alpha 1", 0x01FFFFFF},
                          {"alpha 254", 0xFE102030}, {"clear", 0x00FF00FF},         {"untinted", 0xFFFFFFFF}};
    // The viewport (power-of-two size, so pixel corners stay whole) cuts
    // the second pass at x 13..77, y 9..41.
    auto pixel_projection = [](Dev& dv, int vx, int vy, int vw, int vh) {
        Soft9Viewport vp = {vx, vy, vw, vh, 0, 1};
        soft9_set_viewport(dv.d, &vp);
        float p[16] = {
            2.0f / vw, 0, 0, 0, 0, -2.0f / vh, 0, 0, 0, 0, 1, 0, -1.0f - 2.0f * vx / vw, 1.0f + 2.0f * vy / vh, 0, 1};
        soft9_set_transform(dv.d, SOFT9_PROJECTION, p);
    };
    for (const Tint& tint : tints)
        for (bool wide : {true, false}) {
            Dev coverage(W, H), texel(W, H), general(W, H);
            soft9_set_fast_paths(general.d, false);
            for (Dev* dv : {&coverage, &texel, &general}) {
                soft9_set_wide_vectors(dv->d, wide);
                std::vector<uint32_t> bg((size_t)W * H);
                for (size_t i = 0; i < bg.size(); i++)
                    bg[i] = mix((uint32_t)i * 7 + 1);
                Soft9Texture* under = dv->texture(W, H, bg);
                Soft9Texture* atlas =
                    dv == &texel ? dv->texture(TW, TH, texels) : luminance_alpha_texture(*dv, TW, TH, texels);
                dv->blend(0);
                soft9_set_texture(dv->d, under);
                dv->tquad(0, 0, (float)W, (float)H, 0, 0, 1, 1);
                dv->blend(1);
                soft9_set_sampler_state(dv->d, SOFT9_SAMP_ADDRESS_U, SOFT9_ADDRESS_CLAMP);
                soft9_set_sampler_state(dv->d, SOFT9_SAMP_ADDRESS_V, SOFT9_ADDRESS_CLAMP);
                soft9_set_texture(dv->d, atlas);
                for (int pass = 0; pass < 2; pass++) {
                    if (pass == 0)
                        pixel_projection(*dv, 0, 0, W, H);
                    else
                        pixel_projection(*dv, 13, 9, 64, 32);
                    // Widths 1..32 from texel columns that shift with the
                    // width, rows of 1..16 texels, placed so that some start
                    // left of or above the target and some end past it.
                    for (int width = 1; width <= TW; width++) {
                        int u0 = (width * 5) % (TW - width + 1), v0 = width % 3;
                        int rows = 1 + (width * 3) % (TH - v0);
                        int x = (width * 11) % (W + 8) - 6, y = (width * 7) % (H + 6) - 4;
                        glyph_quad(*dv, (float)x, (float)y, (float)(x + width), (float)(y + rows), (float)u0 / TW,
                                   (float)v0 / TH, (float)(u0 + width) / TW, (float)(v0 + rows) / TH, tint.color);
                    }
                    // The whole atlas over each corner of the target.
                    for (int corner = 0; corner < 4; corner++) {
                        float x = corner % 2 ? W - TW / 2 : -TW / 2, y = corner / 2 ? H - TH / 2 : -TH / 2;
                        glyph_quad(*dv, x, y, x + TW, y + TH, 0, 0, 1, 1, tint.color);
                    }
                }
                soft9_set_texture(dv->d, nullptr);
                soft9_texture_release(under);
                soft9_texture_release(atlas);
            }
            std::vector<uint32_t> want = general.all();
            EXPECT_TRUE(pixels_match(want, coverage.all(), W)) << tint.name << " tint, " << width_name(wide);
            EXPECT_TRUE(pixels_match(want, texel.all(), W)) << tint.name << " tint, " << width_name(wide);
        }
}

// The coverage bytes follow the texels: a white atlas that is no longer
// white (copied over or written through a lock) is drawn as its texels, and
// one made white again with other alphas is drawn with those.
TEST(Soft9Rows, CoverageFollowsTheTexelsAcrossCopiesAndLocks) {
    const int W = 40, H = 24, TW = 16, TH = 8;
    const uint32_t tint = 0xC0208040;
    std::vector<uint32_t> white = white_glyph_texels(TW, TH), grey = white, faded = white;
    for (size_t i = 0; i < grey.size(); i += 3)
        grey[i] = (grey[i] & 0xFF000000u) | 0x808080;
    grey[5] = 0xC0808080u;
    for (uint32_t& t : faded)  // white, other alphas
        t = t >> 24 ? ((t >> 24) / 2 + 1) << 24 | 0xFFFFFF : t;
    auto draw = [&](Dev& dv, Soft9Texture* atlas) {
        std::vector<uint32_t> bg((size_t)W * H);
        for (size_t i = 0; i < bg.size(); i++)
            bg[i] = mix((uint32_t)i + 9);
        Soft9Texture* under = dv.texture(W, H, bg);
        dv.blend(0);
        soft9_set_texture(dv.d, under);
        dv.tquad(0, 0, (float)W, (float)H, 0, 0, 1, 1);
        dv.blend(1);
        soft9_set_texture(dv.d, atlas);
        glyph_quad(dv, 3, 2, 3 + TW, 2 + TH, 0, 0, 1, 1, tint);
        glyph_quad(dv, 21, 13, 21 + TW, 13 + TH, 0, 0, 1, 1, tint);
        soft9_set_texture(dv.d, nullptr);
        soft9_texture_release(under);
        return dv.all();
    };
    for (bool wide : {true, false}) {
        Dev dv(W, H), ref(W, H);
        soft9_set_wide_vectors(dv.d, wide);
        soft9_set_wide_vectors(ref.d, wide);
        Soft9Texture* atlas = luminance_alpha_texture(dv, TW, TH, white);
        Soft9Texture* grey_atlas = luminance_alpha_texture(dv, TW, TH, grey);
        Soft9Texture* faded_atlas = luminance_alpha_texture(dv, TW, TH, faded);
        Soft9Texture* white_ref = ref.texture(TW, TH, white);
        Soft9Texture* grey_ref = ref.texture(TW, TH, grey);
        Soft9Texture* faded_ref = ref.texture(TW, TH, faded);
        EXPECT_TRUE(pixels_match(draw(ref, white_ref), draw(dv, atlas), W)) << "white, " << width_name(wide);
        ASSERT_EQ(soft9_texture_copy(grey_atlas, atlas), SOFT9_OK);
        EXPECT_TRUE(pixels_match(draw(ref, grey_ref), draw(dv, atlas), W)) << "grey copied in, " << width_name(wide);
        ASSERT_EQ(soft9_texture_copy(faded_atlas, atlas), SOFT9_OK);
        EXPECT_TRUE(pixels_match(draw(ref, faded_ref), draw(dv, atlas), W))
            << "faded white copied in, " << width_name(wide);
        Soft9Locked lk;
        ASSERT_EQ(soft9_texture_lock(atlas, &lk, false), SOFT9_OK);
        for (int i = 0; i < TW * TH; i++) {
            uint16_t v = (uint16_t)((grey[i] >> 24) << 8 | (grey[i] & 0xFF));
            std::memcpy((uint8_t*)lk.bits + (i / TW) * lk.pitch + (i % TW) * 2, &v, 2);
        }
        soft9_texture_unlock(atlas);
        EXPECT_TRUE(pixels_match(draw(ref, grey_ref), draw(dv, atlas), W)) << "grey written, " << width_name(wide);
        for (Soft9Texture* t : {atlas, grey_atlas, faded_atlas, white_ref, grey_ref, faded_ref})
            soft9_texture_release(t);
    }
}

}  // namespace soft9_rows
