// Native top-level windows of the toolkit, the window procedure that turns
// native input into toolkit events, cursors, display settings, the tray icon
// and the request to end the program.
#pragma once

#include <cstdint>

#include "host/native.h"

// One native top-level window (one per top-level toolkit window, plus the
// hidden window). The host window keeps a pointer back to this record as its
// user word.
struct NATIVEWINDOW {
    HostWindow* handle = nullptr;
    int width = 0;  // toolkit units, swapped for a quarter or three-quarter turn
    int height = 0;
    // Owned by the OpenGL back end.
    void* device_context = nullptr;
    void* gl_context = nullptr;
    void* swap_hint = nullptr;
    void* gl_renderer = nullptr;
};

// Toolkit event numbers posted by the window procedure.
enum ShellEvent : int {
    EVENT_SIZE = 4,
    EVENT_FOCUS = 7,
    EVENT_CLOSE = 13,
    EVENT_MENU_COMMAND = 14,
    EVENT_POINTER_MOVE = 32,
    EVENT_LEFT_DOWN = 33,
    EVENT_LEFT_DBLCLK = 34,
    EVENT_LEFT_DOWN_AGAIN = 35,  // a press that follows a double click at the same point in time
    EVENT_LEFT_UP = 36,
    EVENT_MIDDLE_DOWN = 37,
    EVENT_MIDDLE_UP = 38,
    EVENT_RIGHT_DOWN = 39,
    EVENT_RIGHT_UP = 40,
    EVENT_WHEEL_DOWN = 41,
    EVENT_WHEEL_UP = 42,
    EVENT_WHEEL_LEFT = 43,
    EVENT_WHEEL_RIGHT = 44,
    EVENT_KEY_DOWN = 48,
    EVENT_KEY_UP = 49,
    EVENT_CHAR = 50,
    EVENT_HANDOVER = 512,
    EVENT_DROP_FILE = 513,
    EVENT_NATIVE_CLOSE = 1025,
};

// Native windows; a null or dead window does nothing and gives false/null.
// Positions and sizes are toolkit units (device pixels ÷ DPI scale).
NATIVEWINDOW* native_window_create(const char* title, int x, int y, int width, int height);
void native_window_destroy(NATIVEWINDOW* window);
bool native_window_make_current(NATIVEWINDOW* window);
bool native_window_is_visible(NATIVEWINDOW* window);
bool native_window_show(NATIVEWINDOW* window, bool show);
bool native_window_minimize(NATIVEWINDOW* window);
bool native_window_raise(NATIVEWINDOW* window);
bool native_window_move(NATIVEWINDOW* window, int x, int y);
bool native_window_resize(NATIVEWINDOW* window, int width, int height);
bool native_window_capture(NATIVEWINDOW* window);  // null releases
bool native_window_can_draw(NATIVEWINDOW* window);
bool native_window_set_title(NATIVEWINDOW* window, const char* title);
// The first native window made while none is recorded (owner of later ones).
NATIVEWINDOW* native_window_main();
// The NATIVEWINDOW of a host window (null when it has none).
NATIVEWINDOW* native_window_from_host(HostWindow* handle);
// Screen rectangle in device pixels; false for a null window.
bool native_window_screen_rect(NATIVEWINDOW* window, int* xywh);

// Display settings.
float display_get_dpi_scale();
void display_set_dpi_scale(float scale);  // normally set once by platform_init
uint32_t display_get_orientation();
void display_set_orientation(uint32_t word);
float display_get_scale_x();
float display_get_scale_y();
void display_set_scale(float x, float y);
void pointer_input_enable(int flag);
void render_set_topmost(int flag);
int render_get_topmost();

// Cursors: index 0 arrow, 1 I-beam, 2 size west-east, 3 size north-south,
// 4 size all, 5 size NW-SE, 6 size NE-SW, 7 hand. Returns the previous
// index, or -1 when nothing changed (the current index, negative, above 7).
int cursor_set(int index);
int cursor_current();
int cursor_show(int show);
void cursor_table_load();

// Tray icon. Each entry is {text, unused word, command id}. The callback gets
// (no window, message 14, command id, 0, 0) when an entry is chosen; a null
// callback removes the icon. Returns false when there is no notification area.
struct WINDOW;
using TrayCallback = intptr_t (*)(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
struct TrayEntry {
    const char* text;
    intptr_t unused;
    int command;
};
bool tray_icon_set(TrayCallback callback, const TrayEntry* entries, int count);
// Overload with the icon name later callers pass; the name is not used.
bool tray_icon_set(TrayCallback callback, const TrayEntry* entries, int count, const char* icon_name);

// Asks the program to end: the next message pump sees it and the main loop
// stops. The exit code is kept for the program's own return.
void app_quit(int exit_code);
int app_exit_code();

// The window procedure: handles one native event, posting toolkit events.
// Returns what the event answers (1 for an accepted hand-over, else 0).
intptr_t main_window_proc(const HostEvent& event);

// Modifier flags shared by the window procedure and the message pump
// (bit 1 Shift, 2 Control, 4 Alt).
unsigned shell_modifier_flags();
void shell_set_modifier_flags(unsigned flags);
// Clears the click memory, the modifier flags and the cursor index (tests).
void shell_input_reset();
