// Native top-level windows, the input event stream, cursors, monitors, DPI,
// clipboard and the tray for the rest of Korvo.
//
// Two back ends share this interface: SDL2 (borderless windows on the X
// display) and "headless", where windows are plain records that keep the last
// presented image and tests post events. host_native_init() picks headless
// only when KORVO_HEADLESS=1 asks for it.
//
// Input comes out already in the shape the platform shell expects of a
// desktop system: virtual-key numbers (host/keys.h), auto-repeat as repeated
// key downs without ups, character input as 8-bit Windows-1252 bytes, a
// double-click event for a second press within the double-click time and a
// few pixels of the first, and pointer positions in desktop device pixels.
//
// Everything here runs on the GUI thread, except host_event_post(), which any
// thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HostWindow;  // opaque; one per native top-level window

enum HostBackend {
    HOST_BACKEND_NONE = 0,
    HOST_BACKEND_HEADLESS = 1,
    HOST_BACKEND_SDL = 2,
};

// ---------------------------------------------------------------------------
// Start and stop

// Starts the native layer once: headless when KORVO_HEADLESS=1 (or any value
// but "0"), SDL otherwise. When no display opens it starts nothing and
// returns false with the reason as the host error text (host/error.h).
// Also installs the SIGINT/SIGTERM handlers that turn into HOST_EVENT_QUIT.
// Calling it again while started returns true and changes nothing.
bool host_native_init();
// Installs the SIGINT/SIGTERM handlers for the rest of the process: a
// program calls it first thing, so that a signal at any moment of its start
// is kept as a request to end (the next host_event_poll turns it into
// HOST_EVENT_QUIT) instead of ending it by the default action. Started and
// stopped native layers then leave the handlers and a pending request alone.
void host_quit_signals_hold();
// True while a caught SIGINT/SIGTERM, or the display's loss, has not yet been
// taken as HOST_EVENT_QUIT.
bool host_quit_signal_pending();
// Starts a given back end (tests); false when it cannot start.
bool host_native_init_backend(HostBackend backend);
// Destroys every remaining window and stops the back end.
void host_native_shutdown();
HostBackend host_native_backend();
bool host_native_is_headless();

// The clock behind event times and double-click pairing. Null restores the
// monotonic default. Tests install a fake.
using HostClockFn = uint32_t (*)();
void host_native_set_clock(HostClockFn now_ms);
uint32_t host_native_time_ms();

// ---------------------------------------------------------------------------
// Windows. Positions and sizes are desktop device pixels.

struct HostWindowDesc {
    const char* title = "";
    int x = 0, y = 0, width = 1, height = 1;
    HostWindow* owner = nullptr;  // stays above its owner, no taskbar entry
    bool visible = true;
    bool topmost = false;
};

HostWindow* host_window_create(const HostWindowDesc& desc);
void host_window_destroy(HostWindow* w);
// True while w is a window made by host_window_create and not yet destroyed.
bool host_window_is_live(const HostWindow* w);

void host_window_set_user(HostWindow* w, void* user);
void* host_window_user(const HostWindow* w);

bool host_window_show(HostWindow* w, bool show);  // show also raises
bool host_window_raise(HostWindow* w);
bool host_window_minimize(HostWindow* w);
bool host_window_restore(HostWindow* w);
bool host_window_is_visible(const HostWindow* w);  // shown and not minimised
bool host_window_is_minimized(const HostWindow* w);
bool host_window_move(HostWindow* w, int x, int y);
bool host_window_resize(HostWindow* w, int width, int height);
// Screen rectangle {x, y, width, height}; false for a dead window.
bool host_window_rect(const HostWindow* w, int* xywh);
bool host_window_set_title(HostWindow* w, const char* title);
// The title last set (the creation's or host_window_set_title's); "" for a
// dead window.
const char* host_window_title(const HostWindow* w);
// Routes every pointer event to w until released, whichever of the
// program's windows the pointer is over; null releases.
bool host_window_capture(HostWindow* w);
HostWindow* host_window_captured();
// The window holding the keyboard focus. When the focused window is
// destroyed or hidden the focus goes on to another shown window (SDL: the one
// that had it last before; headless: the last made), and on SDL a press in a
// window gives it the focus (unless the pointer is captured), with or
// without a window manager.
HostWindow* host_window_focused();

// Copies the given rectangles {x, y, w, h} of a 0xAARRGGBB image into the
// window (rect_count 0 or rects null: the whole image). Rectangles are cut to
// the image and the window. pitch_pixels is the image's row stride.
bool host_window_present(HostWindow* w, const uint32_t* pixels, int width, int height, int pitch_pixels,
                         const int* rects_xywh, int rect_count);

// ---------------------------------------------------------------------------
// Cursor, monitors, DPI, double-click metrics

