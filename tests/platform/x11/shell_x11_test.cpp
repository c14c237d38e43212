// A real window on an X display (Xvfb in CI): it opens, shows what was
// presented, and receives clicks and keys injected through XTest.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_fixture.h"

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Opens a real native window through the SDL backend and keeps a separate connection to the same X
// display, so the tests can act on the window from outside. Through that connection they read
// pixels off the root window, inject input with XTest and walk the window tree. Shell events go
// through a hook into the shared posted() list, which the tests search afterwards. Server and
// window run asynchronously, so the tests pump messages by hand, with settle() or against a
// deadline, before they check an effect.
class ShellX11 : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        // A skip here ends SetUp and the test body never runs, but TearDown still does; that is
        // why each step there checks what really exists.
        if (!display_ || !host_native_init_backend(HOST_BACKEND_SDL))
            GTEST_SKIP() << "no X display";
        shell_state_reset();
        shell_hooks() = ShellHooks{};
        shell_hooks().gui_post_event = record_event;
        message_pump_set_idle_wait(1);
        // At scale 1 the 64x48 image and the sample points below can be counted in plain pixels.
        display_set_dpi_scale(1.0f);
        // The list is shared, and an event left in it would satisfy seen() before anything was
        // injected.
        posted().clear();
        window_ = native_window_create("x11 test", kX, kY, kW, kH);
        ASSERT_NE(window_, nullptr);
        settle();
    }
    void TearDown() override {
        if (window_)
            native_window_destroy(window_);
        shell_hooks() = ShellHooks{};
        // Without a display the backend was never asked for, so it is shut down only when SDL is
        // the active one.
        if (host_native_backend() == HOST_BACKEND_SDL)
            host_native_shutdown();
        if (display_)
            XCloseDisplay(display_);
    }
    // Lets the server and the window catch up.
    void settle(int ms = 200) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Sends this connection's requests and waits until the server has handled them; False
            // keeps events already queued.
            XSync(display_, False);
            message_pump();
        }
    }
    template <class F>
    bool pump_until(F done) {
        // The deadline turns an event that never comes into a failed assertion instead of a hang.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            message_pump();
            if (done())
                return true;
        }
        return false;
    }
    bool seen(int event) {
        for (const Posted& p : posted())
            if (p.event == event)
                return true;
        return false;
    }
    static constexpr int kX = 40, kY = 30, kW = 64, kH = 48;
    Display* display_ = nullptr;
    NATIVEWINDOW* window_ = nullptr;
};

