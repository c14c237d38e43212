// DOCK: node geometry as tables (inserting by zone, undocking with
// dissolving, splitter clamping, measuring with tabs), pointer gestures
// (tab drag with Escape and with a drop, refused joins, splitter drag,
// collapsing and expanding), docked windows that go away, and painting.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/support/dock_text.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/dock.h"

namespace {

std::string rect_of(const DockNode* n) { return dock_rect_text(n); }

// Writes a window's rectangle in the same "x,y WxH" form as a node's, so the tables can compare
// both with the same kind of literal. The position is relative to the parent's client area: a
// window at the left edge of a framed DOCK reads 0, not 4.
std::string rect_of(WINDOW* w) {
    WindowRect r;
    window_get_rect(w, &r);
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// In the resulting text H[...] stands for children side by side, V[...] for children stacked, and
// G(A,B*) for a group with its tabs in order, the star marking the window that is shown.
std::string tree_of(const DockNode* n) { return dock_tree_text(n, false); }

class DockTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        main_ = top(0, 0, 800, 600);
    }
    // Replaces dock_ without destroying the previous DOCK, so a test that calls this in a loop
    // destroys the old one itself. The helpers below act on the latest DOCK.
    WINDOW* make_dock(int w, int h, uint32_t flags = 0) {
        dock_ = window_create("DOCK", "", 0, 0, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, main_, 1);
        if (flags)
            dock_set_flags(dock_, flags);
        return dock_;
    }
    // A plain window in the DOCK (not docked yet).
    WINDOW* pane(const char* text, int w = 100, int h = 100, int min_w = 0, int min_h = 0) {
        // The parent is the current DOCK, so make_dock has to come first. Ids count up from 11,
        // which gives each pane its own id for the lookup by page.
        return window_create(nullptr, text, 0, 0, w, h, min_w, min_h, LAYOUT_MAX, LAYOUT_MAX, 0, dock_, ++ids_);
    }
    // A docked window has a node of its own, and the group that holds its tab is that node's
    // owner. The answer is null for a window that isn't docked.
    DockNode* group_of(WINDOW* w) {
        DockNode* n = dock_window_node(w);
        return n ? n->owner : nullptr;
    }
    std::string tree() { return tree_of(dock_top_node(dock_)); }
    // The saved layout is text, so two states can be compared as a whole and searched for a
    // window's quoted name.
    std::string saved() {
        dstring s;
        dock_save_layout(dock_, &s);
        return s.c_str();
    }
    DOCK* state() { return dock_of(dock_); }

    WINDOW* main_ = nullptr;
    WINDOW* dock_ = nullptr;
    uint32_t ids_ = 10;
};

