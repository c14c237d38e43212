#pragma once
// The entry points of the plug-in's parts that its start-up, its commands and
// its settings call: dialogs, docks, the device link, resolutions, resources,
// skins and icons. Each part keeps its own state and its own settings values.
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"

struct WINDOW;
struct XmlTag;
class DeviceRuntime;

using PartProc = intptr_t (*)(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);

// --- Device connection ------------------------------------------------------
// "Connection" dialog; the modal loop ends with 0 (cancelled), 1 (connected,
// upload) or 2 (connected, download).
intptr_t connection_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// What follows the dialog: the whole project (result 1) or the download request.
void connection_after_dialog(int result);
// After a file was opened, and after a save, while connected.
void connection_send_opened_project();
void connection_send_project_header();

// --- Create dialogs and container commands ----------------------------------
intptr_t add_tab_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t create_interface_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t create_expression_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t create_custom_midi_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t create_script_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t create_resource_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void make_tabbed();
void untab();
// 0 when nothing is selected.
int create_alias();

// --- Resolutions -------------------------------------------------------------
// The built-in list, then the "UserResolutions" settings text read / written.
void resolutions_init();
void resolutions_read_settings(const char* text);
void resolutions_write_settings(string& out);  // also frees the user list
void fill_resolution_combo(WINDOW* combo);
void sync_resolution_combo();
// The toolbar COMBO 'size' changed to `item`.
int resolution_combo_changed(intptr_t item);

// --- Resources ---------------------------------------------------------------
// "ImportAsRetina" is the resources' own setting.
void resources_read_settings();
void resources_write_settings();
bool import_png_files(const char* const* files, int count);
intptr_t resource_edit_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// Imported resources get scale 1 (double density) while this is on.
bool import_as_retina();
void set_import_as_retina(bool on);

// --- Settings pages, skins, icons ----------------------------------------------
intptr_t korvo_settings_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t osc_targets_page_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// Registers the plug-in's icons ("korvoplugin/<name>"); the last bitmap looked up.
struct ResourceRecord;
ResourceRecord* load_plugin_icons();

// --- Docks -------------------------------------------------------------------
intptr_t script_frame_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t osc_panel_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t midi_panel_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t midi_mapping_window_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// After every accepted edit: the variable lists of the OSC and MIDI frames.
void refill_mapping_variable_lists();
