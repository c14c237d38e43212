// Stand-ins until the SCRIPT and OSC docks and the OSC targets page land.
#include "editor_plugin/plugin_parts.h"

intptr_t script_frame_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t osc_panel_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t osc_targets_page_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
void refill_mapping_variable_lists() {}
