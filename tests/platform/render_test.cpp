// The RENDERER record on the software device: colour decoding, clip
// arithmetic, slices, masks, targets, limits and present.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/soft9/soft9.h"
#include "platform/render/renderer.h"
#include "platform/render/soft/soft.h"
#include "platform/shell/native_window.h"
#include "support/test_bitmap.h"

namespace {

// Rectangles handed to the present hook, each kept as x, y, w, h. They add up over calls, so a
// test that presents more than once clears the list in between.
struct Presented {
    std::vector<std::vector<int>> rects;
};
// The hook is a plain function with no context argument, so it finds the running test's record
// through this pointer. It is null outside a test, and capture then records nothing.
Presented* g_presented = nullptr;

// Unpacks the n rectangles from a flat array of four ints each and reports success. The pixels are
// ignored: the present tests check only which areas are shown.
bool capture(NATIVEWINDOW*, const uint32_t*, int, int, int, const int* r, int n) {
    if (g_presented)
        for (int i = 0; i < n; i++)
            g_presented->rects.push_back({r[i * 4], r[i * 4 + 1], r[i * 4 + 2], r[i * 4 + 3]});
    return true;
}

using Bitmap = TestBitmap;

// Gives each test a fresh software device at scale 1 with no special caps, and helpers that draw
// through g_renderer and read the result back from the back buffer. A usual test calls begin,
// fills a known background, draws, then compares pixels. TearDown resets the global hook, caps and
// scale so that nothing carries over to the next test.
class Render : public ::testing::Test {
protected:
    NATIVEWINDOW win{};
    Presented presented;

