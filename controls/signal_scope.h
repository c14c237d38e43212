#pragma once
// SIGNALSCOPE ("SignalScope"): a display-only oscilloscope. Every frame it
// records `x` and `y` into a 256-sample history and draws the recent `y` as a
// trace over time or the recent (x, y) pairs as points.

#include "controls/kind.h"
#include "runtime/object.h"

enum : int32_t { SCOPE_TRACE = 0, SCOPE_XY = 1 };

constexpr int kScopeHistory = 256;

struct SIGNALSCOPE : OBJECT {
    int32_t label = 1, mode = SCOPE_TRACE;
    VARIABLE x, y, timebase;
    int32_t color = kKindColour, colour_in_use = kKindColour;
    // Samples recorded so far; the newest is at (counter - 1) mod 256.
    // Unsigned, so that it wraps after years of frames without harm.
    uint32_t counter = 0;
    int16_t drawn_samples = 0;  // samples the last picture showed (in the record's padding)
    uint16_t history_x[kScopeHistory] = {};
    uint16_t history_y[kScopeHistory] = {};

    SIGNALSCOPE();
    ~SIGNALSCOPE() override;
};

// Samples shown for a timebase in seconds: 60 a second, 1 to 255.
int signalscope_samples(float timebase);

extern ObjectClass signalscope_class;
void signalscope_class_init();
WINDOW* signalscope_create();
void signalscope_delete(WINDOW* window);
intptr_t signalscope_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void signalscope_draw(WINDOW* window, int width, int height);
void signalscope_step(OBJECT* object);
bool signalscope_at_rest(OBJECT* object);
