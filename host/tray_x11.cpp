// The notification-area icon on X: an XEmbed tray icon (the freedesktop
// system-tray protocol) with a small menu of its own.
//
// The icon has its own display connection. show() docks it synchronously
// (a dock request to the owner of _NET_SYSTEM_TRAY_S<screen>, then a wait for
// the manager to reparent the icon); afterwards only the icon's thread talks
// to that connection: it paints the icon, opens the menu on a click and posts
// the chosen entry as HOST_EVENT_TRAY_COMMAND. hide() wakes the thread
// through a pipe, and the thread takes its windows and connection down.
#include "host/tray.h"
#include "host/x11_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr long kXembedMapped = 1;
constexpr long kRequestDock = 0;
// Window height, drawing and hit testing all use this row height, so they agree on where an entry
// lies.
constexpr int kMenuRow = 22;
constexpr int kMenuWidth = 180;
constexpr unsigned long kIconBackground = 0x1C232B;
constexpr unsigned long kMenuBackground = 0x2A323B;
constexpr unsigned long kMenuHover = 0x3F6080;
constexpr unsigned long kMenuText = 0xE0E4E8;

// Shared by the GUI thread and the icon's thread. Only `state` needs the mutex: the fields below
// are filled before the thread starts, and `pixels` changes only after hide() has joined it, so
// the thread reads them without a lock.
struct Tray {
    std::mutex mutex;  // guards `state` (the thread updates the menu fields)
    HostTrayIconState state;
    std::vector<uint32_t> pixels;
    int dock_timeout_ms = 1000;

    // Owned by the thread once it runs.
    Display* display = nullptr;
    Window icon = 0;
    // 0 while no menu is open; the event code tests this rather than `state.menu_open`, which is
    // the copy for other threads.
    Window menu = 0;
    Window manager = 0;
    Atom selection = 0, opcode = 0, manager_atom = 0, xembed_info = 0;
    int icon_w = 22, icon_h = 22;
    int hover = -1;
    std::thread thread;
    // The thread polls wake[0] and hide() writes to wake[1]; -1 means not open.
    int wake[2] = {-1, -1};
};

// The thread member must be joined before static destruction, since destroying a joinable
// std::thread calls std::terminate; so hide() has to run before a normal exit.
Tray& tray() {
    static Tray t;
    return t;
}

// Reached from the icon's thread on a click and from the caller's thread through
// host_tray_icon_choose. The index is checked under the lock that reads the command, and the event
// is posted after the lock is released.
void post_command(Tray& t, int index) {
    int command = 0;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (index < 0 || index >= t.state.entry_count)
            return;
        command = t.state.commands[index];
        ++t.state.commands_posted;
    }
    HostEvent e;
    e.type = HOST_EVENT_TRAY_COMMAND;
    e.value = command;
    host_event_post(e);
}

void send_dock_request(Tray& t) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = t.manager;
    ev.xclient.message_type = t.opcode;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = kRequestDock;
    ev.xclient.data.l[2] = long(t.icon);
    // With an empty event mask the server delivers the message to the client that created the
    // manager window. The XSync brings any refusal, such as a manager that has just gone, to the
    // error handler before going on.
    XSendEvent(t.display, t.manager, False, NoEventMask, &ev);
    XSync(t.display, False);
}

