#pragma once
// The plug-in's commands (toolbar buttons, menus) and its keys: one table
// each, from the command id or the key with its modifiers to what runs.
//
// GUI thread only.

#include <cstdint>

// The command's result (1 handled, 0 not; some commands answer 0 after
// running, as the editor expects of them).
int plugin_command(uint32_t id);
// The key's command with the modifiers held now; 0 for keys without one.
int plugin_key_down(int key);
