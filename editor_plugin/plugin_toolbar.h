#pragma once
// The plug-in's buttons: Connection, Synchro, Midi Map and the resolution
// COMBO on the main frame's toolbar, the five Create buttons on the PROJECT
// frame, and the two buttons that show the device link's state.
//
// GUI thread only.

#include <cstdint>

class DeviceRuntime;
struct WINDOW;

// Builds every button and the COMBO (missing art leaves plain buttons); the
// PROJECT frame's clicks on the plug-in's buttons reach the plug-in.
void build_plugin_toolbar(WINDOW* main_frame, WINDOW* project_frame);
// Gives the PROJECT frame its own procedure back (exit).
void remove_plugin_toolbar();
// Redraws the 'conn' and 'sync' buttons when the link state or the synchro
// mode differs from what they show; the first call after a reset always does.
void update_link_buttons(DeviceRuntime* runtime);
void reset_link_buttons();
// What the buttons show now: -1 before the first update.
int shown_connection_state();
int shown_synchro_mode();
