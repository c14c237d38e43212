// The window system's engine: timers, focus, keys, modal loops, events,
// dirty rectangles and painting.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/key_state.h"
#include "foundation/os/sysinfo.h"
#include "support/toolkit_harness.h"
#include "toolkit/window.h"

namespace {

class DispatchTest : public ToolkitTest {};

std::vector<WindowRect> rects(std::initializer_list<WindowRect> l) { return l; }

std::string str(const WindowRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

std::vector<std::string> strs(const WindowRect* list, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; i++)
        out.push_back(str(list[i]));
    return out;
}

TEST(DirtyRects, SubtractTable) {
    struct Case {
        std::vector<WindowRect> list;
        WindowRect cut;
        int capacity;
        std::vector<std::string> expected;
    } cases[] = {
        // covering the whole list leaves nothing
        {rects({{0, 0, 10, 10}, {20, 0, 5, 5}}), {-1, -1, 100, 100}, 8, {}},
        // a hole in the middle leaves four pieces: above, left, right, below
        {rects({{0, 0, 10, 10}}), {3, 4, 2, 2}, 8, {"0,0,10,4", "0,4,3,2", "5,4,5,2", "0,6,10,4"}},
        // no overlap: untouched (touching edges do not overlap)
        {rects({{0, 0, 10, 10}}), {10, 0, 5, 5}, 8, {"0,0,10,10"}},
        // the last entry moves into the removed slot and is examined next (and
        // goes too, being inside the cut); the piece appended meanwhile takes
        // its place
        {rects({{0, 0, 10, 10}, {50, 50, 5, 5}, {0, 0, 4, 4}}), {0, 0, 10, 5}, 8, {"0,5,10,5", "50,50,5,5"}},
        // full list: pieces that do not fit are dropped, the overlapped entry still goes
        {rects({{0, 0, 10, 10}, {40, 40, 1, 1}}), {3, 4, 2, 2}, 3, {"40,40,1,1", "0,0,10,4", "0,4,3,2"}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        WindowRect list[16];
        int n = int(cases[i].list.size());
        for (int k = 0; k < n; k++)
            list[k] = cases[i].list[k];
        n = dirty_rects_subtract(list, n, cases[i].capacity, cases[i].cut);
        EXPECT_EQ(strs(list, n), cases[i].expected) << "case " << i;
    }
    WindowRect r{0, 0, 10, 10};
    EXPECT_FALSE(rect_intersect(&r, WindowRect{10, 10, 5, 5}));
    r = WindowRect{0, 0, 10, 10};
    EXPECT_TRUE(rect_intersect(&r, WindowRect{5, -5, 50, 10}));
    EXPECT_EQ(str(r), "5,0,5,5");
}

TEST_F(DispatchTest, TimersFireByIntervalOnTheFakeClock) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* fast = child(t, 0, 0, 10, 10);
    WINDOW* slow = child(t, 0, 0, 10, 10);
    MessageTrace trace;
    trace.only({MSG_TIMER});
    trace.attach(fast, "fast");
    trace.attach(slow, "slow");
    window_set_timer(fast, 0, 0);
    window_set_timer(slow, 100, 1);  // send now
    EXPECT_EQ(trace.names(), std::vector<std::string>{"slow TIMER"});
    trace.clear();

    frame(0);   // same millisecond: nothing
    frame(1);   // fast
    frame(99);  // fast; slow at exactly 100 ms does not fire
    frame(1);   // fast and slow
    frame(0);
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"fast TIMER", "fast TIMER", "fast TIMER", "slow TIMER"}));
    EXPECT_EQ(window_kill_timer(slow), 1);
    EXPECT_EQ(window_kill_timer(slow), 0);
}

TEST_F(DispatchTest, KillingTimersInsideTimerRestartsWithoutFiringTwice) {
    WINDOW* t = top(0, 0, 100, 100);
    std::vector<WINDOW*> ws;
    MessageTrace trace;
    trace.only({MSG_TIMER});
    for (int i = 0; i < 3; i++) {
        ws.push_back(child(t, 0, 0, 10, 10));
        window_set_timer(ws.back(), 0, 0);
    }
    trace.attach(ws[0], "a");
    trace.attach(ws[1], "b", [&](WINDOW* w, int m, intptr_t, intptr_t, intptr_t) -> intptr_t {
        if (m == MSG_TIMER) {
            window_kill_timer(w);
            window_destroy(ws[2]);  // and another one's timer goes with its window
        }
        return 0;
    });
    trace.attach(ws[2], "c");
    frame(5);
    frame(5);
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"a TIMER", "b TIMER", "a TIMER"}));
}

