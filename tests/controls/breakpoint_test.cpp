// Breakpoint through the surface harness: fingers in, frames stepped, the
// point values, the view and the draws read back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "controls/breakpoint.h"
#include "support/surface_harness.h"

namespace {

// Fixture whose helpers turn point indices into finger positions and move whole value arrays in
// and out. Tests act through a finger, a field or a variable, step the surface, then read back
// values, the view or recorded draws.
class BreakpointTest : public SurfaceTest {
protected:
    // Steps once before returning because fx and fy read the pixel array straight away. The null
    // check is an EXPECT since a gtest ASSERT can't be used in a function that returns a value.
    BREAKPOINT* breakpoint(int w = 200, int h = 200) {
        BREAKPOINT* b = static_cast<BREAKPOINT*>(create("Breakpoint", "BP", 100, 100, w, h));
        EXPECT_NE(b, nullptr);
        step();
        return b;
    }
    // Root position of a finger whose pixel coordinates are those of point i plus (dx, dy).
    int fx(BREAKPOINT* b, int i, int dx = 0) { return b->abs_x + b->pixel[i][0] + 8 + 5 + dx; }
    // Pixel y grows downward while the value y grows upward, so a positive dy aims below the
    // point, toward smaller y.
    int fy(BREAKPOINT* b, int i, int dy = 0) { return b->abs_y + b->pixel[i][1] + 8 + 5 + dy; }
    // Writes values from outside, as a script would.
    void set(BREAKPOINT* b, const char* name, std::vector<float> values) {
        // Writes directly into the variable's storage, then reports the range from 0 to the count
        // as written. The list must not be longer than the variable, as nothing here resizes it;
        // call set_points first to change the count.
        VARIABLE* v = var(b, name);
        for (size_t i = 0; i < values.size(); i++)
            v->FloatsA()[i] = values[i];
        VARIABLE::OnSymbolWrite(&v->symbol, 0, int(values.size()));
    }
    std::vector<float> values(BREAKPOINT* b, const char* name) {
        std::vector<float> out;
        for (int i = 0; i < var(b, name)->Size(); i++)
            out.push_back(value(b, name, i));
        return out;
    }
    // Changing nbr alone is not enough: the message announces the change, and the step runs before
    // a test reads the arrays at their new size.
    void set_points(BREAKPOINT* b, int n) {
        b->nbr = n;
        window_send_message(b, NOTIFY_OBJECT_CHANGED);
        step();
    }
};

TEST_F(BreakpointTest, InitialPointsStayUnderEveryPhysics) {
    for (int physic = BP_NONE; physic <= BP_SUPER_SPRING; physic++) {
        BREAKPOINT* b = breakpoint();
        b->physic = physic;
        // Thirty steps give a spring or mass time to drift, so exact equality shows that the
        // starting layout is at rest in each mode.
        step(30);
        EXPECT_EQ(values(b, "x"), (std::vector<float>{0.0f, 0.5f, 1.0f})) << physic;
        EXPECT_EQ(values(b, "y"), (std::vector<float>{0.0f, 1.0f, 0.0f})) << physic;
        window_destroy(b);
    }
}

// The bound is strict and works in both directions: 31 px on either side grabs, 32 px does not. A
// held point has z at 1, and the pointer's data carries its index, or kBreakpointNoPoint when
// nothing was grabbed.
TEST_F(BreakpointTest, GrabRadius) {
    struct Case {
        int dx;
        bool grabbed;
    } cases[] = {{40, false}, {31, true}, {-31, true}, {32, false}};
    for (const Case& c : cases) {
        BREAKPOINT* b = breakpoint();
        Finger f(fx(b, 1, c.dx), fy(b, 1));
        step();
        EXPECT_EQ(value(b, "z", 1), c.grabbed ? 1.0f : 0.0f) << c.dx;
        EXPECT_EQ(pointer_get_data(f.record()), c.grabbed ? 1u : kBreakpointNoPoint) << c.dx;
        f.lift();
        step();
        EXPECT_EQ(value(b, "z", 1), 0.0f);
        window_destroy(b);
    }
}

TEST_F(BreakpointTest, OrderedXAfterAScriptWrite) {
    BREAKPOINT* b = breakpoint();
    set(b, "x", {0.5f, 0.2f, 0.8f});
    window_send_message(b, NOTIFY_OBJECT_CHANGED);
    // Each x is raised to at least its predecessor: 0.2 after 0.5 becomes 0.5, while 0.8 is
    // already in order and stays.
    EXPECT_EQ(values(b, "x"), (std::vector<float>{0.5f, 0.5f, 0.8f}));
    // Free form keeps them as written.
    b->free = 1;
    set(b, "x", {0.5f, 0.2f, 0.8f});
    window_send_message(b, NOTIFY_OBJECT_CHANGED);
    EXPECT_EQ(values(b, "x"), (std::vector<float>{0.5f, 0.2f, 0.8f}));
}

TEST_F(BreakpointTest, EditModeRemovesAndAdds) {
    BREAKPOINT* b = breakpoint();
    var(b, "edit")->SetExpression("1");
    set_points(b, 2);
    step();
    ASSERT_EQ(var(b, "x")->Size(), 2);
    // 20 px from point 0 (squared 400): removed.
    {
        Finger f(fx(b, 0, 20), fy(b, 0));
        step();
        f.lift();
    }
    // The release is processed here, before the next finger goes down at the same place.
    step();
    EXPECT_EQ(var(b, "x")->Size(), 1);
    EXPECT_EQ(b->nbr, 1);
    // The only point: the same touch adds one there instead.
    {
        Finger f(fx(b, 0, 20), fy(b, 0));
        step();
        EXPECT_EQ(pointer_get_data(f.record()), 1u);  // the new point, held, after point 0
        f.lift();
    }
    step();
    EXPECT_EQ(var(b, "x")->Size(), 2);
    // 64 points: a touch far from every point adds nothing.
    set_points(b, 64);
    // All 64 points get y 0, which puts them along the bottom edge, so the touch 20 px below the
    // top is out of reach of them all.
    std::vector<float> x(64), y(64, 0.0f);
    for (int i = 0; i < 64; i++)
        x[size_t(i)] = float(i) / 63.0f;
    set(b, "x", x);
    set(b, "y", y);
    step();
    {
        Finger f(cx(b), b->abs_y + 20);
        step();
        f.lift();
    }
    step();
    EXPECT_EQ(var(b, "x")->Size(), 64);
}

TEST_F(BreakpointTest, DoubleClickEditsOnlyWhenEditable) {
    for (int editable : {0, 1}) {
        BREAKPOINT* b = breakpoint();
        b->editable = editable;
        // Lands 10 px from point 1, so the double click removes that point when editing is
        // allowed: 3 points become 2. The plain tap before it must change nothing.
        Finger f(fx(b, 1, 10), fy(b, 1));
        step();
        f.lift();
        step();
        pointer_set_buttons(f.record(), POINTER_BUTTON_PRIMARY | POINTER_BUTTON_DOUBLE);
        step();
        f.lift();
        step();
        EXPECT_EQ(var(b, "x")->Size(), editable ? 2 : 3) << editable;
        window_destroy(b);
    }
}

TEST_F(BreakpointTest, InsertKeepsXOrderedAndRenumbersHeldPoints) {
    BREAKPOINT* b = breakpoint();
    b->physic = BP_NONE;
    // The grab comes before edit mode is turned on, because in edit mode a touch this close would
    // remove the point instead of holding it.
    Finger holder(fx(b, 2), fy(b, 2));  // holds point 2 (x = 1)
    step();
    ASSERT_EQ(pointer_get_data(holder.record()), 2u);
    var(b, "edit")->SetExpression("1");
    step(2);
    // Added at x 0.25 (far from every point): it goes before the first greater x.
    BreakpointArea a = breakpoint_area(b);
    // Truncating to a whole pixel shifts x by less than 1/uw, which is why the final check on x
    // allows 0.01.
    int local_x = int(0.25f * float(a.uw)) + 8 + 5;
    Finger adder(b->abs_x + local_x, b->abs_y + 8 + 5 + a.uh / 2);
    step();
    EXPECT_EQ(var(b, "x")->Size(), 4);
    EXPECT_EQ(pointer_get_data(adder.record()), 1u);
    // The new point takes index 1, so the old points 1 and 2 become 2 and 3. The holder's data
    // must follow, or its finger would go on dragging a different point.
    EXPECT_EQ(pointer_get_data(holder.record()), 3u);
    EXPECT_NEAR(value(b, "x", 1), 0.25f, 0.01f);
}

TEST_F(BreakpointTest, ZoomAroundTheFocusPoint) {
    BREAKPOINT* b = breakpoint();
    set(b, "x", {0.8f, 0.9f, 1.0f});
    set(b, "y", {0.5f, 0.5f, 0.5f});
    b->zoom = 2.0f;
    step();
    // Zoom 2 shows a span of 0.5. Point 0 keeps its relative place: 0.8 - 0.8 / 2 = 0.4, so it
    // still sits 80% across the view. In y, 0.5 - 0.5 / 2 = 0.25. The view holds the minimum x and
    // y, then the maximum x and y.
    EXPECT_FLOAT_EQ(b->view[0], 0.4f);
    EXPECT_FLOAT_EQ(b->view[2], 0.9f);
    EXPECT_FLOAT_EQ(b->view[1], 0.25f);
    EXPECT_FLOAT_EQ(b->view[3], 0.75f);
    // Ticks at the top every tenth inside the view: 0.4 .. 0.9.
    renderer->clear();
    // With the recorded draws cleared first, a forced redraw means the count covers this one frame
    // only.
    window_invalidate(b);
    frame(0, 1);
    int ticks = 0;
    for (const DrawCall& c : draws("fill"))
        ticks += c.w == 1 && c.h == 15;
    EXPECT_EQ(ticks, 6);
    // Back to 1: the whole square again.
    b->zoom = 1.0f;
    step();
    EXPECT_EQ(b->view[0], 0.0f);
    EXPECT_EQ(b->view[3], 1.0f);
}

TEST_F(BreakpointTest, PanWithAFingerThatHoldsNothing) {
    BREAKPOINT* b = breakpoint();
    set(b, "x", {0.8f, 0.9f, 1.0f});
    set(b, "y", {0.5f, 0.5f, 0.5f});
    b->zoom = 2.0f;
    step();
    // The corner is far from the three points, which sit at mid height from 80% across onward, so
    // the finger grabs none and becomes the panning pointer.
    Finger f(b->abs_x + 20, b->abs_y + 20);
    step();
    EXPECT_EQ(b->pan, f.record());
    BreakpointArea a = breakpoint_area(b);
    // A fifth of the width at zoom 2 is 0.2 * 0.5 = 0.1 in value units, taking the left edge from
    // 0.4 to 0.3.
    f.move(b->abs_x + 20 + a.uw / 5, b->abs_y + 20);  // drag right: the view moves left by a tenth
    step();
    EXPECT_NEAR(b->view[0], 0.3f, 0.01f);
    EXPECT_NEAR(b->view[2], 0.8f, 0.01f);
}

TEST_F(BreakpointTest, GridSnapsAndForcesNoPhysics) {
    BREAKPOINT* b = breakpoint();
    b->grid = 1;
    // Five steps make four intervals, so x may only be 0, 0.25, 0.5, 0.75 or 1. These are exact in
    // binary, so the rounding check below can compare for equality.
    b->grid_steps[0] = 5;
    b->physic = BP_MASS_SPRING;
    b->free = 1;
    Finger f(fx(b, 1), fy(b, 1));
    step();
    BreakpointArea a = breakpoint_area(b);
    for (int k = 0; k <= 20; k++) {
        f.move(b->abs_x + 8 + 5 + k * a.uw / 20, fy(b, 1));
        step();
        float v = value(b, "x", 1);
        EXPECT_EQ(v * 4.0f, std::round(v * 4.0f)) << v;
    }
    // Read one step after the last move: a mass on a spring would still be lagging behind the
    // finger.
    EXPECT_EQ(value(b, "x", 1), 1.0f);  // there at once
}

TEST_F(BreakpointTest, HoldYMovesAlongXOnly) {
    BREAKPOINT* b = breakpoint();
    b->physic = BP_NONE;
    var(b, "holdY")->SetExpression("1");
    step(2);
    Finger f(fx(b, 1), fy(b, 1));
    step();
    // The finger also moves 40 px down, so an unchanged y proves the hold rather than a purely
    // horizontal drag.
    f.move(fx(b, 1, -30), fy(b, 1, 40));
    step(2);
    EXPECT_LT(value(b, "x", 1), 0.5f);
    EXPECT_EQ(value(b, "y", 1), 1.0f);
}

TEST_F(BreakpointTest, SpringsPullFreeNeighbours) {
    BREAKPOINT* b = breakpoint();
    b->physic = BP_SUPER_SPRING;
    b->free = 1;
    Finger f(fx(b, 1), fy(b, 1));
    step();
    f.move(fx(b, 1, 0), fy(b, 1, 120));  // drag the middle point down
    // The finger stays down throughout, giving the springs time to act on the neighbours. The
    // limits below are loose because only the direction of the pull and the 0 to 1 range matter,
    // not an exact resting place.
    step(60);
    EXPECT_LT(value(b, "y", 1), 0.7f);
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(value(b, "y", i), 0.0f);
        EXPECT_LE(value(b, "y", i), 1.0f);
    }
    // The free ends are pulled toward the middle point.
    EXPECT_GT(value(b, "x", 0), 0.0f);
    EXPECT_LT(value(b, "x", 2), 1.0f);
}

