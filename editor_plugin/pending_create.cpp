// Stand-ins until the create dialogs, resolutions and resources land.
#include "editor_plugin/plugin_parts.h"

// Returns 0 for every message and never calls window_call_class_proc, so a frame given this proc
// gets no class handling through it and builds no children.
intptr_t add_tab_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t create_interface_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t create_expression_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t create_custom_midi_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t create_script_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t create_resource_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
void make_tabbed() {}
void untab() {}
// The "alis" command passes this 0 on, so plugin_command answers as it does for an unknown id.
int create_alias() { return 0; }
void resolutions_init() {}
void resolutions_read_settings(const char*) {}
void resolutions_write_settings(string&) {}
void fill_resolution_combo(WINDOW*) {}
void sync_resolution_combo() {}
int resolution_combo_changed(intptr_t) { return 1; }
void resources_read_settings() {}
void resources_write_settings() {}
// Reads none of the names; import_resources ignores the result, so the caller sees no difference.
bool import_png_files(const char* const*, int) { return false; }
intptr_t resource_edit_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
