// COMBO: sorting, the current item, navigation keys, the open list's timing
// rules on a fake clock, the list's geometry, and the list ending safely
// when its combo or its items change under it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/resource/resource.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/scrollbar.h"

namespace {

// The main window sits at the screen origin, so the combo's position inside it is also its screen
// position: the closed field covers x 20 to 139 and y 20 to 39. The literal points in the pointer
// tests rely on this, and an open list therefore starts at y 40.
class ComboTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        main = top(0, 0, 400, 300);
        // The id 9 given here is what the parent later receives as the first parameter of
        // NOTIFY_SELECT.
        combo = child(main, 20, 20, 120, 20, 9, "COMBO");
        ASSERT_NE(combo_of(combo), nullptr);
    }
    // Walks the item chain from its head, so the result shows the order in which the combo keeps
    // its items, not the order in which they were added.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (ComboItem* it = combo_get_first_item(combo); it; it = combo_item_get_next(it))
            out.push_back(combo_item_get_text(it)->c_str());
        return out;
    }
    // Item i gets the letter 'a' + i and the key 100 + i, so a key alone tells the expected text:
    // key 102 belongs to "c". Tests compute the letter back from the key, so both must keep
    // counting in step.
    void add_letters(int n) {
        for (int i = 0; i < n; i++) {
            char text[2] = {char('a' + i), 0};
            combo_add_item(combo, text, nullptr, 100 + i, 0);
        }
    }
    static std::vector<TraceEntry> selects(const MessageTrace& trace) {
        std::vector<TraceEntry> out;
        for (const TraceEntry& e : trace.entries)
            if (e.message == NOTIFY_SELECT)
                out.push_back(e);
        return out;
    }
    intptr_t current_key() const { return combo_item_get_key(combo_get_selected_item(combo)); }
    WINDOW* main = nullptr;
    WINDOW* combo = nullptr;
};

TEST_F(ComboTest, SortAndFirstItem) {
    MessageTrace trace;
    trace.only({NOTIFY_SELECT});
    trace.attach(main, "main");
    // The keys number the order of adding while the texts sort differently. "take 9" has to come
    // before "take 10", which a plain character comparison would reverse because '1' is less than
    // '9'.
    ComboItem* first = combo_add_item(combo, "take 10", nullptr, 1, 0);
    combo_add_item(combo, "take 9", nullptr, 2, 0);
    combo_add_item(combo, "other", nullptr, 3, 0);
    combo_add_item(combo, "take 9", nullptr, 4, 0);  // equal text: after its twin
    EXPECT_EQ(texts(), (std::vector<std::string>{"other", "take 9", "take 9", "take 10"}));
    // Both twins have the same text, so only the keys can show that the later one, 4, follows the
    // earlier one, 2.
    EXPECT_EQ(combo_item_get_key(combo_item_get_next(combo_find_item(combo, 2))), 4);
    // The first item added became current and gave its text, silently.
    EXPECT_EQ(combo_get_selected_item(combo), first);
    EXPECT_STREQ(window_get_text(combo)->c_str(), "take 10");
    EXPECT_TRUE(trace.lines().empty());
    // No current item shows no text: not the one that was current, which
    // would read as a value the combo no longer holds.
    combo_select_none(combo);
    EXPECT_EQ(combo_get_selected_item(combo), nullptr);
    EXPECT_STREQ(window_get_text(combo)->c_str(), "");

    // Without a sort function the order of adding stays; re-sorting a
    // changed text follows the sort function.
    combo_clear(combo);
    EXPECT_EQ(combo_get_count(combo), 0);
    EXPECT_EQ(combo_get_selected_item(combo), nullptr);
    EXPECT_STREQ(window_get_text(combo)->c_str(), "");
    combo_set_sort(combo, nullptr);
    combo_add_item(combo, "b", nullptr, 1, 0);
    ComboItem* a = combo_add_item(combo, "a", nullptr, 2, 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"b", "a"}));
    combo_set_sort(combo, combo_default_sort);
    combo_item_set_text(a, mstring("c"));
    EXPECT_EQ(texts(), (std::vector<std::string>{"b", "c"}));
    // The search sees the changed text and returns the same item, so a pointer to an item stays
    // good across a change of its text.
    EXPECT_EQ(combo_find_item_text(combo, "c"), a);
    EXPECT_EQ(combo_find_item_text(combo, "a"), nullptr);
}

