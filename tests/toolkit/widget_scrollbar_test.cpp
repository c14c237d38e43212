// Scroll bars: drawn geometry, paging, thumb dragging, the wheel, and
// presses that are not theirs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/keycode.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/scrollbar.h"

namespace {

int g_line_answer = 0;
intptr_t scroller_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (intptr_t r = scrollbar_handle_message(w, message, p1, p2, p3))
        return r;
    if (message == MSG_SCROLL_LINE_UP || message == MSG_SCROLL_LINE_DOWN) {
        if (g_line_answer)
            window_set_scroll_y(w, w->scroll_y + (message == MSG_SCROLL_LINE_DOWN ? 30 : -30));
        return g_line_answer;
    }
    return message == MSG_CREATE ? 1 : 0;
}

class ScrollbarTest : public WidgetTest {
protected:
    // A 200x100 window at (50, 50) of a top-level window, with its content size.
    WINDOW* make(int content_w, int content_h) {
        main_ = top(0, 0, 400, 300);
        w_ = child(main_, 50, 50, 200, 100, 1);
        window_set_proc(w_, scroller_proc, 0);
        window_send_message(w_, MSG_CREATE);
        window_set_content_size(w_, content_w, content_h);
        return w_;
    }
    WINDOW* main_ = nullptr;
    WINDOW* w_ = nullptr;
};

TEST_F(ScrollbarTest, ThicknessAndFlags) {
    make(400, 300);
    EXPECT_EQ(window_get_scrollbar_size(w_), 13);
    EXPECT_TRUE(window_get_flags(w_) & WF_HSCROLL);
    EXPECT_TRUE(window_get_flags(w_) & WF_VSCROLL);
    EXPECT_EQ(window_get_view_width(w_), 187);
    EXPECT_EQ(window_get_view_height(w_), 87);
}

TEST_F(ScrollbarTest, GeometryTable) {
    // The 200x100 window shows both bars (thickness 13): view 187 x 87. Caps
    // are 4 long and the thumb's ends 9, so the horizontal travel is
    // 200 - 4 - 2 * 9 - 4 = 174 and the vertical one 100 - 4 - 18 - 4 = 74.
    struct Case {
        bool horizontal;
        int content, scroll;
        int thumb_pos, thumb_length;
    };
    const Case cases[] = {
        {true, 400, 0, 4, 100},     // ceil(174 * 187 / 400) = 82, plus both ends
        {true, 400, 213, 96, 100},  // at the end: 4 + 174 * 213 / 400
        {true, 1000, 500, 91, 51},  // 4 + 87; ceil(32.5) = 33
        {true, 188, 1, 4, 192},     // nearly everything shown: the whole travel
        {false, 300, 0, 4, 40},     // ceil(74 * 87 / 300) = 22
        {false, 300, 213, 56, 40},  // scroll clamped to 213: 4 + 74 * 213 / 300
    };
    for (const Case& c : cases) {
        make(c.horizontal ? c.content : 400, c.horizontal ? 300 : c.content);
        if (c.horizontal)
            window_set_scroll_x(w_, c.scroll);
        else
            window_set_scroll_y(w_, c.scroll);
        ScrollbarGeometry g;
        ASSERT_TRUE(scrollbar_get_geometry(w_, c.horizontal, &g));
        EXPECT_EQ(g.track_length, c.horizontal ? 174 : 74);
        EXPECT_EQ(g.thumb_pos, c.thumb_pos) << c.horizontal << " " << c.content << "/" << c.scroll;
        EXPECT_EQ(g.thumb_length, c.thumb_length) << c.horizontal << " " << c.content << "/" << c.scroll;
        window_destroy(main_);
    }
    make(100, 50);  // nothing to scroll: no bars
    ScrollbarGeometry g;
    EXPECT_FALSE(scrollbar_get_geometry(w_, true, &g));
    EXPECT_FALSE(scrollbar_get_geometry(w_, false, &g));
}

TEST_F(ScrollbarTest, PressesPageOrGrab) {
    // Horizontal bar at window y 87..99 (screen 137..149). For the press the
    // track is 187 - 4 - 4 = 179 long and the thumb runs from
    // s = 4 + scroll * 179 / 400 - 9 for 179 * 187 / 400 = 83 plus both ends.
    struct Case {
        int start_scroll;
        int x;  // window-relative press
        int scroll_after;
        int part;
    };
    const Case cases[] = {
        {0, 150, 187, SCROLLBAR_TRACK},      // right of the thumb: a page right
        {150, 150, 150, SCROLLBAR_H_THUMB},  // s = 62: 62..163 is the thumb
        {150, 170, 213, SCROLLBAR_TRACK},    // past it: a page, clamped to the end
        {213, 10, 26, SCROLLBAR_TRACK},      // left of the thumb: a page left
        {0, 20, 0, SCROLLBAR_H_THUMB},       // on the thumb: grabbed
    };
    for (const Case& c : cases) {
        make(400, 300);
        window_set_scroll_x(w_, c.start_scroll);
        input::press(50 + c.x, 140);
        EXPECT_EQ(w_->scroll_x, c.scroll_after) << c.start_scroll << "@" << c.x;
        EXPECT_EQ(window_get_scrollbar_part(w_), c.part) << c.start_scroll << "@" << c.x;
        EXPECT_EQ(pointer_get_user(pointer_get_mouse()), SCROLLBAR_POINTER_CODE);
        EXPECT_TRUE(pointer_is_captured(pointer_get_mouse()));
        input::release(50 + c.x, 140);
        EXPECT_EQ(window_get_scrollbar_part(w_), 0);
        EXPECT_EQ(pointer_get_user(pointer_get_mouse()), 0u);
        window_destroy(main_);
    }
}

