#include "host/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "host/native.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The most of a property asked for at once, in 32-bit units: more than the
// most of a text, so that a larger one shows as such.
constexpr long kPropertyWords = long(kHostClipboardMostBytes / 4 + 1);
// How long a read waits before the pointer shows that the program is busy:
// a text handed over at once does not make it flicker.
constexpr Ms kBusyAfter{100};
// The longest one wait sleeps before it looks for a quit signal again.
constexpr int kSliceMs = 50;

struct Atoms {
    Atom clipboard, utf8, incr, property;
};

// One read: its connection, the window the text is handed to, the owner,
// and its time bound.
struct Read {
    Display* d;
    Window w;
    Window owner;
    Atoms a;
    const X11ClipboardWait& how;
    Clock::time_point start, end;
    bool busy;
};

// The next event that `wanted` takes: HOST_CLIPBOARD_WHOLE when it came,
// else why the read stops (the owner's window destroyed, the bound reached,
// a quit signal).
template <class Wanted>
int wait_for(Read& r, Wanted wanted) {
    for (;;) {
        while (XPending(r.d) > 0) {
            XEvent e;
            XNextEvent(r.d, &e);
            if (e.type == DestroyNotify && e.xdestroywindow.window == r.owner)
                return HOST_CLIPBOARD_OWNER_GONE;
            if (wanted(e))
                return HOST_CLIPBOARD_WHOLE;
        }
        if (host_quit_signal_pending())
            return HOST_CLIPBOARD_QUIT;
        const auto now = Clock::now();
        if (now >= r.end)
            return HOST_CLIPBOARD_TIMED_OUT;
        auto until = r.end;
        if (!r.busy && now >= r.start + kBusyAfter) {
            r.busy = true;
            if (r.how.busy)
                r.how.busy(true);
        } else if (!r.busy) {
            until = std::min(until, r.start + kBusyAfter);
        }
        const auto left = std::chrono::ceil<Ms>(until - now).count();
        pollfd p{ConnectionNumber(r.d), POLLIN, 0};
        poll(&p, 1, int(std::min<long long>(left, kSliceMs)));
    }
}

// Takes the property the owner wrote, deleting it (which, during a transfer
// in parts, asks the owner for the next part): its type into `type`, its
// bytes appended to `out` when it is a part of the text. HOST_CLIPBOARD_WHOLE
// when it was taken; a value of another type or size than a text's, or one
// that would take the text past its most, stops the read.
int take_property(Read& r, Atom* type, long* announced, std::string& out) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    *type = None;
    if (XGetWindowProperty(r.d, r.w, r.a.property, 0, kPropertyWords, True, AnyPropertyType, type, &format, &count,
                           &after, &data) != Success)
        return HOST_CLIPBOARD_CHANGED;
    struct Free {
        unsigned char* p;
        ~Free() {
            if (p)
                XFree(p);
        }
    } free_data{data};
    if (*type == r.a.incr) {
        // The owner's lower bound on the size, if it gives one (xclip does
        // not): a text over the most is refused before any of it comes.
        *announced = format == 32 && count > 0 ? reinterpret_cast<const long*>(data)[0] : 0;
        return size_t(*announced) > kHostClipboardMostBytes ? HOST_CLIPBOARD_TOO_LARGE : HOST_CLIPBOARD_WHOLE;
    }
    if (*type != r.a.utf8 || (format != 8 && count > 0))
        return HOST_CLIPBOARD_CHANGED;
    if (after > 0 || out.size() + count > kHostClipboardMostBytes)
        return HOST_CLIPBOARD_TOO_LARGE;
    out.append(reinterpret_cast<const char*>(data), count);
    return HOST_CLIPBOARD_WHOLE;
}

int read_from(Read& r, std::string& out) {
    XConvertSelection(r.d, r.a.clipboard, r.a.utf8, r.a.property, r.w, CurrentTime);
    bool refused = false;
    int stop = wait_for(r, [&](const XEvent& e) {
        if (e.type != SelectionNotify || e.xselection.requestor != r.w)
            return false;
        refused = e.xselection.property == None;
        return true;
    });
    // No text offered (an image, say): nothing to read, and nothing to say.
    if (stop != HOST_CLIPBOARD_WHOLE || refused)
        return stop;
    Atom type = None;
    long announced = 0;
    if ((stop = take_property(r, &type, &announced, out)) != HOST_CLIPBOARD_WHOLE || type != r.a.incr)
        return stop;
    out.reserve(size_t(std::max(announced, 0L)));
    // In parts: each new value of the property is the next part, and an
    // empty one ends the text.
    auto new_part = [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == r.w && e.xproperty.atom == r.a.property &&
               e.xproperty.state == PropertyNewValue;
    };
    for (;;) {
        const size_t had = out.size();
        if ((stop = wait_for(r, new_part)) != HOST_CLIPBOARD_WHOLE ||
            (stop = take_property(r, &type, &announced, out)) != HOST_CLIPBOARD_WHOLE)
            return stop;
        if (type == r.a.incr)
            return HOST_CLIPBOARD_CHANGED;
        if (out.size() == had)
            return HOST_CLIPBOARD_WHOLE;
    }
}

}  // namespace

int host_x11_clipboard_read(const X11ClipboardWait& how, std::string& out) {
    out.clear();
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return HOST_CLIPBOARD_WHOLE;
    const Atoms a{XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False),
                  XInternAtom(d, "INCR", False), XInternAtom(d, "KORVO_CLIPBOARD", False)};
    const Window owner = XGetSelectionOwner(d, a.clipboard);
    int stop = HOST_CLIPBOARD_WHOLE;
    if (owner != None && owner != how.own) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, w, PropertyChangeMask);
        // The owner's window going tells that no more of the text will come.
        XSelectInput(d, owner, StructureNotifyMask);
        const auto start = Clock::now();
        Read r{d, w, owner, a, how, start, start + Ms(std::max(how.ceiling_ms, 1)), false};
        try {
            stop = read_from(r, out);
        } catch (const std::bad_alloc&) {
            stop = HOST_CLIPBOARD_OUT_OF_MEMORY;
        }
        // A transfer left unfinished is abandoned: its property deleted and
        // nothing listened to any more, so that the owner can serve others.
        XSelectInput(d, w, NoEventMask);
        XDeleteProperty(d, w, a.property);
        XDestroyWindow(d, w);
        XSync(d, False);
        if (r.busy && how.busy)
            how.busy(false);
    }
    XCloseDisplay(d);
    if (stop != HOST_CLIPBOARD_WHOLE)
        std::string().swap(out);
    return stop;
}

unsigned long host_x11_clipboard_owner(void* display) {
    auto* d = static_cast<Display*>(display);
    return d ? XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)) : 0;
}
