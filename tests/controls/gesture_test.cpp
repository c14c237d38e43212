// The Gesture through the surface harness: tracker messages (sent as the
// tracker sends them, and made by real fingers) in, frames stepped, the
// outputs read back.
#include "controls/gesture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/surface_harness.h"

namespace {

class GestureTest : public SurfaceTest {
protected:
    // Steps one frame after creating the control, so every test starts from one that has already
    // been through a frame. The 200-pixel default is the window size that the unconstrained steps
    // in PanSteps are divided by.
    GESTURE* gesture(int w = 200, int h = 200, const char* name = "G") {
        GESTURE* g = static_cast<GESTURE*>(create("Gesture", name, 100, 100, w, h));
        EXPECT_NE(g, nullptr);
        step();
        return g;
    }
    // A move of the tracker's drag block, centred in the window.
    void pan(GESTURE* g, int dx, int dy) {
        // The point lies at half the width and a quarter of the height, so the position outputs
        // must read 0.5 and 0.25, and unequal shares would show swapped axes. A local block is
        // enough because the message is handled before the send returns.
        GestureDragBlock d;
        d.x = g->abs_x + g->rect.width / 2;
        d.y = g->abs_y + g->rect.height / 4;
        d.dx = dx;
        d.dy = dy;
        window_send_message(g, MSG_GESTURE_MOVE, reinterpret_cast<intptr_t>(&d));
    }
    std::string round_trip() {
        dstring text;
        rt->WriteProject(text);
        return text.c_str();
    }
};

// The expected values follow one formula: the travel beyond 3 pixels to the power 1.5, over 3000,
// plus 0.002, all times the range. Constrained moves stop at the boundaries; unconstrained ones
// are divided by the window size instead. For a dx of 23 the constrained step is 20^1.5 / 3000 +
// 0.002, about 0.0318, so 40 events would pass 1 and are held there.
TEST_F(GestureTest, PanSteps) {
    struct Case {
        const char* what;
        int constrained, axis;
        // The order is x min, x max, y min, y max. With x spanning 10 and y spanning 1, a 4-pixel
        // move up adds about 0.0233 to y when the range is shared and a tenth of that when each
        // axis has its own.
        float boundaries[4];
        int dx, dy, events;
        float x, y;  // after the events
    } cases[] = {
        // Slow moves add only the base step, a share of the 200-pixel window.
        {"slow", 0, 0, {0, 1, 0, 1}, 2, 0, 10, 10 * 0.002f / 200.0f, 0.0f},
        {"slow left", 0, 0, {0, 1, 0, 1}, -2, 0, 10, -10 * 0.002f / 200.0f, 0.0f},
        // 20^1.5 / 3000 + 0.002 in value units per event, stopping at 1.
        {"fast constrained", 1, 0, {0, 1, 0, 1}, 23, 0, 1, std::pow(20.0f, 1.5f) / 3000.0f + 0.002f, 0.0f},
        {"stops at x max", 1, 0, {0, 1, 0, 1}, 23, 0, 40, 1.0f, 0.0f},
        {"stops at x min", 1, 0, {0, 1, 0, 1}, -23, 0, 5, 0.0f, 0.0f},
        // Screen y grows downward: dragging down lowers y.
        {"down", 1, 0, {0, 1, -1, 1}, 0, 23, 1, 0.0f, -(std::pow(20.0f, 1.5f) * 2.0f / 3000.0f + 0.004f)},
        {"up", 1, 0, {0, 1, 0, 1}, 0, -8, 1, 0.0f, std::pow(5.0f, 1.5f) / 3000.0f + 0.002f},
        // Unconstrained, fast moves run past 1.
        {"unbounded", 0, 0, {0, 1, 0, 1}, 200, 0, 10, 10 * (std::pow(197.0f, 1.5f) / 3000.0f + 0.002f) / 200.0f, 0.0f},
        // One range for both axes (the larger) unless each has its own.
        {"shared range", 1, 0, {0, 10, 0, 1}, 0, -4, 1, 0.0f, std::pow(1.0f, 1.5f) * 10.0f / 3000.0f + 0.02f},
        {"own range", 1, 1, {0, 10, 0, 1}, 0, -4, 1, 0.0f, std::pow(1.0f, 1.5f) / 3000.0f + 0.002f},
    };
    for (const Case& c : cases) {
        // A new control for each case puts x and y back at 0, since the outputs add up over
        // events.
        GESTURE* g = gesture();
        g->constrained = c.constrained;
        g->axis = c.axis;
        for (int i = 0; i < 4; i++)
            g->boundaries[i] = c.boundaries[i];
        for (int i = 0; i < c.events; i++)
            pan(g, c.dx, c.dy);
        // The slow cases end at only 0.0001, so the tolerance has to be this small to tell them
        // from no movement at all.
        EXPECT_NEAR(value(g, "x"), c.x, 1e-6f) << c.what;
        EXPECT_NEAR(value(g, "y"), c.y, 1e-6f) << c.what;
        EXPECT_EQ(g->state, GESTURE_KIND_PAN) << c.what;
        window_destroy(g);
    }
}

TEST_F(GestureTest, UnboundedXIsNotClampedToTheUnitRange) {
    GESTURE* g = gesture();
    // Each event adds (197^1.5 / 3000 + 0.002) / 200, about 0.0046. So 300 events reach roughly
    // 1.39, and the 600 going back end near -1.39, well outside 0 to 1 on both sides.
    for (int i = 0; i < 300; i++)
        pan(g, 200, 0);
    EXPECT_GT(value(g, "x"), 1.0f);
    for (int i = 0; i < 600; i++)
        pan(g, -200, 0);
    EXPECT_LT(value(g, "x"), 0.0f);
    step(2);  // the runtime leaves an unbounded output as it is
    EXPECT_LT(value(g, "x"), 0.0f);
}

TEST_F(GestureTest, PanCarriesDeltasAndPositionThenFallsBack) {
    GESTURE* g = gesture();
    pan(g, 5, -3);
    EXPECT_EQ(value(g, "pan", 0), 5.0f);
    EXPECT_EQ(value(g, "pan", 1), -3.0f);
    EXPECT_FLOAT_EQ(value(g, "pan", 2), 0.5f);
    EXPECT_FLOAT_EQ(value(g, "pan", 3), 0.25f);
    EXPECT_TRUE(var(g, "pan")->symbol.flags & CHG_FORCE);
    step();  // the frame the move arrived in keeps it
    EXPECT_EQ(value(g, "pan", 0), 5.0f);
    step();  // no move in this frame
    EXPECT_EQ(value(g, "pan", 0), 0.0f);
    EXPECT_EQ(value(g, "pan", 1), 0.0f);
    EXPECT_FLOAT_EQ(value(g, "pan", 2), 0.5f);  // the position stays
    // One second after the last gesture message the state is gone.
    EXPECT_EQ(g->state, GESTURE_KIND_PAN);
    // The division rounds down, so the extra frame is what carries the wait past a full second.
    // With 16 ms frames, for example, 62 frames make 992 ms and 63 make 1008.
    step(1000 / kFrameMs + 1);
    EXPECT_EQ(g->state, GESTURE_KIND_NONE);
    // Zero means that no gesture is being timed.
    EXPECT_EQ(g->gesture_time, 0u);
}

// The rest values differ: a pinch falls back to 1, the scale that changes nothing, and an angle to
// 0. Both survive the first frame after their message and fall back in the second.
TEST_F(GestureTest, PinchAndRotationFallBackAndEnd) {
    GESTURE* g = gesture();
    g->tracker.pinch_scale = 1.5f;
    // The scale is set in the tracker before the send, because this message points into the
    // control's own tracker and not at a separate block.
    window_send_message(g, MSG_GESTURE_PINCH_BEGIN, reinterpret_cast<intptr_t>(&g->tracker.pinch));
    EXPECT_EQ(g->state, GESTURE_KIND_PINCH);
    EXPECT_EQ(value(g, "pinch"), 1.5f);
    step();
    EXPECT_EQ(value(g, "pinch"), 1.5f);
    step();
    EXPECT_EQ(value(g, "pinch"), 1.0f);
    g->tracker.pinch_scale = 0.8f;
    window_send_message(g, MSG_GESTURE_PINCH, reinterpret_cast<intptr_t>(&g->tracker.pinch));
    EXPECT_EQ(value(g, "pinch"), 0.8f);
    // The end message resets state and output at once, so no frame is stepped before the checks.
    window_send_message(g, MSG_GESTURE_PINCH_END, 0);
    EXPECT_EQ(g->state, GESTURE_KIND_NONE);
    EXPECT_EQ(value(g, "pinch"), 1.0f);

    GestureRotateBlock r;
    r.angle = 0.7f;
    // Offsets of 50 and 150 in a 200-pixel window give the pivot outputs 0.25 and 0.75.
    r.pivot_x = g->abs_x + 50;
    r.pivot_y = g->abs_y + 150;
    window_send_message(g, MSG_GESTURE_ROTATE_BEGIN, reinterpret_cast<intptr_t>(&r));
    EXPECT_EQ(g->state, GESTURE_KIND_ROTATE);
    EXPECT_FLOAT_EQ(value(g, "angle", 0), 0.7f);
    EXPECT_FLOAT_EQ(value(g, "angle", 1), 0.25f);
    EXPECT_FLOAT_EQ(value(g, "angle", 2), 0.75f);
    // Falling back clears the angle but leaves the pivot, whereas the end message further down
    // zeroes all three values.
    step(2);
    EXPECT_EQ(value(g, "angle", 0), 0.0f);
    EXPECT_FLOAT_EQ(value(g, "angle", 1), 0.25f);
    window_send_message(g, MSG_GESTURE_ROTATE, reinterpret_cast<intptr_t>(&r));
    window_send_message(g, MSG_GESTURE_ROTATE_END, reinterpret_cast<intptr_t>(&r));
    EXPECT_EQ(g->state, GESTURE_KIND_NONE);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(value(g, "angle", i), 0.0f);
}

TEST_F(GestureTest, OtherGestureMessagesSetTheirStates) {
    GESTURE* g = gesture();
    const struct {
        int message;
        int32_t state;
    } cases[] = {{1545, 4}, {1546, 4}, {1547, 4}, {1548, 4}, {1549, 5}, {1550, 6}};
    for (const auto& c : cases) {
        // One control serves all the cases, so the flag is cleared by hand; otherwise the 1 left
        // by the previous message would satisfy the check.
        g->updated = 0;
        EXPECT_EQ(window_send_message(g, c.message), 1) << c.message;
        EXPECT_EQ(g->state, c.state) << c.message;
        EXPECT_EQ(g->updated, 1) << c.message;
        EXPECT_NE(g->gesture_time, 0u) << c.message;
    }
}

TEST_F(GestureTest, RealFingerDragsThroughTheTracker) {
    GESTURE* g = gesture();
    Finger f(cx(g), cy(g));
    EXPECT_EQ(f.user(), uintptr_t(GESTURE_POINTER_MARK));
    float last_x = value(g, "x");
    bool saw_pan = false;
    for (int i = 1; i <= 20; i++) {
        f.move(cx(g) + 4 * i, cy(g) + 3 * i);
        step();
        // The pan output returns to 0 in a frame without a move, so a positive reading is
        // collected during the drag and not looked for afterwards.
        saw_pan = saw_pan || value(g, "pan", 0) > 0.0f;
    }
    EXPECT_TRUE(saw_pan);
    EXPECT_GT(value(g, "x"), last_x);
    EXPECT_LT(value(g, "y"), 0.0f);  // moved down
    EXPECT_EQ(g->state, GESTURE_KIND_PAN);
    f.lift();
    EXPECT_EQ(f.user(), 0u);
    step(3);
    EXPECT_EQ(value(g, "pan", 0), 0.0f);
    EXPECT_EQ(value(g, "pan", 1), 0.0f);
}

TEST_F(GestureTest, DestroyedAreaGivesItsPointersBack) {
    GESTURE* g = gesture();
    Finger f(cx(g), cy(g));
    ASSERT_EQ(f.user(), uintptr_t(GESTURE_POINTER_MARK));
    // The finger is still down when its control goes. A mark left in its user word would look
    // foreign to other controls, which do not take such a pointer.
    window_destroy(g);
    EXPECT_EQ(f.user(), 0u);
}

TEST_F(GestureTest, SizeAndDrawing) {
    // Both sides are asked for below the minimum and are raised to 32.
    GESTURE* g = gesture(10, 20);
    EXPECT_EQ(g->rect.width, 32);
    EXPECT_EQ(g->rect.height, 32);
    g->color = 0x123456;
    // The colour was written straight into the field, so the control is told of the change by
    // message before it draws.
    window_send_message(g, NOTIFY_OBJECT_CHANGED);
    renderer->clear();
    step();
    auto sliced = draws("sliced");
    ASSERT_EQ(sliced.size(), 1u);
    EXPECT_EQ(sliced[0].x, g->abs_x);
    EXPECT_EQ(sliced[0].w, 32);
    EXPECT_EQ(sliced[0].colour, 0x123456u);
    EXPECT_EQ(sliced[0].rects[0].x, 3);  // nine-sliced
    window_set_transparent(g, 1);
    renderer->clear();
    step();
    EXPECT_TRUE(draws("sliced").empty());
}

TEST_F(GestureTest, ProjectRoundTrip) {
    GESTURE* g = gesture(200, 100, "G1");
    g->constrained = 1;
    g->acceleration = 0.25f;
    g->axis = 1;
    g->boundaries[1] = 10.0f;
    g->boundaries[2] = -2.0f;
    std::string first = round_trip();
    rt->Reset();
    apply(first);
    // The control is looked up again by name, as the pointer from before the Reset must not be
    // used.
    SCOPE* s = rt->RootObject()->scope.FindScope("G1");
    ASSERT_NE(s, nullptr);
    GESTURE* back = reinterpret_cast<GESTURE*>(s->user);
    EXPECT_EQ(back->constrained, 1);
    EXPECT_EQ(back->acceleration, 0.25f);
    EXPECT_EQ(back->boundaries[1], 10.0f);
    EXPECT_EQ(back->boundaries[2], -2.0f);
    // Comparing the texts also covers attributes not checked singly, such as axis. The single
    // checks are still needed, since a value missing from both texts would compare equal.
    EXPECT_EQ(round_trip(), first);
}

}  // namespace
