// The RingArea through the surface harness: the ball pulled by fingers and
// attractors, kept inside the circle, and the shared background sprites.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/ringarea.h"
#include "support/surface_harness.h"

namespace {

// Exercises a square pad whose ball is pulled by simulated fingers and by attractor expressions,
// and must stay within 0.5 of the centre (0.5, 0.5). The ring helper creates a control and steps
// it once, and radius measures the ball's distance from the centre using the published x and y.
// The ball moves gradually, so the position tests run hundreds of steps before they compare. The
// sprite test instead counts backgrounds shared between controls, against the count it found at
// its start.
class RingAreaTest : public SurfaceTest {
protected:
    RINGAREA* ring(int w = 200, int h = 200, const char* name = "R") {
        RINGAREA* r = static_cast<RINGAREA*>(create("RingArea", name, 100, 100, w, h));
        EXPECT_NE(r, nullptr);
        step();
        return r;
    }
    float radius(RINGAREA* r) { return std::hypot(value(r, "x") - 0.5f, value(r, "y") - 0.5f); }
};

TEST_F(RingAreaTest, SizeRule) {
    struct Case {
        // The side follows the height, with a minimum of 128, and the width is ignored: 200x100
        // becomes 128 and 100x300 becomes 300.
        int w, h, side;
    } cases[] = {{200, 100, 128}, {100, 300, 300}, {50, 50, 128}};
    for (const Case& c : cases) {
        RINGAREA* r = ring(c.w, c.h);
        EXPECT_EQ(r->rect.width, c.side) << c.w << "x" << c.h;
        EXPECT_EQ(r->rect.height, c.side) << c.w << "x" << c.h;
        window_destroy(r);
    }
}

TEST_F(RingAreaTest, AttractorsPullTheBall) {
    // In the second case attractors at x = 0 and x = 1 pull equally and hold the ball at 0.5. In
    // the third the single y value pairs with 0.2, and both 0.9 entries are left out.
    struct Case {
        const char *ax, *ay;
        float x, y;
        int count;
    } cases[] = {
        {"0.5", "0.5", 0.5f, 0.5f, 1},
        {"{0, 1}", "{0.5, 0.5}", 0.5f, 0.5f, 2},
        {"{0.2, 0.9, 0.9}", "0.3", 0.2f, 0.3f, 1},  // one attractor: the shorter list counts
    };
    for (const Case& c : cases) {
        RINGAREA* r = ring();
        r->attraction_x.SetExpression(c.ax);
        r->attraction_y.SetExpression(c.ay);
        step(600);
        EXPECT_NEAR(value(r, "x"), c.x, 0.02f) << c.ax;
        EXPECT_NEAR(value(r, "y"), c.y, 0.02f) << c.ay;
        EXPECT_EQ(r->attractor_count, c.count) << c.ax;
        window_destroy(r);
    }
}

TEST_F(RingAreaTest, CornerFingerKeepsTheBallInsideTheCircle) {
    RINGAREA* r = ring();
    Finger f(r->abs_x + 1, r->abs_y + 1);  // top-left corner
    // The limit is checked on every frame, since a brief overshoot on the way would not show in
    // the final position. The 1e-5 allows for float rounding.
    for (int i = 0; i < 400; i++) {
        step();
        ASSERT_LE(radius(r), 0.5f + 1e-5f) << i;
    }
    // The ball rests where the diagonal meets the circle: 0.5 - 0.354 = 0.146 on x. Published y
    // grows upwards, so the top edge gives 1 - 0.146 = 0.854.
    float edge = 0.5f - 0.5f / std::sqrt(2.0f);
    EXPECT_NEAR(value(r, "x"), edge, 0.03f);
    EXPECT_NEAR(value(r, "y"), 1.0f - edge, 0.03f);
    EXPECT_EQ(value(r, "z"), 1.0f);
    Finger g(r->abs_x + 5, r->abs_y + 5);  // a second finger: z stays 1
    step();
    EXPECT_EQ(r->touch.count, 2);
    // Publishing 1 again returns false because z already holds that value.
    EXPECT_FALSE(kind_publish(r->z, 0, 1.0f));
    f.lift();
    g.lift();
    step();
    EXPECT_EQ(value(r, "z"), 0.0f);
}

TEST_F(RingAreaTest, FarAttractorIsClampedAndDrawnNearTheField) {
    RINGAREA* r = ring();
    r->attraction_x.SetExpression("5");
    r->attraction_y.SetExpression("0.5");
    step(600);
    int bw, bh;
    ringarea_ball_size(&bw, &bh);
    // The ball's corner can travel the control's width less one ball. A far attractor is drawn at
    // most one ball width beyond that range.
    int field = r->rect.width - bw;
    EXPECT_EQ(r->drawn_attractors[0][0], field + bw);
    EXPECT_NEAR(value(r, "x"), 1.0f, 0.02f);  // pulled toward 2, held by the circle
    EXPECT_LE(radius(r), 0.5f + 1e-5f);
}

TEST_F(RingAreaTest, SharedSpritesAndStyleChange) {
    int before = ringarea_sprite_count();
    RINGAREA* a = ring(150, 150, "A");
    RINGAREA* b = ring(150, 150, "B");
    EXPECT_EQ(a->sprite, b->sprite);
    EXPECT_EQ(ringarea_sprite_count(), before + 1);
    int renders = a->sprite->renders;
    EXPECT_TRUE(kind_style_apply(ringarea_style(), "<R><style name=\"Shaded\"/></R>"));
    // Both controls share one sprite, so a style change renders it once; applying the same style
    // again changes nothing and returns false.
    EXPECT_EQ(a->sprite->renders, renders + 1);
    EXPECT_FALSE(kind_style_apply(ringarea_style(), "<R><style name=\"Shaded\"/></R>"));
    kind_style_apply(ringarea_style(), "<R/>");
    // Only a changes size, so it moves to another sprite and gives up its share of the old one,
    // leaving b as the single holder.
    window_set_size(a, 200, 200);
    EXPECT_NE(a->sprite, b->sprite);
    EXPECT_EQ(b->sprite->refs, 1);
    window_destroy(a);
    window_destroy(b);
    // The sprites go when their last control is destroyed, which brings the count back to where it
    // began.
    EXPECT_EQ(ringarea_sprite_count(), before);
}

TEST_F(RingAreaTest, ProjectRoundTrip) {
    RINGAREA* r = ring(200, 200, "Q");
    r->label = 2;
    r->color = 0x123456;
    dstring first, second;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    step();
    rt->WriteProject(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
}

}  // namespace
