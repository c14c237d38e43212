// Another program holding a text on the X clipboard, as X programs hand one
// over: in one piece up to a part's size, else in parts (the INCR protocol),
// each written once the requestor took the one before. A child process on a
// connection of its own, ended with the object.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace x_clipboard {

// Serves `text` as the clipboard's owner on its own connection for ever: in
// one piece up to `part` bytes, else in parts of `part` bytes, each written
// once the requestor deleted the one before (the INCR protocol). Writes a
// byte to `ready` once it owns the clipboard.
[[noreturn]] inline void serve_clipboard(const std::string& text, size_t part, int ready) {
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

}  // namespace x_clipboard

class ClipboardOwner {
public:
    ClipboardOwner() = default;
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;
    ~ClipboardOwner() { stop(); }
    // Starts the program holding `text`; false when it did not take the
    // clipboard.
    bool start(const std::string& text, size_t part) {
        stop();
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            x_clipboard::serve_clipboard(text, part, ready[1]);
        }
        close(ready[1]);
        char byte = 0;
        const bool owns = pid_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        return owns;
    }
    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};
