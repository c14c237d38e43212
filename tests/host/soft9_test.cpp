// Pixel-exact checks of the software device against the raster rules in its
// header, on tiny targets.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "host/soft9/soft9.h"
#include "support/bitmap_compare.h"

namespace {

// Reads one pixel through a read-only lock. The pitch is in bytes, so the row offset is added to a
// byte pointer before the cast to 32-bit pixels. That cast fits 32-bit formats only, and x and y
// are not checked against the size. The lock is checked with EXPECT because the ASSERT macros need
// a function that returns void.
uint32_t read_px(Soft9Texture* t, int x, int y) {
    Soft9Locked lk;
    EXPECT_EQ(soft9_texture_lock(t, &lk, true), SOFT9_OK);
    uint32_t v = ((const uint32_t*)((const uint8_t*)lk.bits + y * lk.pitch))[x];
    soft9_texture_unlock(t);
    return v;
}

// Copies a 32-bit texture into a tightly packed, row-major vector, so pixel (x, y) sits at y * w +
// x. The rows are copied one at a time because the pitch may be larger than w * 4 bytes.
std::vector<uint32_t> read_all(Soft9Texture* t) {
    int w, h;
    soft9_texture_desc(t, &w, &h, nullptr);
    Soft9Locked lk;
    EXPECT_EQ(soft9_texture_lock(t, &lk, true), SOFT9_OK);
    std::vector<uint32_t> v((size_t)w * h);
    for (int y = 0; y < h; y++)
        std::memcpy(&v[(size_t)y * w], (const uint8_t*)lk.bits + y * lk.pitch, (size_t)w * 4);
    soft9_texture_unlock(t);
    return v;
}

// A device whose vertices are in pixels of a w x h target.
struct Dev {
    // Owned by this struct: the constructor creates it and the destructor destroys it. Pass a Dev
    // by reference, since a copy would destroy the same device twice.
    Soft9Device* d;
    int w, h;
    explicit Dev(int w_, int h_, unsigned caps = 0) : d(soft9_device_create(w_, h_, caps)), w(w_), h(h_) {
        pixel_space(w_, h_);
    }
    ~Dev() { soft9_device_destroy(d); }
    // Maps pixel coordinates to clip space for row vectors, with the translation in the last row:
    // x' = 2x / tw - 1 and y' = 1 - 2y / th. With tw = 8, x = 0 gives -1 and x = 8 gives 1; y is
    // flipped so that row 0 is at the top. Call it again when the target or viewport changes size,
    // because w and h are not consulted here.
    void pixel_space(int tw, int th) {
        float p[16] = {2.0f / tw, 0, 0, 0, 0, -2.0f / th, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        soft9_set_transform(d, SOFT9_PROJECTION, p);
    }
    uint32_t px(int x, int y) { return read_px(soft9_device_back_buffer(d), x, y); }
    std::vector<uint32_t> all() { return read_all(soft9_device_back_buffer(d)); }
    void clear(uint32_t c) { soft9_clear(d, SOFT9_CLEAR_TARGET, c, 0); }
    // Sets both factors even when blending is turned off, so a plain blend(true) goes back to
    // ordinary alpha blending whatever factors were in force before.
    void blend(bool on, Soft9Blend src = SOFT9_BLEND_SRCALPHA, Soft9Blend dst = SOFT9_BLEND_INVSRCALPHA) {
        soft9_set_render_state(d, SOFT9_RS_BLEND_ENABLE, on);
        soft9_set_render_state(d, SOFT9_RS_SRC_BLEND, src);
        soft9_set_render_state(d, SOFT9_RS_DEST_BLEND, dst);
    }
    // Draws the rectangle as a fan of two triangles in the order top left, top right, bottom
    // right, bottom left. A failed ASSERT here leaves only this helper; the calling test is marked
    // as failed but runs on.
    void quad(float x0, float y0, float x1, float y1, uint32_t c) {
        Soft9Vertex v[4] = {{x0, y0, 1, c}, {x1, y0, 1, c}, {x1, y1, 1, c}, {x0, y1, 1, c}};
        ASSERT_EQ(soft9_draw_up(d, SOFT9_TRIANGLEFAN, 2, v, SOFT9_FVF_COLOR), SOFT9_OK);
    }
    // Same corner order as quad, with (u0, v0) at the first corner and (u1, v1) at the opposite
    // one. Swapping u0 and u1 mirrors the image, and values outside 0..1 exercise the address
    // modes.
    void tquad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
               uint32_t c = 0xFFFFFFFF) {
        Soft9TexVertex v[4] = {
            {x0, y0, 1, c, u0, v0}, {x1, y0, 1, c, u1, v0}, {x1, y1, 1, c, u1, v1}, {x0, y1, 1, c, u0, v1}};
        ASSERT_EQ(soft9_draw_up(d, SOFT9_TRIANGLEFAN, 2, v, SOFT9_FVF_TEXTURED), SOFT9_OK);
    }
    // Creates a texture and fills it with w_ * h_ texels given row by row, already encoded in the
    // texture's own format. The caller has to release the result.
    Soft9Texture* texture(int w_, int h_, Soft9Format f, const std::vector<uint32_t>& texels, int usage = 0) {
        Soft9Texture* t = nullptr;
        EXPECT_EQ(soft9_texture_create(d, w_, h_, usage, f, SOFT9_POOL_MANAGED, &t), SOFT9_OK);
        Soft9Locked lk;
        EXPECT_EQ(soft9_texture_lock(t, &lk, false), SOFT9_OK);
        for (int y = 0; y < h_; y++)
            for (int x = 0; x < w_; x++) {
                uint8_t* p = (uint8_t*)lk.bits + y * lk.pitch;
                uint32_t v = texels[(size_t)y * w_ + x];
                // The 32-bit formats take the whole value. The others are stored as 16 bits, so
                // only the low half of the given number counts.
                if (f == SOFT9_FMT_A8R8G8B8 || f == SOFT9_FMT_X8R8G8B8)
                    ((uint32_t*)p)[x] = v;
                else
                    ((uint16_t*)p)[x] = (uint16_t)v;
            }
        soft9_texture_unlock(t);
        return t;
    }
};

// Bounding box of the pixels that differ from `bg`: {x0, y0, x1, y1}, or all
// zero when none does.
std::vector<int> covered_box(const std::vector<uint32_t>& px, int w, int h, uint32_t bg) {
    // Starts with an inverted box that the first differing pixel replaces. The right and bottom
    // edges are exclusive: a lone pixel at (1, 1) gives {1, 1, 2, 2}.
    int x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (px[(size_t)y * w + x] != bg) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    // A differing pixel makes x1 at least 1, so 0 can only mean that nothing was found.
    if (x1 == 0)
        return {0, 0, 0, 0};
    return {x0, y0, x1, y1};
}

// ---- fill rule ------------------------------------------------------------

TEST(Soft9Raster, QuadCoversPixelsWhoseCentresLieInside) {
    struct Case {
        float x0, y0, x1, y1;
        std::vector<int> box;
    };
    // Pixel centres lie at half coordinates. A span from 0.6 to 2.4 contains only the centre 1.5,
    // so it covers pixel 1 alone, while 0.5 to 2.5 includes the centre 0.5 but not 2.5 and covers
    // pixels 0 and 1.
    const Case cases[] = {
        {0, 0, 2, 2, {0, 0, 2, 2}},
        {0.5f, 0.5f, 2.5f, 2.5f, {0, 0, 2, 2}},  // left/top edge through centres: inside
        {0.6f, 0.6f, 2.4f, 2.4f, {1, 1, 2, 2}},
        {1.5f, 1.5f, 2.5f, 2.5f, {1, 1, 2, 2}},  // right/bottom edge through centres: outside
        {1.2f, 1.2f, 1.4f, 1.4f, {0, 0, 0, 0}},  // misses every centre
        {-5, -5, 3, 100, {0, 0, 3, 8}},          // cut to the target
        {3, 3, 1, 1, {1, 1, 3, 3}},              // corners in any order
    };
    // Both settings must meet the same expected boxes, so the table holds the rectangle shortcut
    // and the general rasterizer to one fill rule. A new device per case keeps pixels and states
    // from carrying over.
    for (bool fast : {true, false}) {
        for (const Case& c : cases) {
            Dev dv(8, 8);
            soft9_set_fast_paths(dv.d, fast);
            dv.clear(0xFF000000);
            dv.quad(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
            EXPECT_EQ(covered_box(dv.all(), 8, 8, 0xFF000000), c.box) << c.x0 << "," << c.y0 << " fast=" << fast;
        }
    }
}

TEST(Soft9Raster, SharedEdgesDrawEachPixelOnce) {
    // A fan over a hexagon at half alpha: a pixel drawn twice would be darker.
    Dev dv(16, 16);
    dv.clear(0xFF000000);
    dv.blend(true);
    uint32_t c = 0x80FFFFFF;
    // The first vertex is the hub of the fan and the other six are the rim. The fractional
    // coordinates give slanted inner edges, which is where two neighbouring triangles could both
    // claim a pixel or both miss it.
    Soft9Vertex v[7] = {{8, 8, 1, c},       {14.3f, 8.2f, 1, c}, {11.1f, 13.7f, 1, c}, {4.9f, 13.6f, 1, c},
                        {1.7f, 8.1f, 1, c}, {4.8f, 2.4f, 1, c},  {11.2f, 2.3f, 1, c}};
    Soft9Vertex fan[8];
    std::memcpy(fan, v, sizeof v);
    // Repeating the first rim vertex closes the hexagon: six triangles need the hub and seven rim
    // points, hence the eight entries in the array.
    fan[7] = v[1];
    ASSERT_EQ(soft9_draw_up(dv.d, SOFT9_TRIANGLEFAN, 6, fan, SOFT9_FVF_COLOR), SOFT9_OK);
    int drawn = 0;
    for (uint32_t p : dv.all()) {
        // White at alpha 0x80 over opaque black, blended once, gives colour 255*128/255 = 128 =
        // 0x80 and alpha 128*128/255 + 255*127/255 = 191.25, stored as 0xBF. Any other value means
        // that a pixel was not blended exactly once.
        EXPECT_TRUE(p == 0xFF000000 || p == 0xBF808080) << std::hex << p;
        drawn += p != 0xFF000000;
    }
    // Without a lower bound, the loop above would also pass on a target where nothing was drawn.
    EXPECT_GT(drawn, 80);
}

TEST(Soft9Raster, LinesStepFromFirstPixelAndLeaveOutTheLast) {
    struct Case {
        float x0, y0, x1, y1;
        std::vector<std::pair<int, int>> pixels;
    };
    // A line lights the pixels its ends fall into and those between, minus the last one. From
    // (3.7, 1.2) to (0.2, 1.9) the ends are in pixels (3, 1) and (0, 1), so x = 3, 2, 1 are lit.
    // When both ends share a pixel, the first is also the last and nothing is drawn.
    const Case cases[] = {
        {0, 5, 4, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}},
        {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {3.7f, 1.2f, 0.2f, 1.9f, {{3, 1}, {2, 1}, {1, 1}}},
        {2, 2, 2.5f, 2.5f, {}},  // both ends in one pixel
    };
    for (const Case& c : cases) {
        Dev dv(8, 8);
        dv.clear(0);
        Soft9Vertex v[2] = {{c.x0, c.y0, 1, 0xFFFFFFFF}, {c.x1, c.y1, 1, 0xFFFFFFFF}};
        ASSERT_EQ(soft9_draw_up(dv.d, SOFT9_LINESTRIP, 1, v, SOFT9_FVF_COLOR), SOFT9_OK);
        // The whole 8 x 8 target is compared, so a stray pixel fails the case just as a missing
        // one does.
        std::vector<uint32_t> want(64, 0);
        for (auto [x, y] : c.pixels)
            want[y * 8 + x] = 0xFFFFFFFF;
        EXPECT_EQ(dv.all(), want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(Soft9Raster, FarReachingLineAndHugePolygonStayBounded) {
    Dev dv(8, 8);
    dv.clear(0);
    // Twenty million pixels long with only eight on the target. The visible part must still fill
    // row 2 from edge to edge.
    Soft9Vertex line[2] = {{-1e7f, 2.5f, 1, 0xFFFFFFFF}, {1e7f, 2.5f, 1, 0xFFFFFFFF}};
    ASSERT_EQ(soft9_draw_up(dv.d, SOFT9_LINESTRIP, 1, line, SOFT9_FVF_COLOR), SOFT9_OK);
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(dv.px(x, 2), 0xFFFFFFFFu) << x;
    // The origin lies inside this triangle, so pixel (0, 0) must turn green although the corners
    // are far beyond any integer pixel coordinate.
    Soft9Vertex tri[3] = {{-1e30f, -1e30f, 1, 0xFF00FF00}, {1e30f, 0, 1, 0xFF00FF00}, {0, 1e30f, 1, 0xFF00FF00}};
    ASSERT_EQ(soft9_draw_up(dv.d, SOFT9_TRIANGLELIST, 1, tri, SOFT9_FVF_COLOR), SOFT9_OK);
    EXPECT_EQ(dv.px(0, 0), 0xFF00FF00u);
    // A corner that is not a number must not make the draw call fail, yet the triangle must not
    // paint. Pixel (4, 1) would be well inside it if the third corner were an ordinary point below
    // the top edge. Red is used nowhere else in this test, so the check does not depend on what
    // the earlier draws left there.
    Soft9Vertex nan[3] = {{0, 0, 1, 0xFFFF0000}, {8, 0, 1, 0xFFFF0000}, {__builtin_nanf(""), 8, 1, 0xFFFF0000}};
    ASSERT_EQ(soft9_draw_up(dv.d, SOFT9_TRIANGLELIST, 1, nan, SOFT9_FVF_COLOR), SOFT9_OK);
    EXPECT_NE(dv.px(4, 1), 0xFFFF0000u);
}

// ---- blending -------------------------------------------------------------

TEST(Soft9Blend, FactorsRoundOncePerChannel) {
    struct Case {
        const char* name;
        bool on;
        Soft9Blend src, dst;
        uint32_t target, color, want;
    };
    // Worked rows: in "alpha", red is 255*128/255 = 0x80, blue is 255*127/255 = 0x7F and alpha is
    // 64.25 + 127 = 191.25, or 0xBF. In "invert", the factor applies to alpha too, so an opaque
    // target gives 255 - 255 = 0. In "one+one saturates", red is 0xA0 + 0x80, which passes 255 and
    // stops at 0xFF.
    const Case cases[] = {
        {"replace", false, SOFT9_BLEND_ONE, SOFT9_BLEND_ZERO, 0xFF123456, 0x80FF0000, 0x80FF0000},
        {"alpha", true, SOFT9_BLEND_SRCALPHA, SOFT9_BLEND_INVSRCALPHA, 0xFF0000FF, 0x80FF0000, 0xBF80007F},
        {"alpha 0 keeps", true, SOFT9_BLEND_SRCALPHA, SOFT9_BLEND_INVSRCALPHA, 0xFF0000FF, 0x00FF0000, 0xFF0000FF},
        {"additive", true, SOFT9_BLEND_SRCALPHA, SOFT9_BLEND_ONE, 0xFF808080, 0x80808080, 0xFFC0C0C0},
        {"multiply", true, SOFT9_BLEND_DESTCOLOR, SOFT9_BLEND_ZERO, 0xFF804020, 0xFF808080, 0xFF402010},
        {"invert", true, SOFT9_BLEND_INVDESTCOLOR, SOFT9_BLEND_ZERO, 0xFF102030, 0xFFFFFFFF, 0x00EFDFCF},
        {"one+one saturates", true, SOFT9_BLEND_ONE, SOFT9_BLEND_ONE, 0x40A04040, 0x50805050, 0x90FF9090},
    };
    for (bool fast : {true, false})
        for (const Case& c : cases) {
            Dev dv(4, 4);
            soft9_set_fast_paths(dv.d, fast);
            dv.clear(c.target);
            dv.blend(c.on, c.src, c.dst);
            dv.quad(0, 0, 2, 2, c.color);  // rectangle
            // The triangle starts where the rectangle ends, so the two shapes do not overlap and
            // each blends over the cleared colour. Pixel (1, 1) then speaks for the rectangle and
            // (2, 2) for the triangle.
            Soft9Vertex tri[3] = {{2, 2, 1, c.color}, {4, 2, 1, c.color}, {2, 4, 1, c.color}};
            ASSERT_EQ(soft9_draw_up(dv.d, SOFT9_TRIANGLELIST, 1, tri, SOFT9_FVF_COLOR), SOFT9_OK);
            EXPECT_EQ(dv.px(1, 1), c.want) << c.name << std::hex << " got " << dv.px(1, 1);
            EXPECT_EQ(dv.px(2, 2), c.want) << c.name << " (triangle)";
        }
}

TEST(Soft9Blend, ModulateRoundsTexelTimesDiffuse) {
    Dev dv(2, 1);
    Soft9Texture* t = dv.texture(1, 1, SOFT9_FMT_A8R8G8B8, {0xFF80FF40});
    soft9_set_texture(dv.d, t);
    // This test does not turn blending on, so the modulated colour reaches the target with its own
    // alpha. With a single texel, the texture coordinates have no influence on the result.
    dv.tquad(0, 0, 2, 1, 0, 0, 1, 1, 0x80FE8001);
    // 255*128/255 = 128, 128*254/255 = 127.498 -> 127, 255*128/255 = 128, 64*1/255 -> 0
    EXPECT_EQ(dv.px(0, 0), 0x807F8000u);
    soft9_texture_release(t);
}

// ---- formats and sampling -------------------------------------------------

TEST(Soft9Texture, FormatsExpandByReplication) {
    struct Case {
        Soft9Format f;
        uint32_t texel, want;
    };
    // The high bits of a narrow channel are repeated in the low bits. For 0x8410 the 5-bit red is
    // 16, giving 16<<3 | 16>>2 = 0x84, and the 6-bit green is 32, giving 32<<2 | 32>>4 = 0x82.
    // Full scale therefore becomes exactly 0xFF. The luminance byte goes to all three colours, and
    // the X format reads as opaque.
    const Case cases[] = {
        {SOFT9_FMT_R5G6B5, 0xF800, 0xFFFF0000},       {SOFT9_FMT_R5G6B5, 0x07E0, 0xFF00FF00},
        {SOFT9_FMT_R5G6B5, 0x8410, 0xFF848284},       {SOFT9_FMT_A4R4G4B4, 0x8F0F, 0x88FF00FF},
        {SOFT9_FMT_A8L8, 0x80C0, 0x80C0C0C0},         {SOFT9_FMT_X8R8G8B8, 0x12345678, 0xFF345678},
        {SOFT9_FMT_A8R8G8B8, 0x12345678, 0x12345678},
    };
    for (const Case& c : cases) {
        Dev dv(1, 1);
        Soft9Texture* t = dv.texture(1, 1, c.f, {c.texel});
        soft9_set_texture(dv.d, t);
        dv.tquad(0, 0, 1, 1, 0, 0, 1, 1);
        EXPECT_EQ(dv.px(0, 0), c.want) << std::hex << c.texel;
        // Locking gives back the texture's own format.
        Soft9Locked lk;
        ASSERT_EQ(soft9_texture_lock(t, &lk, true), SOFT9_OK);
        uint32_t stored =
            (c.f == SOFT9_FMT_A8R8G8B8 || c.f == SOFT9_FMT_X8R8G8B8) ? *(uint32_t*)lk.bits : *(uint16_t*)lk.bits;
        soft9_texture_unlock(t);
        // The X format is the exception: its unused top byte comes back as 0xFF whatever was
        // written, so 0x12345678 is read as 0xFF345678.
        EXPECT_EQ(stored, c.f == SOFT9_FMT_X8R8G8B8 ? (c.texel | 0xFF000000u) : c.texel);
        soft9_texture_release(t);
    }
}

TEST(Soft9Texture, WrapAndClampAddressing) {
    const uint32_t A = 0xFFFF0000, B = 0xFF0000FF;
    struct Case {
        Soft9Address mode;
        float u0, u1;
        std::vector<uint32_t> want;
    };
    // Two texels over six pixels. With u from -1 to 2 the pixel centres have u = -0.75, -0.25,
    // 0.25, 0.75 and so on. Wrapping turns -0.75 into 0.25, which is texel A; clamping sends both
    // negative values to A, and 0.25 is A anyway, hence three of each.
    const Case cases[] = {
        {SOFT9_ADDRESS_WRAP, 0, 3, {A, B, A, B, A, B}},
        {SOFT9_ADDRESS_WRAP, -1, 2, {A, B, A, B, A, B}},
        {SOFT9_ADDRESS_CLAMP, -1, 2, {A, A, A, B, B, B}},
        {SOFT9_ADDRESS_CLAMP, 1, 0, {B, B, B, A, A, A}},  // mirrored
    };
    for (bool fast : {true, false})
        for (const Case& c : cases) {
            Dev dv(6, 1);
            soft9_set_fast_paths(dv.d, fast);
            Soft9Texture* t = dv.texture(2, 1, SOFT9_FMT_A8R8G8B8, {A, B});
            soft9_set_texture(dv.d, t);
            soft9_set_sampler_state(dv.d, SOFT9_SAMP_ADDRESS_U, c.mode);
            dv.tquad(0, 0, 6, 1, c.u0, 0, c.u1, 1);
            EXPECT_EQ(dv.all(), c.want) << c.u0 << ".." << c.u1 << " fast=" << fast;
            soft9_texture_release(t);
        }
}

TEST(Soft9Texture, LinearSamplingUsesEightBitWeights) {
    for (bool fast : {true, false}) {
        Dev dv(4, 1);
        soft9_set_fast_paths(dv.d, fast);
        Soft9Texture* t = dv.texture(2, 1, SOFT9_FMT_A8R8G8B8, {0xFF000000, 0xFFFFFFFF});
        soft9_set_texture(dv.d, t);
        // With wrapping, the outermost pixels would mix in the texel from the opposite end and
        // would not come out as pure black and white.
        soft9_set_sampler_state(dv.d, SOFT9_SAMP_ADDRESS_U, SOFT9_ADDRESS_CLAMP);
        // The magnification filter is the one that counts here, as two texels are spread over four
        // pixels.
        soft9_set_sampler_state(dv.d, SOFT9_SAMP_MAG_FILTER, SOFT9_FILTER_LINEAR);
        dv.tquad(0, 0, 4, 1, 0, 0, 1, 1);
        // The pixel centres fall at texel positions -0.25, 0.25, 0.75 and 1.25, counted from the
        // centre of the first texel. The inner two weigh white by 64/256 and 192/256: 63.75 rounds
        // to 0x40 and 191.25 to 0xBF. The outer two are clamped to a single texel.
        EXPECT_EQ(dv.all(), (std::vector<uint32_t>{0xFF000000, 0xFF404040, 0xFFBFBFBF, 0xFFFFFFFF})) << fast;
        soft9_texture_release(t);
    }
}

TEST(Soft9Texture, SizesAndPowerOfTwoDevices) {
    Dev plain(1, 1), pow2(1, 1, SOFT9_CAP_POW2_ONLY);
    Soft9Texture* t = nullptr;
    EXPECT_EQ(soft9_texture_create(plain.d, 3, 5, 0, SOFT9_FMT_R5G6B5, SOFT9_POOL_MANAGED, &t), SOFT9_OK);
    soft9_texture_release(t);
    EXPECT_EQ(soft9_texture_create(pow2.d, 3, 5, 0, SOFT9_FMT_R5G6B5, SOFT9_POOL_MANAGED, &t), SOFT9_INVALID_CALL);
    // t still held the released pointer before this call, so a refused creation has to set the
    // output to null and not just leave it alone.
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(soft9_texture_create(pow2.d, 4, 8, 0, SOFT9_FMT_R5G6B5, SOFT9_POOL_MANAGED, &t), SOFT9_OK);
    soft9_texture_release(t);
    // Zero, negative and one past the limit are refused even on a device without the power-of-two
    // restriction.
    for (int bad : {0, -1, SOFT9_MAX_TEXTURE_SIZE + 1})
        EXPECT_EQ(soft9_texture_create(plain.d, bad, 4, 0, SOFT9_FMT_A8R8G8B8, SOFT9_POOL_MANAGED, &t),
                  SOFT9_INVALID_CALL);
    // The same size and format rules do not cover targets: a format that can be sampled is not
    // necessarily one that can be drawn into, and A8L8 is refused here.
    EXPECT_EQ(soft9_texture_create(plain.d, 4, 4, SOFT9_USAGE_RENDERTARGET, SOFT9_FMT_A8L8, SOFT9_POOL_DEFAULT, &t),
              SOFT9_INVALID_CALL);
}

// ---- stencil, alpha test, write mask --------------------------------------

TEST(Soft9Stencil, AlphaTestedShapeBecomesAClipMask) {
    Dev dv(4, 1);
    dv.clear(0xFF000000);
    // The mask is told apart by value 1 against 0, so the stencil must be 0 everywhere before the
    // first pass.
    soft9_clear(dv.d, SOFT9_CLEAR_STENCIL, 0, 0);
    // Write the mask where the texture's alpha is above 0, without colour.
    Soft9Texture* t = dv.texture(4, 1, SOFT9_FMT_A8R8G8B8, {0x00FFFFFF, 0xFFFFFFFF, 0x01FFFFFF, 0x00FFFFFF});
    soft9_set_texture(dv.d, t);
    soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_ENABLE, 1);
    soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_FUNC, SOFT9_CMP_ALWAYS);
    soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_REF, 1);
    soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_PASS, SOFT9_STENCIL_REPLACE);
    // A pixel that fails the alpha test must leave the stencil untouched. The test is strictly
    // greater than 0, so alpha 0x01 passes and the four texels leave the mask 0, 1, 1, 0.
    soft9_set_render_state(dv.d, SOFT9_RS_ALPHA_TEST_ENABLE, 1);
    soft9_set_render_state(dv.d, SOFT9_RS_ALPHA_FUNC, SOFT9_CMP_GREATER);
    soft9_set_render_state(dv.d, SOFT9_RS_ALPHA_REF, 0);
    soft9_set_render_state(dv.d, SOFT9_RS_COLOR_WRITE, 0);
    dv.tquad(0, 0, 4, 1, 0, 0, 1, 1);
    // With the colour mask at 0, the first pass may change only the stencil.
    EXPECT_EQ(dv.all(), std::vector<uint32_t>(4, 0xFF000000));
    // Clip to it.
    soft9_set_texture(dv.d, nullptr);
    soft9_set_render_state(dv.d, SOFT9_RS_ALPHA_TEST_ENABLE, 0);
    soft9_set_render_state(dv.d, SOFT9_RS_COLOR_WRITE, 0xF);
    // The reference value is still 1 from the first pass, so only marked pixels pass. KEEP stops
    // this draw from altering the mask.
    soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_FUNC, SOFT9_CMP_EQUAL);
    soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_PASS, SOFT9_STENCIL_KEEP);
    dv.quad(0, 0, 4, 1, 0xFFFF0000);
    EXPECT_EQ(dv.all(), (std::vector<uint32_t>{0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFF000000}));
    soft9_texture_release(t);
}