enum HostCursor {
    HOST_CURSOR_ARROW = 0,
    HOST_CURSOR_IBEAM = 1,
    HOST_CURSOR_SIZE_WE = 2,
    HOST_CURSOR_SIZE_NS = 3,
    HOST_CURSOR_SIZE_ALL = 4,
    HOST_CURSOR_SIZE_NWSE = 5,
    HOST_CURSOR_SIZE_NESW = 6,
    HOST_CURSOR_HAND = 7,
    HOST_CURSOR_COUNT = 8,
};
bool host_cursor_set(int shape);  // false for a shape outside 0..7
int host_cursor_current();
// Shows or hides the pointer through a display count that starts at 0: each
// show adds one, each hide takes one away, and the pointer is visible while
// the count is 0 or more. Returns the new count.
int host_cursor_show(bool show);
// Pointer position in desktop device pixels.
bool host_cursor_position(int* x, int* y);

struct HostMonitor {
    int bounds[4];     // x, y, width, height
    int work_area[4];  // the part not covered by panels
};
int host_monitor_count();
bool host_monitor_get(int index, HostMonitor* out);
// Logical dots per inch of the desktop (96 when unknown). KORVO_DPI overrides.
float host_display_dpi();

uint32_t host_double_click_time_ms();  // 500 by default
int host_double_click_size();          // 4: a 4 x 4 pixel box around the first press
void host_set_double_click(uint32_t time_ms, int size_pixels);

// ---------------------------------------------------------------------------
// Keyboard state

enum HostModifier : unsigned {
    HOST_MOD_SHIFT = 1,
    HOST_MOD_CONTROL = 2,
    HOST_MOD_ALT = 4,
};
// Shift, Control and Alt as they are now (bits above). AltGr is reported as
// Control plus Alt, as the desktop API the shell expects reports it.
unsigned host_modifier_state();

// ---------------------------------------------------------------------------
// Clipboard: text in and out as 8-bit Windows-1252, converted at this border.

bool host_clipboard_set_text(const char* text, size_t length);

// What stopped a read of another program's clipboard text short of the whole
// text; nothing of such a text is handed out.
enum HostClipboardStop {
    HOST_CLIPBOARD_WHOLE = 0,          // read whole (or no text offered)
    HOST_CLIPBOARD_TOO_LARGE = 1,      // over kHostClipboardMostBytes
    HOST_CLIPBOARD_OWNER_GONE = 2,     // the owner closed during the transfer
    HOST_CLIPBOARD_TIMED_OUT = 3,      // not whole within the read's bound
    HOST_CLIPBOARD_CHANGED = 4,        // a part of another type than the text
    HOST_CLIPBOARD_QUIT = 5,           // the program was asked to end meanwhile
    HOST_CLIPBOARD_OUT_OF_MEMORY = 6,  // the text did not fit into memory
};
// The most of a text read: twice the largest project the editor holds, so
// that an owner handing over part after part cannot fill the memory.
constexpr size_t kHostClipboardMostBytes = size_t(256) << 20;

// The clipboard text, read once, as Windows-1252 into `out` (empty when there
// is none). Returns a HostClipboardStop (`out` empty unless whole); with
// `replaced`, the count of characters that Windows-1252 cannot hold, each
// given as '?'. While another program's text is awaited the pointer shows
// that the program is busy, and a quit signal ends the wait.
int host_clipboard_read(std::string& out, size_t* replaced);
// host_clipboard_read into a buffer: copies up to capacity-1 bytes and a
// NUL; returns the full length of the clipboard text (0 when empty or not
// read whole). buffer may be null to ask the length.
size_t host_clipboard_get_text(char* buffer, size_t capacity);
// The bound on a whole read of another program's text (10 s; the
// environment's KORVO_TEST_CLIPBOARD_MS when set, for whole-program tests);
// 0 puts the default back. A test seam.
void host_clipboard_set_ceiling_ms(int ms);
int host_clipboard_ceiling_ms();

// ---------------------------------------------------------------------------
// Notification-area icon. Entries are shown as a menu; a chosen entry comes
// back as HOST_EVENT_TRAY_COMMAND with its command id. Returns false when the
// desktop has no notification area (the caller then shows a window instead).

struct HostTrayEntry {
    const char* text;
    int command;
};
bool host_tray_set(const HostTrayEntry* entries, int count);
void host_tray_remove();
bool host_tray_active();

// ---------------------------------------------------------------------------
// Events

