#pragma once
// MONITOR ("Monitor"): shows the object's name and/or the values of its
// variable `value` with a chosen precision and a unit, word-wrapped to the
// window. Display only: pointers pass through.

#include "controls/kind.h"
#include "runtime/object.h"

// Projects saved before this version chose the Monitor's font by its height.
constexpr int32_t kMonitorFontVersion = 1600;

struct MONITOR : OBJECT {
    VARIABLE value;  // script values: numbers and strings
    int32_t label = 1, show_value = 1;
    cstring<16> unit;
    int32_t precision = 3;
    int32_t color = kKindColour, colour_in_use = kKindColour;
    cstring<256> composed, wrapped;

    MONITOR();
    ~MONITOR() override;
};

// The text a Monitor shows (at most 255 characters).
void monitor_compose(MONITOR* monitor, string& out);
// The font size an old project's Monitor gets: the largest of 8..24 whose
// lines (one each for the name and the values) and a 12-pixel margin fit
// the window height; 8 when none does.
int monitor_legacy_font_size(MONITOR* monitor);

extern ObjectClass monitor_class;
void monitor_class_init();
WINDOW* monitor_create();
void monitor_delete(WINDOW* window);
intptr_t monitor_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void monitor_draw(WINDOW* window, int width, int height);
void monitor_step(OBJECT* object);
bool monitor_at_rest(OBJECT* object);
