// Colour shades and the generated quarter images.
#include <gtest/gtest.h>

#include "platform/colour.h"

namespace {

TEST(Colour, BrightenTable) {
    struct Case {
        COLOR c;
        int delta;
        COLOR want;
    };
    const Case cases[] = {
        {0x00000000, 10, 0x000A0A0A},  {0x00FFFFFF, 10, 0x00FFFFFF}, {0x00FFFFFF, -300, 0x00010101},
        {0xE5102030, -16, 0xE5011020}, {0x40FF0080, 1, 0x40FF0181},
    };
    for (const Case& c : cases)
        EXPECT_EQ(color_brighten(c.c, c.delta), c.want) << std::hex << c.c << " " << c.delta;
}

TEST(Colour, MultiplyTable) {
    struct Case {
        COLOR a, b, want;
    };
    const Case cases[] = {
        {0x007F7F7F, 0x007F7F7F, 0x007E7E7E},  // 127 * 127 >> 7 = 126
        {0x00000000, 0x00000000, 0x00010001},  // red and blue at least 1, green may be 0
        {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF},  // held at 255
        {0x3F000000, 0x3F000000, 0x3E010001},  // 63 * 63 >> 6 = 62
        {0x40000000, 0x80000000, 0xC0010001},  // modes ORed, alphas 0
        {0x20804020, 0x20408010, 0x10404004},
    };
    for (const Case& c : cases)
        EXPECT_EQ(color_multiply(c.a, c.b), c.want) << std::hex << c.a << " * " << c.b;
}

uint32_t pixel(const PIXMAP* p, int x, int y) { return ((const uint32_t*)p->data())[y * p->width + x]; }

TEST(Colour, DiscQuadrantAtEachScale) {
    for (int s : {0, 1}) {
        PIXMAP* p = bitmap_make_disc(16, 8.0f, 255, 0, 0, s);
        ASSERT_NE(p, nullptr);
        int n = 8 << s;
        EXPECT_EQ(p->format, PIXMAP_8888);
        EXPECT_EQ(p->width, n);
        EXPECT_EQ(p->height, n);
        EXPECT_EQ(p->scale, s);
        EXPECT_EQ(p->logical_width(), 8);
        EXPECT_EQ(pixel(p, n - 1, n - 1), 0xFFFFFFFFu);   // next to the centre: opaque level 255
        EXPECT_EQ(pixel(p, 0, 0), 0u);                    // about 11.3 away: transparent
        EXPECT_EQ(pixel(p, n - 1, 0), 0u);                // r = 8.06: just outside, no soft edge
        EXPECT_EQ(pixel(p, n - 1, 1 << s), 0xFFFFFFFFu);  // r = 7.07: inside
        bitmap_free_generated(p);
    }
}

TEST(Colour, DiscFadeAndSoftEdge) {
    PIXMAP* p = bitmap_make_disc(20, 8.0f, 200, 1, 1, 0);  // n = 10
    ASSERT_NE(p, nullptr);
    // Centre region (r < 0.3 R): grey 0, opaque.
    EXPECT_EQ(pixel(p, 9, 9), 0xFF000000u);
    // r = sqrt(2^2 + 8^2) = 8.246: soft rim, grey = alpha = trunc(200 * 0.754).
    uint32_t rim = pixel(p, 8, 2);
    EXPECT_EQ(rim >> 24, 150u);
    EXPECT_EQ(rim & 0xFF, 150u);
    bitmap_free_generated(p);
}

TEST(Colour, GlowAndRings) {
    PIXMAP* g = bitmap_make_glow(20, 6.0f, 0, 0, 0);  // n = 10
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(pixel(g, 4, 9), 0xFEFEFEFEu);  // r = sqrt(36 + 1): trunc(exp(-0.5 * 0.0069) * 255)
    EXPECT_EQ(pixel(g, 4, 4), 0x0B0B0B0Bu);  // r = 8.49: trunc(exp(-0.5 * 2.49^2) * 255) = 11
    bitmap_free_generated(g);
    PIXMAP* at = bitmap_make_glow(20, 5.0f, 0, 0, 0);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(pixel(at, 7, 6), 0xFFFFFFFFu);  // dx 3, dy 4: exactly R away, opaque and white
    bitmap_free_generated(at);
    PIXMAP* g2 = bitmap_make_glow(40, 6.0f, 1, 0, 0);  // n = 20
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(pixel(g2, 19, 19) >> 24, 255u);  // inside, inner opaque
    EXPECT_EQ(pixel(g2, 0, 0) >> 24, 0u);      // far outside, transparent
    bitmap_free_generated(g2);

    struct Case {
        int fill_in, fill_out;
        uint32_t inside, ring, outside;
    };
    const Case cases[] = {
        {0, 0, 0x00000000, 0xFFFFFFFF, 0x00000000},
        {1, 0, 0xFF000000, 0xFFFFFFFF, 0x00000000},
        {0, 1, 0x00000000, 0xFFFFFFFF, 0xFF000000},
    };
    for (const Case& c : cases) {
        PIXMAP* r = bitmap_make_ring(40, 10.0f, 4.0f, c.fill_in, c.fill_out, 1, 0);  // n = 20, ring 8..12
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(pixel(r, 19, 19), c.inside);  // r = 1.4
        EXPECT_EQ(pixel(r, 10, 19), c.ring);    // r = 10.05
        EXPECT_EQ(pixel(r, 0, 0), c.outside);   // r = 28
        bitmap_free_generated(r);
    }
    PIXMAP* f = bitmap_make_ring_filled(40, 10.0f, 4.0f, 0.5f, 0, 1, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pixel(f, 19, 19), 0xFF7F7F7Fu);  // centre: level 0.5 of 255, opaque
    EXPECT_EQ(pixel(f, 10, 19), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(f, 0, 0), 0u);
    bitmap_free_generated(f);
}

TEST(Colour, RasterTables) {
    raster_tables_init();
    EXPECT_EQ(raster_ramp32(0, 31), 31);
    EXPECT_EQ(raster_ramp32(7, 31), 0);
    EXPECT_EQ(raster_ramp64(3, 63), 63 * 4 / 7);
    EXPECT_EQ(raster_circle(2048), 4096);
    EXPECT_EQ(raster_circle(0), 0);
    EXPECT_EQ(raster_coverage(0, 64), 16);  // flat edge through the middle: half covered
    EXPECT_EQ(raster_coverage(200, 0), 0);
}

}  // namespace
