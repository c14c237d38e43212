// The same scenes drawn by both back ends must agree pixel for pixel within a
// small tolerance (7-bit colours reach 8 bits by replication in one and by
// v/127 in the other; blending rounds differently).
//
// Documented differences, left out of the scenes: fill_rect in mode 3
// (OpenGL blends it like mode 1); polygons over 2048 points (OpenGL draws
// nothing); the textured polygon (OpenGL filters it bilinearly); repeating a
// bitmap whose size is not a power of two (OpenGL repeats the whole
// power-of-two texture); glyphs of 0x8000 fonts (OpenGL blends them by
// colour); the alpha channel of the target (OpenGL adds alpha up).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "host/soft9/soft9.h"
#include "platform/render/soft/soft.h"
#include "support/bitmap_compare.h"

namespace {

// Draws every scene twice, first through the software device and then through an OpenGL window,
// and compares the 32-bit pixels read back. A scene is a callback that calls the shared renderer,
// so the same calls reach whichever back end was set up last. draw_soft starts the software side,
// draws, copies the back buffer out and shuts down; only then does the test open the GL window,
// draw and read again. Both sides work on this 24 x 16 canvas at a DPI factor of 1, so logical and
// device pixels coincide.
constexpr int kW = 24, kH = 16;

// A 4 x 4 bitmap of format 0x8888: texel (x, y) red 60 x, green 60 y, with
// alpha falling to the right.
struct Coded : GlBitmap {
    // The colour changes along both axes and alpha along x, so a swapped axis, a missing mirror or
    // a wrong clamp alters the result. Texel (3, 1) is 0x4BB43C28: alpha 75, red 180, green 60,
    // blue 40.
    Coded() : GlBitmap(4, 4, PIXMAP_8888) {
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                argb()[y * 4 + x] = (255u - 60u * x) << 24 | (60u * x) << 16 | (60u * y) << 8 | 40u;
    }
};

// A bitmap whose sides are not powers of two (its texture is larger), as
// most skin pieces are.
struct CodedOdd : GlBitmap {
    // The step is 40 here because six texels must stay within 8 bits: 40 x 5 is 200, where a step
    // of 60 would reach 300 and spill into the next channel.
    CodedOdd() : GlBitmap(6, 6, PIXMAP_8888) {
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 6; x++)
                argb()[y * 6 + x] = (255u - 40u * x) << 24 | (40u * x) << 16 | (40u * y) << 8 | 40u;
    }
};

struct Solid565 : GlBitmap {
    Solid565(int w, int h, int scale = 0) : GlBitmap(w, h, PIXMAP_565, scale) {
        // Each channel is masked to its width before it is shifted: 5 bits of red, 6 of green.
        // Texel (1, 1) is 5 << 11 | 9 << 5 | 7, or 0x2927; red wraps at x = 7, where 35 & 31 gives
        // 3.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                words()[y * w + x] = (uint16_t)(((x * 5) & 31) << 11 | ((y * 9) & 63) << 5 | 7);
    }
};

struct Font {
    std::vector<uint8_t> blob;
    // Points into blob, so blob must neither be resized nor outlive its use here, and a Font must
    // not be copied.
    FONTDATA* f;
    Font() : blob(sizeof(FONTDATA) + 64, 0) {
        f = (FONTDATA*)blob.data();
        f->cell_width = 4;
        f->size = 4;
        f->format = FONT_8800;
        // The glyph table starts at the space character, so 'A' (65) is entry 33.
        uint8_t* g = f->glyphs['A' - 32];
        g[0] = 1, g[1] = 1, g[2] = 3, g[3] = 2, g[4] = 5;
        uint16_t cov[] = {0x0300, 0xFFFF, 0x80FF, 0xFFFF, 0x0201, 0x40FF, 0xFFFF};
        std::memcpy(blob.data() + sizeof(FONTDATA), cov, sizeof cov);
    }
    ~Font() {
        // The zeroed blob starts without this hook, so it runs only if drawing set it. Scenes keep
        // the Font local, which releases the texture while its back end is still up.
        if (f->texture_free)
            f->texture_free(f->texture);
    }
};

void background() { g_renderer.fill_rect(0, 0, kW, kH, 0x20302010); }