void paint_icon(Tray& t) {
    Display* d = t.display;
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    GC gc = DefaultGC(d, screen);
    int iw = 0, ih = 0;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        iw = t.state.icon_width;
        ih = t.state.icon_height;
    }
    const int w = std::max(1, t.icon_w), h = std::max(1, t.icon_h);
    // The scaled image is written as raw 0xRRGGBB pixels, which needs a TrueColor visual of depth
    // 24 or 32; other displays, and an icon without an image, get the plain square.
    if ((depth != 24 && depth != 32) || visual->c_class != TrueColor || t.pixels.empty() || iw <= 0 || ih <= 0) {
        XSetForeground(d, gc, kIconBackground);
        XFillRectangle(d, t.icon, gc, 0, 0, unsigned(w), unsigned(h));
        return;
    }
    // Nearest-neighbour scale of the image into the icon, blended over the
    // background colour (the icon window has no alpha channel).
    auto* data = static_cast<uint32_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    if (!data)
        return;
    // The image fills the largest centred square. An icon of 30x22 gives side 22, ox 4 and oy 0,
    // so columns 0 to 3 and 26 to 29 keep the background.
    const int side = std::min(w, h);
    const int ox = (w - side) / 2, oy = (h - side) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t out = uint32_t(kIconBackground);
            const int sx = x - ox, sy = y - oy;
            if (sx >= 0 && sy >= 0 && sx < side && sy < side) {
                // Each axis is scaled by itself, so an image that is not square is stretched to
                // fill the square. With iw 32 and side 22, sx 21 reads column 21 * 32 / 22 = 30;
                // as sx stays below side, the column stays below iw.
                const uint32_t p = t.pixels[size_t(sy * ih / side) * size_t(iw) + size_t(sx * iw / side)];
                const uint32_t a = p >> 24;
                uint32_t c = 0;
                for (int s = 0; s < 24; s += 8) {
                    const uint32_t fg = (p >> s) & 255, bg = (uint32_t(kIconBackground) >> s) & 255;
                    // Per channel: foreground 255 at alpha 128 over the background's red 28 gives
                    // (255 * 128 + 28 * 127) / 255 = 141.
                    c |= ((fg * a + bg * (255 - a)) / 255) << s;
                }
                out = c;
            }
            data[size_t(y) * size_t(w) + size_t(x)] = out;
        }
    }
    XImage* image = XCreateImage(d, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(data), unsigned(w),
                                 unsigned(h), 32, 0);
    // The buffer comes from malloc because XDestroyImage releases it with free. If no image was
    // made, nothing has taken it over and it is freed here.
    if (!image) {
        std::free(data);
        return;
    }
    XPutImage(d, t.icon, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
    XDestroyImage(image);  // frees `data`
}

// Redraws every row, for an Expose as for a hover change. The lock is held throughout because the
// texts are read from `state`; a hover of -1 highlights no row.
void paint_menu(Tray& t) {
    if (!t.menu)
        return;
    Display* d = t.display;
    GC gc = DefaultGC(d, DefaultScreen(d));
    std::lock_guard<std::mutex> lock(t.mutex);
    for (int i = 0; i < t.state.entry_count; ++i) {
        XSetForeground(d, gc, i == t.hover ? kMenuHover : kMenuBackground);
        XFillRectangle(d, t.menu, gc, 0, i * kMenuRow, kMenuWidth, kMenuRow);
        XSetForeground(d, gc, kMenuText);
        const char* text = t.state.texts[i];
        XDrawString(d, t.menu, gc, 10, i * kMenuRow + 15, text, int(std::strlen(text)));
    }
}

// Does nothing when no menu is open, so open_menu and the thread's teardown call it without
// asking.
void close_menu(Tray& t) {
    if (!t.menu)
        return;
    XUngrabPointer(t.display, CurrentTime);
    XDestroyWindow(t.display, t.menu);
    // Closed once the server has it closed: a click that comes after the
    // state says so (from another connection) must not meet the grab.
    XSync(t.display, False);
    t.menu = 0;
    t.hover = -1;
    std::lock_guard<std::mutex> lock(t.mutex);
    t.state.menu_open = 0;
}

