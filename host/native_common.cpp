// The back-end independent half of the native layer: back-end choice, the
// window registry, the event queue with double-click pairing, the clock, and
// the signals that ask the program to end.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>

#include "host/error.h"
#include "host/keys.h"
#include "host/native.h"
#include "host/native_internal.h"

namespace {

// One queue entry with its own copy of the bytes. While it is queued, event.data stays null and
// the bytes sit in `data`: a pointer into a short std::string would go stale when the entry is
// moved. host_event_poll sets the pointer again.
struct Queued {
    HostEvent event;
    std::string data;
};

// The last unpaired press. It is read and written under g_queue_mutex, because host_event_post may
// pair clicks on any thread.
struct ClickMemory {
    bool armed = false;  // the last press may become the first half of a double click
    int button = 0;
    HostWindow* window = nullptr;
    uint32_t time = 0;
    int x = 0, y = 0;
};

// Null while the native layer is stopped. It is set only after a back end's start() succeeded, and
// the public functions test it before calling through it.
const HostBackendOps* g_ops = nullptr;
HostBackend g_backend = HOST_BACKEND_NONE;
// Live windows in the order of creation. An owner must already be registered when its window is
// made, so it stands before that window, and taking windows from the back destroys owned ones
// first.
std::vector<HostWindow*> g_windows;
HostWindow* g_capture = nullptr;

// Guards g_queue and g_click. The window list and the capture are outside it and belong to the GUI
// thread.
std::mutex g_queue_mutex;
std::deque<Queued> g_queue;
ClickMemory g_click;
// Holds the bytes of the event last taken from the queue, so that HostEvent::data stays valid
// after the entry itself is gone.
std::string g_polled_data;

std::atomic<HostClockFn> g_clock{nullptr};
// Atomic because pair_clicks reads the time and the size on whichever thread posts the event.
std::atomic<uint32_t> g_dbl_time{500};
std::atomic<int> g_dbl_size{4};
HostEventSourceFn g_extra_source = nullptr;

// Set by the handler on whichever thread the signal lands (the watcher of a
// long wait, a driver's thread), read by the main thread: an atomic, which
// lock-free is as safe in a handler as sig_atomic_t.
std::atomic<int> g_signal_quit{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set when the display's connection was lost; taken with the quit it asks for.
std::atomic<int> g_display_lost{0};
bool g_signals_installed = false;
bool g_signals_held = false;  // installed by the program itself: kept until the process ends
struct sigaction g_old_int, g_old_term;

// Only stores a flag and ends the wait. Queueing an event here would lock a mutex and allocate,
// which a signal handler must not do, so host_event_poll makes the quit event later.
void on_quit_signal(int) {
    g_signal_quit = 1;
    host_event_watch_signal();  // a long wait ends now, not at its end
}

void install_signals() {
    // A second installation would save on_quit_signal itself as the old action, and remove_signals
    // could then no longer restore the real one.
    if (g_signals_installed)
        return;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    // Restartable system calls that the signal interrupts are resumed instead of failing with
    // EINTR in code that does not expect it.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &g_old_int);
    sigaction(SIGTERM, &sa, &g_old_term);
    g_signals_installed = true;
}

// Puts the saved actions back, unless the program holds the handlers for its whole life.
void remove_signals() {
    if (!g_signals_installed || g_signals_held)
        return;
    sigaction(SIGINT, &g_old_int, nullptr);
    sigaction(SIGTERM, &g_old_term, nullptr);
    g_signals_installed = false;
}

uint32_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The 32-bit count wraps after about 49.7 days, so times are to be compared by unsigned
    // difference and not by size. For example, 5 s and 250000000 ns give 5250.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

bool env_says_headless() {
    const char* v = std::getenv("KORVO_HEADLESS");
    return v && *v && std::strcmp(v, "0") != 0;
}

// Searches the registry for the pointer's value before anything is read through it, so a destroyed
// window's pointer is never followed here.
bool live(const HostWindow* w) { return w && g_ops && host_window_registered(w); }

// The event types that host_event_poll hands to the capturing window.
bool is_pointer_event(HostEventType type) {
    switch (type) {
        case HOST_EVENT_MOUSE_MOVE:
        case HOST_EVENT_BUTTON_DOWN:
        case HOST_EVENT_BUTTON_DBLCLK:
        case HOST_EVENT_BUTTON_UP:
        case HOST_EVENT_WHEEL:
        case HOST_EVENT_WHEEL_SIDEWAYS: return true;
        default: return false;
    }
}

// Pairing of presses into double clicks, as the desktop does for windows that
// ask for double clicks: a press of the same button in the same window within
// the double-click time and inside a box of the double-click size centred on
// the first press becomes a double click; the press after a double click
// starts a new pair. Called with the queue lock held.
void pair_clicks(HostEvent& e) {
    if (e.type != HOST_EVENT_BUTTON_DOWN)
        return;
    const uint32_t limit = g_dbl_time.load();
    const int size = g_dbl_size.load();
    ClickMemory& c = g_click;
    // The unsigned difference survives a clock wrap: a first press at 0xFFFFFFF0 and a second at
    // 0x10 are 32 ms apart. The time limit is exclusive, so with 500 a gap of 499 pairs and 500
    // does not. Doubling the distance keeps the centred box in whole numbers: with size 4, an
    // offset of 2 passes (4 <= 4) and 3 fails (6 > 4).
    if (c.armed && c.button == e.value && c.window == e.window && uint32_t(e.time_ms - c.time) < limit &&
        std::abs(e.x - c.x) * 2 <= size && std::abs(e.y - c.y) * 2 <= size) {
        e.type = HOST_EVENT_BUTTON_DBLCLK;
        // Disarming makes a third quick press a plain button down that starts a new pair, instead
        // of a second double click.
        c.armed = false;
        return;
    }
    // A press that does not pair, for whatever reason, becomes the first half of a possible next
    // pair.
    c.armed = true;
    c.button = e.value;
    c.window = e.window;
    c.time = e.time_ms;
    c.x = e.x;
    c.y = e.y;
}

}  // namespace

// ---------------------------------------------------------------------------

void host_queue_push(const HostEvent& in) {
    Queued q;
    q.event = in;
    // A time of 0 means not stamped yet. The stamp must be there before pair_clicks, which
    // compares times.
    if (q.event.time_ms == 0)
        q.event.time_ms = host_native_time_ms();
    if (in.data && in.size)
        q.data.assign(in.data, in.size);
    // The caller's pointer need not outlive this call; the copy in q.data replaces it.
    q.event.data = nullptr;
    // Runs before the pairing, so the headless back end sees a plain button down even where the
    // queue will hold a double click.
    if (g_backend == HOST_BACKEND_HEADLESS)
        host_headless_note_event(q.event);
    {
        std::lock_guard<std::mutex> lock(g_queue_mutex);
        // Pairing and appending share one lock, so that presses posted from several threads are
        // paired in the order in which they are queued.
        pair_clicks(q.event);
        g_queue.push_back(std::move(q));
    }
}

bool host_window_registered(const HostWindow* w) {
    return w && std::find(g_windows.begin(), g_windows.end(), w) != g_windows.end();
}

// Gives 0 when there is no usable override, which callers take as "ask elsewhere".
float host_dpi_override() {
    const char* v = std::getenv("KORVO_DPI");
    if (!v || !*v)
        return 0.0f;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    // Written as a negated range so that NaN is refused too. Text after the number is ignored:
    // "120dpi" gives 120.
    if (end == v || !(d >= 1.0 && d <= 10000.0))
        return 0.0f;
    return float(d);
}

// ---------------------------------------------------------------------------

bool host_native_init_backend(HostBackend backend) {
    // A running back end is not exchanged: asking for the same one succeeds and asking for another
    // fails.
    if (g_ops)
        return g_backend == backend;
    const HostBackendOps* ops = nullptr;
    if (backend == HOST_BACKEND_HEADLESS)
        ops = host_headless_ops();
    if (backend == HOST_BACKEND_SDL)
        ops = host_sdl_ops();
    // After a failed start g_ops stays null, so another attempt is still possible.
    if (!ops || !ops->start())
        return false;
    g_ops = ops;
    g_backend = backend;
    // A signal caught before the native layer started still asks to end.
    if (!g_signals_held)
        g_signal_quit = 0;
    install_signals();
    return true;
}

void host_quit_signals_hold() {
    install_signals();
    g_signals_held = true;
}

bool host_quit_signal_pending() { return g_signal_quit != 0 || g_display_lost != 0; }

// Handled like a quit signal: the flag is set first, then a long wait is ended. host_event_poll
// then reports a quit with value 1.
void host_quit_display_lost() {
    g_display_lost = 1;
    host_event_watch_signal();
}

bool host_native_init() {
    if (g_ops)
        return true;
    if (env_says_headless())
        return host_native_init_backend(HOST_BACKEND_HEADLESS);
    host_report_error(nullptr);
    if (host_native_init_backend(HOST_BACKEND_SDL))
        return true;
    // Running on without windows would leave a program nobody can see that
    // still takes every later start's hand-over: say so and let the caller
    // end. Headless is there for whoever asks for it.
    const char* why = host_error_text();
    // Copied before the next report, since `why` may point into the text that the report replaces.
    std::string reason = why && *why ? why : "the display refused the connection";
    host_report_error("no display could be opened (%s); KORVO_HEADLESS=1 runs without one", reason.c_str());
    return false;
}

void host_native_shutdown() {
    if (!g_ops)
        return;
    host_event_watch_stop();
    // Must run while g_ops is still set: host_window_destroy returns early without it, and the
    // list would never become empty.
    while (!g_windows.empty())
        host_window_destroy(g_windows.back());
    g_ops->tray_remove();
    g_ops->stop();
    g_ops = nullptr;
    g_backend = HOST_BACKEND_NONE;
    g_capture = nullptr;
    remove_signals();
    // Events not yet polled are dropped, and the click memory with them, so a later start begins
    // with an empty queue.
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    g_queue.clear();
    g_click = ClickMemory{};
}

HostBackend host_native_backend() { return g_backend; }
bool host_native_is_headless() { return g_backend == HOST_BACKEND_HEADLESS; }

void host_native_set_clock(HostClockFn now_ms) { g_clock.store(now_ms); }

uint32_t host_native_time_ms() {
    HostClockFn fn = g_clock.load();
    return fn ? fn() : monotonic_ms();
}

// ---------------------------------------------------------------------------
// Windows

HostWindow* host_window_create(const HostWindowDesc& desc) {
    if (!g_ops)
        return nullptr;
    // Works on a corrected copy: a null title becomes "", an unregistered owner is dropped and
    // both sizes become at least 1.
    HostWindowDesc d = desc;
    if (!d.title)
        d.title = "";
    if (d.owner && !host_window_registered(d.owner))
        d.owner = nullptr;
    d.width = std::max(1, d.width);
    d.height = std::max(1, d.height);
    HostWindow* w = new HostWindow;
    w->x = d.x;
    w->y = d.y;
    w->width = d.width;
    w->height = d.height;
    w->owner = d.owner;
    w->topmost = d.topmost;
    w->title = d.title;
    // Registered before the back end is called, so that a lookup made during creation finds the
    // window. The pop_back on failure relies on w still being the last entry.
    g_windows.push_back(w);
    if (!g_ops->window_create(w, d)) {
        g_windows.pop_back();
        delete w;
        return nullptr;
    }
    return w;
}

void host_window_destroy(HostWindow* w) {
    if (!live(w))
        return;
    // Released first, while w still counts as live; otherwise g_capture would keep pointing at the
    // deleted window.
    if (g_capture == w)
        host_window_capture(nullptr);
    // Owned windows outlive their owner and simply become ownerless.
    for (HostWindow* other : g_windows)
        if (other->owner == w)
            other->owner = nullptr;
    g_ops->window_destroy(w);
    g_windows.erase(std::find(g_windows.begin(), g_windows.end(), w));
    {
        // Events still queued for the window would name a dead pointer.
        std::lock_guard<std::mutex> lock(g_queue_mutex);
        // The events stay in the queue without a window instead of being removed, so their order
        // and number do not change.
        for (Queued& q : g_queue)
            if (q.event.window == w)
                q.event.window = nullptr;
        // A new window may get the same address, and its first press must not pair with one made
        // in the old window.
        if (g_click.window == w)
            g_click = ClickMemory{};
    }
    delete w;
}

bool host_window_is_live(const HostWindow* w) { return live(w); }

void host_window_set_user(HostWindow* w, void* user) {
    if (live(w))
        w->user = user;
}

void* host_window_user(const HostWindow* w) { return live(w) ? w->user : nullptr; }

// In this group a dead or null window gives false before the back end is reached.
bool host_window_show(HostWindow* w, bool show) { return live(w) && g_ops->window_show(w, show); }
bool host_window_raise(HostWindow* w) { return live(w) && g_ops->window_raise(w); }
bool host_window_minimize(HostWindow* w) { return live(w) && g_ops->window_minimize(w); }
bool host_window_restore(HostWindow* w) { return live(w) && g_ops->window_restore(w); }
bool host_window_is_visible(const HostWindow* w) { return live(w) && g_ops->window_is_visible(w); }
bool host_window_is_minimized(const HostWindow* w) { return live(w) && g_ops->window_is_minimized(w); }
bool host_window_move(HostWindow* w, int x, int y) { return live(w) && g_ops->window_move(w, x, y); }

bool host_window_resize(HostWindow* w, int width, int height) {
    // Sizes below 1 are raised: 0 x -5 becomes 1 x 1.
    return live(w) && g_ops->window_resize(w, std::max(1, width), std::max(1, height));
}

bool host_window_rect(const HostWindow* w, int* xywh) {
    if (!live(w) || !xywh)
        return false;
    return g_ops->window_rect(w, xywh);
}

bool host_window_set_title(HostWindow* w, const char* title) {
    if (!live(w))
        return false;
    // Titles are set after every edit; the desktop hears only of changes.
    if (w->title == (title ? title : ""))
        return true;
    w->title = title ? title : "";
    return g_ops->window_set_title(w, w->title.c_str());
}

// The pointer belongs to the window: it holds until the title changes or the window is destroyed.
const char* host_window_title(const HostWindow* w) { return live(w) ? w->title.c_str() : ""; }

bool host_window_capture(HostWindow* w) {
    if (!g_ops)
        return false;
    if (w && !live(w))
        return false;
    // host_event_poll reroutes pointer events by g_capture alone; the back end's answer only goes
    // back to the caller.
    g_capture = w;
    return g_ops->window_capture(w);
}

HostWindow* host_window_captured() { return g_capture; }
HostWindow* host_window_focused() { return g_ops ? g_ops->window_focused() : nullptr; }

bool host_window_present(HostWindow* w, const uint32_t* pixels, int width, int height, int pitch_pixels,
                         const int* rects_xywh, int rect_count) {
    // A pitch below the width would make the rows overlap.
    if (!live(w) || !pixels || width <= 0 || height <= 0 || pitch_pixels < width)
        return false;
    if (rect_count < 0)
        return false;
    // Null rectangles and a count of 0 both reach the back end as the pair null and 0, so it never
    // sees a count without an array.
    return g_ops->present(w, pixels, width, height, pitch_pixels, rect_count ? rects_xywh : nullptr,
                          rects_xywh ? rect_count : 0);
}

// ---------------------------------------------------------------------------
// Cursor, monitors, metrics

bool host_cursor_set(int shape) {
    if (!g_ops || shape < 0 || shape >= HOST_CURSOR_COUNT)
        return false;
    return g_ops->cursor_set(shape);
}

int host_cursor_show(bool show) { return g_ops ? g_ops->cursor_show(show) : 0; }

bool host_cursor_position(int* x, int* y) {
    // Either pointer may be null. Without a back end, zeros are written and the result is false.
    int ax = 0, ay = 0;
    bool ok = g_ops && g_ops->cursor_position(&ax, &ay);
    if (x)
        *x = ax;
    if (y)
        *y = ay;
    return ok;
}

int host_monitor_count() { return g_ops ? g_ops->monitor_count() : 0; }

bool host_monitor_get(int index, HostMonitor* out) {
    if (!g_ops || !out || index < 0 || index >= g_ops->monitor_count())
        return false;
    return g_ops->monitor_get(index, out);
}

float host_display_dpi() {
    // The environment is asked first, so the override also applies before a back end has started.
    float o = host_dpi_override();
    if (o > 0)
        return o;
    return g_ops ? g_ops->dpi() : 96.0f;
}

uint32_t host_double_click_time_ms() { return g_dbl_time.load(); }
int host_double_click_size() { return g_dbl_size.load(); }

void host_set_double_click(uint32_t time_ms, int size_pixels) {
    g_dbl_time.store(time_ms);
    // A negative size becomes 0, which pairs only presses on the very same pixel. A time of 0
    // turns pairing off, as no difference is below it.
    g_dbl_size.store(std::max(0, size_pixels));
}

unsigned host_modifier_state() { return g_ops ? g_ops->modifiers() : 0u; }

// ---------------------------------------------------------------------------
// Clipboard

bool host_clipboard_set_text(const char* text, size_t length) {
    if (!g_ops)
        return false;
    if (!text)
        length = 0;
    // The first pass only measures, the second writes. UTF-8 can be longer than the input: the two
    // bytes of "Aé" need three, so the buffer has four with the terminator, which the resize then
    // cuts off.
    size_t need = host_cp1252_to_utf8(text, length, nullptr, 0);
    std::string utf8(need + 1, '\0');
    host_cp1252_to_utf8(text, length, utf8.data(), utf8.size());
    utf8.resize(need);
    return g_ops->clipboard_set_utf8(utf8);
}

namespace {
int g_clipboard_ceiling_ms = 0;
}  // namespace
void host_clipboard_set_ceiling_ms(int ms) { g_clipboard_ceiling_ms = ms > 0 ? ms : 0; }

// A value set by the program wins over the environment, and that over the 10000 ms default. Text
// that is no positive number counts as unset.
int host_clipboard_ceiling_ms() {
    if (g_clipboard_ceiling_ms > 0)
        return g_clipboard_ceiling_ms;
    const char* test = std::getenv("KORVO_TEST_CLIPBOARD_MS");
    const int ms = test ? std::atoi(test) : 0;
    return ms > 0 ? ms : 10000;
}

int host_clipboard_read(std::string& out, size_t* replaced) {
    out.clear();
    if (replaced)
        *replaced = 0;
    int stop = HOST_CLIPBOARD_WHOLE;
    // Covers both the read and the conversion, so running out of memory in either becomes a stop
    // code instead of an exception for the caller.
    try {
        const std::string utf8 = g_ops ? g_ops->clipboard_get_utf8(&stop) : std::string();
        const size_t n = host_utf8_to_cp1252(utf8.data(), utf8.size(), nullptr, 0);
        out.resize(n + 1);
        host_utf8_to_cp1252(utf8.data(), utf8.size(), out.data(), out.size(), replaced);
        out.resize(n);
    } catch (const std::bad_alloc&) {
        stop = HOST_CLIPBOARD_OUT_OF_MEMORY;
    }
    // Swapping gives the memory back as well; clear() may keep the capacity of a large text.
    if (stop != HOST_CLIPBOARD_WHOLE)
        std::string().swap(out);
    return stop;
}

size_t host_clipboard_get_text(char* buffer, size_t capacity) {
    std::string text;
    // Each call reads the clipboard anew, so the length may differ between a call that asks for it
    // and the one that fetches the text.
    host_clipboard_read(text, nullptr);
    if (buffer && capacity > 0) {
        // With "Hello" and a capacity of 4 the buffer gets "Hel" and a NUL, while the result is
        // still 5, which tells the caller that the text was cut.
        const size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return text.size();
}

// ---------------------------------------------------------------------------
// Tray

bool host_tray_set(const HostTrayEntry* entries, int count) {
    // A count of 0 is accepted, with or without an array.
    if (!g_ops || count < 0 || (count > 0 && !entries))
        return false;
    return g_ops->tray_set(entries, count);
}

void host_tray_remove() {
    if (g_ops)
        g_ops->tray_remove();
}

bool host_tray_active() {
    const HostTrayEntry* e = nullptr;
    return g_backend == HOST_BACKEND_HEADLESS && host_headless_tray_entries(&e) > 0;
}

// ---------------------------------------------------------------------------
// Events

void host_event_post(const HostEvent& e) {
    // Queued before the wake, so that the woken thread finds the event.
    host_queue_push(e);
    if (g_ops)
        g_ops->wake();
}

// Counts calls of host_event_wake only; the wakes made by posting go straight to the back end.
std::atomic<int> g_wake_calls{0};

void host_event_wake() {
    g_wake_calls.fetch_add(1, std::memory_order_relaxed);
    if (g_ops)
        g_ops->wake();
}

int host_event_wake_calls() { return g_wake_calls.load(std::memory_order_relaxed); }

void host_event_post_front(const HostEvent* events, size_t count) {
    if (!events || count == 0)
        return;
    // The new head is built before the lock is taken. The waiting events are then moved in behind
    // it and the queues swapped: A, B put before C, D gives A, B, C, D. Times stay as given.
    std::deque<Queued> front;
    for (size_t i = 0; i < count; i++) {
        Queued q;
        q.event = events[i];
        if (events[i].data && events[i].size)
            q.data.assign(events[i].data, events[i].size);
        q.event.data = nullptr;
        front.push_back(std::move(q));
    }
    {
        std::lock_guard<std::mutex> lock(g_queue_mutex);
        for (Queued& q : g_queue)
            front.push_back(std::move(q));
        g_queue.swap(front);
    }
    if (g_ops)
        g_ops->wake();
}

void host_event_set_extra_source(HostEventSourceFn fn) { g_extra_source = fn; }

bool host_event_poll(HostEvent* out) {
    if (!out)
        return false;
    // A quit goes ahead of everything queued. Several signals before one poll make a single event,
    // and if the display was lost too, that one event carries value 1.
    if (g_signal_quit || g_display_lost) {
        g_signal_quit = 0;
        *out = HostEvent{};
        out->type = HOST_EVENT_QUIT;
        out->value = g_display_lost.exchange(0) ? 1 : 0;
        out->time_ms = host_native_time_ms();
        return true;
    }
    if (g_ops)
        g_ops->pump();
    // Emptied completely on each poll. host_queue_push copies the bytes, so the source's buffer
    // need only last until it is asked again.
    if (g_extra_source) {
        HostEvent extra;
        while (g_extra_source(&extra))
            host_queue_push(extra);
    }
    // Taken only now because host_queue_push locks the same non-recursive mutex; holding it during
    // the loop above would deadlock.
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    if (g_queue.empty())
        return false;
    Queued q = std::move(g_queue.front());
    g_queue.pop_front();
    g_polled_data = std::move(q.data);
    *out = q.event;
    if (!g_polled_data.empty()) {
        // Set after the move into g_polled_data, because moving a short string changes the address
        // of its bytes.
        out->data = g_polled_data.data();
        out->size = g_polled_data.size();
    } else {
        out->data = nullptr;
        out->size = 0;
    }
    // While the pointer is captured, what it does over any of the program's
    // windows belongs to the capturing window (positions are the desktop's,
    // so they stay as they are).
    if (g_capture && is_pointer_event(out->type) && (!out->window || live(out->window)))
        out->window = g_capture;
    return true;
}

bool host_event_pending() {
    if (g_signal_quit || g_display_lost)
        return true;
    // Lets the back end collect its native events first, so that they count as pending. Nothing is
    // taken from the queue.
    if (g_ops)
        g_ops->pump();
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    return !g_queue.empty();
}

void host_event_wait(int timeout_ms) {
    if (timeout_ms <= 0 || host_event_pending())
        return;
    if (g_ops) {
        g_ops->wait(timeout_ms);
    } else {
        // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
        // A caught signal ends this sleep early.
        timespec ts{timeout_ms / 1000, long(timeout_ms % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
}