struct Scene {
    const char* name;
    // Called once per back end. Bitmaps and fonts are therefore made inside the callback, so
    // nothing tied to one back end reaches the other.
    std::function<void()> draw;
};

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> s = {
        {"fills and modes",
         [] {
             background();
             g_renderer.fill_rect(1, 1, 6, 5, 0x207F0000);
             g_renderer.fill_rect(4, 3, 8, 6, 0x50007F40);   // alpha 16
             g_renderer.fill_rect(10, 2, 6, 6, 0xA0202020);  // additive
             g_renderer.fill_rect(2, 10, 5, 4, 0x40000000);  // nothing
             g_renderer.plot(20, 14, 0x207F7F00);
             g_renderer.invert_rect(14, 8, 8, 6);
             g_renderer.clear_rect(18, 1, 4, 3, color_make(0, 0, 100));
         }},
        {"clip and origin",
         [] {
             background();
             int clip[4] = {3, 2, 10, 9};
             render_set_clip(clip);
             render_set_origin(2, 1);
             // Reaches from -5 to 25, past the clip on each side even with the origin moved, so
             // the edges that show are those of the clip.
             g_renderer.fill_rect(-5, -5, 30, 30, 0x20400040);
             g_renderer.fill_rect(4, 4, 20, 2, 0x207F7F7F);
             g_renderer.clear_rect(0, 0, 5, 5, 0);
         }},
        {"lines",
         [] {
             background();
             g_renderer.draw_line(0, 5, 10, 5, 0x607F7F7F);  // mode 1 with full alpha: opaque
             g_renderer.draw_line(3, 0, 3, 12, 0x207F0000);
             g_renderer.draw_segment(12, 2, 22, 2, 0x40007F00 | 0x10000000);
         }},
        {"polygon",
         [] {
             background();
             // Points are x, y pairs, so the count passed is half the array's length.
             const float tri[6] = {2, 2, 14, 3, 6, 13};
             render_fill_polygon(3, tri, 0);  // colour 0: opaque black in both
             const float quad[8] = {12, 6, 22, 6, 22, 14, 12, 14};
             render_fill_polygon(4, quad, 0x507F7F00);
         }},
        {"bitmaps",
         [] {
             background();
             Coded c;
             Solid565 s(3, 2);
             Solid565 big(8, 6, 1);  // 4 x 3 logical
             g_renderer.draw_bitmap(1, 1, c.pm, 0, 0);
             g_renderer.draw_bitmap(6, 1, c.pm, 0x607F4000, BITMAP_MIRROR_X);
             g_renderer.draw_bitmap(11, 1, c.pm, 0x8C202020, BITMAP_MIRROR_Y);  // additive, tinted
             g_renderer.draw_bitmap(16, 1, s.pm, 0, 0);
             g_renderer.draw_bitmap(20, 1, big.pm, 0, 0);
             // 7 x 6 out of a 4 x 4 bitmap without clamping: columns 4 to 6 repeat texels 0 to 2.
             // The next call clamps instead.
             g_renderer.draw_bitmap_part(1, 7, c.pm, 7, 6, 0, 0);
             g_renderer.draw_bitmap_part(9, 7, c.pm, 6, 5, 0, BITMAP_CLAMP_X | BITMAP_CLAMP_Y | BITMAP_MIRROR_X);
             g_renderer.draw_bitmap_stretched(16, 7, c.pm, 8, 8, 0, 0);
         }},
        {"slices",
         [] {
             background();
             Coded c;
             g_renderer.draw_bitmap_sliced(1, 1, c.pm, 10, 4, 0, SLICE_HORIZONTAL);
             g_renderer.draw_bitmap_sliced(12, 1, c.pm, 4, 9, 0, SLICE_VERTICAL);
             g_renderer.draw_bitmap_sliced(1, 6, c.pm, 8, 8, 0, SLICE_HORIZONTAL | SLICE_VERTICAL);
             g_renderer.draw_bitmap_sliced(17, 1, c.pm, 6, 7, 0, SLICE_CLAMP_Y);
             // Smaller than the 4 x 4 bitmap both ways, while the slices above keep or enlarge its
             // sides.
             g_renderer.draw_bitmap_sliced(17, 9, c.pm, 3, 1, 0, SLICE_HORIZONTAL);
         }},
        {"slices of a bitmap that is not a power of two",
         [] {
             background();
             CodedOdd c;
             g_renderer.draw_bitmap_sliced(1, 1, c.pm, 10, 10, 0, SLICE_HORIZONTAL | SLICE_VERTICAL);
             g_renderer.draw_bitmap_sliced(12, 1, c.pm, 6, 12, 0, SLICE_VERTICAL);
             g_renderer.draw_bitmap_sliced(12, 13, c.pm, 10, 3, 0, SLICE_HORIZONTAL);
         }},
        {"glyphs and transform",
         [] {
             background();
             Font font;
             int x = 1;
             // Each glyph starts where the returned advance puts it, so a wrong advance also
             // shifts the glyphs after it.
             for (COLOR col : {0x207F7F7Fu, 0x607F0000u, 0x9F007F00u})
                 x += g_renderer.draw_glyph(x, 2, font.f, 'A', col);
             // Two rows of three: x' = 2x + 4 and y' = 2y + 6. The 3 x 2 rectangle below lands on
             // (4, 6) to (10, 10).
             const float m[6] = {2, 0, 4, 0, 2, 6};
             g_renderer.set_transform(m);
             g_renderer.fill_rect(0, 0, 3, 2, 0x20007F7F);
             const float id[6] = {1, 0, 0, 0, 1, 0};
             g_renderer.set_transform(id);
         }},
        {"mask",
         [] {
             background();
             g_renderer.mask_begin();
             g_renderer.fill_rect(2, 2, 12, 10, 0x607F7F7F);
             // The second fill cuts a hole into the first, so the wide fill after mask_clip can
             // show only in the ring left over. The last fill lies outside that ring and appears
             // only if mask_off took effect.
             g_renderer.mask_value(0);
             g_renderer.fill_rect(5, 5, 4, 4, 0x607F7F7F);
             g_renderer.mask_end();
             g_renderer.mask_clip();
             g_renderer.fill_rect(0, 0, kW, kH, 0x207F4000);
             g_renderer.mask_off();
             g_renderer.fill_rect(20, 0, 2, 2, 0x2000007F);
         }},
        {"target",
         [] {
             GlBitmap t(16, 12, PIXMAP_8888, 1);
             g_renderer.target_create(t.pm);
             background();
             g_renderer.target_begin(t.pm);
             g_renderer.fill_rect(0, 0, 8, 6, 0x2000207F);
             // The stripe and the off-centre block make the target uneven both ways, so a copy
             // drawn upside down is noticed.
             g_renderer.fill_rect(0, 0, 8, 1, 0x207F0000);
             g_renderer.fill_rect(5, 2, 2, 3, 0x207F7F00);
             g_renderer.target_end(t.pm);
             int lim[4] = {0, 0, kW, kH};
             render_set_clip_limit(lim);
             g_renderer.draw_bitmap(2, 3, t.pm, 0, 0);
             g_renderer.draw_bitmap(12, 3, t.pm, 0, BITMAP_MIRROR_Y);
         }},
    };
    return s;
}

