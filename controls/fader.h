#pragma once
// FADER ("Fader"): a linear slider whose cap position is the output x in
// 0..1. Vertical when at least as tall as wide. Five cursor modes decide which
// fingers count, three physics modes how the cap follows them; a zoom factor
// shows part of the range, scrolled by dragging past the ends.

#include "controls/kind.h"
#include "runtime/object.h"

enum : int32_t {
    FADER_LIMITED = 0,
    FADER_BARYCENTRIC = 1,
    FADER_GET_NEWER = 2,
    FADER_CAP_ONLY = 3,
    FADER_RELATIVE = 4
};
enum : int32_t { PHYSIC_NONE = 0, PHYSIC_INTERPOLATE = 1, PHYSIC_MASS_SPRING = 2 };

struct FADER : OBJECT {
    VARIABLE x, z, value, attraction, friction, speed;
    // attributes
    int32_t grid = 0, grid_steps = 1, label = 0, show_value = 0;
    cstring<16> unit;
    int32_t precision = 3, color = kKindColour, capture = 1, cursor = 0, physic = 1;
    float zoom = 0.0f;
    // run-time state
    int32_t colour_in_use = kKindColour;
    KindTouch touch;
    float grab = 0.0f;  // a share of the track length
    float target = 0.0f;
    float velocity[2] = {0.0f, 0.0f};
    float low = 0.0f, high = 1.0f;  // the zoom window
    int32_t correction = 0;         // pixels
    int32_t drawn_cap = 0;          // pixels along the track
    cstring<256> drawn_caption;

    FADER();
    ~FADER() override;
};

// Track geometry of a fader of the given size.
struct FaderGeometry {
    bool horizontal = false;
    int caption = 0;  // caption band height
    int length = 0;   // track length L in pixels
};
FaderGeometry fader_geometry(FADER* fader);

extern ObjectClass fader_class;
void fader_class_init();
WINDOW* fader_create();
void fader_delete(WINDOW* window);
intptr_t fader_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void fader_draw(WINDOW* window, int width, int height);
void fader_step(OBJECT* object);
bool fader_at_rest(OBJECT* object);

// The sixteen skin images, by index, and the sizes kept from them.
enum FaderImage : int {
    FI_BAR_BOTTOM,
    FI_BAR_LOWER,
    FI_BAR_LOWER_FLAT,
    FI_BAR_TOP,
    FI_BAR_UPPER,
    FI_BUTTON_CORNER,
    FI_BUTTON_LEFT,
    FI_H_LEFT,
    FI_H_LEFT_FULL,
    FI_H_RIGHT,
    FI_H_RIGHT_FULL,
    FI_H_UPPER,
    FI_H_UPPER_FLAT,
    FI_H_UPPER_FULL,
    FI_H_UPPER_LEFT,
    FI_H_UPPER_RIGHT,
    FI_COUNT
};
extern const char* const kFaderImages[FI_COUNT];
struct FaderSkin {
    ResourceRecord* images[FI_COUNT] = {};
    int top = 0, bottom = 0, left = 0, right = 0;  // logical pixels
};
const FaderSkin& fader_skin();
