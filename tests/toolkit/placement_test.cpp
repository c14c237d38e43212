// Where top-level windows open (wholly on screen, centred on the window they
// belong to), and what a native window's repaint shows.

#include <gtest/gtest.h>

#include "foundation/os/sysinfo.h"
#include "host/native.h"
#include "platform/render/render_start.h"
#include "platform/render/renderer.h"
#include "platform/render/soft/soft.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "support/toolkit_harness.h"
#include "toolkit/placement.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

TEST(Placement, Table) {
    const WindowRect hd{0, 0, 1920, 1080};             // a 1080-pixel screen
    const WindowRect panel{0, 27, 1920, 1053};         // with a panel at the top
    const WindowRect small{0, 0, 1024, 600};           // smaller than the dialog
    const WindowRect right{1920, 0, 1280, 1024};       // a second monitor
    const WindowRect main_low{100, 700, 1200, 900};    // a main window running off the bottom
    const WindowRect main_mid{360, 140, 1200, 800};    // a main window in the middle
    const WindowRect main_right{2100, 100, 800, 600};  // on the second monitor
    const WindowRect off_screen{1700, 1000, 0, 0};     // a remembered place partly below the edge
    const WindowRect gone{-3000, 200, 0, 0};           // on a monitor that is no longer there
    const WindowRect kept{50, 60, 0, 0};
    const WindowRect main_above{0, -100, 440, 100};
    struct Case {
        const char* what;
        int width, height;
        const WindowRect* owner;
        const WindowRect* remembered;
        WindowRect work;
        WindowRect want;
    } cases[] = {
        {"no owner: centred on the work area", 440, 340, nullptr, nullptr, hd, {740, 370, 440, 340}},
        {"centred on its owner", 440, 340, &main_mid, nullptr, hd, {740, 370, 440, 340}},
        {"owner running off the bottom: pulled up", 440, 340, &main_low, nullptr, hd, {480, 740, 440, 340}},
        {"below a top panel", 440, 340, nullptr, nullptr, panel, {740, 383, 440, 340}},
        {"owner above a top panel", 440, 340, &main_above, nullptr, panel, {0, 27, 440, 340}},
        {"larger than the screen: shrunk to it", 1200, 800, nullptr, nullptr, small, {0, 0, 1024, 600}},
        {"on the owner's monitor", 440, 340, &main_right, nullptr, right, {2280, 230, 440, 340}},
        {"remembered place on screen is kept", 440, 340, &main_mid, &kept, hd, {50, 60, 440, 340}},
        {"remembered place partly off screen: centred", 440, 340, &main_mid, &off_screen, hd, {740, 370, 440, 340}},
        {"remembered place on a gone monitor: centred", 640, 400, nullptr, &gone, hd, {640, 340, 640, 400}},
        {"no monitor: centred on the owner as it is",
         200,
         100,
         &main_mid,
         nullptr,
         WindowRect{0, 0, 0, 0},
         {860, 490, 200, 100}},
    };
    for (const Case& c : cases) {
        WindowRect r = placement_rect(c.width, c.height, c.owner, c.remembered, c.work);
        EXPECT_EQ(r.x, c.want.x) << c.what;
        EXPECT_EQ(r.y, c.want.y) << c.what;
        EXPECT_EQ(r.width, c.want.width) << c.what;
        EXPECT_EQ(r.height, c.want.height) << c.what;
    }
}

class PlacementTest : public WidgetTest {
protected:
    void TearDown() override {
        monitors_set_virtual(nullptr, 0);
        WidgetTest::TearDown();
    }
    static void screen(int width, int height, int panel = 0) {
        OS_MONITOR_INFO m{0, 0, width, height, 0, panel, width, height - panel};
        monitors_set_virtual(&m, 1);
    }
};

// Dialogs made by the toolkit's own code centre themselves with
// window_center; on a 1920 x 1080 screen they used to open at y 790.
TEST_F(PlacementTest, CentredTopLevelsOpenWhollyOnScreenOverTheirOwner) {
    struct Case {
        int screen_w, screen_h;
        WindowRect main;
    } cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}},
        {1920, 1080, {100, 600, 1000, 700}},
        {1280, 720, {0, 0, 1280, 720}},
        {1920, 1200, {1400, 50, 500, 400}},
    };
    for (const Case& c : cases) {
        screen(c.screen_w, c.screen_h);
        WINDOW* main = top(c.main.x, c.main.y, c.main.width, c.main.height);
        window_set_focus(main, 0);
        WINDOW* dialog = top(0, 0, 440, 340);
        EXPECT_EQ(window_center(dialog), 1);
        const WindowRect& r = dialog->rect;
        SCOPED_TRACE(testing::Message() << c.screen_w << "x" << c.screen_h << " main at " << c.main.x << "," << c.main.y
                                        << ": dialog at " << r.x << "," << r.y);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.width, c.screen_w);
        EXPECT_LE(r.y + r.height, c.screen_h);
        // Centred on the owner's visible part when the owner lies on screen.
        if (c.main.y + c.main.height <= c.screen_h) {
            EXPECT_EQ(r.x, c.main.x + (c.main.width - 440) / 2);
            EXPECT_EQ(r.y, c.main.y + (c.main.height - 340) / 2);
        }
        // The native window went there too.
        int nr[4];
        ASSERT_TRUE(host_window_rect(dialog->native->handle, nr));
        EXPECT_EQ(nr[0], r.x);
        EXPECT_EQ(nr[1], r.y);
        window_destroy(dialog);
        window_destroy(main);
    }
}

