// The Gesture: tracker messages turned into pan, pinch and angle outputs and
// an accelerated position, and the step that lets them fall back at rest.

#include "controls/gesture.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "controls/kind_font.h"
#include "foundation/os/threads.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"

ObjectClass gesture_class;

namespace {

constexpr int kMinimumSide = 32;
constexpr int kFontSize = 16;
const char* const kImages[] = {"object/container_corner"};
ResourceRecord* g_corner = nullptr;

// Gesture messages the tracker does not send but the kind answers, and the
// state each one gives.
constexpr int kOtherFirst = 1545, kOtherLast = 1550;
int32_t other_state(int message) {
    return message == 1549 ? GESTURE_KIND_1549 : (message == 1550 ? GESTURE_KIND_1550 : GESTURE_KIND_OTHER);
}

uint32_t now_ms() {
    uint32_t t = time_ms();
    return t ? t : 1;  // 0 means "no gesture yet"
}

void size_rule(GESTURE* g) {
    int w = g->rect.width, h = g->rect.height;
    if (w < kMinimumSide || h < kMinimumSide)
        window_set_size(g, w < kMinimumSide ? kMinimumSide : w, h < kMinimumSide ? kMinimumSide : h, 0);
}

// A gesture message arrived: its state, its time, and the step is told.
void mark(GESTURE* g, int32_t state) {
    g->state = state;
    g->gesture_time = now_ms();
    g->updated = 1;
}

// Stores values into a float output and marks it changed; `whole` also has
// every value sent at the next output, changed or not.
void put(VARIABLE& v, const float* values, int n, bool whole) {
    if (!v.storage || v.ValueStorage() || v.Capacity() < n)
        return;
    for (int i = 0; i < n; i++)
        v.FloatsA()[i] = values[i];
    v.SetChanged(1, 0, 0);
    if (whole)
        v.symbol.flags |= CHG_FORCE;
}

float relative(int position, int origin, int extent) {
    return extent > 0 ? float(position - origin) / float(extent) : 0.0f;
}

// One axis of the accelerated position: a move of `delta` pixels over a value
// range `range`. Unconstrained, the step is a share of the window side
// `extent`; constrained, it is in value units and the result stays within
// [low, high]. `sign` turns screen direction into value direction.
float pan_axis(const GESTURE* g, float value, int delta, float range, int extent, float sign, float low, float high) {
    float base = range / 500.0f;
    if (base > 1.0f)
        base = 1.0f;
    float gain = range / 3000.0f;
    float d = float(std::abs(delta)) - 3.0f;
    if (d < 0.0f)
        d = 0.0f;
    float step = std::pow(d, g->acceleration + 1.0f) * gain + base;
    if (!g->constrained)
        step = extent > 0 ? step / float(extent) : 0.0f;
    float next = value + sign * step;
    if (g->constrained) {
        if (next > high)
            next = high;
        if (next < low)
            next = low;
    }
    return next;
}

void on_move(GESTURE* g, const GestureDragBlock* d) {
    mark(g, GESTURE_KIND_PAN);
    const int w = g->rect.width, h = g->rect.height;
    const float pan[4] = {float(d->dx), float(d->dy), relative(d->x, g->abs_x, w), relative(d->y, g->abs_y, h)};
    put(g->pan, pan, 4, true);

    const float* b = g->boundaries;
    float rx = std::fabs(b[1] - b[0]), ry = std::fabs(b[3] - b[2]);
    if (!g->axis) {
        float larger = b[1] - b[0] > b[3] - b[2] ? b[1] - b[0] : b[3] - b[2];
        rx = ry = std::fabs(larger);
    }
    if (d->dx != 0 && g->x.storage)
        kind_publish(g->x, 0, pan_axis(g, kind_value(g->x), d->dx, rx, w, d->dx > 0 ? 1.0f : -1.0f, b[0], b[1]));
    if (d->dy != 0 && g->y.storage)
        kind_publish(g->y, 0, pan_axis(g, kind_value(g->y), d->dy, ry, h, d->dy > 0 ? -1.0f : 1.0f, b[2], b[3]));
}

void on_rotate(GESTURE* g, const GestureRotateBlock* r) {
    mark(g, GESTURE_KIND_ROTATE);
    const float angle[3] = {r ? r->angle : 0.0f, r ? relative(r->pivot_x, g->abs_x, g->rect.width) : 0.0f,
                            r ? relative(r->pivot_y, g->abs_y, g->rect.height) : 0.0f};
    put(g->angle, angle, 3, true);
}

// Gives back the pointers the tracker still holds, so that a finger or the
// mouse held when the area goes away is free for other controls.
void free_held_pointers(GESTURE* g) {
    for (GestureContact* c = g->tracker.contacts.first; c; c = c->next) {
        if (pointer_is_live(c->pointer) && pointer_get_user(c->pointer) == GESTURE_POINTER_MARK) {
            pointer_set_user(c->pointer, 0);
            pointer_release(c->pointer);
        }
    }
}

}  // namespace

