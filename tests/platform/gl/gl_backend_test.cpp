// The OpenGL back end on EGL surfaceless: entry points, texture edge rules,
// polygon limit, render targets, clip and clear in both y directions, DPI,
// masks, program slots, updates, glyphs and the start-up hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "platform/render/gl/gl_api.h"
#include "platform/shell/shell.h"

namespace {

// ---- entry points -------------------------------------------------------------

TEST(GlEntryPoints, VersionAndExtensionsDecideWhatExists) {
    struct Version {
        const char* text;
        bool ok;
        int major, minor;
        bool es;
    };
    // Text before the number, as in "OpenGL ES 3.2", sets the ES flag and must not stop the parse.
    // For a refused text the numbers and the flag in the row are placeholders: the loop checks
    // just the return value there.
    const Version versions[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", true, 4, 5, false},
        {"OpenGL ES 3.2 Mesa 22.3.6", true, 3, 2, true},
        {"2.1 NVIDIA", true, 2, 1, false},
        {"", false, 0, 0, false},
        {"version x", false, 0, 0, false},
    };
    for (const Version& v : versions) {
        int ma = 0, mi = 0;
        bool es = false;
        EXPECT_EQ(gl_parse_version(v.text, &ma, &mi, &es), v.ok) << v.text;
        if (v.ok) {
            EXPECT_EQ((std::vector<int>{ma, mi, es}), (std::vector<int>{v.major, v.minor, v.es})) << v.text;
        }
    }
    // With null text the call has to return before it writes a result, since all three result
    // pointers are null as well.
    EXPECT_FALSE(gl_parse_version(nullptr, nullptr, nullptr, nullptr));

    struct Case {
        const char* name;
        int major, minor;
        bool es;
        const char* extensions;
        const char* want;  // null: missing
    };
    // The wanted string is the name to ask the driver for, which may differ from the name the
    // caller uses. Framebuffer objects on 2.1 come under the EXT name when just the EXT extension
    // is listed, and under the plain name from 3.0 on. For glBlitFramebufferEXT on 4.5 the listed
    // extension is taken before the core name.
    const Case cases[] = {
        {"glGenFramebuffers", 2, 1, false, "GL_ARB_texture_float", nullptr},
        {"glGenFramebuffers", 2, 1, false, "GL_EXT_framebuffer_object", "glGenFramebuffersEXT"},
        {"glGenFramebuffers", 2, 1, false, "GL_EXT_framebuffer_objectX", nullptr},  // whole names only
        {"glGenFramebuffers", 2, 1, false, "GL_ARB_framebuffer_object", "glGenFramebuffers"},
        {"glGenFramebuffers", 3, 0, false, "", "glGenFramebuffers"},
        {"glRenderbufferStorageMultisample", 2, 0, true, "", nullptr},
        {"glRenderbufferStorageMultisample", 3, 0, true, "", "glRenderbufferStorageMultisample"},
        {"glBlitFramebufferEXT", 4, 5, false, "GL_EXT_framebuffer_blit", "glBlitFramebufferEXT"},
        {"glBlitFramebufferEXT", 4, 5, false, "", "glBlitFramebuffer"},
        {"glBlitFramebufferEXT", 2, 1, false, "", nullptr},
        {"glCreateShader", 1, 5, false, "", nullptr},
        {"glCreateShader", 2, 0, true, "", "glCreateShader"},
        {"glBlendFuncSeparate", 1, 3, false, "", nullptr},
        {"glActiveTexture", 1, 3, false, "", "glActiveTexture"},
        {"glNoSuchFunction", 4, 5, false, "", nullptr},
    };
    for (const Case& c : cases) {
        const char* got = gl_entry_point_source(c.name, c.major, c.minor, c.es, c.extensions);
        // EXPECT_STREQ takes two null pointers as equal and a null against a string as different,
        // so the rows for missing functions need no branch of their own.
        EXPECT_STREQ(got, c.want) << c.name << " on " << c.major << "." << c.minor << " " << c.extensions;
    }
}

TEST(GlColor, DecodeTable) {
    struct Case {
        COLOR c;
        bool bitmap_rule, full_alpha_rule;
        float want[4];
    };
    // Colour bytes run from 0 to 127 for 0 to 1, and larger ones are held at 1. Alpha has five
    // bits below the mode bits and counts in steps of four: 0x1F is 31, and 31 * 4 = 124, so 124 /
    // 127. Bit 29 stands for full alpha, which the five bits alone can't reach.
    const Case cases[] = {
        {0x00000000, false, false, {0, 0, 0, 0}},
        {0x00000000, true, false, {1, 1, 1, 1}},   // untinted
        {0x40000000, false, true, {0, 0, 0, 0}},   // mode 1 keeps alpha 0
        {0x00000000, false, true, {0, 0, 0, 1}},   // mode 0 alpha 0: full
        {0x60FFFFFF, false, false, {1, 1, 1, 1}},  // bit 29, bytes over 127
        {0x1F000000, false, false, {0, 0, 0, 124 / 127.0f}},
        {0x40402000, false, false, {64 / 127.0f, 32 / 127.0f, 0, 0}},
    };
    for (const Case& c : cases) {
        float got[4];
        gl_decode_color(c.c, c.bitmap_rule, c.full_alpha_rule, got);
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(got[i], c.want[i]) << std::hex << c.c << " channel " << i;
    }
}

// ---- textures -----------------------------------------------------------------

TEST_F(GlFixture, TextureEdgeRulesReadBackThroughAFramebuffer) {
    ASSERT_TRUE(open(4, 4));
    begin();
    // 100 x 50 R5G6B5: red = column / 4, blue = row / 2 (5 bits each).
    GlBitmap b(100, 50, PIXMAP_565);
    // Both values stop at 24 (99 / 4 and 49 / 2), so they fit their five bits and leave green at
    // 0.
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 100; x++)
            b.words()[y * 100 + x] = (uint16_t)((x / 4) << 11 | (y / 2));
    g_renderer.bitmap_prepare(b.pm);
    // The texture has the next powers of two above 100 x 50, which leaves 28 columns and 14 rows
    // with no source pixel. The two loops after the read-back check what they hold.
    auto* t = (GlTexture*)b.pm->texture;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 128);
    EXPECT_EQ(t->height, 64);
    std::vector<uint32_t> tex(128 * 64);
    ASSERT_TRUE(gl_read_texture(t, tex.data()));
    // Widens five bits to eight by repeating the top three bits at the bottom, so that 31 becomes
    // 255 and not 248. For 24 it gives 192 | 6 = 198.
    auto expand5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
    for (int y : {0, 21, 49})
        for (int x : {0, 57, 99, 100, 127}) {
            int sx = x < 100 ? x : 99;  // columns past the bitmap repeat its last one
            uint32_t want = 0xFF000000u | expand5(sx / 4) << 16 | expand5(y / 2);
            EXPECT_EQ(tex[y * 128 + x], want) << x << "," << y;
        }
    // Rows past the bitmap are not repeated as the columns are: they stay transparent black, also
    // in the columns to the right of the bitmap.
    for (int y : {50, 63})
        for (int x : {0, 99, 127})
            EXPECT_EQ(tex[y * 128 + x], 0u) << "below the bitmap " << x << "," << y;

    // Per-format texel conversion (one texel each).
    struct Case {
        uint16_t format;
        uint32_t texel;
        uint32_t want;
    };
    // In the 3-4-5-4 row the other two channels scale the same way: red 8 of 15 becomes 136 (0x88)
    // and blue 1 of 15 becomes 17 (0x11).
    const Case cases[] = {
        {PIXMAP_8888, 0x80C04020, 0x80C04020},
        {PIXMAP_3454, 0xFFFF, 0xFFFFFFFF},
        {PIXMAP_3454, (uint32_t)(3 << 13 | 8 << 9 | 16 << 4 | 1), 0x6D888411},  // a 3 -> 109, g 16 -> 132
        {PIXMAP_565, 0x07E0, 0xFF00FF00},
        {PIXMAP_0888, 0x001F, 0xFF0000FF},  // read as R5G6B5
    };
    for (const Case& c : cases) {
        GlBitmap one(1, 1, c.format);
        // For the two-byte formats this copies the first two bytes of the 32-bit texel, which are
        // its low half on a little-endian machine.
        std::memcpy(one.pm->data(), &c.texel, pixmap_bytes_per_pixel(c.format) == 4 ? 4 : 2);
        g_renderer.bitmap_prepare(one.pm);
        std::vector<uint32_t> out(1);
        ASSERT_TRUE(gl_read_texture((GlTexture*)one.pm->texture, out.data()));
        EXPECT_EQ(out[0], c.want) << std::hex << "format " << c.format << " got " << out[0];
    }
}