TEST_F(DispatchTest, FocusChangesAndTick) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* a = child(t, 0, 0, 10, 10);
    WINDOW* b = child(t, 0, 0, 10, 10);
    MessageTrace trace;
    trace.only({MSG_FOCUS, MSG_FOCUS_TICK});
    trace.attach(a, "a");
    trace.attach(b, "b");

    frame(600);  // no focus: no tick
    EXPECT_EQ(window_set_focus(a, 1), a);
    EXPECT_EQ(window_set_focus(b), b);
    EXPECT_EQ(window_get_previous_focus(), a);
    EXPECT_EQ(window_set_focus(b), b);  // unchanged: nothing sent
    frame(200);
    frame(301);  // 501 ms after the last tick
    frame(400);
    frame(101);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"a FOCUS 1 1 0", "a FOCUS 0 0 0", "b FOCUS 1 0 0",
                                                       "b FOCUS_TICK 0 0 0", "b FOCUS_TICK 0 0 0"}));

    WINDOW* dead = child(t, 0, 0, 1, 1);
    window_destroy(dead);
    EXPECT_EQ(window_set_focus(dead), b);  // a dead window changes nothing
    EXPECT_EQ(window_set_focus(nullptr), nullptr);
}

TEST_F(DispatchTest, TabMovesSkipUnfocusableAndWrap) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* a = child(t, 0, 0, 10, 10);
    WINDOW* hidden = child(t, 0, 0, 10, 10);
    WINDOW* b = child(t, 0, 0, 10, 10);
    WINDOW* skipped = child(t, 0, 0, 10, 10);
    window_show(hidden, 0);
    window_set_no_tab_focus(skipped);
    EXPECT_EQ(window_focus_next(t), a);
    EXPECT_EQ(window_focus_next(t), b);
    EXPECT_EQ(window_focus_next(t), a);  // wrapped
    EXPECT_EQ(window_focus_previous(t), b);
    EXPECT_EQ(window_focus_previous(t), a);

    WINDOW* box = child(t, 0, 0, 10, 10);
    WINDOW* only_hidden = child(box, 0, 0, 1, 1);
    window_show(only_hidden, 0);
    window_set_focus(box);
    EXPECT_EQ(window_focus_next(box), nullptr);
    EXPECT_EQ(window_get_focus(), box);
}

// A panel's ring: fields of the panel and rows of the frames inside it, in
// one order; a focusable window is one stop whatever it holds; hidden and
// disabled windows (and what they hold) are left out.
TEST_F(DispatchTest, TabRingRunsOverNestedFrames) {
    WINDOW* t = top(0, 0, 300, 300);
    WINDOW* panel = child(t, 0, 0, 200, 200);
    window_set_no_tab_focus(panel);
    WINDOW* name = child(panel, 0, 0, 10, 10);
    WINDOW* label = child(panel, 0, 0, 10, 10);
    window_set_no_tab_focus(label);
    WINDOW* x = child(panel, 0, 0, 10, 10);
    WINDOW* page = child(panel, 0, 20, 100, 100);
    window_set_no_tab_focus(page);
    WINDOW* row1 = child(page, 0, 0, 10, 10);
    WINDOW* group = child(page, 0, 20, 50, 50);
    window_set_no_tab_focus(group);
    WINDOW* row2 = child(group, 0, 0, 10, 10);
    window_show(child(group, 0, 0, 10, 10), 0);
    window_enable(child(page, 0, 0, 10, 10), 0);
    WINDOW* combo = child(page, 0, 80, 10, 10);
    WINDOW* inner = child(combo, 0, 0, 5, 5);
    WINDOW* hidden_page = child(panel, 0, 0, 10, 10);
    window_set_no_tab_focus(hidden_page);
    child(hidden_page, 0, 0, 5, 5);
    window_show(hidden_page, 0);
    WINDOW* outside = child(t, 0, 250, 10, 10);

    window_set_focus(outside);
    std::vector<WINDOW*> forward, back;
    for (int i = 0; i < 5; i++)
        forward.push_back(window_focus_next_in(panel));
    EXPECT_EQ(forward, (std::vector<WINDOW*>{name, x, row1, row2, combo}));
    EXPECT_EQ(window_focus_next_in(panel), name);  // wrapped
    for (int i = 0; i < 5; i++)
        back.push_back(window_focus_previous_in(panel));
    EXPECT_EQ(back, (std::vector<WINDOW*>{combo, row2, row1, x, name}));
    // From a frame of the ring (a click on the page), and from inside a stop.
    window_set_focus(page);
    EXPECT_EQ(window_focus_next_in(panel), row1);
    window_set_focus(inner);
    EXPECT_EQ(window_focus_next_in(panel), name);
    window_set_focus(inner);
    EXPECT_EQ(window_focus_previous_in(panel), row2);

    // A ring without a stop leaves the focus.
    WINDOW* bare = child(t, 0, 0, 10, 10);
    window_show(child(bare, 0, 0, 5, 5), 0);
    window_set_no_tab_focus(child(bare, 0, 0, 5, 5));
    EXPECT_EQ(window_focus_next_in(bare), nullptr);
    EXPECT_EQ(window_focus_previous_in(label), nullptr);
    EXPECT_EQ(window_get_focus(), row2);
}

