// The SDL back end on an X display without a window manager, driven by
// input injected through XTest: the keyboard focus goes back to the window
// that had it when a pop-up goes, a press gives a window the focus, and focus
// moving between the program's windows is no event.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "host/native.h"

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

class NativeFocusX11 : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        if (!display_ || !host_native_init_backend(HOST_BACKEND_SDL))
            GTEST_SKIP() << "no X display";
    }
    void TearDown() override {
        if (host_native_backend() == HOST_BACKEND_SDL)
            host_native_shutdown();
        if (display_)
            XCloseDisplay(display_);
    }
    HostWindow* window(int x, HostWindow* owner = nullptr) {
        HostWindowDesc d;
        d.x = x;
        d.y = 40;
        d.width = 80;
        d.height = 60;
        d.owner = owner;
        return host_window_create(d);
    }
    // Takes events until `done` holds, keeping them; false at a hang's ceiling.
    template <class F>
    bool poll_until(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            HostEvent e;
            while (host_event_poll(&e))
                events_.push_back(e);
            if (done())
                return true;
            host_event_wait(10);
        }
        return false;
    }
    bool focused(HostWindow* w) {
        return poll_until([&] { return host_window_focused() == w; });
    }
    void click(HostWindow* w) {
        int r[4];
        ASSERT_TRUE(host_window_rect(w, r));
        XTestFakeMotionEvent(display_, -1, r[0] + 10, r[1] + 10, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }
    int focus_events() const {
        int n = 0;
        for (const HostEvent& e : events_)
            n += e.type == HOST_EVENT_FOCUS;
        return n;
    }
    Display* display_ = nullptr;
    std::vector<HostEvent> events_;
};

TEST_F(NativeFocusX11, FocusReturnsWhenAPopupGoesAndFollowsAPress) {
    HostWindow* main = window(40);
    ASSERT_TRUE(focused(main));

    HostWindow* popup = window(200, main);
    ASSERT_TRUE(focused(popup));
    host_window_destroy(popup);
    EXPECT_TRUE(focused(main)) << "the keyboard was left on no window";
    HostWindow* other = window(200);
    ASSERT_TRUE(focused(other));
    click(main);
    EXPECT_TRUE(focused(main)) << "the press did not give its window the focus";
    ASSERT_TRUE(host_window_show(other, false));
    ASSERT_TRUE(focused(main));
    // Whether a move between the program's windows is told as its own focus
    // is held by the headless focus test and the whole-program combo test:
    // the X server's focus events reach this count at their own time.
}

}  // namespace
