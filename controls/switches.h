#pragma once
// SWITCHES ("Switches"): a grid of up to 16 x 16 on/off switches. A touch
// toggles the switch under it; in radio mode it selects one and clears the
// others; in paint mode a dragged finger gives every switch it crosses the
// state its first touch produced. The states are the output `x`.

#include "controls/kind.h"
#include "controls/pads.h"
#include "runtime/object.h"

struct SWITCHES : OBJECT {
    VARIABLE x;
    int32_t label = 0, row = 1, column = 1, radio = 0, paint = 0;
    float paint_value = 0.0f;
    int32_t capture = 1;
    VARIABLE light;
    int32_t color[2] = {kKindSecondColour, kKindColour};
    int32_t colour_in_use[2] = {kKindSecondColour, kKindColour};
    GridCells cells;
    KindTouch touch;
    int8_t lights[kGridMaxCells] = {};
    uint32_t on_set[kGridMaxCells / 32] = {};

    SWITCHES();
    ~SWITCHES() override;
};

extern ObjectClass switches_class;
void switches_class_init();
WINDOW* switches_create();
void switches_delete(WINDOW* window);
intptr_t switches_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void switches_draw(WINDOW* window, int width, int height);
void switches_step(OBJECT* object);
bool switches_at_rest(OBJECT* object);

// Applies a touch at window-local (x, y); `first_press` is 1 for a press,
// 0 for a paint move.
void switches_hit(SWITCHES* switches, int x, int y, int first_press);

enum SwitchImage : int { SI_UPPERLEFT, SI_LEFT, SI_LOWERLEFT_1, SI_LOWERLEFT_0, SI_COUNT };
extern const char* const kSwitchImages[SI_COUNT];
