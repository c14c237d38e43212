// Where the keyboard goes when the text field that holds it goes out of
// reach (hidden, greyed, destroyed, its panel with it), and when a press
// lands beside it: never on a window the user cannot reach, and keys go on
// reaching the window around it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/support/widget_fixture.h"

namespace {

class KeyboardHomeTest : public WidgetTest {
protected:
    // A window holding a panel with an edit field (focused, a letter typed)
    // and a label beside it, and a second edit field outside the panel.
    void build() {
        window = top(20, 20, 400, 300);
        panel = child(window, 10, 10, 300, 200, 1);
        field = child(panel, 10, 10, 200, 24, 2, "EDIT", "");
        label = child(panel, 10, 50, 200, 24, 3, "STATIC", "Label");
        other = child(window, 10, 230, 200, 24, 4, "EDIT", "");
        frame();
        window_set_focus(field);
        input::character('a');
        trace.attach(window, "window");
        trace.attach(panel, "panel");
        trace.attach(label, "label");
        trace.only({MSG_KEYDOWN, MSG_POINTER_DOWN, NOTIFY_EDIT_CHANGE});
    }
    WINDOW* window = nullptr;
    WINDOW* panel = nullptr;
    WINDOW* field = nullptr;
    WINDOW* label = nullptr;
    WINDOW* other = nullptr;
    MessageTrace trace;
};

// The field out of reach: the keyboard goes to the nearest window around it
// that shows and takes input, and a key reaches the top-level window.
TEST_F(KeyboardHomeTest, AFieldOutOfReachHandsTheKeyboardToTheWindowAroundIt) {
    enum Home { THE_PANEL, THE_WINDOW };
    const struct {
        const char* name;
        void (*away)(WINDOW* panel, WINDOW* field);
        Home home;
    } cases[] = {
        {"the field hidden", [](WINDOW*, WINDOW* f) { window_show(f, 0); }, THE_PANEL},
        {"its panel hidden", [](WINDOW* p, WINDOW*) { window_show(p, 0); }, THE_WINDOW},
        {"the field greyed", [](WINDOW*, WINDOW* f) { window_enable(f, 0); }, THE_PANEL},
        {"the field greyed and hidden",
         [](WINDOW* p, WINDOW* f) {
             window_enable_children(p, 0);
             window_show(f, 0);
         },
         THE_PANEL},
        {"the field destroyed", [](WINDOW*, WINDOW* f) { window_destroy(f); }, THE_PANEL},
        {"its panel destroyed", [](WINDOW* p, WINDOW*) { window_destroy(p); }, THE_WINDOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.away(panel, field);
        input::key('S');
        const bool panel_live = window_is_live(panel);
        EXPECT_EQ(window_get_focus(), c.home == THE_PANEL ? panel : window);
        const std::vector<std::string> names = trace.names();
        EXPECT_NE(std::find(names.begin(), names.end(), "window KEYDOWN"), names.end());
        if (panel_live)
            window_destroy(panel);
        window_destroy(other);
        window_destroy(window);
        trace.clear();
    }
}

// A field hidden and shown again within one change (a panel that refreshes
// itself) keeps the keyboard, with what was typed.
TEST_F(KeyboardHomeTest, AFieldHiddenAndShownAgainKeepsTheKeyboard) {
    build();
    window_show(panel, 0);
    window_show(panel, 1);
    frame();
    input::character('b');
    EXPECT_EQ(window_get_focus(), field);
    EXPECT_STREQ(window_get_text(field)->c_str(), "ab");
    EXPECT_TRUE(trace.names().empty());
}

// A press beside the field takes the keyboard to the pressed window, the
// field committed before the press is delivered; a press on the field or on
// another field leaves the choice to them.
TEST_F(KeyboardHomeTest, APressBesideTheFieldTakesTheKeyboardAfterItsCommit) {
    enum Want { LABEL, PANEL, FIELD, OTHER };
    const struct {
        const char* name;
        int x, y;  // in the window
        Want focus;
        std::vector<std::string> trace;
    } cases[] = {
        {"the label", 40, 70, LABEL, {"panel EDIT_CHANGE", "label DOWN", "panel DOWN", "window DOWN"}},
        {"the panel's empty part", 250, 150, PANEL, {"panel EDIT_CHANGE", "panel DOWN", "window DOWN"}},
        {"the field", 40, 30, FIELD, {}},
        {"another field", 40, 240, OTHER, {"panel EDIT_CHANGE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        input::click(window_get_screen_x(window) + c.x, window_get_screen_y(window) + c.y);
        EXPECT_EQ(window_get_focus(), c.focus == LABEL   ? label
                                      : c.focus == PANEL ? panel
                                      : c.focus == FIELD ? field
                                                         : other);
        EXPECT_EQ(trace.names(), c.trace);
        window_destroy(window);
        trace.clear();
    }
}

}  // namespace
