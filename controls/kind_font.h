#pragma once
// Fonts and wrapped texts of the display kinds (Monitor, Text, SurfaceLCD,
// KorvoMenu, Gesture): the window font at a size of the default family, and
// a text word-wrapped to the window with it.

#include "foundation/string.h"
#include "toolkit/window.h"

struct FONTDATA;

// Sets the window font to the default family at `size`; false when no such
// font is to be had (the window keeps the font it had).
bool kind_set_font_size(WINDOW* window, int size);
// The window font's glyph data, or null.
const FONTDATA* kind_font(WINDOW* window);
// Copies `source` into `out` and word-wraps it to the window's size with the
// window font (unwrapped without a font).
void kind_wrap_text(WINDOW* window, const char* source, string& out);
// Draws a text in the whole window with the window font and alignment bits.
void kind_draw_window_text(WINDOW* window, const char* text, uint32_t colour);