TEST_F(DispatchTest, KeysBubbleAndCarryAutoRepeat) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* panel = child(t, 0, 0, 50, 50);
    WINDOW* field = child(panel, 0, 0, 10, 10);
    MessageTrace trace;
    trace.attach(t, "top");
    trace.attach(panel, "panel", [](WINDOW*, int m, intptr_t p1, intptr_t, intptr_t) -> intptr_t {
        return m == MSG_CHAR && p1 == 'p' ? 1 : MessageTrace::kPass;
    });
    trace.attach(field, "field");
    trace.only({MSG_KEYDOWN, MSG_KEYUP, MSG_CHAR});
    window_set_focus(field);
    input::key_down('A');
    input::key_down('A');  // auto-repeat
    input::key_up('A');
    EXPECT_EQ(input::character('p'), 1);
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{"field KEYDOWN 65 0 0", "panel KEYDOWN 65 0 0", "top KEYDOWN 65 0 0",
                                        "field KEYDOWN 65 1 0", "panel KEYDOWN 65 1 0", "top KEYDOWN 65 1 0",
                                        "field KEYUP 65 1 0", "panel KEYUP 65 1 0", "top KEYUP 65 1 0",
                                        "field CHAR 112 0 0", "panel CHAR 112 0 0"}));
    EXPECT_FALSE(key_is_down('A'));

    trace.clear();
    window_enable(field, 0);
    input::key('B');
    // A disabled target gets nothing: the window around it takes the keyboard.
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"panel KEYDOWN 66 0 0", "top KEYDOWN 66 0 0",
                                                       "panel KEYUP 66 1 0", "top KEYUP 66 1 0"}));
    EXPECT_EQ(window_get_focus(), panel);
}

TEST_F(DispatchTest, KeysGoToTheModalWindowAndStopWhenTheTargetDies) {
    WINDOW* main = top(0, 0, 100, 100);
    WINDOW* outside = child(main, 0, 0, 10, 10);
    WINDOW* dialog = top(10, 10, 50, 50);
    WINDOW* inside = child(dialog, 0, 0, 10, 10);
    MessageTrace trace;
    trace.only({MSG_KEYDOWN});
    trace.attach(main, "main");
    trace.attach(outside, "outside");
    trace.attach(dialog, "dialog");
    trace.attach(inside, "inside");
    window_set_modal(dialog);

    window_set_focus(outside);
    input::key_down('X');
    window_set_focus(inside);
    input::key_down('Y');
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{"dialog KEYDOWN 88 0 0", "inside KEYDOWN 89 0 0", "dialog KEYDOWN 89 0 0"}));

    trace.clear();
    trace.attach(inside, "inside", [](WINDOW* w, int m, intptr_t, intptr_t, intptr_t) -> intptr_t {
        if (m == MSG_KEYDOWN)
            window_destroy(w);
        return 0;
    });
    input::key_down('Z');
    EXPECT_EQ(trace.names(), std::vector<std::string>{"inside KEYDOWN"});  // no bubbling past a dead target
}

