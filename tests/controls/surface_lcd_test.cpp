// SurfaceLCD: the sample text of each display and where its glyphs land.
#include "controls/surface_lcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "controls/kind_font.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "support/surface_harness.h"

namespace {

class SurfaceLcdTest : public SurfaceTest {
protected:
    MACKIEDISPLAY* lcd(int w = 770, int h = 60, const char* name = "L") {
        auto* d = static_cast<MACKIEDISPLAY*>(create("SurfaceLCD", name, 10, 10, w, h));
        EXPECT_NE(d, nullptr);
        step();
        return d;
    }
    // Paints the display alone and returns its glyph calls.
    std::vector<DrawCall> glyphs(MACKIEDISPLAY* d) {
        renderer->clear();
        window_invalidate(d);
        frame(0, 1);
        return draws("glyph");
    }
    // Fills that cover the whole display.
    std::vector<COLOR> backgrounds(MACKIEDISPLAY* d) {
        std::vector<COLOR> out;
        for (const DrawCall& f : draws("fill"))
            if (f.x == d->abs_x && f.y == d->abs_y && f.w == d->rect.width && f.h == d->rect.height)
                out.push_back(f.colour);
        return out;
    }
    static std::string text_of(const std::vector<DrawCall>& calls, size_t from, size_t n) {
        std::string s;
        for (size_t i = from; i < from + n && i < calls.size(); i++)
            s += char(calls[i].w);
        return s;
    }
};

// Wide enough for 56 cells as wide as "M": each character centred in its
// cell.
TEST_F(SurfaceLcdTest, MainLcdDrawsEveryCellOfBothRows) {
    MACKIEDISPLAY* d = lcd(900);
    std::vector<DrawCall> g = glyphs(d);
    ASSERT_EQ(g.size(), size_t(2 * kLcdRowLength));
    const FONTDATA* font = kind_font(d);
    ASSERT_NE(font, nullptr);
    int cell = font_char_width(font, 'M');
    int line = font_line_height(font);
    for (int k = 0; k < 2 * kLcdRowLength; k++) {
        int ch = g[k].w;
        int col = k % kLcdRowLength;
        EXPECT_EQ(g[k].x, d->abs_x + col * cell + (cell - font_char_width(font, ch)) / 2) << k;
        EXPECT_EQ(g[k].y, d->abs_y + (k < kLcdRowLength ? 0 : line)) << k;
        EXPECT_EQ(g[k].colour, k < kLcdRowLength ? 0x0D343Fu : 0x185A6Du) << k;
    }
    // A channel name and its value head each 7-cell column.
    for (int n = 0; n < 8; n++) {
        EXPECT_EQ(text_of(g, size_t(7 * n), 7), "Track" + std::to_string(n + 1) + " ") << n;
        EXPECT_EQ(text_of(g, size_t(kLcdRowLength + 7 * n), 7), "0      ") << n;
    }
    // The background is one eighth of the top colour.
    EXPECT_EQ(backgrounds(d), std::vector<COLOR>{color_multiply(0x0D343F, 0x101010)});
}

// At the kind's default width (770, where 56 "M" cells of its font do not
// fit) the cells narrow to fit: "Track8" and the last value are drawn
// whole inside the window, in order. Much narrower, the cells stop at three
// quarters of an "M" and the row runs past the edge.
TEST_F(SurfaceLcdTest, CellsNarrowToFitTheWindow) {
    MACKIEDISPLAY* d = lcd();
    for (int width : {770, 700, 200}) {
        SCOPED_TRACE(width);
        window_set_size(d, width, 60);
        const FONTDATA* font = kind_font(d);
        ASSERT_NE(font, nullptr);
        const int full = font_char_width(font, 'M') * kLcdRowLength;
        ASSERT_GT(full, 770);  // the case the default width meets
        std::vector<DrawCall> g = glyphs(d);
        ASSERT_EQ(g.size(), size_t(2 * kLcdRowLength));
        int right = 0;
        for (int k = 0; k < 2 * kLcdRowLength; k++) {
            if (k % kLcdRowLength) {
                EXPECT_GT(g[k].x, g[k - 1].x) << k;
            }
            right = std::max(right, g[k].x + font_char_width(font, g[k].w) - d->abs_x);
        }
        if (width >= full * 3 / 4) {
            EXPECT_LE(right, width);
        } else {
            EXPECT_GT(right, width);
        }
        EXPECT_EQ(text_of(g, 49, 6), "Track8");
    }
}

TEST_F(SurfaceLcdTest, RowsAreDrawnWholeInANarrowWindow) {
    MACKIEDISPLAY* d = lcd(60, 30);
    EXPECT_EQ(glyphs(d).size(), size_t(2 * kLcdRowLength));
}

TEST_F(SurfaceLcdTest, SingleTextDisplays) {
    const struct {
        int32_t display;
        const char* text;
    } cases[] = {{LCD_TIMECODE, "00.00.000.000"}, {LCD_ASSIGNMENT, "Tr."}, {LCD_MAIN, nullptr}};
    MACKIEDISPLAY* d = lcd();
    for (const auto& c : cases) {
        d->display = c.display;
        step();
        EXPECT_STREQ(d->shown.c_str(), mackiedisplay_text(c.display));
        std::vector<DrawCall> g = glyphs(d);
        if (!c.text) {
            EXPECT_EQ(g.size(), size_t(2 * kLcdRowLength));
            continue;
        }
        ASSERT_EQ(text_of(g, 0, g.size()), c.text) << c.display;
        // Alignment 0x50 puts the text at the top left, in the top colour.
        EXPECT_EQ(g[0].x, d->abs_x) << c.display;
        EXPECT_EQ(g[0].y, d->abs_y) << c.display;
        EXPECT_EQ(g[0].colour, 0x0D343Fu) << c.display;
    }
}

TEST_F(SurfaceLcdTest, TransparentDrawsOnlyTheCharacters) {
    MACKIEDISPLAY* d = lcd();
    window_set_transparent(d, 1);
    std::vector<DrawCall> g = glyphs(d);
    EXPECT_EQ(g.size(), size_t(2 * kLcdRowLength));
    EXPECT_TRUE(backgrounds(d).empty());
}

TEST_F(SurfaceLcdTest, TargetChangesNothingShown) {
    MACKIEDISPLAY* d = lcd();
    std::vector<DrawCall> before = glyphs(d);
    ScriptValue v;
    v.SetInt(5);
    ASSERT_EQ(OBJECT::SetAttribute(d, "target", &v, 1), 1);
    EXPECT_EQ(d->target, 5);
    step();
    std::vector<DrawCall> after = glyphs(d);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++)
        EXPECT_TRUE(after[i].x == before[i].x && after[i].y == before[i].y && after[i].w == before[i].w);
}

TEST_F(SurfaceLcdTest, MinimumSizeAndPointersPassThrough) {
    MACKIEDISPLAY* d = lcd(10, 10);
    EXPECT_EQ(d->rect.width, 50);
    EXPECT_EQ(d->rect.height, 28);
    EXPECT_EQ(window_send_message(d, MSG_HITTEST), -1);
}

TEST_F(SurfaceLcdTest, ProjectRoundTrip) {
    MACKIEDISPLAY* d = lcd(770, 60, "L1");
    d->display = LCD_TIMECODE;
    d->target = 3;
    d->color[1] = 0x112233;
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    SCOPE* s = rt->RootObject()->scope.FindScope("L1");
    ASSERT_NE(s, nullptr);
    auto* back = reinterpret_cast<MACKIEDISPLAY*>(s->user);
    EXPECT_EQ(back->display, LCD_TIMECODE);
    EXPECT_EQ(back->target, 3);
    EXPECT_EQ(back->colour_in_use[1], 0x112233);
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(second.c_str(), first.c_str());
}

}  // namespace
