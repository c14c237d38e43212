// Breakpoint: grabbing points, edit-mode insertion and removal, the zoomed
// and panned view, the four physics modes and the polyline drawing.

#include "controls/breakpoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "controls/physics.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/float_int.h"
#include "toolkit/window.h"

// Holds a polyline of draggable points whose x, y and z live in script variables, with per-point
// target, velocity, offset and owner arrays beside them. Pointer messages only link fingers to
// point indices, or insert and remove points; breakpoint_step then turns finger positions into
// targets, runs the physics, writes x, y and z back and refreshes the pixel cache. Drawing and hit
// testing use that cache, so it must be refreshed whenever values, view or size change.
// breakpoint_at_rest repeats the step on copies to tell whether another frame would alter
// something.
ObjectClass breakpoint_class;

namespace {

// The order must match kBreakpointImages, since g_images is filled from that table and read back
// through these indices.
enum { BI_CORNER, BI_BUTTON, BI_COUNT };
const char* const kBreakpointImages[BI_COUNT] = {"object/area_corner", "object/area_button_small"};
ResourceRecord* g_images[BI_COUNT] = {};
// Button size in logical pixels, shared by all breakpoint windows. The 16 by 16 default holds
// until breakpoint_class_init has read the real image.
int g_bw = 16, g_bh = 16;

using B = BREAKPOINT;

// x and y can be given different sizes, so the smaller one counts. The cap at kBreakpointMax
// protects the fixed per-point arrays, which are indexed with this count everywhere.
int count(const B* b) {
    int n = std::min(b->x.Size(), b->y.Size());
    return std::min(n, kBreakpointMax);
}

float* xs(B* b) { return b->x.FloatsA(); }
float* ys(B* b) { return b->y.FloatsA(); }

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A parameter read at a rotating index wrapping at the variable's used count.
float rotating(const VARIABLE& v, int i) {
    // An empty variable counts as size 1, which avoids a modulo by zero. With three speeds, point
    // 4 reads index 4 % 3 = 1.
    int size = v.Size() > 0 ? v.Size() : 1;
    return kind_value(v, i % size);
}

// The drawn light of point i.
int8_t light_byte(const B* b, int i) {
    // A light of 1.0 becomes 64, and 2.0 would be 128 and is cut to 127. The limits are applied
    // before the conversion because the value has to fit a signed byte.
    float l = rotating(b->light, i) * 64.0f;
    return int8_t(l < -128.0f ? -128 : (l > 127.0f ? 127 : int(l)));
}

// A finger's pixel coordinates (what point positions are compared with).
void finger_pixels(B* b, PointerRecord* p, int* fx, int* fy) {
    *fx = pointer_get_x(p) - b->abs_x - g_bw / 2 - 5;
    *fy = pointer_get_y(p) - b->abs_y - g_bh / 2 - 5;
}

// Turns finger pixels into a value in the visible range. finger_pixels has already removed the
// margin and half a button, so px runs from 0 to uw. The y axis is flipped: py = 0 gives the top
// of the view. Positions outside are pinned to the view's edge, and an area without extent yields
// the lower bound instead of dividing by zero.
void value_of(B* b, int px, int py, float* vx, float* vy) {
    BreakpointArea a = breakpoint_area(b);
    float rx = a.uw > 0 ? clampf(float(px) / float(a.uw), 0.0f, 1.0f) : 0.0f;
    float ry = a.uh > 0 ? clampf(float(a.uh - py) / float(a.uh), 0.0f, 1.0f) : 0.0f;
    *vx = b->view[0] + rx * (b->view[2] - b->view[0]);
    *vy = b->view[1] + ry * (b->view[3] - b->view[1]);
}

// Stays in squared pixels, so the limits passed to nearest are squares too: 1000 is a radius of
// about 31 pixels, 500 about 22.
int distance2(const B* b, int i, int fx, int fy) {
    int dx = b->pixel[i][0] - fx, dy = b->pixel[i][1] - fy;
    return dx * dx + dy * dy;
}

// The nearest point (free ones only when asked) within `limit` (squared pixels).
int nearest(const B* b, int fx, int fy, int limit, bool free_only) {
    int best = -1, best_d = limit;
    for (int i = 0; i < count(b); i++) {
        if (free_only && b->owner[i])
            continue;
        int d = distance2(b, i, fx, fy);
        // The strict comparison makes the limit exclusive and lets the lowest index win among
        // equally distant points. If nothing is close enough, best is still -1.
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Refreshes the pixel cache at once, so hit tests between a resize and the next step don't use old
// positions. The caller must have checked the storage of x and y.
void place_points(B* b) {
    int n = count(b);
    for (int i = 0; i < n; i++)
        breakpoint_pixel_of(b, xs(b)[i], ys(b)[i], &b->pixel[i][0], &b->pixel[i][1]);
}

// Enforces the minimum of 128 by 128 pixels, which with the default 16 pixel button leaves 128 -
// 16 - 10 = 102 pixels of travel. The points are placed afterwards because their pixels depend on
// the final size.
void layout(B* b) {
    if (b->rect.width < 128 || b->rect.height < 128)
        window_set_size(b, std::max(128, b->rect.width), std::max(128, b->rect.height), 0);
    if (b->x.storage && b->y.storage)
        place_points(b);
}

void grab(B* b, PointerRecord* p, int fx, int fy) {
    int i = nearest(b, fx, fy, 1000, true);
    if (i < 0)
        return;
    // The link is kept on both sides: the pointer stores the point's index and the point stores
    // its owner. Code that moves indices has to update both, which is why insertion and removal
    // call renumber.
    pointer_set_data(p, uintptr_t(i));
    b->owner[i] = p;
    // Offsets also build up on free points when the view changes, so an old one must be cleared
    // here or the point would be held beside the finger.
    b->offset[i][0] = b->offset[i][1] = 0;
}

// Renumbers the pointers that hold points from `from` on by `delta`; a
// pointer on `gone` lets go.
void renumber(B* b, int from, int delta, int gone, PointerRecord* except) {
    for (PointerRecord* p = window_get_first_pointer(b); p; p = pointer_get_next(p)) {
        if (p == except || pointer_get_user(p) != kClaimMark)
            continue;
        uintptr_t d = pointer_get_data(p);
        // Pointers without a point carry kBreakpointNoPoint or more, which must not be shifted as
        // if it were an index.
        if (d >= kBreakpointNoPoint)
            continue;
        if (int(d) == gone)
            pointer_set_data(p, kBreakpointNoPoint);
        else if (int(d) >= from)
            pointer_set_data(p, d + uintptr_t(delta));
    }
}

// nbr is set together with the sizes. Otherwise the next apply would see a mismatch and resize the
// variables back to the old count.
void resize_points(B* b, int n) {
    for (VARIABLE* v : {&b->x, &b->y, &b->z})
        v->SetSize(n);
    b->nbr = n;
}

// Closes the gap by moving the later points down one place, together with their motion state and
// owners. The pixel and light caches are left to the next step. With k = 1 of 4, points 2 and 3
// become 1 and 2, and renumber tells the fingers holding them; a finger on point 1 is left without
// a point.
void remove_point(B* b, int k) {
    int n = count(b);
    for (int i = k; i + 1 < n; i++) {
        xs(b)[i] = xs(b)[i + 1];
        ys(b)[i] = ys(b)[i + 1];
        b->z.FloatsA()[i] = b->z.FloatsA()[i + 1];
        std::copy(b->target[i + 1], b->target[i + 1] + 2, b->target[i]);
        std::copy(b->velocity[i + 1], b->velocity[i + 1] + 2, b->velocity[i]);
        std::copy(b->offset[i + 1], b->offset[i + 1] + 2, b->offset[i]);
        b->owner[i] = b->owner[i + 1];
    }
    // Clears the slot that falls out of use, so the finger of the former last point isn't listed
    // there a second time.
    b->owner[n - 1] = nullptr;
    resize_points(b, n - 1);
    renumber(b, k + 1, -1, k, nullptr);
}

// Where a point added at (fx, fy) with value vx goes.
int insertion_index(B* b, int fx, int fy, float vx) {
    int n = count(b);
    // Ordered points are inserted before the first x greater than vx: with x = 0, 0.5, 1 and vx =
    // 0.7 the result is index 2. Equal values put the new point after the existing ones.
    if (!b->free) {
        for (int i = 0; i < n; i++)
            if (xs(b)[i] > vx)
                return i;
        return n;
    }
    int k = nearest(b, fx, fy, INT32_MAX, false);
    if (k < 0)
        return n;
    if (n == 1)
        return vx < xs(b)[0] ? 1 : 0;
    // The sign tells on which side of the nearest point k the finger lies: positive means towards
    // neighbour q. The new point then goes between k and q, which keeps the polyline from doubling
    // back over itself.
    auto dot = [&](int q) {
        return (b->pixel[q][0] - b->pixel[k][0]) * (fx - b->pixel[k][0]) +
               (b->pixel[q][1] - b->pixel[k][1]) * (fy - b->pixel[k][1]);
    };
    // The last point has no successor, so its predecessor is tested instead. A finger on the far
    // side of it appends at the end.
    if (k == n - 1)
        return dot(k - 1) < 1 ? k + 1 : k;
    return dot(k + 1) > 0 ? k + 1 : k;
}

void insert_point(B* b, PointerRecord* p, int fx, int fy, float vx, float vy) {
    int n = count(b);
    int at = insertion_index(b, fx, fy, vx);
    // The variables must grow before the shift, because the loop's first write goes to index n.
    resize_points(b, n + 1);
    // Runs from the end downwards so that a point is copied before its slot is overwritten.
    for (int i = n; i > at; i--) {
        xs(b)[i] = xs(b)[i - 1];
        ys(b)[i] = ys(b)[i - 1];
        b->z.FloatsA()[i] = b->z.FloatsA()[i - 1];
        std::copy(b->target[i - 1], b->target[i - 1] + 2, b->target[i]);
        std::copy(b->velocity[i - 1], b->velocity[i - 1] + 2, b->velocity[i]);
        std::copy(b->offset[i - 1], b->offset[i - 1] + 2, b->offset[i]);
        b->owner[i] = b->owner[i - 1];
    }
    xs(b)[at] = vx;
    ys(b)[at] = vy;
    // Target equals position and the velocity is zero, so the new point starts at rest under the
    // finger and doesn't run in from the state of the point that was shifted away.
    b->target[at][0] = vx;
    b->target[at][1] = vy;
    b->velocity[at][0] = b->velocity[at][1] = 0.0f;
    b->offset[at][0] = b->offset[at][1] = 0;
    // The pointers at or behind the new index move up by one. No point disappears, hence -1, and p
    // is left out because it gets its own index just below.
    renumber(b, at, 1, -1, p);
    b->owner[at] = p;
    pointer_set_data(p, uintptr_t(at));
    breakpoint_pixel_of(b, vx, vy, &b->pixel[at][0], &b->pixel[at][1]);
}

// Decides what a finger going down does: insert or remove a point in edit mode, otherwise grab a
// free one, otherwise pan a zoomed view. Returns 0 if the pointer isn't eligible or a needed
// variable has no storage, and the caller then passes the message on to the base class.
intptr_t press(B* b, int message, PointerRecord* p) {
    if (!kind_pointer_eligible(p) || !b->x.storage || !b->y.storage || !b->edit.storage || !b->z.storage)
        return 0;
    // A pointer that merely enters is accepted without being captured and without touching the
    // points.
    if (message == MSG_POINTER_ENTER)
        return 1;
    pointer_capture(p, b);
    // Starts without a point, so the test after grab can tell whether one was found.
    pointer_set_data(p, kBreakpointNoPoint);
    int fx, fy;
    float vx, vy;
    finger_pixels(b, p, &fx, &fy);
    value_of(b, fx, fy, &vx, &vy);
    // A double press edits if the editable attribute is set. With the edit variable non-zero, a
    // single press does the same.
    bool edit_mode = (message == MSG_POINTER_DOUBLE && b->editable) || kind_value(b->edit) != 0.0f;
    if (edit_mode) {
        int n = count(b);
        int k = nearest(b, fx, fy, 500, false);
        // A press near a point removes it, but at least one point must remain. With a single point
        // left, even a press right on it inserts a second one.
        if (k >= 0 && n >= 2) {
            if (b->owner[k] && b->owner[k] != p)
                b->owner[k] = nullptr;
            remove_point(b, k);
        } else if (n < kBreakpointMax) {
            insert_point(b, p, fx, fy, vx, vy);
        }
        b->x.SetChanged(1, 0, 0);
        b->y.SetChanged(1, 0, 0);
        b->invalidate();
    } else {
        grab(b, p, fx, fy);
        // The finger missed the points, so it drags the view. At zoom 1 the whole range is visible
        // and there is nothing to pan.
        if (pointer_get_data(p) >= kBreakpointNoPoint && b->zoom > 1.0f) {
            b->pan = p;
            b->pan_last[0] = pointer_get_x(p);
            b->pan_last[1] = pointer_get_y(p);
        }
    }
    // Before the first finger is registered, the targets are set to the current positions.
    // Otherwise points could start chasing targets left over from earlier.
    if (b->touch.count == 0) {
        for (int i = 0; i < count(b); i++) {
            b->target[i][0] = xs(b)[i];
            b->target[i][1] = ys(b)[i];
        }
    }
    kind_take_pointer(b, &b->touch, p);
    return 1;
}

void apply(B* b) {
    b->colour_in_use[0] = b->color[0];
    b->colour_in_use[1] = b->color[1];
    // The nbr attribute may have changed, so the point variables are brought to that size. This
    // has to happen before layout and the ordering pass, which go by count.
    for (VARIABLE* v : {&b->x, &b->y, &b->z}) {
        if (v->storage && v->Size() != b->nbr) {
            v->SetSize(b->nbr);
            v->SetChanged(1, 0, 0);
        }
    }
    layout(b);
    if (!b->free && b->x.storage) {
        float running = 0.0f;
        bool raised = false;
        // Raises an x that lies left of its predecessor, so 0.2, 0.7, 0.4 becomes 0.2, 0.7, 0.7.
        // The running value starts at 0, so negative entries are raised to 0 as well.
        for (int i = 0; i < count(b); i++) {
            if (xs(b)[i] < running) {
                xs(b)[i] = running;
                raised = true;
            }
            running = xs(b)[i];
        }
        if (raised) {
            b->x.SetChanged(1, 0, 0);
            b->invalidate();
        }
    }
}

// The point the zoom centres on: the chosen focus, the first held point or point 0.
int focus_point(const B* b, int n) {
    // The stored focus can be out of range after points were removed, so it is checked against the
    // present count. Without points the result is -1, which makes the step skip the zoom.
    if (b->focus >= 0 && b->focus < n)
        return b->focus;
    for (int i = 0; i < n; i++)
        if (b->owner[i])
            return i;
    return n > 0 ? 0 : -1;
}

// One axis of the zoom: the view keeps the focus at its relative place.
void zoom_axis(float* lo, float* hi, float f, float s) {
    // Example: view 0 to 1, focus 0.25, new span 0.5. rel is 0.25, so the view becomes 0.125 to
    // 0.625 and the focus is still a quarter of the way in. The limits keep the bounds within 0 to
    // 1 and on either side of the focus.
    float span = *hi - *lo;
    float rel = span > 0.0f ? (f - *lo) / span : 0.0f;
    *lo = clampf(f - rel * s, 0.0f, f);
    *hi = clampf(*lo + s, f, 1.0f);
}

}  // namespace

// uw and uh are the distances a button's top left corner can travel: the window less one button
// and a 5 pixel margin on both sides. They can be zero or negative in a tiny window, so callers
// test them before dividing.
BreakpointArea breakpoint_area(const BREAKPOINT* b) {
    BreakpointArea a;
    a.bw = g_bw;
    a.bh = g_bh;
    a.uw = b->rect.width - g_bw - 10;
    a.uh = b->rect.height - g_bh - 10;
    return a;
}

// Gives the top left corner of the point's button, not its centre; drawing adds half a button. y
// is flipped: with 102 usable pixels and the full view, value 0 lands at 107 and value 1 at 5.
// Values outside the view land outside the area, limited to a million pixels so that the integer
// conversion can't overflow. A view without extent puts the point at the low edge.
void breakpoint_pixel_of(const BREAKPOINT* b, float vx, float vy, int* px, int* py) {
    BreakpointArea a = breakpoint_area(b);
    float sx = b->view[2] - b->view[0], sy = b->view[3] - b->view[1];
    *px = (sx > 0.0f ? int_of_float((vx - b->view[0]) / sx * float(a.uw) + 0.5f, -1000000, 1000000) : 0) + 5;
    *py = a.uh - (sy > 0.0f ? int_of_float((vy - b->view[1]) / sy * float(a.uh) + 0.5f, -1000000, 1000000) : 0) + 5;
}

BREAKPOINT::BREAKPOINT() = default;
BREAKPOINT::~BREAKPOINT() = default;

WINDOW* breakpoint_create() { return kind_new_window<BREAKPOINT>(); }

void breakpoint_delete(WINDOW* window) { kind_delete_window(window); }

void breakpoint_class_init() {
    // Without its images the class isn't registered at all. The button is measured before any
    // window exists, since all geometry depends on its size.
    if (!kind_fetch_images(kBreakpointImages, BI_COUNT, g_images))
        return;
    g_bw = kind_logical_width(g_images[BI_BUTTON]);
    g_bh = kind_logical_height(g_images[BI_BUTTON]);
    ObjectClass* k = &breakpoint_class;
    // Emptying the list first keeps a repeated initialisation from adding the attributes twice.
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&B::label>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "coordinates", object_attribute<&B::coordinates>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "free", object_attribute<&B::free>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&B::color>, INT32_MIN, INT32_MAX, 2, 0);
    OBJECT::AddIntAttribute(k, "physic", object_attribute<&B::physic>, 0, 3, 1, 0);
    OBJECT::AddIntAttribute(k, "grid", object_attribute<&B::grid>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid_steps", object_attribute<&B::grid_steps>, 0, 33, 2, 0);
    OBJECT::AddFloatAttribute(k, "zoom", object_attribute<&B::zoom>, 1.0f, 50.0f, 1, 0);
    OBJECT::AddIntAttribute(k, "editable", object_attribute<&B::editable>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "nbr", object_attribute<&B::nbr>, 1, kBreakpointMax, 1, 0);
    object_register_class(k, "Breakpoint", breakpoint_create, breakpoint_delete, breakpoint_message, breakpoint_draw,
                          breakpoint_step);
    k->at_rest = breakpoint_at_rest;
}

intptr_t breakpoint_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    B* b = static_cast<B*>(window);
    // p1 carries a pointer record only in the pointer messages. For creation it is a
    // WindowCreateInfo, so p must not be used outside the pointer cases.
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            b->color[0] = b->colour_in_use[0] = kKindSecondColour;
            b->color[1] = b->colour_in_use[1] = kKindColour;
            b->physic = BP_INTERPOLATE;
            b->coordinates = b->free = b->grid = b->editable = 0;
            b->grid_steps[0] = b->grid_steps[1] = 1;
            std::fill(&b->offset[0][0], &b->offset[0][0] + 2 * kBreakpointMax, 0);
            b->view[0] = b->view[1] = 0.0f;
            b->view[2] = b->view[3] = 1.0f;
            b->focus = -1;
            b->pan = nullptr;
            b->previous_zoom = 0.0f;
            // One row per script variable. rest has one entry fewer than the others because it
            // belongs to the gaps: n points have n - 1 springs between neighbours.
            struct Decl {
                VARIABLE B::*v;
                const char* name;
                int count;
                uint32_t flags;
                const char* expression;
            } const decls[] = {
                {&B::x, "x", kBreakpointMax, VARF_PARAM, nullptr},
                {&B::y, "y", kBreakpointMax, VARF_PARAM, nullptr},
                {&B::z, "z", kBreakpointMax, VARF_PARAM, nullptr},
                {&B::edit, "edit", 1, 0, "0"},
                {&B::attraction, "attraction", kBreakpointMax, 0, "1"},
                {&B::friction, "friction", kBreakpointMax, 0, "1"},
                {&B::speed, "speed", kBreakpointMax, 0, "1"},
                {&B::rest, "rest", kBreakpointMax - 1, 0, "0.1"},
                {&B::light, "light", kBreakpointMax, 0, "0"},
                {&B::hold_x, "holdX", kBreakpointMax, 0, "0"},
                {&B::hold_y, "holdY", kBreakpointMax, 0, "0"},
            };
            for (const Decl& d : decls)
                if (!OBJECT::AddVariable(b, &(b->*d.v), d.name, d.count, d.flags, SYMS_FLOATS))
                    return 0;
            for (const Decl& d : decls)
                if (d.expression)
                    (b->*d.v).SetExpression(d.expression);
            // The initial shape is a peak through (0, 0), (0.5, 1) and (1, 0). The values are
            // written while the variables still have their full declared size, which is then cut
            // to three.
            const float x0[3] = {0.0f, 0.5f, 1.0f}, y0[3] = {0.0f, 1.0f, 0.0f};
            std::copy(x0, x0 + 3, xs(b));
            std::copy(x0, x0 + 3, b->x.FloatsB());
            std::copy(y0, y0 + 3, ys(b));
            std::copy(y0, y0 + 3, b->y.FloatsB());
            resize_points(b, 3);
            b->held_x = b->held_y = 0;
            // The initial points stay where they are until touched.
            b->object_flags &= ~OBJF_TOUCHED;
            b->object_flags |= OBJF_EXTERNAL;
            layout(b);
            return OBJECT::NotifyCreated(window);
        }
        case MSG_DESTROY: b->pan = nullptr; break;
        case MSG_SIZE: layout(b); break;
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(b, p1);
        case NOTIFY_OBJECT_CHANGED: apply(b); return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK:
        case MSG_POINTER_ENTER: {
            intptr_t r = press(b, message, p);
            return r ? r : OBJECT::Message(window, message, p1, p2, p3);
        }
        case MSG_POINTER_MOVE:
            // A claimed finger that holds no point, for instance after pressing an empty spot,
            // picks up the first free point it comes near. A panning finger is excluded, or it
            // would catch points while dragging the view.
            if (pointer_is_live(p) && pointer_get_user(p) == kClaimMark && pointer_get_data(p) >= kBreakpointNoPoint &&
                p != b->pan) {
                int fx, fy;
                finger_pixels(b, p, &fx, &fy);
                grab(b, p, fx, fy);
                return 1;
            }
            break;
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE:
            if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
                break;
            if (message == MSG_POINTER_LEAVE)
                return 1;  // a captured finger keeps its point outside the window
            {
                // The stored index finds the point directly. The scan after it covers the whole
                // owner array, so no point stays linked to a pointer that has gone up.
                uintptr_t d = pointer_get_data(p);
                if (d < kBreakpointMax && b->owner[d] == p)
                    b->owner[d] = nullptr;
                for (PointerRecord*& o : b->owner)
                    if (o == p)
                        o = nullptr;
            }
            if (b->pan == p)
                b->pan = nullptr;
            kind_drop_pointer(b, &b->touch, p);
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

namespace {

// The points' moving state, the object's own or a trial copy of it.
struct Points {
    // These refer either to the object's own arrays or to local copies; advance_point writes
    // through them without knowing which.
    float *x = nullptr, *y = nullptr, *z = nullptr;
    float (*target)[2] = nullptr;
    float (*velocity)[2] = nullptr;
    int32_t (*offset)[2] = nullptr;
    // One bit per point, set while its hold variable is non-zero. This limits kBreakpointMax to
    // 64.
    uint64_t held_x = 0, held_y = 0;
    bool x_changed = false, y_changed = false, z_changed = false;
    // Rest length of the spring between the previous point and the current one, handed from one
    // advance_point call to the next. The points must therefore be advanced in ascending order
    // with the same Points.
    float previous_rest = 0.0f;
};

// One frame of point i: its target from the finger holding it (owner, null
// for none), the physics of `mode`, the holds, the grid and the order of x.
void advance_point(B* b, Points& s, int i, int n, int mode, const BreakpointArea& a, bool view_changed,
                   const float* old_view) {
    PointerRecord* owner = b->owner[i];
    float* x = s.x;
    float* y = s.y;
    float* z = s.z;
    // A view change must not move a held point while its finger stands still, so the target's
    // pixel shift goes into the offset. Example: target 0.5 over 102 pixels sits at 51; if the
    // view becomes 0 to 0.5 it sits at 102. The offset grows by 51, and the finger at 51 still
    // yields 0.5.
    if (view_changed) {
        int old_px, old_py, new_px, new_py;
        float saved[4];
        std::copy(b->view, b->view + 4, saved);
        // breakpoint_pixel_of reads the view from the object, so the old one is swapped in for a
        // single conversion and put back right after.
        std::copy(old_view, old_view + 4, b->view);
        breakpoint_pixel_of(b, s.target[i][0], s.target[i][1], &old_px, &old_py);
        std::copy(saved, saved + 4, b->view);
        breakpoint_pixel_of(b, s.target[i][0], s.target[i][1], &new_px, &new_py);
        s.offset[i][0] += new_px - old_px;
        s.offset[i][1] += new_py - old_py;
    }
    if (owner && a.uw > 0 && a.uh > 0) {
        int fx, fy;
        finger_pixels(b, owner, &fx, &fy);
        // The finger is limited before the offset is added, so a captured finger far outside the
        // window counts as being on the edge. The sum is limited again below, which keeps the
        // target inside the visible range.
        fx = std::clamp(fx, 0, a.uw) + s.offset[i][0];
        fy = std::clamp(fy, 0, a.uh) + s.offset[i][1];
        float rx = clampf(float(fx) / float(a.uw), 0.0f, 1.0f);
        float ry = clampf(float(a.uh - fy) / float(a.uh), 0.0f, 1.0f);
        s.target[i][0] = b->view[0] + rx * (b->view[2] - b->view[0]);
        s.target[i][1] = b->view[1] + ry * (b->view[3] - b->view[1]);
    }
    // z reports touch to the scripts: 1 while a finger holds the point, 0 otherwise.
    float held = owner ? 1.0f : 0.0f;
    if (z[i] != held) {
        z[i] = held;
        s.z_changed = true;
    }

    // The physics work on a copy of the position. The stored values change only after holds, grid
    // and ordering have been applied.
    float pos[2] = {x[i], y[i]};
    float* vel = s.velocity[i];
    float attraction = rotating(b->attraction, i), friction = rotating(b->friction, i);
    float speed = rotating(b->speed, i);
    switch (mode) {
        case BP_NONE:
            pos[0] = s.target[i][0];
            pos[1] = s.target[i][1];
            break;
        case BP_INTERPOLATE: physics_interpolate(pos, s.target[i][0], s.target[i][1], 1.0f, 1.0f, attraction); break;
        case BP_MASS_SPRING: {
            if (owner)
                physics_attract(vel, s.target[i][0] - pos[0], s.target[i][1] - pos[1], attraction);
            // A mass is confined between its neighbours, with 0 and 1 standing in at the ends.
            // Point i - 1 has already moved this frame, while point i + 1 still has its previous
            // position.
            const float xb[2] = {i > 0 ? x[i - 1] : 0.0f, i + 1 < n ? x[i + 1] : 1.0f};
            const float yb[2] = {0.0f, 1.0f};
            physics_move(pos, vel, friction, 1, speed, xb, yb);
            break;
        }
        default: {  // Super-Spring
            float r = clampf(rotating(b->rest, i), 0.0f, 1.0f);
            float force[2] = {0.0f, 0.0f};
            if (owner) {
                force[0] = s.target[i][0] - pos[0];
                force[1] = s.target[i][1] - pos[1];
            } else {
                // The pull is proportional to the distance beyond the rest length. With rest 0.1,
                // a neighbour 0.5 to the right gives 0.5 - 0.1 = 0.4 towards it, and one at 0.05
                // gives -0.05, a push away.
                auto spring = [&](int q, float rest) {
                    float dx = x[q] - pos[0], dy = y[q] - pos[1];
                    float len = std::sqrt(dx * dx + dy * dy);
                    // Coincident points have no direction, and dividing by len would produce NaN,
                    // so the force goes along x alone.
                    if (len == 0.0f) {
                        force[0] += dx - rest;
                    } else {
                        force[0] += dx - dx * rest / len;
                        force[1] += dy - dy * rest / len;
                    }
                };
                if (i + 1 < n)
                    spring(i + 1, r);
                if (i > 0)
                    spring(i - 1, s.previous_rest);
                s.target[i][0] = pos[0] + force[0] / 2.0f;
                s.target[i][1] = pos[1] + force[1] / 2.0f;
            }
            physics_attract(vel, force[0], force[1], attraction);
            physics_move(pos, vel, friction, 1, speed, nullptr, nullptr);
            s.previous_rest = r;
            break;
        }
    }
    pos[0] = kind_clamp01(pos[0]);
    pos[1] = kind_clamp01(pos[1]);

    // x, then y, each with its hold and its grid.
    struct Axis {
        // Index of the axis in pos, vel and target: 0 for x, 1 for y.
        int a;
        float* values;
        const VARIABLE* hold;
        int steps;
        uint64_t* held;
        bool* changed;
    } const axes[2] = {{0, x, &b->hold_x, b->grid_steps[0], &s.held_x, &s.x_changed},
                       {1, y, &b->hold_y, b->grid_steps[1], &s.held_y, &s.y_changed}};
    for (const Axis& ax : axes) {
        if (rotating(*ax.hold, i) != 0.0f) {
            *ax.held |= uint64_t(1) << i;
            // A held axis keeps its value and skips the grid and the ordering. Clearing its
            // velocity and moving its target here prevents a jump when the hold ends.
            vel[ax.a] = 0.0f;
            s.target[i][ax.a] = ax.values[i];
            continue;
        }
        float v = pos[ax.a];
        if (b->grid && ax.steps > 1) {
            v = kind_quantise(v, ax.steps);
            s.target[i][ax.a] = v;
        }
        if (ax.a == 0 && !b->free) {
            // The lower neighbour is applied last, so it wins if the two limits contradict each
            // other. The target keeps its unlimited value.
            if (i + 1 < n)
                v = std::min(v, ax.values[i + 1]);
            if (i > 0)
                v = std::max(v, ax.values[i - 1]);
        }
        // An unchanged value must not raise the flag: it would signal a change in every frame, and
        // breakpoint_at_rest could not report rest.
        if (v != ax.values[i]) {
            ax.values[i] = v;
            *ax.changed = true;
        }
    }
}

}  // namespace

// Runs one frame in a fixed order: view, outside values, points, then pixels. The points need the
// old and the new view together, and the pixels need the final values. Changes to its conditions
// must be repeated in breakpoint_at_rest, which predicts this function.
void breakpoint_step(OBJECT* object) {
    B* b = static_cast<B*>(object);
    for (const VARIABLE* v :
         {&b->x, &b->y, &b->z, &b->attraction, &b->friction, &b->speed, &b->rest, &b->hold_x, &b->hold_y})
        if (!v->storage)
            return;
    int n = count(b);
    BreakpointArea a = breakpoint_area(b);
    bool redraw = false;

    // 1. The view.
    float old_view[4];
    std::copy(b->view, b->view + 4, old_view);
    int f = focus_point(b, n);
    if (b->zoom > 1.0f && f >= 0) {
        if (b->zoom != b->previous_zoom) {
            float s = 1.0f / b->zoom;
            zoom_axis(&b->view[0], &b->view[2], xs(b)[f], s);
            zoom_axis(&b->view[1], &b->view[3], ys(b)[f], s);
            b->previous_zoom = b->zoom;
            redraw = true;
        }
        if (pointer_is_live(b->pan) && a.uw > 0 && a.uh > 0) {
            int px = pointer_get_x(b->pan), py = pointer_get_y(b->pan);
            float span = b->view[2] - b->view[0];
            // The content follows the finger: over 102 usable pixels, a drag of 51 pixels to the
            // left with span 0.5 moves the view up by 0.25. Limiting the upper bound to between
            // span and 1 keeps the lower one from going below 0, and the span stays the same.
            b->view[2] = clampf(b->view[2] + float(b->pan_last[0] - px) / float(a.uw) * span, span, 1.0f);
            b->view[0] = b->view[2] - span;
            float yspan = b->view[3] - b->view[1];
            b->view[3] = clampf(b->view[3] + float(py - b->pan_last[1]) / float(a.uh) * yspan, yspan, 1.0f);
            b->view[1] = b->view[3] - yspan;
            // The next frame measures from here, so a movement isn't applied twice.
            b->pan_last[0] = px;
            b->pan_last[1] = py;
        }
    } else if (b->zoom <= 1.0f &&
               (b->view[0] != 0.0f || b->view[1] != 0.0f || b->view[2] != 1.0f || b->view[3] != 1.0f)) {
        // Without zoom the full range is shown, and a focus chosen earlier is forgotten.
        b->view[0] = b->view[1] = 0.0f;
        b->view[2] = b->view[3] = 1.0f;
        b->focus = -1;
        redraw = true;
    }
    bool view_changed = !std::equal(b->view, b->view + 4, old_view);

    // 2. Outside values: the points stand where they were put.
    if (b->object_flags & OBJF_EXTERNAL) {
        for (int i = 0; i < n; i++) {
            b->velocity[i][0] = b->velocity[i][1] = 0.0f;
            b->target[i][0] = xs(b)[i];
            b->target[i][1] = ys(b)[i];
        }
    }
    // Points written from outside stand still until touched, under every mode
    // (the springs would otherwise pull them at once).
    int mode = b->grid || (b->object_flags & OBJF_EXTERNAL) ? BP_NONE : b->physic;

    // 3. Each point.
    Points s;
    s.x = xs(b);
    s.y = ys(b);
    s.z = b->z.FloatsA();
    s.target = b->target;
    s.velocity = b->velocity;
    s.offset = b->offset;
    for (int i = 0; i < n; i++) {
        // A pointer record may have ended without a release reaching this window. The link is cut
        // before advance_point would read the finger's position.
        if (!pointer_is_live(b->owner[i]))
            b->owner[i] = nullptr;
        advance_point(b, s, i, n, mode, a, view_changed, old_view);
    }
    float* x = s.x;
    float* y = s.y;
    const uint64_t held_x = s.held_x, held_y = s.held_y;
    const bool x_changed = s.x_changed, y_changed = s.y_changed, z_changed = s.z_changed;
    // Held axes are drawn as lines across the window, so a change of hold needs a repaint even if
    // no point moved.
    if (held_x != b->held_x || held_y != b->held_y) {
        b->held_x = held_x;
        b->held_y = held_y;
        redraw = true;
    }
    // The changes are signalled once per variable after the loop, not once per point.
    if (x_changed)
        b->x.SetChanged(1, 0, 0);
    if (y_changed)
        b->y.SetChanged(1, 0, 0);
    if (z_changed)
        b->z.SetChanged(1, 0, 0);

    // 4. Pixel positions and lights.
    for (int i = 0; i < n; i++) {
        int px, py;
        breakpoint_pixel_of(b, x[i], y[i], &px, &py);
        int8_t lit = light_byte(b, i);
        // Compared in whole pixels, so a movement too small to see updates the values without a
        // repaint.
        if (px != b->pixel[i][0] || py != b->pixel[i][1] || lit != b->lights[i]) {
            b->pixel[i][0] = px;
            b->pixel[i][1] = py;
            b->lights[i] = lit;
            redraw = true;
        }
    }
    // A count that differs from nbr means the variables were resized from elsewhere; nbr then
    // follows them.
    if (redraw || n != b->nbr) {
        b->invalidate();
        b->nbr = n;
    }
}

// The points move by themselves under their physics (a glide after a
// throw, the springs between neighbours): at rest when no finger holds a
// point or pans the view, the view stays, and a trial frame on copies of the
// points' state changes nothing. That frame reads nothing else, so every
// later one changes nothing either.
bool breakpoint_at_rest(OBJECT* object) {
    B* b = static_cast<B*>(object);
    for (const VARIABLE* v :
         {&b->x, &b->y, &b->z, &b->attraction, &b->friction, &b->speed, &b->rest, &b->hold_x, &b->hold_y})
        if (!v->storage)
            return true;  // the step returns at once
    const int n = count(b);
    // Cheap tests come first. A differing count, a panning finger or a held pointer means the next
    // step has work to do.
    if (n != b->nbr || b->pan || kind_holds_pointer(b))
        return false;
    if (b->zoom > 1.0f && focus_point(b, n) >= 0) {
        if (b->zoom != b->previous_zoom)
            return false;
    } else if (b->zoom <= 1.0f &&
               (b->view[0] != 0.0f || b->view[1] != 0.0f || b->view[2] != 1.0f || b->view[3] != 1.0f)) {
        return false;
    }
    // An owner whose pointer is no longer live counts as well, because the step still has to clear
    // it. Past this point the trial can't depend on a finger.
    for (int i = 0; i < n; i++)
        if (b->owner[i])
            return false;

    // The trial runs on these copies so that asking for rest leaves the object as it was. Entries
    // from n on are not filled and must not be read.
    float x[kBreakpointMax], y[kBreakpointMax], z[kBreakpointMax];
    float target[kBreakpointMax][2], velocity[kBreakpointMax][2];
    int32_t offset[kBreakpointMax][2];
    std::copy(xs(b), xs(b) + n, x);
    std::copy(ys(b), ys(b) + n, y);
    std::copy(b->z.FloatsA(), b->z.FloatsA() + n, z);
    std::copy(&b->target[0][0], &b->target[0][0] + 2 * n, &target[0][0]);
    std::copy(&b->velocity[0][0], &b->velocity[0][0] + 2 * n, &velocity[0][0]);
    std::copy(&b->offset[0][0], &b->offset[0][0] + 2 * n, &offset[0][0]);
    const bool external = (b->object_flags & OBJF_EXTERNAL) != 0;
    // Repeats the second part of the step; without it the trial would start from other targets
    // than the real frame.
    if (external)
        for (int i = 0; i < n; i++) {
            velocity[i][0] = velocity[i][1] = 0.0f;
            target[i][0] = x[i];
            target[i][1] = y[i];
        }
    Points s;
    s.x = x;
    s.y = y;
    s.z = z;
    s.target = target;
    s.velocity = velocity;
    s.offset = offset;
    const int mode = b->grid || external ? BP_NONE : b->physic;
    const BreakpointArea a = breakpoint_area(b);
    // With view_changed false the view isn't swapped, so the object itself isn't written to; the
    // last argument is then unused.
    for (int i = 0; i < n; i++)
        advance_point(b, s, i, n, mode, a, false, b->view);
    if (s.x_changed || s.y_changed || s.z_changed || s.held_x != b->held_x || s.held_y != b->held_y)
        return false;
    // Unchanged values aren't enough: a point pressed against its neighbour can still gain
    // velocity, and a light or the window's size may have changed. The comparisons are exact, so
    // rest means that the state repeats bit for bit or compares equal.
    for (int i = 0; i < n; i++) {
        int px, py;
        breakpoint_pixel_of(b, x[i], y[i], &px, &py);
        int8_t lit = light_byte(b, i);
        if (target[i][0] != b->target[i][0] || target[i][1] != b->target[i][1] || velocity[i][0] != b->velocity[i][0] ||
            velocity[i][1] != b->velocity[i][1] || offset[i][0] != b->offset[i][0] || offset[i][1] != b->offset[i][1] ||
            px != b->pixel[i][0] || py != b->pixel[i][1] || lit != b->lights[i])
            return false;
    }
    return true;
}

void breakpoint_draw(WINDOW* window, int width, int height) {
    B* b = static_cast<B*>(window);
    PIXMAP* corner = kind_bitmap(g_images[BI_CORNER]);
    PIXMAP* button = kind_bitmap(g_images[BI_BUTTON]);
    COLOR back = COLOR(b->colour_in_use[0]);
    // Renderer slots can be empty, so they are tested before use throughout this function.
    if (corner && g_renderer.draw_bitmap_sliced)
        g_renderer.draw_bitmap_sliced(0, 0, corner, width, height, back, 3);
    if (!b->x.storage || !b->y.storage)
        return;
    BreakpointArea a = breakpoint_area(b);
    const float* v = b->view;
    float sx = v[2] - v[0], sy = v[3] - v[1];
    // Wraps the slot test once for the grid, the hold lines and the polyline.
    auto segment = [](int x1, int y1, int x2, int y2, COLOR c) {
        if (g_renderer.draw_segment)
            g_renderer.draw_segment(x1, y1, x2, y2, c);
    };
    if (b->grid && sx > 0.0f && sy > 0.0f) {
        COLOR line = color_brighten(back, -60);
        for (int axis = 0; axis < 2; axis++) {
            int s = b->grid_steps[axis];
            // Lines stand at k / (s - 1), so 5 steps give 0, 0.25, 0.5, 0.75 and 1. One step or
            // none draws nothing, which also avoids dividing by zero.
            for (int k = 0; s > 1 && k < s; k++) {
                float value = float(k) / float(s - 1);
                if (value < v[axis] || value > v[axis + 2])
                    continue;
                if (axis == 0) {
                    // Same mapping as breakpoint_pixel_of plus half a button, so that the line
                    // runs through the centres of the points on it.
                    int px = a.bw / 2 + int_of_float((value - v[0]) / sx * float(a.uw) + 0.5f, -1000000, 1000000) + 5;
                    segment(px, 5, px, height - 5, line);
                } else {
                    int py = a.bh / 2 +
                             int_of_float((1.0f - (value - v[1]) / sy) * float(a.uh) + 0.5f, -1000000, 1000000) + 5;
                    segment(5, py, width - 5, py, line);
                }
            }
        }
    }
    if (b->zoom > 1.0f && g_renderer.fill_rect && sx > 0.0f && sy > 0.0f) {
        // A tick on the view's edge stays despite rounding of the view.
        constexpr float e = 1e-5f;
        // Ticks at every tenth of the full range along the top and left edges show which part is
        // visible: a view from 0.25 to 0.75 has them at 0.3 to 0.7.
        for (int k = 0; k <= 10; k++) {
            float value = float(k) / 10.0f;
            if (value >= v[0] - e && value <= v[2] + e)
                g_renderer.fill_rect(
                    a.bw / 2 + int_of_float((value - v[0]) / sx * float(a.uw) + 0.5f, -1000000, 1000000) + 5, 5, 1, 15,
                    kCaptionColour);
            if (value >= v[1] - e && value <= v[3] + e)
                g_renderer.fill_rect(
                    5,
                    a.bh / 2 + int_of_float((1.0f - (value - v[1]) / sy) * float(a.uh) + 0.5f, -1000000, 1000000) + 5,
                    15, 1, kCaptionColour);
        }
    }
    ResourceRecord* font = window_get_font(b);
    int n = count(b);
    for (int i = 0; i < n; i++) {
        // The first point takes the second colour, which marks the start of the polyline; the
        // others take the first.
        COLOR base = (COLOR(b->colour_in_use[i == 0 ? 1 : 0]) & 0x00FFFFFFu) | 0x3F000000u;
        COLOR line = color_brighten(base, -60);
        // The light is doubled here, so a light variable of 1.0, stored as 64, brightens by 128.
        COLOR point = color_brighten(base, 2 * b->lights[i]);
        int px = b->pixel[i][0], py = b->pixel[i][1];
        int cxp = px + a.bw / 2, cyp = py + a.bh / 2;
        if (rotating(b->hold_x, i) != 0.0f)
            segment(cxp, 5, cxp, height - 5, line);
        if (rotating(b->hold_y, i) != 0.0f)
            segment(5, cyp, width - 5, cyp, line);
        if (button && g_renderer.draw_bitmap)
            g_renderer.draw_bitmap(px, py, button, (point & 0x3FFFFFFFu) | (COLOR(COLOR_ADD) << 30), 0);
        if (b->coordinates && b->owner[i] && font && font->font()) {
            char text[80];
            std::snprintf(text, sizeof text, "point %d\nx = %.2f\ny = %.2f", i, double(xs(b)[i]), double(ys(b)[i]));
            TextRect r;
            r.y = py;
            r.h = a.bh;
            // The text goes to the right of the button if at least 80 pixels remain there,
            // otherwise into a box 200 pixels wide that ends at the button's left edge.
            if (width - (px + a.bw) >= 80) {
                r.x = px + 3 * a.bw / 2;
                r.w = width - r.x;
                font_draw_text(&r, font->font(), kCaptionColour, text, 64);
            } else {
                r.x = px - 200;
                r.w = 200;
                font_draw_text(&r, font->font(), kCaptionColour, text, 96);
            }
        }
        // Joins this point to the one before, so the first point has no segment. It runs from
        // centre to centre and is drawn after both of their buttons.
        if (i > 0)
            segment(b->pixel[i - 1][0] + a.bw / 2, b->pixel[i - 1][1] + a.bh / 2, cxp, cyp, back);
    }
    if (b->label && font && font->font())
        font_draw_text_at(10, 10, font->font(), kCaptionColour, b->Name());
}
