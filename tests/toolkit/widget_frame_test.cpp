// FRAME: moving with snapping and clamping, resizing, Escape restoring,
// dialog keys, title-bar parts, the maximise toggle and the scrolling body.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/os/sysinfo.h"
#include "host/native.h"
#include "platform/shell/native_window.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/frame.h"

namespace {

class FrameTest : public WidgetTest {
protected:
    // A 400x300 top-level parent at the origin with a 200x150 frame at (100, 100).
    WINDOW* make(uint32_t style = FRAME_TITLE | FRAME_MOVE_TITLE | FRAME_BORDER) {
        parent_ = top(0, 0, 400, 300);
        frame_ = child(parent_, 100, 100, 200, 150, 5, "FRAME", "Panel");
        frame_set_style(frame_, style);
        return frame_;
    }
    std::string rect() const {
        return std::to_string(window_get_x(frame_)) + "," + std::to_string(window_get_y(frame_)) + " " +
               std::to_string(window_get_width(frame_)) + "x" + std::to_string(window_get_height(frame_));
    }
    WINDOW* parent_ = nullptr;
    WINDOW* frame_ = nullptr;
};

TEST_F(FrameTest, CreationDefaults) {
    make();
    FRAME* f = frame_of(frame_);
    ASSERT_NE(f, nullptr);
    WINDOW* fresh = child(parent_, 0, 0, 50, 50, 6, "FRAME");
    EXPECT_EQ(frame_get_style(fresh), 0x85u);
    EXPECT_TRUE(window_is_id_scope(fresh));
    WindowRect client;
    window_get_client_rect(fresh, &client);
    EXPECT_EQ(client.x, 1);
    EXPECT_EQ(client.y, FRAME_TITLE_HEIGHT);
    EXPECT_EQ(client.width, 48);
    EXPECT_EQ(client.height, 50 - FRAME_TITLE_HEIGHT - 1);
    // Without title bar or border lines there are no margins.
    frame_set_style(fresh, FRAME_MOVE_ANY);
    window_get_client_rect(fresh, &client);
    EXPECT_EQ(client.x, 0);
    EXPECT_EQ(client.y, 0);
    EXPECT_EQ(client.width, 50);
}

TEST_F(FrameTest, MoveSnapsAndClamps) {
    struct Case {
        int dx, dy;
        const char* expected;
    };
    const Case cases[] = {
        {-93, 0, "0,100"},      // left edge 7 pixels from the parent's: snaps
        {-92, 0, "8,100"},      // 8 pixels: stays
        {95, 0, "200,100"},     // right edge within 7: snaps to the right
        {-300, 0, "-160,100"},  // at least 40 pixels stay inside on the left
        {300, 0, "360,100"},    // ... and on the right
        {0, -150, "100,0"},     // never above the top
        {0, 45, "100,150"},     // bottom edge within 7: snaps
        {0, 200, "100,260"},    // at least 40 pixels stay at the bottom
    };
    for (const Case& c : cases) {
        make();
        input::drag({{150, 105}, {150 + c.dx, 105 + c.dy}});
        EXPECT_EQ(rect(), std::string(c.expected) + " 200x150") << c.dx << "," << c.dy;
        window_destroy(parent_);
    }
}

TEST_F(FrameTest, ResizeSnapsAndClamps) {
    struct Case {
        int dx, dy;
        const char* expected;
    };
    const Case cases[] = {
        {50, 20, "250x170"},
        {95, 0, "300x150"},   // right edge within 7 of the parent's: snaps
        {300, 0, "460x150"},  // at most 40 pixels short of its own width past the edge
        {0, 47, "200x200"},   // bottom edge within 7: snaps
    };
    for (const Case& c : cases) {
        make(FRAME_TITLE | FRAME_MOVE_TITLE | FRAME_RESIZABLE);
        input::drag({{295, 245}, {295 + c.dx, 245 + c.dy}});
        EXPECT_EQ(rect(), std::string("100,100 ") + c.expected) << c.dx << "," << c.dy;
        window_destroy(parent_);
    }
}

TEST_F(FrameTest, EscapeRestoresTheStartAndPressesOutsideTheTitleDoNothing) {
    make(FRAME_TITLE | FRAME_MOVE_TITLE | FRAME_RESIZABLE | FRAME_KEYS);
    window_set_focus(frame_);
    input::press(150, 105);
    input::move(180, 140);
    EXPECT_EQ(rect(), "130,135 200x150");
    EXPECT_EQ(input::key(KEY_ESCAPE), 1);
    EXPECT_EQ(rect(), "100,100 200x150");
    input::release(180, 140);

    input::press(295, 245);
    input::move(320, 250);
    EXPECT_EQ(rect(), "100,100 225x155");
    input::key(KEY_ESCAPE);
    EXPECT_EQ(rect(), "100,100 200x150");
    input::release(320, 250);

    // Body press: no move without FRAME_MOVE_ANY, a move with it.
    input::drag({{150, 160}, {170, 170}});
    EXPECT_EQ(rect(), "100,100 200x150");
    frame_set_style(frame_, FRAME_TITLE | FRAME_MOVE_ANY);
    input::drag({{150, 160}, {170, 170}});
    EXPECT_EQ(rect(), "120,110 200x150");
}

TEST_F(FrameTest, ReturnAndEscapeActOnButtons) {
    make(FRAME_TITLE | FRAME_KEYS);
    MessageTrace trace;
    trace.only({NOTIFY_CLICK});
    trace.attach(frame_, "frame");
    window_set_focus(frame_);
    // No buttons yet: neither key is taken.
    EXPECT_EQ(input::key(KEY_RETURN), 0);
    EXPECT_EQ(input::key(KEY_ESCAPE), 0);
    WINDOW* ok = child(frame_, 10, 10, 60, 25, 1, "BUTTON", "Ok");
    child(frame_, 80, 10, 60, 25, 2, "BUTTON", "Cancel");
    window_set_focus(frame_);
    EXPECT_EQ(input::key(KEY_RETURN), 1);
    EXPECT_EQ(input::key(KEY_ESCAPE), 1);
    window_enable(ok, 0);
    window_set_focus(frame_);
    EXPECT_EQ(input::key(KEY_RETURN), 1);  // taken, but a disabled button is not pressed
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"frame CLICK 1 0 0", "frame CLICK 2 0 0"}));
    // Without keyboard handling nothing is taken.
    frame_set_style(frame_, FRAME_TITLE);
    window_set_focus(frame_);
    EXPECT_EQ(input::key(KEY_ESCAPE), 0);
}

