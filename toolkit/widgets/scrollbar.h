#pragma once
// Scroll bars: not windows. A window whose flags show a horizontal (0x100)
// or vertical (0x200) bar gets it drawn along its bottom / right edge by its
// widget: the widget procedure hands every message first to
// scrollbar_handle_message (stopping on non-zero) and its paint procedure
// calls scrollbar_paint last. They move the window's own scroll position.

#include "toolkit/widgets/widgets.h"

// Pressed parts (WINDOW::scrollbar_part).
enum : int { SCROLLBAR_NONE = 0, SCROLLBAR_H_THUMB = 1, SCROLLBAR_V_THUMB = 4, SCROLLBAR_TRACK = 255 };

// Registers the eight images (stops at the first missing one).
void scrollbar_class_init();
// True once all eight images are loaded.
bool scrollbar_images_ready();

intptr_t scrollbar_handle_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);

// What one wheel notch scrolls over rows of that height: three rows and a
// little, as the lists and trees scroll. A window that answers
// MSG_SCROLL_LINE_UP / _DOWN without rows of its own (a preview of a
// surface) takes the step of rows of the default text: a line and 2 pixels.
int scrollbar_wheel_step(int row_height);
int scrollbar_wheel_step_of_text();
void scrollbar_paint(WINDOW* window, int width, int height);

// Geometry of one bar as drawn and as hit (logical pixels, window-relative).
struct ScrollbarGeometry {
    int track_start;   // first pixel of the track (after the first cap)
    int track_length;  // T' of the drawing: room of the thumb's travel
    int thumb_pos;     // thumb's first pixel
    int thumb_length;  // thumb's length including its two ends
};
// horizontal: the bar along the bottom; false when the bar is not shown.
bool scrollbar_get_geometry(WINDOW* window, bool horizontal, ScrollbarGeometry* out);
