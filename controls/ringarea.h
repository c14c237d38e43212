#pragma once
// RINGAREA ("RingArea"): a circular pad with one ball that always moves
// physically. Fingers pull the ball toward them; without fingers up to 16
// attractor points pull it. The ball never leaves the circle inscribed in the
// square area. The background disc or ring is rendered in code for each size
// and skin style and shared by every RingArea of that size.

#include "controls/kind.h"
#include "controls/kind_style.h"
#include "runtime/object.h"

constexpr int kRingAreaAttractors = 16;

// The background of one size, shared and reference-counted.
struct RingAreaSprite {
    RingAreaSprite* next = nullptr;
    int size = 0;
    int refs = 0;
    int renders = 0;
    PIXMAP* image = nullptr;  // a quarter, nine-sliced over the area
};

struct RINGAREA : OBJECT {
    VARIABLE x, y, z, attraction, friction, speed, attraction_x, attraction_y;
    // attributes
    int32_t label = 0, color = kKindColour, capture = 1, style = 0;
    cstring<64> bitmap;
    // run-time state
    int32_t colour_in_use = kKindColour;
    KindTouch touch;
    float velocity[2] = {0.0f, 0.0f};
    int32_t drawn_x = 0, drawn_y = 0;
    int32_t drawn_attractors[kRingAreaAttractors][2] = {};
    int32_t attractor_count = 0;
    int32_t sprite_size = 0;
    RingAreaSprite* sprite = nullptr;
    ResourceRecord* image = nullptr;
    cstring<64> image_name;

    RINGAREA();
    ~RINGAREA() override;
};

extern ObjectClass ringarea_class;
void ringarea_class_init();
WINDOW* ringarea_create();
void ringarea_delete(WINDOW* window);
intptr_t ringarea_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void ringarea_draw(WINDOW* window, int width, int height);
void ringarea_step(OBJECT* object);
bool ringarea_at_rest(OBJECT* object);

KindStyle* ringarea_style();
int ringarea_sprite_count();
// The ball's size (the skin image area_button), in logical pixels.
void ringarea_ball_size(int* width, int* height);
