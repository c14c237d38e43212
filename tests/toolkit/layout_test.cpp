// Layout rectangles: resolution, the resize cascade, origins, scrolling.

#include <gtest/gtest.h>

#include "support/toolkit_harness.h"
#include "toolkit/window.h"

namespace {

// Layout rectangles are first resolved as plain arithmetic against a reference size, then through
// live windows that are resized, moved, scrolled and centred. The window tests read the resulting
// rectangles, origins and flags straight from the window, and trace messages where their number
// and order matter. A parent's change reaches its children through their layout flags, while
// absolute origins add up positions, client offsets and scroll down the tree.
TEST(LayoutResolve, Table) {
    // With LAYOUT_RIGHT, x is the margin from the right edge: 200 - 10 - 30 = 160. With
    // LAYOUT_HSTRETCH, x and width are the two margins: 200 - 10 - 10 = 180. Centring 51 in 100
    // gives 24, and 101 in 100 gives -1, since halves round down. The vertical flags work the same
    // way on y and height.
    struct Case {
        LayoutRect layout;
        int ref_w, ref_h;
        WindowRect expected;
    } cases[] = {
        {LayoutRect::make(10, 20, 30, 40, 0), 200, 100, {10, 20, 30, 40}},
        {LayoutRect::make(10, 20, 30, 40, LAYOUT_RIGHT), 200, 100, {160, 20, 30, 40}},
        {LayoutRect::make(10, 0, 10, 5, LAYOUT_HSTRETCH), 200, 100, {10, 0, 180, 5}},
        {LayoutRect::make(0, 0, 51, 5, LAYOUT_HCENTER), 100, 100, {24, 0, 51, 5}},
        {LayoutRect::make(0, 0, 101, 5, LAYOUT_HCENTER), 100, 100, {-1, 0, 101, 5}},  // floor halving
        {LayoutRect::make(0, 0, 50, 5, LAYOUT_W_PERCENT), 300, 100, {0, 0, 150, 5}},
        {LayoutRect::make(50, 25, 10, 50, LAYOUT_X_PERCENT | LAYOUT_Y_PERCENT | LAYOUT_H_PERCENT),
         300,
         200,
         {150, 50, 10, 100}},
        {LayoutRect::make(0, 10, 5, 30, LAYOUT_BOTTOM), 100, 100, {0, 60, 5, 30}},
        {LayoutRect::make(0, 0, 5, 31, LAYOUT_VCENTER), 100, 100, {0, 34, 5, 31}},
        {LayoutRect::make(0, 10, 5, 20, LAYOUT_VSTRETCH), 100, 100, {0, 10, 5, 70}},
        {LayoutRect::make(0, 0, 0, 0, LAYOUT_FILL), 64, 48, {0, 0, 64, 48}},
        {LayoutRect::make(60, 0, 60, 5, LAYOUT_HSTRETCH), 100, 100, {60, 0, -20, 5}},  // margins exceed
        {LayoutRect::make(-7, 0, 33, 5, LAYOUT_W_PERCENT), 10, 10, {-7, 0, 3, 5}},     // truncation toward zero
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        WindowRect r;
        // The reference sits at 99, 99, yet no expected value includes that: the result is
        // relative to the reference, and just its size counts.
        layout_resolve(&r, cases[i].layout, WindowRect{99, 99, cases[i].ref_w, cases[i].ref_h});
        EXPECT_EQ(r.x, cases[i].expected.x) << i;
        EXPECT_EQ(r.y, cases[i].expected.y) << i;
        EXPECT_EQ(r.width, cases[i].expected.width) << i;
        EXPECT_EQ(r.height, cases[i].expected.height) << i;
    }
}

class LayoutTest : public ToolkitTest {};

TEST_F(LayoutTest, ResizeCascadeSendsOneSizePerChangedWindow) {
    WINDOW* t = top(0, 0, 400, 300);
    WINDOW* panel = child(t, 10, 10, 200, 100);
    WINDOW* fill = child(panel, 0, 0, 0, 0, 0, nullptr, "", LAYOUT_FILL);
    WINDOW* grand = child(fill, 5, 5, 10, 5, 0, nullptr, "", LAYOUT_RIGHT | LAYOUT_VSTRETCH);
    // This window and pinned have no layout flags, so a resize of their parents must leave them
    // alone and send them nothing.
    WINDOW* fixed = child(panel, 1, 1, 10, 10);
    WINDOW* pinned = child(fill, 0, 0, 10, 10);
    MessageTrace trace;
    trace.only({MSG_SIZE});
    trace.attach(panel, "panel");
    trace.attach(fill, "fill");
    trace.attach(grand, "grand");
    trace.attach(fixed, "fixed");
    trace.attach(pinned, "pinned");

    EXPECT_EQ(window_set_size(panel, 300, 150, 1), 1);
    // A parent gets its message before its children, and the cascade goes down through fill to
    // grand.
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"panel SIZE", "fill SIZE", "grand SIZE"}));
    EXPECT_EQ(grand->rect.x, 300 - 5 - 10);
    EXPECT_EQ(grand->rect.height, 150 - 5 - 5);
    EXPECT_EQ(grand->abs_x, t->abs_x + 10 + 285);

    trace.clear();
    EXPECT_EQ(window_set_size(panel, 300, 150, 1), 0);  // unchanged: nothing sent
    EXPECT_TRUE(trace.names().empty());
}