TEST_F(GlFixture, PolygonOf2049PointsDrawsNothing) {
    ASSERT_TRUE(open(16, 16));
    begin();
    for (int count : {2048, 2049}) {
        // Painting black again on each pass keeps the white of the 2048-point polygon from
        // standing in for the one that must not draw.
        fill(0x20000000);
        std::vector<float> pts;
        // The points run along the top edge to (16, 0), then down the right edge to (16, 16).
        // Closed back to (0, 0), they cover the half above the diagonal, where the probe at (12,
        // 3) lies.
        for (int i = 0; i < count; i++) {  // a fan around the 16 x 16 square
            float t = (float)i / (float)(count - 1);
            pts.push_back(t < 0.5f ? 16 * t * 2 : 16);
            pts.push_back(t < 0.5f ? 0 : 16 * (t - 0.5f) * 2);
        }
        render_fill_polygon(count, pts.data(), 0x207F7F7F);
        EXPECT_EQ(px(12, 3) & 0xFFFFFF, count == 2048 ? 0xFFFFFFu : 0u) << count;
    }
}

TEST_F(GlFixture, RenderTargetDrawnAsBitmapHasItsFirstRowOnTop) {
    ASSERT_TRUE(open(8, 8));
    GlBitmap t(8, 8, PIXMAP_8888, 1);  // 4 x 4 logical
    begin();
    g_renderer.target_create(t.pm);
    ASSERT_NE(t.pm->texture, nullptr);
    fill(0x20000000);
    g_renderer.target_begin(t.pm);
    g_renderer.fill_rect(0, 0, 4, 1, 0x207F0000);               // top logical row red
    g_renderer.clear_rect(-2, 3, 9, 9, color_make(0, 127, 0));  // bottom row green: clear keeps the target's y
    int clip[4] = {2, 1, 2, 2};
    render_set_clip(clip);
    g_renderer.fill_rect(0, 0, 4, 4, 0x2000007F);  // blue only in the clip (rows 1-2, columns 2-3)
    g_renderer.target_end(t.pm);
    // The last clip was the 2 x 2 one meant for the target. The limit now spans the whole window,
    // so that all of the 4 x 4 picture can show.
    int lim[4] = {0, 0, 8, 8};
    render_set_clip_limit(lim);
    g_renderer.draw_bitmap(1, 1, t.pm, 0, 0);
    const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, K = 0xFF000000;
    // The 8 x 8 pixels of the target land on 4 x 4 window pixels, since its scale is 1. Drawn at
    // (1, 1) they end at 4, so (0, 0) and (5, 5) keep the background. An upside-down target would
    // have green in the first row here.
    EXPECT_EQ(pixels(1, 1, 4, 4), (std::vector<uint32_t>{R, R, R, R, K, K, B, B, K, K, B, B, G, G, G, G}));
    EXPECT_EQ(px(0, 0), K);
    EXPECT_EQ(px(5, 5), K);
}

