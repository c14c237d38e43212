// Pointer tracking: hit tests, hover order, bubbling, re-tests, capture,
// modal filtering, buttons, the record pool and records made outside it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/toolkit_harness.h"
#include "toolkit/pointer.h"
#include "toolkit/window.h"

namespace {

using Lines = std::vector<std::string>;

// Gives each test one small window tree and the toolkit's own mouse record. Child positions are
// relative to the parent, so B starts at screen 100+10+20 = 130, and most expected coordinates
// below are a screen position minus such an origin.
class PointerTest : public ToolkitTest {
protected:
    // T (100,100 400x300) holds A (10,10 200x200) which holds B (20,20 50x50);
    // S is a sibling of B lying under it (15,15 100x100).
    void SetUp() override {
        ToolkitTest::SetUp();
        t = top(100, 100, 400, 300);
        a = child(t, 10, 10, 200, 200);
        // S is made before B and so lies below it. Where the two overlap, B is hit first, and S is
        // what shows up once B is hidden, disabled or vetoes.
        s = child(a, 15, 15, 100, 100);
        b = child(a, 20, 20, 50, 50);
        ASSERT_TRUE(t && a && s && b);
        mouse = pointer_get_mouse();
    }
    // Kept out of SetUp so that a test can first put the pointer where it wants it without those
    // messages landing in the trace. A later attach on one of these windows gives it a handler
    // with answers of its own.
    void trace_all() {
        trace.attach(window_state().root, "root");
        trace.attach(t, "T");
        trace.attach(a, "A");
        trace.attach(s, "S");
        trace.attach(b, "B");
    }

    WINDOW *t = nullptr, *a = nullptr, *s = nullptr, *b = nullptr;
    PointerRecord* mouse = nullptr;
    MessageTrace trace;
};

// Screen extents: T 100..500 x 100..400, A 110..310, S 125..225, B 130..180.
TEST_F(PointerTest, HitTestSkipsHiddenDisabledAndVetoingWindows) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        int x, y;
        const char* expected;
    };
    // On screen this child covers 135..145 both ways, so 136 and 140 fall inside it, while 160
    // falls on B's bare area.
    WINDOW* b_child = child(b, 5, 5, 10, 10);
    // Turns a window into a short label so that a failed case prints readably. "?" is a window
    // outside the scene, "null" is no window at all.
    auto name = [&](WINDOW* w) -> std::string {
        if (w == t)
            return "T";
        if (w == a)
            return "A";
        if (w == s)
            return "S";
        if (w == b)
            return "B";
        if (w == b_child)
            return "Bc";
        if (w == window_state().root)
            return "root";
        return w ? "?" : "null";
    };
    // Each setup starts from a fully shown and enabled tree. The point 136,136 lies in Bc, B, S
    // and A at once, so its answer tells which of them were skipped: hiding B also removes Bc and
    // gives S, while disabling A removes the whole branch and gives T.
    const Case cases[] = {
        {"topmost child", [] {}, 160, 160, "B"},
        {"grandchild", [] {}, 136, 136, "Bc"},
        {"lower sibling", [] {}, 200, 200, "S"},
        {"parent margin", [] {}, 112, 112, "A"},
        {"top-level margin", [] {}, 450, 350, "T"},
        {"no top-level window", [] {}, 50, 50, "root"},
        {"hidden: the window below", [&] { window_show(b, 0); }, 160, 160, "S"},
        {"hidden: not its children", [&] { window_show(b, 0); }, 136, 136, "S"},
        {"disabled: the window below", [&] { window_enable(b, 0); }, 160, 160, "S"},
        {"disabled parent: its children neither", [&] { window_enable(a, 0); }, 136, 136, "T"},
        {"veto: the window below",
         [&] {
             // Answering -1 to the hit test message takes B itself out of the search; other
             // messages pass through as usual.
             trace.attach(b, "B", [](WINDOW*, int m, intptr_t, intptr_t, intptr_t) {
                 return m == MSG_HITTEST ? intptr_t(-1) : MessageTrace::kPass;
             });
         },
         160, 160, "S"},
        {"veto: its children still hit",
         [&] {
             // Same veto as above, but at a point inside Bc. Unlike hiding, a veto does not take
             // the children out with it.
             trace.attach(b, "B", [](WINDOW*, int m, intptr_t, intptr_t, intptr_t) {
                 return m == MSG_HITTEST ? intptr_t(-1) : MessageTrace::kPass;
             });
         },
         140, 140, "Bc"},
    };
    for (const Case& c : cases) {
        c.setup();
        EXPECT_EQ(name(window_hit_test_screen(c.x, c.y)), c.expected) << c.what;
        // Undoes whatever any of the setups may have done, including the veto handler, so that the
        // cases do not depend on their order.
        window_show(b, 1);
        window_enable(b, 1);
        window_enable(a, 1);
        window_set_proc(b, nullptr);
    }
    // The point is in screen coordinates here too. Over T's own margin the answer is null, not T
    // as from the full hit test; over B it is the deepest window, not the direct child A.
    EXPECT_EQ(window_child_at(t, 450, 350), nullptr);
    EXPECT_EQ(window_child_at(t, 160, 160), b);
}

