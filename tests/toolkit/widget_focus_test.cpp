// Keyboard focus as a person meets it: Tab walks a dialog's controls (a tree
// among them), the arrows move through the tree, the focused control shows a
// ring, and Return presses the focused button of a message box.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/rgbcolor.h"
#include "toolkit/widgets/tree.h"

namespace {

class FocusTest : public WidgetTest {
protected:
    // A dialog with a button, a check box, a list, a tree and a colour
    // swatch, in tab order.
    void build() {
        dialog = top(20, 20, 300, 260, "FRAME", "Dialog");
        frame_set_style(dialog, FRAME_TITLE | FRAME_KEYS | FRAME_BORDER);
        button = child(dialog, 10, 10, 80, 25, 5, "BUTTON", "Go");
        box = child(dialog, 10, 45, 200, 20, 6, "CHECKBOX", "Option");
        list = child(dialog, 10, 75, 200, 60, 7, "LIST", "");
        list_add_column(list, "Name", 100);
        list_add_row(list, "one", nullptr, 0, 0);
        tree = child(dialog, 10, 145, 200, 80, 8, "TREE", "");
        a = tree_add_item_str(tree, "a", nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        b = tree_add_item_str(tree, "b", nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        c = tree_add_item_str(tree, "c", nullptr, nullptr, b, nullptr, 0, nullptr, nullptr);
        swatch = child(dialog, 220, 10, 40, 20, 9, "RGBCOLOR", "");
        rgbcolor_set_style(swatch, RGBCOLOR_COMPACT);
        frame();
    }
    // Fills of the focus colour in one forced repaint.
    int focus_fills() {
        renderer->clear();
        frame(0, 1);
        int n = 0;
        for (COLOR c : renderer->fill_colours())
            n += c == WIDGET_FOCUS_COLOUR;
        return n;
    }

    WINDOW* dialog = nullptr;
    WINDOW* button = nullptr;
    WINDOW* box = nullptr;
    WINDOW* list = nullptr;
    WINDOW* tree = nullptr;
    WINDOW* swatch = nullptr;
    TreeItem* a = nullptr;
    TreeItem* b = nullptr;
    TreeItem* c = nullptr;
};

TEST_F(FocusTest, TabWalksEveryControlAndTheFocusedOneShowsARing) {
    build();
    window_set_focus(dialog);
    EXPECT_EQ(focus_fills(), 0);
    const struct {
        WINDOW* window;
        const char* name;
    } order[] = {{button, "button"}, {box, "check box"},        {list, "list"},
                 {tree, "tree"},     {swatch, "colour swatch"}, {button, "button again"}};
    for (const auto& want : order) {
        input::key(KEY_TAB);
        ASSERT_EQ(window_get_focus(), want.window) << want.name;
        // Four sides of one ring, drawn by the focused control alone.
        EXPECT_EQ(focus_fills(), 4) << want.name;
    }
    {
        HeldKeys shift{KEY_SHIFT};
        input::key(KEY_TAB);
    }
    EXPECT_EQ(window_get_focus(), swatch);
}

TEST_F(FocusTest, ArrowsMoveThroughATreeReachedByTab) {
    build();
    window_set_focus(list);
    input::key(KEY_TAB);
    ASSERT_EQ(window_get_focus(), tree);
    struct Step {
        int key;
        TreeItem** want;
    };
    const Step steps[] = {
        {KEY_DOWN, &a},   // nothing selected: the first item
        {KEY_DOWN, &b},   //
        {KEY_RIGHT, &b},  // expands b
        {KEY_RIGHT, &c},  // then enters it
        {KEY_UP, &b},     //
        {KEY_LEFT, &b},   // collapses b
        {KEY_DOWN, &b},   // c is hidden again: b stays the last
        {KEY_BEGIN, &a},  //
    };
    for (const Step& s : steps) {
        input::key(s.key);
        EXPECT_EQ(tree_get_selected(tree, 0), *s.want) << "key " << s.key;
        EXPECT_EQ(window_get_focus(), tree);
    }
    // Tab leaves the tree again: it does not swallow it.
    input::key(KEY_TAB);
    EXPECT_EQ(window_get_focus(), swatch);
}

TEST_F(FocusTest, CheckBoxClickedGivesTheFocusAwayAndShowsNoRing) {
    build();
    window_set_focus(dialog);
    input::click(window_get_screen_x(box) + 5, window_get_screen_y(box) + 10);
    EXPECT_EQ(checkbox_is_checked(box), 1);
    EXPECT_NE(window_get_focus(), box);
    EXPECT_EQ(focus_fills(), 0);
}

TEST_F(FocusTest, CheckBoxRingSurroundsItsBoxAtBothSizes) {
    // 17 pixels or more: the 14-pixel box; 16 or less: the 10-pixel one. The
    // box starts one pixel in, the ring one pixel round it.
    const struct { int height, ring; } cases[] = {{20, 16}, {14, 12}};
    for (const auto& c : cases) {
        WINDOW* main = top(0, 0, 200, 60);
        WINDOW* cb = child(main, 10, 10, 150, c.height, 3, "CHECKBOX", "Option");
        window_set_focus(cb);
        renderer->clear();
        frame(0, 1);
        int top_side = 0, left_side = 0;
        for (const DrawCall& d : renderer->of("fill")) {
            if (d.colour != WIDGET_FOCUS_COLOUR)
                continue;
            top_side += d.h == 1 && d.w == c.ring && d.x == 10;
            left_side += d.w == 1 && d.h == c.ring - 2 && d.x == 10;
        }
        EXPECT_EQ(top_side, 2) << "height " << c.height;  // top and bottom
        EXPECT_EQ(left_side, 1) << "height " << c.height;
        window_destroy(main);
    }
}

TEST_F(FocusTest, ReturnPressesTheFocusedButtonOfAMessageBox) {
    // Tab twice from the box: Yes, then No. Return on No answers No, not the
    // box's own default.
    ModalScript script;
    int ring_fills = -1;
    script.then([] { return input::key(KEY_TAB), true; });
    script.then([] { return input::key(KEY_TAB), true; });
    script.then([&] {
        ring_fills = focus_fills();
        input::key(KEY_RETURN);
        return true;
    });
    EXPECT_EQ(message_box("Question", "Replace it?", MB_YES | MB_NO | MB_CANCEL, nullptr), MB_NO);
    EXPECT_EQ(ring_fills, 4);
}

}  // namespace