GESTURE::GESTURE() = default;
GESTURE::~GESTURE() = default;

WINDOW* gesture_create() { return kind_new_window<GESTURE>(); }

// The tracker's contact records go with the window.
void gesture_delete(WINDOW* window) { kind_delete_window(window); }

void gesture_class_init() {
    if (!kind_fetch_images(kImages, 1, &g_corner))
        return;
    ObjectClass* k = &gesture_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 1);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&GESTURE::color>, INT32_MIN, INT32_MAX, 1, 0);
    OBJECT::AddIntAttribute(k, "constrained", object_attribute<&GESTURE::constrained>, 0, 1, 1, 0);
    OBJECT::AddFloatAttribute(k, "acceleration", object_attribute<&GESTURE::acceleration>, 0.0f, 1.0f, 1, 0);
    OBJECT::AddFloatAttribute(k, "boundaries", object_attribute<&GESTURE::boundaries>, -3.4e38f, 3.4e38f, 4, 0);
    OBJECT::AddIntAttribute(k, "axis", object_attribute<&GESTURE::axis>, 0, 1, 1, 0);
    object_register_class(k, "Gesture", gesture_create, gesture_delete, gesture_message, gesture_draw, gesture_step);
    k->at_rest = gesture_at_rest;
}

intptr_t gesture_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    GESTURE* g = static_cast<GESTURE*>(window);
    if (message != MSG_CREATE && gesture_handle_message(&g->tracker, message, p1, p2, p3))
        return 1;
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            kind_set_font_size(window, kFontSize);
            gesture_init(&g->tracker, window, 0, 0);
            g->color = g->colour_in_use = kKindColour;
            g->state = GESTURE_KIND_NONE;
            g->gesture_time = 0;
            g->updated = 0;
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&g->color));
            if (!OBJECT::AddVariable(g, &g->pan, "pan", 4, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(g, &g->pinch, "pinch", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(g, &g->angle, "angle", 3, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(g, &g->x, "x", 1, VARF_PARAM | VARF_UNBOUNDED, SYMS_FLOATS) ||
                !OBJECT::AddVariable(g, &g->y, "y", 1, VARF_PARAM | VARF_UNBOUNDED, SYMS_FLOATS))
                return 0;
            g->x.FloatsA()[0] = 0.0f;
            g->y.FloatsA()[0] = 0.0f;
            g->constrained = 0;
            g->acceleration = 0.5f;
            g->boundaries[0] = 0.0f;
            g->boundaries[1] = 1.0f;
            g->boundaries[2] = 0.0f;
            g->boundaries[3] = 1.0f;
            g->axis = 0;
            size_rule(g);
            return OBJECT::NotifyCreated(window);
        }
        case MSG_DESTROY:
            free_held_pointers(g);
            gesture_detach(&g->tracker);
            break;
        case MSG_SIZE: size_rule(g); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(g, p1);
        case NOTIFY_OBJECT_CHANGED:
            g->colour_in_use = g->color;
            size_rule(g);
            g->invalidate();  // a resting gesture is not redrawn by the step
            return 1;
        case MSG_GESTURE_MOVE:
            if (p1)
                on_move(g, reinterpret_cast<const GestureDragBlock*>(p1));
            return 1;
        case MSG_GESTURE_PINCH_BEGIN:
        case MSG_GESTURE_PINCH:
            mark(g, GESTURE_KIND_PINCH);
            put(g->pinch, &g->tracker.pinch_scale, 1, true);
            return 1;
        case MSG_GESTURE_PINCH_END: {
            g->state = GESTURE_KIND_NONE;
            const float one = 1.0f;
            put(g->pinch, &one, 1, false);
            return 1;
        }
        case MSG_GESTURE_ROTATE_BEGIN:
        case MSG_GESTURE_ROTATE: on_rotate(g, reinterpret_cast<const GestureRotateBlock*>(p1)); return 1;
        case MSG_GESTURE_ROTATE_END: {
            g->state = GESTURE_KIND_NONE;
            const float zero[3] = {0.0f, 0.0f, 0.0f};
            put(g->angle, zero, 3, false);
            return 1;
        }
        default:
            if (message >= kOtherFirst && message <= kOtherLast) {
                mark(g, other_state(message));
                return 1;
            }
            break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void gesture_step(OBJECT* object) {
    GESTURE* g = static_cast<GESTURE*>(object);
    // The picture does not show the gesture: redrawn while one is under way,
    // left alone once it rests, so that a resting surface draws nothing.
    const bool still = gesture_at_rest(g);
    if (g->gesture_time && time_ms() - g->gesture_time > kGestureHoldMs) {
        g->gesture_time = 0;
        g->state = GESTURE_KIND_NONE;
    }
    if (!g->updated) {
        if (g->state == GESTURE_KIND_PAN && g->pan.storage && !g->pan.ValueStorage()) {
            float* pan = g->pan.FloatsA();
            if (pan[0] != 0.0f || pan[1] != 0.0f) {
                pan[0] = pan[1] = 0.0f;
                g->pan.SetChanged(1, 0, 0);
            }
        } else if (g->state == GESTURE_KIND_PINCH && g->pinch.storage && kind_value(g->pinch) != 1.0f) {
            kind_publish(g->pinch, 0, 1.0f);
        } else if (g->state == GESTURE_KIND_ROTATE && g->angle.storage && kind_value(g->angle) != 0.0f) {
            kind_publish(g->angle, 0, 0.0f);
        }
    }
    g->updated = 0;
    if (!still)
        g->invalidate();
}

// A recorded gesture expires by the clock and a message since the last step
// is taken by the next one; else the step only lets the last gesture's
// output fall back, and the picture does not depend on the gesture.
bool gesture_at_rest(OBJECT* object) {
    GESTURE* g = static_cast<GESTURE*>(object);
    if (g->gesture_time || g->updated)
        return false;
    switch (g->state) {
        case GESTURE_KIND_PAN:
            return !g->pan.storage || g->pan.ValueStorage() ||
                   (g->pan.FloatsA()[0] == 0.0f && g->pan.FloatsA()[1] == 0.0f);
        case GESTURE_KIND_PINCH: return !g->pinch.storage || kind_value(g->pinch) == 1.0f;
        case GESTURE_KIND_ROTATE: return !g->angle.storage || kind_value(g->angle) == 0.0f;
        default: return true;
    }
}

void gesture_draw(WINDOW* window, int w, int h) {
    if (window_is_transparent(window))
        return;
    PIXMAP* b = kind_bitmap(g_corner);
    if (b && g_renderer.draw_bitmap_sliced)
        g_renderer.draw_bitmap_sliced(0, 0, b, w, h, uint32_t(static_cast<GESTURE*>(window)->colour_in_use), 3);
}
