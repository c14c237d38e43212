// Stand-ins until the device connection lands.
#include "editor_plugin/plugin_parts.h"

intptr_t connection_proc(WINDOW*, int, intptr_t, intptr_t, intptr_t) { return 0; }
void connection_after_dialog(int) {}
void connection_send_opened_project() {}
void connection_send_project_header() {}
