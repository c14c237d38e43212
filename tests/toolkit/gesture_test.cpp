// The gesture recogniser driven by real pointer records: contacts press on a
// window whose procedure feeds the tracker, the timer is ticked by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/toolkit_harness.h"
#include "toolkit/gesture.h"
#include "toolkit/pointer.h"
#include "toolkit/window.h"

namespace {

// Pointer records are pressed, moved and lifted on one window, whose procedure offers each message
// to the tracker first and records the gesture messages the tracker sends back to that same
// window. A move shows up as a gesture when a timer tick runs an update, so tests move, tick, then
// read the recorded list and the tracker's fields. Blocks are copied into the record, because a
// message carries just a pointer to its block.
struct Sent {
    int message;
    GestureDragBlock drag;
    GesturePinchBlock pinch;
    GestureRotateBlock rotate;
    GesturePoint contact;
};

class GestureTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        // The window procedure has no context argument, so it finds the running fixture through
        // this pointer, which must be set before the window gets that procedure.
        self = this;
        w = top(0, 0, 800, 600);
        ASSERT_NE(w, nullptr);
        window_set_proc(w, proc);
        // Reference size = window size: scaled and raw units agree.
        gesture_init(&g, w, 800, 600);
    }
    // Contacts go first, while the window and tracker still exist; then the tracker is reset.
    // Clearing self before the base teardown makes the procedure return 0 for a message that
    // arrives after that, instead of touching a fixture on its way out.
    void TearDown() override {
        for (PointerRecord* p : touches)
            pointer_destroy(p);
        gesture_reset(&g);
        self = nullptr;
        ToolkitTest::TearDown();
    }

    static intptr_t proc(WINDOW*, int m, intptr_t p1, intptr_t p2, intptr_t p3) {
        GestureTest* t = self;
        if (!t)
            return 0;
        // The tracker takes the pointer and timer messages it handles. Its own gesture messages
        // must come back as 0 here, or they would never be recorded below.
        if (gesture_handle_message(&t->g, m, p1, p2, p3))
            return 1;
        // A range test: it relies on the gesture messages being numbered in one run from DRAG to
        // CONTACT_UP. What p1 points to depends on the message, and one not matched below, such as
        // TAP or PINCH_END, leaves all four blocks zeroed.
        if (m >= MSG_GESTURE_DRAG && m <= MSG_GESTURE_CONTACT_UP) {
            Sent s{m, {}, {}, {}, {}};
            if (m == MSG_GESTURE_DRAG || m == MSG_GESTURE_MOVE)
                s.drag = *reinterpret_cast<GestureDragBlock*>(p1);
            if (m == MSG_GESTURE_PINCH_BEGIN || m == MSG_GESTURE_PINCH)
                s.pinch = *reinterpret_cast<GesturePinchBlock*>(p1);
            if (m >= MSG_GESTURE_ROTATE_BEGIN && m <= MSG_GESTURE_ROTATE_END)
                s.rotate = *reinterpret_cast<GestureRotateBlock*>(p1);
            if (m == MSG_GESTURE_CONTACT_DOWN || m == MSG_GESTURE_CONTACT_UP)
                s.contact = *reinterpret_cast<GesturePoint*>(p1);
            t->sent.push_back(s);
            return 1;
        }
        return 0;
    }

    // Lifted records stay in the list too, and TearDown destroys them, so a test must not destroy
    // one itself.
    PointerRecord* press(int x, int y) {
        PointerRecord* p = pointer_create(x, y, POINTER_BUTTON_PRIMARY, POINTER_KIND_CONTACT);
        EXPECT_NE(p, nullptr);
        touches.push_back(p);
        return p;
    }
    // Clearing the buttons ends the contact but keeps the record, so its mark and capture can
    // still be checked afterwards.
    void lift(PointerRecord* p) { pointer_set_buttons(p, 0); }
    // Each tick closes 0.58 of the remaining distance, truncated. A move of 11 goes 6, 8, 9, 10
    // and stops, since 0.58 of the last unit truncates to 0; the default of 12 ticks leaves room
    // for longer moves.
    void tick(int n = 12) {
        for (int i = 0; i < n; i++)
            window_send_message(w, MSG_TIMER);
    }
    // Gesture messages sent, contact messages left out.
    std::vector<int> gestures() const {
        std::vector<int> out;
        for (const Sent& s : sent)
            if (s.message != MSG_GESTURE_CONTACT_DOWN && s.message != MSG_GESTURE_CONTACT_UP)
                out.push_back(s.message);
        return out;
    }
    // Searches from the newest entry back and gives null if there is none. The pointer leads into
    // the vector, so it may dangle once another message is recorded: read it before the next tick,
    // press or lift.
    const Sent* last(int message) const {
        for (size_t i = sent.size(); i-- > 0;)
            if (sent[i].message == message)
                return &sent[i];
        return nullptr;
    }

    static GestureTest* self;
    GestureTracker g;
    WINDOW* w = nullptr;
    std::vector<Sent> sent;
    std::vector<PointerRecord*> touches;
};