TEST_F(ComboTest, NavigationKeysOnClosedCombo) {
    add_letters(5);
    // Each case sets its own starting item, so the cases don't build on each other. Without a
    // current item, Down counts from the first item and lands on the second, 101, while Previous
    // lands on the first, 100.
    struct Case {
        const char* name;
        int from;  // key of the current item; 0: none
        int key;
        int to;
        bool notified;
    } cases[] = {
        {"Down", 100, KEY_DOWN, 101, true},
        {"Right", 102, KEY_RIGHT, 103, true},
        {"Down on the last item", 104, KEY_DOWN, 104, false},
        {"Up on the first item", 100, KEY_UP, 100, false},
        {"Left", 103, KEY_LEFT, 102, true},
        {"End", 100, KEY_END, 104, true},
        {"Begin", 103, KEY_BEGIN, 100, true},
        {"Next pages by the view", 100, KEY_NEXT, 101, true},
        {"Previous without a current item", 0, KEY_PREVIOUS, 100, true},
        {"Down without a current item moves from the first", 0, KEY_DOWN, 101, true},
    };
    // The keys below are sent without naming a window, so the combo must have the focus to receive
    // them.
    window_set_focus(combo, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.from)
            combo_select_item(combo_find_item(combo, c.from));
        else
            combo_select_none(combo);
        // The trace is made after the starting item is set and lives for one case, so it holds
        // only what the key itself caused.
        MessageTrace trace;
        trace.only({NOTIFY_SELECT});
        trace.attach(main, "main");
        // The key counts as handled even where the current item can't move, as with Down on the
        // last item; only the notification is left out.
        EXPECT_EQ(input::key(c.key), 1);
        EXPECT_EQ(current_key(), c.to);
        std::vector<TraceEntry> seen = selects(trace);
        if (c.notified) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].p1, 9);
            EXPECT_EQ(seen[0].p2, reinterpret_cast<intptr_t>(combo_get_selected_item(combo)));
            EXPECT_EQ(seen[0].p3, c.to);
            // Keys map back to letters: for 101 the text must be 'a' + 101 - 100, which is "b".
            EXPECT_EQ(window_get_text(combo)->c_str(), std::string(1, char('a' + c.to - 100)));
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
    // Return and Escape on a closed combo: Return is taken, Escape is not.
    EXPECT_EQ(input::key(KEY_RETURN), 1);
    EXPECT_EQ(input::key(KEY_ESCAPE), 0);
}

