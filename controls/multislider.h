#pragma once
// MULTISLIDER ("MultiSlider"): a row of 1 to 64 bars, vertical or horizontal,
// whose heights are the values of x. Without physics a finger sets the bars
// it sweeps over along the line between its previous and current position;
// with physics the bars act as a string held at a rest height at both ends.

#include "controls/kind.h"
#include "platform/render/renderer.h"
#include "runtime/object.h"

constexpr int kMultiSliderMax = 64;

struct MULTISLIDER : OBJECT {
    VARIABLE x, z, tension, friction, height, light;
    // attributes
    int32_t grid = 0, grid_steps = 1, horizontal = 0, label = 0, nbr = 1, color = kKindColour, capture = 1;
    int32_t physic = 0, bipolar = 0, gradient = 1, multicolor = 0;
    // run-time state
    int32_t colour_in_use = kKindColour;
    KindTouch touch;
    float velocity[kMultiSliderMax] = {};
    int32_t drawn[kMultiSliderMax][2] = {};  // from the field top, from the field left
    int8_t brightness[kMultiSliderMax] = {};
    int32_t colours[kMultiSliderMax] = {};
    int32_t colour_slots = 0, colour_count = 0;

    MULTISLIDER();
    ~MULTISLIDER() override;
};

// Margins and field of a MultiSlider (shared with the Range).
struct BarField {
    int mx = 4, my = 12, w = 1, h = 1;
};
BarField bar_field(int width, int height, bool horizontal);
// A bar colour's dim shade: each channel divided by 4 (shared with the Range).
COLOR bar_dim_colour(COLOR colour);
// Grid rounding of the sweep: up to the next step, the first step rounded to the nearer of 0 and itself.
float multislider_grid(float value, int steps);

extern ObjectClass multislider_class;
void multislider_class_init();
WINDOW* multislider_create();
void multislider_delete(WINDOW* window);
intptr_t multislider_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void multislider_draw(WINDOW* window, int width, int height);
void multislider_step(OBJECT* object);
bool multislider_at_rest(OBJECT* object);
