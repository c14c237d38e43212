// Keyboard/mouse synthesis through the XTest extension. Virtual-key numbers
// become X key symbols through the host key table, then key codes of the
// display's own keyboard map.
#include "host/kbsynth.h"
#include "host/keys.h"
#include "host/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Sends pointer, button and key events to the X server over one display connection, which a mutex
// keeps to one thread at a time. open_xtest opens the connection and checks for the extension
// before an XTestSynth takes ownership of it, and host_kbsynth_xtest keeps that one result, null
// included, until the program ends. Each event sent is followed by XSync, so the server has
// processed it when the call returns.
class XTestSynth final : public HostKbSynth {
public:
    explicit XTestSynth(Display* d) : dpy_(d) {}
    ~XTestSynth() override { XCloseDisplay(dpy_); }

    const char* synth_name() const override { return "xtest"; }

    bool cursor_pos(int* x, int* y) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // False means the pointer is on another screen than this root window.
        if (!XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask))
            return false;
        if (x)
            *x = rx;
        if (y)
            *y = ry;
        return true;
    }

    void set_cursor_pos(int x, int y) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Screen -1 stands for the screen the pointer is on now.
        XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
        XSync(dpy_, False);
    }

    void left_button(bool down) override {
        std::lock_guard<std::mutex> lock(mutex_);
        XTestFakeButtonEvent(dpy_, 1, down ? True : False, CurrentTime);
        XSync(dpy_, False);
    }

    void key(int virtual_key, bool down) override {
        KeySym sym = static_cast<KeySym>(host_keysym_from_vk(virtual_key));
        if (sym == NoSymbol)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        // A key symbol missing from the current keyboard map gives code 0, and the key event is
        // then dropped silently.
        KeyCode code = XKeysymToKeycode(dpy_, sym);
        if (code == 0)
            return;
        XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
        XSync(dpy_, False);
    }

    void pause(int ms) override {
        // Takes no lock, so a pause does not hold up events from other threads.
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    std::mutex mutex_;
    Display* dpy_;
};

XTestSynth* open_xtest() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    host_x11_errors_install();
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return nullptr;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
        // No XTestSynth owns the connection yet, so it has to be closed here.
        XCloseDisplay(d);
        return nullptr;
    }
    return new XTestSynth(d);
}

}  // namespace

HostKbSynth* host_kbsynth_xtest() {
    // Closed with the program: the synthesiser may be in use until exit.
    static struct Holder {
        XTestSynth* synth = open_xtest();
        ~Holder() { delete synth; }
    } holder;
    return holder.synth;
}
