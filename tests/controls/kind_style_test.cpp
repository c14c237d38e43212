// Style files: which style a file names, and one re-render per change.
#include <gtest/gtest.h>

#include "controls/kind_style.h"

namespace {

int g_renders = 0;
void count_render() { g_renders++; }

TEST(KindStyle, ParseTable) {
    struct {
        const char* text;
        int32_t current, style;
    } cases[] = {
        {"<style name=\"Shaded\"/>", 1, KIND_STYLE_SHADED},
        {"<style name=\"Flat\"/><style name=\"Classic\"/>", 1, KIND_STYLE_CLASSIC},  // the last wins
        {"<style name=\"shaded\"/>", 2, 2},                                          // exact names only
        {"<look name=\"Flat\"/>", 3, KIND_STYLE_PIXEL},                              // no style element
        {"", 0, KIND_STYLE_PIXEL},
        {"<skin><style name=\"Flat\"/></skin>", 1, KIND_STYLE_FLAT},
    };
    for (auto c : cases)
        EXPECT_EQ(kind_style_parse(c.text, c.current), c.style) << c.text;
}

TEST(KindStyle, ReRendersOnceAChange) {
    KindStyle s;
    s.rerender = count_render;
    g_renders = 0;
    EXPECT_TRUE(kind_style_apply(&s, "<style name=\"Shaded\"/>"));
    EXPECT_FALSE(kind_style_apply(&s, "<style name=\"Shaded\"/>"));
    EXPECT_EQ(g_renders, 1);
    EXPECT_EQ(s.style, KIND_STYLE_SHADED);
}

}  // namespace