GestureTest* GestureTest::self = nullptr;

// The y axis is turned over: a target at y -1, above the origin on screen, gives +pi/2. Equal
// points give pi/2 rather than 0, and straight left gives +pi, not -pi.
TEST(VectorAngle, QuadrantsWithYUp) {
    const float pi = 3.14159274f;
    struct Case {
        float bx, by, expected;
    } cases[] = {
        {1, 0, 0.0f}, {0, -1, pi / 2},      {0, 1, -pi / 2},      {0, 0, pi / 2},
        {-1, 0, pi},  {-1, -1, 3 * pi / 4}, {-1, 1, -3 * pi / 4}, {1, 1, -pi / 4},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(vector_angle(0, 0, c.bx, c.by), c.expected, 1e-5) << c.bx << "," << c.by;
}

// Smoothed positions lag the pointer by up to one unit (steps are truncated),
// so a move of 10 settles at 9 (81, no drag) and one of 11 at 10 (100 > 90).
TEST_F(GestureTest, DragThresholdForOneToFourContacts) {
    const int starts[][2] = {{100, 100}, {140, 100}, {120, 130}, {120, 80}};
    struct Case {
        int contacts, move;
        bool drags;
    } cases[] = {
        {1, 10, false}, {1, 11, true}, {2, 10, false}, {2, 11, true},
        {3, 10, false}, {3, 11, true}, {4, 10, false}, {4, 11, true},
    };
    for (const Case& c : cases) {
        sent.clear();
        std::vector<PointerRecord*> ps;
        for (int i = 0; i < c.contacts; i++)
            ps.push_back(press(starts[i][0], starts[i][1]));
        // All contacts move by the same amount before the first tick, so the distances and angles
        // between them hold and no pinch or rotation competes with the drag.
        for (int i = 0; i < c.contacts; i++)
            pointer_move(ps[i], starts[i][0] + c.move, starts[i][1]);
        tick();
        std::vector<int> expected;
        if (c.drags)
            expected = {MSG_GESTURE_DRAG};
        EXPECT_EQ(gestures(), expected) << c.contacts << " contacts, move " << c.move;
        if (c.drags) {
            EXPECT_EQ(last(MSG_GESTURE_DRAG)->drag.count, c.contacts);
        }
        for (PointerRecord* p : ps)
            lift(p);
        // The next case presses on the same tracker, so it must be back to no contacts and no
        // gesture.
        EXPECT_EQ(g.contacts.count, 0);
        EXPECT_EQ(g.state, GESTURE_NONE);
    }
}

TEST_F(GestureTest, DragStartsWhereTheThresholdWasCrossedThenMoves) {
    PointerRecord* p = press(100, 100);
    EXPECT_EQ(pointer_get_user(p), GESTURE_POINTER_MARK);
    EXPECT_TRUE(pointer_is_captured(p));
    pointer_move(p, 111, 100);
    tick();
    ASSERT_EQ(gestures(), (std::vector<int>{MSG_GESTURE_DRAG}));
    const GestureDragBlock& d = last(MSG_GESTURE_DRAG)->drag;
    // Smoothed at 110; the start moves sqrt(90)/10 of the way: to 109.
    EXPECT_EQ(d.x, 109);
    EXPECT_EQ(d.y, 100);
    // What is left past the moved start: 110 - 109 = 1. Later totals count from that start too,
    // hence 1 + 12 = 13 below.
    EXPECT_EQ(d.dx, 1);
    EXPECT_EQ(d.total_dx, 1);

    pointer_move(p, 131, 95);
    tick(1);  // 0.58 of (21, -5): (12, -2)
    const GestureDragBlock& m = last(MSG_GESTURE_MOVE)->drag;
    EXPECT_EQ(m.dx, 12);
    EXPECT_EQ(m.dy, -2);
    EXPECT_EQ(m.total_dx, 13);
    EXPECT_EQ(m.total_dy, -2);
    tick(10);
    size_t moves = gestures().size();
    tick(5);  // settled: no update moves any more
    EXPECT_EQ(gestures().size(), moves);

    lift(p);
    // The drag's end arrives as a TAP, sent before the contact's own up message.
    EXPECT_EQ(gestures().back(), MSG_GESTURE_TAP);
    EXPECT_EQ(sent.back().message, MSG_GESTURE_CONTACT_UP);
    // The contact message has the pointer's real position; the smoothed one stops a unit short, at
    // 130.
    EXPECT_EQ(sent.back().contact.x, 131);
    EXPECT_EQ(pointer_get_user(p), 0u);
    EXPECT_FALSE(pointer_is_captured(p));
}

TEST_F(GestureTest, PressAndLiftWithoutMovingSendsOnlyContactMessages) {
    PointerRecord* p = press(300, 200);
    // The press itself starts the timer; no tick is needed first.
    EXPECT_NE(w->timer, nullptr);
    tick();
    lift(p);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].message, MSG_GESTURE_CONTACT_DOWN);
    EXPECT_EQ(sent[0].contact.x, 300);
    EXPECT_EQ(sent[1].message, MSG_GESTURE_CONTACT_UP);
    // The first tick without contacts removes the timer.
    tick(1);
    EXPECT_EQ(w->timer, nullptr);
}

