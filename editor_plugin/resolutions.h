#pragma once
// Device resolutions: the project's size is chosen in the toolbar's 'size'
// COMBO from eight built-in screens and the user's own list (kept in the
// settings value "UserResolutions", edited in "Manage resolutions").
// Choosing one changes the size by an undoable command, optionally
// stretching every object. The entry points are declared in plugin_parts.h.
//
// GUI thread only.

#include <cstdint>

#include "editor_plugin/plugin_parts.h"
#include "foundation/string.h"

struct UserResolution {
    cstring<128> name;
    int32_t width = 0, height = 0;
    cstring<16> width_text, height_text;  // "%d" of the two numbers

    UserResolution(const char* name, int width, int height);
};

constexpr int kBuiltinResolutions = 8;
// The built-ins in their order.
const UserResolution* builtin_resolution(int index);
// The user list, first to last (null past the end).
const UserResolution* user_resolution(int index);
int user_resolution_count();
// A new entry at the front of the user list (newest first).
void add_user_resolution(const char* name, int width, int height);

// The toolbar COMBO 'size' in the main FRAME (null while there is none).
WINDOW* resolution_combo();

// "Manage resolutions": the dialog's procedure and its remembered size.
intptr_t manage_resolutions_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void fill_resolution_list(WINDOW* list);
