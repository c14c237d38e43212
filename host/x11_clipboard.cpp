#include "host/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>

namespace {

// How long an owner may take over each answer before the read gives up.
constexpr auto kAnswerCeiling = std::chrono::seconds(5);
// The most of a property asked for at once, in 32-bit units (a part is
// never near it; a text handed over whole may be as large as a request).
constexpr long kPropertyWords = 0x7FFFFFF;

// The most of a text taken: twice the largest project the editor holds. An
// owner that hands over more is not read on (a part after part owner could
// otherwise fill the memory).
constexpr size_t kMostBytes = size_t(256) << 20;

struct Atoms {
    Atom clipboard, utf8, incr, property;
};

// The next event that `wanted` takes, within the ceiling; false without one.
template <class Wanted>
bool wait_for(Display* d, Wanted wanted, XEvent& e) {
    const auto end = std::chrono::steady_clock::now() + kAnswerCeiling;
    for (;;) {
        while (XPending(d) > 0) {
            XNextEvent(d, &e);
            if (wanted(e))
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

// The property the owner wrote, deleted once read (which, during a read in
// parts, asks the owner for the next part); false when it is not there.
bool take_property(Display* d, Window w, const Atoms& a, Atom* type, std::string& out) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, a.property, 0, kPropertyWords, True, AnyPropertyType, type, &format, &count, &after,
                           &data) != Success)
        return false;
    const size_t bytes = count * size_t(format / 8);
    const bool room = out.size() + bytes <= kMostBytes;
    if (data && *type != a.incr && room)
        out.append(reinterpret_cast<const char*>(data), bytes);
    if (data)
        XFree(data);
    if (!room)
        std::fprintf(stderr, "Clipboard: the text offered is over %zu MiB and is not read\n", kMostBytes >> 20);
    return *type != None && room;
}

bool read_from(Display* d, Window w, const Atoms& a, std::string& out) {
    XConvertSelection(d, a.clipboard, a.utf8, a.property, w, CurrentTime);
    XEvent e;
    if (!wait_for(
            d, [&](const XEvent& x) { return x.type == SelectionNotify && x.xselection.requestor == w; }, e) ||
        e.xselection.property == None)
        return false;
    Atom type = None;
    if (!take_property(d, w, a, &type, out))
        return false;
    if (type != a.incr)
        return true;
    // In parts: each new value of the property is the next part, and an
    // empty one ends the text.
    auto new_part = [&](const XEvent& x) {
        return x.type == PropertyNotify && x.xproperty.window == w && x.xproperty.atom == a.property &&
               x.xproperty.state == PropertyNewValue;
    };
    for (;;) {
        const size_t had = out.size();
        if (!wait_for(d, new_part, e) || !take_property(d, w, a, &type, out))
            return false;
        if (out.size() == had)
            return true;
    }
}

}  // namespace

bool host_x11_clipboard_read(unsigned long own, std::string& out) {
    out.clear();
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const Atoms a{XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False),
                  XInternAtom(d, "INCR", False), XInternAtom(d, "KORVO_CLIPBOARD", False)};
    const Window owner = XGetSelectionOwner(d, a.clipboard);
    bool read = false;
    if (owner != None && owner != own) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, w, PropertyChangeMask);
        read = read_from(d, w, a, out);
        XDestroyWindow(d, w);
    }
    XCloseDisplay(d);
    if (!read)
        out.clear();
    return read;
}

unsigned long host_x11_clipboard_owner(void* display) {
    auto* d = static_cast<Display*>(display);
    return d ? XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)) : 0;
}