TEST(Soft9Stencil, WriteMaskKeepsChannelsLeftOut) {
    Dev dv(1, 1);
    dv.clear(0x11223344);
    soft9_set_render_state(dv.d, SOFT9_RS_COLOR_WRITE, 1 | 4);  // red and blue
    dv.quad(0, 0, 1, 1, 0xAABBCCDD);
    // Red 0xBB and blue 0xDD come from the quad, while alpha 0x11 and green 0x33 stay as they were
    // cleared.
    EXPECT_EQ(dv.px(0, 0), 0x11BB33DDu);
}

// ---- render targets -------------------------------------------------------

TEST(Soft9Target, DrawnTargetReadsBackAsTexture) {
    Dev dv(4, 4);
    dv.clear(0xFF000000);
    Soft9Texture* rt = nullptr;
    ASSERT_EQ(soft9_texture_create(dv.d, 2, 2, SOFT9_USAGE_RENDERTARGET, SOFT9_FMT_A8R8G8B8, SOFT9_POOL_DEFAULT, &rt),
              SOFT9_OK);
    ASSERT_EQ(soft9_set_render_target(dv.d, rt), SOFT9_OK);
    // The target is now 2 x 2, so the projection must follow, or the quads below would be scaled
    // for the 4 x 4 back buffer.
    dv.pixel_space(2, 2);
    dv.quad(0, 0, 1, 2, 0xFF00FF00);
    dv.quad(1, 0, 2, 2, 0x80FF0000);
    // Sampling the target while drawing into it is refused.
    soft9_set_texture(dv.d, rt);
    // Even an empty draw with no vertices gets the error, so the conflict between texture and
    // target is checked before the count can end the call early.
    EXPECT_EQ(soft9_draw_up(dv.d, SOFT9_TRIANGLEFAN, 0, nullptr, SOFT9_FVF_TEXTURED), SOFT9_INVALID_CALL);
    Soft9TexVertex v[4] = {};
    EXPECT_EQ(soft9_draw_up(dv.d, SOFT9_TRIANGLEFAN, 2, v, SOFT9_FVF_TEXTURED), SOFT9_INVALID_CALL);
    // Going back to the back buffer ends the conflict. The texture bound above stays bound and is
    // what the next quad samples.
    ASSERT_EQ(soft9_set_render_target(dv.d, nullptr), SOFT9_OK);
    dv.pixel_space(4, 4);
    // Two texels over two pixels in each direction, so each target pixel is copied once. Blending
    // is off, which is why the 0x80 alpha arrives unchanged at (2, 2).
    dv.tquad(1, 1, 3, 3, 0, 0, 1, 1);
    EXPECT_EQ(dv.px(1, 1), 0xFF00FF00u);
    EXPECT_EQ(dv.px(2, 2), 0x80FF0000u);
    EXPECT_EQ(dv.px(0, 0), 0xFF000000u);
    EXPECT_EQ(dv.px(3, 3), 0xFF000000u);

    // A 5-6-5 target keeps 5-6-5 precision.
    Soft9Texture* rt565 = nullptr;
    ASSERT_EQ(soft9_texture_create(dv.d, 1, 1, SOFT9_USAGE_RENDERTARGET, SOFT9_FMT_R5G6B5, SOFT9_POOL_DEFAULT, &rt565),
              SOFT9_OK);
    soft9_set_render_target(dv.d, rt565);
    soft9_clear(dv.d, SOFT9_CLEAR_TARGET, 0xFF123456, 0);
    Soft9Locked lk;
    ASSERT_EQ(soft9_texture_lock(rt565, &lk, true), SOFT9_OK);
    // The clear colour is cut down by dropping low bits: 0x12>>3 = 2, 0x34>>2 = 13 and 0x56>>3 =
    // 10, packed as 0x11AA. The pixel is read directly as 16 bits because read_px assumes 32-bit
    // pixels.
    EXPECT_EQ(*(const uint16_t*)lk.bits, (uint16_t)((0x12 >> 3) << 11 | (0x34 >> 2) << 5 | (0x56 >> 3)));
    soft9_texture_unlock(rt565);
    soft9_set_render_target(dv.d, nullptr);
    soft9_texture_release(rt565);
    soft9_texture_release(rt);
}

