// CHECKBOX: toggling by pointer and Space, where the focus goes, quiet
// setting, and the box sizes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/builtin_register.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"

namespace {

class CheckboxTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        main_ = top(0, 0, 300, 200);
        box_ = child(main_, 10, 10, 100, 20, 9, "CHECKBOX", "Loop");
        trace_.only({NOTIFY_CHECK});
        trace_.attach(main_, "main");
    }
    WINDOW* main_ = nullptr;
    WINDOW* box_ = nullptr;
    MessageTrace trace_;
};

TEST_F(CheckboxTest, ClickTogglesAndLeavesNoFocus) {
    EXPECT_EQ(checkbox_is_checked(box_), 0);
    input::click(20, 20);
    EXPECT_EQ(checkbox_is_checked(box_), 1);
    EXPECT_EQ(window_get_focus(), nullptr);
    input::double_click(20, 20);  // the double click toggles too
    EXPECT_EQ(trace_.lines(), (std::vector<std::string>{"main CHECK 9 0 1", "main CHECK 9 0 0", "main CHECK 9 0 1"}));
}

TEST_F(CheckboxTest, TabFocusStaysAndSpaceTogglesOnce) {
    window_set_focus(box_, 0);
    EXPECT_EQ(window_get_focus(), box_);
    EXPECT_EQ(input::key_down(KEY_SPACE), 1);
    EXPECT_EQ(input::key_down(KEY_SPACE), 0);  // auto-repeat
    input::key_up(KEY_SPACE);
    EXPECT_EQ(trace_.lines(), (std::vector<std::string>{"main CHECK 9 0 1"}));
    EXPECT_EQ(input::key_down('A'), 0);
    // Clicking a button that takes the focus moves it there.
    WINDOW* other = child(main_, 10, 50, 60, 20, 3, "BUTTON", "B");
    button_set_style(other, BUTTON_TAKES_FOCUS);
    input::click(20, 55);
    EXPECT_EQ(window_get_focus(), other);
    // Escape gives the focus away.
    window_set_focus(box_, 0);
    input::key(KEY_ESCAPE);
    EXPECT_EQ(window_get_focus(), nullptr);
}

TEST_F(CheckboxTest, QuietSetting) {
    frame(0, 1);
    EXPECT_NE(checkbox_set_checked(box_, 0), 0);
    EXPECT_FALSE(window_get_flags(box_) & WF_DIRTY);
    checkbox_set_checked(box_, 1);
    EXPECT_TRUE(window_get_flags(box_) & WF_DIRTY);
    EXPECT_EQ(checkbox_is_checked(box_), 1);
    // The style keeps the checked bit.
    checkbox_set_style(box_, 0);
    EXPECT_EQ(checkbox_is_checked(box_), 1);
    EXPECT_TRUE(trace_.lines().empty());
    EXPECT_EQ(checkbox_set_checked(main_, 1), 0);
}

TEST_F(CheckboxTest, LabelStandsBesideTheBoxAndImage) {
    // x of the label's first glyph for a height, style and image.
    auto label_x = [this](int height, uint32_t style, bool image) {
        WINDOW* b = child(main_, 0, 100, 100, height, 20, "CHECKBOX", "L");
        window_set_text_colour(b, 0x717171);
        checkbox_set_style(b, style);
        if (image)
            checkbox_set_pixmaps(b, builtin_bitmap("api/frame_resize"), nullptr);
        renderer->clear();
        frame(0, 1);
        auto g = glyphs(0x717171);
        window_destroy(b);
        return g.empty() ? -1000 : std::get<0>(g[0]);
    };
    int large = label_x(17, CHECKBOX_BOX, false);
    EXPECT_EQ(label_x(16, CHECKBOX_BOX, false), large - 6);  // 10-pixel box instead of 16
    EXPECT_EQ(label_x(17, 0, false), large - 16);            // no box
    EXPECT_EQ(label_x(17, CHECKBOX_BOX, true), large + 16);  // an image after the box
}

}  // namespace
