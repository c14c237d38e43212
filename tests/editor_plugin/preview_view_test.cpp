// How much of the surface the preview shows: the first start's window and
// docks leave the whole 1024 x 724 surface in view on a 1920 x 1080 screen,
// a grown window gives its room to the preview and not to the docks, and a
// surface that does not fit shows scroll bars and scrolls both ways.
#include <gtest/gtest.h>

#include <string>

#include "editor/document.h"
#include "foundation/key_state.h"
#include "host/byteorder.h"
#include "platform/shell/keycode.h"
#include "plugin_fixture.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/scrollbar.h"

namespace {

constexpr uint32_t view_tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

void remember_window(int x, int y, int width, int height) {
    uint8_t bytes[16];
    const int32_t v[4] = {x, y, width, height};
    for (int i = 0; i < 4; i++)
        store_le32(bytes + 4 * i, uint32_t(v[i]));
    settings_write("Window", bytes, 16);
}

// The layout every earlier build saved on its first exit: every docked
// window elastic.
const char* const kEveryDockElastic =
    "<HORIZONTAL x=\"3\" y=\"3\" width=\"1432\" height=\"805\">"
    "<VERTICAL x=\"3\" y=\"3\" width=\"292\" height=\"805\">"
    "<GROUP x=\"3\" y=\"3\" width=\"292\" height=\"204\">"
    "<WINDOW class=\"DOCK\" text=\"MAPPING\" id=\"1683975521\" flags=\"1\" visible=\"1\" group=\"0\"/></GROUP>"
    "<GROUP x=\"3\" y=\"213\" width=\"292\" height=\"595\">"
    "<WINDOW class=\"DOCK\" text=\"OBJECTS\" id=\"1683976034\" flags=\"1\" visible=\"1\" group=\"0\"/></GROUP>"
    "</VERTICAL>"
    "<VERTICAL x=\"301\" y=\"3\" width=\"824\" height=\"805\">"
    "<GROUP x=\"301\" y=\"3\" width=\"824\" height=\"646\">"
    "<WINDOW class=\"FRAME\" text=\"KORVO\" flags=\"1\" visible=\"1\" group=\"0\"/></GROUP>"
    "<GROUP x=\"301\" y=\"655\" width=\"824\" height=\"153\">"
    "<WINDOW class=\"FRAME\" text=\"SCRIPT\" id=\"1683976035\" flags=\"1\" visible=\"1\" group=\"1702391922\"/>"
    "</GROUP></VERTICAL>"
    "<VERTICAL x=\"1131\" y=\"3\" width=\"304\" height=\"871\">"
    "<GROUP x=\"1131\" y=\"3\" width=\"304\" height=\"407\">"
    "<WINDOW class=\"DOCK\" text=\"CREATION\" id=\"1683972978\" flags=\"1\" visible=\"1\" group=\"0\"/></GROUP>"
    "<GROUP x=\"1131\" y=\"414\" width=\"304\" height=\"213\">"
    "<WINDOW class=\"FRAME\" text=\"PROJECT\" flags=\"1\" visible=\"1\" group=\"0\"/></GROUP>"
    "</VERTICAL></HORIZONTAL>";

class PreviewViewTest : public PluginTest {
protected:
    // Started with the mixer example open, as `korvo-editor mixer.zrml`.
    bool start_with_mixer() {
        const std::string mixer = std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml";
        const char* argv[] = {"korvo-editor", mixer.c_str(), nullptr};
        return editor_start(2, const_cast<char**>(argv));
    }
    WINDOW* root() { return editor_document().root; }
    WINDOW* docked(const char (&id)[5]) { return window_get_child(editor_document().main_dock, view_tag(id)); }
    // The surface's page, where it is on the screen.
    WINDOW* page() { return root() ? root()->first : nullptr; }
    // A wheel notch over the middle of the preview.
    void notch(int message) {
        WINDOW* r = root();
        int x = r->abs_x + 40, y = r->abs_y + 40;
        input::move(x, y);
        gui_post_event(message, x, y);
    }
};

TEST_F(PreviewViewTest, FirstStartShowsTheWholeSurfaceOnA1080Screen) {
    ASSERT_TRUE(start_with_mixer());
    turn(2);
    WindowRect frame;
    ASSERT_TRUE(window_get_rect(editor_document().main_frame, &frame));
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 0);
    EXPECT_EQ(frame.width, 1920);
    EXPECT_EQ(frame.height, 1080);
    // The side columns as wide as their pages want (a framed group keeps 3
    // pixels free on each side); the preview has the rest.
    EXPECT_EQ(docked("d_ma")->rect.width, 292 - 6);
    EXPECT_EQ(docked("d_cr")->rect.width, 304 - 6);
    WINDOW* r = root();
    EXPECT_EQ(r->flags & (WF_HSCROLL | WF_VSCROLL), 0u);
    EXPECT_EQ(r->client.width, 1024);
    EXPECT_EQ(r->client.height, 724);
    ASSERT_NE(page(), nullptr);
    EXPECT_GE(page()->abs_x, r->abs_x);
    EXPECT_GE(page()->abs_y, r->abs_y);
    EXPECT_LE(page()->abs_x + 1024, r->abs_x + r->rect.width);
    EXPECT_LE(page()->abs_y + 724, r->abs_y + r->rect.height);
}