TEST(Soft9Target, ViewportLimitsDrawingAndClear) {
    Dev dv(6, 6);
    dv.clear(0);
    // Origin (2, 2), size 2 x 2, depth range 0 to 1. The clear asks for the whole target but must
    // fill just this part, giving the box {2, 2, 4, 4} with exclusive right and bottom edges.
    Soft9Viewport vp = {2, 2, 2, 2, 0, 1};
    soft9_set_viewport(dv.d, &vp);
    soft9_clear(dv.d, SOFT9_CLEAR_TARGET, 0xFFFFFFFF, 0);
    EXPECT_EQ(covered_box(dv.all(), 6, 6, 0), (std::vector<int>{2, 2, 4, 4}));
}

// ---- fast paths agree with the general path --------------------------------

TEST(Soft9FastPath, RectangleDrawsMatchGeneralTriangles) {
    std::vector<uint32_t> tex(4 * 3);
    // Alpha runs through 0, 0x40, 0x80 and 0xC0 across the columns, so blending sees transparent
    // and partly covered texels. The grey part reaches at most 11 * 0x15 = 0xE7 and cannot spill
    // into alpha.
    for (size_t i = 0; i < tex.size(); i++)
        tex[i] = (uint32_t)(0x40 * (i % 4)) << 24 | (uint32_t)(i * 0x151515);
    // Runs one fixed sequence on a given device. States carry over from step to step, such as the
    // clamp mode that holds until the end, and the shapes overlap, so the order is part of the
    // test.
    auto scene = [&](Dev& dv) {
        dv.clear(0xFF203040);
        Soft9Texture* t = dv.texture(4, 3, SOFT9_FMT_A8R8G8B8, tex);
        dv.blend(false);
        dv.quad(1, 1, 9, 5, 0xFF102030);
        dv.blend(true);
        dv.quad(3.3f, 2.7f, 14.2f, 11.9f, 0x80FF8000);
        soft9_set_texture(dv.d, t);
        dv.tquad(0, 6, 4, 9, 0, 0, 1, 1);                // 1:1
        dv.tquad(5, 6, 13, 12, 0, 0, 2, 2, 0xC0FFFF80);  // repeated, tinted
        dv.tquad(12, 0, 16, 3, 1, 0, 0, 1);              // mirrored
        soft9_set_sampler_state(dv.d, SOFT9_SAMP_ADDRESS_U, SOFT9_ADDRESS_CLAMP);
        dv.tquad(0, 12, 10, 15, 0, 0, 2.5f, 1);  // last column stretched
        dv.blend(true, SOFT9_BLEND_SRCALPHA, SOFT9_BLEND_ONE);
        dv.tquad(9, 12, 16, 16, 0, 0, 1, 1);  // additive
        // Two triangles TL-TR-BR, TL-BR-BL of a list.
        uint32_t c = 0x60FFFFFF;
        // The same rectangle as a list of two separate triangles that repeat the diagonal corners.
        // This checks that six vertices in this arrangement match the general path as well as a
        // fan does.
        Soft9TexVertex l[6] = {{2, 2, 1, c, 0, 0}, {6, 2, 1, c, 1, 0}, {6, 5, 1, c, 1, 1},
                               {2, 2, 1, c, 0, 0}, {6, 5, 1, c, 1, 1}, {2, 5, 1, c, 0, 1}};
        dv.blend(true);
        soft9_draw_up(dv.d, SOFT9_TRIANGLELIST, 2, l, SOFT9_FVF_TEXTURED);
        soft9_set_texture(dv.d, nullptr);
        soft9_texture_release(t);
    };
    Dev fast(16, 16), slow(16, 16);
    // Only this device is switched over; the other keeps the setting it was created with.
    soft9_set_fast_paths(slow.d, false);
    scene(fast);
    scene(slow);
    EXPECT_TRUE(pixels_match(slow.all(), fast.all(), 16));
}

