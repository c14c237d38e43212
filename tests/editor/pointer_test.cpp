/*
 * Drives the editor's page with simulated pointer and key input and checks the window rectangles,
 * the selection, the drag mode and the undo history that result. The tests start from three
 * Faders; a drag is a press, moves and a release, while distributing, aligning, grouping, ordering
 * and drops are called or sent directly. Modifier keys stay down as long as a HeldKeys object
 * lives, so its scope decides which input they affect. Where a test makes or changes windows and
 * then reads abs_x and abs_y, frame(0, 1) runs in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/palette.h"
#include "platform/shell/keycode.h"

namespace {

// Three Faders side by side on the page.
class PointerTest : public EditorTest {
protected:
    // The base set-up has to run before make. If a Fader is missing, the ASSERT fails the set-up
    // and gtest skips the test body, so the tests use a, b and c without checking them.
    void SetUp() override {
        EditorTest::SetUp();
        a = make("Fader", "A", 100, 100, 60, 120);
        b = make("Fader", "B", 300, 100, 60, 120);
        c = make("Fader", "C", 500, 100, 60, 120);
        ASSERT_TRUE(a && b && c);
        frame(0, 1);
    }
    // Press in A's middle, move by (dx, dy), release.
    void drag_a(int dx, int dy, int from_x = 130, int from_y = 130) {
        // Two moves, half way and then the full distance. For 3 px they go 1 px and then 2 px, and
        // A still has to end 3 px away, so both the start of a drag and its distance are measured
        // from the press and not from the last move.
        input::press(from_x, from_y);
        input::move(from_x + dx / 2, from_y + dy / 2);
        input::move(from_x + dx, from_y + dy);
        input::release(from_x + dx, from_y + dy);
    }
    // 3 px inside the right edge, which is within the 8 px where the resize handle takes the
    // press.
    int right_x() const { return a->abs_x + a->rect.width - 3; }
    // Taken from the real height, which is not the 120 passed to make: the undo text expected in
    // MoveRecordsEverySelectedWindowMovedOrNot has 200.
    int mid_y() const { return a->abs_y + a->rect.height / 2; }
    // Counts the undo side only, so an undo lowers it again.
    int entries() const { return undo_history().undo.count; }
    WINDOW *a = nullptr, *b = nullptr, *c = nullptr;
};

// One drag of A from (100, 100): the trace text, the distance, whether Control is held, then A's
// expected place and the expected number of undo entries.
struct DragCase {
    const char* what;
    int dx, dy;
    bool control;
    int want_x, want_y;
    int want_entries;
};

TEST_F(PointerTest, DragTable) {
    // A is 60 wide and B's left edge is at 300. Moving by 134 puts A's right edge at 294, 6 short,
    // so it snaps and A lands on 240; moving by 133 leaves it 7 short and A stays at 233. The far
    // left limit is 20 - 60 = -40.
    const DragCase cases[] = {
        {"2 px moves nothing", 2, 2, false, 100, 100, 0},
        {"3 px starts the move", 3, 0, false, 103, 100, 1},
        {"right edge 6 px from B snaps onto it", 134, 0, false, 240, 100, 1},
        {"7 px does not snap", 133, 0, false, 233, 100, 1},
        {"Control never snaps", 134, 0, true, 234, 100, 1},
        {"far left keeps 20 px inside", -1000, 0, false, -40, 100, 1},
        {"far down keeps 20 px inside", 0, 5000, false, 100, 748, 1},
    };
    for (const DragCase& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts afresh. The history is cleared before window_move, so the 0 entries
        // wanted for the 2 px case also show that placing a window directly records nothing.
        undo_clear(0);
        window_move(a, 100, 100);
        clear_selection();
        {
            // Stays empty unless the case wants Control. The block ends before the checks, so the
            // key is up again when editor_undo runs.
            std::unique_ptr<HeldKeys> held;
            if (k.control)
                held = std::make_unique<HeldKeys>(std::initializer_list<int>{KEY_CONTROL});
            drag_a(k.dx, k.dy);
        }
        EXPECT_EQ(a->rect.x, k.want_x);
        EXPECT_EQ(a->rect.y, k.want_y);
        EXPECT_EQ(entries(), k.want_entries);
        EXPECT_EQ(editor_document().drag_mode, DRAG_NONE);
        // Without an entry there is no head to ask for a label and nothing to undo.
        if (k.want_entries) {
            EXPECT_STREQ(undo_undo_head()->label(), "Move");
            ASSERT_TRUE(editor_undo());
            EXPECT_EQ(a->rect.x, 100);
            EXPECT_EQ(a->rect.y, 100);
        }
    }
}

// Control keeps snapping out of the numbers, and A is selected first because handles work only on
// a selected control.
TEST_F(PointerTest, ResizeThroughTheOppositeEdgeTurnsAround) {
    HeldKeys control{KEY_CONTROL};
    select_window(a, 1);
    int h = a->rect.height;
    // The right edge's handle: x within 8 of the right, y in the middle band.
    drag_a(-140, 0, right_x(), mid_y());
    // The right edge goes from 160 to 20, past the left edge at 100. The two swap roles, and A
    // covers 20 to 100, which makes 80 wide.
    EXPECT_EQ(a->rect.x, 20);
    EXPECT_EQ(a->rect.width, 80);
    EXPECT_EQ(a->rect.height, h);
    EXPECT_EQ(entries(), 1);
}

// Handles resize only where they show, on a selected control: a press in
// the handle zone of one not selected picks and moves it, and one inside a
// Container not selected draws a band (which never resizes): its drawn
// frame moves it, and the band starts right inside the frame. Once
// selected, a drag anywhere on it moves it, the middle of a Container too.
TEST_F(PointerTest, OnlyTheHandlesOfASelectedControlResize) {
    WINDOW* k = make("Container", "K", 100, 400, 300, 200);
    ASSERT_NE(k, nullptr);
    // The Knob covers 20 to 84 across and 10 to 74 down in K's client area; the presses below
    // start outside it and the bands end over it.
    WINDOW* in = make("Knob", "In", 20, 10, 64, 64, k);
    ASSERT_NE(in, nullptr);
    enum Where { kCorner, kRightEdge, kMiddle, kFrame, kInsideFrame };
    struct Case {
        const char* what;
        WINDOW* w;
        bool selected;
        Where where;
        int dx, dy;
        WindowRect want;  // the window's rectangle afterwards
        WINDOW* picked;   // the one window selected afterwards
    } cases[] = {
        {"Container's corner, not selected: moves", k, false, kCorner, -100, -60, {0, 340, 300, 200}, k},
        {"Container's corner, selected: resizes", k, true, kCorner, -100, -60, {100, 400, 200, 140}, k},
        {"Container's middle, not selected: a band", k, false, kMiddle, -150, -60, {100, 400, 300, 200}, in},
        {"Container's middle, selected: moves", k, true, kMiddle, -100, -60, {0, 340, 300, 200}, k},
        {"Container's left frame, not selected: moves", k, false, kFrame, -100, -60, {0, 340, 300, 200}, k},
        {"right inside the left frame, not selected: a band",
         k,
         false,
         kInsideFrame,
         100,
         -60,
         {100, 400, 300, 200},
         in},
        {"Fader's edge, not selected: moves", a, false, kRightEdge, 40, 0, {140, 100, 60, 200}, a},
        {"Fader's edge, selected: resizes", a, true, kRightEdge, 40, 0, {100, 100, 100, 200}, a},
    };
    HeldKeys control{KEY_CONTROL};  // no snapping
    // c is the case here and hides the Fader of that name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts both windows back, since the case before may have moved or resized them. The frame
        // below comes before abs_x and abs_y are read.
        window_move(k, 100, 400);
        window_set_size(k, 300, 200);
        window_move(a, 100, 100);
        window_set_size(a, 60, 200);
        if (c.selected)
            select_window(c.w, 1);
        else
            clear_selection();
        frame(0, 1);
        WINDOW* w = c.w;
        // kMiddle is 200 into the client area, right of the Knob. kFrame is 3 px from the outer
        // left edge, so on the drawn frame, and kInsideFrame 3 px past it. The corner and the
        // right edge are both 3 px inside the right side.
        int x = c.where == kMiddle        ? w->abs_x + w->client.x + 200
                : c.where == kFrame       ? w->abs_x + 3
                : c.where == kInsideFrame ? w->abs_x + w->client.x + 3
                                          : w->abs_x + w->rect.width - 3;
        // The middle is 100 down the client area, below the Knob. Dragging from there by (-150,
        // -60) ends at (50, 40), which is over the Knob, so the band picks it.
        int y = c.where == kCorner   ? w->abs_y + w->rect.height - 3
                : c.where == kMiddle ? w->abs_y + w->client.y + 100
                                     : w->abs_y + w->rect.height / 2;
        input::press(x, y);
        input::move(x + c.dx / 2, y + c.dy / 2);
        input::move(x + c.dx, y + c.dy);
        input::release(x + c.dx, y + c.dy);
        EXPECT_EQ(w->rect.x, c.want.x);
        EXPECT_EQ(w->rect.y, c.want.y);
        EXPECT_EQ(w->rect.width, c.want.width);
        EXPECT_EQ(w->rect.height, c.want.height);
        EditorDocument& d = editor_document();
        // Fatal, because the next line reads the first element of the selection.
        ASSERT_EQ(d.selection_count, 1);
        EXPECT_EQ(d.selection[0]->window, c.picked);
        EXPECT_EQ(d.drag_mode, DRAG_NONE);
    }
}

TEST_F(PointerTest, EscapeRestoresAndRecordsNothing) {
    HeldKeys control{KEY_CONTROL};
    select_window(a, 1);
    int x = right_x(), y = mid_y();
    input::press(x, y);  // resize from the right edge
    input::move(x + 40, y);
    input::move(x + 63, y);
    EXPECT_EQ(a->rect.width, 123);
    // The button is still down: Escape has to end the resize and give back the old width at once,
    // not at the release.
    input::key_down(KEY_ESCAPE);
    input::key_up(KEY_ESCAPE);
    EXPECT_EQ(a->rect.width, 60);
    EXPECT_EQ(a->rect.x, 100);
    // This release comes after the drag was given up, so it must neither apply the 63 px again nor
    // record an entry.
    input::release(x + 63, y);
    EXPECT_EQ(a->rect.width, 60);
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(editor_document().drag_mode, DRAG_NONE);
}

// Key presses move A by 1 px each without recording; the entry is made when a key comes up. One
// undo then takes back both directions together.
TEST_F(PointerTest, ArrowKeysMoveAndReleaseRecordsOneMove) {
    input::click(130, 130);
    input::key_down(KEY_RIGHT);
    input::key_down(KEY_RIGHT);
    input::key_down(KEY_DOWN);
    EXPECT_EQ(a->rect.x, 102);
    EXPECT_EQ(a->rect.y, 101);
    EXPECT_EQ(entries(), 0);
    // Right is never released here, so letting go of one of the two held keys is enough to record
    // the move.
    input::key_up(KEY_DOWN);
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(a->rect.x, 102);
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(a->rect.x, 100);
    EXPECT_EQ(a->rect.y, 100);
}

TEST_F(PointerTest, MoveRecordsEverySelectedWindowMovedOrNot) {
    // A at its left limit (20 px inside) stays where it is when the
    // selection is dragged further left; B moves.
    window_move(a, -40, 100);
    // B is selected before A, and the undo texts below list the two in that order.
    select_window(b, 1);
    selection_toggle(a, true);
    input::press(330, 160);
    input::move(325, 160);
    input::move(320, 160);
    input::release(320, 160);
    EXPECT_EQ(a->rect.x, -40);
    EXPECT_EQ(b->rect.x, 290);
    ASSERT_EQ(entries(), 1);
    // Builds the XML expected for one Fader inside its page P; just the name and x differ between
    // the four uses.
    auto element = [](const char* name, int x) {
        return "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">\n<WINDOW class=\"Fader\" text=\"" + std::string(name) +
               "\" x=\"" + std::to_string(x) + "\" y=\"100\" width=\"60\" height=\"200\"/>\n</WINDOW>\n";
    };
    // A appears with the same x in both texts: an entry covers the whole selection and not just
    // what moved.
    EXPECT_EQ(undo_undo_head()->do_text(), element("B", 290) + element("A", -40));
    EXPECT_EQ(undo_undo_head()->undo_text(), element("B", 300) + element("A", -40));
    // Also brings the history back to 0 entries, which the check at the end relies on.
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(b->rect.x, 300);

    // Back where it started: nothing to record.
    input::press(330, 160);
    // 5 px is more than the 3 px that start a drag, so one has begun. It records nothing because B
    // is back at 300 when the button comes up.
    input::move(335, 160);
    input::move(330, 160);
    input::release(330, 160);
    EXPECT_EQ(b->rect.x, 300);
    EXPECT_EQ(entries(), 0);
}

TEST_F(PointerTest, ResizingAContainerSnapsToTheEdgeThatJustEnclosesItsObjects) {
    WINDOW* k = make("Container", "K", 100, 400, 300, 200);
    ASSERT_NE(k, nullptr);
    WINDOW* f = make("Fader", "In", 20, 10, 60, 120, k);
    ASSERT_NE(f, nullptr);
    frame(0, 1);
    // In the Container's client coordinates, and read from the window because the real height may
    // differ from the one asked for.
    const int right = f->rect.x + f->rect.width, bottom = f->rect.y + f->rect.height;
    // Where the container's edges must go for its client area to end at them.
    const int edge_x = k->rect.x + (k->rect.width - k->client.width) + right;
    // The difference between outer and client size is what the frame takes. It stays the same
    // while K is resized, so edge_x and edge_y hold for each case as long as the loop puts K back
    // at (100, 400).
    const int edge_y = k->rect.y + (k->rect.height - k->client.height) + bottom;
    struct Case {
        const char* what;
        bool vertical;
        int miss;  // how far from the enclosing edge the pointer lets go
        bool control;
        bool snaps;
    } cases[] = {
        {"right edge 4 px out snaps", false, 4, false, true},     {"right edge 6 px in snaps", false, -6, false, true},
        {"right edge 7 px out does not", false, 7, false, false}, {"bottom edge 5 px out snaps", true, 5, false, true},
        {"Control never snaps", false, 3, true, false},
    };
    // c hides the Fader C again. Each case starts with K at 300 by 200, selected, and with an
    // empty history.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        undo_clear(0);
        window_move(k, 100, 400);
        window_set_size(k, 300, 200);
        select_window(k, 1);
        frame(0, 1);
        int px = c.vertical ? k->abs_x + k->rect.width / 2 : k->abs_x + k->rect.width - 3;
        int py = c.vertical ? k->abs_y + k->rect.height - 3 : k->abs_y + k->rect.height / 2;
        // How far the edge must travel, negative because K shrinks. With the Fader ending at 80
        // and a frame taking n px, edge_x is 180 + n, and a miss of 4 gives 180 + n - 400 + 4 = n
        // - 216.
        int to = (c.vertical ? edge_y - (k->rect.y + k->rect.height) : edge_x - (k->rect.x + k->rect.width)) + c.miss;
        {
            std::unique_ptr<HeldKeys> held;
            if (c.control)
                held = std::make_unique<HeldKeys>(std::initializer_list<int>{KEY_CONTROL});
            input::press(px, py);
            input::move(c.vertical ? px : px + to / 2, c.vertical ? py + to / 2 : py);
            input::move(c.vertical ? px : px + to, c.vertical ? py + to : py);
            input::release(c.vertical ? px : px + to, c.vertical ? py + to : py);
        }
        ASSERT_EQ(entries(), 1);
        // Snapping shows in the client size: it ends exactly at the Fader. Otherwise the miss
        // remains, so 7 px out leaves a client width of 87.
        int client_end = c.vertical ? k->client.height : k->client.width;
        if (c.snaps)
            EXPECT_EQ(client_end, c.vertical ? bottom : right);
        else
            EXPECT_EQ(client_end, (c.vertical ? bottom : right) + c.miss);
    }
}

TEST_F(PointerTest, DistributeMovesOnlyTheMiddle) {
    window_move(b, 150, 100);
    // With 1 the selection starts anew, with 0 the window is added and becomes the current one. B
    // is added last on purpose: being current does not keep it from moving, as its place between
    // the outer two decides.
    select_window(a, 1);
    select_window(c, 0);
    select_window(b, 0);
    distribute_selection(false);
    EXPECT_EQ(a->rect.x, 100);
    EXPECT_EQ(b->rect.x, 300);  // 100 + 60 + (460 - 180) / 2
    EXPECT_EQ(c->rect.x, 500);
    ASSERT_EQ(entries(), 1);
    EXPECT_STREQ(undo_undo_head()->label(), "Distribute X");
}

TEST_F(PointerTest, AlignWidthLeavesALockedObjectAlone) {
    window_set_size(b, 90, 120);
    select_window(a, 1);
    select_window(b, 0);
    select_window(c, 0);
    editor_node_of(c)->locked = 1;
    // Adding a window that is already selected makes it the current one, whose width the others
    // take. c is locked and keeps its 60.
    select_window(b, 0);  // b is the reference
    align_selection(make_tag("aliw"), nullptr);
    EXPECT_EQ(a->rect.width, 90);
    EXPECT_EQ(c->rect.width, 60);
    EXPECT_STREQ(undo_undo_head()->label(), "Align Width");
    // With a value given, the left edges go to that value and not to the reference's. The lock
    // kept c's width above but does not keep its x here.
    int value = 7;
    align_selection(make_tag("alil"), &value);
    EXPECT_EQ(a->rect.x, 7);
    EXPECT_EQ(c->rect.x, 7);
}

// group_selection works as a switch: two loose windows get a common group number other than 0, and
// a selection that is already a group is dissolved, with the label to match.
TEST_F(PointerTest, GroupClickAndShiftClick) {
    select_window(a, 1);
    select_window(b, 0);
    group_selection();
    EXPECT_STREQ(undo_undo_head()->label(), "Group");
    ASSERT_NE(a->group, 0);
    EXPECT_EQ(a->group, b->group);
    clear_selection();
    input::click(130, 130);
    EXPECT_EQ(editor_document().selection_count, 2);
    EXPECT_TRUE(selection_is_group());
    {
        HeldKeys shift{KEY_SHIFT};
        // Shift takes out B alone, although a plain click on a member picks the whole group.
        input::click(330, 130);
    }
    EXPECT_EQ(editor_document().selection_count, 1);
    EXPECT_EQ(editor_document().selection[0]->window, a);
    select_window(a, 1);
    select_window(b, 0);
    group_selection();
    EXPECT_STREQ(undo_undo_head()->label(), "UnGroup");
    EXPECT_EQ(a->group, 0);
}

TEST_F(PointerTest, SelectingUnderAnotherParentClearsTheSelection) {
    rt->ApplyXml("<WINDOW class=\"ZARNINTERFACE\" text=\"Q\"/>");
    WINDOW* q = interface_by_name(root, "Q", nullptr);
    attach_tree(root);
    WINDOW* d = make("Knob", "D", 10, 10, 64, 64, q);
    ASSERT_NE(d, nullptr);
    select_window(a, 1);
    select_window(b, 0);
    // The 0 asks to add D, but a selection cannot span two parents, so A and B are dropped and D
    // is left alone.
    select_window(d, 0);
    ASSERT_EQ(editor_document().selection_count, 1);
    EXPECT_EQ(editor_document().selection[0]->window, d);
}

// The selection frame is the striped tile repeated along the four edges:
// thick and untinted round the current window, thin and tinted faint round
// the others, nothing round an unselected one or a selected page.
TEST_F(PointerTest, SelectionFrameRepeatsTheStripedTile) {
    select_window(a, 1);
    select_window(b, 0);
    select_window(a, 0);  // a is current again
    ASSERT_EQ(selection_current()->window, a);
    // Empties the recording, so that what follows holds the draws of a single frame.
    renderer->clear();
    frame(0, 1);
    std::vector<DrawCall> parts = draws("part");
    // Picks the bars of one frame by tint and thickness. Sorting makes the comparison independent
    // of the drawing order.
    auto bars_of = [&](int thickness, COLOR tint) {
        std::vector<std::array<int, 4>> got;
        for (const DrawCall& c : parts)
            if (c.colour == tint && (c.w == thickness || c.h == thickness))
                got.push_back({c.x, c.y, c.w, c.h});
        std::sort(got.begin(), got.end());
        return got;
    };
    // The four bars round a window (the recording is in root coordinates).
    auto frame_round = [](WINDOW* w, int t) {
        // The top and bottom bars take the full width and the side bars fit between them, so no
        // corner is drawn twice: at thickness 4 on a window 200 high, the sides are 192 high.
        int x = w->abs_x, y = w->abs_y, width = w->rect.width, height = w->rect.height;
        std::vector<std::array<int, 4>> want{{x, y, width, t},
                                             {x, y + height - t, width, t},
                                             {x, y + t, t, height - 2 * t},
                                             {x + width - t, y + t, t, height - 2 * t}};
        std::sort(want.begin(), want.end());
        return want;
    };
    EXPECT_EQ(bars_of(4, 0), frame_round(a, 4));
    EXPECT_EQ(bars_of(2, 0x3F606060u), frame_round(b, 2));
    EXPECT_EQ(parts.size(), 8u) << "C is not selected: no frame";

    select_window(page, 1);
    renderer->clear();
    frame(0, 1);
    EXPECT_TRUE(draws("part").empty()) << "a selected page shows no frame";
}

TEST_F(PointerTest, BandOnThePageSelectsWhatItOverlaps) {
    // The band covers x 90 to 320, so it takes in A and just the first 20 px of B, which is enough
    // to select it. C begins at 500.
    input::press(90, 50);
    input::move(200, 150);
    input::move(320, 150);
    input::release(320, 150);
    EXPECT_EQ(editor_document().selection_count, 2);
    input::press(700, 500);
    input::release(700, 500);  // an empty band selects the page itself
    ASSERT_EQ(editor_document().selection_count, 1);
    EXPECT_EQ(editor_document().selection[0]->window, page);
}

// A click in the empty middle of a Container picks the Container (as one on
// the page picks the page), and a band there picks what it overlaps; Shift
// with an empty band keeps what was picked. (Once the Container is selected,
// a drag from its middle moves it: OnlyTheHandlesOfASelectedControlResize.)
TEST_F(PointerTest, ClickInAnEmptyContainerSelectsIt) {
    WINDOW* k = make("Container", "K", 100, 300, 300, 200);
    ASSERT_NE(k, nullptr);
    WINDOW* in = make("Fader", "In", 20, 10, 60, 120, k);
    ASSERT_NE(in, nullptr);
    frame(0, 1);
    // The Fader ends 80 px into the client area, so this point is on empty ground inside K.
    const int mid_x = k->abs_x + 200, mid_y = k->abs_y + 150;
    // Gives nullptr unless exactly one window is selected, so a leftover selection cannot pass for
    // the right pick.
    auto picked = [] {
        EditorDocument& d = editor_document();
        return d.selection_count == 1 ? d.selection[0]->window : nullptr;
    };
    select_window(a, 1);
    {
        HeldKeys shift{KEY_SHIFT};
        input::press(mid_x, mid_y);
        input::release(mid_x, mid_y);
    }
    EXPECT_EQ(picked(), a);
    input::press(mid_x, mid_y);
    input::release(mid_x, mid_y);
    EXPECT_EQ(picked(), k);
    // With K picked, new objects go into it and not onto the page.
    EXPECT_EQ(creation_target(), k);
    // K must not be selected here, or the drag below would move it instead of drawing a band.
    clear_selection();
    input::press(k->abs_x + k->client.x + 10, k->abs_y + k->client.y + 60);
    input::move(mid_x, mid_y);
    input::release(mid_x, mid_y);
    EXPECT_EQ(picked(), in);
}

}  // namespace

namespace {

// The page keeps its windows in a linked list from back to front, so bringing some to the front
// moves them to its end. C, not selected, becomes the first, and A stays before B.
TEST_F(PointerTest, BringToFrontKeepsTheRelativeOrder) {
    // Order on the page: A, B, C. Bring A and B to the front: C, A, B.
    select_window(a, 1);
    select_window(b, 0);
    order_selection(make_tag("fron"));
    EXPECT_EQ(page->first, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->next, b);
    EXPECT_STREQ(undo_undo_head()->label(), "Bring to Front");
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(page->first, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    select_window(c, 1);
    order_selection(make_tag("back"));
    EXPECT_EQ(page->first, c);
    EXPECT_STREQ(undo_undo_head()->label(), "Send to Back");
}

}  // namespace

namespace {

TEST_F(PointerTest, DropsCreateKindsAndImportTexts) {
    EditorDragData kind;
    kind.type = kDragKind;
    kind.kind = editor_object_find("Knob");
    // Answering 1 accepts the payload, and the page is highlighted until the drop below clears it.
    EXPECT_EQ(window_send_message(page, MSG_DRAG_ENTER, reinterpret_cast<intptr_t>(&kind), 5, 5), 1);
    EXPECT_EQ(editor_node_of(page)->highlight, 1);
    // Dropped on A: the page receives it at A's place plus the offset.
    EXPECT_EQ(window_send_message(a, MSG_DROP, reinterpret_cast<intptr_t>(&kind), 10, 12), 1);
    EXPECT_EQ(editor_node_of(page)->highlight, 0);
    // The new object carries the name of its kind, so Knob is both the class and the text searched
    // for.
    WINDOW* knob = window_find_child(page, "Knob", "Knob", 0);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->rect.x, 110);
    EXPECT_EQ(knob->rect.y, 112);
    EXPECT_STREQ(undo_undo_head()->label(), "Create Object");
    EXPECT_EQ(window_get_focus(), knob);

    EditorDragData text;
    text.type = kDragXml;
    text.text = "<WINDOW class=\"Fader\" text=\"dropped\" x=\"0\" y=\"0\" width=\"60\" height=\"120\"/>\n";
    // dx and dy say where the pointer holds the dropped object, so they come off the drop point:
    // 300 - 5 = 295 and 400 - 6 = 394.
    text.dx = 5;
    text.dy = 6;
    EXPECT_EQ(window_send_message(page, MSG_DROP, reinterpret_cast<intptr_t>(&text), 300, 400), 1);
    WINDOW* dropped = window_find_child(page, "Fader", "dropped", 0);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->rect.x, 295);
    EXPECT_EQ(dropped->rect.y, 394);
    EXPECT_STREQ(undo_undo_head()->label(), "Import");
    // The paste offset belongs to the document and has to be back at 0, or it would shift a later
    // paste.
    EXPECT_EQ(editor_document().paste_dx, 0);

    // Anything else is not the editor's.
    uint32_t other[2] = {make_tag("zzzz"), 0};
    EXPECT_EQ(window_send_message(page, MSG_DROP, reinterpret_cast<intptr_t>(other), 1, 1), 0);
}

}  // namespace

namespace {

TEST_F(PointerTest, AltDragCarriesACopyOfTheSelection) {
    // The steps are queued before the press because the move to (140, 140) starts a drag that runs
    // its own loop; they supply the last move and the release while it runs.
    ModalScript script;
    script.then([] {
        input::move(620, 430);
        return true;
    });
    script.then([] {
        input::release(620, 430);
        return true;
    });
    {
        HeldKeys alt{KEY_ALT};
        input::press(130, 130);  // 30, 30 inside A
        // 10 px is past the distance that starts a drag. From here the pointer holds A at (40,
        // 40), not at the (30, 30) of the press, and the drop is reckoned from that.
        input::move(140, 140);
    }
    EXPECT_EQ(a->rect.x, 100);  // A itself stays
    int faders = 0;
    WINDOW* copy = nullptr;
    // The copy has no name of its own to search for, so it is found as the Fader on the page that
    // is none of the first three.
    for (WINDOW* w = page->first; w; w = w->next)
        if (window_is_class(w, 0) && std::string(w->klass->text.c_str()) == "Fader") {
            faders++;
            if (w != a && w != b && w != c)
                copy = w;
        }
    EXPECT_EQ(faders, 4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->rect.x, 580);  // the drop point less where the pointer held A (40, 40)
    EXPECT_EQ(copy->rect.y, 390);
    EXPECT_STREQ(undo_undo_head()->label(), "Import");
}

}  // namespace
