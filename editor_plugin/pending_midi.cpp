// Stand-ins until the MIDI dock and the Midi Mapping window land.
#include "editor_plugin/plugin_parts.h"

intptr_t midi_panel_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t midi_mapping_window_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