TEST_F(GestureTest, PinchSpreadsThenCloses) {
    // The default scale: scaled and raw units differ by a factor of 0.312.
    gesture_init(&g, w, 0, 0);
    PointerRecord* a = press(100, 300);
    PointerRecord* b = press(300, 300);
    pointer_move(b, 400, 300);
    tick(1);
    ASSERT_EQ(gestures(), (std::vector<int>{MSG_GESTURE_PINCH_BEGIN}));
    EXPECT_FLOAT_EQ(last(MSG_GESTURE_PINCH_BEGIN)->pinch.factor, 1.0f);
    // b's smoothed x is 358: the distance grew from 200 to 258.
    EXPECT_NEAR(g.pinch_scale, 258.0f / 200.0f, 0.02f);

    tick(1);  // 358 -> 382
    // The factor is the change since the previous update, 282 / 258 or about 1.09, not since the
    // pinch began, which would be 282 / 200 = 1.41.
    const GesturePinchBlock& p1 = last(MSG_GESTURE_PINCH)->pinch;
    EXPECT_NEAR(p1.factor, 282.0f / 258.0f, 1e-4f);
    EXPECT_EQ(p1.distance, 282);

    // Reversal: the first update that closes only records the direction.
    size_t before = gestures().size();
    pointer_move(b, 250, 300);
    tick(1);
    EXPECT_EQ(gestures().size(), before);
    tick(1);
    ASSERT_EQ(gestures().size(), before + 1);
    EXPECT_LT(last(MSG_GESTURE_PINCH)->pinch.factor, 1.0f);

    // Lifting one of the two contacts is enough to end the pinch, and the end clears the scale.
    lift(a);
    EXPECT_EQ(gestures().back(), MSG_GESTURE_PINCH_END);
    EXPECT_EQ(g.pinch_scale, 0.0f);
    lift(b);
}