TEST_F(FrameTest, TitleBarParts) {
    make(FRAME_TITLE | FRAME_ICONS | FRAME_RESIZABLE);
    struct Case {
        int x;
        int with_resize, without;
    };
    // Icons 10 wide: close 7..15, reduce 23..31, enlarge 39..47, the rest from 55.
    const Case cases[] = {{6, 0, 0},  {7, 1, 1},  {15, 1, 1}, {16, 0, 0}, {23, 2, 0},
                          {31, 2, 0}, {39, 3, 0}, {47, 3, 0}, {54, 0, 0}, {55, 4, 4}};
    for (const Case& c : cases) {
        frame_set_style(frame_, FRAME_TITLE | FRAME_ICONS | FRAME_RESIZABLE);
        EXPECT_EQ(frame_hit_part(frame_, c.x, 5), c.with_resize) << c.x;
        frame_set_style(frame_, FRAME_TITLE | FRAME_ICONS);
        EXPECT_EQ(frame_hit_part(frame_, c.x, 5), c.without) << c.x;
    }
    EXPECT_EQ(frame_hit_part(frame_, 60, 18), 0);  // below the title bar
}

TEST_F(FrameTest, CloseAndEnlargeIcons) {
    make(FRAME_TITLE | FRAME_ICONS | FRAME_RESIZABLE);
    MessageTrace trace;
    trace.only({MSG_CLOSE});
    trace.attach(frame_, "frame");
    input::move(110, 105);  // over the close icon
    input::click(110, 105);
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"frame CLOSE"}));
    // Leaving the frame while the icon is held cancels it.
    trace.clear();
    input::move(110, 105);
    input::press(110, 105);
    frame_of(frame_)->hover_part = 0;  // what the last pointer leaving does
    input::release(110, 105);
    EXPECT_TRUE(trace.names().empty());
    // Enlarge: maximised to the parent's client area, then back.
    input::move(142, 105);
    input::click(142, 105);
    EXPECT_EQ(rect(), "0,0 400x300");
    input::move(42, 5);
    input::click(42, 5);
    EXPECT_EQ(rect(), "100,100 200x150");
}

TEST_F(FrameTest, MaximizeToggle) {
    make();
    frame_toggle_maximize(frame_);
    EXPECT_EQ(rect(), "0,0 400x300");
    frame_toggle_maximize(frame_);
    EXPECT_EQ(rect(), "100,100 200x150");
    // Within 10 pixels of filling the parent counts as maximised: a fresh
    // frame goes to the centred two-thirds rectangle it was made with.
    frame_ = child(parent_, 5, 5, 390, 285, 6, "FRAME");
    EXPECT_EQ(window_send_message(frame_, MSG_NATIVE_CLOSE), 1);
    EXPECT_EQ(rect(), "66,50 266x200");
    EXPECT_EQ(frame_toggle_maximize(parent_), 0);
}