TEST_F(ScrollbarTest, ThumbDragFollowsWithin100Pixels) {
    make(400, 300);
    input::press(70, 140);  // x 20 on the thumb: grab offset 20 - (4 - 9) = 25
    EXPECT_EQ(window_get_scrollbar_grab(w_), 25);
    input::move(120, 140);  // x 70: 400 * (70 + 9 - 4 - 25) / 179 = 111
    EXPECT_EQ(w_->scroll_x, 111);
    input::move(145, 87 + 13 + 100 + 50);  // 100 pixels below the bar: ignored
    EXPECT_EQ(w_->scroll_x, 111);
    input::move(145, 87 + 13 + 99 + 50);  // x 95: 400 * 75 / 179 = 167
    EXPECT_EQ(w_->scroll_x, 167);
    input::move(400, 140);  // clamped at the end
    EXPECT_EQ(w_->scroll_x, 213);
    input::release(400, 140);
}

TEST_F(ScrollbarTest, VerticalBarPagesDown) {
    make(400, 300);
    input::press(50 + 192, 50 + 80);  // vertical bar, below the thumb
    EXPECT_EQ(w_->scroll_y, 87);
    input::release(50 + 192, 50 + 80);
}

TEST_F(ScrollbarTest, WheelAsksTheWindowFirst) {
    make(400, 300);
    g_line_answer = 0;
    input::move(100, 80);
    input::wheel(100, 80, false);
    EXPECT_EQ(w_->scroll_y, 10);
    input::wheel(100, 80, true);
    EXPECT_EQ(w_->scroll_y, 0);
    g_line_answer = 1;
    input::wheel(100, 80, false);
    EXPECT_EQ(w_->scroll_y, 30);
    g_line_answer = 0;
    EXPECT_EQ(scrollbar_handle_message(w_, MSG_WHEEL_RIGHT, 0, 0, 0), 1);
    EXPECT_EQ(w_->scroll_x, 10);
}

// A turn the window has nothing to scroll for is left to its parent, which
// the toolkit then asks.
TEST_F(ScrollbarTest, WheelWithNothingToScrollIsLeftToTheParent) {
    make(150, 80);  // fits both ways
    for (int message : {MSG_WHEEL_BACK, MSG_WHEEL_FORWARD, MSG_WHEEL_LEFT, MSG_WHEEL_RIGHT})
        EXPECT_EQ(scrollbar_handle_message(w_, message, 0, 0, 0), 0) << message;
    window_set_content_size(w_, 150, 300);  // taller: the vertical turns are its own
    EXPECT_EQ(scrollbar_handle_message(w_, MSG_WHEEL_BACK, 0, 0, 0), 1);
    EXPECT_EQ(scrollbar_handle_message(w_, MSG_WHEEL_RIGHT, 0, 0, 0), 0);
}

// Shift turns the wheel sideways where there is something to scroll across;
// without a horizontal bar the turn stays vertical.
TEST_F(ScrollbarTest, ShiftWheelScrollsAcross) {
    make(400, 300);
    g_line_answer = 1;  // the window's own line step is for vertical turns only
    input::move(100, 80);
    {
        HeldKeys shift{KEY_SHIFT};
        input::wheel(100, 80, false);
        EXPECT_EQ(w_->scroll_x, 10);
        input::wheel(100, 80, false);
        input::wheel(100, 80, true);
        EXPECT_EQ(w_->scroll_x, 10);
    }
    EXPECT_EQ(w_->scroll_y, 0);
    window_destroy(main_);
    make(150, 300);  // fits across: no horizontal bar
    g_line_answer = 0;
    input::move(100, 80);
    HeldKeys shift{KEY_SHIFT};
    input::wheel(100, 80, false);
    EXPECT_EQ(w_->scroll_x, 0);
    EXPECT_EQ(w_->scroll_y, 10);
}

TEST_F(ScrollbarTest, PressOutsideTheBarsIsNotTaken) {
    make(400, 300);
    EXPECT_EQ(scrollbar_handle_message(w_, MSG_POINTER_DOWN, reinterpret_cast<intptr_t>(pointer_get_mouse()), 50, 50),
              0);
    input::press(100, 80);
    EXPECT_EQ(window_get_scrollbar_part(w_), 0);
    EXPECT_EQ(pointer_get_user(pointer_get_mouse()), 0u);
    input::release(100, 80);
}

}  // namespace
