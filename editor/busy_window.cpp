#include "editor/busy_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "editor/document.h"
#include "foundation/os/threads.h"
#include "foundation/string.h"
#include "host/native.h"
#include "platform/shell/native_window.h"
#include "runtime/device_runtime.h"
#include "toolkit/test_driver.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/progress.h"
#include "toolkit/widgets/widgets.h"

namespace {

constexpr int kWidth = 360, kHeight = 84;
// The read pass holds most of a load's work; the passes over the objects
// after it share the rest.
constexpr float kReadShare = 0.6f;
constexpr int kObjectPasses = 4;

// An event that waits for the load's end, its bytes kept.
struct Deferred {
    HostEvent event;
    std::string data;
};

struct Busy {
    int depth = 0;
    std::string what;
    uint32_t start = 0, last_frame = 0;
    bool in_frame = false, drawn = false;
    WINDOW* window = nullptr;
    float fraction = 0.0f;
    int stage = -1, done = 0, total = 0;
    int object_passes = 0;
    std::vector<Deferred> deferred;
    DeviceRuntime* runtime = nullptr;
    LoadProgressHook saved_hook = nullptr;
    intptr_t saved_user = 0;
    int after_ms = kBusyAfterMs, frame_ms = kBusyFrameMs;
    void (*frame_hook)(WINDOW*) = nullptr;
};

Busy g_busy;

void runtime_progress(int stage, int done, int total, intptr_t) { busy_progress(stage, done, total); }

void stage_line(int stage, int done, int total, string& out) {
    switch (stage) {
        case LOAD_READ: out.format("Reading windows: %d of %d", done, total); break;
        case LOAD_NOTIFY: out.format("Listing the items of %d of %d objects", done, total); break;
        case LOAD_COMPILE: out.format("Compiling expressions and scripts: %d of %d objects", done, total); break;
        case LOAD_BIND: out.assign_cstr("Binding aliases"); break;
        case LOAD_ONLOAD: out.format("Running onLoad scripts: %d of %d objects", done, total); break;
        default: out.clear(); break;
    }
}

WINDOW* make_window() {
    Busy& b = g_busy;
    WINDOW* w =
        window_create("FRAME", b.what.c_str(), 0, 0, kWidth, kHeight, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    if (!w)
        return nullptr;
    frame_set_style(w, FRAME_TITLE | FRAME_BORDER);
    window_create("STATIC", "", 10, 8, kWidth - 22, 18, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, w, kBusyLineId);
    WINDOW* bar =
        window_create("PROGRESS", "", 10, 32, kWidth - 22, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, w, kBusyBarId);
    progress_set_style(bar, PROGRESS_SHOW_NUMBER);
    // Over the middle of the editor's window, where the user looks.
    WINDOW* main = editor_document().main_frame;
    if (window_is_live(main) && window_is_live(w))
        window_move(w, main->rect.x + (main->rect.width - kWidth) / 2, main->rect.y + (main->rect.height - kHeight) / 2,
                    0);
    if (window_is_live(w))
        window_bring_to_front(w);
    return window_is_live(w) ? w : nullptr;
}

void update_window() {
    Busy& b = g_busy;
    if (!window_is_live(b.window))
        return;
    progress_set_value(window_get_child(b.window, kBusyBarId), b.fraction);
    dstring line;
    stage_line(b.stage, b.done, b.total, line);
    WINDOW* text = window_get_child(b.window, kBusyLineId);
    if (const string* old = window_get_text(text); !old || old->compare(line) != 0)
        window_set_text(text, line);
}

// What becomes of the window system's events while the load runs (see the
// header): the one rule, for the platform's events and the test link's alike.
InputFate busy_input_fate(HostEventType type) {
    switch (type) {
        case HOST_EVENT_SIZE:
        case HOST_EVENT_MOVE:
        case HOST_EVENT_PAINT:
        case HOST_EVENT_ACTIVATE_REQUEST: return INPUT_SERVE;
        case HOST_EVENT_KEY_DOWN:
        case HOST_EVENT_CHAR:
        case HOST_EVENT_MOUSE_MOVE:
        case HOST_EVENT_BUTTON_DOWN:
        case HOST_EVENT_BUTTON_DBLCLK:
        case HOST_EVENT_WHEEL:
        case HOST_EVENT_WHEEL_SIDEWAYS: return INPUT_DROP;
        default: return INPUT_HOLD;
    }
}

void take_events() {
    Busy& b = g_busy;
    const HostWindow* own = window_is_live(b.window) && b.window->native ? b.window->native->handle : nullptr;
    HostEvent e;
    while (host_event_poll(&e)) {
        // The busy window has nothing to answer: a close or a key on it is
        // not the user's word to the editor.
        if (own && e.window == own && e.type != HOST_EVENT_SIZE && e.type != HOST_EVENT_MOVE &&
            e.type != HOST_EVENT_PAINT)
            continue;
        switch (busy_input_fate(e.type)) {
            case INPUT_SERVE:
                // A window laid out anew is drawn whole at this frame.
                if (e.type == HOST_EVENT_SIZE)
                    b.drawn = false;
                main_window_proc(e);
                break;
            case INPUT_DROP: break;
            case INPUT_HOLD: {
                Deferred d{e, e.data ? std::string(e.data, e.size) : std::string()};
                d.event.data = nullptr;
                b.deferred.push_back(std::move(d));
                break;
            }
        }
    }
}

void busy_frame() {
    Busy& b = g_busy;
    b.in_frame = true;
    // The test link's input meets the same rule in this frame.
    test_driver_set_input_rule(busy_input_fate);
    if (!b.window)
        b.window = make_window();
    update_window();
    take_events();
    // The first frame draws every window as it is, so the editor's is never
    // left black or stale; later ones only the busy window, since the rest
    // is half-loaded (every page still shown, one over another) and painting
    // it over and over would lengthen the load for nothing. A repaint the
    // window system asks for is served whole (take_events), and a resize
    // makes the frame after it whole again.
    if (!b.drawn) {
        window_system_frame(0);
        b.drawn = true;
    } else {
        window_system_tick();
        window_paint_now(b.window);
    }
    test_driver_set_input_rule(nullptr);
    if (b.frame_hook)
        b.frame_hook(b.window);
    b.last_frame = time_ms();
    b.in_frame = false;
}

}  // namespace

void busy_set_timing(int after_ms, int frame_ms) {
    g_busy.after_ms = std::max(after_ms, 0);
    g_busy.frame_ms = std::max(frame_ms, 0);
}

void busy_set_frame_hook(void (*hook)(WINDOW* busy)) { g_busy.frame_hook = hook; }

WINDOW* busy_window() { return window_is_live(g_busy.window) ? g_busy.window : nullptr; }

void busy_begin(const char* what) {
    Busy& b = g_busy;
    if (b.depth++ > 0)
        return;
    b.what = what ? what : "";
    b.start = time_ms();
    b.last_frame = b.start;
    b.window = nullptr;
    b.drawn = false;
    b.fraction = 0.0f;
    b.stage = -1;
    b.done = b.total = 0;
    b.object_passes = 0;
    b.deferred.clear();
    // The preview's runtime says how far its passes are.
    b.runtime = runtime_of_window(editor_document().root);
    if (b.runtime) {
        b.saved_hook = b.runtime->hooks.load_progress;
        b.saved_user = b.runtime->hooks.load_progress_user;
        b.runtime->hooks.load_progress = runtime_progress;
        b.runtime->hooks.load_progress_user = 0;
    }
}

void busy_end() {
    Busy& b = g_busy;
    if (b.depth == 0 || --b.depth > 0)
        return;
    if (b.runtime && b.runtime->hooks.load_progress == runtime_progress) {
        b.runtime->hooks.load_progress = b.saved_hook;
        b.runtime->hooks.load_progress_user = b.saved_user;
    }
    b.runtime = nullptr;
    if (window_is_live(b.window))
        window_destroy(b.window);
    b.window = nullptr;
    // What waited is handed on in the order it came, ahead of whatever came
    // after the last busy frame: a close or a dropped file before a key
    // pressed once the load was nearly done.
    std::vector<Deferred> waiting;
    waiting.swap(b.deferred);
    std::vector<HostEvent> events;
    events.reserve(waiting.size());
    for (Deferred& d : waiting) {
        HostEvent e = d.event;
        e.data = d.data.empty() ? nullptr : d.data.data();
        e.size = d.data.size();
        events.push_back(e);
    }
    host_event_post_front(events.data(), events.size());
}

void busy_progress(int stage, int done, int total) {
    Busy& b = g_busy;
    if (b.depth == 0 || b.in_frame)
        return;
    float f = 0.0f;
    total = std::max(total, 0);
    done = std::clamp(done, 0, total);
    const float part = total > 0 ? float(done) / float(total) : 1.0f;
    if (stage == LOAD_READ) {
        f = kReadShare * part;
    } else {
        if (stage != b.stage)
            b.object_passes = std::min(b.object_passes + 1, kObjectPasses);
        const float share = (1.0f - kReadShare) / kObjectPasses;
        f = kReadShare + share * float(b.object_passes - 1) + share * part;
    }
    b.stage = stage;
    b.done = done;
    b.total = total;
    // The bar never goes back: a second read or a pass run again is work
    // still to be done, not undone.
    b.fraction = std::clamp(std::max(b.fraction, f), 0.0f, 1.0f);
    const uint32_t now = time_ms();
    if (now - b.start < uint32_t(b.after_ms))
        return;
    if (b.window && now - b.last_frame < uint32_t(b.frame_ms))
        return;
    busy_frame();
}