void open_menu(Tray& t, int x_root, int y_root) {
    close_menu(t);
    Display* d = t.display;
    const int screen = DefaultScreen(d);
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        count = t.state.entry_count;
    }
    if (count <= 0)
        return;
    const int height = count * kMenuRow;
    const int sw = DisplayWidth(d, screen), sh = DisplayHeight(d, screen);
    // Keeps the menu on the screen: on 1920x1080, a click at (1900, 1070) with 3 entries (height
    // 66) gives x = 1920 - 180 = 1740, and since 1070 + 66 passes 1080 the menu opens upwards at y
    // = 1004.
    const int x = std::max(0, std::min(x_root, sw - kMenuWidth));
    const int y = y_root + height > sh ? std::max(0, y_root - height) : y_root;
    XSetWindowAttributes a;
    // The window manager leaves an override-redirect window alone, so the menu appears at exactly
    // this place and without a frame.
    a.override_redirect = True;
    a.background_pixel = kMenuBackground;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    t.menu = XCreateWindow(d, RootWindow(d, screen), x, y, kMenuWidth, unsigned(height), 1, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(d, t.menu);
    // With the pointer grabbed a press outside the menu also comes here and
    // closes it.
    XGrabPointer(d, t.menu, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                 None, None, CurrentTime);
    // Open once the server has it shown and grabbing, for the same reason.
    XSync(d, False);
    std::lock_guard<std::mutex> lock(t.mutex);
    t.state.menu_open = 1;
}

int menu_entry_at(Tray& t, int x, int y) {
    std::lock_guard<std::mutex> lock(t.mutex);
    // The test for a negative y is needed because division rounds towards zero: -5 / 22 is 0 and
    // would pick the first entry. Inside the menu, y 50 gives row 2.
    if (x < 0 || x >= kMenuWidth || y < 0)
        return -1;
    const int i = y / kMenuRow;
    return i < t.state.entry_count ? i : -1;
}

// Runs on the icon's thread, but also on the caller's thread while wait_docked is still waiting.
// It must not be entered with the mutex held, as the functions it calls take it.
void handle_event(Tray& t, XEvent& ev) {
    switch (ev.type) {
        case Expose:
            // A count above 0 says that more Expose events of the same series follow; painting
            // waits for the last one.
            if (ev.xexpose.count != 0)
                break;
            if (ev.xexpose.window == t.icon)
                paint_icon(t);
            if (ev.xexpose.window == t.menu)
                paint_menu(t);
            break;
        case ConfigureNotify:
            // The tray manager decides the icon's size, so the new size is kept and the image
            // scaled again.
            if (ev.xconfigure.window == t.icon) {
                t.icon_w = ev.xconfigure.width;
                t.icon_h = ev.xconfigure.height;
                paint_icon(t);
            }
            break;
        case ButtonPress:
            // A press on the icon while the menu is open falls through to the last branch and
            // closes it, so the icon works as a toggle.
            if (ev.xbutton.window == t.icon && !t.menu) {
                open_menu(t, ev.xbutton.x_root, ev.xbutton.y_root);
            } else if (ev.xbutton.window == t.menu) {
                // The grab reports a press outside the program's windows relative to the menu, so
                // its coordinates lie outside and give -1: the menu closes and nothing is posted.
                // For an entry, the menu and its grab are gone before the command is posted.
                const int i = menu_entry_at(t, ev.xbutton.x, ev.xbutton.y);
                close_menu(t);
                if (i >= 0)
                    post_command(t, i);
            } else if (t.menu) {
                close_menu(t);
            }
            break;
        case MotionNotify:
            if (ev.xmotion.window == t.menu) {
                const int i = menu_entry_at(t, ev.xmotion.x, ev.xmotion.y);
                // Repaints only when the pointer changes rows, not on every motion event.
                if (i != t.hover) {
                    t.hover = i;
                    paint_menu(t);
                }
            }
            break;
        case ClientMessage:
            // A new tray manager announces itself: dock there.
            if (ev.xclient.message_type == t.manager_atom && Atom(ev.xclient.data.l[1]) == t.selection) {
                // The announcement carries the selection atom in l[1] and the new owner's window
                // in l[2]. It reaches this connection because show() selects StructureNotifyMask
                // on the root window.
                t.manager = Window(ev.xclient.data.l[2]);
                send_dock_request(t);
                std::lock_guard<std::mutex> lock(t.mutex);
                t.state.manager = t.manager;
            }
            break;
        default: break;
    }
}

