#include "host/x11_errors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace {

std::atomic<long> g_seen{0};

int on_error(Display* display, XErrorEvent* e) {
    g_seen.fetch_add(1, std::memory_order_relaxed);
    // One line per kind: a race that repeats every frame must not fill the log.
    static std::mutex mutex;
    static std::set<std::pair<int, int>> reported;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert({e->error_code, e->request_code}).second)
            return 0;
    }
    char text[128] = "";
    XGetErrorText(display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X server refused request %d.%d: %s (resource 0x%lx); going on\n", e->request_code,
                 e->minor_code, text, e->resourceid);
    return 0;
}

}  // namespace

void host_x11_errors_install() { XSetErrorHandler(on_error); }

long host_x11_errors_seen() { return g_seen.load(std::memory_order_relaxed); }