TEST_F(LayoutTest, SizeLimitsMoveAndNotification) {
    WINDOW* t = top(0, 0, 400, 300);
    // The pair after the size is the minimum, the next pair the maximum, and LAYOUT_MAX sets no
    // limit. A width of 70 is thus raised to 100 here and cut to 50 in the window below.
    WINDOW* min = window_create(nullptr, "", 0, 0, 150, 20, 100, 0, LAYOUT_MAX, LAYOUT_MAX, 0, t, 1);
    WINDOW* max = window_create(nullptr, "", 0, 0, 40, 20, 0, 0, 50, LAYOUT_MAX, 0, t, 2);
    window_set_size(min, 70, 20, 0);
    window_set_size(max, 70, 20, 0);
    EXPECT_EQ(min->rect.width, 100);
    EXPECT_EQ(max->rect.width, 50);

    WINDOW* stretched = child(t, 10, 0, 10, 20, 3, nullptr, "", LAYOUT_HSTRETCH);
    // Sets the current rectangle alone. The layout's 10 is a right margin, not a width, so writing
    // 77 there would change how the window stretches.
    window_set_size(stretched, 77, 20, 1);
    EXPECT_EQ(stretched->rect.width, 77);
    EXPECT_EQ(stretched->layout.width, 10);  // layout kept
    EXPECT_EQ(stretched->layout.flags, LAYOUT_HSTRETCH);

    MessageTrace trace;
    trace.only({NOTIFY_CHILD_MOVED});
    trace.attach(t, "top");
    window_move(stretched, 4, 5, 0);
    window_move(stretched, 6, 5, 1);  // quiet
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"top CHILD_MOVED 3 0 0"});
    // Moving, unlike sizing, replaces the layout: the stretch flag goes and the current width of
    // 77 takes the place of the margin.
    EXPECT_EQ(stretched->layout.flags, 0);  // a moved window is placed absolutely
    EXPECT_EQ(stretched->layout.width, 77);
}

TEST_F(LayoutTest, ChildDestroyedInItsSizeEndsThePass) {
    WINDOW* t = top(0, 0, 400, 300);
    WINDOW* panel = child(t, 0, 0, 100, 100);
    WINDOW* doomed = child(panel, 0, 0, 0, 0, 0, nullptr, "", LAYOUT_FILL);
    // Must be created after doomed: the test needs a sibling whose turn in the pass comes later.
    WINDOW* later = child(panel, 0, 0, 0, 0, 0, nullptr, "", LAYOUT_FILL);
    MessageTrace trace;
    trace.attach(doomed, "doomed", [](WINDOW* w, int m, intptr_t, intptr_t, intptr_t) -> intptr_t {
        if (m == MSG_SIZE) {
            window_destroy(w);
            return 0;
        }
        return MessageTrace::kPass;
    });
    // The -1 tells the caller that a window went away during the pass. The panel grew to 120, but
    // the second child keeps its 100.
    EXPECT_EQ(window_apply_rect(panel, WindowRect{0, 0, 120, 100}), -1);
    EXPECT_FALSE(window_is_live(doomed));
    EXPECT_EQ(later->rect.width, 100);  // not laid out in that pass
}

TEST_F(LayoutTest, OriginsFollowClientRectAndScroll) {
    WINDOW* t = top(30, 40, 400, 300);
    WINDOW* pane = child(t, 10, 20, 200, 100);
    window_set_client_rect(pane, 3, 4, 190, 90);
    WINDOW* item = child(pane, 5, 6, 50, 500);
    EXPECT_EQ(item->abs_x, 30 + 10 + 3 + 5);
    EXPECT_EQ(item->abs_y, 40 + 20 + 4 + 6);

    window_set_content_size(pane, 200, 600);
    // The content is 600 high and the client area 90, so the vertical scroll flag is set.
    EXPECT_TRUE(pane->flags & WF_VSCROLL);
    window_set_scroll_pos(pane, 0, 50);
    // Scrolling is taken off the child's origin: 70 - 50 = 20.
    EXPECT_EQ(item->abs_y, 40 + 20 + 4 + 6 - 50);

    // Negative sizes are stored as 0.
    window_set_client_rect(pane, 0, 0, -5, -5);
    EXPECT_EQ(pane->client.width, 0);
    EXPECT_EQ(pane->client.height, 0);
}