TEST_F(DispatchTest, ModalLoopResults) {
    WINDOW* dialog = top(0, 0, 50, 50);
    {
        ModalScript script;
        script.idle(2);
        script.then([&] { return window_end_modal(dialog, 42) == 1; });
        script.idle(5);
        EXPECT_EQ(window_run_modal(dialog), 42);
        EXPECT_EQ(script.turns(), 3);
        EXPECT_EQ(window_get_modal(), nullptr);
        EXPECT_FALSE(dialog->flags & WF_MODAL);
    }
    {
        ModalScript script;
        script.idle(1);
        script.then([&] {
            window_destroy(dialog);
            return true;
        });
        script.idle(3);
        EXPECT_EQ(window_run_modal(dialog), 0);  // destroyed: 0
        EXPECT_EQ(script.turns(), 2);
    }
    WINDOW* second = top(0, 0, 50, 50);
    {
        ModalScript script;
        script.idle(10);
        int steps = 0, hooks = 0;
        static int* hook_count;
        hook_count = &hooks;
        window_set_modal_hook([](WINDOW*, intptr_t v) -> intptr_t { return *hook_count += int(v); }, 1);
        auto step = [](WINDOW*, intptr_t user) -> int { return ++*reinterpret_cast<int*>(user) < 3; };
        EXPECT_EQ(window_run_modal(second, 0, step, reinterpret_cast<intptr_t>(&steps)), 0);
        EXPECT_EQ(steps, 3);  // the step's 0 ends the loop
        EXPECT_EQ(hooks, 3);  // the hook ran on every turn
        window_set_modal_hook(nullptr, 0);
    }
    {
        ModalScript script;  // the main loop ending (quit) ends the modal loop too
        window_end_modal(second, 7);
        EXPECT_EQ(window_run_modal(second), 0);
    }
}

TEST_F(DispatchTest, PlatformEventsReachTheFirstTopLevelWindow) {
    WINDOW* first = top(0, 0, 100, 100);
    WINDOW* second = top(0, 0, 100, 100);
    MessageTrace trace;
    trace.attach(first, "first");
    trace.attach(second, "second");
    trace.only({MSG_CLOSE, MSG_MENU_COMMAND, MSG_COPYDATA, MSG_DROPFILE, MSG_NATIVE_CLOSE, MSG_SIZE});
    gui_post_event(MSG_CLOSE, 0, 0);
    gui_post_event(MSG_MENU_COMMAND, 77, 0);
    gui_post_event(MSG_COPYDATA, 0, 5);
    gui_post_event(MSG_DROPFILE, 0, 9);
    gui_post_event(MSG_NATIVE_CLOSE, reinterpret_cast<intptr_t>(second->native), 0);
    gui_post_event(999, 0, 0);  // unknown: ignored
    int r[4] = {30, 40, 200, 150};
    gui_post_event(EVENT_WINDOW_RECT, reinterpret_cast<intptr_t>(second->native), reinterpret_cast<intptr_t>(r));
    int minimised[4] = {0, 0, 0, 0};
    gui_post_event(EVENT_WINDOW_RECT, reinterpret_cast<intptr_t>(second->native),
                   reinterpret_cast<intptr_t>(minimised));
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{"first CLOSE 0 0 0", "first MENU_COMMAND 77 0 0", "first COPYDATA 0 5 0",
                                        "first DROPFILE 0 9 0", "second NATIVE_CLOSE 0 0 0", "second SIZE ptr 0 0"}));
    EXPECT_EQ(second->rect.x, 30);
    EXPECT_EQ(second->rect.width, 200);

    window_set_focus(first);
    gui_post_event(EVENT_APP_FOCUS, 0, 0);
    EXPECT_EQ(window_get_focus(), nullptr);
    gui_post_event(EVENT_APP_FOCUS, 1, 0);
    EXPECT_EQ(window_get_focus(), first);
    // A gain without a loss before it (the desktop's focus moving to another
    // of the program's windows) leaves the focus set meanwhile.
    window_set_focus(second);
    gui_post_event(EVENT_APP_FOCUS, 1, 0);
    EXPECT_EQ(window_get_focus(), second);
}

TEST_F(DispatchTest, PointerEventsMoveFirstAndBubbleFromTheWindowUnderTheMouse) {
    WINDOW* t = top(100, 50, 200, 100);
    WINDOW* b = child(t, 10, 10, 50, 50);
    MessageTrace trace;
    trace.only({MSG_POINTER_MOVE, MSG_POINTER_DOWN, MSG_POINTER_UP, MSG_WHEEL_FORWARD, MSG_SECONDARY_DOWN});
    trace.attach(t, "top");
    trace.attach(b, "b", [](WINDOW*, int m, intptr_t, intptr_t, intptr_t) -> intptr_t {
        return m == MSG_POINTER_DOWN ? 1 : MessageTrace::kPass;
    });
    input::press(120, 70);  // the mouse is elsewhere: moved there first
    input::release(120, 70);
    input::wheel(121, 71, true);
    gui_post_event(MSG_SECONDARY_DOWN, 121, 71);
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{"b MOVE ptr 10 10", "top MOVE ptr 20 20", "b DOWN ptr 10 10", "b UP ptr 10 10",
                                        "top UP ptr 20 20", "b WHEEL_FORWARD ptr 11 11", "top WHEEL_FORWARD ptr 21 21",
                                        "b SECONDARY_DOWN ptr 11 11", "top SECONDARY_DOWN ptr 21 21"}));
    EXPECT_EQ(window_state().mouse_buttons, 0u);
}

