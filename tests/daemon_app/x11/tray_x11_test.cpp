// The XEmbed tray icon on a real (virtual) X display, against a small fake
// tray manager that owns the system-tray selection and docks what asks.
#include <gtest/gtest.h>
#include <poll.h>
// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/tray.h"

namespace {

using Clock = std::chrono::steady_clock;

const HostTrayEntry kEntries[2] = {{"Setup Korvo Daemon", 0x6F70656E}, {"Quit", 0x65786974}};

class FakeTrayManager {
public:
    bool start() {
        d_ = XOpenDisplay(nullptr);
        if (!d_)
            return false;
        char name[64];
        std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(d_));
        const Atom selection = XInternAtom(d_, name, False);
        opcode_ = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
        const Window root = RootWindow(d_, DefaultScreen(d_));
        w_ = XCreateSimpleWindow(d_, root, 1600, 950, 200, 40, 0, 0, 0x303030);
        XMapRaised(d_, w_);
        XSetSelectionOwner(d_, selection, w_, CurrentTime);
        XSync(d_, False);
        if (XGetSelectionOwner(d_, selection) != w_)
            return false;
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    ~FakeTrayManager() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (d_)
            XCloseDisplay(d_);
    }
    Window window() const { return w_; }
    Window docked() const { return docked_.load(); }

private:
    void serve() {
        while (!stop_) {
            while (XPending(d_)) {
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type == ClientMessage && ev.xclient.message_type == opcode_ && ev.xclient.data.l[1] == 0) {
                    const Window icon = Window(ev.xclient.data.l[2]);
                    XReparentWindow(d_, icon, w_, 10, 10);
                    XMapWindow(d_, icon);
                    XSync(d_, False);
                    docked_ = icon;
                }
            }
            pollfd p = {ConnectionNumber(d_), POLLIN, 0};
            poll(&p, 1, 20);
        }
    }
    Display* d_ = nullptr;
    Window w_ = 0;
    Atom opcode_ = 0;
    std::atomic<Window> docked_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool tray_manager_running(Display* d) {
    char name[64];
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name, False)) != Window(0);
}

// Polls until pred holds; the ceiling is for a hang (the X server and the
// tray manager are other processes, slow on a busy machine).
template <class Pred>
bool eventually(Pred pred, int ms = 60000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

HostTrayIconState state() {
    HostTrayIconState s;
    host_tray_icon_state(&s);
    return s;
}

// The next tray command posted, or 0.
int next_command(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        HostEvent e;
        while (host_event_poll(&e))
            if (e.type == HOST_EVENT_TRAY_COMMAND)
                return e.value;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

class TrayX11 : public ::testing::Test {
protected:
    void SetUp() override {
        d = XOpenDisplay(nullptr);
        if (!d)
            GTEST_SKIP() << "no X display";
        int a, b, c, e;
        if (!XTestQueryExtension(d, &a, &b, &c, &e))
            GTEST_SKIP() << "no XTest";
        HostEvent ev;
        while (host_event_poll(&ev)) {}
    }
    void TearDown() override {
        host_tray_icon_hide();
        if (d)
            XCloseDisplay(d);
    }
    void click_at(int x, int y) {
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
    }
    Display* d = nullptr;
};

}  // namespace

TEST_F(TrayX11, WithoutATrayManagerNothingIsShown) {
    if (tray_manager_running(d))
        GTEST_SKIP() << "a tray manager runs on this display";
    const uint32_t pixels[4] = {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030};
    EXPECT_FALSE(host_tray_icon_show(kEntries, 2, pixels, 2, 2));
    HostTrayIconState s = state();
    EXPECT_EQ(s.mode, HOST_TRAY_ICON_RECORDED);
    EXPECT_EQ(s.entry_count, 2);
    EXPECT_STREQ(s.texts[1], "Quit");
    EXPECT_EQ(s.icon_width, 2);
    host_tray_icon_hide();
    EXPECT_EQ(state().mode, HOST_TRAY_ICON_NONE);
}

TEST_F(TrayX11, DocksAndPostsTheChosenMenuEntry) {
    if (tray_manager_running(d))
        GTEST_SKIP() << "a tray manager runs on this display";
    FakeTrayManager manager;
    ASSERT_TRUE(manager.start());
    std::vector<uint32_t> icon(22 * 22, 0xFF6FA8DC);
    ASSERT_TRUE(host_tray_icon_show(kEntries, 2, icon.data(), 22, 22));
    HostTrayIconState s = state();
    EXPECT_EQ(s.mode, HOST_TRAY_ICON_XEMBED);
    EXPECT_EQ(s.manager, manager.window());
    EXPECT_TRUE(eventually([&] { return manager.docked() == Window(s.icon_window); }));

    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, Window(s.icon_window), RootWindow(d, DefaultScreen(d)), 5, 5, &x, &y, &child);
    // A click on the icon opens the menu; a click outside closes it unchosen.
    click_at(x, y);
    ASSERT_TRUE(eventually([] { return state().menu_open == 1; }));
    click_at(x - 400, y - 300);
    ASSERT_TRUE(eventually([] { return state().menu_open == 0; }));

    // Open again and choose the second entry ("Quit"). The icon serves its
    // clicks in order: had the click outside posted a command, it would be
    // the first to come, and two would be counted.
    click_at(x, y);
    ASSERT_TRUE(eventually([] { return state().menu_open == 1; }));
    click_at(x + 20, y + 22 + 11);
    EXPECT_EQ(next_command(60000), kEntries[1].command);
    EXPECT_EQ(state().menu_open, 0);
    EXPECT_EQ(state().commands_posted, 1);

    host_tray_icon_hide();
    EXPECT_EQ(state().mode, HOST_TRAY_ICON_NONE);
}
