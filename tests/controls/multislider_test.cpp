// The MultiSlider through the surface harness: the sweep, the grid rounding,
// the string with physics, and the bar colours.
#include <gtest/gtest.h>

#include "controls/multislider.h"
#include "platform/colour.h"
#include "support/surface_harness.h"

namespace {

// Checks the MULTISLIDER by the values its bars take and the parts it draws. The slider helper
// creates a control with a given number of bars; bx and by turn a bar and a value into a screen
// point, from the field the control has at that moment, so the tests can aim fingers by value.
// Frames are then stepped and x, z or the draw list is read. The sweep and grid tests need few
// frames, while the string tests run hundreds to let the motion settle.
class MultiSliderTest : public SurfaceTest {
protected:
    MULTISLIDER* slider(int bars, int w = 320, int h = 200, const char* name = "S") {
        MULTISLIDER* m = static_cast<MULTISLIDER*>(create("MultiSlider", name, 100, 100, w, h));
        EXPECT_NE(m, nullptr);
        m->nbr = bars;
        window_send_message(m, NOTIFY_OBJECT_CHANGED);
        step();
        return m;
    }
    BarField field(MULTISLIDER* m) { return bar_field(m->rect.width, m->rect.height, m->horizontal != 0); }
    // Root coordinates of bar i's middle at value v (vertical bars).
    int bx(MULTISLIDER* m, int i) {
        BarField f = field(m);
        // Multiplies before dividing to lose little in integer arithmetic: bar 1 of 4 is at 3/8 of
        // the field width.
        return m->abs_x + f.mx + (2 * i + 1) * f.w / (2 * m->nbr);
    }
    int by(MULTISLIDER* m, float v) {
        BarField f = field(m);
        // Screen y grows downwards, so value 1 is at the top of the field and 0 at its bottom
        // edge.
        return m->abs_y + f.my + f.h - int(v * float(f.h) + 0.5f);
    }
};

TEST_F(MultiSliderTest, SizeRule) {
    // Along the row a bar needs 8 pixels, so 16 bars need 128, and one bar still gets 20. The
    // other side is at least 120. Horizontal bars swap the two sides.
    struct Case {
        int bars, horizontal, w, h, out_w, out_h;
    } cases[] = {
        {1, 0, 10, 50, 20, 120},
        {16, 0, 100, 300, 128, 300},
        {16, 1, 100, 100, 120, 128},
    };
    for (const Case& c : cases) {
        // Created without the helper, so that the orientation is set before the change message
        // that applies the size rule.
        MULTISLIDER* m = static_cast<MULTISLIDER*>(create("MultiSlider", "Z", 100, 100, c.w, c.h));
        m->nbr = c.bars;
        m->horizontal = c.horizontal;
        window_send_message(m, NOTIFY_OBJECT_CHANGED);
        EXPECT_EQ(m->rect.width, c.out_w) << c.bars;
        EXPECT_EQ(m->rect.height, c.out_h) << c.bars;
        window_destroy(m);
    }
}

TEST_F(MultiSliderTest, OneFrameSweepSetsEveryBarOnTheLine) {
    MULTISLIDER* m = slider(16);
    BarField f = field(m);
    Finger finger(m->abs_x + f.mx, by(m, 0.0f));
    step();
    finger.move(m->abs_x + f.mx + f.w - 1, by(m, 1.0f));  // across the whole row in one frame
    step();
    for (int i = 0; i < 16; i++) {
        // The path rises from the bottom left to the top right. Each bar is expected to hold the
        // height of that line at its left edge, about 0.5 for bar 8.
        float start = float(i * f.w / 16) / float(f.w - 1);
        EXPECT_NEAR(value(m, "x", i), i == 0 ? 0.0f : start, 0.02f) << i;
        if (i > 0) {
            EXPECT_GT(value(m, "x", i), value(m, "x", i - 1)) << i;
        }
    }
    // The finger ends on bar 15, so its z is 1, while bar 0, which it left, is back at 0.
    EXPECT_EQ(value(m, "z", 15), 1.0f);
    EXPECT_EQ(value(m, "z", 0), 0.0f);
}

TEST_F(MultiSliderTest, GridRounding) {
    struct Case {
        // Five steps give the levels 0, 0.25, 0.5, 0.75 and 1. The result is not always the
        // nearest one: 0.3 goes up to 0.5 and 0.76 to 1, while 0.1 goes down to 0.
        float in, out;
    } cases[] = {{0.3f, 0.5f}, {0.2f, 0.25f}, {0.1f, 0.0f}, {0.76f, 1.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(multislider_grid(c.in, 5), c.out) << c.in;
    MULTISLIDER* m = slider(4);
    m->grid = 1;
    m->grid_steps = 5;
    Finger finger(bx(m, 1), by(m, 0.3f));
    step();
    EXPECT_FLOAT_EQ(value(m, "x", 1), 0.5f);
}

TEST_F(MultiSliderTest, StringSettlesAndFollowsAFinger) {
    MULTISLIDER* m = slider(16);
    m->physic = 1;
    // Untouched, the string comes to rest at 0.5.
    step(300);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(value(m, "x", i), 0.5f, 0.01f) << i;
    Finger finger(bx(m, 8), by(m, 1.0f));
    step(300);
    EXPECT_NEAR(value(m, "x", 8), 1.0f, 0.02f);
    // Two straight slopes down to the rest height at both ends.
    for (int i = 1; i < 8; i++)
        EXPECT_NEAR(value(m, "x", i), 0.5f + 0.5f * float(i) / 8.0f, 0.03f) << i;
    // Bar 12 is expected at 1 - 0.5 * 4 / 8 = 0.75; the slope would reach 0.5 one place past the
    // last bar.
    for (int i = 9; i < 16; i++)
        EXPECT_NEAR(value(m, "x", i), 1.0f - 0.5f * float(i - 8) / 8.0f, 0.03f) << i;
}

TEST_F(MultiSliderTest, FingerOnTheRowOverridesTension) {
    MULTISLIDER* m = slider(4);
    m->physic = 1;
    m->tension.SetExpression("0");  // the untouched string would not move
    step();
    Finger finger(bx(m, 2), by(m, 1.0f));
    step(200);
    EXPECT_NEAR(value(m, "x", 2), 1.0f, 0.02f);
}

TEST_F(MultiSliderTest, BipolarAtHalfHasNoLitPart) {
    MULTISLIDER* m = slider(1);
    m->bipolar = 1;
    step();
    renderer->clear();
    window_invalidate(m);
    frame(0, 1);
    // The lit part runs between the middle and the value, so at one half it has no length and this
    // colour must not appear.
    COLOR lit = color_brighten(COLOR(m->colour_in_use), 0);
    for (const DrawCall& c : draws("part"))
        EXPECT_NE(c.colour, lit);
    // Without this the loop above would also pass when nothing was drawn.
    EXPECT_FALSE(draws("part").empty());
}

TEST_F(MultiSliderTest, GradientColours) {
    MULTISLIDER* m = slider(10, 400);
    m->color = 0x406080;
    window_send_message(m, NOTIFY_OBJECT_CHANGED);
    write(m, "x", 0.0f);  // every bar at 0: all dim
    step();
    renderer->clear();
    window_invalidate(m);
    frame(0, 1);
    // Bars at 0: one dim part each, the bar colour divided by 4.
    std::vector<uint32_t> dims;
    for (const DrawCall& c : draws("part"))
        dims.push_back(c.colour & 0xFFFFFF);
    ASSERT_EQ(dims.size(), 10u);
    auto quarter = [](int r, int g, int b) { return uint32_t((r / 4) << 16 | (g / 4) << 8 | (b / 4)); };
    // Bar 0 is 35 darker in each channel and bar 5 has the plain colour. Red of bar 0: (64 - 35) /
    // 4 = 7.
    EXPECT_EQ(dims[0], quarter(0x40 - 35, 0x60 - 35, 0x80 - 35));
    EXPECT_EQ(dims[5], quarter(0x40, 0x60, 0x80));
}

TEST_F(MultiSliderTest, ColorsAttributeAndRoundTrip) {
    MULTISLIDER* m = slider(3, 320, 200, "C");
    ScriptValue in[5];
    for (int i = 0; i < 5; i++)
        in[i].SetInt(i + 1);
    // Refused while multicolor is off. Once it is on and announced, the same five colours are
    // accepted and cut to the three bars.
    EXPECT_EQ(OBJECT::SetAttribute(m, "colors", in, 5), 0);
    m->multicolor = 1;
    window_send_message(m, NOTIFY_OBJECT_CHANGED);
    EXPECT_EQ(OBJECT::SetAttribute(m, "colors", in, 5), 1);
    EXPECT_EQ(m->colour_count, 3);
    dstring first, second;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    step();
    rt->WriteProject(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
}

}  // namespace
