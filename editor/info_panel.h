#pragma once
// The info panel at the top of the "Properties" host: the kind of the
// selection, its name, its position and size, and the align, distribute
// and group buttons.
//
// GUI thread only.

#include <cstdint>

struct WINDOW;

// Builds the panel at the top of the host (the pages' rebuild has emptied
// it) and fills it; the y where the pages start.
int build_info_panel(WINDOW* host);
// Kind text, name, button visibility and the X, Y, W, H fields.
void update_selection_status();
// The procedure of the "Properties" host.
intptr_t properties_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
