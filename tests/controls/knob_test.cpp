// The Knob through the surface harness: turning rules, the shared image
// cache and the masked drawing on both renderers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "controls/knob.h"
#include "controls/knob_pixels.h"
#include "support/surface_harness.h"

namespace {

class KnobTest : public SurfaceTest {
protected:
    KNOB* knob(int w = 100, const char* name = "K") {
        KNOB* k = static_cast<KNOB*>(create("Knob", name, 100, 100, w, w));
        EXPECT_NE(k, nullptr);
        step();
        return k;
    }
    float x(KNOB* k) { return value(k, "x"); }
    // Root position of a point at the angle a (radians from straight down,
    // clockwise on the screen) and radius r from the dial's centre.
    int px(KNOB* k, float a, float r) { return cx(k) - int(std::lround(std::sin(a) * r)); }
    int py(KNOB* k, float a, float r) {
        return k->abs_y + knob_caption_height(k) + k->rect.width / 2 + int(std::lround(std::cos(a) * r));
    }
};

TEST_F(KnobTest, SizeRuleAndDefaults) {
    KNOB* k = knob(30);
    EXPECT_EQ(k->rect.width, 48);
    EXPECT_EQ(k->rect.height, 48);
    EXPECT_FLOAT_EQ(x(k), 0.7f);
    k->label = 1;
    window_send_message(k, NOTIFY_OBJECT_CHANGED);
    EXPECT_EQ(k->rect.height, 48 + knob_caption_height(k));
    EXPECT_GT(knob_caption_height(k), 2);
}

TEST_F(KnobTest, PolarJumpsThenFollowsRelatively) {
    KNOB* k = knob();
    k->physic = 0;
    const float pi = 3.14159265f;
    Finger f(px(k, pi, 40), py(k, pi, 40));  // straight up
    step();
    EXPECT_NEAR(x(k), 0.5f, 0.01f);
    // Circle clockwise past the end of the travel: x holds at 1.
    float a = pi;
    for (int i = 0; i < 16; i++) {
        a += 0.2f;
        f.move(px(k, a, 40), py(k, a, 40));
        step();
    }
    EXPECT_EQ(x(k), 1.0f);
    // Coming back: the knob follows back from the end.
    for (int i = 0; i < 16; i++) {
        a -= 0.2f;
        f.move(px(k, a, 40), py(k, a, 40));
        step();
    }
    EXPECT_NEAR(x(k), 0.5f, 0.03f);
    f.lift();
    step();
    EXPECT_EQ(value(k, "z"), 0.0f);
}

TEST_F(KnobTest, LinearAndEndlessTurns) {
    struct Case {
        int type, mode;
        float expected_gain;
    } cases[] = {
        {KNOB_STANDARD, 0, 0.33f},  // 100 px up on a 100 px knob
        {KNOB_ENDLESS, 0, 0.33f},
    };
    for (const Case& c : cases) {
        KNOB* k = knob();
        k->physic = 1;  // Interpolate acts as None here
        k->type = c.type;
        k->mode = c.mode;
        write(k, "x", 0.2f);
        step();
        Finger f(cx(k), cy(k) + 40);
        step();
        EXPECT_NEAR(x(k), 0.2f, 1e-5f);
        for (int i = 1; i <= 10; i++) {
            f.move(cx(k), cy(k) + 40 - 10 * i);
            step();
        }
        EXPECT_NEAR(x(k), 0.2f + c.expected_gain, 1e-4f) << c.type;
        f.lift();
        window_destroy(k);
    }
    // Endless Polar: three clockwise turns add 3.0, unclamped.
    KNOB* k = knob(100, "E");
    k->type = KNOB_ENDLESS;
    k->physic = 0;
    window_send_message(k, NOTIFY_OBJECT_CHANGED);
    EXPECT_TRUE(k->x.flags & VARF_UNBOUNDED);
    float start = x(k);
    float a = 0.3f;
    Finger f(px(k, a, 40), py(k, a, 40));
    step();
    for (int i = 0; i < 60; i++) {
        a += float(2.0 * 3.14159265358979 / 20.0);
        f.move(px(k, a, 40), py(k, a, 40));
        step();
    }
    EXPECT_NEAR(x(k) - start, 3.0f, 0.02f);
    f.lift();
}

TEST_F(KnobTest, CursorModesAndTouch) {
    KNOB* k = knob();
    k->cursor = KNOB_GET_NEWER;
    Finger a(cx(k), cy(k) - 30);
    step();
    EXPECT_EQ(value(k, "z"), 1.0f);
    Finger b(cx(k), cy(k) - 20);
    step();
    EXPECT_EQ(a.user(), 0u);
    EXPECT_EQ(b.user(), kClaimMark);
    EXPECT_EQ(k->touch.count, 1);
    a.lift();
    b.lift();
    step();
    EXPECT_EQ(k->object_flags & OBJF_TOUCHED, 0u);
    EXPECT_EQ(value(k, "z"), 0.0f);
    // Barycentric: two fingers, z published once.
    k->cursor = KNOB_BARYCENTRIC;
    Finger c(cx(k) - 10, cy(k) - 30), d(cx(k) + 10, cy(k) - 30);
    step();
    EXPECT_EQ(k->touch.count, 2);
    EXPECT_EQ(value(k, "z"), 1.0f);
    EXPECT_FALSE(kind_publish(k->z, 0, 1.0f));  // unchanged: no second publication
    c.lift();
    d.lift();
    // Limited refuses a second finger.
    k->cursor = KNOB_LIMITED;
    Finger e(cx(k), cy(k) - 30), g(cx(k), cy(k) - 20);
    EXPECT_EQ(g.user(), 0u);
    EXPECT_EQ(k->touch.count, 1);
}

TEST_F(KnobTest, SharedCacheAndStyleChange) {
    int before = knob_cache_count();
    KNOB* a = knob(80, "A");
    KNOB* b = knob(80, "B");
    EXPECT_EQ(a->images, b->images);
    EXPECT_EQ(knob_cache_count(), before + 1);
    EXPECT_EQ(a->images->refs, 2);
    int renders = a->images->renders;
    EXPECT_TRUE(kind_style_apply(knob_style(), "<KNOB><style name=\"Flat\"/></KNOB>"));
    EXPECT_EQ(a->images->renders, renders + 1);
    EXPECT_NE(a->images->end_line, nullptr);
    EXPECT_FALSE(kind_style_apply(knob_style(), "<KNOB><style name=\"Flat\"/></KNOB>"));
    EXPECT_EQ(a->images->renders, renders + 1);
    kind_style_apply(knob_style(), "<KNOB/>");  // back to Pixel
    window_destroy(a);
    EXPECT_EQ(b->images->refs, 1);
    window_destroy(b);
    EXPECT_EQ(knob_cache_count(), before);
}

TEST_F(KnobTest, PolygonsTurnWithTheValue) {
    KNOB* k = knob(100);
    struct Case {
        int type;
        float v;
        bool left_turned, right_turned;
    } cases[] = {
        {KNOB_STANDARD, 0.25f, true, false}, {KNOB_STANDARD, 0.75f, false, true}, {KNOB_BIPOLAR, 0.5f, false, false},
        {KNOB_BIPOLAR, 0.75f, true, false},  {KNOB_BIPOLAR, 0.25f, false, true},
    };
    for (const Case& c : cases) {
        k->type = c.type;
        write(k, "x", c.v);
        step(2);
        bool l = std::memcmp(k->polygons.left, k->polygons.left_turned, sizeof(k->polygons.left)) != 0;
        bool r = std::memcmp(k->polygons.right, k->polygons.right_turned, sizeof(k->polygons.right)) != 0;
        EXPECT_EQ(l, c.left_turned) << c.type << " " << c.v;
        EXPECT_EQ(r, c.right_turned) << c.type << " " << c.v;
    }
    // Bipolar 0.75: the left half turned a quarter of the travel clockwise;
    k->type = KNOB_BIPOLAR;
    write(k, "x", 0.75f);
    step(2);
    // its top edge point (50, 0) moves to the angle pi + (pi - atan 0.5) / 2.
    float t = (3.14159265f - std::atan(0.5f)) * 0.5f;
    EXPECT_NEAR(k->polygons.left_turned[6], 50.0f + 50.0f * std::sin(t), 0.01f);
    EXPECT_NEAR(k->polygons.left_turned[7], 50.0f - 50.0f * std::cos(t), 0.01f);
}

// A Standard knob of 100 at 0.75 through the software device, against the
// stored expectation both renderers share.
TEST_F(KnobTest, PaintsTheLitArcThroughTheSoftwareDevice) {
    KNOB* k = knob(100);
    write(k, "x", kKnobPixelValue);
    step(2);
    SoftwarePixels soft;
    if (!soft.ready())
        GTEST_SKIP() << "software device unavailable";
    window_invalidate(root);
    frame(0, 1);
    for (const KnobPixel& p : kKnobPixels)
        EXPECT_TRUE(knob_pixel_near(soft.at(k->abs_x + p.x, k->abs_y + p.y), p.rgb))
            << p.x << "," << p.y << ": " << std::hex << soft.at(k->abs_x + p.x, k->abs_y + p.y);
}

TEST_F(KnobTest, ProjectRoundTripAndTheOldEndlessMode) {
    KNOB* k = knob(100, "R");
    k->type = KNOB_BIPOLAR;
    k->color[0] = 0x112233;
    k->cursor = KNOB_GET_NEWER;
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
    SCOPE* s = rt->RootObject()->scope.FindScope("R");
    ASSERT_NE(s, nullptr);
    KNOB* back = reinterpret_cast<KNOB*>(s->user);
    EXPECT_EQ(back->type, KNOB_BIPOLAR);
    EXPECT_EQ(back->colour_in_use[0], 0x112233);
    // mode 3 (bit 1 set) is the endless knob of older projects.
    rt->Reset();
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Knob\" text=\"O\" x=\"0\" y=\"0\" "
        "width=\"60\" height=\"60\" mode=\"3\"/></WINDOW>");
    s = rt->RootObject()->scope.FindScope("O");
    ASSERT_NE(s, nullptr);
    back = reinterpret_cast<KNOB*>(s->user);
    EXPECT_EQ(back->type, KNOB_ENDLESS);
    EXPECT_EQ(back->mode, 1);
}

}  // namespace