void serve(Tray* t) {
    const int fd = ConnectionNumber(t->display);
    for (;;) {
        // The queue must be emptied before poll: Xlib may already have read events off the socket,
        // and poll would then sleep while they wait.
        while (XPending(t->display)) {
            XEvent ev;
            XNextEvent(t->display, &ev);
            handle_event(*t, ev);
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {t->wake[0], POLLIN, 0}};
        // An interrupted poll leaves nothing usable in `fds`, so the loop starts over.
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            break;
        if (fds[0].revents & (POLLHUP | POLLERR))
            break;
    }
    // Teardown happens here so that the connection has one user to the end; hide() joins the
    // thread before anyone else touches these fields again.
    close_menu(*t);
    XDestroyWindow(t->display, t->icon);
    XCloseDisplay(t->display);
    t->display = nullptr;
    t->icon = 0;
}

void record(Tray& t, const HostTrayEntry* entries, int count, const uint32_t* argb, int width, int height) {
    std::lock_guard<std::mutex> lock(t.mutex);
    // Starts from the defaults so that nothing of an earlier icon remains. The count is held to 0
    // to 8: 12 entries record the first 8, and -1 records none.
    t.state = HostTrayIconState();
    t.state.mode = HOST_TRAY_ICON_RECORDED;
    t.state.entry_count = std::min(std::max(count, 0), HOST_TRAY_MAX_ENTRIES);
    for (int i = 0; i < t.state.entry_count; ++i) {
        std::snprintf(t.state.texts[i], sizeof t.state.texts[i], "%s", entries[i].text ? entries[i].text : "");
        t.state.commands[i] = entries[i].command;
    }
    t.pixels.clear();
    // A missing image, or one over 1024 on either side, leaves the sizes 0, which paint_icon shows
    // as the plain square. The pixels are copied, so the caller's buffer is needed only during the
    // call.
    if (argb && width > 0 && height > 0 && width <= 1024 && height <= 1024) {
        t.pixels.assign(argb, argb + size_t(width) * size_t(height));
        t.state.icon_width = width;
        t.state.icon_height = height;
    }
}