TEST_F(GlFixture, ClearRectClearsOnlyItsPartOfTheClipInWindowRows) {
    ASSERT_TRUE(open(8, 6));  // not square: a row count taken from the wrong end shows
    begin();
    fill(0x207F0000);
    // The clip is set before the origin moves and is not shifted by it: it stays at x 2..6, y 1..4
    // in the window, while the cleared rectangle does move by (1, 1).
    int clip[4] = {2, 1, 4, 3};
    render_set_clip(clip);
    render_set_origin(1, 1);
    g_renderer.clear_rect(-1, -1, 4, 4, COLOR_TRANSPARENT);  // target 0..4: meets the clip at x 2..4, y 1..4
    // OpenGL counts scissor rows from the bottom, so y 1..4 of a 6-row window starts at 6 - 4 = 2.
    // Comparing the whole picture shows a missed flip as well as a clear that spills out of the
    // clip.
    std::vector<uint32_t> all = pixels(0, 0, 8, 6);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(all[y * 8 + x], (x >= 2 && x < 4 && y >= 1 && y < 4) ? 0u : 0xFFFF0000u) << x << "," << y;
}

TEST_F(GlFixture, AtDpiTwoThePictureFillsTheWindow) {
    ASSERT_TRUE(open(10, 8, 2.0f));
    begin();
    fill(0x20000000);
    g_renderer.fill_rect(0, 0, 10, 1, 0x207F0000);  // top logical row
    // At scale 2 this clip covers device columns 2 to 5 and rows 4 to 5, the white block expected
    // below.
    int clip[4] = {1, 2, 2, 1};
    render_set_clip(clip);
    g_renderer.fill_rect(0, 0, 10, 10, 0x207F7F7F);
    std::vector<uint32_t> all = pixels(0, 0, 20, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 20; x++) {
            uint32_t want = y < 2 ? 0xFFFF0000 : (x >= 2 && x < 6 && y >= 4 && y < 6) ? 0xFFFFFFFF : 0xFF000000;
            EXPECT_EQ(all[y * 20 + x], want) << x << "," << y;
        }
    // The present shows the same picture, top row first.
    render_present(&win, nullptr, 0);
    const uint32_t* img = nullptr;
    int iw = 0, ih = 0;
    ASSERT_TRUE(host_headless_image(win.handle, &img, &iw, &ih));
    // The size has to be right before the comparison, which reads iw * ih pixels through the
    // returned pointer.
    ASSERT_EQ(iw, 20);
    ASSERT_EQ(ih, 16);
    EXPECT_EQ(std::vector<uint32_t>(img, img + iw * ih), all);
}