TEST_F(BreakpointTest, DrawsPointsAddedInTheirColoursJoinedByLines) {
    BREAKPOINT* b = breakpoint();
    step();
    renderer->clear();
    window_invalidate(b);
    frame(0, 1);
    auto points = draws("bitmap");
    ASSERT_EQ(points.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(points[size_t(i)].x - b->abs_x, b->pixel[i][0]) << i;
        // The top two bits of the colour hold the blend mode and the low 24 bits the RGB value,
        // hence the separate shift and mask.
        EXPECT_EQ(points[size_t(i)].colour >> 30, 2u) << i;  // added
    }
    EXPECT_EQ(points[0].colour & 0xFFFFFF, uint32_t(kKindColour));  // the first point in colour [1]
    EXPECT_EQ(points[1].colour & 0xFFFFFF, uint32_t(kKindSecondColour));
    auto background = draws("sliced");
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(background[0].rects[0].x, 3);
}

TEST_F(BreakpointTest, MinimumSizeAndRoundTrip) {
    BREAKPOINT* b = breakpoint(50, 300);
    // The requested width of 50 is raised to 128, while the height of 300 is kept.
    EXPECT_EQ(b->rect.width, 128);
    EXPECT_EQ(b->rect.height, 300);
    b->physic = BP_SUPER_SPRING;
    b->grid_steps[1] = 9;
    set(b, "x", {0.1f, 0.2f, 0.3f});
    step();
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    // The object is found again by name after the reset and reload; b must not be used from here
    // on.
    SCOPE* s = rt->RootObject()->scope.FindScope("BP");
    ASSERT_NE(s, nullptr);
    BREAKPOINT* back = reinterpret_cast<BREAKPOINT*>(s->user);
    step(10);
    EXPECT_NEAR(value(back, "x", 2), 0.3f, 1e-6f);  // loaded points stay put
    // From the first save on the text stays the same.
    dstring second, third;
    rt->WriteProject(second);
    rt->Reset();
    apply(second.c_str());
    // Stepping before the third save lets any drift after loading show up as a difference in the
    // text.
    step(10);
    rt->WriteProject(third);
    EXPECT_STREQ(second.c_str(), third.c_str());
}

}  // namespace
