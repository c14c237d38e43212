// Native windows, display settings, cursors, the tray icon and the window
// procedure that turns native input into toolkit events.
#include "platform/shell/native_window.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/error.h"
#include "foundation/os/threads.h"
#include "host/keys.h"
#include "platform/shell/keycode.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace {

// Owns the records: shell_native_record adds them and shell_native_forget deletes them. Being in
// this list is what makes a NATIVEWINDOW pointer valid, so code given one from outside looks it up
// here before reading through it.
std::vector<NATIVEWINDOW*> g_natives;  // live records
// The first window made while there is no main one. It owns the windows created after it and
// becomes null when its record is forgotten; the next window created then takes its place.
NATIVEWINDOW* g_main_native = nullptr;

// Device pixels are toolkit units times this factor; sizes are also multiplied by g_scale_x and
// g_scale_y, positions of windows are not.
float g_dpi_scale = 1.0f;
float g_scale_x = 1.0f, g_scale_y = 1.0f;
// The low two bits count quarter turns; bit 4 mirrors vertically and bit 8 horizontally.
uint32_t g_orientation = 0;
// Moves and buttons are posted only while this is exactly 1; wheel events ignore it.
int g_pointer_input = 1;
int g_topmost = 0;

// Index 0 to 7 of the cursor in force; mouse_event applies it again after each mouse event.
int g_cursor_index = 0;
bool g_cursors_loaded = false;

// Time and toolkit position of the last left press that was posted, double clicks included.
struct ClickMemory {
    uint32_t time = 0;
    int x = 0, y = 0;
};
ClickMemory g_click;
// Held modifiers: 1 Shift, 2 Control, 4 Alt, the same values as their key codes.
unsigned g_mod_flags = 0;

TrayCallback g_tray_callback = nullptr;

bool g_quit_posted = false;
int g_exit_code = 0;

// The path of the first dropped file, handed to the toolkit by pointer.
char g_drop_path[16384];

// The list search must come first: `w` may point at a deleted record, and the search compares only
// the pointer, so w->handle is read just for a record that still exists. The host check then
// catches a record whose window is already gone.
bool live(const NATIVEWINDOW* w) {
    return w && std::find(g_natives.begin(), g_natives.end(), w) != g_natives.end() && host_window_is_live(w->handle);
}

// True for one or three quarter turns, when width and height trade places.
bool quarter_turn() {
    uint32_t r = g_orientation & 3u;
    return r == 1 || r == 3;
}

// Without a hook the event is dropped and the result is 0.
intptr_t post(int event, intptr_t p1, intptr_t p2) {
    ShellHooks& h = shell_hooks();
    return h.gui_post_event ? h.gui_post_event(event, p1, p2) : 0;
}

// Desktop device pixels to toolkit units, through the orientation mapping.
void pointer_position(const HostEvent& e, NATIVEWINDOW* nw, int* out_x, int* out_y) {
    float cx = float(e.x), cy = float(e.y);
    uint32_t rot = g_orientation & 3u;
    uint32_t mirror = g_orientation;
    // A turn is built from mirroring and an axis swap: one quarter flips y, two flip both axes,
    // three flip x. XOR lets a mirror bit already set in the word cancel the flip.
    if (rot == 1)
        mirror ^= 4u;
    else if (rot == 2)
        mirror ^= 12u;
    else if (rot == 3)
        mirror ^= 8u;
    float xp = cx, yp = cy;
    if (mirror & 12u) {
        int r[4] = {0, 0, 0, 0};
        if (nw)
            host_window_rect(nw->handle, r);
        // r holds x, y, width, height, so r[1] + r[3] is the bottom edge. With one quarter turn
        // and an 800 by 600 window at 0,0, the point (100, 50) becomes y = 600 - 50 = 550, and the
        // swap below makes it (550, 100) before scaling.
        if (mirror & 4u)
            yp = float(r[1] + r[3]) - cy;
        if (mirror & 8u)
            xp = float(r[0] + r[2]) - cx;
    }
    if (rot == 1 || rot == 3)
        std::swap(xp, yp);
    *out_x = int(std::trunc(xp / g_scale_x / g_dpi_scale));
    *out_y = int(std::trunc(yp / g_scale_y / g_dpi_scale));
}

