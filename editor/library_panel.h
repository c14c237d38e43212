#pragma once
// The library panel (FRAME "Library"): the library folder as a tree of
// sub-folders and ".zrlib" modules; a double click imports a module, its
// context menu deletes one.
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"

struct WINDOW;

intptr_t library_panel_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// Refills the library tree from the library folder.
void list_library_files();

// The modal "Create Module" dialog: asks for a name and writes the text as
// "<folder>/<name>.zrlib" (the library folder when folder is empty). True
// when the file was written; `name` gets the name.
bool create_module_dialog(const char* folder, const char* text, string& name);
