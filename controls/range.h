#pragma once
// RANGE ("Range"): a bar showing an interval between two handles, x[0] the
// low end and x[1] the high end. Each handle can be held by one finger and
// the handles may cross (the values stay ordered). In drag mode one finger
// moves the whole interval; with physics a free handle glides back to rest.

#include "controls/kind.h"
#include "runtime/object.h"

struct RANGE : OBJECT {
    VARIABLE x, z, tension, friction, min_height, max_height, light, drag;
    // attributes
    int32_t grid = 0, grid_steps = 1, horizontal = 0, label = 0, color = kKindColour, capture = 1, physic = 0;
    // run-time state
    int32_t colour_in_use = kKindColour;
    KindTouch touch;
    PointerRecord* holder[2] = {nullptr, nullptr};  // low, high
    PointerRecord* dragger = nullptr;
    float velocity[2][2] = {};
    float drag_last = 0.0f, drag_moved = 0.0f, drag_start[2] = {0.0f, 0.0f};
    int32_t drawn[2][2] = {};  // pixel x and y of each end
    int32_t brightness = 0;

    RANGE();
    ~RANGE() override;
};

extern ObjectClass range_class;
void range_class_init();
WINDOW* range_create();
void range_delete(WINDOW* window);
intptr_t range_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void range_draw(WINDOW* window, int width, int height);
void range_step(OBJECT* object);
bool range_at_rest(OBJECT* object);