TEST_F(PointerTest, MovingIntoAChildLeavesTheParentFirst) {
    pointer_move(mouse, 115, 115);  // over A
    trace_all();
    // A filter on what is recorded; the windows still receive the other messages.
    trace.only({MSG_POINTER_ENTER, MSG_POINTER_LEAVE, MSG_HOVER, MSG_POINTER_MOVE});
    // 140,140 is 10,10 in B, 30,30 in A and 40,40 in T: the move bubbles up and is converted for
    // each window on the way. Enter, leave and hover go only to the window concerned.
    pointer_move(mouse, 140, 140);
    EXPECT_EQ(trace.lines(), (Lines{"A LEAVE ptr 0 0", "A HOVER 0 0 0", "B ENTER ptr 10 10", "B HOVER 1 0 0",
                                    "B MOVE ptr 10 10", "A MOVE ptr 30 30", "T MOVE ptr 40 40"}));
    EXPECT_EQ(pointer_get_window(mouse), b);
    // A pointer is listed in one window at a time, so entering B must also have taken it off A's
    // list.
    EXPECT_EQ(window_get_first_pointer(b), mouse);
    EXPECT_EQ(window_get_first_pointer(a), nullptr);
    EXPECT_EQ(window_get_hovered(), b);
    EXPECT_EQ(pointer_get_previous_x(mouse), 115);

    // Off every top-level window: the pointer rests on the root, which hears
    // nothing.
    trace.clear();
    pointer_move(mouse, 20, 20);
    EXPECT_EQ(trace.lines(), (Lines{"B LEAVE ptr 0 0", "B HOVER 0 0 0"}));
    EXPECT_EQ(pointer_get_window(mouse), window_state().root);
}

TEST_F(PointerTest, SecondPointerGetsNoHoverWhileAnotherIsThere) {
    pointer_move(mouse, 140, 140);
    trace_all();
    trace.only({MSG_POINTER_ENTER, MSG_POINTER_LEAVE, MSG_HOVER});
    // Made inside B while the mouse is already there, so B hears an enter but no second hover.
    PointerRecord* touch = pointer_create(145, 145, 0, POINTER_KIND_CONTACT);
    ASSERT_NE(touch, nullptr);
    // The mouse stays in B, so B keeps its hover when this pointer leaves. S had no pointer yet
    // and gets both enter and hover.
    pointer_move(touch, 210, 210);  // to S
    pointer_move(mouse, 200, 200);  // to S as well: the last to leave B
    EXPECT_EQ(trace.names(), (Lines{"B ENTER", "B LEAVE", "S ENTER", "S HOVER", "B LEAVE", "B HOVER", "S ENTER"}));
    EXPECT_EQ(window_get_first_pointer(s), mouse);  // newest first
    EXPECT_EQ(pointer_get_next(mouse), touch);
    pointer_destroy(touch);
}

TEST_F(PointerTest, NegativeAnswerReTestsThePointersWindow) {
    struct Case {
        const char* what;
        bool hide;  // B hides itself before answering -1
        Lines expected;
    };
    const Case cases[] = {
        // The re-test finds S under the pointer and delivers the press there.
        {"window moved away", true, {"B DOWN", "S DOWN", "A DOWN", "T DOWN"}},
        // The re-test finds B again: the press is not sent to it again but
        // goes on to the parent.
        {"same window again", false, {"B DOWN", "A DOWN", "T DOWN"}},
    };
    for (const Case& c : cases) {
        // Needed in each round: the first case leaves B hidden during the press, so the mouse has
        // to be brought back over B before the next one.
        pointer_move(mouse, 140, 140);
        trace_all();
        // Attached after trace_all so that this handler is the one that answers for B. It captures
        // the case by reference, which holds because it is only called within this round.
        trace.attach(b, "B", [&](WINDOW* w, int m, intptr_t, intptr_t, intptr_t) -> intptr_t {
            if (m != MSG_POINTER_DOWN)
                return MessageTrace::kPass;
            if (c.hide)
                window_show(w, 0);
            return -1;
        });
        trace.only({MSG_POINTER_DOWN});
        pointer_set_buttons(mouse, POINTER_BUTTON_PRIMARY);
        EXPECT_EQ(trace.names(), c.expected) << c.what;
        // Lets the button go again, since a press is reported only when the button was up before.
        pointer_set_buttons(mouse, 0);
        window_show(b, 1);
        trace.clear();
    }
}

