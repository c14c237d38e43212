// Drag and drop: target search through the ancestors, OVER / LEAVE / DROP,
// Escape, and refused starts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/builtin_register.h"
#include "toolkit/support/widget_fixture.h"

namespace {

// Sets up nested windows of which one accepts drags, and plays a drag over them while the trace
// records what each is sent. Child positions are relative to the parent, so decline_ starts at
// 60,60 on the screen.
class DragTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // main (top level) > accept (50,50 200x200) > decline (10,10 100x100);
        // main > other (300,50 80x80), declining.
        main_ = top(0, 0, 500, 400);
        accept_ = child(main_, 50, 50, 200, 200, 1);
        decline_ = child(accept_, 10, 10, 100, 100, 2);
        other_ = child(main_, 300, 50, 80, 80, 3);
        source_ = child(main_, 400, 300, 40, 40, 4);
        // One handler serves all four traced windows: accept_ alone says yes to DRAG_ENTER, and
        // the 42 for DROP is what drag_run returns after a drop. Anything else is passed on.
        auto answer = [this](WINDOW* w, int m, intptr_t, intptr_t, intptr_t) -> intptr_t {
            if (m == MSG_DRAG_ENTER)
                return w == accept_ ? 1 : 0;
            if (m == MSG_DROP)
                return 42;
            return MessageTrace::kPass;
        };
        trace_.only({MSG_DRAG_ENTER, MSG_DRAG_OVER, MSG_DRAG_LEAVE, MSG_DROP});
        trace_.attach(main_, "main", answer);
        trace_.attach(accept_, "accept", answer);
        trace_.attach(decline_, "decline", answer);
        trace_.attach(other_, "other", answer);
        image_ = builtin_bitmap("api/frame_resize");
    }
    // Presses the button inside source_, queues the turns and starts the drag. drag_run does not
    // return until the drag is over, so the turns have to be queued first and the last one has to
    // end it.
    intptr_t run(std::vector<std::function<void()>> turns) {
        input::press(410, 310);
        ModalScript script(50);
        // The step keeps its own copy of t, since the loop variable is gone by the time the step
        // runs.
        for (auto& t : turns)
            script.then([t] {
                t();
                return true;
            });
        // The 5, 5 is the pointer's offset inside the drag window: pressed at 410,310, the window
        // appears at 405,305.
        return drag_run(pointer_get_mouse(), image_, 0x6F626A65, 5, 5, source_);
    }
    WINDOW *main_, *accept_, *decline_, *other_, *source_;
    PIXMAP* image_ = nullptr;
    MessageTrace trace_;
};

TEST_F(DragTest, TargetSearchOverLeaveAndDrop) {
    intptr_t r = run({[] { input::move(70, 70); },    // over decline: declined, its parent accepts
                      [] { input::move(80, 75); },    // again: decline asked, accept gets OVER
                      [] { input::move(200, 200); },  // accept itself: OVER
                      [] { input::move(310, 60); },   // other declines; main is top level: LEAVE
                      [] { input::move(60, 60); },    // back into decline
                      [] { input::release(60, 60); }});
    EXPECT_EQ(r, 42);
    const std::string d = std::to_string(0x6F626A65);
    // Positions are relative to the window that gets the message: 70,70 is 10,10 in decline and
    // 20,20 in accept. decline is asked again on each move over it, while accept, once it is the
    // target, gets OVER. After the LEAVE it has to be entered anew. main never appears, as the
    // search stops before the top-level window.
    EXPECT_EQ(trace_.lines(),
              (std::vector<std::string>{"decline DRAG_ENTER " + d + " 10 10", "accept DRAG_ENTER " + d + " 20 20",
                                        "decline DRAG_ENTER " + d + " 20 15", "accept DRAG_OVER " + d + " 30 25",
                                        "accept DRAG_OVER " + d + " 150 150", "other DRAG_ENTER " + d + " 10 10",
                                        "accept DRAG_LEAVE " + d + " 260 10", "decline DRAG_ENTER " + d + " 0 0",
                                        "accept DRAG_ENTER " + d + " 10 10", "accept DROP " + d + " 10 10"}));
    EXPECT_FALSE(drag_is_active());
    EXPECT_FALSE(pointer_is_captured(pointer_get_mouse()));
}

TEST_F(DragTest, DragWindowFollowsThePointer) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The first turn reads the position before any move, the second after it. Capturing by
    // reference works because run returns after both have played.
    run({[&] {
             WINDOW* d = drag_get_window();
             x0 = window_get_x(d);
             y0 = window_get_y(d);
             EXPECT_EQ(window_get_width(d), image_->logical_width());
             input::move(420, 330);
         },
         [&] {
             WINDOW* d = drag_get_window();
             x1 = window_get_x(d);
             y1 = window_get_y(d);
             input::release(420, 330);
         }});
    EXPECT_EQ(x0, 405);
    EXPECT_EQ(y0, 305);
    // The window moves as far as the pointer: 420 - 410 = 10 and 330 - 310 = 20.
    EXPECT_EQ(x1 - x0, 10);
    EXPECT_EQ(y1 - y0, 20);
}

TEST_F(DragTest, EscapeAndReleaseOverNothing) {
    // accept is the target when Escape comes, so it gets a LEAVE in place of the DROP and the
    // result is 0, not 42.
    EXPECT_EQ(run({[] { input::move(70, 70); }, [] { input::key(KEY_ESCAPE); }}), 0);
    EXPECT_EQ(trace_.names().back(), "accept DRAG_LEAVE");
    EXPECT_FALSE(drag_is_active());

    trace_.clear();
    EXPECT_EQ(run({[] { input::move(310, 60); }, [] { input::release(310, 60); }}), 0);
    // No window accepted, so there is none to send a LEAVE or DROP to.
    EXPECT_EQ(trace_.names(), (std::vector<std::string>{"other DRAG_ENTER"}));
}

TEST_F(DragTest, RefusedStarts) {
    PointerRecord* mouse = pointer_get_mouse();
    // Each of these calls lacks one thing it needs and returns at once; no script is queued that
    // could end a drag.
    EXPECT_EQ(drag_run(nullptr, image_, 1, 0, 0, source_), 0);
    EXPECT_EQ(drag_run(mouse, nullptr, 1, 0, 0, source_), 0);
    EXPECT_EQ(drag_run(mouse, image_, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(drag_run_custom(mouse, nullptr, 10, 10, 1, 0, 0, source_), 0);
    // A second drag while one runs is refused; drag_end ends the first.
    intptr_t nested = -1;
    intptr_t r = run({[&] { nested = drag_run(mouse, image_, 2, 0, 0, source_); }, [] { drag_end(); }});
    EXPECT_EQ(nested, 0);
    // Ending the drag by drag_end drops nothing, hence 0.
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(pointer_is_captured(mouse));
}

}  // namespace
