// The SDL back end reads the X clipboard's text whole from another program,
// also when the program hands it over in parts, as X programs do with a
// large text: a copy of over 1 MiB from another program pasted nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/native.h"

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Serves `text` as the clipboard's owner on its own connection for ever: in
// one piece up to `part` bytes, else in parts of `part` bytes, each written
// once the requestor deleted the one before (the INCR protocol). Writes a
// byte to `ready` once it owns the clipboard.
[[noreturn]] void serve_clipboard(const std::string& text, size_t part, int ready) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        _exit(2);
    const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
               incr = XInternAtom(d, "INCR", False);
    XSetSelectionOwner(d, clipboard, own, CurrentTime);
    XSync(d, False);
    if (write(ready, "1", 1) != 1)
        _exit(3);
    Window to = None;
    Atom property = None;
    size_t at = 0;
    bool sending = false;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) {
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XSelectionEvent told{};
            told.type = SelectionNotify;
            told.requestor = r.requestor;
            told.selection = r.selection;
            told.target = r.target;
            told.time = r.time;
            told.property = r.property;
            if (r.target != utf8) {
                told.property = None;
            } else if (text.size() <= part) {
                XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
            } else {
                XSelectInput(d, r.requestor, PropertyChangeMask);
                const long size = long(text.size());
                XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                to = r.requestor;
                property = r.property;
                at = 0;
                sending = true;
            }
            XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&told));
            XFlush(d);
        } else if (e.type == PropertyNotify && sending && e.xproperty.window == to && e.xproperty.atom == property &&
                   e.xproperty.state == PropertyDelete) {
            const size_t n = std::min(part, text.size() - at);
            XChangeProperty(d, to, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data() + at), int(n));
            at += n;
            sending = n > 0;
            XFlush(d);
        }
    }
}

// Numbered lines up to `size` bytes: a part lost, repeated or out of order
// shows.
std::string numbered(size_t size) {
    std::string text;
    char line[32];
    for (int i = 0; text.size() < size; i++) {
        std::snprintf(line, sizeof line, "line %08d\n", i);
        text += line;
    }
    text.resize(size);
    return text;
}

class ClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            GTEST_SKIP() << "no X display";
        XCloseDisplay(d);
    }
    void TearDown() override {
        stop_owner();
        if (host_native_backend() == HOST_BACKEND_SDL)
            host_native_shutdown();
    }
    // Another program holding `text` on the clipboard.
    void start_owner(const std::string& text, size_t part) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        owner_ = fork();
        ASSERT_GE(owner_, 0);
        if (owner_ == 0) {
            close(ready[0]);
            serve_clipboard(text, part, ready[1]);
        }
        close(ready[1]);
        char byte = 0;
        const bool owns = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        ASSERT_TRUE(owns) << "the owner did not take the clipboard";
    }
    void stop_owner() {
        if (owner_ <= 0)
            return;
        kill(owner_, SIGKILL);
        waitpid(owner_, nullptr, 0);
        owner_ = -1;
    }
    pid_t owner_ = -1;
};

TEST_F(ClipboardX11, AnotherProgramsTextIsReadWholeAlsoInParts) {
    constexpr size_t kPart = 65536;
    struct Case {
        const char* what;
        size_t size;
    } cases[] = {
        {"in one piece", 1000},
        {"in parts, just over 1 MiB", (size_t(1) << 20) + 1},
        {"in parts, 5 MiB", size_t(5) << 20},
    };
    ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_SDL));
    HostWindowDesc desc;
    desc.width = 80;
    desc.height = 60;
    HostWindow* w = host_window_create(desc);
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = numbered(c.size);
        start_owner(text, kPart);
        ASSERT_EQ(host_clipboard_get_text(nullptr, 0), text.size());
        std::string got(text.size() + 1, '\0');
        ASSERT_EQ(host_clipboard_get_text(got.data(), got.size()), text.size());
        got.resize(text.size());
        EXPECT_TRUE(got == text);
        stop_owner();
    }
    host_window_destroy(w);
}

}  // namespace