TEST_F(DispatchTest, RootIsASquareOverTheDesktop) {
    OS_MONITOR_INFO m{0, 0, 1920, 1080, 0, 0, 1920, 1080};
    monitors_set_virtual(&m, 1);
    display_desktop_init();
    frame(1);
    WindowRect r;
    window_get_rect(window_state().root, &r);
    EXPECT_EQ(str(r), "0,0,1920,1920");
}

// Paint procedures that log their window's text through the recorder.
void named_paint(WINDOW* w, int width, int height) {
    window_fill_background(w, 0, 0, width, height, COLOR(w->user[0]));
}

TEST_F(DispatchTest, PaintOrderOverlayAndPresentedArea) {
    WINDOW* t = top(0, 0, 100, 80);
    WINDOW* a = child(t, 0, 0, 40, 40);
    WINDOW* b = child(t, 30, 30, 40, 40);
    t->user[0] = 1;
    a->user[0] = 2;
    b->user[0] = 3;
    for (WINDOW* w : {t, a, b})
        window_set_paint(w, named_paint);
    window_set_overlay(t, [](WINDOW*, int, int) { g_renderer.fill_rect(0, 0, 1, 1, 9); });
    frame(1);
    auto fills = renderer->of("fill");
    std::vector<std::string> got;
    for (const auto& f : fills)
        got.push_back(std::to_string(f.colour) + "@" + str(WindowRect{f.x, f.y, f.w, f.h}));
    // The parent fills around its children, a is cut by b (a later sibling),
    // b is whole, the overlay comes last.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().substr(0, 2), "1@");
    EXPECT_EQ(got.back(), "9@0,0,1,1");
    std::vector<std::string> of_a, of_b;
    for (const auto& s : got) {
        if (s[0] == '2')
            of_a.push_back(s);
        if (s[0] == '3')
            of_b.push_back(s);
    }
    EXPECT_EQ(of_a, (std::vector<std::string>{"2@0,0,40,30", "2@0,30,30,10"}));
    EXPECT_EQ(of_b, std::vector<std::string>{"3@30,30,40,40"});
    auto presents = renderer->of("present");
    ASSERT_EQ(presents.size(), 1u);
    EXPECT_TRUE(presents[0].rects.empty());  // all of it was repainted

    // Only b changes: the next frame repaints b (and, in mode 0, its ancestors).
    renderer->clear();
    frame(1);
    EXPECT_TRUE(renderer->of("present").empty());  // nothing dirty: no frame at all
    window_invalidate(b);
    frame(1);
    EXPECT_FALSE(renderer->of("fill").empty());
}

TEST_F(DispatchTest, PlainWindowsPaintBlackAndGetNoCreate) {
    WINDOW* t = top(0, 0, 30, 20);
    child(t, 0, 0, 10, 10);
    frame(1);
    EXPECT_EQ(renderer->fill_colours(), (std::vector<COLOR>{0, 0, 0}));  // top around the child, then the child
}

TEST_F(DispatchTest, PaintThatDestroysItsWindowContinuesWithTheNext) {
    WINDOW* doomed = top(0, 0, 50, 50);
    WINDOW* next = top(60, 0, 50, 50);
    next->user[0] = 4;
    window_set_paint(next, named_paint);
    window_set_paint(doomed, [](WINDOW* w, int, int) { window_destroy(w); });
    frame(1);
    EXPECT_FALSE(window_is_live(doomed));
    EXPECT_EQ(renderer->fill_colours(), std::vector<COLOR>{4});
}

TEST_F(DispatchTest, BackgroundSkipsTransparentAndHiddenChildren) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* pane = child(t, 0, 0, 60, 60);
    child(pane, 0, 0, 20, 60);                              // opaque: cut out
    window_set_transparent(child(pane, 20, 0, 20, 60), 1);  // transparent: painted under
    window_show(child(pane, 40, 0, 20, 60), 0);             // hidden: painted under
    renderer->clear();
    EXPECT_EQ(window_fill_background(pane, 0, 0, 60, 60, 5), 1);
    auto fills = renderer->of("fill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(str(WindowRect{fills[0].x, fills[0].y, fills[0].w, fills[0].h}), "20,0,40,60");
}