TEST_F(PointerTest, HandledMessageStopsBubbling) {
    pointer_move(mouse, 140, 140);
    trace_all();
    trace.attach(a, "A", [](WINDOW*, int m, intptr_t, intptr_t, intptr_t) {
        return m == MSG_POINTER_DOWN ? intptr_t(7) : MessageTrace::kPass;
    });
    trace.only({MSG_POINTER_DOWN});
    // The answer of the window that handled the press comes back as the result of the call. T,
    // further up, hears nothing.
    EXPECT_EQ(pointer_set_buttons(mouse, POINTER_BUTTON_PRIMARY), 7);
    EXPECT_EQ(trace.names(), (Lines{"B DOWN", "A DOWN"}));
    // Delivery that would start at a disabled window is dropped.
    trace.clear();
    window_enable(b, 0);
    // Calls the delivery directly, without a hit test. The parents of the disabled window get
    // nothing either, although they are enabled.
    EXPECT_EQ(pointer_bubble(b, MSG_POINTER_DOWN, mouse, 140, 140), 0);
    EXPECT_TRUE(trace.names().empty());
}

TEST_F(PointerTest, CapturedPointerKeepsItsWindow) {
    pointer_move(mouse, 140, 140);
    ASSERT_EQ(pointer_capture(mouse, b), 1);
    EXPECT_TRUE(pointer_is_captured(mouse));
    EXPECT_TRUE(window_has_capture(b));
    trace_all();
    trace.only({MSG_POINTER_ENTER, MSG_POINTER_LEAVE, MSG_HOVER, MSG_POINTER_MOVE});
    // Capture keeps B as the target but not as hovered: crossing its edge still sends leave and
    // enter, once per crossing. Positions may lie outside the window, here 300-130 = 170 and
    // 250-130 = 120 in a window 50 wide.
    pointer_move(mouse, 300, 250);  // outside B
    pointer_move(mouse, 310, 260);
    pointer_move(mouse, 150, 150);  // back inside B
    pointer_move(mouse, 151, 151);
    EXPECT_EQ(trace.lines(),
              (Lines{"B LEAVE ptr 0 0", "B HOVER 0 0 0", "B MOVE ptr 170 120", "A MOVE ptr 190 140",
                     "T MOVE ptr 200 150", "B MOVE ptr 180 130", "A MOVE ptr 200 150", "T MOVE ptr 210 160",
                     "B ENTER ptr 20 20", "B HOVER 1 0 0", "B MOVE ptr 20 20", "A MOVE ptr 40 40", "T MOVE ptr 50 50",
                     "B MOVE ptr 21 21", "A MOVE ptr 41 41", "T MOVE ptr 51 51"}));
    EXPECT_EQ(pointer_get_window(mouse), b);

    // Released, the next move finds the window under the pointer again.
    pointer_release(mouse);
    EXPECT_FALSE(window_has_capture(b));
    pointer_move(mouse, 450, 350);
    EXPECT_EQ(pointer_get_window(mouse), t);
}

TEST_F(PointerTest, CaptureOfAWindowNotUnderThePointer) {
    pointer_move(mouse, 450, 350);  // over T
    // Capture moves the record from T's list to B's at once, without waiting for a move, so the
    // press below starts at B although the pointer is over T.
    ASSERT_EQ(pointer_capture(mouse, b), 1);
    EXPECT_EQ(window_get_first_pointer(b), mouse);
    EXPECT_EQ(window_get_first_pointer(t), nullptr);
    trace_all();
    trace.only({MSG_POINTER_DOWN});
    pointer_set_buttons(mouse, POINTER_BUTTON_PRIMARY);
    EXPECT_EQ(trace.names(), (Lines{"B DOWN", "A DOWN", "T DOWN"}));
    window_release_pointers(b);
    EXPECT_FALSE(pointer_is_captured(mouse));
}