TEST_F(PreviewViewTest, AGrownWindowGivesItsRoomToThePreviewNotToTheDocks) {
    // A layout saved by an earlier build, in a window of its default size,
    // then maximised: the docks keep their widths and heights.
    int32_t version = 5400;
    settings_write("Version", &version, 4);
    settings_write_string("DockLayout", kEveryDockElastic);
    remember_window(0, 0, 1000, 740);
    ASSERT_TRUE(start_with_mixer());
    turn(2);
    const WindowRect mapping = docked("d_ma")->rect, creation = docked("d_cr")->rect, preview = root()->rect;
    window_set_size(editor_document().main_frame, 1920, 1080);
    turn(2);
    EXPECT_EQ(docked("d_ma")->rect.width, mapping.width);
    EXPECT_EQ(docked("d_ma")->rect.height, mapping.height);
    EXPECT_EQ(docked("d_cr")->rect.width, creation.width);
    EXPECT_EQ(docked("d_cr")->rect.height, creation.height);
    EXPECT_EQ(root()->rect.width, preview.width + 920);
    EXPECT_EQ(root()->rect.height, preview.height + 340);
}

TEST_F(PreviewViewTest, ASurfaceThatDoesNotFitScrollsBothWays) {
    remember_window(0, 0, 1000, 740);
    ASSERT_TRUE(start_with_mixer());
    turn(2);
    WINDOW* r = root();
    ASSERT_EQ(r->flags & (WF_HSCROLL | WF_VSCROLL), uint32_t(WF_HSCROLL | WF_VSCROLL));
    EXPECT_EQ(r->content_width, 1024);
    EXPECT_EQ(r->content_height, 724);
    // The surface shows beside the bars, not under them.
    const int bar = window_get_scrollbar_size(r);
    ASSERT_GT(bar, 0);
    EXPECT_EQ(r->client.width, r->rect.width - bar);
    EXPECT_EQ(r->client.height, r->rect.height - bar);
    ScrollbarGeometry g;
    EXPECT_TRUE(scrollbar_get_geometry(r, true, &g));
    EXPECT_TRUE(scrollbar_get_geometry(r, false, &g));

    // Up and down a notch goes as far as in a list: three rows of text and a
    // little, not the 10 units of a window that names no step of its own.
    const int rows = 3 * (font_line_height(widget_font(nullptr)) + 2) + 9;
    struct Turn {
        const char* what;
        int message;
        bool shift;
        int dx, dy;
    } turns[] = {
        {"wheel towards the user: down", MSG_WHEEL_BACK, false, 0, rows},
        {"wheel away: up again", MSG_WHEEL_FORWARD, false, 0, -rows},
        {"Shift and wheel towards the user: right", MSG_WHEEL_BACK, true, 10, 0},
        {"Shift and wheel away: left again", MSG_WHEEL_FORWARD, true, -10, 0},
        {"a wheel tilted right", MSG_WHEEL_RIGHT, false, 10, 0},
        {"a wheel tilted left", MSG_WHEEL_LEFT, false, -10, 0},
    };
    for (const Turn& t : turns) {
        const int x = r->scroll_x, y = r->scroll_y;
        if (t.shift) {
            HeldKeys shift{KEY_SHIFT};
            notch(t.message);
        } else {
            notch(t.message);
        }
        EXPECT_EQ(r->scroll_x - x, t.dx) << t.what;
        EXPECT_EQ(r->scroll_y - y, t.dy) << t.what;
    }
    // Far enough in both directions, the surface's far corner is in view.
    for (int i = 0; i < 200; i++) {
        notch(MSG_WHEEL_BACK);
        notch(MSG_WHEEL_RIGHT);
    }
    turn();
    EXPECT_EQ(page()->abs_x + 1024, r->abs_x + r->client.x + r->client.width);
    EXPECT_EQ(page()->abs_y + 724, r->abs_y + r->client.y + r->client.height);
}

}  // namespace
