#include "host/x11_errors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include <unistd.h>

#include "host/native_internal.h"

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

std::mutex g_kept_mutex;
std::set<Display*> g_kept, g_lost;

bool kept(Display* display) {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    return g_kept.count(display) != 0;
}

// Xlib calls this once per connection (later calls on it return at once);
// should it come again, the program is still asked to end only once.
void on_kept_lost(Display* display, void*) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        first = g_lost.insert(display).second;
    }
    if (first)
        host_quit_display_lost();
}

// Called first for every connection that breaks, before its exit handler.
int on_io_error(Display* display) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        std::fprintf(stderr, "The connection to the display %s was lost; the program ends\n", DisplayString(display));
    if (!kept(display)) {
        // Xlib would exit() from here, running the static destructors under
        // whatever this thread was in the middle of.
        std::fflush(stderr);
        _exit(1);
    }
    return 0;
}

}  // namespace

void host_x11_errors_install() {
    XSetErrorHandler(on_error);
    XSetIOErrorHandler(on_io_error);
}

void host_x11_display_keep(Display* display) {
    if (!display)
        return;
    {
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        g_kept.insert(display);
    }
    XSetIOErrorExitHandler(display, on_kept_lost, nullptr);
}

void host_x11_display_forget(Display* display) {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    g_kept.erase(display);
    g_lost.erase(display);
}

bool host_x11_display_lost(Display* display) {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    return g_lost.count(display) != 0;
}

long host_x11_errors_seen() { return g_seen.load(std::memory_order_relaxed); }
