#pragma once
// BREAKPOINT ("Breakpoint"): a two-dimensional break-point editor - a
// polyline of 1 to 64 points in the unit square, each a small button that
// fingers grab and drag. Points follow their fingers through one of four
// physics modes; edit-mode touches add and remove points; the view zooms
// around a focus point and pans with a finger. `x` and `y` are the point
// coordinates, `z` tells which points are held.

#include "controls/kind.h"
#include "runtime/object.h"

constexpr int kBreakpointMax = 64;
// The data word of a pointer that holds no point.
constexpr uintptr_t kBreakpointNoPoint = 1300;

enum : int32_t { BP_NONE = 0, BP_INTERPOLATE = 1, BP_MASS_SPRING = 2, BP_SUPER_SPRING = 3 };

struct BREAKPOINT : OBJECT {
    int32_t label = 0, coordinates = 0;
    VARIABLE x, y, z, edit, attraction, friction, speed, rest, light, hold_x, hold_y;
    int32_t grid = 0, grid_steps[2] = {1, 1};
    int32_t color[2] = {kKindSecondColour, kKindColour};
    int32_t colour_in_use[2] = {kKindSecondColour, kKindColour};
    int32_t physic = BP_INTERPOLATE, editable = 0, nbr = 3, free = 0;
    // A bit per point; 64 wide so that every point has one.
    uint64_t held_x = 0, held_y = 0;
    int32_t pixel[kBreakpointMax][2] = {};
    float target[kBreakpointMax][2] = {};
    float velocity[kBreakpointMax][2] = {};
    int8_t lights[kBreakpointMax] = {};
    KindTouch touch;
    PointerRecord* pan = nullptr;
    PointerRecord* owner[kBreakpointMax] = {};
    float previous_zoom = 0.0f, zoom = 1.0f;   // zoom inside its range, so it reads back as written
    float view[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // x0, y0, x1, y1
    int32_t pan_last[2] = {0, 0};
    int32_t offset[kBreakpointMax][2] = {};
    int32_t focus = -1;

    BREAKPOINT();
    ~BREAKPOINT() override;
};

// The value area inside a window of the given size.
struct BreakpointArea {
    int bw = 16, bh = 16;  // the point button
    int uw = 0, uh = 0;
};
BreakpointArea breakpoint_area(const BREAKPOINT* breakpoint);
// Window-local pixel position (top-left of the button) of a value.
void breakpoint_pixel_of(const BREAKPOINT* breakpoint, float vx, float vy, int* px, int* py);

extern ObjectClass breakpoint_class;
void breakpoint_class_init();
WINDOW* breakpoint_create();
void breakpoint_delete(WINDOW* window);
intptr_t breakpoint_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void breakpoint_draw(WINDOW* window, int width, int height);
void breakpoint_step(OBJECT* object);
bool breakpoint_at_rest(OBJECT* object);