// A quad handed over whole takes the short ways only where they give the
// fan's pixels: corners in either order, 1:1 texels, clipped, mirrored,
// stretched, off the target, turned or sheared matrices, corners that are
// not a rectangle, different depths, a corner that is not a number.
TEST(Soft9FastPath, QuadsMatchTheGeneralFan) {
    std::vector<uint32_t> tex(8 * 4);
    for (size_t i = 0; i < tex.size(); i++)
        tex[i] = (uint32_t)(0x30 * (i % 6)) << 24 | (uint32_t)(i * 0x0B1D29);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Quad {
        const char* what;
        Soft9TexVertex q[4];
    };
    // Builds the four corners in the same order as Dev::tquad. Later cases start from such a
    // rectangle and disturb a single property, so that a failure points at that property.
    auto rect = [](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t c) {
        Quad r{};
        Soft9TexVertex v[4] = {
            {x0, y0, 1, c, u0, v0}, {x1, y0, 1, c, u1, v0}, {x1, y1, 1, c, u1, v1}, {x0, y1, 1, c, u0, v1}};
        std::memcpy(r.q, v, sizeof v);
        return r;
    };
    std::vector<Quad> quads;
    auto add = [&](const char* what, Quad q) {
        q.what = what;
        quads.push_back(q);
    };
    add("1:1", rect(2, 1, 10, 5, 0, 0, 1, 1, 0xFFFFFFFF));
    // On the 8 x 4 texture, u from 0.25 to 0.75 covers texels 2 to 5 and v from 0.5 to 1 covers
    // rows 2 and 3. That is 4 x 2 texels on 4 x 2 pixels, still one to one.
    add("1:1 tinted, part of the texture", rect(3, 7, 7, 9, 0.25f, 0.5f, 0.75f, 1, 0x9080FF40));
    add("1:1 cut by the left and top edges", rect(-3, -2, 5, 2, 0, 0, 1, 1, 0xC0FFFFFF));
    add("1:1 cut by the right and bottom edges", rect(12, 13, 20, 17, 0, 0, 1, 1, 0x70FF00FF));
    add("wholly off the target", rect(30, 2, 38, 6, 0, 0, 1, 1, 0xFFFFFFFF));
    add("one column", rect(1, 10, 2, 14, 0.5f, 0, 0.625f, 1, 0xA0FFFFFF));
    add("mirrored", rect(4, 10, 12, 14, 1, 0, 0, 1, 0xFFFFFFFF));
    add("stretched", rect(0, 9, 16, 16, 0, 0, 1, 1, 0xFFFFFFFF));
    add("half-pixel corners", rect(2.5f, 3.5f, 10.5f, 7.5f, 0, 0, 1, 1, 0xFFFFFFFF));
    add("texels beyond the texture", rect(5, 2, 13, 6, 0.5f, 0, 1.5f, 1, 0xFFFFFFFF));
    Quad v = rect(6, 4, 14, 8, 0, 0, 1, 1, 0xE0FFFFFF);
    // Leaves the order top left, bottom left, bottom right, top right: the same area and texels
    // with the opposite winding.
    std::swap(v.q[1], v.q[3]);  // corners down the left edge first
    add("corners in the other order", v);
    Quad skew = rect(2, 2, 10, 6, 0, 0, 1, 1, 0xFFFFFFFF);
    // Moves the bottom right corner one pixel outward, so the right edge slants and the shape can
    // no longer be filled as a rectangle.
    skew.q[2].x = 11;
    add("not a rectangle", skew);
    Quad deep = rect(2, 2, 10, 6, 0, 0, 1, 1, 0xFFFFFFFF);
    deep.q[1].z = 0.5f;
    add("corners at different depths", deep);
    Quad lost = rect(2, 2, 10, 6, 0, 0, 1, 1, 0xFFFFFFFF);
    // Both top corners lose their y, so a comparison of the two for equality fails as well, since
    // NaN is not equal to itself.
    lost.q[0].y = lost.q[1].y = nan;
    add("a coordinate that is not a number", lost);
    Quad shaded = rect(1, 1, 9, 5, 0, 0, 1, 1, 0xFFFFFFFF);
    shaded.q[2].color = 0x80FF0000;
    add("colours differ per corner", shaded);
    // For row vectors this gives x' = x + y / 4, so upright edges become slanted. The next matrix
    // swaps x and y, which keeps rectangles upright but makes texture rows run down the screen.
    const float sheared[16] = {1, 0, 0, 0, 0.25f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float turned[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float* views[] = {nullptr, sheared, turned};
    for (const float* view : views)
        for (const Quad& q : quads) {
            std::vector<uint32_t> got[2];
            for (int general = 0; general < 2; general++) {
                Dev dv(16, 16);
                // Index 0 holds the whole-quad call with fast paths on, index 1 the same corners
                // as a fan with fast paths off. The second is the reference.
                soft9_set_fast_paths(dv.d, general == 0);
                if (view)
                    soft9_set_transform(dv.d, SOFT9_VIEW, view);
                dv.clear(0xFF203040);
                dv.blend(true);
                Soft9Texture* t = dv.texture(8, 4, SOFT9_FMT_A8R8G8B8, tex);
                soft9_set_texture(dv.d, t);
                // Both calls must report success for every quad in the list, including the one
                // with coordinates that are not numbers.
                EXPECT_EQ(general ? soft9_draw_up(dv.d, SOFT9_TRIANGLEFAN, 2, q.q, SOFT9_FVF_TEXTURED)
                                  : soft9_draw_quad(dv.d, q.q),
                          SOFT9_OK);
                got[general] = dv.all();
                soft9_texture_release(t);
            }
            EXPECT_TRUE(pixels_match(got[1], got[0], 16)) << q.what << (view ? " (view set)" : "");
        }
}

// A quad keeps what it works out from the states only while they stay as
// they are: every change between two quads (blending, viewport, colour
// write mask, stencil and its binding, alpha test, render target, a reset)
// is drawn as the general path draws it.
TEST(Soft9FastPath, QuadsFollowEveryStateChangeBetweenThem) {
    std::vector<uint32_t> tex(8 * 4);
    for (size_t i = 0; i < tex.size(); i++)
        tex[i] = (uint32_t)(0x28 * (i % 7)) << 24 | (uint32_t)(i * 0x0A1B2C);
    // One change of state with the label printed on failure. The lambdas capture nothing, so they
    // convert to plain function pointers and get the device and the shared target as arguments.
    struct Step {
        const char* what;
        void (*change)(Dev& dv, Soft9Texture* target);
    };
    // The steps run in this order on one device and their effects add up: each undoing step relies
    // on the one before it. Inserting or moving a step changes the states under which the later
    // quads are drawn.
    const Step steps[] = {
        {"alpha blend", [](Dev& dv, Soft9Texture*) { dv.blend(true); }},
        {"blend off", [](Dev& dv, Soft9Texture*) { dv.blend(false); }},
        {"additive blend", [](Dev& dv, Soft9Texture*) { dv.blend(true, SOFT9_BLEND_SRCALPHA, SOFT9_BLEND_ONE); }},
        {"viewport cut",
         [](Dev& dv, Soft9Texture*) {
             Soft9Viewport vp = {4, 3, 8, 8, 0, 1};
             soft9_set_viewport(dv.d, &vp);
             // Fitting the projection to the 8 x 8 viewport keeps one unit equal to one pixel; the
             // origin merely moves to (4, 3).
             dv.pixel_space(8, 8);
         }},
        {"viewport whole",
         [](Dev& dv, Soft9Texture*) {
             Soft9Viewport vp = {0, 0, 16, 16, 0, 1};
             soft9_set_viewport(dv.d, &vp);
             dv.pixel_space(16, 16);
         }},
        {"red and alpha written",
         [](Dev& dv, Soft9Texture*) { soft9_set_render_state(dv.d, SOFT9_RS_COLOR_WRITE, 9); }},
        {"all channels written",
         [](Dev& dv, Soft9Texture*) { soft9_set_render_state(dv.d, SOFT9_RS_COLOR_WRITE, 15); }},
        {"stencil that fails",
         [](Dev& dv, Soft9Texture*) {
             // The stencil is cleared to 0 and compared for equality with 1, so the test fails at
             // every pixel while the stencil is bound. The next two steps change only the binding
             // and leave these states on.
             soft9_clear(dv.d, SOFT9_CLEAR_STENCIL, 0, 0);
             soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_ENABLE, 1);
             soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_FUNC, SOFT9_CMP_EQUAL);
             soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_REF, 1);
         }},
        {"stencil unbound", [](Dev& dv, Soft9Texture*) { soft9_set_depth_stencil(dv.d, false); }},
        {"stencil bound again", [](Dev& dv, Soft9Texture*) { soft9_set_depth_stencil(dv.d, true); }},
        {"stencil off", [](Dev& dv, Soft9Texture*) { soft9_set_render_state(dv.d, SOFT9_RS_STENCIL_ENABLE, 0); }},
        {"alpha test",
         [](Dev& dv, Soft9Texture*) {
             soft9_set_render_state(dv.d, SOFT9_RS_ALPHA_TEST_ENABLE, 1);
             soft9_set_render_state(dv.d, SOFT9_RS_ALPHA_FUNC, SOFT9_CMP_GREATER);
             soft9_set_render_state(dv.d, SOFT9_RS_ALPHA_REF, 0x60);
         }},
        {"alpha test off", [](Dev& dv, Soft9Texture*) { soft9_set_render_state(dv.d, SOFT9_RS_ALPHA_TEST_ENABLE, 0); }},
        {"render target", [](Dev& dv, Soft9Texture* target) { soft9_set_render_target(dv.d, target); }},
        {"back buffer again", [](Dev& dv, Soft9Texture*) { soft9_set_render_target(dv.d, nullptr); }},
        {"bound render target released",
         [](Dev& dv, Soft9Texture*) {
             Soft9Texture* gone = nullptr;
             ASSERT_EQ(soft9_texture_create(dv.d, 16, 16, SOFT9_USAGE_RENDERTARGET, SOFT9_FMT_A8R8G8B8,
                                            SOFT9_POOL_DEFAULT, &gone),
                       SOFT9_OK);
             soft9_set_render_target(dv.d, gone);
             Soft9TexVertex q[4] = {{0, 0, 1, 0xFFFFFFFF, 0, 0},
                                    {4, 0, 1, 0xFFFFFFFF, 1, 0},
                                    {4, 4, 1, 0xFFFFFFFF, 1, 1},
                                    {0, 4, 1, 0xFFFFFFFF, 0, 1}};
             // Drawing once while the new target is bound makes the device work out its states for
             // it. The release that follows must not leave the next quad relying on those results.
             EXPECT_EQ(soft9_draw_quad(dv.d, q), SOFT9_OK);
             soft9_texture_release(gone);
         }},
        {"reset", [](Dev& dv, Soft9Texture*) { soft9_device_reset(dv.d, 16, 16); }},
    };
    std::vector<uint32_t> got[2][std::size(steps)], target_px[2];
    for (int general = 0; general < 2; general++) {
        Dev dv(16, 16);
        soft9_set_fast_paths(dv.d, general == 0);
        Soft9Texture* t = dv.texture(8, 4, SOFT9_FMT_A8R8G8B8, tex);
        Soft9Texture* target =
            dv.texture(16, 16, SOFT9_FMT_A8R8G8B8, std::vector<uint32_t>(256, 0xFF102030), SOFT9_USAGE_RENDERTARGET);
        dv.clear(0xFF203040);
        for (size_t k = 0; k < std::size(steps); k++) {
            steps[k].change(dv, target);
            // Bound again after every change, so the quad is textured whatever the step did to the
            // device.
            soft9_set_texture(dv.d, t);
            // Places the quads on a grid with a step of 3 pixels, four to a row: k = 5 gives (3,
            // 3). Quads are 8 x 4, so neighbours overlap and the fourth in a row is cut by the
            // right edge.
            float x = (float)(k % 4) * 3, y = (float)(k / 4) * 3;
            Soft9TexVertex q[4] = {{x, y, 1, 0xE0FFFFFF, 0, 0},
                                   {x + 8, y, 1, 0xE0FFFFFF, 1, 0},
                                   {x + 8, y + 4, 1, 0xE0FFFFFF, 1, 1},
                                   {x, y + 4, 1, 0xE0FFFFFF, 0, 1}};
            EXPECT_EQ(soft9_draw_quad(dv.d, q), SOFT9_OK);
            // Taken after each step so that a mismatch names the change that caused it. This is
            // the back buffer even while another target is bound; what was drawn into that one is
            // compared through target_px.
            got[general][k] = dv.all();
        }
        target_px[general] = read_all(target);
        soft9_set_texture(dv.d, nullptr);
        soft9_texture_release(t);
        soft9_texture_release(target);
    }
    for (size_t k = 0; k < std::size(steps); k++)
        EXPECT_TRUE(pixels_match(got[1][k], got[0][k], 16)) << "after " << steps[k].what;
    EXPECT_TRUE(pixels_match(target_px[1], target_px[0], 16)) << "render target";
}

