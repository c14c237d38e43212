// Tooltips: delays, placement, hiding, text sources; the BKG panel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/toolkit_harness.h"
#include "toolkit/window.h"

namespace {

class TooltipTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        main = top(0, 0, 400, 300);
        hint_enable(1);
    }
    // What hover tracking does when the pointer comes to rest on a window.
    void hover(WINDOW* w) {
        window_state().hovered = w;
        hint_request();
    }
    WINDOW* tip() { return window_state().hint_window; }
    WINDOW* main = nullptr;
};

TEST_F(TooltipTest, ShownAfterTheDelayAndAtOnceForTheNext) {
    WINDOW* a = child(main, 10, 10, 50, 20);
    WINDOW* b = child(main, 70, 10, 50, 20);
    window_set_hint(a, "alpha");
    window_set_hint(b, "beta");
    hover(a);
    frame(700);
    EXPECT_EQ(tip(), nullptr);  // not more than 700 ms yet
    frame(1);
    ASSERT_NE(tip(), nullptr);
    EXPECT_EQ(hint_get_owner(), a);
    EXPECT_STREQ(window_get_text(tip(), nullptr)->c_str(), "alpha");

    hint_close();  // the last pointer left a
    frame(799);
    hover(b);  // within 800 ms of closing: at once
    ASSERT_NE(tip(), nullptr);
    EXPECT_EQ(hint_get_owner(), b);

    hint_close();
    frame(800);
    hover(a);  // 800 ms later: delayed again
    EXPECT_EQ(tip(), nullptr);
}

TEST_F(TooltipTest, PlacementBelowAboveAndShiftedLeft) {
    WINDOW* low = child(main, 10, 290, 40, 10);
    WINDOW* right = child(main, 390, 10, 10, 10);
    WINDOW* plain = child(main, 100, 100, 40, 10);
    for (WINDOW* w : {low, right, plain}) {
        WINDOW* t = hint_show_str(w, "some tip");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->owner, main);
        EXPECT_GT(t->rect.width, 4);
        EXPECT_GT(t->rect.height, 4);
        if (w == plain) {
            EXPECT_EQ(t->rect.y, 110);  // below its owner
            EXPECT_EQ(t->rect.x, 100 + ((40 - t->rect.width) >> 1));
        } else if (w == low) {
            EXPECT_EQ(t->rect.y, 290 - t->rect.height);  // above: no room below
        } else {
            EXPECT_EQ(t->rect.x, 400 - t->rect.width);  // kept inside on the right
        }
    }
}

TEST_F(TooltipTest, HiddenByKeysSwitchOffAndOwnerDestruction) {
    WINDOW* a = child(main, 10, 10, 50, 20);
    struct Case {
        const char* what;
        std::function<void()> action;
    } cases[] = {
        {"key", [] { input::key('K'); }},
        {"switched off", [] { hint_enable(0); }},
        {"owner destroyed", [&] { window_destroy(a); }},
    };
    for (const auto& c : cases) {
        if (!window_is_live(a))
            a = child(main, 10, 10, 50, 20);
        hint_enable(1);
        WINDOW* t = hint_show_str(a, "x");
        ASSERT_TRUE(window_is_live(t)) << c.what;
        c.action();
        EXPECT_FALSE(window_is_live(t)) << c.what;
        EXPECT_EQ(hint_get_owner(), nullptr) << c.what;
    }
    hint_enable(0);
    window_set_hint(a, "off");
    hover(a);
    frame(2000);
    EXPECT_EQ(tip(), nullptr);
}

TEST_F(TooltipTest, GetHintOverridesAndLongHintsAreShownWhole) {
    WINDOW* a = child(main, 10, 10, 50, 20);
    window_set_hint(a, "stored");
    static cstring<32> dynamic("dynamic");
    MessageTrace trace;
    trace.attach(a, "a", [](WINDOW*, int m, intptr_t, intptr_t, intptr_t) -> intptr_t {
        return m == MSG_GETHINT ? reinterpret_cast<intptr_t>(&dynamic) : MessageTrace::kPass;
    });
    hover(a);
    frame(701);
    ASSERT_NE(tip(), nullptr);
    EXPECT_STREQ(window_get_text(tip(), nullptr)->c_str(), "dynamic");

    std::string long_hint(200, 'w');
    WINDOW* t = hint_show_str(a, long_hint.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(window_get_text(t, nullptr)->length, 200);
}

// What is on screen: the texts of the tooltips in the main window. (Whether a
// handle is still live says nothing here: a new tooltip may well be made at
// the address of the one destroyed before it.)
TEST_F(TooltipTest, HintChangeRefreshesTheShownTooltip) {
    WINDOW* a = child(main, 10, 10, 50, 20);
    auto shown = [&] {
        std::vector<std::string> texts;
        for (WINDOW* c = main->first; c; c = c->next)
            if (c->klass == hint_class())
                texts.push_back(window_get_text(c, nullptr)->c_str());
        return texts;
    };
    window_set_hint(a, "one");
    ASSERT_NE(hint_show(a, a->hint), nullptr);
    MessageTrace trace;
    trace.attach(tip(), "tip");
    trace.only({MSG_DESTROY});
    window_set_hint(a, "one");  // same text: the tooltip stays as it is
    EXPECT_EQ(shown(), std::vector<std::string>{"one"});
    EXPECT_TRUE(trace.names().empty());
    window_set_hint(a, "two");  // shown again with the new text
    EXPECT_EQ(shown(), std::vector<std::string>{"two"});
    EXPECT_EQ(trace.names(), std::vector<std::string>{"tip DESTROY"});
    EXPECT_EQ(hint_get_owner(), a);
    window_move(a, 20, 20);  // moving the owner shows it again beside it
    EXPECT_EQ(hint_get_owner(), a);
    EXPECT_EQ(shown(), std::vector<std::string>{"two"});
    ASSERT_NE(tip(), nullptr);
    EXPECT_EQ(tip()->rect.y, 40);
}

TEST_F(TooltipTest, HintAndBackgroundPaint) {
    WINDOW* panel = window_create("BKG", "", 0, 0, 30, 30, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, main, 0);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(window_send_message(panel, MSG_HITTEST), 0);
    WINDOW* t = hint_show_str(panel, "p");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(window_send_message(t, MSG_HITTEST), -1);
    EXPECT_TRUE(t->flags & WF_NO_TAB_FOCUS);
    renderer->clear();
    frame(1);
    auto colours = renderer->fill_colours();
    EXPECT_NE(std::find(colours.begin(), colours.end(), COLOR(0x515151)), colours.end());
    EXPECT_NE(std::find(colours.begin(), colours.end(), COLOR(0x807A5F)), colours.end());
    EXPECT_FALSE(renderer->of("glyph").empty());
}

}  // namespace