enum HostEventType {
    HOST_EVENT_NONE = 0,
    HOST_EVENT_QUIT,              // SIGINT / SIGTERM (value 0), the display lost (value 1): value = exit code
    HOST_EVENT_SIZE,              // x, y, width, height = screen rect; minimized = 1 when iconified
    HOST_EVENT_MOVE,              // x, y = new screen position
    HOST_EVENT_FOCUS,             // the program's keyboard focus: value 1 gained, 0 lost to no window of it
    HOST_EVENT_CLOSE,             // the user asks to close the window
    HOST_EVENT_PAINT,             // the window's contents were lost and must be presented again
    HOST_EVENT_KEY_DOWN,          // value = virtual key, repeat = 1 for an auto-repeat
    HOST_EVENT_KEY_UP,            // value = virtual key
    HOST_EVENT_CHAR,              // value = 8-bit character 1..255
    HOST_EVENT_MOUSE_MOVE,        // x, y
    HOST_EVENT_BUTTON_DOWN,       // value = HOST_BUTTON_*, x, y
    HOST_EVENT_BUTTON_DBLCLK,     // value = HOST_BUTTON_*, x, y (made by the pairing, not posted)
    HOST_EVENT_BUTTON_UP,         // value = HOST_BUTTON_*, x, y
    HOST_EVENT_WHEEL,             // value = delta, 120 per notch, positive away from the user; x, y
    HOST_EVENT_DROP_FILE,         // data/size = one dropped path (bytes as given)
    HOST_EVENT_COPYDATA,          // value = tag, data/size = bytes handed over by another instance
    HOST_EVENT_ACTIVATE_REQUEST,  // another start of this program asks to be brought forward
    HOST_EVENT_TRAY_COMMAND,      // value = command id of the chosen tray menu entry
    HOST_EVENT_WHEEL_SIDEWAYS,    // value = delta, 120 per notch, positive to the right; x, y
};

enum HostButton {
    HOST_BUTTON_LEFT = 1,
    HOST_BUTTON_MIDDLE = 2,
    HOST_BUTTON_RIGHT = 3,
    HOST_BUTTON_X1 = 4,
    HOST_BUTTON_X2 = 5,
};

struct HostEvent {
    HostEventType type = HOST_EVENT_NONE;
    HostWindow* window = nullptr;
    uint32_t time_ms = 0;  // 0 when posted: stamped with the host clock
    int value = 0;         // key, character, button, wheel delta, tag, command
    int repeat = 0;
    int minimized = 0;
    int x = 0, y = 0, width = 0, height = 0;
    unsigned mods = 0;  // host_modifier_state() when the event was made
    // Bytes of a drop or hand-over. Posting copies them; the polled pointer
    // stays valid until the next host_event_poll.
    const char* data = nullptr;
    size_t size = 0;
};

// Takes the next event; false when none is waiting.
bool host_event_poll(HostEvent* out);
bool host_event_pending();
// Waits until an event is waiting or the time has passed; kHostWaitForever
// (INT_MAX): until an event or a wake, however long.
constexpr int kHostWaitForever = 0x7FFFFFFF;
void host_event_wait(int timeout_ms);
// Ends a host_event_wait in progress (or the next one) at once; any thread.
void host_event_wake();
// Tests: how many times host_event_wake was called so far.
int host_event_wake_calls();
// A long wait of the main loop: host_event_wait that also ends at once when
// one of `fds` turns readable (sockets the program reads each turn), a
// second start knocks with a hand-over, or a quit signal is caught. A thread
// watches them during the wait only. Main thread.
void host_event_wait_watching(int timeout_ms, const int* fds, int count);
// Tests: how many descriptors the wait under way watches (0 outside one), and
// how many waits a descriptor or a signal ended so far.
int host_event_watched_count();
int host_event_watch_wakes();
// Appends an event to the queue (either back end, any thread). Button downs
// go through the double-click pairing like native ones. data is copied.
void host_event_post(const HostEvent& e);
// Puts events that were taken back at the head of the queue, in the order
// given, ahead of everything that came after them: what a caller held for a
// while is handed on in the order it came (either back end, any thread).
// They were paired as clicks when first posted and are not again. data is
// copied.
void host_event_post_front(const HostEvent* events, size_t count);

// A source of extra events polled with the native queue (the single-instance
// listener uses it). Returns true when it filled *out.
using HostEventSourceFn = bool (*)(HostEvent* out);
void host_event_set_extra_source(HostEventSourceFn fn);

// ---------------------------------------------------------------------------
// Headless back end only: what tests look at and steer.

// The window's last presented image (0xAARRGGBB, width x height of the
// window, tightly packed); false for a dead window or another back end.
bool host_headless_image(const HostWindow* w, const uint32_t** pixels, int* width, int* height);
int host_headless_present_count(const HostWindow* w);
void host_headless_set_modifiers(unsigned mods);
void host_headless_set_cursor_position(int x, int y);
// Replaces the monitor list (null: one 1920 x 1080 monitor at 0, 0;
// count 0: no monitor at all).
void host_headless_set_monitors(const HostMonitor* monitors, int count);
void host_headless_set_dpi(float dpi);
// The tray entries last set (count 0 when removed).
int host_headless_tray_entries(const HostTrayEntry** entries);
