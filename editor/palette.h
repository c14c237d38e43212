#pragma once
// The creation palette (FRAME "Palette"): one row per kind that may be
// created; a double click creates one in the selected container, a drag
// drops one where it is let go.
//
// GUI thread only.

#include <cstdint>

struct WINDOW;

intptr_t palette_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// Refills the palette list from the registered kinds.
void refresh_creation_palette();
// Creates the kind in the selected window's container (or the root) at 20, 20.
WINDOW* palette_create(const char* kind_name);
