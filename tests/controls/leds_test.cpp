// Leds through the surface harness: values in, level bytes and lamp draws
// read back; touches pass through to what lies below.
#include <gtest/gtest.h>

#include <vector>

#include "controls/leds.h"
#include "controls/switches.h"
#include "support/surface_harness.h"

namespace {

// Checks a LEDS object by its computed level and light bytes, its lamp draws and its saved text.
// The leds helper makes the object, sets its grid and runs a frame; values then go in as script
// expressions and need two steps to reach the levels array. The touch test lays a LEDS over a
// SWITCHES to see which one takes the finger.
class LedsTest : public SurfaceTest {
protected:
    // The grid fields are written directly, so the change message must follow for the new grid to
    // count: the 10 by 10 request below has already grown when this returns.
    LEDS* leds(int column, int row, int w = 200, int h = 40) {
        LEDS* l = static_cast<LEDS*>(create("Leds", "L", 100, 100, w, h));
        EXPECT_NE(l, nullptr);
        l->column = column;
        l->row = row;
        window_send_message(l, NOTIFY_OBJECT_CHANGED);
        step();
        return l;
    }
    // Counts levels of exactly 255, so a partly lit lamp is left out.
    int lit(LEDS* l) {
        int n = 0;
        for (int i = 0; i < l->column * l->row; i++)
            n += l->levels[i] == 255;
        return n;
    }
};

TEST_F(LedsTest, BargraphLightsARun) {
    LEDS* l = leds(10, 1);
    l->bargraph = 1;
    // With ten lamps 0.5 lights five and 0.1 one; 0.05 is half a lamp and lights none, as does -1.
    struct Case {
        const char* value;
        int lit;
    } cases[] = {{"0.5", 5}, {"1", 10}, {"-1", 0}, {"0.05", 0}, {"0.1", 1}};
    for (const Case& c : cases) {
        var(l, "value")->SetExpression(c.value);
        step(2);  // evaluated after the first step, shown by the second
        EXPECT_EQ(lit(l), c.lit) << c.value;
        for (int i = 0; i < c.lit; i++)
            EXPECT_EQ(l->levels[i], 255) << c.value << " " << i;  // the run starts at the first light
    }
}

TEST_F(LedsTest, ValuesRotateOverTheLights) {
    LEDS* l = leds(6, 1);
    var(l, "value")->SetExpression("{0.25, 1}");
    var(l, "light")->SetExpression("{0, 0.5, 1}");
    step(2);
    // Lamp i takes value i % 2 and light i % 3. 0.25 * 255 = 63.75 is kept as 63; light 0.5
    // becomes 32 and 1 becomes 64.
    const uint8_t levels[6] = {63, 255, 63, 255, 63, 255};
    const int8_t lights[6] = {0, 32, 64, 0, 32, 64};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(l->levels[i], levels[i]) << i;
        EXPECT_EQ(l->lights[i], lights[i]) << i;
    }
}

TEST_F(LedsTest, LampsCentredInTheirCellsAndMulticolorAtFullStrength) {
    LEDS* l = leds(2, 1, 56, 40);
    l->cells.multicolor = 1;
    window_send_message(l, NOTIFY_OBJECT_CHANGED);
    // One colour for two lamps: the second lamp repeats it.
    ScriptValue c[1];
    c[0].SetInt(0x102030);
    ASSERT_EQ(OBJECT::SetAttribute(l, "colors", c, 1), 1);
    step();
    renderer->clear();
    window_invalidate(l);
    frame(0, 1);
    auto lamps = draws("bitmap");
    ASSERT_EQ(lamps.size(), 2u);
    // Cells 8..28 and 28..48 across, 8..32 down: lamps at (14, 16) and (34, 16).
    EXPECT_EQ(lamps[0].x - l->abs_x, 14);
    EXPECT_EQ(lamps[1].x - l->abs_x, 34);
    EXPECT_EQ(lamps[0].y - l->abs_y, 16);
    EXPECT_EQ(lamps[0].colour, 0x102030u);  // level 0, colour unchanged
    EXPECT_EQ(lamps[1].colour, 0x102030u);
}

TEST_F(LedsTest, TouchReachesTheObjectBelow) {
    SWITCHES* below = static_cast<SWITCHES*>(create("Switches", "S", 100, 100, 100, 100));
    LEDS* l = static_cast<LEDS*>(create("Leds", "L", 100, 100, 100, 100));
    ASSERT_NE(l, nullptr);
    step();
    // The point lies inside both windows.
    Finger f(150, 150);
    step();
    EXPECT_EQ(value(below, "x"), 1.0f);
    EXPECT_EQ(f.user(), kClaimMark);
}

TEST_F(LedsTest, MinimumSizeAndRoundTrip) {
    LEDS* l = leds(4, 2, 10, 10);
    // 8 pixels a cell plus 16: 48 by 32 here.
    EXPECT_EQ(l->rect.width, 8 * 4 + 16);
    EXPECT_EQ(l->rect.height, 8 * 2 + 16);
    l->bargraph = 1;
    l->color[1] = 0x00FF00;
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    step();
    // A field lost in writing or loading would make the two texts differ. The old pointer l is not
    // used after Reset.
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
}

}  // namespace
