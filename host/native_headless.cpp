// The headless back end: windows are records that keep the last presented
// image; input arrives only through host_event_post. Used by tests and when
// no display can be opened.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host/keys.h"
#include "host/native.h"
#include "host/native_internal.h"

namespace {

// Simulates a desktop in one process-wide record that the back end's operations, collected in
// kOps, read and change. Window calls update the HostWindow fields and the focus pointer, then
// report the change as SIZE, MOVE or FOCUS events through host_queue_push. Presented pixels are
// copied into the window's own image, which the host_headless_ functions at the end hand back,
// next to setters for the simulated pointer, modifiers, monitors and dpi. Pointer, modifiers and
// wake flag are used under the mutex once the back end runs; the other fields are used without it
// and so belong to one thread.
struct HeadlessState {
    std::mutex mutex;  // guards what posting threads touch: pointer, modifiers, wake flag
    std::condition_variable wake_cv;
    bool woken = false;
    int cursor_x = 0, cursor_y = 0;
    unsigned mods = 0;
    int cursor_shape = 0;
    int cursor_count = 0;
    std::vector<HostMonitor> monitors;
    float dpi = 96.0f;
    std::string clipboard;
    std::vector<std::string> tray_texts;
    std::vector<HostTrayEntry> tray;
    HostWindow* focus = nullptr;
    std::vector<HostWindow*> windows;  // creation order, for focus hand-off
};

// Built on the first call, so the host_headless_ setters work even before h_start, though h_start
// then puts the defaults back over what they set.
HeadlessState& st() {
    static HeadlessState s;
    return s;
}

void default_monitors(HeadlessState& s) {
    s.monitors.clear();
    HostMonitor m{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
    s.monitors.push_back(m);
}

void push_size(HostWindow* w) {
    HostEvent e;
    e.type = HOST_EVENT_SIZE;
    e.window = w;
    e.x = w->x;
    e.y = w->y;
    // A minimized window reports 0 x 0, while w->width and w->height keep the real size for the
    // restore.
    e.width = w->minimized ? 0 : w->width;
    e.height = w->minimized ? 0 : w->height;
    e.minimized = w->minimized ? 1 : 0;
    host_queue_push(e);
}

// The program hears of its own focus only, as on the desktop: the focus
// moving from one of its windows to another is no event.
void set_focus(HostWindow* w) {
    HeadlessState& s = st();
    if (s.focus == w)
        return;
    // Pushed before s.focus changes, because the loss event names the window that had the focus.
    if (s.focus && !w) {
        HostEvent e;
        e.type = HOST_EVENT_FOCUS;
        e.window = s.focus;
        e.value = 0;
        host_queue_push(e);
    }
    HostWindow* had = s.focus;
    s.focus = w;
    // From none to B pushes value 1, from A to none value 0, and from A to B neither branch runs.
    if (w && !had) {
        HostEvent e;
        e.type = HOST_EVENT_FOCUS;
        e.window = w;
        e.value = 1;
        host_queue_push(e);
    }
}

// Focus goes to the most recently made window that is still visible.
void refocus_after(HostWindow* leaving) {
    HeadlessState& s = st();
    // Hiding or destroying a window that lacks the focus must not move it.
    if (s.focus != leaving)
        return;
    HostWindow* next = nullptr;
    for (auto it = s.windows.rbegin(); it != s.windows.rend(); ++it)
        if (*it != leaving && (*it)->visible && !(*it)->minimized) {
            next = *it;
            break;
        }
    // With no candidate left, next is null and set_focus reports that the program lost the focus.
    set_focus(next);
}

bool h_start() {
    HeadlessState& s = st();
    default_monitors(s);
    s.dpi = 96.0f;
    s.cursor_x = s.cursor_y = 0;
    s.mods = 0;
    s.cursor_shape = 0;
    s.cursor_count = 0;
    s.clipboard.clear();
    s.tray.clear();
    s.tray_texts.clear();
    s.focus = nullptr;
    // Only the pointers are dropped; the HostWindow records are not freed here.
    s.windows.clear();
    return true;
}

void h_stop() {}

bool h_window_create(HostWindow* w, const HostWindowDesc& d) {
    HeadlessState& s = st();
    w->visible = d.visible;
    s.windows.push_back(w);
    if (w->visible)
        set_focus(w);
    return true;
}

void h_window_destroy(HostWindow* w) {
    HeadlessState& s = st();
    // The list forgets w first, but s.focus still names it, which is how refocus_after sees that
    // the focus has to move.
    s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), w), s.windows.end());
    refocus_after(w);
}

bool h_window_show(HostWindow* w, bool show) {
    w->visible = show;
    if (show) {
        // Showing an iconified window leaves it iconified, as on the desktop.
        if (!w->minimized)
            set_focus(w);
    } else {
        refocus_after(w);
    }
    return true;
}

bool h_window_raise(HostWindow* w) {
    if (w->visible && !w->minimized)
        set_focus(w);
    return true;
}

