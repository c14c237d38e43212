#pragma once
// KNOB ("Knob"): a rotary control. Turned around its centre (Polar) or by
// dragging up and down (Linear); the output x is 0..1, or unbounded for the
// Endless type. Its ring images are rendered in code for each knob size and
// skin style and shared by every knob of that size; the lit arc is the ring
// drawn through a stencil mask made of rotated half-dial polygons.

#include "controls/kind.h"
#include "controls/kind_style.h"
#include "platform/render/renderer.h"
#include "runtime/object.h"

enum : int32_t { KNOB_STANDARD = 0, KNOB_BIPOLAR = 1, KNOB_ENDLESS = 2 };
enum : int32_t { KNOB_LIMITED = 0, KNOB_BARYCENTRIC = 1, KNOB_GET_NEWER = 2 };

// The images and polygons of one knob size, shared and reference-counted.
struct KnobImages {
    KnobImages* next = nullptr;
    int size = 0;  // S, the knob's width
    int refs = 0;
    int renders = 0;          // how often the images were rendered
    PIXMAP* ring = nullptr;   // quarter ring, nine-sliced to the dial
    PIXMAP* outer = nullptr;  // outlines (Flat, Classic)
    PIXMAP* inner = nullptr;
    PIXMAP* end_line = nullptr;     // S/4 x S/2 (Flat, Classic)
    PIXMAP* centre_line = nullptr;  // S x S/2 (Flat, Classic)
    float needle[8] = {};           // the top bar (Pixel, Shaded)
    float wedge[6] = {};            // the dead zone
    bool has_needle = false;
};

// Dial coordinates (origin at the dial's top-left): the left half, the right
// half and the endless needle, and their copies turned for a value.
struct KnobPolygons {
    float left[8] = {}, right[8] = {}, needle[8] = {};
    float left_turned[8] = {}, right_turned[8] = {}, needle_turned[8] = {};
};

struct KNOB : OBJECT {
    VARIABLE x, z, value, attraction, friction, speed;
    // attributes
    int32_t grid = 0, grid_steps = 1, label = 0, show_value = 0;
    cstring<16> unit;
    int32_t precision = 3, type = KNOB_STANDARD, mode = 1;
    int32_t color[2] = {kKindSecondColour, kKindColour};
    int32_t cursor = 0, physic = 1;
    // run-time state
    int32_t colour_in_use[2] = {kKindSecondColour, kKindColour};
    KindTouch touch;
    float target = 0.7f, target_y = 0.0f;
    float velocity[2] = {0.0f, 0.0f};
    float reference = 0.0f;  // kKnobNone while untouched
    float base = 0.0f, accumulated = 0.0f;
    float turn_target = 0.0f;  // kKnobNone while untouched
    float drawn_value = 0.0f;
    cstring<256> drawn_caption;
    int32_t image_size = 0;
    KnobImages* images = nullptr;
    KnobPolygons polygons;

    KNOB();
    ~KNOB() override;
};

// "No reference yet": the largest float.
extern const float kKnobNone;

extern ObjectClass knob_class;
void knob_class_init();
WINDOW* knob_create();
void knob_delete(WINDOW* window);
intptr_t knob_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void knob_draw(WINDOW* window, int width, int height);
void knob_step(OBJECT* object);
bool knob_at_rest(OBJECT* object);

// The polygons of a dial of the size, turned for the value.
void knob_polygons(int size, int type, float value, KnobPolygons* out);
// The shared images of a size (found or rendered; counted), and their release.
KnobImages* knob_images_acquire(int size);
void knob_images_release(KnobImages* images);
// Draws a dial below a caption band of the given height: the unlit ring, the
// lit arc through stencil masks, the end lines and the outlines.
void knob_paint(const KnobImages* images, const KnobPolygons& polygons, int caption, int type, float value, COLOR first,
                COLOR second);

// The kind's skin style (file "object/knob.xml") and its image cache.
KindStyle* knob_style();
int knob_cache_count();
// The caption height of a knob (its dial starts below it).
int knob_caption_height(KNOB* knob);