TEST_F(GlFixture, MaskRestrictsLaterDrawing) {
    ASSERT_TRUE(open(6, 1));
    begin();
    fill(0x20000000);
    // Until mask_end, drawing marks the mask and leaves the colours alone. The first rectangle
    // marks pixels 1 and 2, and the one drawn after mask_value(0) unmarks 2, so pixel 1 is left to
    // take the red fill.
    g_renderer.mask_begin();
    g_renderer.fill_rect(1, 0, 2, 1, 0x607F7F7F);
    g_renderer.mask_value(0);
    g_renderer.fill_rect(2, 0, 1, 1, 0x607F7F7F);
    g_renderer.fill_rect(4, 0, 1, 1, 0x40000000);  // alpha 0: discarded, writes no mask
    g_renderer.mask_end();
    EXPECT_EQ(row(0, 6), std::vector<uint32_t>(6, 0xFF000000));
    g_renderer.mask_clip();
    fill(0x207F0000);
    // With the mask off, pixel 5, which was never marked, can be drawn again.
    g_renderer.mask_off();
    g_renderer.fill_rect(5, 0, 1, 1, 0x2000007F);
    EXPECT_EQ(row(0, 6),
              (std::vector<uint32_t>{0xFF000000, 0xFFFF0000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF0000FF}));
}

// ---- program slots ------------------------------------------------------------

