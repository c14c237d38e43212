#pragma once
// LEDS ("Leds"): a display-only grid of up to 16 x 16 lights. Each light shows
// one value of `value` between the off and the on colour; in bargraph mode
// `value`[0] lights a run from the first light. Pointers pass through it.

#include "controls/kind.h"
#include "controls/pads.h"
#include "runtime/object.h"

struct LEDS : OBJECT {
    int32_t label = 0, row = 1, column = 1, bargraph = 0;
    VARIABLE value, light;
    int32_t color[2] = {kKindSecondColour, kKindColour};
    int32_t colour_in_use[2] = {kKindSecondColour, kKindColour};
    uint8_t levels[kGridMaxCells] = {};
    int8_t lights[kGridMaxCells] = {};
    GridCells cells;

    LEDS();
    ~LEDS() override;
};

extern ObjectClass leds_class;
void leds_class_init();
WINDOW* leds_create();
void leds_delete(WINDOW* window);
intptr_t leds_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void leds_draw(WINDOW* window, int width, int height);
void leds_step(OBJECT* object);
bool leds_at_rest(OBJECT* object);
