#pragma once
// The commands that restructure containers and objects without a dialog:
// Make tabbed, Untab and Create Alias (declared in plugin_parts.h), each one
// edit command on the first selected window.
//
// GUI thread only.

#include "editor_plugin/plugin_parts.h"