TEST_F(GlFixture, ProgramSlotsCompileSetUniformsAndDrawFans) {
    ASSERT_TRUE(open(8, 8));
    begin();
    fill(0x20000000);
    EXPECT_EQ(g_renderer.program_create(nullptr, nullptr), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(g_renderer.program_create(nullptr, "void main() { gl_FragColor = nosuch; }"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("does not compile"), std::string::npos);

    // applyProjection is declared here without a body. The back end supplies it when it builds the
    // program, so a vertex shader can work in window coordinates.
    const char* vs =
        "attribute vec2 position; attribute vec4 rgba; varying vec4 v; vec4 applyProjection(vec2 p);"
        "void main() { v = rgba; gl_Position = applyProjection(position); }";
    RenderProgram* fan = g_renderer.program_create(vs, "varying vec4 v; void main() { gl_FragColor = v; }");
    ASSERT_NE(fan, nullptr);
    // The linker picks the attribute locations, so they are asked for by name. A missing one is
    // -1, which would make the fan draw meaningless, hence the asserts.
    int loc[2] = {g_renderer.program_attribute(fan, "position"), g_renderer.program_attribute(fan, "rgba")};
    ASSERT_GE(loc[0], 0);
    ASSERT_GE(loc[1], 0);
    EXPECT_EQ(g_renderer.program_attribute(nullptr, "rgba"), -1);
    EXPECT_EQ(g_renderer.program_uniform(fan, "nosuch"), -1);
    const int sizes[2] = {2, 4};
    // Four corners of six floats each: x and y, then green as r, g, b, a. This layout has to match
    // the sizes {2, 4}, and the corners go round the square so that a fan fills it.
    const float quad[4 * 6] = {2, 2, 0, 1, 0, 1, 6, 2, 0, 1, 0, 1, 6, 6, 0, 1, 0, 1, 2, 6, 0, 1, 0, 1};
    g_renderer.program_use(fan);
    g_renderer.draw_attribute_fan(quad, loc, sizes, 2, 4);
    g_renderer.program_use(nullptr);
    g_renderer.fill_rect(0, 0, 1, 1, 0x207F0000);  // the built-in programs work again
    EXPECT_EQ(px(3, 3), 0xFF00FF00u);
    EXPECT_EQ(px(6, 6), 0xFF000000u);
    EXPECT_EQ(px(0, 0), 0xFFFF0000u);

    // A uniform set with a count of 5, or by a name the program lacks, changes nothing.
    RenderProgram* tint = g_renderer.program_create(nullptr, "uniform vec4 tint; void main() { gl_FragColor = tint; }");
    ASSERT_NE(tint, nullptr);
    const float red[4] = {1, 0, 0, 1}, green[5] = {0, 1, 0, 1, 1};
    // The values are set while the program is not in use, and must still hold when it is. Red goes
    // in first, so a refused later call shows as a row that is still red.
    g_renderer.program_set_vector(tint, "tint", red, 4);
    g_renderer.program_set_vector(tint, "tint", green, 5);
    g_renderer.program_set_vector(tint, "nosuch", green, 4);
    g_renderer.program_use(tint);
    g_renderer.fill_rect(0, 7, 8, 1, 0);  // built-in draws use the program in use
    g_renderer.program_use(nullptr);
    EXPECT_EQ(row(7, 8), std::vector<uint32_t>(8, 0xFFFF0000));
    g_renderer.program_free(tint);
    g_renderer.program_use(tint);  // a freed handle counts as none
    g_renderer.fill_rect(0, 7, 1, 1, 0x2000007F);
    EXPECT_EQ(px(0, 7), 0xFF0000FFu);
    g_renderer.program_free(fan);
}

TEST_F(GlFixture, BitmapUpdateReplacesTheTopLeftPixels) {
    ASSERT_TRUE(open(4, 2));
    begin();
    fill(0x20000000);
    GlBitmap b(4, 2, PIXMAP_8888);
    const uint8_t rgba[2 * 4] = {255, 0, 0, 255, 0, 0, 255, 255};  // 2 x 1: red, blue
    // The input bytes are in the order r, g, b, a, whereas the pixels read back as 0xAARRGGBB. No
    // bitmap_prepare comes before this call, so the update must cope with a bitmap this test has
    // not drawn yet.
    g_renderer.bitmap_update(b.pm, rgba, 2, 1);
    g_renderer.bitmap_update(b.pm, rgba, 5, 1);  // wider than the texture: nothing
    g_renderer.draw_bitmap(0, 0, b.pm, 0, 0);
    EXPECT_EQ(row(0, 3), (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFF000000}));
    GlBitmap c(2, 2, PIXMAP_565);
    testing::internal::CaptureStdout();
    g_renderer.bitmap_update(c.pm, rgba, 2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GLES: Unsupported texture format when updating bitmap\n");
}

TEST_F(GlFixture, GlyphDrawsItsRunsAndReturnsTheAdvance) {
    std::vector<uint8_t> blob(sizeof(FONTDATA) + 64, 0);
    FONTDATA* f = (FONTDATA*)blob.data();
    f->cell_width = 4;
    f->size = 4;
    f->format = FONT_8800;
    f->glyphs[0][4] = 3;
    uint8_t* g = f->glyphs['A' - 32];
    // In order: box offset x and y, box width and height, advance. The row offset after them stays
    // 0, so the rows start right behind the glyph table, where the coverage data is copied.
    g[0] = 1, g[1] = 1, g[2] = 2, g[3] = 2, g[4] = 5;
    // Each row starts with a header holding the texel count in the high byte and the first column
    // in the low byte. 0x0200 is two texels from column 0, and 0x0101 is one texel at column 1.
    // With the box offset of 1 they land on window columns 1 and 2, then on column 2.
    uint16_t cov[] = {0x0200, 0xFFFF, 0xFFFF, 0x0101, 0xFFFF};
    std::memcpy(blob.data() + sizeof(FONTDATA), cov, sizeof cov);
    ASSERT_TRUE(open(8, 8));
    begin();
    fill(0x20000000);
    EXPECT_EQ(g_renderer.draw_glyph(0, 0, f, 'A', 0x607F0000), 5);
    EXPECT_EQ(pixels(0, 1, 4, 2), (std::vector<uint32_t>{0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFF000000, 0xFF000000,
                                                         0xFF000000, 0xFFFF0000, 0xFF000000}));
    // A blank draws nothing but still advances. Codes 31 and 256 lie just outside the table, which
    // covers 32 to 255, and give no advance.
    EXPECT_EQ(g_renderer.draw_glyph(4, 4, f, ' ', 0x607F0000), 3);
    EXPECT_EQ(g_renderer.draw_glyph(4, 4, f, 31, 0x607F0000), 0);
    EXPECT_EQ(g_renderer.draw_glyph(4, 4, f, 256, 0x607F0000), 0);
    EXPECT_EQ(px(5, 5), 0xFF000000u);
    ASSERT_NE(f->texture_free, nullptr);
    // The texture must go while the font data is still there, since freeing it also clears the
    // font's pointer. The blob is a local and is gone before the fixture's teardown.
    f->texture_free(f->texture);
    EXPECT_EQ(f->texture, nullptr);
}

// ---- start-up -------------------------------------------------------------------

TEST_F(GlFixture, StartUpWithTheOpenGlSelectorGivesEveryWindowAContext) {
    shell_hooks() = ShellHooks{};
    // Hooks, back end and DPI all have to be in place before platform_init, because the hidden
    // window gets its context in there.
    shell_install_platform_hooks();
    gl_install_shell_hooks();
    render_set_backend(RENDER_BACKEND_OPENGL);
    host_headless_set_dpi(192.0f);  // DPI scale 2
    ASSERT_TRUE(platform_init());
    EXPECT_NE(shell_hidden_window()->gl_context, nullptr);
    NATIVEWINDOW* w = native_window_create("gl", 0, 0, 6, 4);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w->gl_renderer, nullptr);
    // One context belongs to the hidden window and one to the new window. Destroying the window
    // leaves one, and the shutdown drops the last.
    EXPECT_EQ(host_gl_context_count(), 2);
    ASSERT_TRUE(render_begin_window(w));
    int lim[4] = {0, 0, 6, 4};
    render_set_clip_limit(lim);
    g_renderer.fill_rect(0, 0, 6, 4, 0x207F7F7F);
    g_renderer.fill_rect(0, 3, 6, 1, 0x2000007F);
    render_end_frame();
    render_present(w, nullptr, 0);
    const uint32_t* img = nullptr;
    int iw = 0, ih = 0;
    ASSERT_TRUE(host_headless_image(w->handle, &img, &iw, &ih));
    ASSERT_EQ(iw, 12);
    ASSERT_EQ(ih, 8);
    // The logical last row, 3, becomes device rows 6 and 7. Row 5 is therefore the last white one,
    // and 11 is the last of 12 columns. The alpha byte is masked off, as just the colours matter
    // here.
    EXPECT_EQ(img[0] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img[5 * 12 + 11] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img[7 * 12 + 11] & 0xFFFFFF, 0x0000FFu);  // the last logical row at the bottom
    native_window_destroy(w);
    EXPECT_EQ(host_gl_context_count(), 1);
    platform_shutdown();
    EXPECT_EQ(host_gl_context_count(), 0);
    // DPI, back end and hooks are global and outlive this test, so they are put back for the tests
    // that run after it in the same process.
    host_headless_set_dpi(96.0f);
    render_set_backend(RENDER_BACKEND_DIRECT3D);
    shell_hooks() = ShellHooks{};
}

}  // namespace