// A top-level frame maximises over the desktop counted in its own units: at
// 2x a 1920 x 1080 screen holds 960 x 540, and the native window is the
// screen, not twice its size.
TEST_F(FrameTest, MaximizedTopLevelFitsTheScreenAtAnyDpi) {
    OS_MONITOR_INFO m{0, 0, 1920, 1080, 0, 0, 1920, 1080};
    monitors_set_virtual(&m, 1);
    display_desktop_init();
    for (float scale : {1.0f, 2.0f}) {
        display_set_dpi_scale(scale);
        WINDOW* main = top(100, 100, 400, 300, "FRAME", "Main");
        frame_toggle_maximize(main);
        int r[4] = {};
        ASSERT_TRUE(host_window_rect(main->native->handle, r));
        EXPECT_EQ(r[0], 0) << scale;
        EXPECT_EQ(r[1], 0) << scale;
        EXPECT_EQ(r[2], 1920) << scale;
        EXPECT_EQ(r[3], 1080) << scale;
        window_destroy(main);
    }
    display_set_dpi_scale(1.0f);
    monitors_set_virtual(nullptr, 0);
    display_desktop_init();
}

TEST_F(FrameTest, StyleTravelsThroughLayoutXml) {
    make(0x1C5);
    dstring out;
    window_send_message(frame_, MSG_XML_WRITE, reinterpret_cast<intptr_t>(static_cast<string*>(&out)));
    EXPECT_STREQ(out.c_str(), " style=\"453\"");
}

TEST_F(FrameTest, PaintsBodyAndBorder) {
    make(FRAME_BORDER);
    frame_set_colour(frame_, 0x112233);
    renderer->clear();
    frame(0, 1);
    auto colours = renderer->fill_colours();
    EXPECT_NE(std::find(colours.begin(), colours.end(), COLOR(0x112233)), colours.end());
    int border = 0;
    for (const DrawCall& c : renderer->of("fill"))
        if (c.colour == FRAME_BORDER_COLOUR)
            border++;
    EXPECT_EQ(border, 4);  // top line only without a title bar
}

// A scrolling body: a child below the frame's bottom brings up the bar, a
// child stretched to the right edge keeps clear of it, the wheel turned over
// a field scrolls the body down to its last child and back, the Tab key
// brings a field below the view into it, and a resize with room for
// everything takes the bar away. A frame without the style is left alone.
TEST_F(FrameTest, ScrollingBodyReachesItsLowestChild) {
    make(FRAME_SCROLL_BODY);  // 200x150 at (100, 100), no margins
    WINDOW* wide = child(frame_, 0, 0, 5, 20, 10, "EDIT", "", LAYOUT_HSTRETCH);
    WINDOW* first = child(frame_, 10, 30, 50, 20, 11, "EDIT");
    WINDOW* last = child(frame_, 10, 280, 50, 20, 12, "EDIT");
    frame_fit_body(frame_);
    const int bar = window_get_scrollbar_size(frame_);
    ASSERT_GT(bar, 0);
    EXPECT_TRUE(window_get_flags(frame_) & WF_VSCROLL);
    EXPECT_FALSE(window_get_flags(frame_) & WF_HSCROLL);
    EXPECT_EQ(window_get_width(wide), 200 - bar - 5);

    const int lowest = 280 + 20 + 4 - 150;  // the last child and the room under it, less the view
    input::move(130, 140);
    for (int i = 0; i < 30; i++)
        input::wheel(130, 140, false);  // over the first field
    EXPECT_EQ(frame_->scroll_y, lowest);
    EXPECT_LE(last->abs_y + 20, 100 + 150);
    for (int i = 0; i < 30; i++)
        input::wheel(130, 140, true);
    EXPECT_EQ(frame_->scroll_y, 0);

    window_set_focus(first);
    window_focus_next(frame_);
    EXPECT_EQ(window_get_focus(), last);
    EXPECT_EQ(frame_->scroll_y, 280 + 20 - 150);

    window_set_size(frame_, 200, 320);
    EXPECT_FALSE(window_get_flags(frame_) & WF_VSCROLL);
    EXPECT_EQ(frame_->scroll_y, 0);
    EXPECT_EQ(window_get_width(wide), 195);

    WINDOW* plain = child(parent_, 0, 0, 100, 50, 6, "FRAME");
    frame_set_style(plain, FRAME_BORDER);
    child(plain, 0, 200, 20, 20, 13);
    frame_fit_body(plain);
    EXPECT_FALSE(window_get_flags(plain) & WF_VSCROLL);
}

}  // namespace