// Pressing the field runs the list's own loop inside input::press, so everything done to the open
// list has to be queued as script steps beforehand. The waits in the steps put the later events on
// either side of the 200 ms and 500 ms limits.
TEST_F(ComboTest, OpenListTimingRules) {
    add_letters(5);
    const int ih = combo_of(combo)->item_height;
    // Screen points: the closed field, item k of the open list (it opens
    // right below the field), and somewhere outside both.
    const int fx = 40, fy = 30;
    // 40 is the bottom edge of the field, and the added half height aims at the middle of the
    // item. With an item height of 20, item 2 would be hit at 40 + 40 + 10 = 90.
    auto item_y = [&](int k) { return 40 + k * ih + ih / 2; };
    const int ox = 300, oy = 250;
    using Step = std::function<bool()>;
    // The returned step runs long after this call has ended, so ms is captured by value; a
    // reference to the parameter would dangle.
    auto wait = [&](int ms) {
        return [this, ms] {
            clock.advance_ms(ms);
            return true;
        };
    };
    auto act = [](std::function<void()> f) -> Step {
        return [f] {
            f();
            return true;
        };
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        intptr_t chosen;  // key of the current item afterwards
        // Counts the steps up to the one that closes the list. "release outside after 500 ms
        // closes" lists three steps but expects 2, because the third must not be reached.
        int turns;        // turns the loop ran
    };
    std::vector<Case> cases = {
        {"quick release keeps the list; a later click chooses",
         {act([&] { input::release(fx, fy); }), wait(300), act([&] { input::press(fx, item_y(2)); }),
          act([&] { input::release(fx, item_y(2)); })},
         102,
         4},
        {"press, drag and release after 200 ms chooses",
         {wait(250), act([&] { input::move(fx, item_y(3)); }), act([&] { input::release(fx, item_y(3)); })},
         103,
         3},
        {"release on an item within 200 ms does not choose",
         {wait(150), act([&] { input::move(fx, item_y(3)); }), act([&] { input::release(fx, item_y(3)); }),
          act([] { input::key(KEY_ESCAPE); })},
         100,
         4},
        {"release outside within 500 ms keeps the list",
         {wait(400), act([&] { input::release(ox, oy); }), act([] { input::key(KEY_ESCAPE); })},
         100,
         3},
        {"release outside after 500 ms closes",
         {wait(600), act([&] { input::release(ox, oy); }), act([] { ADD_FAILURE() << "still open"; })},
         100,
         2},
        {"press outside closes", {act([&] { input::release(fx, fy); }), act([&] { input::press(ox, oy); })}, 100, 2},
        {"Escape closes", {act([] { input::key(KEY_ESCAPE); })}, 100, 1},
        {"keys move and Return chooses",
         {act([] { input::key(KEY_DOWN); }), act([] { input::key(KEY_DOWN); }), act([] { input::key(KEY_RETURN); })},
         102,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from key 100, so a result of 100 means that nothing was chosen.
        combo_select_item(combo_find_item(combo, 100));
        MessageTrace trace;
        trace.only({NOTIFY_SELECT});
        trace.attach(main, "main");
        ModalScript script(50);
        for (const Step& s : c.steps)
            script.then(s);
        input::press(fx, fy);  // opens the list and runs it
        // Some scripts end with the button still down, such as the one that only presses Escape.
        // This release lets the next case begin with the button up.
        input::release(fx, fy);
        EXPECT_EQ(script.turns(), c.turns);
        EXPECT_EQ(combo_get_open_list(combo), nullptr);
        EXPECT_EQ(current_key(), c.chosen);
        EXPECT_EQ(window_get_focus(), combo);
        std::vector<TraceEntry> seen = selects(trace);
        // Moving through the open list is silent and only the choice is reported: two Down keys
        // and Return give a single notification, with key 102.
        if (c.chosen != 100) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].p3, c.chosen);
        } else {
            EXPECT_TRUE(seen.empty());
        }
        clock.advance_ms(1000);
    }
}

// Thirty items of 20 pixels would need 600 pixels, but the list stops at 400, room for 20 of them,
// and so needs a scroll bar. It reaches down to y 440, past the bottom of the 300 pixel high main
// window.
TEST_F(ComboTest, ListGeometry) {
    for (int i = 0; i < 30; i++)
        combo_add_item(combo, "x", nullptr, i, 0);
    // A fixed item height keeps the expected numbers independent of the font.
    combo_of(combo)->item_height = 20;
    WINDOW* seen = nullptr;
    WindowRect rect{};
    ModalScript script(10);
    // The rectangle has to be read while the list is open, since its window is gone once the press
    // below returns. Afterwards the pointer serves only for the null and liveness checks.
    script.then([&] {
        seen = combo_get_open_list(combo);
        window_get_rect(seen, &rect);
        input::key(KEY_ESCAPE);
        return true;
    });
    input::press(40, 30);
    input::release(40, 30);
    // Shows that the step ran; without it the rectangle would still hold its initial zeros.
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(window_is_live(seen));
    EXPECT_EQ(rect.x, 20);
    EXPECT_EQ(rect.y, 40);
    EXPECT_EQ(rect.height, 400);
    // Field width less the arrow area (min(3h/4, 20) = 15), widened by the
    // scroll bar, plus one.
    ResourceRecord* bar = resource_get_bitmap("api/scroll_v_center");
    // The field is 20 high, so the arrow area is 3 x 20 / 4 = 15, and the width comes to 106 plus
    // that of the scroll bar image.
    EXPECT_EQ(rect.width, 120 - 15 + widget_image_width(bar) + 1);
    resource_release(bar);
}