TEST_F(ShellX11, PresentedPixelsReachTheScreen) {
    std::vector<uint32_t> img(size_t(kW) * kH, 0xFF0000FFu);  // blue
    // The corner covers x and y from 0 to 7; its last pixel is index 7 * 64 + 7 = 455.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            img[size_t(y * kW + x)] = 0xFFFF0000u;  // red corner
    ASSERT_TRUE(host_window_present(window_->handle, img.data(), kW, kH, kW, nullptr, 0));
    settle();
    int r[4];
    ASSERT_TRUE(native_window_screen_rect(window_, r));
    // Read from the root window, not from ours, so the test sees what is really on the screen at
    // the window's place.
    XImage* shot =
        XGetImage(display_, DefaultRootWindow(display_), r[0], r[1], unsigned(kW), unsigned(kH), AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    // The mask drops the byte above the 24 colour bits. Point (2, 2) lies in the red corner, (30,
    // 30) well outside it.
    EXPECT_EQ(XGetPixel(shot, 2, 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(XGetPixel(shot, 30, 30) & 0xFFFFFF, 0x0000FFu);
    XDestroyImage(shot);
}

TEST_F(ShellX11, InjectedClickArrivesInDesktopCoordinates) {
    int r[4];
    ASSERT_TRUE(native_window_screen_rect(window_, r));
    const int x = r[0] + 20, y = r[1] + 15;
    // The pointer has to be over the window before the button goes down; -1 means the screen it is
    // on now.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    // The release was injected last, so once it is here the press has been recorded too.
    ASSERT_TRUE(pump_until([&] { return seen(EVENT_LEFT_UP); }));
    bool pressed = false;
    for (const Posted& p : posted())
        if (p.event == EVENT_LEFT_DOWN) {
            pressed = true;
            EXPECT_EQ(p.p1, x);
            EXPECT_EQ(p.p2, y);
        }
    // Without this flag the loop would pass when no press arrived at all.
    EXPECT_TRUE(pressed);
}

TEST_F(ShellX11, InjectedKeyGivesVirtualKeyAndCharacter) {
    int r[4];
    ASSERT_TRUE(native_window_screen_rect(window_, r));
    // Without a window manager the keyboard follows the pointer.
    XTestFakeMotionEvent(display_, -1, r[0] + 5, r[1] + 5, CurrentTime);
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    // Lets events caused by the pointer and focus moves arrive first, so that the clear below
    // removes them.
    settle(100);
    posted().clear();
    // XTest injects keycodes, so the symbol is looked up in the server's current keyboard mapping.
    KeyCode a = XKeysymToKeycode(display_, XK_a);
    XTestFakeKeyEvent(display_, a, True, CurrentTime);
    XTestFakeKeyEvent(display_, a, False, CurrentTime);
    XFlush(display_);
    ASSERT_TRUE(pump_until([&] { return seen(EVENT_KEY_UP); }));
    std::vector<std::pair<int, intptr_t>> keys;
    for (const Posted& p : posted())
        if (p.event >= EVENT_KEY_DOWN && p.event <= EVENT_CHAR)
            keys.push_back({p.event, p.p1});
    // The key events carry the virtual key 'A' whatever the shift state; the character between
    // them is 'a', as no shift is held.
    EXPECT_EQ(keys, (std::vector<std::pair<int, intptr_t>>{{48, 'A'}, {50, 'a'}, {49, 'A'}}));
}

// A tilted wheel (X buttons 6 and 7) scrolls sideways: left, then right.
TEST_F(ShellX11, SidewaysWheelArrivesAsLeftAndRight) {
    int r[4];
    ASSERT_TRUE(native_window_screen_rect(window_, r));
    XTestFakeMotionEvent(display_, -1, r[0] + 10, r[1] + 10, CurrentTime);
    settle(100);
    posted().clear();
    for (unsigned button : {6u, 7u}) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    XFlush(display_);
    ASSERT_TRUE(pump_until([&] { return seen(EVENT_WHEEL_RIGHT); }));
    std::vector<int> wheels;
    for (const Posted& p : posted())
        if (p.event >= EVENT_WHEEL_DOWN && p.event <= EVENT_WHEEL_RIGHT)
            wheels.push_back(p.event);
    // Comparing the whole list also catches a wrong order, or a button release that counts as a
    // second step.
    EXPECT_EQ(wheels, (std::vector<int>{EVENT_WHEEL_LEFT, EVENT_WHEEL_RIGHT}));
}

// The title reaches the desktop as its window list and task bar read it:
// _NET_WM_NAME in UTF-8, from the program's 8-bit text.
std::string net_wm_name(Display* d, Window w) {
    Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // The length is in 32-bit units, so up to 4096 bytes are read. A window without the property
    // leaves data null and gives an empty string.
    if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

// Searches depth first from w downwards, because a window manager may have put the window inside a
// frame of its own, below the root's direct children.
bool window_named(Display* d, Window w, const std::string& title) {
    if (net_wm_name(d, w) == title)
        return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n))
        return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; i++)
        found = window_named(d, children[i], title);
    // Xlib allocates the child list, and a window without children gives null.
    if (children)
        XFree(children);
    return found;
}

TEST_F(ShellX11, TitleReachesTheDesktop) {
    // The single byte E9 must come out as the UTF-8 pair C3 A9.
    ASSERT_TRUE(native_window_set_title(window_, "Korvo Editor [caf\xe9.zrml *]"));
    const std::string want = "Korvo Editor [caf\xc3\xa9.zrml *]";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool found = false;
    // The title arrives at no fixed moment, so the tree is searched again after every 20 ms of
    // pumping.
    while (!found && std::chrono::steady_clock::now() < end) {
        settle(20);
        found = window_named(display_, DefaultRootWindow(display_), want);
    }
    EXPECT_TRUE(found);
}

}  // namespace