TEST_F(DispatchTest, InvalidationClimbsAndStopsAtHiddenWindows) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* pane = child(t, 0, 0, 60, 60);
    WINDOW* leaf = child(pane, 0, 0, 10, 10);
    frame(1);
    ASSERT_FALSE(t->flags & WF_DIRTY);
    window_invalidate(leaf);
    EXPECT_TRUE(leaf->flags & pane->flags & t->flags & WF_DIRTY);
    frame(1);
    window_show(pane, 0);
    frame(1);
    window_invalidate(leaf);
    EXPECT_FALSE(t->flags & WF_DIRTY);

    window_show(pane, 1);
    frame(1);
    window_set_invalidate_mode(1);  // stops at the first opaque window
    window_invalidate(leaf);
    EXPECT_TRUE(leaf->flags & WF_DIRTY);
    EXPECT_FALSE(pane->flags & WF_DIRTY);
}

// A resize marks the parent and every sibling as an invalidate of each would:
// a hidden one stays clean, a clean one is marked whole, and one marked only
// for something inside it is marked whole (the inside mark dropped).
TEST_F(DispatchTest, ResizeMarksEverySiblingWhole) {
    WINDOW* t = top(0, 0, 200, 200);
    WINDOW* pane = child(t, 0, 0, 150, 150);
    WINDOW* sized = child(pane, 0, 0, 10, 10);
    WINDOW* clean = child(pane, 20, 0, 10, 10);
    WINDOW* hidden = child(pane, 40, 0, 10, 10);
    WINDOW* inside = child(pane, 60, 0, 30, 30);
    WINDOW* leaf = child(inside, 0, 0, 5, 5);
    WINDOW* whole = child(pane, 100, 0, 10, 10);
    window_show(hidden, 0);
    frame(1);
    window_invalidate(leaf);
    window_invalidate(whole);
    ASSERT_EQ(inside->flags & (WF_DIRTY | WF_DIRTY_INSIDE), uint32_t(WF_DIRTY | WF_DIRTY_INSIDE));
    ASSERT_FALSE(clean->flags & WF_DIRTY);
    const uint32_t kMarks = WF_DIRTY | WF_DIRTY_INSIDE;
    hidden->flags &= ~kMarks;  // a hidden window is never painted clean
    EXPECT_EQ(window_set_size(sized, 12, 12, 1), 1);
    struct Case {
        const char* name;
        WINDOW* w;
        uint32_t marks;
    } cases[] = {{"sized", sized, WF_DIRTY}, {"clean", clean, WF_DIRTY},
                 {"hidden", hidden, 0},      {"inside", inside, WF_DIRTY},
                 {"leaf", leaf, WF_DIRTY},   {"whole", whole, WF_DIRTY},
                 {"pane", pane, WF_DIRTY},   {"top", t, WF_DIRTY | WF_DIRTY_INSIDE}};
    for (const Case& c : cases)
        EXPECT_EQ(c.w->flags & kMarks, c.marks) << c.name;
}

}  // namespace

namespace {

// How long a program's loop may sleep: until the first timer, caret blink or
// tooltip is due, and not at all while a frame is wanted.
TEST_F(DispatchTest, IdleTimeRunsToTheFirstThingDue) {
    WINDOW* t = top(0, 0, 100, 100);
    frame(1);
    EXPECT_EQ(window_system_idle_ms(), INT_MAX);  // nothing due, nothing to draw
    window_set_timer(t, 100);
    EXPECT_EQ(window_system_idle_ms(), 101);  // fires once more than 100 ms passed
    frame(60);
    EXPECT_EQ(window_system_idle_ms(), 41);
    frame(41);  // fired
    EXPECT_EQ(window_system_idle_ms(), 101);
    window_kill_timer(t);
    window_invalidate(t);
    EXPECT_EQ(window_system_idle_ms(), 0);  // a redraw is due
    frame(0);
    window_set_focus(t);
    window_reset_focus_tick();
    EXPECT_EQ(window_system_idle_ms(), INT_MAX);  // no caret to blink (an edit box's: widget_edit_test)
    window_set_focus(nullptr);
    EXPECT_EQ(window_system_idle_ms(), INT_MAX);
    window_set_modal(t);
    EXPECT_EQ(window_system_idle_ms(), 0);  // modal loops keep their pace
}

}  // namespace