TEST_F(PointerTest, ModalWindowHidesTheOthers) {
    WINDOW* dialog = top(600, 100, 100, 100);
    window_set_modal(dialog);
    trace_all();
    trace.attach(dialog, "D");
    trace.only({MSG_POINTER_ENTER, MSG_POINTER_LEAVE, MSG_HOVER, MSG_POINTER_MOVE});
    // T and its children lie under this point, but none of them may be hit while the dialog is
    // modal. The pointer then has no window at all, not even the root.
    pointer_move(mouse, 140, 140);
    pointer_move(mouse, 300, 250);
    EXPECT_TRUE(trace.names().empty());
    EXPECT_EQ(pointer_get_window(mouse), nullptr);
    EXPECT_EQ(window_get_hovered(), nullptr);
    pointer_move(mouse, 650, 150);
    EXPECT_EQ(trace.names(), (Lines{"D ENTER", "D HOVER", "D MOVE"}));
    window_destroy(dialog);
}

TEST_F(PointerTest, ButtonsChangeOneAtATime) {
    struct Step {
        int buttons;
        const char* expected;  // the one message, or "" for none
        uint32_t flags;        // button flags afterwards
    };
    // The rows run on one record and build on each other. A call with buttons set only adds:
    // asking for the secondary alone leaves the primary flagged. A call with 0 releases one
    // button, in the order primary, middle, secondary, so letting go of three takes three calls.
    const Step steps[] = {
        {POINTER_BUTTON_PRIMARY, "DOWN", PF_PRIMARY},
        {POINTER_BUTTON_PRIMARY, "", PF_PRIMARY},  // already down
        {POINTER_BUTTON_SECONDARY, "SECONDARY_DOWN", PF_PRIMARY | PF_SECONDARY},
        {POINTER_BUTTON_MIDDLE, "MIDDLE_DOWN", PF_PRIMARY | PF_MIDDLE | PF_SECONDARY},
        {0, "UP", PF_MIDDLE | PF_SECONDARY},  // a release lets go of the primary first
        {0, "MIDDLE_UP", PF_SECONDARY},
        {0, "SECONDARY_UP", 0},
        {0, "", 0},
        {POINTER_BUTTON_PRIMARY | POINTER_BUTTON_DOUBLE, "DOUBLE", PF_PRIMARY},
        // The primary wins over the others in one call.
        {0, "UP", 0},
        {POINTER_BUTTON_PRIMARY | POINTER_BUTTON_SECONDARY, "DOWN", PF_PRIMARY},
    };
    pointer_move(mouse, 140, 140);
    trace.attach(b, "B");
    for (const Step& st : steps) {
        trace.clear();
        pointer_set_buttons(mouse, st.buttons);
        Lines got;
        // Picks the button messages by range, which relies on their numbers lying between these
        // two constants; moves and hovers are dropped.
        for (const TraceEntry& e : trace.entries)
            if (e.message >= MSG_POINTER_DOWN && e.message <= MSG_SECONDARY_UP)
                got.push_back(MessageTrace::message_name(e.message));
        EXPECT_EQ(got, *st.expected ? Lines{st.expected} : Lines{}) << "buttons " << st.buttons;
        // Only the low three bits are compared, so other flags on the record do not matter.
        EXPECT_EQ(pointer_get_flags(mouse) & 0x7, st.flags) << "buttons " << st.buttons;
    }
}

TEST_F(PointerTest, ContactLeavesItsWindowOnRelease) {
    PointerRecord* touch = pointer_create(140, 140, POINTER_BUTTON_PRIMARY, POINTER_KIND_CONTACT);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(pointer_get_window(touch), b);
    trace.attach(b, "B");
    trace.only({MSG_POINTER_UP, MSG_HOVER});
    // The release is delivered while the contact is still in B, and only then does it leave. The
    // record stays valid without a window until it is destroyed.
    pointer_set_buttons(touch, 0);
    EXPECT_EQ(trace.lines(), (Lines{"B UP ptr 10 10", "B HOVER 0 0 0"}));
    EXPECT_EQ(pointer_get_window(touch), nullptr);
    pointer_destroy(touch);
}

TEST_F(PointerTest, CreateDeliversPressAndMoveThenDestroyReleases) {
    trace_all();
    trace.only({MSG_POINTER_DOWN, MSG_POINTER_MOVE, MSG_POINTER_UP, MSG_HOVER, MSG_POINTER_ENTER});
    PointerRecord* touch = pointer_create(140, 140, POINTER_BUTTON_PRIMARY, 0);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(trace.names(), (Lines{"B ENTER", "B HOVER", "B DOWN", "A DOWN", "T DOWN", "B MOVE", "A MOVE", "T MOVE"}));
    trace.clear();
    // The button is still held, so destroying the pointer first sends the release up the chain and
    // then ends the hover.
    pointer_destroy(touch);
    EXPECT_EQ(trace.names(), (Lines{"B UP", "A UP", "T UP", "B HOVER"}));
    EXPECT_TRUE(pointer_is_free(touch));
    pointer_destroy(touch);  // a free record: nothing happens
    EXPECT_TRUE(pointer_is_free(touch));
}

