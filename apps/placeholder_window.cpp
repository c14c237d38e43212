/*
 * Shows one window filled with a single flat colour and answers the shell's event and frame hooks
 * for it. Opening sets the hooks and the colour, then draws once; a resize or a forced frame fills
 * a fresh pixel buffer and presents it again. Closing destroys the window and clears both hooks.
 */
#include "apps/placeholder_window.h"

#include <vector>

#include "foundation/error.h"
#include "platform/shell/shell.h"

namespace {

NATIVEWINDOW* g_window = nullptr;
uint32_t g_colour = 0;

void present() {
    int r[4];
    // A failed query or an empty rectangle draws nothing, so the sizes are positive when they
    // become size_t below.
    if (!native_window_screen_rect(g_window, r) || r[2] <= 0 || r[3] <= 0)
        return;
    std::vector<uint32_t> pixels(size_t(r[2]) * size_t(r[3]), g_colour);
    host_window_present(g_window->handle, pixels.data(), r[2], r[3], r[2], nullptr, 0);
}

intptr_t on_event(int event, intptr_t p1, intptr_t p2) {
    switch (event) {
        case EVENT_CLOSE: app_quit(0); break;
        case EVENT_SIZE: present(); break;
        case EVENT_HANDOVER:
        case EVENT_DROP_FILE:
            // p2 bounds the print, so the text at p1 needs no closing zero.
            debug_print("%s: %.*s\n", event == EVENT_HANDOVER ? "hand-over" : "dropped", int(p2),
                        reinterpret_cast<const char*>(p1));
            break;
        default: break;
    }
    return 0;
}

void on_frame(int force) {
    if (force)
        present();
}

}  // namespace

NATIVEWINDOW* placeholder_window_open(const char* title, uint32_t colour) {
    shell_hooks().gui_post_event = on_event;
    shell_hooks().window_system_frame = on_frame;
    g_colour = colour;
    g_window = native_window_create(title, 120, 120, 640, 400);
    present();
    return g_window;
}

void placeholder_window_close() {
    native_window_destroy(g_window);
    g_window = nullptr;
    shell_hooks().gui_post_event = nullptr;
    shell_hooks().window_system_frame = nullptr;
}