// Waits for the manager to take the icon (it reparents it).
bool wait_docked(Tray& t) {
    // The end is fixed once, so a stream of other events cannot prolong the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(t.dock_timeout_ms);
    const int fd = ConnectionNumber(t.display);
    for (;;) {
        while (XPending(t.display)) {
            XEvent ev;
            XNextEvent(t.display, &ev);
            // A new parent other than the root window is the sign that the manager took the icon.
            if (ev.type == ReparentNotify && ev.xreparent.window == t.icon &&
                ev.xreparent.parent != RootWindow(t.display, DefaultScreen(t.display)))
                return true;
            // The manager may resize or expose the icon while docking it; dropping those events
            // would leave it with a stale size or unpainted.
            handle_event(t, ev);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Less than a whole millisecond counts as 0. With a timeout of 0, only events that have
        // already arrived are looked at.
        if (left.count() <= 0)
            return false;
        pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

}  // namespace

bool host_tray_icon_show(const HostTrayEntry* entries, int count, const uint32_t* argb, int width, int height) {
    Tray& t = tray();
    // Joins the thread of an earlier icon first, so everything below has the shared fields to
    // itself. From record() on, each failure leaves the state RECORDED, and its entries can still
    // be chosen through host_tray_icon_choose.
    host_tray_icon_hide();
    if (count > 0 && !entries)
        count = 0;
    record(t, entries, count, argb, width, height);
    if (host_native_is_headless())
        return false;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    // Xlib's default handler ends the program on a refused request; this one must be in place
    // before the first request, as the manager's window can vanish at any moment.
    host_x11_errors_install();
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const int screen = DefaultScreen(d);
    char selection[64];
    std::snprintf(selection, sizeof selection, "_NET_SYSTEM_TRAY_S%d", screen);
    t.display = d;
    t.selection = XInternAtom(d, selection, False);
    t.opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    t.manager_atom = XInternAtom(d, "MANAGER", False);
    t.xembed_info = XInternAtom(d, "_XEMBED_INFO", False);
    XGrabServer(d);
    t.manager = XGetSelectionOwner(d, t.selection);
    XUngrabServer(d);
    if (!t.manager) {
        XCloseDisplay(d);
        t.display = nullptr;
        return false;
    }
    // Needed to hear a later tray manager announce itself on the root window; handle_event then
    // docks there.
    XSelectInput(d, RootWindow(d, screen), StructureNotifyMask);
    t.icon_w = t.icon_h = 22;
    XSetWindowAttributes a;
    a.background_pixel = kIconBackground;
    a.event_mask = ExposureMask | ButtonPressMask | StructureNotifyMask;
    t.icon = XCreateWindow(d, RootWindow(d, screen), 0, 0, unsigned(t.icon_w), unsigned(t.icon_h), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The values are
    // the protocol version and the flags, and they are set before the dock request so that the
    // manager finds them.
    const long info[2] = {0, kXembedMapped};
    XChangeProperty(d, t.icon, t.xembed_info, t.xembed_info, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    XStoreName(d, t.icon, "Korvo Daemon");
    send_dock_request(t);
    if (!wait_docked(t)) {
        XDestroyWindow(d, t.icon);
        XCloseDisplay(d);
        t.display = nullptr;
        t.icon = 0;
        return false;
    }
    {
        // XEMBED is recorded only once the manager has the icon, so other threads do not see a
        // window that was never docked.
        std::lock_guard<std::mutex> lock(t.mutex);
        t.state.mode = HOST_TRAY_ICON_XEMBED;
        t.state.icon_window = t.icon;
        t.state.manager = t.manager;
    }
    if (pipe2(t.wake, O_CLOEXEC) != 0) {
        t.wake[0] = t.wake[1] = -1;
        XDestroyWindow(d, t.icon);
        XCloseDisplay(d);
        t.display = nullptr;
        t.icon = 0;
        std::lock_guard<std::mutex> lock(t.mutex);
        t.state.mode = HOST_TRAY_ICON_RECORDED;
        return false;
    }
    // The last step: from here the connection belongs to the thread, and this function must not
    // use it any more.
    t.thread = std::thread(serve, &t);
    return true;
}

// May be called with no icon shown: there is then no thread to join, the pipe ends are -1, and
// only the state is reset.
void host_tray_icon_hide() {
    Tray& t = tray();
    if (t.thread.joinable()) {
        const char b = 1;
        // The byte's value does not matter and it is not read: the pipe becoming readable is what
        // ends the thread's loop.
        if (write(t.wake[1], &b, 1) < 0)
            std::perror("tray wake");
        t.thread.join();
    }
    // Closed only after the join, since the thread polls wake[0]; the reset to -1 keeps a second
    // hide() from closing the numbers again.
    for (int& fd : t.wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    std::lock_guard<std::mutex> lock(t.mutex);
    t.state = HostTrayIconState();
    t.pixels.clear();
}

void host_tray_icon_state(HostTrayIconState* out) {
    if (!out)
        return;
    Tray& t = tray();
    std::lock_guard<std::mutex> lock(t.mutex);
    *out = t.state;
}

// Takes effect at the next show(); a negative value counts as 0.
void host_tray_icon_set_dock_timeout(int milliseconds) { tray().dock_timeout_ms = std::max(0, milliseconds); }

bool host_tray_icon_choose(int index) {
    Tray& t = tray();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        // A RECORDED icon is accepted too, so tests can choose entries without a display. The
        // block ends before post_command, which locks the same non-recursive mutex and would
        // otherwise deadlock.
        if (t.state.mode == HOST_TRAY_ICON_NONE || index < 0 || index >= t.state.entry_count)
            return false;
    }
    post_command(t, index);
    return true;
}