bool h_window_minimize(HostWindow* w) {
    if (w->minimized)
        return true;
    // Set before push_size, which reads the flag to send the 0 x 0 size.
    w->minimized = true;
    // Minimizing a hidden window makes it an iconified one; h_window_is_visible still answers
    // false until the restore.
    w->visible = true;
    push_size(w);
    refocus_after(w);
    return true;
}

bool h_window_restore(HostWindow* w) {
    w->visible = true;
    if (w->minimized) {
        // Cleared before push_size so that the event carries the full size again, ahead of any
        // focus event.
        w->minimized = false;
        push_size(w);
    }
    set_focus(w);
    return true;
}

bool h_window_is_visible(const HostWindow* w) { return w->visible && !w->minimized; }
bool h_window_is_minimized(const HostWindow* w) { return w->minimized; }

bool h_window_move(HostWindow* w, int x, int y) {
    if (w->x == x && w->y == y)
        return true;
    w->x = x;
    w->y = y;
    HostEvent e;
    e.type = HOST_EVENT_MOVE;
    e.window = w;
    e.x = x;
    e.y = y;
    host_queue_push(e);
    return true;
}

bool h_window_resize(HostWindow* w, int width, int height) {
    if (w->width == width && w->height == height)
        return true;
    w->width = width;
    w->height = height;
    // A resize while minimized is only stored: 800 x 600 changed to 1000 x 700 sends nothing now,
    // and the restore reports 1000 x 700.
    if (!w->minimized)
        push_size(w);
    return true;
}

bool h_window_rect(const HostWindow* w, int* r) {
    r[0] = w->x;
    r[1] = w->y;
    r[2] = w->width;
    r[3] = w->height;
    return true;
}

bool h_window_set_title(HostWindow*, const char*) { return true; }
bool h_window_capture(HostWindow*) { return true; }
HostWindow* h_window_focused() { return st().focus; }

bool h_present(HostWindow* w, const uint32_t* px, int width, int height, int pitch, const int* rects, int count) {
    // The image follows the window's size, not that of the presented pixels, and only at a
    // present: after a resize it keeps its old size until then. Newly uncovered pixels start at 0.
    if (w->image_width != w->width || w->image_height != w->height) {
        std::vector<uint32_t> fresh(size_t(w->width) * size_t(w->height), 0u);
        // Keep what overlaps, as a resized surface would.
        int cw = std::min(w->width, w->image_width), ch = std::min(w->height, w->image_height);
        for (int y = 0; y < ch; ++y)
            std::copy_n(&w->image[size_t(y) * w->image_width], cw, &fresh[size_t(y) * w->width]);
        w->image.swap(fresh);
        w->image_width = w->width;
        w->image_height = w->height;
    }
    const int whole[4] = {0, 0, width, height};
    if (!rects) {
        rects = whole;
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        const int* r = rects + 4 * i;
        // Each rectangle is x, y, width, height, clipped to both the source and the window. {-5,
        // 0, 20, 10} gives x0 = 0 and x1 = 15; source and target share coordinates, so clipping
        // shifts nothing.
        int x0 = std::max(0, r[0]), y0 = std::max(0, r[1]);
        // 64-bit sums: a rectangle near INT_MAX must not wrap.
        int x1 = int(std::min<int64_t>({int64_t(r[0]) + r[2], width, w->width}));
        int y1 = int(std::min<int64_t>({int64_t(r[1]) + r[3], height, w->height}));
        // The sign tests also catch a negative extent whose sum falls below INT_MIN, which the
        // cast to int could turn into a large positive edge.
        if (r[2] <= 0 || r[3] <= 0 || x0 >= x1 || y0 >= y1)
            continue;
        // pitch counts pixels, not bytes, since it is added to a uint32_t pointer.
        for (int y = y0; y < y1; ++y)
            std::copy(px + size_t(y) * pitch + x0, px + size_t(y) * pitch + x1, &w->image[size_t(y) * w->width + x0]);
    }
    // Counts calls, even one whose rectangles were all clipped away.
    ++w->presents;
    return true;
}

bool h_cursor_set(int shape) {
    st().cursor_shape = shape;
    return true;
}

// Returns the new count: hiding from 0 gives -1, and showing again gives 0.
int h_cursor_show(bool show) { return show ? ++st().cursor_count : --st().cursor_count; }

bool h_cursor_position(int* x, int* y) {
    HeadlessState& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    *x = s.cursor_x;
    *y = s.cursor_y;
    return true;
}

int h_monitor_count() { return int(st().monitors.size()); }

// The index must lie in 0 to h_monitor_count() - 1, as the vector's operator[] does not check it.
bool h_monitor_get(int index, HostMonitor* out) {
    *out = st().monitors[size_t(index)];
    return true;
}

float h_dpi() { return st().dpi; }

unsigned h_modifiers() {
    HeadlessState& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.mods;
}

bool h_clipboard_set(const std::string& utf8) {
    st().clipboard = utf8;
    return true;
}

std::string h_clipboard_get(int*) { return st().clipboard; }

