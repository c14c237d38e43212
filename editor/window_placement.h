#pragma once
// Where Korvo Editor's main window opens: on a first start it fills the work
// area of the first monitor (the screen less its panels); a remembered
// rectangle keeps its size and place as far as the work area of its monitor
// allows, so a window from a larger screen, another DPI or a monitor that is
// gone opens whole and on screen.
//
// Rectangles are toolkit units; the monitors' work areas are device pixels,
// divided by the DPI scale here.

#include <cstdint>

#include "toolkit/window.h"

// stored: x, y, width, height of the last run, or null for a first start.
// Without any monitor the stored rectangle (or 0, 0, 1000 x 740) is kept.
WindowRect main_window_rect(const int32_t* stored, float dpi_scale);
