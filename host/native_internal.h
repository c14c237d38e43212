// Shared between the native back ends (host/ only).
#pragma once

#include <string>
#include <vector>

#include "host/native.h"

struct HostWindow {
    void* user = nullptr;
    int x = 0, y = 0, width = 1, height = 1;
    bool visible = false;
    bool minimized = false;
    bool topmost = false;
    HostWindow* owner = nullptr;
    std::string title;
    // Headless: the last presented image, width x height of the window.
    std::vector<uint32_t> image;
    int image_width = 0, image_height = 0;
    int presents = 0;
    // SDL: the SDL_Window.
    void* native = nullptr;
};

// What a back end supplies. Window pointers handed in are always live.
struct HostBackendOps {
    bool (*start)();
    void (*stop)();
    bool (*window_create)(HostWindow* w, const HostWindowDesc& desc);
    void (*window_destroy)(HostWindow* w);
    bool (*window_show)(HostWindow* w, bool show);
    bool (*window_raise)(HostWindow* w);
    bool (*window_minimize)(HostWindow* w);
    bool (*window_restore)(HostWindow* w);
    bool (*window_is_visible)(const HostWindow* w);
    bool (*window_is_minimized)(const HostWindow* w);
    bool (*window_move)(HostWindow* w, int x, int y);
    bool (*window_resize)(HostWindow* w, int width, int height);
    bool (*window_rect)(const HostWindow* w, int* xywh);
    bool (*window_set_title)(HostWindow* w, const char* title);
    bool (*window_capture)(HostWindow* w);  // null releases
    HostWindow* (*window_focused)();
    bool (*present)(HostWindow* w, const uint32_t* pixels, int width, int height, int pitch, const int* rects,
                    int count);
    bool (*cursor_set)(int shape);
    int (*cursor_show)(bool show);
    bool (*cursor_position)(int* x, int* y);
    int (*monitor_count)();
    bool (*monitor_get)(int index, HostMonitor* out);
    float (*dpi)();
    unsigned (*modifiers)();
    bool (*clipboard_set_utf8)(const std::string& utf8);
    // The clipboard text, read once; `stop` a HostClipboardStop, set when
    // not whole.
    std::string (*clipboard_get_utf8)(int* stop);
    bool (*tray_set)(const HostTrayEntry* entries, int count);
    void (*tray_remove)();
    // Moves waiting native input into the shared queue.
    void (*pump)();
    // Waits for native input or a wake-up, at most timeout_ms.
    void (*wait)(int timeout_ms);
    // Ends a wait from another thread.
    void (*wake)();
};

const HostBackendOps* host_headless_ops();
const HostBackendOps* host_sdl_ops();

// The shared queue. push applies the double-click pairing to button downs
// and stamps a zero time. Thread-safe.
void host_queue_push(const HostEvent& e);
// Headless: keeps the pointer position and the modifier keys in step with
// posted input, as a real desktop would.
void host_headless_note_event(const HostEvent& e);
// Windows registry.
bool host_window_registered(const HostWindow* w);
// Parses KORVO_DPI; 0 when unset or unusable.
float host_dpi_override();

// The single-instance listener's descriptors (the socket and the hand-overs
// under way), appended for a long wait to watch. Main thread.
void host_instance_watch_fds(std::vector<int>* out);
// The watcher of long waits: a quit signal's knock (async-signal-safe), and
// its end at shutdown.
void host_event_watch_signal();
// The display's connection was lost (the X handlers): the next poll hands
// out HOST_EVENT_QUIT with exit code 1. Safe on any thread.
void host_quit_display_lost();
void host_event_watch_stop();
