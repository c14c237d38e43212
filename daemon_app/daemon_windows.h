// Korvo Daemon's windows: the settings window with its connection list, the
// port chooser and the connect dialog. The service's widget half
// (DaemonGuiWidgets) keeps their LIST and TREEs current. GUI thread only.
#pragma once

#include <cstdint>

#include "daemon_app/daemon_app.h"
#include "ports/daemon/daemon_gui_view.h"

struct TreeItem;
struct ListRow;

// Child ids (four-character codes, first letter in the high byte).
constexpr uint32_t kDaemonIdMidi = 0x6D696469;        // 'midi'
constexpr uint32_t kDaemonIdClose = 0x636C6F73;       // 'clos'
constexpr uint32_t kDaemonIdLaunch = 0x6C61756E;      // 'laun'
constexpr uint32_t kDaemonIdList = 0x6C697374;        // 'list'
constexpr uint32_t kDaemonIdAdd = 0x61646420;         // 'add '
constexpr uint32_t kDaemonIdRemove = 0x72656D6F;      // 'remo'
constexpr uint32_t kDaemonIdDisconnect = 0x64697363;  // 'disc'
constexpr uint32_t kDaemonIdConnect = 1;
constexpr uint32_t kDaemonIdCancel = 2;
constexpr uint32_t kDaemonIdTree = 100;

// The widget half of the service (the connection LIST, the port chooser's
// TREE and the connect dialog's TREE of remote instances), one per program.
DaemonGuiWidgets& daemon_widget_view();

// Window procedures.
intptr_t daemon_settings_window_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t daemon_midi_connection_panel_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t daemon_port_chooser_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t daemon_connect_dialog_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);

// Opens the settings window (or brings the open one to the front); null when
// it cannot be made.
WINDOW* daemon_open_settings_window();
// Builds a dialog over the settings window (or the root) with its procedure;
// the caller runs it modally and destroys it.
WINDOW* daemon_create_port_chooser();
WINDOW* daemon_create_connect_dialog();
// Modal runs used by the windows (each builds, runs and destroys its dialog).
void daemon_run_port_chooser();
void daemon_run_connect_dialog();
