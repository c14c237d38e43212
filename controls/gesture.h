#pragma once
// GESTURE ("Gesture"): a touch area with the toolkit's gesture tracker
// inside. One-finger pans give raw deltas (`pan`) and an accelerated,
// optionally bounded position (`x`, `y`); two-finger pinches give a scale
// (`pinch`), rotations an angle (`angle`).

#include "controls/kind.h"
#include "runtime/object.h"
#include "toolkit/gesture.h"

enum : int32_t {
    GESTURE_KIND_NONE = 0,
    GESTURE_KIND_PAN = 1,
    GESTURE_KIND_PINCH = 2,
    GESTURE_KIND_ROTATE = 3,
    GESTURE_KIND_OTHER = 4,  // messages 1545-1548
    GESTURE_KIND_1549 = 5,
    GESTURE_KIND_1550 = 6,
};

// How long a gesture state outlives the last gesture message.
constexpr uint32_t kGestureHoldMs = 1000;

struct GESTURE : OBJECT {
    GestureTracker tracker;
    int32_t state = GESTURE_KIND_NONE;
    uint32_t gesture_time = 0;  // ms of the last gesture message, 0 when none
    int32_t colour_in_use = kKindColour, color = kKindColour;
    int32_t updated = 0;  // a gesture message arrived since the last step
    // attributes
    int32_t constrained = 0;
    float boundaries[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // x min, x max, y min, y max
    float acceleration = 0.5f;
    int32_t axis = 0;
    VARIABLE x, y, angle, pinch, pan;

    GESTURE();
    ~GESTURE() override;
};

extern ObjectClass gesture_class;
void gesture_class_init();
WINDOW* gesture_create();
void gesture_delete(WINDOW* window);
intptr_t gesture_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void gesture_draw(WINDOW* window, int width, int height);
void gesture_step(OBJECT* object);
bool gesture_at_rest(OBJECT* object);
