// A request the X server refuses (here, an event sent to a window that has
// gone) must not end the program, while SDL holds the display and after it
// has let it go. Xlib's own handler exits the process on the first one. A
// kept connection whose server goes away asks the program to end, once,
// rather than exiting it from inside the call that noticed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/native.h"
#include "host/x11_errors.h"
#include "support/own_x_server.h"

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/Xatom.h>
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

TEST(X11Errors, AKeptConnectionLostAsksOnceToEndWithCodeOne) {
    OwnXServer server;
    if (server.display.empty())
        GTEST_SKIP() << "no Xvfb to start a display of the test's own";
    host_x11_errors_install();
    Display* d = XOpenDisplay(server.display.c_str());
    ASSERT_NE(d, nullptr);
    host_x11_display_keep(d);
    XSync(d, False);
    EXPECT_FALSE(host_x11_display_lost(d));

    server.stop();
    XSync(d, False);  // Xlib's own handling would end this test program here
    EXPECT_TRUE(host_x11_display_lost(d));
    HostEvent e;
    ASSERT_TRUE(host_event_poll(&e));
    EXPECT_EQ(e.type, HOST_EVENT_QUIT);
    EXPECT_EQ(e.value, 1);
    // Later calls on the dead connection return at once and ask nothing more.
    XSync(d, False);
    XInternAtom(d, "UTF8_STRING", False);
    EXPECT_FALSE(host_event_poll(&e)) << "asked to end again, event " << e.type;
    XCloseDisplay(d);
    host_x11_display_forget(d);
}

// The program goes on through its teardown after the loss: its windows are
// destroyed and its loop polls and waits again. None of that may reach SDL,
// whose calls on a dead connection read what Xlib no longer fills in.
// Empty when that holds, else what went wrong. SDL keeps its dead display
// until the process ends, so this runs in a process of its own.
std::string poll_after_losing_the_display() {
    OwnXServer server;
    if (server.display.empty())
        return "";
    setenv("DISPLAY", server.display.c_str(), 1);
    host_x11_errors_install();
    if (!host_native_init_backend(HOST_BACKEND_SDL))
        return "no SDL back end";
    HostWindowDesc desc{};
    desc.title = "lost";
    desc.width = 64;
    desc.height = 48;
    HostWindow* w = host_window_create(desc);
    if (!w)
        return "no window";
    HostEvent e;
    while (host_event_poll(&e)) {}
    // Another program changes the window's properties: the notices wait,
    // unread, on the connection when the server goes.
    Display* other = XOpenDisplay(server.display.c_str());
    if (!other)
        return "no second connection";
    Window root = DefaultRootWindow(other), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(other, root, &root, &parent, &children, &count))
        return "no window tree";
    const Atom name = XInternAtom(other, "KORVO_TEST_NOTICE", False);
    for (unsigned i = 0; i < count; ++i)
        for (int n = 0; n < 200; ++n)
            XChangeProperty(other, children[i], name, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>("x"), 1);
    XFree(children);
    XSync(other, False);
    XCloseDisplay(other);

    server.stop();
    bool quit = false;
    for (int turn = 0; turn < 1000 && !quit; ++turn) {
        host_event_wait(10);
        while (!quit && host_event_poll(&e))
            quit = e.type == HOST_EVENT_QUIT;
    }
    if (!quit || e.value != 1)
        return "the loss was never told";
    for (int turn = 0; turn < 20; ++turn) {
        host_event_wait(1);
        if (host_event_poll(&e))
            return "event " + std::to_string(e.type) + " after the loss";
        if (host_event_pending())
            return "an event pending after the loss";
    }
    host_window_destroy(w);
    host_native_shutdown();
    return "";
}

TEST(X11Errors, NothingReachesSdlOnceItsDisplayIsLost) {
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "no Xvfb to start a display of the test's own";
    EXPECT_EXIT(
        {
            const std::string fault = poll_after_losing_the_display();
            std::fprintf(stderr, "%s\n", fault.c_str());
            std::fflush(stderr);
            _exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
