// SignalScope: samples recorded per frame and where the plots put them.
#include "controls/signal_scope.h"

#include <gtest/gtest.h>

#include "support/surface_harness.h"

namespace {

// Records one sample per frame and compares the drawn marks with pixel positions computed from the
// sample values. Tests feed the scope through expressions or direct writes, step it to record, and
// then call marks, which forces a whole repaint and returns the plot's fills. Most use the XY
// mode, where each sample shown is one mark, so the number of marks tells how much history the
// timebase covers. An opaque scope insets its plot by 5 pixels; a transparent one uses the full
// area.
class SignalScopeTest : public SurfaceTest {
protected:
    SIGNALSCOPE* scope(int w = 200, int h = 100, const char* name = "S") {
        auto* s = static_cast<SIGNALSCOPE*>(create("SignalScope", name, 20, 20, w, h));
        EXPECT_NE(s, nullptr);
        step();
        return s;
    }
    void expression(SIGNALSCOPE* s, const char* name, const char* text) { var(s, name)->SetExpression(text); }
    // The scope's own fills (plot marks) of one paint, in window coordinates.
    std::vector<DrawCall> marks(SIGNALSCOPE* s) {
        // Earlier draw calls are dropped so that the result holds one paint alone.
        renderer->clear();
        window_invalidate(s);
        frame(0, 1);
        std::vector<DrawCall> out;
        for (DrawCall c : draws("fill")) {
            // Plot marks are told apart by their colour and their height of 2 pixels; other fills
            // are skipped.
            if (c.colour != uint32_t(s->colour_in_use) || c.h != 2)
                continue;
            // Positions become relative to the control, so the expected figures do not depend on
            // where it sits.
            c.x -= s->abs_x;
            c.y -= s->abs_y;
            out.push_back(c);
        }
        return out;
    }
};

TEST_F(SignalScopeTest, TimebaseGivesTheSamplesShown) {
    // The count is the timebase times 60 frames a second, held to 1..255: 0.1 gives 6, while 10
    // would give 600 and is cut to 255.
    const struct {
        const char* timebase;
        int samples;
    } cases[] = {{"0.1", 6}, {"10", 255}, {"0", 1}, {"-3", 1}, {"1", 60}};
    SIGNALSCOPE* s = scope();
    s->mode = SCOPE_XY;
    // 300 steps exceed the limit of 255, so a short history cannot lower the counts.
    step(300);  // a full history
    for (const auto& c : cases) {
        expression(s, "timebase", c.timebase);
        step();
        EXPECT_EQ(marks(s).size(), size_t(c.samples)) << c.timebase;
    }
}

TEST_F(SignalScopeTest, SampleValuesMapIntoThePlot) {
    // Values are held to 0..1 and turned into 16-bit fractions, and y is flipped. 0.5 becomes
    // 32767, so x is 5 + 94 = 99 and y is 5 + 44 = 49. A value of 1 becomes 65535, which lands on
    // offset 188 of 189.
    const struct {
        const char* x;
        const char* y;
        int px, py;  // opaque: inset 5, plot 189 x 89
    } cases[] = {
        {"0", "0", 5, 5 + 89 * 65535 / 65536},
        {"1", "1", 5 + 189 * 65535 / 65536, 5},
        {"0.5", "0.5", 5 + (189 * 32767 >> 16), 5 + ((65535 - 32767) * 89 >> 16)},
        {"3", "7", 5 + 189 * 65535 / 65536, 5},   // above 1: the top edge
        {"-1", "-2", 5, 5 + 89 * 65535 / 65536},  // below 0: the bottom edge
    };
    SIGNALSCOPE* s = scope();
    s->mode = SCOPE_XY;
    expression(s, "timebase", "0");  // the newest sample alone
    for (const auto& c : cases) {
        expression(s, "x", c.x);
        expression(s, "y", c.y);
        step(2);  // evaluated, then recorded
        auto m = marks(s);
        ASSERT_EQ(m.size(), 1u) << c.x;
        EXPECT_EQ(m[0].x, c.px) << c.x << "," << c.y;
        EXPECT_EQ(m[0].y, c.py) << c.x << "," << c.y;
        EXPECT_EQ(m[0].w, 2);
    }
}

TEST_F(SignalScopeTest, TraceShowsTheRecentSamplesOldestFirst) {
    SIGNALSCOPE* s = scope(200, 100);
    window_set_transparent(s, 1);       // no inset: plot 199 x 99
    expression(s, "timebase", "0.05");  // 3 samples
    expression(s, "y", "");
    // Only the last three values fit the timebase: 0.9, 0.4 and 1.0. The marks checked below are
    // those of 0.4 and 1.0.
    const float ys[] = {0.1f, 0.2f, 0.9f, 0.4f, 1.0f};
    for (float y : ys) {
        write(s, "y", y);
        step();
    }
    auto m = marks(s);
    // The first of the three has no width; the other two span a third each.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].x, 0);
    EXPECT_EQ(m[0].w, 199 / 3);
    // 0.4 becomes 26214; flipped it is 39321, and 39321 * 99 >> 16 gives row 59.
    EXPECT_EQ(m[0].y, int((65535 - int(0.4f * 65535.0f)) * 99 >> 16));
    EXPECT_EQ(m[1].x, 199 / 3);
    // The width is the difference of two rounded edges, 132 - 66 = 66, so neighbouring marks meet
    // without a gap.
    EXPECT_EQ(m[1].w, 2 * 199 / 3 - 199 / 3);
    EXPECT_EQ(m[1].y, 0);  // 1.0 at the top
}

TEST_F(SignalScopeTest, HistoryWrapsAroundItsEnd) {
    SIGNALSCOPE* s = scope();
    // Starting two below the 32-bit limit makes the counter pass through 0 during the five steps,
    // and the samples must stay in order across it.
    s->counter = 0xFFFFFFFEu;  // the counter itself wraps too
    s->mode = SCOPE_XY;
    expression(s, "timebase", "0.05");
    expression(s, "x", "");
    for (int i = 0; i < 5; i++) {
        write(s, "x", 0.25f * float(i));
        step();
    }
    auto m = marks(s);
    ASSERT_EQ(m.size(), 3u);
    // The samples run 0, 0.25, 0.5, 0.75, 1, and the last three are shown. Mark k therefore holds
    // 0.25 * (k + 2), starting at 0.5.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(m[k].x, 5 + int((int64_t(189) * int(0.25f * float(k + 2) * 65535.0f)) >> 16)) << k;
}

TEST_F(SignalScopeTest, DefaultsSweepOnceASecondAtHalfHeight) {
    SIGNALSCOPE* s = scope(200, 100);
    s->mode = SCOPE_XY;
    // The runtime's own frame cycle, so that `time` moves with the clock.
    auto tick = [&](int frames) {
        for (int i = 0; i < frames; i++) {
            clock.advance_ms(kFrameMs);
            rt->Tick();
        }
    };
    // Ten frames are more than the six samples the default timebase shows, so the plot is full.
    tick(10);
    auto first = marks(s);
    ASSERT_EQ(first.size(), 6u);  // timebase 0.1
    for (size_t k = 0; k < first.size(); k++) {
        EXPECT_EQ(first[k].y, 5 + ((65535 - 32767) * 89 >> 16)) << k;
        if (k > 0) {
            EXPECT_GT(first[k].x, first[k - 1].x) << k;  // left to right
        }
    }
    // A second later the points are back where they were.
    tick(1000 / kFrameMs + 2);
    auto later = marks(s);
    ASSERT_EQ(later.size(), 6u);
    EXPECT_NEAR(later.back().x, first.back().x, 8);
}

TEST_F(SignalScopeTest, FrameAndLabel) {
    SIGNALSCOPE* s = scope(200, 100, "Scope1");
    renderer->clear();
    window_invalidate(s);
    frame(0, 1);
    auto sliced = draws("sliced");
    ASSERT_EQ(sliced.size(), 1u);
    EXPECT_EQ(sliced[0].colour, uint32_t(kKindColour));
    auto glyphs = draws("glyph");
    // One glyph is drawn for each character of the name "Scope1"; the recorded w of a glyph call
    // holds its character code.
    ASSERT_EQ(glyphs.size(), 6u);
    EXPECT_EQ(glyphs[0].w, 'S');
    EXPECT_EQ(glyphs[0].colour, kCaptionColour);
    EXPECT_EQ(glyphs[0].x, s->abs_x + 10);
    // Turning the label off removes the text, and transparency removes the frame.
    s->label = 0;
    window_set_transparent(s, 1);
    renderer->clear();
    window_invalidate(s);
    frame(0, 1);
    EXPECT_TRUE(draws("glyph").empty());
    EXPECT_TRUE(draws("sliced").empty());
}

TEST_F(SignalScopeTest, MinimumSizeAndRoundTrip) {
    SIGNALSCOPE* s = scope(10, 10, "S1");
    EXPECT_EQ(s->rect.width, 32);
    EXPECT_EQ(s->rect.height, 32);
    EXPECT_EQ(window_send_message(s, MSG_HITTEST), -1);
    s->mode = SCOPE_XY;
    s->label = 0;
    window_set_size(s, 300, 120);
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    // Loading builds the control anew, so it is found again by its name instead of through s.
    SCOPE* sc = rt->RootObject()->scope.FindScope("S1");
    ASSERT_NE(sc, nullptr);
    auto* back = reinterpret_cast<SIGNALSCOPE*>(sc->user);
    EXPECT_EQ(back->mode, SCOPE_XY);
    EXPECT_EQ(back->label, 0);
    EXPECT_EQ(back->rect.width, 300);
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(second.c_str(), first.c_str());
}

}  // namespace