std::vector<uint32_t> draw_soft(const Scene& s) {
    d3d9_shutdown();
    display_set_dpi_scale(1.0f);
    // These checks are EXPECT, not ASSERT, because ASSERT returns without a value and this
    // function returns one.
    EXPECT_TRUE(d3d9_init(1.0f));
    NATIVEWINDOW w{};
    w.width = kW;
    w.height = kH;
    EXPECT_TRUE(render_begin_window(&w));
    int lim[4] = {0, 0, kW, kH};
    render_set_clip_limit(lim);
    s.draw();
    std::vector<uint32_t> out((size_t)kW * kH);
    Soft9Locked lk;
    Soft9Texture* bb = soft9_device_back_buffer(d3d9_device());
    EXPECT_EQ(soft9_texture_lock(bb, &lk, true), SOFT9_OK);
    // Copied row by row since the pitch may exceed the 96 bytes of a row, and before the shutdown,
    // since the locked bits belong to the device.
    for (int y = 0; y < kH; y++)
        std::memcpy(out.data() + (size_t)y * kW, (const uint8_t*)lk.bits + (size_t)y * lk.pitch, kW * 4);
    soft9_texture_unlock(bb);
    d3d9_shutdown();
    return out;
}

TEST_F(GlFixture, BothBackEndsDrawTheSameScenes) {
    for (const Scene& s : scenes()) {
        std::vector<uint32_t> soft = draw_soft(s);
        ASSERT_TRUE(open(kW, kH));
        begin();
        s.draw();
        std::vector<uint32_t> gpu = pixels(0, 0, kW, kH);
        close();
        // EXPECT lets the remaining scenes run after a mismatch; the name tells which one
        // differed.
        EXPECT_TRUE(pixels_match(soft, gpu, kW, 3, true)) << s.name;
    }
}

}  // namespace
