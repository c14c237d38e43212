// Every text colour of the theme against every background it is drawn on:
// at least 4.5:1 (WCAG AA), in the colours the renderer really draws; and the
// backgrounds that come from built-in art are the art's colours.

#include <gtest/gtest.h>

#include "platform/builtin_register.h"
#include "platform/render/soft/soft.h"
#include "platform/resource/resource.h"
#include "platform/theme.h"
#include "support/contrast.h"

namespace {

TEST(Theme, EveryTextReadsAtLeastFourAndAHalfToOne) {
    // The measure itself: black on white is 21:1, the old labels 2.6:1.
    EXPECT_NEAR(contrast(0x000000, 0xFFFFFF), 21.0, 0.01);
    EXPECT_LT(contrast(0x5D5D5D, 0xA3A3A3), 2.7);
    EXPECT_EQ(drawn(0x808080), 0xFFFFFFu);
    EXPECT_EQ(drawn(theme::kPanel), 0xA3A3A3u);
    for (const theme::TextPair& p : theme::kTextPairs) {
        uint32_t text = drawn(p.text), back = drawn(p.background);
        EXPECT_GE(contrast(text, back), 4.5) << p.what << ": #" << std::hex << text << " on #" << back;
    }
}

// Backgrounds drawn from built-in art: the text reads on every pixel of the
// art's middle column where a label sits (its middle half).
TEST(Theme, TextsReadOnTheArtTheyAreDrawnOn) {
    builtin_data_register();
    const struct {
        const char* image;
        COLOR text;
    } art[] = {
        {"api/edit_corner", theme::kText},
        {"api/edit_corner", theme::kTextDisabled},
        {"api/dock_corner", theme::kTabShownText},
        {"api/dock_corner_off", theme::kTabHiddenText},
    };
    for (const auto& a : art) {
        ResourceRecord* r = resource_get_bitmap(a.image);
        PIXMAP* b = r ? r->bitmap() : nullptr;
        ASSERT_NE(b, nullptr) << a.image;
        ASSERT_EQ(b->format, PIXMAP_8888) << a.image;
        const uint32_t* px = static_cast<const uint32_t*>(b->data());
        double worst = 21.0;
        uint32_t worst_at = 0;
        for (int y = b->height / 4; y < b->height - b->height / 4; y++) {
            uint32_t back = px[size_t(y) * b->width + b->width / 2] & 0xFFFFFF;
            double c = contrast(drawn(a.text), back);
            if (c < worst) {
                worst = c;
                worst_at = back;
            }
        }
        EXPECT_GE(worst, 4.5) << a.image << ": #" << std::hex << drawn(a.text) << " on #" << worst_at;
        resource_release(r);
    }
}

}  // namespace
