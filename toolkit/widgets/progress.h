#pragma once
// PROGRESS: a horizontal bar showing a value 0..1 as a filled part, with an
// optional number over it and the window's text in a band above or below.
// The number is the value times the scale, rounded, written into the number
// template: "%d" stands for the number and "%%" for a percent sign (the
// template is never handed to printf). Not focusable. GUI thread only.

#include "toolkit/widgets/widgets.h"

constexpr uint32_t TAG_PROGRESS = make_tag("_WPR");

enum : uint32_t {
    PROGRESS_SHOW_NUMBER = 1,
    PROGRESS_SHOW_LABEL = 2,
    PROGRESS_STYLE_MASK = 0x00FFFFFF,
};

constexpr COLOR PROGRESS_FILLED_COLOUR = 0x3E6039;
constexpr COLOR PROGRESS_EMPTY_COLOUR = 0x303230;
constexpr COLOR PROGRESS_FRAME_COLOUR = 0x404040;
constexpr COLOR PROGRESS_BAND_COLOUR = 0x515151;

struct PROGRESS : CONTROLWINDOW {
    uint32_t style = 0;
    cstring<16> format;
    int32_t scale = 100;
    float value = 0.0f;
    COLOR filled = PROGRESS_FILLED_COLOUR;
    COLOR empty = PROGRESS_EMPTY_COLOUR;
};

WindowClass* progress_class();
void progress_class_init();
PROGRESS* progress_of(WINDOW* window);
WINDOW* progress_create();
void progress_destroy(WINDOW* window);
intptr_t progress_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void progress_paint(WINDOW* window, int width, int height);

// Stores the value and invalidates, only when it differs.
int progress_set_value(WINDOW* window, float value);
float progress_get_value(WINDOW* window);
int progress_set_colours(WINDOW* window, COLOR filled, COLOR empty);
// The number template (cut at 15 characters; null restores "%d%%") and scale.
int progress_set_format(WINDOW* window, const char* format, int scale);
// Replaces the low 24 bits; invalidates only when they changed.
int progress_set_style(WINDOW* window, uint32_t style);

// The number text of the current value (what the bar shows).
void progress_get_number_text(WINDOW* window, string* out);
// Writes `number` into a template: "%d" is the number, "%%" a percent sign,
// anything else is copied as it stands.
void progress_format_number(string* out, const char* format, int number);
