// Glyphs on the software device: the quick way a glyph is drawn (corners
// worked out two at a time, texels that fall 1:1 on pixels blitted without
// sampling) gives the pixels of the general triangles, for every built-in
// font, clip edge, colour mode and place on or off the surface.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/soft9/soft9.h"
#include "platform/render/renderer.h"
#include "platform/render/soft/soft.h"
#include "platform/shell/native_window.h"
#include "support/bitmap_compare.h"
#include "tools/builtin_data.h"

namespace {

bool no_present(NATIVEWINDOW*, const uint32_t*, int, int, int, const int*, int) { return true; }

class GlyphPaths : public ::testing::Test {
protected:
    NATIVEWINDOW win{};

    void TearDown() override {
        d3d9_shutdown();
        d3d9_set_present_hook(nullptr);
        display_set_orientation(0);
        display_set_dpi_scale(1.0f);
    }
    void start(float dpi) {
        d3d9_shutdown();
        display_set_dpi_scale(dpi);
        ASSERT_TRUE(d3d9_init(dpi));
        d3d9_set_present_hook(no_present);
    }
    void begin(int w, int h) {
        win.width = w;
        win.height = h;
        ASSERT_TRUE(render_begin_window(&win));
        int lim[4] = {0, 0, w, h};
        render_set_clip_limit(lim);
    }
    std::vector<uint32_t> back_buffer() {
        Soft9Texture* bb = soft9_device_back_buffer(d3d9_device());
        int w, h;
        soft9_texture_desc(bb, &w, &h, nullptr);
        Soft9Locked lk;
        EXPECT_EQ(soft9_texture_lock(bb, &lk, true), SOFT9_OK);
        std::vector<uint32_t> v((size_t)w * h);
        for (int y = 0; y < h; y++)
            std::memcpy(&v[(size_t)y * w], (const uint8_t*)lk.bits + (size_t)y * lk.pitch, (size_t)w * 4);
        soft9_texture_unlock(bb);
        return v;
    }
};

// Where a run of text starts, what clips it and in which colour: lines run
// off every edge of the clip and of the surface.
struct TextCase {
    const char* what;
    int clip[4];  // x, y, w, h; w 0: the whole surface
    int x, y;     // the first glyph's pen
    COLOR color;
};

const TextCase kCases[] = {
    {"whole surface, opaque grey", {0, 0, 0, 0}, -3, -5, 0x607F7F7F},
    {"clip inside, half alpha", {7, 5, 40, 30}, 2, 1, 0x5060207F},
    {"clip cut by the left and top edges", {-9, -7, 30, 25}, -4, -6, 0x7F7F0000},
    {"clip cut by the right and bottom edges", {50, 30, 60, 40}, 44, 26, 0x40007F40},
    {"off the right edge, faint", {0, 0, 0, 0}, 70, 20, 0x4C0A7F7F},
    {"mode 0 with alpha 0 (full alpha rule)", {3, 3, 60, 40}, 0, 10, 0x003F5F7F},
    {"additive", {0, 0, 0, 0}, 5, 18, 0xA05F3F1F},
    {"mode 3", {0, 0, 0, 0}, 8, 4, 0xE07F3F00},
    {"pen far off the surface", {0, 0, 0, 0}, -300, -200, 0x607F7F7F},
};

const int kW = 80, kH = 56;

// Every third character code of 30..257 (from 30 + `phase`) of the font
// from the case's pen, lines wrapping past the right edge; codes without a
// glyph (below 32, above 255, empty boxes) are drawn too.
void draw_case(const FONTDATA* font, const TextCase& c, int phase) {
    render_reset_clip();
    if (c.clip[2] > 0)
        render_set_clip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    int line = font->size >> std::min<int>(font->scale, 15);
    int x = c.x, y = c.y;
    for (int ch = 30 + phase; ch <= 257; ch += 3) {
        x += g_renderer.draw_glyph(x, y, font, ch, c.color);
        if (x > kW + 6) {
            x = c.x;
            y += line > 0 ? line : 8;
        }
    }
}

TEST_F(GlyphPaths, EveryBuiltInFontDrawsTheGeneralPathsPixels) {
    ASSERT_GT(builtin_font_count, 0);
    struct Setting {
        float dpi;
        uint32_t orientation;
    };
    // 2x draws the "@2x" fonts 1:1 (the others it stretches); a turned
    // display swaps the axes (a few fonts show it). Each character meets
    // three of the cases.
    const Setting settings[] = {{1.0f, 0}, {2.0f, 0}, {1.0f, 1}};
    for (const Setting& st : settings) {
        start(st.dpi);
        display_set_orientation(st.orientation);
        for (int i = 0; i < builtin_font_count; i++) {
            const FONTDATA* font = (const FONTDATA*)builtin_fonts[i].data;
            // (Each font's atlas is made anew on each device: the slow part.)
            if ((st.dpi == 2.0f && font->scale == 0) || (st.orientation != 0 && i % 5 != 0))
                continue;
            std::string name = std::string(builtin_fonts[i].family) + " " + std::to_string(builtin_fonts[i].size) +
                               "/" + std::to_string(builtin_fonts[i].style);
            for (int k = 0; k < (int)std::size(kCases); k++) {
                const TextCase& c = kCases[k];
                std::vector<uint32_t> frames[2];
                for (int general = 0; general < 2; general++) {
                    soft9_set_fast_paths(d3d9_device(), general == 0);
                    begin(kW, kH);
                    soft9_clear(d3d9_device(), SOFT9_CLEAR_TARGET, 0xFF203040, 0);
                    draw_case(font, c, k % 3);
                    render_end_frame();
                    frames[general] = back_buffer();
                }
                int bw = 0, bh = 0;
                soft9_device_size(d3d9_device(), &bw, &bh);
                EXPECT_TRUE(pixels_match(frames[1], frames[0], bw))
                    << name << ": " << c.what << " at dpi " << st.dpi << ", orientation " << st.orientation;
            }
        }
        soft9_set_fast_paths(d3d9_device(), true);
        display_set_orientation(0);
    }
}

}  // namespace