bool h_tray_set(const HostTrayEntry* entries, int count) {
    HeadlessState& s = st();
    s.tray_texts.clear();
    s.tray.clear();
    // All texts are stored before a pointer is taken: growing the vector moves its strings, and a
    // short string's characters can lie inside the moved object.
    for (int i = 0; i < count; ++i)
        s.tray_texts.push_back(entries[i].text ? entries[i].text : "");
    for (int i = 0; i < count; ++i)
        s.tray.push_back({s.tray_texts[size_t(i)].c_str(), entries[i].command});
    return true;
}

void h_tray_remove() {
    st().tray.clear();
    st().tray_texts.clear();
}

void h_pump() {}

// The flag makes a wake sent before the wait count, and keeps a spurious wake-up from ending it.
// Several wakes before one wait merge into one, as the flag is cleared on the way out.
void h_wait(int timeout_ms) {
    HeadlessState& s = st();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (timeout_ms >= kHostWaitForever)
        s.wake_cv.wait(lock, [&] { return s.woken; });
    else
        s.wake_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return s.woken; });
    s.woken = false;
}

void h_wake() {
    HeadlessState& s = st();
    {
        // Setting the flag under the mutex keeps the notify from falling between a waiter's test
        // of the flag and its sleep, where it would be lost.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.woken = true;
    }
    s.wake_cv.notify_all();
}

// Filled by position, so the order must match HostBackendOps; neighbours such as raise, minimize
// and restore share a signature, and the compiler would accept them swapped.
const HostBackendOps kOps = {
    h_start,
    h_stop,
    h_window_create,
    h_window_destroy,
    h_window_show,
    h_window_raise,
    h_window_minimize,
    h_window_restore,
    h_window_is_visible,
    h_window_is_minimized,
    h_window_move,
    h_window_resize,
    h_window_rect,
    h_window_set_title,
    h_window_capture,
    h_window_focused,
    h_present,
    h_cursor_set,
    h_cursor_show,
    h_cursor_position,
    h_monitor_count,
    h_monitor_get,
    h_dpi,
    h_modifiers,
    h_clipboard_set,
    h_clipboard_get,
    h_tray_set,
    h_tray_remove,
    h_pump,
    h_wait,
    h_wake,
};

}  // namespace

const HostBackendOps* host_headless_ops() { return &kOps; }

void host_headless_note_event(const HostEvent& e) {
    HeadlessState& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    switch (e.type) {
        case HOST_EVENT_MOUSE_MOVE:
        case HOST_EVENT_BUTTON_DOWN:
        case HOST_EVENT_BUTTON_UP:
        case HOST_EVENT_BUTTON_DBLCLK:
            s.cursor_x = e.x;
            s.cursor_y = e.y;
            break;
        case HOST_EVENT_KEY_DOWN:
        case HOST_EVENT_KEY_UP: {
            // Other keys give 0, which leaves mods unchanged in both branches below.
            unsigned bit = e.value == HVK_SHIFT     ? HOST_MOD_SHIFT
                           : e.value == HVK_CONTROL ? HOST_MOD_CONTROL
                           : e.value == HVK_MENU    ? HOST_MOD_ALT
                                                    : 0u;
            if (e.type == HOST_EVENT_KEY_DOWN)
                s.mods |= bit;
            else
                s.mods &= ~bit;
            break;
        }
        default: break;
    }
}

// On false the outputs stay untouched. The pixels belong to the window and last until a present
// after a resize replaces the buffer; before the first present they are null with size 0 x 0.
bool host_headless_image(const HostWindow* w, const uint32_t** pixels, int* width, int* height) {
    if (!host_native_is_headless() || !host_window_is_live(w))
        return false;
    if (pixels)
        *pixels = w->image.empty() ? nullptr : w->image.data();
    if (width)
        *width = w->image_width;
    if (height)
        *height = w->image_height;
    return true;
}

int host_headless_present_count(const HostWindow* w) {
    return host_native_is_headless() && host_window_is_live(w) ? w->presents : 0;
}

void host_headless_set_modifiers(unsigned mods) {
    HeadlessState& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Keeps the low three bits, so 0xF is stored as 7; later key events change the set from there.
    s.mods = mods & 7u;
}

// Pushes no mouse event; only the position that h_cursor_position reports changes.
void host_headless_set_cursor_position(int x, int y) {
    HeadlessState& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cursor_x = x;
    s.cursor_y = y;
}

void host_headless_set_monitors(const HostMonitor* monitors, int count) {
    HeadlessState& s = st();
    if (!monitors) {
        default_monitors(s);
        return;
    }
    // A zero or negative count with a non-null array leaves no monitors at all, unlike null, which
    // restores the default one.
    s.monitors.assign(monitors, monitors + std::max(0, count));
}

// Zero, negative and NaN values all fail the test and give 96.
void host_headless_set_dpi(float dpi) { st().dpi = dpi > 0 ? dpi : 96.0f; }

// The entries and their texts stay owned by the state, and the next h_tray_set or h_tray_remove
// invalidates them.
int host_headless_tray_entries(const HostTrayEntry** entries) {
    HeadlessState& s = st();
    if (entries)
        *entries = s.tray.empty() ? nullptr : s.tray.data();
    return int(s.tray.size());
}