// Origins are sums of a window's position and its ancestors' origins: a
// window placed near the end of the range stays at the end instead of
// wrapping round (or overflowing) to the other side.
TEST_F(LayoutTest, FarOutOriginsSaturate) {
    WINDOW* t = top(30, 40, 400, 300);
    WINDOW* pane = child(t, 100, -100, 200, 100);
    WINDOW* far = child(pane, LAYOUT_MAX, INT32_MIN, 10, 10);
    EXPECT_EQ(far->abs_x, INT32_MAX);
    EXPECT_EQ(far->abs_y, INT32_MIN);
    WINDOW* inside = child(far, 5, 5, 1, 1);
    EXPECT_EQ(inside->abs_x, INT32_MAX);
    // Children add to the clamped origin, so 5 more still fits at the low end, while at the high
    // end it is clamped again.
    EXPECT_EQ(inside->abs_y, INT32_MIN + 5);
    window_move(pane, 0, 0);
    EXPECT_EQ(far->abs_x, INT32_MAX);
    // The origin is worked out afresh from the stored position, not shifted from the clamped one:
    // 40 + INT32_MIN now fits, so it is no longer at the limit.
    EXPECT_EQ(far->abs_y, INT32_MIN + 40);
}

TEST_F(LayoutTest, ScrollClampingTable) {
    WINDOW* t = top(0, 0, 400, 300);
    WINDOW* pane = child(t, 0, 0, 100, 100);
    window_set_content_size(pane, 300, 300);
    MessageTrace trace;
    trace.only({MSG_SCROLL_X, MSG_SCROLL_Y});
    trace.attach(pane, "pane");

    window_set_scroll_x(pane, 1000);
    EXPECT_EQ(pane->scroll_x, 200);  // content 300 - view 100
    window_set_scroll_x(pane, -5);
    EXPECT_EQ(pane->scroll_x, 0);
    // This call has a wider limit than window_set_scroll_x: it stops at content - 1 = 299, not at
    // content - view = 200. It sets both axes and sends X before Y.
    window_set_scroll_pos(pane, 1000, 7);
    EXPECT_EQ(pane->scroll_x, 299);
    EXPECT_EQ(pane->scroll_y, 7);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"pane SCROLL_X 200 0 0", "pane SCROLL_X 0 0 0",
                                                       "pane SCROLL_X 299 0 0", "pane SCROLL_Y 7 0 0"}));

    // An empty content size is kept as 1 by 1. That fits the view, so both positions return to 0
    // and the scroll flags are cleared.
    window_set_content_size(pane, 0, 0);
    EXPECT_EQ(pane->content_width, 1);
    EXPECT_EQ(pane->content_height, 1);
    EXPECT_EQ(pane->scroll_x, 0);
    EXPECT_EQ(pane->scroll_y, 0);
    EXPECT_EQ(pane->flags & (WF_HSCROLL | WF_VSCROLL), 0u);
}

TEST_F(LayoutTest, ScrollBarsTakeTheirThickness) {
    WINDOW* t = top(0, 0, 400, 300);
    WINDOW* pane = child(t, 0, 0, 100, 100);
    window_set_scrollbar_size(pane, 12);
    // A width of 100 just fits the pane's 100, so at first the height alone calls for a bar. That
    // bar takes 12 and leaves a view of 88.
    window_set_content_size(pane, 100, 500);
    EXPECT_EQ(pane->flags & (WF_HSCROLL | WF_VSCROLL), uint32_t(WF_VSCROLL));
    EXPECT_EQ(window_get_view_width(pane), 88);
    EXPECT_EQ(window_get_view_height(pane), 100);
    window_update_scrollbars(pane);  // the bar now narrows the view: content no longer fits across
    EXPECT_EQ(pane->flags & (WF_HSCROLL | WF_VSCROLL), uint32_t(WF_HSCROLL | WF_VSCROLL));
}

TEST_F(LayoutTest, ChildrenBoundsAndCentre) {
    WINDOW* t = top(0, 0, 400, 300);
    WINDOW* pane = child(t, 0, 0, 200, 100);
    WindowRect r{1, 1, 1, 1};
    window_get_children_bounds(pane, &r);
    // Without children, x stays at the starting value of the minimum search, so a caller must look
    // at the width of 0 before using the position.
    EXPECT_EQ(r.x, LAYOUT_MAX);
    EXPECT_EQ(r.width, 0);
    child(pane, 10, 20, 30, 5);
    child(pane, 5, 40, 10, 10);
    // The union of both children: across from 5 to 10 + 30 = 40, so 35 wide; down from 20 to 40 +
    // 10 = 50, so 30 high.
    window_get_children_bounds(pane, &r);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.width, 35);
    EXPECT_EQ(r.height, 30);

    WINDOW* c = child(pane, 0, 0, 51, 31);
    window_center(c);
    // Centred in the parent with halves dropped: (200 - 51) / 2 = 74 and (100 - 31) / 2 = 34. The
    // other children play no part.
    EXPECT_EQ(c->rect.x, 74);
    EXPECT_EQ(c->rect.y, 34);
}

}  // namespace