// The enter message carries the record in its first parameter, and B's handler destroys it there,
// in the middle of pointer_create. The caller must get null, not a record that is already free
// again.
TEST_F(PointerTest, CreateFailsWhenTheRecordGoesBackDuringTheCall) {
    trace.attach(b, "B", [](WINDOW*, int m, intptr_t p1, intptr_t, intptr_t) {
        if (m == MSG_POINTER_ENTER)
            pointer_destroy(reinterpret_cast<PointerRecord*>(p1));
        return MessageTrace::kPass;
    });
    int free_before = window_state().pool.count;
    EXPECT_EQ(pointer_create(140, 140, 0, 0), nullptr);
    // The count is of free records. Equal counts mean the record was neither lost nor put back
    // twice.
    EXPECT_EQ(window_state().pool.count, free_before);
}

TEST_F(PointerTest, PoolOfSixtyFourIncludesTheMouse) {
    std::vector<PointerRecord*> made;
    // 10,10 is outside T, so no test window is involved. The loop ends at the first null, with 63
    // records made because the mouse holds the remaining one.
    while (PointerRecord* p = pointer_create(10, 10, 0, 0))
        made.push_back(p);
    EXPECT_EQ(made.size(), size_t(POINTER_POOL_SIZE - 1));
    EXPECT_EQ(pointer_create(10, 10, 0, 0), nullptr);
    pointer_destroy(made.back());
    PointerRecord* again = pointer_create(10, 10, 0, 0);
    // Only one record was free, so the same one must come back. That also makes the last entry of
    // the list valid again for the clean-up loop.
    EXPECT_EQ(again, made.back());
    for (PointerRecord* p : made)
        pointer_destroy(p);
    EXPECT_EQ(window_state().pool.count, POINTER_POOL_SIZE - 1);
}

TEST_F(PointerTest, RecordsOutsideThePoolWorkLikePoolRecords) {
    // An alias window's mirror pointer: made, listed in a window, driven, let go.
    PointerRecord* mirror = pointer_alloc();
    ASSERT_NE(mirror, nullptr);
    pointer_record_init(mirror);
    // Position and previous position are set by hand, since this record has not been through
    // pointer_create or a move. The press below is reported at 140-130 = 10 from these values.
    mirror->x = mirror->prev_x = 140;
    mirror->y = mirror->prev_y = 140;
    int pool_before = window_state().pool.count;
    ASSERT_EQ(pointer_capture(mirror, b), 1);
    trace.attach(b, "B");
    trace.only({MSG_POINTER_DOWN, MSG_POINTER_MOVE, MSG_POINTER_UP});
    pointer_set_buttons(mirror, POINTER_BUTTON_PRIMARY);
    pointer_move(mirror, 145, 141);
    pointer_set_buttons(mirror, 0);
    EXPECT_EQ(trace.lines(), (Lines{"B DOWN ptr 10 10", "B MOVE ptr 15 11", "B UP ptr 15 11"}));
    // Done before the record is freed so that B's list does not keep pointing at it. Unlinking
    // clears the flags as well.
    window_unlink_pointer(mirror);
    EXPECT_EQ(window_get_first_pointer(b), nullptr);
    EXPECT_EQ(pointer_get_flags(mirror), 0u);
    pointer_free(mirror);
    EXPECT_EQ(window_state().pool.count, pool_before);

    // The freed handle is dead: every call does nothing.
    EXPECT_EQ(pointer_move(mirror, 1, 1), 0);
    EXPECT_EQ(pointer_set_buttons(mirror, 1), 0);
    EXPECT_EQ(pointer_capture(mirror, b), 0);
    EXPECT_FALSE(pointer_is_captured(mirror));
    EXPECT_EQ(pointer_refresh_hover(mirror), 0);
}

TEST_F(PointerTest, DestroyingTheHoveredWindowHandsPointersToItsParent) {
    pointer_move(mouse, 140, 140);
    pointer_capture(mouse, b);
    // B goes while it holds the capture. The pointer passes to A without a new hit test, although
    // S lies under it; the next move finds S.
    window_destroy(b);
    EXPECT_EQ(pointer_get_window(mouse), a);
    EXPECT_FALSE(pointer_is_captured(mouse));
    trace_all();
    trace.only({MSG_POINTER_MOVE});
    pointer_move(mouse, 141, 141);
    EXPECT_EQ(trace.names(), (Lines{"S MOVE", "A MOVE", "T MOVE"}));
}

}  // namespace