TEST_F(PlacementTest, MessageBoxOpensOnScreenAtTwiceTheDensity) {
    // At 192 DPI a toolkit unit is two pixels: a 1920 x 1080 screen is
    // 960 x 540 units, and the box must fit inside that.
    screen(1920, 1080, 30);
    display_set_dpi_scale(2.0f);
    WINDOW* main = top(0, 0, 960, 540);
    window_set_focus(main, 0);
    WindowRect seen{};
    ModalScript script;
    script.then([&] {
        for (WINDOW* w = window_state().root->first; w; w = w->next)
            if (w != main)
                seen = w->rect;
        if (WINDOW* modal = window_state().modal)
            window_send_message(modal, NOTIFY_CLICK, 1);
        return true;
    });
    message_box("Title", "Some text", 1, nullptr);
    EXPECT_GT(seen.width, 0);
    EXPECT_GE(seen.y, 15);  // below the panel (30 pixels = 15 units)
    EXPECT_LE(seen.x + seen.width, 960);
    EXPECT_LE(seen.y + seen.height, 540);
    display_set_dpi_scale(1.0f);
}

TEST_F(PlacementTest, ARememberedPlaceIsKeptOnlyWhileOnScreen) {
    screen(1920, 1080);
    WINDOW* w = top(0, 0, 640, 400);
    WindowRect here{100, 120, 640, 400};
    EXPECT_EQ(window_place_on_screen(w, &here), 1);
    EXPECT_EQ(w->rect.x, 100);
    EXPECT_EQ(w->rect.y, 120);
    WindowRect below{100, 900, 640, 400};
    EXPECT_EQ(window_place_on_screen(w, &below), 1);
    EXPECT_EQ(w->rect.x, (1920 - 640) / 2);
    EXPECT_EQ(w->rect.y, (1080 - 400) / 2);
    // A child window is not a top level: nothing to place.
    EXPECT_EQ(window_place_on_screen(child(w, 0, 0, 10, 10)), 0);
}

// A native window's repaint (an expose) presents that window's own picture:
// the software device draws every window into one back buffer, and the
// repaint used to present that buffer again after the last window drawn, a
// dialog, leaving a copy of the dialog in the main window's top-left corner.
TEST_F(PlacementTest, AnExposedWindowShowsItselfNotTheDialogDrawnLast) {
    if (!d3d9_init(1.0f))
        GTEST_SKIP() << "no software device";
    RENDERER saved = g_renderer;
    window_system_install_hooks();
    render_install_shell_hooks();  // the program's repaint and present
    auto paint_red = [](WINDOW*, int w, int h) { g_renderer.fill_rect(0, 0, w, h, 0xFF0000); };
    auto paint_blue = [](WINDOW*, int w, int h) { g_renderer.fill_rect(0, 0, w, h, 0x0000FF); };
    WINDOW* main = top(0, 0, 400, 300);
    window_set_procs(main, nullptr, paint_red, 0);
    WINDOW* dialog = top(500, 100, 200, 100);
    window_set_procs(dialog, nullptr, paint_blue, 0);
    frame(16, 1);

    HostEvent expose;
    expose.type = HOST_EVENT_PAINT;
    expose.window = main->native->handle;
    main_window_proc(expose);

    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(host_headless_image(main->native->handle, &px, &w, &h));
    ASSERT_EQ(w, 400);
    EXPECT_EQ(px[10 * w + 10] & 0xFFFFFF, 0xFF0000u) << "the dialog's picture in the main window";
    EXPECT_EQ(px[250 * w + 350] & 0xFFFFFF, 0xFF0000u);
    ASSERT_TRUE(host_headless_image(dialog->native->handle, &px, &w, &h));
    EXPECT_EQ(px[10 * w + 10] & 0xFFFFFF, 0x0000FFu);
    d3d9_shutdown();
    g_renderer = saved;
}

// A dialog is a window of its own: the part of the main window it lies over
// is still the main window's to paint. Leaving it out showed as a
// half-repainted preview when the dialog moved or closed.
TEST_F(PlacementTest, AWindowUnderADialogIsPaintedWhole) {
    if (!d3d9_init(1.0f))
        GTEST_SKIP() << "no software device";
    RENDERER saved = g_renderer;
    static COLOR colour = 0xFF0000;
    WINDOW* main = top(0, 0, 400, 300);
    WINDOW* view = child(main, 0, 0, 400, 300);
    window_set_procs(view, nullptr,
                     [](WINDOW* w, int width, int height) { window_fill_background(w, 0, 0, width, height, colour); });
    frame(16, 1);
    WINDOW* dialog = top(0, 0, 200, 100);
    window_center(dialog);  // moving it has the main window repainted
    colour = 0x008000;
    window_invalidate(view);
    frame(16);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(host_headless_image(main->native->handle, &px, &w, &h));
    EXPECT_EQ(px[150 * w + 200] & 0xFFFFFF, 0x00FF00u) << "under the dialog";
    EXPECT_EQ(px[250 * w + 350] & 0xFFFFFF, 0x00FF00u);
    d3d9_shutdown();
    g_renderer = saved;
}

}  // namespace