// Each change is made from inside the list's own loop, so the loop carries on right after its
// combo or items have changed and must end without using what is gone.
TEST_F(ComboTest, OpenListEndsWhenCombosChange) {
    struct Case {
        const char* name;
        std::function<void(WINDOW*)> change;
        bool combo_survives;
    } cases[] = {
        {"combo destroyed", [](WINDOW* c) { window_destroy(c); }, false},
        {"item added", [](WINDOW* c) { combo_add_item(c, "new", nullptr, 7, 0); }, true},
        {"current item removed", [](WINDOW* c) { combo_item_remove(combo_get_first_item(c)); }, true},
        {"cleared", [](WINDOW* c) { combo_clear(c); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case destroys the combo, and combo_of then gives null for the old pointer. The
        // next case gets a new combo at the same place, which the fixed pointer positions need.
        if (!combo_of(combo))
            combo = child(main, 20, 20, 120, 20, 9, "COMBO");
        // Drops what the previous case left, so the first letter added becomes current again. The
        // removal case depends on that when it takes the first item as the current one.
        combo_clear(combo);
        add_letters(3);
        WINDOW* list = nullptr;
        ModalScript script(10);
        script.then([&] {
            list = combo_get_open_list(combo);
            combo_add_item(list, "refused", nullptr, 1, 0);  // the list owns no items
            // Hovering the list's last item makes it the list's current one.
            input::move(40, 40 + 2 * combo_of(combo)->item_height + 2);
            c.change(combo);
            return true;
        });
        // Reached only if the list outlives the change. Together with the turn count of 1 below,
        // this requires the list to close in the same turn as the change.
        script.then([] {
            ADD_FAILURE() << "the list stayed open";
            return false;
        });
        input::press(40, 30);
        input::release(40, 30);
        EXPECT_EQ(script.turns(), 1);
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(window_is_live(list));
        EXPECT_EQ(combo_of(combo) != nullptr, c.combo_survives);
    }
}

TEST_F(ComboTest, RemovingTheCurrentItemHandsOver) {
    add_letters(3);
    MessageTrace trace;
    trace.only({NOTIFY_SELECT});
    trace.attach(main, "main");
    // The trace is already attached here, yet only the two removals are counted below: selecting
    // an item by call doesn't notify the parent, while a hand-over after a removal does.
    combo_select_item(combo_find_item(combo, 101));
    EXPECT_EQ(combo_item_remove(combo_find_item(combo, 101)), 1);
    EXPECT_EQ(current_key(), 102);  // the next item
    EXPECT_EQ(combo_item_remove(combo_find_item(combo, 102)), 1);
    EXPECT_EQ(current_key(), 100);  // else the previous
    std::vector<TraceEntry> seen = selects(trace);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].p3, 102);
    EXPECT_EQ(seen[1].p3, 100);
    EXPECT_STREQ(window_get_text(combo)->c_str(), "a");
    // A removed item is no longer accepted.
    ComboItem* gone = combo_add_item(combo, "z", nullptr, 5, 0);
    combo_item_remove(gone);
    // The pointer is used after its item was removed, so both calls have to recognise it as no
    // longer valid and answer 0.
    EXPECT_EQ(combo_item_remove(gone), 0);
    EXPECT_EQ(combo_item_get_key(gone), 0);
}

// The class tag alone doesn't prove that a window holds combo data, since a CHECKBOX answers to it
// as well. The combo functions must go by combo_of, or they would read the checkbox's data as a
// combo's.
TEST_F(ComboTest, CheckboxSharingTheTagIsNotACombo) {
    WINDOW* box = child(main, 0, 100, 80, 20, 3, "CHECKBOX", "tick");
    ASSERT_TRUE(window_is_class(box, TAG_COMBO));
    EXPECT_EQ(combo_of(box), nullptr);
    EXPECT_EQ(combo_add_item(box, "x", nullptr, 1, 0), nullptr);
    EXPECT_EQ(combo_get_first_item(box), nullptr);
    EXPECT_EQ(combo_clear(box), 0);
    EXPECT_EQ(combo_get_count(box), 0);
    // The window procedure is called directly with the wrong kind of window and must report Down
    // as not handled, where a real combo answers 1.
    EXPECT_EQ(combo_proc(box, MSG_KEYDOWN, KEY_DOWN, 0, 0), 0);
}

}  // namespace