    void SetUp() override { start(1.0f, 0); }
    void TearDown() override {
        d3d9_shutdown();
        d3d9_set_present_hook(nullptr);
        d3d9_set_device_caps(0);
        display_set_dpi_scale(1.0f);
        // The record is a member of the fixture and dies with it, so the global pointer must not
        // outlive the test.
        g_presented = nullptr;
    }
    // Remakes the device, and may be called again inside a test to change scale or caps. The old
    // device is shut down first, and caps and scale are set before d3d9_init so that the new
    // device is made under them. A failed ASSERT leaves only this helper, not the calling test.
    void start(float dpi, unsigned caps) {
        d3d9_shutdown();
        d3d9_set_device_caps(caps);
        display_set_dpi_scale(dpi);
        ASSERT_TRUE(d3d9_init(dpi));
        d3d9_set_present_hook(capture);
        g_presented = &presented;
    }
    // Sets the window up for drawing and limits the clip to all of it. Calling it again starts
    // another frame, possibly of another size, which the table tests do for each case.
    void begin(int w, int h) {
        win.width = w;
        win.height = h;
        ASSERT_TRUE(render_begin_window(&win));
        int lim[4] = {0, 0, w, h};
        render_set_clip_limit(lim);
    }
    // Reads one back buffer pixel as 0xAARRGGBB. Coordinates are device pixels, not toolkit units:
    // at scale 2 a 10 x 8 window is read over 20 x 16. The pitch counts bytes, so the row offset
    // is added to a byte pointer before x indexes whole pixels.
    uint32_t px(int x, int y) {
        Soft9Locked lk;
        Soft9Texture* bb = soft9_device_back_buffer(d3d9_device());
        EXPECT_EQ(soft9_texture_lock(bb, &lk, true), SOFT9_OK);
        uint32_t v = ((const uint32_t*)((const uint8_t*)lk.bits + y * lk.pitch))[x];
        soft9_texture_unlock(bb);
        return v;
    }
    std::vector<uint32_t> row(int y, int w) {
        std::vector<uint32_t> r;
        for (int x = 0; x < w; x++)
            r.push_back(px(x, y));
        return r;
    }
    // The rectangle is far larger than any surface used here, so the clip alone decides what is
    // painted. That makes it both a background fill and a probe of the current clip or mask.
    void fill(COLOR c) { g_renderer.fill_rect(-1000, -1000, 4000, 4000, c); }
};

// ---- COLOR ----------------------------------------------------------------

TEST(RenderColor, DecodeTablePerSlotClass) {
    // The same colour word decodes differently by where it is used: for a fill, for a bitmap with
    // or without alpha, or for a glyph.
    enum Class { FILL, BITMAP_ALPHA, BITMAP_OPAQUE, GLYPH_ALPHA };
    struct Case {
        COLOR c;
        Class k;
        uint32_t want;
    };
    // The top two bits are the mode and the next six the alpha, where 32 or more means full.
    // Colour channels have 7 bits, widened to 8: 0x40 is 64 of 127, which gives 129 or 0x81. For
    // 0x1F, alpha 31 becomes 124 of 127, which gives 249 or 0xF9.
    const Case cases[] = {
        {0x00000000, FILL, 0x00000000},           // opaque black (alpha unused in mode 0)
        {0x00000000, BITMAP_ALPHA, 0xFFFFFFFF},   // untinted
        {0x80000000, BITMAP_OPAQUE, 0xFFFFFFFF},  // untinted whatever the mode
        {0x40000000, FILL, 0x00000000},           // mode 1, alpha 0: transparent
        {0x20FFFFFF, FILL, 0xFFFFFFFF},           // full alpha, bytes above 127 count as 127
        {0x1F7F7F7F, FILL, 0xF9FFFFFF},           // alpha bits 31 -> 124 of 127
        {0x00404040, BITMAP_ALPHA, 0xFF818181},   // mode 0, alpha 0 on an alpha bitmap: full
        {0x00404040, BITMAP_OPAQUE, 0x00818181},  // ... not on one without alpha
        {0x00404040, GLYPH_ALPHA, 0xFF818181},   {0x41010203, FILL, 0x08020406},  // mode bits never reach alpha
    };
    for (const Case& c : cases) {
        // The second argument is true for the two bitmap classes, where a zero colour means
        // untinted white instead of black. The third is true where the source has alpha, and there
        // mode 0 with alpha 0 counts as full.
        uint32_t got =
            d3d9_decode_color(c.c, c.k != FILL && c.k != GLYPH_ALPHA, c.k == BITMAP_ALPHA || c.k == GLYPH_ALPHA);
        EXPECT_EQ(got, c.want) << std::hex << c.c << " class " << c.k << " got " << got;
    }
}

TEST_F(Render, ColourZeroAndModeOneAlphaZeroPerSlot) {
    begin(8, 4);
    fill(0x20404040);  // mid grey, opaque
    const uint32_t grey = 0xFF818181;
    g_renderer.fill_rect(0, 0, 1, 1, 0);  // opaque black
    EXPECT_EQ(px(0, 0) & 0xFFFFFF, 0u);
    g_renderer.fill_rect(1, 0, 1, 1, 0x40000000);  // leaves the target
    EXPECT_EQ(px(1, 0), grey);
    Bitmap a(1, 1, PIXMAP_8888);
    a.argb()[0] = 0x80FF0000;                           // half-transparent red
    g_renderer.draw_bitmap(2, 0, a.pm, 0x40000000, 0);  // untinted, blended by its own alpha
    // Alpha is blended with the same factors as colour. Red is 255 * 128/255 + 129 * 127/255 = 192
    // (0xC0), green and blue keep 129 * 127/255 = 64 (0x40), and alpha is 128 * 128/255 + 127 =
    // 191 (0xBF).
    EXPECT_EQ(px(2, 0), 0xBFC04040u);
    g_renderer.draw_bitmap(3, 0, a.pm, 0, 0);  // mode 0 alpha 0 on 8888: still its own alpha
    EXPECT_EQ(px(3, 0), 0xBFC04040u);
    Bitmap b(1, 1, PIXMAP_565);
    b.words()[0] = 0xF800;
    g_renderer.draw_bitmap(4, 0, b.pm, 0x00404040, 0);  // 565 with the same word: opaque
    EXPECT_EQ(px(4, 0) >> 24, 0u);                      // no blending: the tint's alpha 0 is stored
    EXPECT_EQ(px(4, 0) & 0xFFFFFF, 0x810000u);
}

// ---- clip arithmetic ------------------------------------------------------

TEST_F(Render, ClipLimitAndClipTable) {
    begin(100, 100);
    struct Case {
        int origin[2];
        std::vector<int> limit, clip, want_limit, want_clip;
    };
    // Rectangles are x, y, w, h. The limit is cut to the 100 x 100 surface: -10 with width 50
    // becomes 0 with width 40. A clip is moved by the origin and then cut to the limit: x -5 with
    // width 20 becomes 0 with width 15. Where nothing is left the size becomes 0, never negative,
    // and the position is kept. An empty clip entry means none is set, and the clip then equals
    // the limit.
    const std::vector<Case> cases = {
        {{0, 0}, {-10, -10, 50, 50}, {}, {0, 0, 40, 40}, {0, 0, 40, 40}},
        {{0, 0}, {150, 0, 10, 10}, {}, {150, 0, 0, 10}, {150, 0, 0, 10}},
        {{0, 0}, {90, 95, 50, 50}, {}, {90, 95, 10, 5}, {90, 95, 10, 5}},
        {{5, 5}, {0, 0, 100, 100}, {0, 0, 10, 10}, {0, 0, 100, 100}, {5, 5, 10, 10}},
        {{0, 0}, {0, 0, 100, 100}, {-5, 90, 20, 20}, {0, 0, 100, 100}, {0, 90, 15, 10}},
        {{50, 50}, {10, 10, 30, 30}, {0, 0, 5, 5}, {10, 10, 30, 30}, {50, 50, 0, 0}},
        {{0, 0}, {10, 10, 30, 30}, {0, 0, 20, 20}, {10, 10, 30, 30}, {10, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        // The origin returns to zero before the limit is set, so the previous case's origin cannot
        // affect this one. The case's own origin is set afterwards and applies to its clip.
        render_set_origin(0, 0);
        render_set_clip_limit(c.limit.data());
        render_set_origin(c.origin[0], c.origin[1]);
        if (!c.clip.empty())
            render_set_clip(c.clip.data());
        EXPECT_EQ(std::vector<int>(g_renderer.clip_limit, g_renderer.clip_limit + 4), c.want_limit);
        EXPECT_EQ(std::vector<int>(g_renderer.clip, g_renderer.clip + 4), c.want_clip);
        render_reset_clip();
        EXPECT_EQ(std::vector<int>(g_renderer.clip, g_renderer.clip + 4), c.want_limit);
    }
}

TEST_F(Render, DrawingStaysInsideTheClip) {
    begin(8, 8);
    fill(0x20000000);
    int clip[4] = {2, 3, 3, 2};
    render_set_clip(clip);
    fill(0x207F7F7F);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(px(x, y) & 0xFFFFFF, (x >= 2 && x < 5 && y >= 3 && y < 5) ? 0xFFFFFFu : 0u) << x << "," << y;
}

TEST_F(Render, ClearRectClearsOnlyItsPartOfTheClip) {
    begin(8, 8);
    fill(0x207F0000);
    int clip[4] = {2, 2, 4, 4};
    render_set_clip(clip);
    // The clip was set before the origin moved and stays where it was, at 2..6 of the target,
    // while the rectangle below is shifted by 1.
    render_set_origin(1, 1);
    g_renderer.clear_rect(-1, -1, 4, 4, COLOR_TRANSPARENT);  // target 0..4: meets the clip at 2..4
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(px(x, y), (x >= 2 && x < 4 && y >= 2 && y < 4) ? 0u : 0xFFFF0000u) << x << "," << y;
}

// ---- bitmaps --------------------------------------------------------------

TEST_F(Render, DoubleDensityBitmapCoversItsLogicalBox) {
    begin(80, 50);
    fill(0x20000000);
    // The last argument is the scale: 100 x 50 texels at scale 1 make a logical box of 50 x 25.
    // Drawn at (10, 10) it ends before column 60 and row 35, so the checks take the pixels on both
    // sides of that corner.
    Bitmap b(100, 50, PIXMAP_565, 1);
    for (int i = 0; i < 100 * 50; i++)
        b.words()[i] = 0xFFFF;
    g_renderer.draw_bitmap(10, 10, b.pm, 0, 0);
    EXPECT_EQ(px(10, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px(59, 34) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px(60, 34) & 0xFFFFFF, 0u);
    EXPECT_EQ(px(59, 35) & 0xFFFFFF, 0u);
    EXPECT_EQ(px(9, 9) & 0xFFFFFF, 0u);
}

// A 4 x 4 bitmap whose texel (x, y) has red = 10 x and green = 10 y.
struct Coded : Bitmap {
    Coded() : Bitmap(4, 4, PIXMAP_8888) {
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                argb()[y * 4 + x] = 0xFF000000u | (10u * x) << 16 | (10u * y) << 8;
    }
};
// These two undo the coding of Coded, so a drawn pixel tells which texel it came from. Black also
// reads as texel (0, 0), so they cannot show whether a pixel was drawn at all.
int texel_x(uint32_t p) { return (int)((p >> 16) & 0xFF) / 10; }
int texel_y(uint32_t p) { return (int)((p >> 8) & 0xFF) / 10; }

TEST_F(Render, SliceGeometryTable) {
    struct Case {
        int mode, w, h;
        std::vector<int> xs, ys;  // texel column per pixel column, texel row per pixel row
    };
    // A sliced axis runs through the bitmap, repeats its last texel over the middle, then runs
    // back mirrored. Width 10 from 4 texels is 0..3, two more of texel 3, then 3..0. With no room
    // for both ends the mirrored end wins, so width 3 gives 2, 1, 0.
    const Case cases[] = {
        {SLICE_HORIZONTAL, 10, 4, {0, 1, 2, 3, 3, 3, 3, 2, 1, 0}, {0, 1, 2, 3}},
        {SLICE_VERTICAL, 4, 9, {0, 1, 2, 3}, {0, 1, 2, 3, 3, 3, 2, 1, 0}},
        {SLICE_HORIZONTAL | SLICE_VERTICAL, 8, 8, {0, 1, 2, 3, 3, 2, 1, 0}, {0, 1, 2, 3, 3, 2, 1, 0}},
        {0, 6, 6, {0, 1, 2, 3, 3, 3}, {0, 1, 2, 3, 0, 1}},  // clamped across, repeated down
        {SLICE_CLAMP_Y, 6, 6, {0, 1, 2, 3, 3, 3}, {0, 1, 2, 3, 3, 3}},
        {SLICE_HORIZONTAL, 3, 1, {2, 1, 0}, {0}},  // narrower than the bitmap
    };
    Coded bm;
    for (const Case& c : cases) {
        begin(12, 12);
        fill(0x20000000);
        g_renderer.draw_bitmap_sliced(1, 1, bm.pm, c.w, c.h, 0, c.mode);
        for (int i = 0; i < c.w; i++)
            EXPECT_EQ(texel_x(px(1 + i, 1)), c.xs[i]) << "mode " << c.mode << " column " << i;
        for (int j = 0; j < c.h; j++)
            EXPECT_EQ(texel_y(px(1, 1 + j)), c.ys[j]) << "mode " << c.mode << " row " << j;
        // The pixel just past each edge must still be background. The 12 x 12 surface leaves room
        // for this beside the widest case, which covers columns 1 to 10.
        EXPECT_EQ(px(1 + c.w, 1) & 0xFFFFFF, 0u) << "mode " << c.mode;
        EXPECT_EQ(px(1, 1 + c.h) & 0xFFFFFF, 0u) << "mode " << c.mode;
    }
}

TEST_F(Render, PartRepeatsClampsAndMirrors) {
    Coded bm;
    struct Case {
        int flags;
        std::vector<int> xs, ys;
    };
    // Mirroring turns the whole 6 pixel span, not each copy of the bitmap: the clamped columns 0,
    // 1, 2, 3, 3, 3 come out as 3, 3, 3, 2, 1, 0. Unclamped axes start again at texel 0 after
    // texel 3.
    const Case cases[] = {
        {0, {0, 1, 2, 3, 0, 1}, {0, 1, 2, 3, 0}},
        {BITMAP_CLAMP_X | BITMAP_CLAMP_Y, {0, 1, 2, 3, 3, 3}, {0, 1, 2, 3, 3}},
        {BITMAP_MIRROR_X | BITMAP_CLAMP_X, {3, 3, 3, 2, 1, 0}, {0, 1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        begin(8, 8);
        g_renderer.draw_bitmap_part(0, 0, bm.pm, 6, 5, 0, c.flags);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(texel_x(px(i, 0)), c.xs[i]) << "flags " << c.flags << " column " << i;
        for (int j = 0; j < 5; j++)
            EXPECT_EQ(texel_y(px(0, j)), c.ys[j]) << "flags " << c.flags << " row " << j;
    }
}

TEST_F(Render, BlendModesOfBitmapsAndFills) {
    struct Case {
        COLOR c;
        uint32_t want;
    };
    // Target grey 129 (0x40 in 7 bits); source: the fill colour.
    const Case cases[] = {
        {0x207F0000, 0xFFFF0000},  // opaque
        {0x607F0000, 0xFFFF0000},  // blend, full alpha
        {0x507F0000, 0xBFC14040},  // blend, alpha 16 -> 129/255
        {0xA0200000, 0xFFC18181},  // additive: 129 + 64
        {0xE07F3F00, 0xFF814000},  // multiply: 255 * 129, 126 * 129, 0
    };
    // Each case gets its background painted anew, since all but the opaque mode depend on what is
    // already in the target. The whole word is compared, so the alpha left in the target is
    // checked too.
    for (const Case& c : cases) {
        begin(2, 1);
        fill(0x20404040);
        g_renderer.fill_rect(0, 0, 1, 1, c.c);
        EXPECT_EQ(px(0, 0), c.want) << std::hex << c.c << " got " << px(0, 0);
    }
}

TEST_F(Render, BatchDrawsAtMost340OfMoreThan341) {
    Bitmap b(1, 1, PIXMAP_565);
    b.words()[0] = 0xFFFF;
    // 341 is the largest count drawn whole. One more and the batch is cut to 340, so 342
    // rectangles light fewer pixels than 341.
    for (int count : {341, 342, 500}) {
        begin(40, 20);
        fill(0x20000000);
        std::vector<int> rects;
        std::vector<COLOR> colors(count, 0);
        // Each rectangle gets a pixel of its own, 40 to a row, so the number of lit pixels equals
        // the number of rectangles drawn. Even 500 need only 13 of the 20 rows.
        for (int i = 0; i < count; i++)
            rects.insert(rects.end(), {i % 40, i / 40, 1, 1});
        g_renderer.draw_bitmap_batch(rects.data(), count, b.pm, colors.data(), 0);
        int drawn = 0;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 40; x++)
                drawn += (px(x, y) & 0xFFFFFF) != 0;
        EXPECT_EQ(drawn, count == 341 ? 341 : 340) << count;
    }
}

TEST_F(Render, PolygonLimits) {
    begin(16, 8);
    fill(0x20000000);
    // Two points enclose no area, and the call must leave the target as it was.
    float two[4] = {0, 0, 8, 8};
    render_fill_polygon(2, two, 0x207F7F7F);
    EXPECT_EQ(px(1, 1) & 0xFFFFFF, 0u);
    // 3000 points: the first 2048 outline the left square, the rest reach right.
    std::vector<float> pts;
    // These points go from (0, 0) to (8, 0) and on down to (8, 8). Closed, they hold pixel (6, 2).
    // If the later points at (16, 8) were used as well, the shape would also cover (12, 7), which
    // is why that pixel must stay black.
    for (int i = 0; i < 2048; i++) {
        float t = i / 2047.0f;  // along three sides of [0,8] x [0,8]
        float x = t < 0.5f ? 8 * (t * 2) : 8, y = t < 0.5f ? 0 : 8 * ((t - 0.5f) * 2);
        pts.push_back(x);
        pts.push_back(y);
    }
    pts.back() = 8;
    for (int i = 2048; i < 3000; i++) {
        pts.push_back(16);
        pts.push_back(8);
    }
    render_fill_polygon(3000, pts.data(), 0x207F7F7F);
    EXPECT_EQ(px(6, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px(12, 7) & 0xFFFFFF, 0u);
}

// ---- masks and targets ----------------------------------------------------

TEST_F(Render, MaskRestrictsLaterDrawing) {
    begin(6, 1);
    fill(0x20000000);
    // Between mask_begin and mask_end, fills change the mask and leave the colours alone.
    // mask_clip then confines drawing to the marked pixels until mask_off. Pixels 1 and 2 are
    // marked and 2 is taken out, so the large red fill reaches only pixel 1, and the blue one at 5
    // is free again.
    g_renderer.mask_begin();
    g_renderer.fill_rect(1, 0, 2, 1, 0x607F7F7F);  // writes the mask, not colour
    g_renderer.mask_value(0);
    g_renderer.fill_rect(2, 0, 1, 1, 0x607F7F7F);  // takes pixel 2 out again
    g_renderer.mask_end();
    EXPECT_EQ(row(0, 6), std::vector<uint32_t>(6, 0xFF000000));
    g_renderer.mask_clip();
    fill(0x207F0000);
    g_renderer.mask_off();
    g_renderer.fill_rect(5, 0, 1, 1, 0x2000007F);
    EXPECT_EQ(row(0, 6),
              (std::vector<uint32_t>{0xFF000000, 0xFFFF0000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF0000FF}));
}

TEST_F(Render, TargetDrawnAsBitmap) {
    Bitmap t(8, 8, PIXMAP_8888, 1);  // 4 x 4 logical
    g_renderer.target_create(t.pm);
    ASSERT_NE(t.pm->texture, nullptr);
    begin(10, 10);
    fill(0x20000000);
    g_renderer.target_begin(t.pm);
    // The clip inside a target counts its own 8 x 8 pixels, while drawing uses logical units: the
    // 2 x 4 fill below covers the left 4 x 8 pixels.
    EXPECT_EQ(std::vector<int>(g_renderer.clip, g_renderer.clip + 4), (std::vector<int>{0, 0, 8, 8}));
    g_renderer.fill_rect(0, 0, 2, 4, 0x207F0000);  // left half red
    g_renderer.target_end(t.pm);
    // target_begin had put the clip on the target, so the window's limit is set again before the
    // target is drawn into it.
    int lim[4] = {0, 0, 10, 10};
    render_set_clip_limit(lim);
    g_renderer.draw_bitmap(1, 1, t.pm, 0, 0);
    EXPECT_EQ(px(1, 1), 0xFFFF0000u);
    EXPECT_EQ(px(2, 4), 0xFFFF0000u);
    EXPECT_EQ(px(3, 1), 0xFF000000u);  // cleared part of the target: transparent
    EXPECT_EQ(px(5, 5), 0xFF000000u);
    std::vector<uint8_t> out(8 * 8 * 4);
    ASSERT_TRUE(g_renderer.read_bitmap(t.pm, out.data(), 0, PIXMAP_8888));
    // Opaque red has 255 in the first two bytes, so alpha and red come before green and blue. Byte
    // 16 is the fifth pixel of the first row, the first one right of the fill.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{255, 255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.begin() + 20), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Render, ReadBitmapOfPowerOfTwoTextureWritesOnlyItsOwnPixels) {
    // With power of two sizes only, a bitmap 3 wide needs a texture at least 4 wide. Reading back
    // must therefore skip the spare texels and pack the rows at the bitmap's own width.
    start(1.0f, SOFT9_CAP_POW2_ONLY);
    Bitmap b(3, 2, PIXMAP_565);
    for (int i = 0; i < 6; i++)
        b.words()[i] = i < 3 ? 0xF800 : 0x001F;
    std::vector<uint8_t> rgb(3 * 2 * 3);  // exactly the bitmap: ASan sees any overrun
    ASSERT_TRUE(g_renderer.read_bitmap(b.pm, rgb.data(), 0, 0));
    // Five bit channels come back shifted, not stretched: 31 becomes 248, where drawing the same
    // texel untinted gives 255.
    EXPECT_EQ(rgb, (std::vector<uint8_t>{248, 0, 0, 248, 0, 0, 248, 0, 0, 0, 0, 248, 0, 0, 248, 0, 0, 248}));
    Bitmap c(3, 3, PIXMAP_3454);
    EXPECT_FALSE(g_renderer.read_bitmap(c.pm, rgb.data(), 0, 0));  // A4R4G4B4 cannot be read back
}

TEST_F(Render, BitmapUpdateReadsOnlyTheCallersPixels) {
    begin(4, 2);
    Bitmap b(4, 2, PIXMAP_8888);
    // Only 8 bytes are supplied, in the order red, green, blue, alpha. A copy sized by the 4 x 2
    // bitmap would read 32 and run past the array.
    const uint8_t rgba[2 * 1 * 4] = {255, 0, 0, 255, 0, 0, 255, 255};  // 2 x 1: red, blue
    g_renderer.bitmap_update(b.pm, rgba, 2, 1);
    g_renderer.draw_bitmap(0, 0, b.pm, 0, 0);
    EXPECT_EQ(px(0, 0), 0xFFFF0000u);
    EXPECT_EQ(px(1, 0), 0xFF0000FFu);
}

TEST_F(Render, DeviceLossRemakesTexturesOnNextDraw) {
    Bitmap b(2, 2, PIXMAP_565);
    for (int i = 0; i < 4; i++)
        b.words()[i] = 0x07E0;
    begin(4, 4);
    g_renderer.draw_bitmap(0, 0, b.pm, 0, 0);
    EXPECT_EQ(d3d9_texture_count(), 1);
    // After the loss the bitmap's texture belongs to a device that is gone. The next begin must
    // drop it from the count and clear the bitmap's pointer, or the following draw would use a
    // dead texture. That draw makes a new one from the pixels the bitmap still holds.
    soft9_device_simulate_loss(d3d9_device());
    render_end_frame();
    begin(4, 4);  // the window set-up makes the device again
    EXPECT_EQ(d3d9_texture_count(), 0);
    EXPECT_EQ(b.pm->texture, nullptr);
    fill(0x20000000);
    g_renderer.draw_bitmap(0, 0, b.pm, 0, 0);
    EXPECT_EQ(px(1, 1), 0xFF00FF00u);
    EXPECT_EQ(d3d9_texture_count(), 1);
}

// ---- glyphs ---------------------------------------------------------------

TEST_F(Render, GlyphDrawsItsRunsAndReturnsTheAdvance) {
    // A 0x8800 font: 'A' is a 2 x 2 box at (1, 1) with the runs "XX" and ".X".
    std::vector<uint8_t> blob(sizeof(FONTDATA) + 64, 0);
    FONTDATA* f = (FONTDATA*)blob.data();
    f->cell_width = 4;
    f->size = 4;
    f->format = FONT_8800;
    f->glyphs[0][4] = 3;  // space advance
    uint8_t* g = f->glyphs['A' - 32];
    // Entries are indexed by code less 32 and hold the box's x and y, its width and height, then
    // the advance. The advance of 5 is what draw_glyph returns, whatever the width of the box.
    g[0] = 1, g[1] = 1, g[2] = 2, g[3] = 2, g[4] = 5;  // offset 0 in the coverage data
    uint16_t cov[] = {0x0200, 0xFFFF, 0xFFFF, 0x0101, 0xFFFF};
    std::memcpy(blob.data() + sizeof(FONTDATA), cov, sizeof cov);
    begin(8, 8);
    fill(0x20000000);
    EXPECT_EQ(g_renderer.draw_glyph(0, 0, f, 'A', 0x607F0000), 5);
    EXPECT_EQ(row(1, 4), (std::vector<uint32_t>{0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFF000000}));
    EXPECT_EQ(row(2, 4), (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFFFF0000, 0xFF000000}));
    EXPECT_EQ(g_renderer.draw_glyph(4, 4, f, ' ', 0x607F0000), 3);
    // 31 and 256 lie just outside the codes 32 to 255 that have entries, so they draw nothing and
    // return 0.
    EXPECT_EQ(g_renderer.draw_glyph(4, 4, f, 31, 0x607F0000), 0);
    EXPECT_EQ(g_renderer.draw_glyph(4, 4, f, 256, 0x607F0000), 0);
    EXPECT_EQ(px(5, 5), 0xFF000000u);
    // The font's memory ends with this test body, before TearDown shuts the device down, so its
    // texture is released here while f is still valid.
    if (f->texture_free)
        f->texture_free(f->texture);
    EXPECT_EQ(f->texture, nullptr);
}

// ---- present --------------------------------------------------------------

TEST(RenderRects, SubtractTable) {
    struct Case {
        std::vector<int> list;
        int capacity;
        std::vector<int> cut, want;
    };
    // What is left of a rectangle is listed as top, left, right, bottom, with empty pieces left
    // out. Cutting {2, 2, 4, 4} from a 10 x 10 square leaves full-width strips above and below,
    // and side pieces only as high as the cut.
    const Case cases[] = {
        {{0, 0, 10, 10}, 16, {2, 2, 4, 4}, {0, 0, 10, 2, 0, 2, 2, 4, 6, 2, 4, 4, 0, 6, 10, 4}},
        {{0, 0, 10, 10}, 16, {-5, -5, 20, 20}, {}},
        {{0, 0, 10, 10}, 16, {10, 0, 5, 5}, {0, 0, 10, 10}},  // touching only
        {{0, 0, 10, 10}, 16, {0, 0, 10, 3}, {0, 3, 10, 7}},
        {{0, 0, 4, 4, 10, 0, 4, 4}, 16, {2, 0, 10, 4}, {0, 0, 2, 4, 12, 0, 2, 4}},
        {{0, 0, 10, 10}, 2, {2, 2, 4, 4}, {0, 0, 10, 2, 0, 2, 2, 4}},  // pieces beyond capacity dropped
    };
    for (const Case& c : cases) {
        std::vector<int> list = c.list;
        // The result is written over the input list, which can grow, so the buffer must hold
        // `capacity` rectangles from the start. The returned count tells how many are valid.
        list.resize((size_t)c.capacity * 4);
        int n = render_rects_subtract(list.data(), (int)c.list.size() / 4, c.capacity, c.cut.data());
        EXPECT_EQ(std::vector<int>(list.begin(), list.begin() + n * 4), c.want);
    }
}

TEST_F(Render, PresentShowsTheWindowLessItsCleanRectangles) {
    begin(10, 8);
    // The clean rectangles cover the top half and the lower left quarter, which leaves only {5, 4,
    // 5, 4} to show.
    int clean[8] = {0, 0, 10, 4, 0, 4, 5, 4};
    render_present(&win, clean, 2);
    EXPECT_EQ(presented.rects, (std::vector<std::vector<int>>{{5, 4, 5, 4}}));
    presented.rects.clear();
    int all[4] = {-1, -1, 20, 20};
    render_present(&win, all, 1);
    EXPECT_TRUE(presented.rects.empty());
    render_present(&win, nullptr, 0);
    EXPECT_EQ(presented.rects, (std::vector<std::vector<int>>{{0, 0, 10, 8}}));
}

TEST_F(Render, AtDpiTwoPresentRectanglesAreDevicePixels) {
    start(2.0f, 0);
    begin(10, 8);  // 20 x 16 device pixels
    fill(0x207F7F7F);
    EXPECT_EQ(px(19, 15), 0xFFFFFFFFu);
    int clean[4] = {0, 0, 10, 4};  // top half, toolkit units
    render_present(&win, clean, 1);
    EXPECT_EQ(presented.rects, (std::vector<std::vector<int>>{{0, 8, 20, 8}}));
    // A logical 1 x 1 fill covers 2 x 2 device pixels; clip too. (Presenting
    // ended the frame: drawing needs the window set up again.)
    g_renderer.fill_rect(0, 0, 1, 1, 0x2000007F);
    EXPECT_EQ(px(0, 0), 0xFFFFFFFFu);
    begin(10, 8);
    fill(0x20000000);
    // In device pixels this clip is x 2..6 and y 2..4, which is 4 * 2 = 8 lit pixels.
    int clip[4] = {1, 1, 2, 1};
    render_set_clip(clip);
    g_renderer.fill_rect(0, 0, 10, 10, 0x207F7F7F);
    int lit = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 20; x++)
            if (px(x, y) & 0xFFFFFF) {
                lit++;
                EXPECT_TRUE(x >= 2 && x < 6 && y >= 2 && y < 4) << x << "," << y;
            }
    EXPECT_EQ(lit, 8);
}

}  // namespace
