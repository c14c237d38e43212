// The Range through the surface harness: handle choice and its tie rules,
// the crossing swap, the grid, drag mode and the glide back to rest.
#include <gtest/gtest.h>

#include "controls/multislider.h"
#include "controls/range.h"
#include "platform/colour.h"
#include "support/surface_harness.h"

namespace {

// Drives a two-handle slider with simulated fingers and reads the outcome from its published
// values. The range helper creates the control and steps it once, ry turns a value into the pixel
// a finger must press, and lo and hi read the two ends of x. A touch claims its handle at once,
// which holder shows, but values are read after a step. Tests that loop over cases destroy their
// control before creating the next under the same name.
class RangeTest : public SurfaceTest {
protected:
    RANGE* range(const char* name = "G") {
        RANGE* r = static_cast<RANGE*>(create("Range", name, 100, 100, 40, 300));
        EXPECT_NE(r, nullptr);
        step();
        return r;
    }
    // Root y of a value on a vertical Range.
    int ry(RANGE* r, float v) {
        // Values grow upwards while y grows downwards, so the distance is taken off the field's
        // lower edge. Adding 0.5 rounds to the nearest pixel: with a field 200 high, 0.3 lies 60
        // pixels above the bottom.
        BarField f = bar_field(r->rect.width, r->rect.height, false);
        return r->abs_y + f.my + f.h - int(v * float(f.h) + 0.5f);
    }
    void set(RANGE* r, float lo, float hi) {
        r->x.FloatsA()[0] = lo;
        r->x.FloatsA()[1] = hi;
        // The flag marks the pair as written from outside. PhysicsGlidesBackToRest clears it again
        // before it lets the handles glide.
        r->object_flags |= OBJF_EXTERNAL;
        step();
    }
    float lo(RANGE* r) { return value(r, "x", 0); }
    float hi(RANGE* r) { return value(r, "x", 1); }
};

TEST_F(RangeTest, SizeRuleAndDefaults) {
    RANGE* r = static_cast<RANGE*>(create("Range", "S", 0, 0, 10, 50));
    EXPECT_EQ(r->rect.width, 20);
    EXPECT_EQ(r->rect.height, 120);
    r->horizontal = 1;
    // The size rule runs again on this message, and the minimum length of 120 now applies to the
    // width.
    window_send_message(r, NOTIFY_OBJECT_CHANGED);
    EXPECT_EQ(r->rect.width, 120);
    step();
    EXPECT_FLOAT_EQ(lo(r), 0.25f);
    EXPECT_FLOAT_EQ(hi(r), 0.75f);
}

TEST_F(RangeTest, NearestHandleAndSwap) {
    RANGE* r = range();
    // The handles rest at 0.25 and 0.75, so 0.3 is nearer the low one and 0.6 nearer the high one.
    Finger a(cx(r), ry(r, 0.3f));
    Finger b(cx(r), ry(r, 0.6f));
    step();
    EXPECT_NEAR(lo(r), 0.3f, 0.01f);
    EXPECT_NEAR(hi(r), 0.6f, 0.01f);
    EXPECT_EQ(value(r, "z", 0), 1.0f);
    EXPECT_EQ(value(r, "z", 1), 1.0f);
    // A third finger is refused.
    Finger c(cx(r), ry(r, 0.5f));
    EXPECT_EQ(c.user(), 0u);
    // Dragging the low handle above the high one: the values stay ordered
    // and the finger keeps moving the end it holds.
    a.move(cx(r), ry(r, 0.8f));
    step();
    EXPECT_NEAR(lo(r), 0.6f, 0.01f);
    EXPECT_NEAR(hi(r), 0.8f, 0.01f);
    // The holders swap together with the values. Otherwise the move to 0.9 below would drive the
    // low end.
    EXPECT_EQ(r->holder[1], a.record());
    a.move(cx(r), ry(r, 0.9f));
    step();
    EXPECT_NEAR(hi(r), 0.9f, 0.01f);
    EXPECT_NEAR(lo(r), 0.6f, 0.01f);
}

TEST_F(RangeTest, HandlesAtTheSamePlace) {
    RANGE* r = range();
    set(r, 0.5f, 0.5f);
    Finger level(cx(r), ry(r, 0.5f));
    EXPECT_EQ(r->holder[0], level.record());
    // The low handle is already held, so this finger gets the high one although it lies below
    // both.
    Finger beside(cx(r), ry(r, 0.4f));
    EXPECT_EQ(r->holder[1], beside.record());
    level.lift();
    beside.lift();
    step();
    set(r, 0.5f, 0.5f);
    Finger above(cx(r), ry(r, 0.7f));  // on one side: the high handle
    EXPECT_EQ(r->holder[1], above.record());
}

TEST_F(RangeTest, GridCoversTheTouchedCells) {
    // Five steps put the grid lines at 0, 0.25, 0.5, 0.75 and 1. A finger at 0.3 is between 0.25
    // and 0.5, and each handle moves outwards so that the interval covers that cell.
    struct Case {
        float lo, hi, finger;
        int handle;
        float expected;
    } cases[] = {
        {0.25f, 0.75f, 0.3f, 0, 0.25f},  // low handle: down
        {0.1f, 0.35f, 0.3f, 1, 0.5f},    // high handle: up
        {0.25f, 0.75f, 0.9f, 1, 1.0f},
    };
    for (const Case& c : cases) {
        RANGE* r = range();
        r->grid = 1;
        r->grid_steps = 5;
        set(r, c.lo, c.hi);
        Finger f(cx(r), ry(r, c.finger));
        step();
        EXPECT_FLOAT_EQ(value(r, "x", c.handle), c.expected) << c.finger;
        f.lift();
        window_destroy(r);
    }
}

TEST_F(RangeTest, DragKeepsTheWidth) {
    RANGE* r = range();
    r->drag.SetExpression("1");
    set(r, 0.6f, 0.9f);
    // The finger lands outside the interval 0.6 to 0.9 and still moves both ends.
    Finger f(cx(r), ry(r, 0.5f));
    step();
    // A full shift would give 0.9 and 1.2. The high end stops at 1, so both ends move by 0.1 only
    // and the width stays 0.3.
    f.move(cx(r), ry(r, 0.8f));  // up by 0.3
    step();
    EXPECT_NEAR(lo(r), 0.7f, 0.01f);
    EXPECT_NEAR(hi(r), 1.0f, 0.001f);
    EXPECT_EQ(value(r, "z", 0), 1.0f);
    // The shift counts from where the finger landed, not from the clipped position, so returning
    // there restores the first interval.
    f.move(cx(r), ry(r, 0.5f));  // back where it started
    step();
    EXPECT_NEAR(lo(r), 0.6f, 0.01f);
    EXPECT_NEAR(hi(r), 0.9f, 0.01f);
    f.lift();
    step();
    EXPECT_EQ(value(r, "z", 1), 0.0f);
}

TEST_F(RangeTest, PhysicsGlidesBackToRest) {
    // The second case gives the rest positions in reverse order; the handles must still settle
    // with the lower value first.
    struct Case {
        const char *min, *max;
        float lo, hi;
    } cases[] = {{"0.25", "0.75", 0.25f, 0.75f}, {"0.9", "0.1", 0.1f, 0.9f}};
    for (const Case& c : cases) {
        RANGE* r = range();
        r->physic = 1;
        r->min_height.SetExpression(c.min);
        r->max_height.SetExpression(c.max);
        set(r, 0.5f, 0.5f);
        r->object_flags &= ~OBJF_EXTERNAL;
        step(600);
        EXPECT_NEAR(lo(r), c.lo, 0.02f) << c.min;
        EXPECT_NEAR(hi(r), c.hi, 0.02f) << c.max;
        window_destroy(r);
    }
}

TEST_F(RangeTest, DrawsTheIntervalLit) {
    RANGE* r = range();
    step();
    renderer->clear();
    window_invalidate(r);
    frame(0, 1);
    auto parts = draws("part");
    ASSERT_EQ(parts.size(), 3u);
    BarField f = bar_field(r->rect.width, r->rect.height, false);
    // The lit part starts at the high handle, 0.75 by default: 50 pixels below the field's top if
    // the field is 200 high.
    EXPECT_EQ(parts[1].y - r->abs_y - f.my, f.h - int(0.75f * float(f.h) + 0.5f));
    EXPECT_EQ(parts[1].colour, color_brighten(COLOR(r->colour_in_use), 0));
}

TEST_F(RangeTest, ProjectRoundTrip) {
    RANGE* r = range("T");
    r->horizontal = 1;
    r->grid_steps = 9;
    window_send_message(r, NOTIFY_OBJECT_CHANGED);
    step();
    dstring first, second;
    // Saving, loading and saving again must give the same text, so a property that is written but
    // not read back shows up as a difference.
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    step();
    rt->WriteProject(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
}

}  // namespace