TEST_F(GestureTest, RotationAroundAStillContact) {
    PointerRecord* pivot = press(200, 200);
    PointerRecord* arm = press(300, 200);
    // Places the arm on a circle of radius 100 around the pivot, so the distance hardly changes
    // and no pinch starts. The sine is subtracted because screen y grows downwards while angles
    // grow upwards. One tick a step lets the smoothed position follow the arc.
    auto at = [&](float angle) {
        pointer_move(arm, 200 + int(std::lround(100 * std::cos(angle))), 200 - int(std::lround(100 * std::sin(angle))));
        tick(1);
    };
    for (float a = 0.05f; a < 0.40f; a += 0.05f)
        at(a);
    EXPECT_TRUE(gestures().empty());  // still below 0.4488
    // The bound lies a little above 1 so that rounding in the repeated float sum can't drop the
    // last step.
    for (float a = 0.45f; a <= 1.001f; a += 0.05f)
        at(a);
    // Lets the smoothed arm catch up; a unit of lag at radius 100 is about 0.01 radian, within the
    // 0.03 allowed below.
    tick();
    std::vector<int> got = gestures();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), MSG_GESTURE_ROTATE_BEGIN);
    EXPECT_GT(last(MSG_GESTURE_ROTATE_BEGIN)->rotate.angle, 0.4488f);
    const GestureRotateBlock& r = last(MSG_GESTURE_ROTATE)->rotate;
    EXPECT_NEAR(r.angle, 1.0f, 0.03f);
    EXPECT_EQ(r.pivot_x, 200);
    EXPECT_EQ(r.pivot_y, 200);

    // A third contact during a rotation is ignored.
    PointerRecord* extra = press(500, 500);
    EXPECT_EQ(g.contacts.count, 2);
    EXPECT_EQ(pointer_get_user(extra), 0u);
    lift(extra);

    lift(arm);
    ASSERT_EQ(gestures().back(), MSG_GESTURE_ROTATE_END);
    EXPECT_EQ(last(MSG_GESTURE_ROTATE_END)->rotate.change, 0.0f);
    // The pivot is still down, so the tracker waits instead of starting a new gesture, and is idle
    // again once that contact lifts too.
    EXPECT_EQ(g.state, GESTURE_WAITING);
    lift(pivot);
    EXPECT_EQ(g.state, GESTURE_NONE);
}

TEST_F(GestureTest, ContactAddedDuringADragEndsItAndAFifthIsIgnored) {
    PointerRecord* p = press(100, 100);
    pointer_move(p, 150, 100);
    tick();
    ASSERT_EQ(g.state, GESTURE_DRAGGING);
    // A new contact ends the running drag with a TAP, but the first contact stays counted, so two
    // are held.
    press(400, 400);
    EXPECT_EQ(gestures().back(), MSG_GESTURE_TAP);
    EXPECT_EQ(g.state, GESTURE_NONE);
    EXPECT_EQ(g.contacts.count, 2);
    press(400, 450);
    press(450, 450);
    PointerRecord* fifth = press(500, 500);
    EXPECT_EQ(g.contacts.count, GESTURE_MAX_CONTACTS);
    EXPECT_EQ(sent.back().message, MSG_GESTURE_CONTACT_DOWN);
    EXPECT_FALSE(pointer_is_captured(fifth));
    // Its release is not the tracker's.
    EXPECT_EQ(gesture_handle_message(&g, MSG_POINTER_UP, reinterpret_cast<intptr_t>(fifth)), 0);
}

TEST_F(GestureTest, ScaleFromReferenceSizeAndZeroSizedWindow) {
    GestureTracker t;
    // The scale is reference size over window size: 400 / 800 = 0.5 across and 1200 / 600 = 2
    // down.
    gesture_init(&t, w, 400, 1200);
    EXPECT_FLOAT_EQ(t.scale_x, 0.5f);
    EXPECT_FLOAT_EQ(t.scale_y, 2.0f);
    gesture_init(&t, w, 0, 1200);
    EXPECT_FLOAT_EQ(t.scale_x, GESTURE_DEFAULT_SCALE);
    WINDOW* empty = top(0, 0, 0, 0);
    ASSERT_NE(empty, nullptr);
    // A window without size would mean a division by zero; the call still succeeds and uses the
    // default scale.
    EXPECT_EQ(gesture_init(&t, empty, 400, 300), 1);
    EXPECT_TRUE(std::isfinite(t.scale_x) && std::isfinite(t.scale_y));
    EXPECT_FLOAT_EQ(t.scale_x, GESTURE_DEFAULT_SCALE);
    // Without a target nothing is consumed.
    gesture_detach(&t);
    EXPECT_EQ(gesture_handle_message(&t, MSG_TIMER, 0), 0);
}

TEST_F(GestureTest, DestroyedTargetStopsReceiving) {
    PointerRecord* p = press(100, 100);
    pointer_move(p, 200, 100);
    // The move has not been ticked yet, so the update below finds a first step of 58, far past the
    // threshold, with no window left to take the drag.
    window_destroy(w);
    // The contacts stay with the tracker; updates send to nobody.
    gesture_update(&g);
    EXPECT_TRUE(gestures().empty());
}

}  // namespace