// ---- device life ----------------------------------------------------------

TEST(Soft9Device, LostDeviceIgnoresDrawsUntilReset) {
    Dev dv(4, 4);
    dv.clear(0xFF000000);
    soft9_device_simulate_loss(dv.d);
    EXPECT_EQ(soft9_device_test_cooperative_level(dv.d), SOFT9_DEVICE_NOT_RESET);
    // The helper asserts SOFT9_OK, so drawing on a lost device counts as success although no pixel
    // changes. The read that follows also shows that the back buffer can still be locked.
    dv.quad(0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(dv.px(0, 0), 0xFF000000u);
    auto sink = [](void*, const uint32_t*, int, int, int, const int*, int) { return true; };
    EXPECT_EQ(soft9_present(dv.d, 0, 0, 4, 4, sink, nullptr), SOFT9_DEVICE_LOST);
    // A reset brings the device back and may change its size at the same time.
    EXPECT_EQ(soft9_device_reset(dv.d, 8, 2), SOFT9_OK);
    EXPECT_EQ(soft9_device_test_cooperative_level(dv.d), SOFT9_OK);
    int w, h;
    soft9_device_size(dv.d, &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 2);
}

TEST(Soft9Device, PresentCutsTheRectangleToTheBuffer) {
    Dev dv(4, 3);
    struct Seen {
        std::vector<int> rect;
        int w = 0, h = 0, pitch = 0;
        int calls = 0;
    } seen;
    // The callback captures nothing, so its results travel through the user pointer. The
    // rectangles are copied at once, four integers each, and are not kept by pointer.
    auto sink = [](void* u, const uint32_t*, int w, int h, int pitch, const int* r, int n) {
        Seen* s = (Seen*)u;
        s->calls++;
        s->w = w;
        s->h = h;
        s->pitch = pitch;
        s->rect.assign(r, r + 4 * n);
        return true;
    };
    EXPECT_EQ(soft9_present(dv.d, -2, -1, 5, 10, sink, &seen), SOFT9_OK);
    // x runs from -2 to -2 + 5 = 3 and y from -1 to 9. Cut to the 4 x 3 buffer, that leaves 0 to 3
    // in both directions.
    EXPECT_EQ(seen.rect, (std::vector<int>{0, 0, 3, 3}));
    EXPECT_EQ(seen.w, 4);
    // This pitch counts pixels, 4 for a row of four, unlike the pitch of a lock, which counts
    // bytes.
    EXPECT_EQ(seen.pitch, 4);
    // Starts at the right edge of the buffer, so nothing remains after the cut. The call still
    // succeeds but skips the callback, and the count stays at 1.
    EXPECT_EQ(soft9_present(dv.d, 4, 0, 2, 2, sink, &seen), SOFT9_OK);
    EXPECT_EQ(seen.calls, 1);  // nothing left to show
}

TEST(Soft9Device, TexturesOutlivingTheirDeviceAreInert) {
    // Created directly and not through Dev, because the device has to be destroyed halfway while
    // its texture lives on.
    Soft9Device* d = soft9_device_create(2, 2, 0);
    Soft9Texture* t = nullptr;
    ASSERT_EQ(soft9_texture_create(d, 2, 2, SOFT9_USAGE_RENDERTARGET, SOFT9_FMT_A8R8G8B8, SOFT9_POOL_DEFAULT, &t),
              SOFT9_OK);
    soft9_device_destroy(d);
    Soft9Device* d2 = soft9_device_create(2, 2, 0);
    // The texture must be refused by a second device of the same size, and releasing it afterwards
    // must still work without the device that made it.
    EXPECT_EQ(soft9_set_render_target(d2, t), SOFT9_INVALID_CALL);
    soft9_texture_release(t);
    soft9_device_destroy(d2);
}

}  // namespace