TEST_F(DockTest, FirstWindowFillsTheClientArea) {
    // A top-level DOCK is framed: its client area is inset by 4 and the tab bar.
    WINDOW* framed = window_create("DOCK", "", 0, 0, 300, 200, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    ASSERT_NE(framed, nullptr);
    EXPECT_EQ(dock_of(framed)->framed, 1);
    WINDOW* a = window_create(nullptr, "A", 0, 0, 50, 50, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, framed, 5);
    ASSERT_EQ(dock_add_window(framed, a, DOCK_ZONE_JOIN, -1, 0), 1);
    // 300 x 200 loses 4 on each side, which leaves 292 across, and 4 + 4 + 20 in height, which
    // leaves 172. The group's own tab bar then takes another 20 from the window, down to 152.
    EXPECT_EQ(rect_of(dock_top_node(framed)), "0,0 292x172");
    EXPECT_EQ(rect_of(a), "0,20 292x152");

    make_dock(400, 300);
    WINDOW* b = pane("B");
    ASSERT_EQ(dock_drop_window(dock_, b, 10, 10, 0), 1);
    EXPECT_EQ(rect_of(dock_top_node(dock_)), "0,0 400x300");
    EXPECT_EQ(rect_of(b), "0,20 400x280");
    // The window's property holds the address of its node, the link from a window back to its
    // place in the tree.
    EXPECT_EQ(property_get(b, "DOCK"), reinterpret_cast<uintptr_t>(dock_window_node(b)));
}

struct InsertCase {
    const char* name;
    int dock_w;
    int zone;
    // B's own size, which decides how large its new group becomes when it splits A's space.
    int b_w, b_h;
    const char* a_group;
    const char* b_group;
    const char* tree;
};

// B keeps its own width when it fits: in 400 pixels B takes 100, the splitter 4 and A the
// remaining 296. A window asking for more than 0.8 of the length gets half instead: below A, 280
// exceeds 0.8 x 300 = 240, so both groups get (300 - 4) / 2 = 148.
TEST_F(DockTest, InsertByZone) {
    const InsertCase cases[] = {
        {"left, narrow", 400, DOCK_ZONE_LEFT, 100, 100, "104,0 296x300", "0,0 100x300", "H[G(B*) G(A*)]"},
        {"right, narrow", 400, DOCK_ZONE_RIGHT, 100, 100, "0,0 296x300", "300,0 100x300", "H[G(A*) G(B*)]"},
        // 90 > 0.8 x 100: both halves of (100 - 4).
        {"left, wide", 100, DOCK_ZONE_LEFT, 90, 50, "52,0 48x300", "0,0 48x300", "H[G(B*) G(A*)]"},
        {"above, low", 400, DOCK_ZONE_ABOVE, 100, 50, "0,58 400x242", "0,0 400x54", "V[G(B*) G(A*)]"},
        {"below, tall", 400, DOCK_ZONE_BELOW, 100, 280, "0,0 400x148", "0,152 400x148", "V[G(A*) G(B*)]"},
        {"join", 400, DOCK_ZONE_JOIN, 100, 100, "0,0 400x300", "0,0 400x300", "G(A,B*)"},
        {"before tab", 400, DOCK_ZONE_BEFORE_TAB, 100, 100, "0,0 400x300", "0,0 400x300", "G(B*,A)"},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        make_dock(c.dock_w, 300);
        WINDOW* a = pane("A");
        WINDOW* b = pane("B", c.b_w, c.b_h);
        ASSERT_EQ(dock_add_window(dock_, a, DOCK_ZONE_JOIN, -1, 0), 1);
        // The target here is the window A, not the DOCK, so the zone is taken relative to A's
        // group. The -1 gives no size and leaves it to B's own.
        ASSERT_EQ(dock_add_window(a, b, c.zone, -1, 0), 1);
        EXPECT_EQ(rect_of(group_of(a)), c.a_group);
        EXPECT_EQ(rect_of(group_of(b)), c.b_group);
        EXPECT_EQ(tree(), c.tree);
        // The shown window fills its group below the tab bar.
        WINDOW* shown = window_is_visible(b) ? b : a;
        DockNode* g = group_of(shown);
        EXPECT_EQ(rect_of(shown), std::to_string(g->x) + "," + std::to_string(g->y + 20) + " " +
                                      std::to_string(g->width) + "x" + std::to_string(g->height - 20));
        window_destroy(dock_);
    }
}

TEST_F(DockTest, CallerFormsOfAddAndShow) {
    make_dock(400, 300);
    WINDOW* a = pane("A");
    WINDOW* b = pane("B");
    WINDOW* c = pane("C");
    WINDOW* d = pane("D");
    // With no neighbour named, the window goes into the DOCK itself.
    ASSERT_EQ(dock_add_window(dock_, a, nullptr, DOCK_ZONE_JOIN, -1, 0), 1);
    // Beside a docked window, with the new group's size given.
    ASSERT_EQ(dock_add_window(dock_, b, a, DOCK_ZONE_RIGHT, 120, 0), 1);
    // The given 120 replaces B's own width of 100, so the group starts at 400 - 120 = 280.
    EXPECT_EQ(rect_of(group_of(b)), "280,0 120x300");
    ASSERT_EQ(dock_add_window(dock_, c, b, DOCK_ZONE_JOIN, -1, 0), 1);
    ASSERT_EQ(dock_add_window(dock_, d, a, DOCK_ZONE_JOIN, -1, 0), 1);
    EXPECT_EQ(tree(), "H[G(A,D*) G(B,C*)]");

    // Bringing a tab to the front changes only which window its group shows. The other group keeps
    // its own shown window, so one call is needed for each.
    EXPECT_EQ(dock_show_window(b), 1);
    EXPECT_EQ(dock_show_page(dock_, window_get_id(a)), 1);
    EXPECT_EQ(tree(), "H[G(A*,D) G(B*,C)]");
    EXPECT_EQ(dock_show_page(dock_, 9999), 0);

    // Groups: B and D share one; neither is shown, so each GROUP shows its
    // member of that group.
    dock_set_window_group(b, 7);
    dock_set_window_group(d, 7);
    // B was brought to the front above, so C has to cover it again. Only then are both members of
    // group 7 hidden and the next call has something to change in each GROUP.
    dock_select_window(c);
    EXPECT_EQ(dock_show_group(dock_, 7), 1);
    EXPECT_EQ(tree(), "H[G(A,D*) G(B*,C)]");

    EXPECT_EQ(dock_add_window(main_, b, DOCK_ZONE_JOIN, -1, 0), 0);  // not a DOCK, not docked
    // A DOCK can't be docked into itself.
    EXPECT_EQ(dock_add_window(dock_, dock_, DOCK_ZONE_JOIN, -1, 0), 0);
}

struct UndockCase {
    const char* name;
    int second_zone;  // where B goes beside A
    int third_zone;   // where C goes beside B (0: no C)
    const char* before;
    const char* after;    // tree once B is removed
    const char* a_group;  // A's group once B is removed
};

// A container left with a single child gives way to that child, so H[G(A*) G(B*)] becomes plain
// G(A*) and A gets the full 400 x 300. With three children two remain, and the container stays.
TEST_F(DockTest, UndockAndDissolve) {
    const UndockCase cases[] = {
        {"horizontal dissolves", DOCK_ZONE_RIGHT, 0, "H[G(A*) G(B*)]", "G(A*)", "0,0 400x300"},
        {"vertical dissolves", DOCK_ZONE_ABOVE, 0, "V[G(B*) G(A*)]", "G(A*)", "0,0 400x300"},
        {"three keep the container", DOCK_ZONE_RIGHT, DOCK_ZONE_RIGHT, "H[G(A*) G(B*) G(C*)]", "H[G(A*) G(C*)]",
         "0,0 296x300"},
        {"tab leaves its group", DOCK_ZONE_JOIN, 0, "G(A,B*)", "G(A*)", "0,0 400x300"},
    };
    for (const UndockCase& c : cases) {
        SCOPED_TRACE(c.name);
        make_dock(400, 300);
        WINDOW* a = pane("A");
        WINDOW* b = pane("B");
        WINDOW* cw = pane("C", 40, 40);
        ASSERT_EQ(dock_add_window(dock_, a, DOCK_ZONE_JOIN, -1, 0), 1);
        ASSERT_EQ(dock_add_window(a, b, c.second_zone, -1, 0), 1);
        // C goes beside B and shares B's part of the DOCK, 300 to 400. Once B is gone, C covers
        // that whole part while A keeps its 296.
        if (c.third_zone) {
            ASSERT_EQ(dock_add_window(b, cw, c.third_zone, -1, 0), 1);
        }
        EXPECT_EQ(tree(), c.before);
        ASSERT_EQ(dock_remove_window(b), 1);
        EXPECT_EQ(tree(), c.after);
        EXPECT_EQ(rect_of(group_of(a)), c.a_group);
        // Removing the window also clears its link to the node, and a second removal finds nothing
        // to undock and answers 0.
        EXPECT_EQ(property_get(b, "DOCK"), 0u);
        EXPECT_EQ(dock_remove_window(b), 0);
        if (c.third_zone) {
            EXPECT_EQ(rect_of(group_of(cw)), "300,0 100x300");  // the last child takes the freed space
        }
        window_destroy(dock_);
    }
}

struct SplitterCase {
    const char* name;
    // A isn't an option, because the first child has no splitter on its left.
    char edge;  // the left edge of B or of C moves
    int to;
    const char *a, *b, *c;
};

// The group right of the moved edge takes or gives space first, but no group goes below its
// minimum. With C's edge wanted at 5, A and B shrink to 50 and 60, and with two gaps of 4 the edge
// stops at 118. With B's edge wanted at 390, C keeps 30 and starts at 370, so B starts at 370 - 4
// - 60 = 306.
TEST_F(DockTest, SplitterClampsAtMinimums) {
    // H[A min 50, B min 60, C min 30] in 400 pixels: A 0..296, B 300..360,
    // C 364..400 once laid out.
    const SplitterCase cases[] = {
        {"C left, B gives what it can, A the rest", 'C', 340, "0,0 272x300", "276,0 60x300", "340,0 60x300"},
        {"C far left: every earlier sibling at its minimum", 'C', 5, "0,0 50x300", "54,0 60x300", "118,0 282x300"},
        {"C far right: C at its minimum", 'C', 399, "0,0 296x300", "300,0 66x300", "370,0 30x300"},
        {"B far right: B and C pushed down to their minimums", 'B', 390, "0,0 302x300", "306,0 60x300", "370,0 30x300"},
    };
    for (const SplitterCase& c : cases) {
        SCOPED_TRACE(c.name);
        make_dock(400, 300);
        WINDOW* a = pane("A", 100, 100, 50);
        WINDOW* b = pane("B", 100, 100, 60);
        WINDOW* cw = pane("C", 100, 100, 30);
        dock_add_window(dock_, a, DOCK_ZONE_JOIN, -1, 0);
        dock_add_window(a, b, DOCK_ZONE_RIGHT, -1, 0);
        dock_add_window(b, cw, DOCK_ZONE_RIGHT, -1, 0);
        ASSERT_EQ(tree(), "H[G(A*) G(B*) G(C*)]");
        // C asks for 100 of B's 100 pixels, which is over the limit, so a half of 48 is due. B
        // can't go below 60, though, and C is left with 100 - 4 - 60 = 36.
        ASSERT_EQ(rect_of(group_of(cw)), "364,0 36x300");
        // The node passed is the one to the right of the splitter, and the position is where its
        // left edge should go.
        dock_move_splitter_x(group_of(c.edge == 'B' ? b : cw), c.to);
        EXPECT_EQ(rect_of(group_of(a)), c.a);
        EXPECT_EQ(rect_of(group_of(b)), c.b);
        EXPECT_EQ(rect_of(group_of(cw)), c.c);
        window_destroy(dock_);
    }
}

struct MeasureCase {
    const char* name;
    uint32_t dock_flags;
    int tabs;          // windows in one group
    int min_w, min_h;  // of each window
    bool collapsed;
    int group_min_w, group_min_h;
};

// An empty label still makes a tab 20 wide. A group needs the larger of its tabs and its widest
// window, so three tabs give 60 over a window of 30, and in height it needs the window plus the
// tab bar, 10 + 20 = 30. Framed groups add 6 each way.
TEST_F(DockTest, MeasuringWithTabs) {
    const MeasureCase cases[] = {
        {"one empty label", 0, 1, 0, 0, false, 20, 20},
        {"window minimum", 0, 1, 100, 50, false, 100, 70},
        {"three tabs outweigh a small window", 0, 3, 30, 10, false, 60, 30},
        {"framed groups add their margin", DOCK_FLAG_FRAMED_GROUPS, 1, 100, 50, false, 106, 76},
        {"collapsed: the tab bar only", 0, 1, 100, 50, true, 20, 20},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        make_dock(400, 300, c.dock_flags);
        std::vector<WINDOW*> panes;
        for (int i = 0; i < c.tabs; i++) {
            panes.push_back(pane("", 100, 100, c.min_w, c.min_h));
            dock_add_window(dock_, panes.back(), DOCK_ZONE_JOIN, -1, 0);
        }
        DockNode* g = group_of(panes[0]);
        // The flag is set directly because a click wouldn't collapse this group: it has no sibling
        // to take the freed space. The minimum then drops to the bar, and the window's own 100 x
        // 50 no longer counts.
        if (c.collapsed)
            g->flags |= DOCK_NODE_COLLAPSED;
        dock_node_measure(g);
        EXPECT_EQ(g->min_width, c.group_min_w);
        EXPECT_EQ(g->min_height, c.group_min_h);
        window_destroy(dock_);
    }

    // Labels: each tab is its text's width + 20; a HORIZONTAL adds a
    // splitter between its children.
    make_dock(400, 300);
    // The minimum widths of 10 are smaller than either label, so the tabs decide the width. The
    // heights differ, so that the taller window can be told apart in the result.
    WINDOW* a = pane("Properties", 100, 100, 10, 40);
    WINDOW* b = pane("PROJECT", 100, 100, 10, 60);
    dock_add_window(dock_, a, DOCK_ZONE_JOIN, -1, 0);
    dock_add_window(a, b, DOCK_ZONE_RIGHT, -1, 0);
    int wa = dock_tab_width(dock_, "Properties"), wb = dock_tab_width(dock_, "PROJECT");
    EXPECT_GT(wa, wb);
    EXPECT_GT(wb, 20);
    DockNode* top = dock_top_node(dock_);
    dock_node_measure(top);
    EXPECT_EQ(top->min_width, wa + wb + 4);
    // Side by side the heights don't add up; the taller child counts, 60 plus 20 for its tab bar.
    EXPECT_EQ(top->min_height, 80);
    // Measuring the top node also passes the result on to the DOCK window's own layout minimum,
    // which is what the DOCK's parent can see.
    EXPECT_EQ(dock_->layout.min_width, wa + wb + 4);
}

// Starts each test with two groups side by side, so there is one tab to drag, one group to drop on
// and one splitter between them.
class DockPointerTest : public DockTest {
protected:
    void SetUp() override {
        DockTest::SetUp();
        build();
    }
    // H[G(A) G(B)]: A 0..296, B 300..400, tab bars 20 high.
    void build() {
        make_dock(400, 300);
        a_ = pane("A");
        b_ = pane("B");
        dock_add_window(dock_, a_, DOCK_ZONE_JOIN, -1, 0);
        dock_add_window(a_, b_, DOCK_ZONE_RIGHT, -1, 0);
        frame();
    }
    WINDOW* a_ = nullptr;
    WINDOW* b_ = nullptr;
};

TEST_F(DockPointerTest, TabDragThresholdAndEscape) {
    // Taken before the press, so the final comparison covers the complete layout and not only the
    // tree.
    const std::string before = saved();
    input::press(305, 10);  // B's tab
    EXPECT_EQ(state()->mode, DOCK_MODE_PRESSED);
    EXPECT_EQ(state()->current, dock_window_node(b_)) << "a lone tab drags its window, not the group";
    input::move(315, 20);  // 10 pixels: not yet
    EXPECT_EQ(state()->mode, DOCK_MODE_PRESSED);
    // Well past the distance at which a press turns into a drag. From here on the DOCK shows where
    // the window would land, and a point in the middle of A's group means joining it, so all 296
    // pixels of A are highlighted.
    input::move(100, 150);  // over A's group
    EXPECT_EQ(state()->mode, DOCK_MODE_DRAGGING);
    EXPECT_EQ(window_get_overlay(dock_), &dock_paint_drop_highlight);
    EXPECT_EQ(state()->drop_zone, DOCK_ZONE_JOIN);
    EXPECT_EQ(state()->highlight.x, 0);
    EXPECT_EQ(state()->highlight.width, 296);

    // Escape has to undo everything the drag set up: the overlay, the pointer capture and the
    // mode.
    input::key(KEY_ESCAPE);
    EXPECT_EQ(window_get_overlay(dock_), nullptr);
    EXPECT_FALSE(window_has_capture(dock_));
    EXPECT_EQ(state()->mode, DOCK_MODE_IDLE);
    // The button is still down after Escape, and letting go over A must not drop the window after
    // all.
    input::release(100, 150);
    EXPECT_EQ(saved(), before);
}

TEST_F(DockPointerTest, DropsInZones) {
    // The last point of each gesture picks the zone. At y 296 of 300 the drop goes below A; B
    // leaves its old container, which dissolves, and a vertical one takes its place. Dropping B on
    // its own group or outside the DOCK changes nothing.
    struct Case {
        const char* name;
        int x, y;
        const char* tree;
    } cases[] = {
        {"left edge of A", 2, 150, "H[G(B*) G(A*)]"}, {"join A", 100, 150, "G(A,B*)"},
        {"before A's tab", 5, 10, "G(B*,A)"},         {"bottom edge of A", 100, 296, "V[G(A*) G(B*)]"},
        {"own place", 350, 150, "H[G(A*) G(B*)]"},    {"outside the DOCK", 600, 150, "H[G(A*) G(B*)]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A drop rearranges the tree, so each case needs a new DOCK to drag from.
        window_destroy(dock_);
        build();
        // The middle point is 25 across and 30 down from the press, far enough to begin the drag
        // before the pointer reaches its target.
        input::drag({{305, 10}, {330, 40}, {c.x, c.y}});
        EXPECT_EQ(tree(), c.tree);
        EXPECT_EQ(window_get_overlay(dock_), nullptr);
        EXPECT_FALSE(window_has_capture(dock_));
    }
}

TEST_F(DockPointerTest, ElasticRefusesJoiningAndFixedDoesNotDrag) {
    // The flag is on the target, not on the dragged window: A refuses to take another tab, so its
    // middle offers no zone and no highlight.
    dock_set_window_flags(a_, DOCK_NODE_ELASTIC);
    input::press(305, 10);
    input::move(100, 150);
    EXPECT_EQ(state()->drop_zone, DOCK_ZONE_NONE);
    EXPECT_EQ(window_get_overlay(dock_), nullptr);
    input::move(2, 150);  // a new group beside an elastic one is fine
    EXPECT_EQ(state()->drop_zone, DOCK_ZONE_LEFT);
    // Moving back to the middle must clear the zone found at the edge; otherwise the release would
    // still drop B on the left.
    input::move(100, 150);
    input::release(100, 150);
    EXPECT_EQ(tree(), "H[G(A*) G(B*)]");

    // A fixed window doesn't react to a press on its tab at all, so neither the capture nor the
    // mode changes.
    dock_set_window_flags(b_, DOCK_NODE_FIXED);
    input::press(305, 10);
    EXPECT_FALSE(window_has_capture(dock_));
    EXPECT_EQ(state()->mode, DOCK_MODE_IDLE);
    input::release(305, 10);
}

TEST_F(DockPointerTest, SplitterDrag) {
    PointerRecord* mouse = pointer_get_mouse();
    input::move(305, 10);
    EXPECT_EQ(pointer_get_cursor(mouse), 7) << "over a tab";
    input::move(350, 10);
    EXPECT_EQ(pointer_get_cursor(mouse), 0) << "tab bar beside the tabs";
    // The gap runs from 296 to 300, where A ends and B begins, so 298 lies inside it.
    input::move(298, 150);
    EXPECT_EQ(pointer_get_cursor(mouse), 2) << "splitter";
    input::press(298, 150);  // the gap between A and B
    EXPECT_EQ(state()->mode, DOCK_MODE_SPLITTER_X);
    // The splitter moves by the distance the pointer travelled, not to the pointer: from 298 to
    // 200 is 98 to the left, so A's edge goes from 296 to 198. B begins 4 further at 202 and has
    // 198 left.
    input::move(200, 150);
    EXPECT_EQ(rect_of(group_of(a_)), "0,0 198x300");
    EXPECT_EQ(rect_of(b_), "202,20 198x280");
    input::release(200, 150);
    EXPECT_EQ(state()->mode, DOCK_MODE_IDLE);
}

// In a DOCK of framed groups a splitter takes the groups' margins on either
// side of its gap, so that it is wide enough to find and grab: over all of
// it the cursor is the resize arrow, and a press there moves the splitter
// where it used to start dragging the group away. Every splitter shows a
// grip across its middle; a DOCK of plain groups keeps to the gap.
TEST_F(DockPointerTest, SplittersAreWideAndShown) {
    const DockNode* left = group_of(a_);
    const int gap = left->x + left->width;  // A's group ends, B's begins 4 further
    // With plain groups the splitter is just the gap: the last pixel of A and the first pixel of B
    // don't belong to it.
    EXPECT_EQ(dock_splitter_at(dock_, gap - 1, 150), nullptr);
    EXPECT_EQ(dock_splitter_at(dock_, gap + DOCK_SPLITTER, 150), nullptr);

    dock_set_flags(dock_, DOCK_FLAG_FRAMED_GROUPS);
    // The new flag changes the groups' positions, so a frame has to pass before they are read
    // again.
    frame();
    left = group_of(a_);
    const DockNode* right = group_of(b_);
    const int start = left->x + left->width, end = right->x, reach = DOCK_GROUP_MARGIN / 2;
    ASSERT_EQ(end - start, DOCK_SPLITTER);
    // The range includes its first pixel and excludes its last: it runs over the gap and half of
    // DOCK_GROUP_MARGIN on either side. The answer is the group right of the gap, the same node
    // dock_move_splitter_x takes.
    for (int x = start - reach; x < end + reach; x++)
        EXPECT_EQ(dock_splitter_at(dock_, x, 150), right) << x;
    EXPECT_EQ(dock_splitter_at(dock_, start - reach - 1, 150), nullptr);
    EXPECT_EQ(dock_splitter_at(dock_, end + reach, 150), nullptr);

    PointerRecord* mouse = pointer_get_mouse();
    input::move(start - reach, 150);  // A's margin
    EXPECT_EQ(pointer_get_cursor(mouse), 2);
    input::press(start - reach, 150);
    EXPECT_EQ(state()->mode, DOCK_MODE_SPLITTER_X);
    // Read before the move, because the width is expected to change by exactly the 50 pixels
    // travelled, wherever in the splitter it was grabbed.
    const int was = left->width;
    input::move(start - reach - 50, 150);
    input::release(start - reach - 50, 150);
    EXPECT_EQ(group_of(a_)->width, was - 50);
    // An unchanged tree shows that the press moved the splitter and didn't drag A's group away.
    EXPECT_EQ(tree(), "H[G(A*) G(B*)]");

    // Forgets the earlier draw calls, so the count below covers a single frame.
    renderer->clear();
    frame(0, 1);
    int grips = 0;
    for (const DrawCall& c : renderer->of("fill"))
        grips += c.colour == DOCK_GRIP_ON_DARK && c.w == DOCK_GRIP_THICKNESS && c.h == DOCK_GRIP_LENGTH;
    EXPECT_EQ(grips, 1);
}

struct FrameCase {
    const char* name;
    int x, y;  // press, relative to the DOCK
    int dx, dy;
    const char* rect;
};

// Each edge changes only its own direction and ignores the other part of the movement. Pulling the
// left edge by -20 moves x from 100 to 80 and widens 300 to 320, so the right edge stays at 400.
// The title bar moves the window in both directions and keeps its size.
TEST_F(DockTest, TopLevelDockMovesAndResizesByItsFrame) {
    const FrameCase cases[] = {
        {"left edge", 1, 100, -20, 5, "80,100 320x200"},
        {"right edge", 298, 100, 20, 5, "100,100 320x200"},
        {"title bar", 150, 10, 10, 20, "110,120 300x200"},
        {"bottom edge", 150, 198, 5, 20, "100,100 300x220"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        WINDOW* d = window_create("DOCK", "", 100, 100, 300, 200, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
        ASSERT_NE(d, nullptr);
        // The DOCK stands at 100,100 on the screen, so the table's relative points are shifted by
        // that much.
        input::move(100 + c.x, 100 + c.y);
        input::press(100 + c.x, 100 + c.y);
        // The capture keeps the gesture going when the pointer leaves the window, as it does when
        // an edge is pulled outwards.
        EXPECT_TRUE(window_has_capture(d));
        input::move(100 + c.x + c.dx, 100 + c.y + c.dy);
        input::release(100 + c.x + c.dx, 100 + c.y + c.dy);
        EXPECT_EQ(rect_of(d), c.rect);
        window_destroy(d);
    }
}

struct CollapseCase {
    const char* name;
    bool press_lower;           // collapse the lower group instead of the upper
    const char *upper, *lower;  // groups while collapsed
};

// A collapsed group shrinks to its 20 pixel tab bar and its neighbour takes the rest. For the
// upper group that leaves 300 - 20 - 4 = 276 starting at 24; for the lower one the bar ends up at
// 280, below 276 for its neighbour.
TEST_F(DockTest, CollapseAndExpandRestoreTheSplitter) {
    const CollapseCase cases[] = {
        {"upper: the next group comes up", false, "0,0 400x20", "0,24 400x276"},
        {"lower: its own edge goes down", true, "0,0 400x276", "0,280 400x20"},
    };
    for (const CollapseCase& c : cases) {
        SCOPED_TRACE(c.name);
        make_dock(400, 300);
        WINDOW* a = pane("A");
        // A height of 280 is over 0.8 of the DOCK's 300, so the two groups start out as equal
        // halves of 148.
        WINDOW* b = pane("B", 100, 280);
        dock_add_window(dock_, a, DOCK_ZONE_JOIN, -1, 0);
        dock_add_window(a, b, DOCK_ZONE_BELOW, -1, 0);
        frame();
        ASSERT_EQ(rect_of(group_of(b)), "0,152 400x148");
        // 160 lies in the lower group's tab bar, which covers 152 to 172; at x 395 the click lands
        // near the right end of the bar, clear of the tabs.
        int bar_y = c.press_lower ? 160 : 10;
        WINDOW* hidden = c.press_lower ? b : a;
        input::click(395, bar_y);
        EXPECT_EQ(rect_of(group_of(a)), c.upper);
        EXPECT_EQ(rect_of(group_of(b)), c.lower);
        EXPECT_FALSE(window_is_visible(hidden));
        EXPECT_TRUE(group_of(hidden)->flags & DOCK_NODE_COLLAPSED);

        // Once collapsed, the lower bar has moved down to 280, so the second click has to follow
        // it. The upper bar stays where it was.
        input::click(395, c.press_lower ? 285 : 10);
        EXPECT_EQ(rect_of(group_of(a)), "0,0 400x148");
        EXPECT_EQ(rect_of(group_of(b)), "0,152 400x148");
        EXPECT_TRUE(window_is_visible(hidden));
        // The lower window must get its place back as well as its group: 20 below the group's top
        // at 152, and 148 - 20 = 128 high.
        EXPECT_EQ(rect_of(b), "0,172 400x128");
        window_destroy(dock_);
    }

    // A group without siblings does not collapse.
    make_dock(400, 300);
    WINDOW* only = pane("Only");
    dock_add_window(dock_, only, DOCK_ZONE_JOIN, -1, 0);
    input::click(395, 10);
    EXPECT_FALSE(group_of(only)->flags & DOCK_NODE_COLLAPSED);
    EXPECT_TRUE(window_is_visible(only));
}

TEST_F(DockPointerTest, WindowsThatGoAwayAreUndocked) {
    // The window is destroyed without being undocked first, so its node stays in the tree until
    // the DOCK next works through it.
    window_destroy(b_);
    frame();  // the DOCK repaints and lets the dead window's node go
    EXPECT_EQ(tree(), "G(A*)");
    EXPECT_EQ(rect_of(a_), "0,20 400x280");

    // Moved to another parent: undocked at the next operation.
    WINDOW* c = pane("C");
    dock_add_window(a_, c, DOCK_ZONE_RIGHT, -1, 0);
    EXPECT_EQ(tree(), "H[G(A*) G(C*)]");
    window_set_parent(c, main_);
    // This has to come before the tree is read: saving is the operation that notices C's new
    // parent and undocks it.
    EXPECT_EQ(saved().find("\"C\""), std::string::npos);
    EXPECT_EQ(tree(), "G(A*)");
}

TEST_F(DockPointerTest, PropertyIsTrustedOnlyWhenTheNodeNamesTheWindow) {
    DockNode* a_node = dock_window_node(a_);
    ASSERT_NE(a_node, nullptr);
    WINDOW* stranger = pane("S");
    // Any code can write this property. The node is real, but it names A as its window, so it must
    // not be accepted as the stranger's.
    window_set_property(stranger, "DOCK", reinterpret_cast<uintptr_t>(a_node));
    EXPECT_EQ(dock_window_node(stranger), nullptr);
    EXPECT_EQ(dock_remove_window(stranger), 0);
    EXPECT_EQ(dock_select_window(stranger), 0);
    // This value is no node's address at all, so it has to be refused without being read as one.
    window_set_property(stranger, "DOCK", 0x1234);
    EXPECT_EQ(dock_set_window_group(stranger, 3), 0);
    EXPECT_EQ(tree(), "H[G(A*) G(B*)]");

    // The freed node's word is cleared; a stale copy of it is not trusted.
    dock_remove_window(a_);
    EXPECT_EQ(property_get(a_, "DOCK"), 0u);
    // Puts back the address of a node that no longer exists. It was right for this same window a
    // moment ago, so only a check against the DOCK's present nodes can turn it down.
    window_set_property(a_, "DOCK", reinterpret_cast<uintptr_t>(a_node));
    EXPECT_EQ(dock_window_node(a_), nullptr);
}

TEST_F(DockPointerTest, PaintsBackgroundAndTabLabels) {
    dock_add_window(a_, pane("C"), DOCK_ZONE_JOIN, -1, 0);  // A hidden behind C
    renderer->clear();
    frame(0, 1);
    auto fills = renderer->fill_colours();
    EXPECT_NE(std::find(fills.begin(), fills.end(), DOCK_BACKGROUND), fills.end());
    // Every label is a single letter, so the number of glyphs in a colour equals the number of
    // tabs drawn in it.
    EXPECT_EQ(glyphs(DOCK_TAB_TEXT_SHOWN).size(), 2u);   // "C" and "B"
    EXPECT_EQ(glyphs(DOCK_TAB_TEXT_HIDDEN).size(), 1u);  // "A"

    renderer->clear();
    dock_set_flags(dock_, DOCK_FLAG_FRAMED_GROUPS);
    frame(0, 1);
    fills = renderer->fill_colours();
    EXPECT_NE(std::find(fills.begin(), fills.end(), DOCK_FRAMED_BACKGROUND), fills.end());
    // The margin takes 3 on each side, so the top node begins at 3,3 and is 6 smaller both ways.
    EXPECT_EQ(rect_of(dock_top_node(dock_)), "3,3 394x294");
    EXPECT_EQ(glyphs(0).size(), 3u);

    // Without this the fills of the earlier frames would still be in the record, and the check
    // that no background is painted would be looking at those too.
    renderer->clear();
    dock_set_flags(dock_, DOCK_FLAG_TRANSPARENT);
    EXPECT_TRUE(window_is_transparent(dock_));
    frame(0, 1);
    fills = renderer->fill_colours();
    EXPECT_EQ(std::find(fills.begin(), fills.end(), DOCK_BACKGROUND), fills.end());
}

}  // namespace
