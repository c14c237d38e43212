// A request the X server refuses (here, an event sent to a window that has
// gone) must not end the program, while SDL holds the display and after it
// has let it go. Xlib's own handler exits the process on the first one.
#include <gtest/gtest.h>

#include "host/native.h"
#include "host/x11_errors.h"

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/Xlib.h>

namespace {

// Sends a client message to a window another connection made and destroyed,
// then waits for the server's answer; returns whether the connection still
// answers afterwards.
bool send_to_a_gone_window() {
    Display* maker = XOpenDisplay(nullptr);
    Display* sender = XOpenDisplay(nullptr);
    if (!maker || !sender)
        return false;
    Window w = XCreateSimpleWindow(maker, DefaultRootWindow(maker), 0, 0, 4, 4, 0, 0, 0);
    XDestroyWindow(maker, w);
    XSync(maker, False);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.format = 32;
    ev.xclient.message_type = XInternAtom(sender, "WM_PROTOCOLS", False);
    XSendEvent(sender, w, False, NoEventMask, &ev);
    XSync(sender, False);
    const bool answers = XInternAtom(sender, "UTF8_STRING", False) != 0;
    XCloseDisplay(sender);
    XCloseDisplay(maker);
    return answers;
}

TEST(X11Errors, RefusedRequestsLeaveTheProgramRunning) {
    Display* probe = XOpenDisplay(nullptr);
    if (!probe)
        GTEST_SKIP() << "no X display";
    XCloseDisplay(probe);
    ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_SDL));
    const long before = host_x11_errors_seen();
    EXPECT_TRUE(send_to_a_gone_window());
    EXPECT_EQ(host_x11_errors_seen(), before + 1);

    host_native_shutdown();
    EXPECT_TRUE(send_to_a_gone_window());
    EXPECT_EQ(host_x11_errors_seen(), before + 2);
}

}  // namespace
