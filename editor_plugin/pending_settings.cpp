// Stand-ins until the settings page, skins and icons land.
#include "editor_plugin/plugin_parts.h"

intptr_t korvo_settings_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
ResourceRecord* load_plugin_icons() { return nullptr; }