// The result serves both as a flag in g_mod_flags and as the key code; 0 means the key is not a
// modifier.
unsigned modifier_bit(int vk) {
    switch (vk) {
        case HVK_SHIFT: return 1u;
        case HVK_CONTROL: return 2u;
        case HVK_MENU: return 4u;
        default: return 0u;
    }
}

// Works out the toolkit event for a native mouse event, posts it with the converted position and
// remembers left presses. A button without a mapping leaves `event` at 0, so nothing is posted.
intptr_t mouse_event(const HostEvent& e, NATIVEWINDOW* nw) {
    int x = 0, y = 0;
    pointer_position(e, nw, &x, &y);
    int event = 0;
    bool left_press = false;
    switch (e.type) {
        case HOST_EVENT_MOUSE_MOVE: event = EVENT_POINTER_MOVE; break;
        case HOST_EVENT_BUTTON_DOWN:
            if (e.value == HOST_BUTTON_LEFT) {
                // A press at the remembered point within the double-click time
                // follows a double click: it is told apart from a fresh press.
                bool again = x == g_click.x && y == g_click.y &&
                             uint32_t(e.time_ms - g_click.time) < host_double_click_time_ms();
                event = again ? EVENT_LEFT_DOWN_AGAIN : EVENT_LEFT_DOWN;
                left_press = true;
            } else if (e.value == HOST_BUTTON_MIDDLE) {
                event = EVENT_MIDDLE_DOWN;
            } else if (e.value == HOST_BUTTON_RIGHT) {
                event = EVENT_RIGHT_DOWN;
            }
            break;
        case HOST_EVENT_BUTTON_DBLCLK:
            if (e.value == HOST_BUTTON_LEFT) {
                event = EVENT_LEFT_DBLCLK;
                left_press = true;
            }
            break;
        case HOST_EVENT_BUTTON_UP:
            if (e.value == HOST_BUTTON_LEFT)
                event = EVENT_LEFT_UP;
            else if (e.value == HOST_BUTTON_MIDDLE)
                event = EVENT_MIDDLE_UP;
            else if (e.value == HOST_BUTTON_RIGHT)
                event = EVENT_RIGHT_UP;
            break;
        case HOST_EVENT_WHEEL: event = e.value > 0 ? EVENT_WHEEL_UP : EVENT_WHEEL_DOWN; break;
        case HOST_EVENT_WHEEL_SIDEWAYS: event = e.value > 0 ? EVENT_WHEEL_RIGHT : EVENT_WHEEL_LEFT; break;
        default: break;
    }
    const bool wheel = e.type == HOST_EVENT_WHEEL || e.type == HOST_EVENT_WHEEL_SIDEWAYS;
    // A press held back by this gate is not remembered either, so it cannot turn the next one into
    // EVENT_LEFT_DOWN_AGAIN. The time test above subtracts unsigned values and survives the clock
    // wrapping: 0x10 - 0xFFFFFFF0 is 32 ms.
    if (event && (wheel || g_pointer_input == 1)) {
        post(event, x, y);
        if (left_press) {
            g_click.time = e.time_ms;
            g_click.x = x;
            g_click.y = y;
        }
    }
    // Keep the toolkit's cursor choice over whatever the desktop set.
    host_cursor_set(g_cursor_index);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shell-internal state shared with start-up

bool shell_take_quit_posted() {
    // Reading clears the flag, so one quit request is reported once; the exit code stays readable.
    bool q = g_quit_posted;
    g_quit_posted = false;
    return q;
}

// Clears what input has left behind, and the pending quit with its code. Window records, scales,
// orientation and the pointer switch keep their values.
void shell_input_reset() {
    g_click = ClickMemory{};
    g_mod_flags = 0;
    g_cursor_index = 0;
    g_quit_posted = false;
    g_exit_code = 0;
}

unsigned shell_modifier_flags() { return g_mod_flags; }
void shell_set_modifier_flags(unsigned flags) { g_mod_flags = flags & 7u; }

// Makes the record and ties it to the host window in both directions: the handle is kept here, and
// the host's user pointer leads back for native_window_from_host.
NATIVEWINDOW* shell_native_record(HostWindow* handle) {
    NATIVEWINDOW* w = new NATIVEWINDOW;
    w->handle = handle;
    g_natives.push_back(w);
    host_window_set_user(handle, w);
    return w;
}

// Frees the record only. Callers destroy the GL context and the host window first, as both need
// the record or its handle. A pointer that is not in the list is ignored.
void shell_native_forget(NATIVEWINDOW* w) {
    auto it = std::find(g_natives.begin(), g_natives.end(), w);
    if (it == g_natives.end())
        return;
    g_natives.erase(it);
    if (g_main_native == w)
        g_main_native = nullptr;
    delete w;
}

void shell_native_destroy_all() {
    // Goes from the newest record back, so windows normally go before the main window that owns
    // them. Each pass removes one record, which ends the loop.
    while (!g_natives.empty()) {
        NATIVEWINDOW* w = g_natives.back();
        if (render_backend() == RENDER_BACKEND_OPENGL && shell_hooks().gl_context_destroy)
            shell_hooks().gl_context_destroy(w);
        host_window_destroy(w->handle);
        shell_native_forget(w);
    }
}

// ---------------------------------------------------------------------------
// Native windows

namespace {

// A scaled value cut to an int, held at the ends of the int range: the plain
// conversion of a float outside it is undefined, and int(2147483647.0f) is
// already outside.
int scaled_to_int(float v) {
    v = std::trunc(v);
    if (std::isnan(v))
        return 0;
    // 2147483648 is exact as a float and the next float below it, 2147483520, fits an int. The
    // lower test is strict because -2147483648 fits too.
    if (v >= 2147483648.0f)
        return INT_MAX;
    if (v < -2147483648.0f)
        return INT_MIN;
    return int(v);
}

}  // namespace

// Builds the host window hidden, then its record, then the GL context where that backend is used,
// and shows it last. A failure at any step returns null with nothing left behind.
NATIVEWINDOW* native_window_create(const char* title, int x, int y, int width, int height) {
    if (quarter_turn())
        std::swap(width, height);
    HostWindowDesc d;
    d.title = title ? title : "";
    d.x = scaled_to_int(float(x) * g_dpi_scale);
    d.y = scaled_to_int(float(y) * g_dpi_scale);
    // The inner cut comes before the DPI factor: width 101 at scale 1.5 gives 151, and at DPI 1.25
    // gives 188. Scaling in one go would give 189.
    d.width = scaled_to_int(std::trunc(float(width) * g_scale_x) * g_dpi_scale);
    d.height = scaled_to_int(std::trunc(float(height) * g_scale_y) * g_dpi_scale);
    // Read before this window can become the main one, so the first window has no owner.
    d.owner = g_main_native ? g_main_native->handle : nullptr;
    d.visible = false;  // shown below, once the record is complete
    d.topmost = g_topmost != 0;
    HostWindow* h = host_window_create(d);
    if (!h) {
        set_last_error("Unable to create a native window");
        return nullptr;
    }
    NATIVEWINDOW* w = shell_native_record(h);
    if (!g_main_native)
        g_main_native = w;
    // The record holds toolkit units after the quarter-turn swap, not device pixels: 800 by 600
    // asked for on a turned display is kept as 600 by 800.
    w->width = width;
    w->height = height;
    if (render_backend() == RENDER_BACKEND_OPENGL) {
        ShellHooks& hk = shell_hooks();
        if (!hk.gl_context_create || !hk.gl_context_create(w)) {
            // The host window must go while `h` is still ours to destroy; forgetting the record
            // also clears g_main_native if this window had just become the main one.
            host_window_destroy(h);
            shell_native_forget(w);
            return nullptr;
        }
    }
    host_window_show(h, true);
    return w;
}

void native_window_destroy(NATIVEWINDOW* window) {
    // Tests the list alone and not live(), so a record whose host window has already gone can
    // still be freed.
    if (!window || std::find(g_natives.begin(), g_natives.end(), window) == g_natives.end())
        return;
    if (render_backend() == RENDER_BACKEND_OPENGL && shell_hooks().gl_context_destroy)
        shell_hooks().gl_context_destroy(window);
    host_window_destroy(window->handle);
    shell_native_forget(window);
}

bool native_window_make_current(NATIVEWINDOW* window) {
    if (!live(window))
        return false;
    // Other backends have no context to switch, so any live window succeeds; with OpenGL a missing
    // hook is a failure.
    if (render_backend() != RENDER_BACKEND_OPENGL)
        return true;
    return shell_hooks().gl_make_current && shell_hooks().gl_make_current(window);
}

bool native_window_is_visible(NATIVEWINDOW* window) { return live(window) && host_window_is_visible(window->handle); }

bool native_window_show(NATIVEWINDOW* window, bool show) {
    return live(window) && host_window_show(window->handle, show);
}

bool native_window_minimize(NATIVEWINDOW* window) { return live(window) && host_window_minimize(window->handle); }

bool native_window_raise(NATIVEWINDOW* window) { return live(window) && host_window_raise(window->handle); }

bool native_window_move(NATIVEWINDOW* window, int x, int y) {
    return live(window) && host_window_move(window->handle, int(std::trunc(float(x) * g_dpi_scale)),
                                            int(std::trunc(float(y) * g_dpi_scale)));
}

bool native_window_resize(NATIVEWINDOW* window, int width, int height) {
    if (!live(window))
        return false;
    // Swapped as in native_window_create, so that width and height mean the same in the record
    // whichever call set them.
    if (quarter_turn())
        std::swap(width, height);
    window->width = width;
    window->height = height;
    return host_window_resize(window->handle, int(std::trunc(float(width) * g_scale_x * g_dpi_scale)),
                              int(std::trunc(float(height) * g_scale_y * g_dpi_scale)));
}

bool native_window_capture(NATIVEWINDOW* window) {
    // Null is a valid request here and goes on to the host; other windows must be live.
    if (!window)
        return host_window_capture(nullptr);
    return live(window) && host_window_capture(window->handle);
}

bool native_window_can_draw(NATIVEWINDOW*) { return true; }

bool native_window_set_title(NATIVEWINDOW* window, const char* title) {
    return live(window) && host_window_set_title(window->handle, title);
}

NATIVEWINDOW* native_window_main() { return g_main_native; }

NATIVEWINDOW* native_window_from_host(HostWindow* handle) {
    if (!handle)
        return nullptr;
    // The host's user pointer is checked against the record list before use, so a window without a
    // current record gives null.
    auto* w = static_cast<NATIVEWINDOW*>(host_window_user(handle));
    return live(w) ? w : nullptr;
}

bool native_window_screen_rect(NATIVEWINDOW* window, int* xywh) {
    return live(window) && host_window_rect(window->handle, xywh);
}

// ---------------------------------------------------------------------------
// Display settings

float display_get_dpi_scale() { return g_dpi_scale; }
// Zero, negative and NaN values all fail the comparison and become 1, because pointer positions
// and window sizes are divided by this factor.
void display_set_dpi_scale(float scale) { g_dpi_scale = scale > 0 ? scale : 1.0f; }
uint32_t display_get_orientation() { return g_orientation; }
// Affects later conversions and size calls only; existing windows are not resized here.
void display_set_orientation(uint32_t word) { g_orientation = word; }
float display_get_scale_x() { return g_scale_x; }
float display_get_scale_y() { return g_scale_y; }

void display_set_scale(float x, float y) {
    // A zero or negative scale would divide pointer positions by zero.
    g_scale_x = x > 0 ? x : 1.0f;
    g_scale_y = y > 0 ? y : 1.0f;
}

// Only the low byte counts, so 256 switches pointer input off just as 0 does.
void pointer_input_enable(int flag) { g_pointer_input = flag & 0xFF; }
// Read when a window is created; windows that already exist keep their state.
void render_set_topmost(int flag) { g_topmost = flag; }
int render_get_topmost() { return g_topmost; }

// ---------------------------------------------------------------------------
// Cursors

void cursor_table_load() {
    g_cursors_loaded = true;
    g_cursor_index = 0;
}

// Returns the previous index, or -1 when nothing changed. Asking for the current cursor also gives
// -1, so a caller that restores the old cursor later must not pass that result back as an index.
int cursor_set(int index) {
    // A negative index would read before the table.
    if (index < 0 || index > 7 || index == g_cursor_index)
        return -1;
    host_cursor_set(index);
    int previous = g_cursor_index;
    g_cursor_index = index;
    return previous;
}

int cursor_current() { return g_cursor_index; }
int cursor_show(int show) { return host_cursor_show(show != 0); }

// ---------------------------------------------------------------------------
// Tray

bool tray_icon_set(TrayCallback callback, const TrayEntry* entries, int count) {
    // Stored before the null test, so removing the icon also stops commands from reaching the old
    // callback.
    g_tray_callback = callback;
    if (!callback) {
        host_tray_remove();
        return true;
    }
    // A negative count or a missing array means an empty menu, not a failure.
    if (count < 0 || (count > 0 && !entries))
        count = 0;
    std::vector<HostTrayEntry> items;
    for (int i = 0; i < count; ++i)
        items.push_back({entries[i].text ? entries[i].text : "", entries[i].command});
    return host_tray_set(items.data(), int(items.size()));
}

bool tray_icon_set(TrayCallback callback, const TrayEntry* entries, int count, const char*) {
    return tray_icon_set(callback, entries, count);
}

// ---------------------------------------------------------------------------
// Ending

void app_quit(int exit_code) {
    // Only records the request; shell_take_quit_posted hands it on. A second call before that
    // replaces the exit code.
    g_quit_posted = true;
    g_exit_code = exit_code;
}

int app_exit_code() { return g_exit_code; }

// ---------------------------------------------------------------------------
// The window procedure

intptr_t main_window_proc(const HostEvent& e) {
    NATIVEWINDOW* nw = native_window_from_host(e.window);
    switch (e.type) {
        case HOST_EVENT_SIZE: {
            // The toolkit places its windows in its own units: the device
            // rectangle is divided by the same scales that made it.
            static int rect[4];
            // The event carries only a pointer to `rect`, which is static so that it outlives this
            // call; the next size event overwrites it. A minimized window reports 0 by 0. At DPI
            // 1.25 and scale 1, a device width of 1500 becomes 1200.
            int r[4] = {e.x, e.y, e.minimized ? 0 : e.width, e.minimized ? 0 : e.height};
            rect[0] = int(std::trunc(float(r[0]) / g_dpi_scale));
            rect[1] = int(std::trunc(float(r[1]) / g_dpi_scale));
            rect[2] = int(std::trunc(float(r[2]) / g_scale_x / g_dpi_scale));
            rect[3] = int(std::trunc(float(r[3]) / g_scale_y / g_dpi_scale));
            post(EVENT_SIZE, reinterpret_cast<intptr_t>(nw), reinterpret_cast<intptr_t>(rect));
            return 0;
        }
        case HOST_EVENT_FOCUS: post(EVENT_FOCUS, e.value ? 1 : 0, 0); return 0;
        // Closing is only announced; the window stays until someone destroys it.
        case HOST_EVENT_CLOSE: post(EVENT_CLOSE, 0, 0); return 0;
        case HOST_EVENT_PAINT: {
            ShellHooks& h = shell_hooks();
            // A forced frame repaints and presents every window from its own
            // drawing. Presenting the back buffer again afterwards would show
            // whichever window was drawn last (a dialog, in this window's
            // top-left corner): the buffer is shared by all windows.
            if (h.window_system_frame) {
                h.window_system_frame(1);
                return 0;
            }
            int r[4];
            // Used only without a frame hook: presents the whole window from its own origin, with
            // r[2] and r[3] as width and height.
            if (nw && h.render_present_window && host_window_rect(nw->handle, r))
                h.render_present_window(nw, 0, 0, r[2], r[3]);
            return 0;
        }
        case HOST_EVENT_KEY_DOWN:
        case HOST_EVENT_KEY_UP: {
            const bool down = e.type == HOST_EVENT_KEY_DOWN;
            unsigned bit = modifier_bit(e.value);
            int code;
            if (bit) {
                code = int(bit);
                // The flags change before the event is posted, so a handler that runs at once sees
                // the new state. Control down sets bit 2 and posts key code 2.
                if (down)
                    g_mod_flags |= bit;
                else
                    g_mod_flags &= ~bit;
            } else {
                code = key_code_from_vk(e.value);
            }
            post(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, code, 0);
            return 0;
        }
        // Only the low byte goes on, so character events carry 0 to 255.
        case HOST_EVENT_CHAR: post(EVENT_CHAR, e.value & 0xFF, 0); return 0;
        case HOST_EVENT_MOUSE_MOVE:
        case HOST_EVENT_BUTTON_DOWN:
        case HOST_EVENT_BUTTON_DBLCLK:
        case HOST_EVENT_BUTTON_UP:
        case HOST_EVENT_WHEEL:
        case HOST_EVENT_WHEEL_SIDEWAYS: return mouse_event(e, nw);
        case HOST_EVENT_COPYDATA: {
            // Copied data with another code is left unanswered with 0; an accepted hand-over
            // returns 1 to its sender.
            if (e.value != EVENT_HANDOVER)
                return 0;
            // The text length without its NUL; a hand-over without one is taken
            // whole (the queue keeps a terminated copy).
            size_t len = e.data ? strnlen(e.data, e.size) : 0;
            post(EVENT_HANDOVER, reinterpret_cast<intptr_t>(e.data ? e.data : ""), intptr_t(len));
            return 1;
        }
        case HOST_EVENT_DROP_FILE: {
            // One byte is kept for the NUL, so a path of 20000 bytes is cut to 16383.
            size_t len = std::min(e.size, sizeof g_drop_path - 1);
            if (e.data)
                std::memcpy(g_drop_path, e.data, len);
            g_drop_path[len] = 0;
            // Shortens the length to the first NUL, so a size that counts the terminator does not
            // add to it: "a.txt" sent as 6 bytes is posted with length 5. An empty path posts
            // nothing.
            len = strnlen(g_drop_path, len);
            if (len)
                post(EVENT_DROP_FILE, reinterpret_cast<intptr_t>(g_drop_path), intptr_t(len));
            return 0;
        }
        case HOST_EVENT_ACTIVATE_REQUEST: {
            // The request always goes to the main window, whichever window received it; a
            // minimized one is restored before it is shown and raised.
            NATIVEWINDOW* target = g_main_native;
            if (live(target)) {
                if (host_window_is_minimized(target->handle))
                    host_window_restore(target->handle);
                host_window_show(target->handle, true);
                host_window_raise(target->handle);
            }
            return 0;
        }
        case HOST_EVENT_TRAY_COMMAND:
            // Command 0 never reaches the callback, so a tray entry that should do something needs
            // a nonzero command.
            if (e.value != 0 && g_tray_callback)
                g_tray_callback(nullptr, EVENT_MENU_COMMAND, e.value, 0, 0);
            return 0;
        case HOST_EVENT_QUIT: app_quit(e.value); return 0;
        default: return 0;
    }
}
