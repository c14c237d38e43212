// A notification-area icon with a menu, for programs that live there (Korvo
// Daemon). On an X display it is an XEmbed tray icon docked in the running
// tray manager (the freedesktop system-tray protocol); a chosen menu entry
// comes back as HOST_EVENT_TRAY_COMMAND with the entry's command id. Where no
// tray manager runs, or headless, nothing is shown and the call says so, so
// the program opens a window instead. The state is recorded for tests.
//
// Call from the GUI thread. The icon keeps its own display connection and a
// thread that serves it; nothing here touches the windows of the native layer.
#pragma once

#include <cstdint>

#include "host/native.h"

constexpr int HOST_TRAY_MAX_ENTRIES = 8;

enum HostTrayIconMode : int {
    HOST_TRAY_ICON_NONE = 0,      // nothing shown
    HOST_TRAY_ICON_RECORDED = 1,  // headless or no display: entries recorded only
    HOST_TRAY_ICON_XEMBED = 2,    // docked in a tray manager
};

struct HostTrayIconState {
    int mode = HOST_TRAY_ICON_NONE;
    int entry_count = 0;
    char texts[HOST_TRAY_MAX_ENTRIES][64] = {};
    int commands[HOST_TRAY_MAX_ENTRIES] = {};
    int icon_width = 0;  // the image given (pixels)
    int icon_height = 0;
    unsigned long icon_window = 0;  // X window of the icon (XEMBED only)
    unsigned long manager = 0;      // X window of the tray manager (XEMBED only)
    int menu_open = 0;
    int commands_posted = 0;  // menu choices posted as events
};

// Shows (or replaces) the icon with its menu entries (at most 8, texts cut
// at 63 bytes) and an 0xAARRGGBB image (may be null: a plain square).
// True only when a tray manager took the icon.
bool host_tray_icon_show(const HostTrayEntry* entries, int count, const uint32_t* argb, int width, int height);
// Removes the icon (and its menu); the state returns to NONE.
void host_tray_icon_hide();
void host_tray_icon_state(HostTrayIconState* out);

// Tests: how long show waits for the tray manager's answer (default 1000 ms).
void host_tray_icon_set_dock_timeout(int milliseconds);
// Tests: posts the menu entry `index` as if the user had chosen it; false
// when there is no such entry or no icon.
bool host_tray_icon_choose(int index);
