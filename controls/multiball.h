#pragma once
// MULTIBALL ("Multiball"): a two-dimensional pad of up to 10 balls. Each ball
// has a position (x, y; y upward) and a level z shaped by its own envelope.
// Fingers take balls by a cursor rule (or, with ephemeral balls, a polyphony
// rule); balls move toward their fingers with the chosen physics. A zoom
// factor shows a part of the field around a focus ball.

#include "controls/kind.h"
#include "controls/physics.h"
#include "runtime/object.h"

constexpr int kMultiballMax = 10;

enum : int32_t { MULTIBALL_LIMITED = 0, MULTIBALL_BARYCENTRIC = 1, MULTIBALL_OLDEST = 2, MULTIBALL_CLOSEST = 3 };
enum : int32_t { POLYPHONY_LIMITED = 0, POLYPHONY_OLDER = 1, POLYPHONY_CLOSER = 2 };

struct MultiballBall {
    PointerRecord* holder = nullptr;
    int32_t pointers = 0;  // pointers on this ball
    float target[2] = {0.0f, 0.0f};
    float velocity[2] = {0.0f, 0.0f};
    int32_t correction[2] = {0, 0};  // zoom correction, pixels
    int32_t drawn_x = 0, drawn_y = 0, drawn_halo = 0;
    EnvelopeState envelope;
};

struct MULTIBALL : OBJECT {
    VARIABLE x, y, z, attraction, friction, speed, attack, decay, sustain, release, hold, hold_x, hold_y;
    // attributes
    int32_t grid = 0, grid_steps[2] = {1, 1}, label = 0, nbr = 1, color = kKindColour, capture = 1, ephemere = 0;
    int32_t cursor = MULTIBALL_BARYCENTRIC, polyphony = 0, physic = 1;
    float zoom = 0.0f;
    int32_t multicolor = 0, multilabel = 0, style = 0;
    cstring<64> bitmap;
    // run-time state
    int32_t colour_in_use = kKindColour;
    int32_t touch_count = 0;
    MultiballBall balls[kMultiballMax];
    float low[2] = {0.0f, 0.0f}, high[2] = {1.0f, 1.0f};  // the zoom window
    int32_t focus = -1;
    uint32_t hold_bits = 0;  // bit 2i: holdX of parameter index i, bit 2i + 1: holdY
    int32_t colours[kMultiballMax] = {};
    int32_t colour_count = 0, colour_slots = 0;
    cstring<64> labels[kMultiballMax];
    cstring<64> wrapped[kMultiballMax];
    int32_t label_count = 0;
    uint8_t enabled[kMultiballMax] = {};
    ResourceRecord* image = nullptr;
    cstring<64> image_name;
    bool redraw = false;

    MULTIBALL();
    ~MULTIBALL() override;
};

// The field a ball's centre moves over.
struct MultiballField {
    int ox = 0, oy = 0, w = 1, h = 1;
};
MultiballField multiball_field(MULTIBALL* multiball);

extern ObjectClass multiball_class;
void multiball_class_init();
WINDOW* multiball_create();
void multiball_delete(WINDOW* window);
intptr_t multiball_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void multiball_draw(WINDOW* window, int width, int height);
void multiball_step(OBJECT* object);
bool multiball_at_rest(OBJECT* object);
