// The Range: which handle a finger takes (nearest, with the tie rules), the
// crossing swap, drag mode, the glide back to rest, and the bar drawing.

#include "controls/range.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "controls/multislider.h"
#include "controls/physics.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/float_int.h"
#include "toolkit/window.h"

// Runs a bar with a low and a high handle: `x` holds their two values and `z` tells which of them
// a finger is moving. Pointer messages move nothing themselves: claim records the pointer in
// `holder` or `dragger`, release_pointer takes it out, and range_step turns these records into
// values. The step also stores the handles' pixels in `drawn`, which claim reads to choose a
// handle and range_draw to split the bar, so both work from the last step. range_at_rest repeats
// the step's conditions without side effects, so a change to one must be matched in the other.
ObjectClass range_class;

namespace {

// Index 0 is drawn for a horizontal bar and index 1 for a vertical one; range_class_init fills
// g_images in the same order.
const char* const kImages[2] = {"object/multislider_top", "object/multislider_left"};
ResourceRecord* g_images[2] = {};

// Indices into `x`, `z` and the per-handle arrays. The swap in range_step keeps x[LOW] <= x[HIGH],
// which the drawing relies on for the length of the lit part.
enum { LOW = 0, HIGH = 1 };

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// A value that is not a number fails both comparisons and comes back unchanged.
float clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

BarField field_of(RANGE* r) { return bar_field(r->rect.width, r->rect.height, r->horizontal != 0); }

// A pointer's value along the bar (up for a vertical bar, right for a horizontal one).
float pointer_value(RANGE* r, const BarField& f, PointerRecord* p) {
    // Clamping to the field lets a captured finger outside the window still reach exactly 0 and 1.
    // Window y grows downward, so the vertical case counts from f.h: with f.h 200, a finger 50
    // pixels below the field's top reads 0.75.
    int fx = clamp_int(pointer_get_x(p) - r->abs_x - f.mx, 0, f.w);
    int fy = clamp_int(pointer_get_y(p) - r->abs_y - f.my, 0, f.h);
    return r->horizontal ? float(fx) / float(f.w) : float(f.h - fy) / float(f.h);
}

// The drawn pixel of a handle along the bar's axis, and the pointer's.
int handle_pixel(RANGE* r, int h) { return r->horizontal ? r->drawn[h][0] : r->drawn[h][1]; }

// Measured in the same field pixels as `drawn`, so claim can compare the two directly. For a
// vertical bar a smaller pixel means a higher value.
int pointer_pixel(RANGE* r, const BarField& f, PointerRecord* p) {
    if (r->horizontal)
        return clamp_int(pointer_get_x(p) - r->abs_x - f.mx, 0, f.w);
    return clamp_int(pointer_get_y(p) - r->abs_y - f.my, 0, f.h - 1);
}

bool same_place(RANGE* r) { return handle_pixel(r, LOW) == handle_pixel(r, HIGH); }

// Keeps the bar at least 120 long and 20 thick along its current orientation: a horizontal 100 x
// 10 becomes 120 x 20.
void size_rule(RANGE* r) {
    int w = r->rect.width, h = r->rect.height;
    if (r->horizontal) {
        h = h < 20 ? 20 : h;
        w = w < 120 ? 120 : w;
    } else {
        w = w < 20 ? 20 : w;
        h = h < 120 ? 120 : h;
    }
    // MSG_SIZE runs this rule too, so the size is set only when it differs; a size that already
    // fits ends the matter.
    if (w != r->rect.width || h != r->rect.height)
        window_set_size(r, w, h, 0);
}

// Ball i's value of a per-handle parameter: the first value serves both
// when only one is given.
float param(const VARIABLE& v, int i) {
    // With one value, handle 1 reads index 1 % 1 = 0. The test for n > 0 keeps an empty variable
    // from dividing by zero.
    int n = v.Size();
    return kind_value(v, n > 0 ? i % n : 0);
}

// Where a free handle glides back to: min_height and max_height in order.
void rest_places(const RANGE* r, float rest[2]) {
    // Sorting the two lets min_height be above max_height without the handles being pulled across
    // each other.
    float a = clamp_float(kind_value(r->min_height), 0.0f, 1.0f);
    float b = clamp_float(kind_value(r->max_height), 0.0f, 1.0f);
    rest[LOW] = a < b ? a : b;
    rest[HIGH] = a < b ? b : a;
}

// One frame of a free handle's glide toward its rest place.
float glide(const RANGE* r, int h, float value, float rest, float velocity[2]) {
    // The glide uses the x axis of the two-dimensional motion rules whatever the bar's
    // orientation; y stays 0. The velocity is updated in place, so a caller that only wants to
    // test the glide must pass a copy.
    float position[2] = {value, 0.0f};
    physics_attract(velocity, rest - position[0], 0.0f, param(r->tension, h));
    const float bounds[2] = {0.0f, 1.0f};
    // physics_move limits the speed of 5 to 3. With tension 1 and friction 0.9, a handle resting
    // at 0.25 and pulled toward 0.75 gains 0.5 * 0.1 = 0.05, friction leaves about 0.0407, and
    // three times that moves it to about 0.372 in the first frame.
    physics_move(position, velocity, param(r->friction, h), 1, 5.0f, bounds, nullptr);
    return kind_clamp01(position[0]);
}

// The drawn pixel x and y of a handle at value v.
void handle_drawn(const BarField& f, float v, int out[2]) {
    // Both axes are worked out whatever the orientation, and handle_pixel picks the one that
    // counts. The vertical pixel runs from the top: value 0.75 with f.h 200 lies at about 50.
    out[0] = int_of_float(v * float(f.w) + 0.5f, -1000000, 1000000);
    out[1] = f.h - int_of_float(v * float(f.h) + 0.5f, -1000000, 1000000);
}

// A light of 1 gives 64, which range_draw doubles to 128 when it brightens the lit part.
int brightness_of(const RANGE* r) { return clamp_int(int_of_float(kind_value(r->light) * 64.0f), -128, 127); }

// Takes a pointer for a handle, or for the whole range in drag mode, and answers 1 when it is
// dealt with. Ineligible pointers go to the common handling.
intptr_t claim(RANGE* r, int message, PointerRecord* p) {
    if (!kind_pointer_eligible(p) || !r->drag.storage)
        return OBJECT::Message(r, message, reinterpret_cast<intptr_t>(p), 0, 0);
    // With capture on, a finger sliding in takes nothing; it has to go down on the bar. Without
    // capture, entering claims a handle just as a press does.
    if (r->capture && message == MSG_POINTER_ENTER)
        return 1;
    BarField f = field_of(r);
    if (kind_value(r->drag) != 0.0f) {
        // Only the first pointer becomes the dragger; later ones are taken but move nothing. The
        // start values are saved here because the step works out each position from them plus the
        // total movement.
        if (!r->dragger) {
            r->dragger = p;
            r->drag_last = pointer_value(r, f, p);
            r->drag_moved = 0.0f;
            r->drag_start[LOW] = kind_value(r->x, LOW);
            r->drag_start[HIGH] = kind_value(r->x, HIGH);
        }
    } else {
        if (r->holder[LOW] && r->holder[HIGH])
            return 0;  // left to the windows below
        // The choice uses the drawn pixels. At equal distance LOW wins: handles at 40 and 60 with
        // a finger at 50 give LOW.
        int at = pointer_pixel(r, f, p);
        int lo = handle_pixel(r, LOW), hi = handle_pixel(r, HIGH);
        int chosen;
        if (lo != hi)
            chosen = std::abs(at - lo) <= std::abs(at - hi) ? LOW : HIGH;
        else
            chosen = at == lo ? LOW : HIGH;
        // The other handle must be free here, since the case of both being held has already
        // returned.
        if (r->holder[chosen])
            chosen = 1 - chosen;
        r->holder[chosen] = p;
    }
    if (r->capture)
        pointer_capture(p, r);
    kind_take_pointer(r, &r->touch, p);
    return 1;
}

// Gives up what the pointer held. An answer of 0 means the pointer is no longer live or does not
// carry the claim mark, and range_message then passes the message on.
intptr_t release_pointer(RANGE* r, int message, PointerRecord* p) {
    if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
        return 0;
    // A captured pointer keeps its handle when it leaves the window; only lifting it lets go.
    if (r->capture && message == MSG_POINTER_LEAVE)
        return 1;
    if (r->holder[LOW] == p) {
        r->holder[LOW] = nullptr;
        // Clearing the velocity makes the glide start from a standstill instead of with speed left
        // from before the touch.
        r->velocity[LOW][0] = r->velocity[LOW][1] = 0.0f;
    } else if (r->holder[HIGH] == p) {
        r->holder[HIGH] = nullptr;
        r->velocity[HIGH][0] = r->velocity[HIGH][1] = 0.0f;
    } else if (r->dragger == p) {
        r->dragger = nullptr;
    }
    kind_drop_pointer(r, &r->touch, p);
    return 1;
}

void fill(int x, int y, int w, int h, COLOR c) {
    if (w > 0 && h > 0 && g_renderer.fill_rect)
        g_renderer.fill_rect(x, y, w, h, c);
}

// Skips empty pieces and a missing image, so range_draw can pass zero lengths when a handle stands
// at an end of the bar.
void part(PIXMAP* b, int x, int y, int w, int h, COLOR c, int flags) {
    if (b && w > 0 && h > 0 && g_renderer.draw_bitmap_part)
        g_renderer.draw_bitmap_part(x, y, b, w, h, c, flags);
}

}  // namespace

RANGE::RANGE() = default;
RANGE::~RANGE() = default;

WINDOW* range_create() { return kind_new_window<RANGE>(); }

void range_delete(WINDOW* window) { kind_delete_window(window); }

void range_class_init() {
    // Without both images nothing is registered and the existing attributes stay as they are.
    if (!kind_fetch_images(kImages, 2, g_images))
        return;
    ObjectClass* k = &range_class;
    // Emptying the list first keeps a repeated init from adding the attributes twice.
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid", object_attribute<&RANGE::grid>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid_steps", object_attribute<&RANGE::grid_steps>, 0, 33, 1, 0);
    OBJECT::AddIntAttribute(k, "horizontal", object_attribute<&RANGE::horizontal>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&RANGE::label>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&RANGE::color>, INT32_MIN, INT32_MAX, 1, 0);
    OBJECT::AddIntAttribute(k, "capture", object_attribute<&RANGE::capture>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "physic", object_attribute<&RANGE::physic>, 0, 1, 1, 0);
    object_register_class(k, "Range", range_create, range_delete, range_message, range_draw, range_step);
    k->at_rest = range_at_rest;
}

// Dispatches window messages. Cases that break out of the switch get the common object handling as
// well; those that return have had the last word.
intptr_t range_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    RANGE* r = static_cast<RANGE*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            r->grid = 0;
            r->grid_steps = 1;
            r->horizontal = r->label = 0;
            r->color = r->colour_in_use = kKindColour;
            r->capture = 1;
            r->physic = 0;
            r->touch = KindTouch{};
            r->holder[LOW] = r->holder[HIGH] = r->dragger = nullptr;
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&r->color));
            // The chain stops at the first variable that cannot be added, and creation fails with
            // 0.
            if (!OBJECT::AddVariable(r, &r->x, "x", 2, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->z, "z", 2, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->tension, "tension", 2, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->friction, "friction", 2, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->min_height, "min_height", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->max_height, "max_height", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->light, "light", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->drag, "drag", 1, 0, SYMS_FLOATS))
                return 0;
            // range_step and range_at_rest both need two elements in `x` and `z`, one for each
            // handle.
            r->x.SetSize(2);
            r->z.SetSize(2);
            float* x = r->x.FloatsA();
            // Both value buffers get the start values. They equal the default min_height and
            // max_height below, so a new Range is already at its rest places when physics is
            // switched on.
            x[LOW] = r->x.FloatsB()[LOW] = 0.25f;
            x[HIGH] = r->x.FloatsB()[HIGH] = 0.75f;
            r->tension.SetExpression("1");
            r->friction.SetExpression("0.9");
            r->min_height.SetExpression("0.25");
            r->max_height.SetExpression("0.75");
            r->light.SetExpression("0");
            size_rule(r);
            return OBJECT::NotifyCreated(window);
        }
        // Forgets the pointers, so none is kept past the window's end, then goes on to the common
        // handling.
        case MSG_DESTROY: r->holder[LOW] = r->holder[HIGH] = r->dragger = nullptr; break;
        case MSG_SIZE: size_rule(r); return 1;
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(r, p1);
        case MSG_POINTER_MOVE: return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_ENTER: return claim(r, message, p);
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            intptr_t res = release_pointer(r, message, p);
            return res ? res : OBJECT::Message(window, message, p1, p2, p3);
        }
        case NOTIFY_OBJECT_CHANGED:
            // Drawing reads colour_in_use, so a new `color` shows only once this message has
            // arrived. The size rule runs again because `horizontal` may have changed which side
            // needs 120.
            r->colour_in_use = r->color;
            size_rule(r);
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

// One frame: works out both values from fingers, drag or glide, puts them in order, writes `x` and
// `z` where they differ, and asks for a redraw when a handle's pixel or the brightness changed.
void range_step(OBJECT* object) {
    RANGE* r = static_cast<RANGE*>(object);
    for (VARIABLE* v : {&r->x, &r->z, &r->tension, &r->friction, &r->min_height, &r->max_height, &r->drag})
        if (!v->storage)
            return;
    if (r->x.Capacity() < 2 || r->z.Capacity() < 2)
        return;
    r->x.SetSize(2);
    r->z.SetSize(2);
    BarField f = field_of(r);
    // The glide is off with a grid, as it would pull free handles away from the grid positions.
    bool physics = r->physic && !r->grid;
    // Zero steps without a grid turns the snapping below off; it needs more than one step because
    // it divides by steps - 1.
    int steps = r->grid ? r->grid_steps : 0;
    // With this flag set, the velocities are cleared every step, so a glide cannot build up speed
    // from frame to frame.
    if (r->object_flags & OBJF_EXTERNAL)
        for (auto& v : r->velocity)
            v[0] = v[1] = 0.0f;

    float value[2] = {kind_value(r->x, LOW), kind_value(r->x, HIGH)};
    float touched[2] = {0.0f, 0.0f};
    if (kind_value(r->drag) == 0.0f) {
        float rest[2];
        rest_places(r, rest);
        for (int h = LOW; h <= HIGH; h++) {
            PointerRecord* p = r->holder[h];
            // A recorded pointer counts only while it is live and still carries the claim mark;
            // otherwise the handle is treated as free and may glide.
            if (p && pointer_is_live(p) && pointer_get_user(p) == kClaimMark) {
                float v = pointer_value(r, f, p);
                if (steps > 1) {
                    // LOW snaps down and HIGH snaps up, so the range covers the finger. With 5
                    // steps and v = 0.4, k is 1.6: LOW goes to 0.25 and HIGH to 0.5.
                    float step = reciprocal_lookup(steps - 1), k = float(steps - 1) * v;
                    // Nearest snapping takes over where rounding outward would hold a handle back.
                    // LOW would reach 1 only at the very end of the bar, and HIGH would reach 0
                    // only at the very start. Handles on the same pixel could not part easily:
                    // HIGH at 0.5 with a finger at 0.3 would stay at 0.5 instead of going to 0.25
                    // and crossing.
                    bool nearest = same_place(r) || (h == LOW ? v > float(steps - 2) * step : v < step);
                    if (nearest)
                        v = kind_quantise(v, steps);
                    else
                        v = (h == LOW ? std::floor(k) : std::ceil(k)) * step;
                }
                value[h] = v;
                touched[h] = 1.0f;
            } else if (physics) {
                value[h] = glide(r, h, value[h], rest[h], r->velocity[h]);
            }
        }
    } else {
        PointerRecord* p = r->dragger;
        if (p && pointer_is_live(p) && pointer_get_user(p) == kClaimMark) {
            float v = pointer_value(r, f, p);
            // Movement is summed from the claim on and added to the saved start, so neither the
            // snapping nor the limits at the ends build up an error in the width.
            r->drag_moved += v - r->drag_last;
            r->drag_last = v;
            float m = r->drag_moved, width = r->drag_start[HIGH] - r->drag_start[LOW];
            // The end that leads the movement is limited and the other follows at the saved width.
            // From 0.25 and 0.75, a movement of -0.4 gives 0 and 0.5, and +0.4 gives 0.5 and 1.
            if (m <= 0.0f) {
                value[LOW] = clamp_float(r->drag_start[LOW] + m, 0.0f, 1.0f);
                value[HIGH] = value[LOW] + width;
            } else {
                value[HIGH] = clamp_float(r->drag_start[HIGH] + m, 0.0f, 1.0f);
                value[LOW] = value[HIGH] - width;
            }
            if (steps > 1) {
                // Each end snaps by itself, so a width that is not a whole number of steps can
                // change while dragging.
                value[LOW] = kind_quantise(value[LOW], steps);
                value[HIGH] = kind_quantise(value[HIGH], steps);
            }
            touched[LOW] = touched[HIGH] = 1.0f;
        }
    }

    // Crossing handles swap, so a finger keeps the end it drags across the other.
    bool swapped = value[LOW] > value[HIGH];
    // Values, holders and touch marks must change places together. If the finger on LOW reaches
    // 0.8 while HIGH is at 0.75, the result is 0.75 and 0.8 with the finger now holding HIGH.
    if (swapped) {
        float v = value[LOW];
        value[LOW] = value[HIGH];
        value[HIGH] = v;
        PointerRecord* p = r->holder[LOW];
        r->holder[LOW] = r->holder[HIGH];
        r->holder[HIGH] = p;
        float t = touched[LOW];
        touched[LOW] = touched[HIGH];
        touched[HIGH] = t;
    }
    float* x = r->x.FloatsA();
    // Two handles that trade places exactly leave the same numbers behind; testing `swapped` still
    // marks that as a change.
    if (swapped || x[LOW] != value[LOW] || x[HIGH] != value[HIGH]) {
        r->x.SetChanged(1, 0, 0);
        x[LOW] = value[LOW];
        x[HIGH] = value[HIGH];
    }
    float* z = r->z.FloatsA();
    if (z[LOW] != touched[LOW] || z[HIGH] != touched[HIGH]) {
        r->z.SetChanged(1, 0, 0);
        z[LOW] = touched[LOW];
        z[HIGH] = touched[HIGH];
    }

    bool redraw = false;
    for (int h = LOW; h <= HIGH; h++) {
        int drawn[2];
        handle_drawn(f, x[h], drawn);
        // Only the pixel along the bar decides about a redraw, but both are stored, because
        // range_at_rest compares both.
        redraw |= r->horizontal ? drawn[0] != r->drawn[h][0] : drawn[1] != r->drawn[h][1];
        r->drawn[h][0] = drawn[0];
        r->drawn[h][1] = drawn[1];
    }
    int b = brightness_of(r);
    redraw |= b != r->brightness;
    r->brightness = b;
    if (redraw)
        r->invalidate();
}

// With no finger on it, a Range rests where its handles stay put: no
// physics, or a glide that leaves value and velocity as they are; and the
// drawn handles and light are those of its values.
bool range_at_rest(OBJECT* object) {
    RANGE* r = static_cast<RANGE*>(object);
    for (VARIABLE* v : {&r->x, &r->z, &r->tension, &r->friction, &r->min_height, &r->max_height, &r->drag})
        if (!v->storage)
            return true;  // the step returns at once
    if (r->x.Capacity() < 2 || r->z.Capacity() < 2)
        return true;
    // A wrong size would be corrected by the step, and a held pointer can move a handle at any
    // time.
    if (!kind_sized(r->x, 2) || !kind_sized(r->z, 2) || kind_holds_pointer(r))
        return false;
    // The step would still have to clear these velocities.
    if ((r->object_flags & OBJF_EXTERNAL) &&
        std::any_of(&r->velocity[0][0], &r->velocity[0][0] + 4, [](float v) { return v != 0.0f; }))
        return false;
    float value[2] = {kind_value(r->x, LOW), kind_value(r->x, HIGH)};
    // The same condition as in range_step for drag mode off and physics on. The glide runs on a
    // copy of the velocity, so asking does not advance the motion.
    if (kind_value(r->drag) == 0.0f && r->physic && !r->grid) {
        float rest[2];
        rest_places(r, rest);
        for (int h = LOW; h <= HIGH; h++) {
            float velocity[2] = {r->velocity[h][0], r->velocity[h][1]};
            if (glide(r, h, value[h], rest[h], velocity) != value[h] || velocity[0] != r->velocity[h][0] ||
                velocity[1] != r->velocity[h][1])
                return false;
        }
    }
    // The step would swap values that are out of order and reset touch marks left from a finger
    // that has gone.
    if (value[LOW] > value[HIGH] || kind_value(r->z, LOW) != 0.0f || kind_value(r->z, HIGH) != 0.0f)
        return false;
    BarField f = field_of(r);
    for (int h = LOW; h <= HIGH; h++) {
        int drawn[2];
        handle_drawn(f, value[h], drawn);
        if (drawn[0] != r->drawn[h][0] || drawn[1] != r->drawn[h][1])
            return false;
    }
    return brightness_of(r) == r->brightness;
}

void range_draw(WINDOW* window, int w, int h) {
    RANGE* r = static_cast<RANGE*>(window);
    BarField f = field_of(r);
    // The four margins around the field are filled first; the bar pieces then cover the field
    // itself.
    fill(0, 0, w, f.my, 0);
    fill(0, h - f.my, w, f.my, 0);
    fill(0, f.my, f.mx, h - 2 * f.my, 0);
    fill(w - f.mx, f.my, f.mx, h - 2 * f.my, 0);
    COLOR base = COLOR(r->colour_in_use);
    // Light affects only the part between the handles; the parts outside use the dimmed base
    // colour.
    COLOR lit = color_brighten(base, 2 * r->brightness), low = bar_dim_colour(base);
    if (!r->horizontal) {
        PIXMAP* image = kind_bitmap(g_images[1]);
        // HIGH is the upper edge, since pixels run from the top. The three pieces meet at the
        // handle pixels and together fill the field.
        int top = r->drawn[HIGH][1], bottom = r->drawn[LOW][1];
        part(image, f.mx, f.my, f.w, top, low, BITMAP_CLAMP_X);
        part(image, f.mx, f.my + top, f.w, bottom - top, lit, BITMAP_CLAMP_X);
        part(image, f.mx, f.my + bottom, f.w, f.h - bottom, low, BITMAP_CLAMP_X);
    } else {
        PIXMAP* image = kind_bitmap(g_images[0]);
        int left = r->drawn[LOW][0], right = r->drawn[HIGH][0];
        part(image, f.mx, f.my, left, f.h, low, BITMAP_CLAMP_Y);
        part(image, f.mx + left, f.my, right - left, f.h, lit, BITMAP_CLAMP_Y);
        part(image, f.mx + right, f.my, f.w - right, f.h, low, BITMAP_CLAMP_Y);
    }
    if (r->grid && r->grid_steps > 1) {
        COLOR line = color_brighten(lit, -60);
        // Only inner positions get a line: 5 steps draw three, at 0.25, 0.5 and 0.75, and 2 steps
        // draw none. Each line starts 6 pixels from the window's edge and ends at the far side of
        // the field.
        for (int k = 1; k <= r->grid_steps - 2; k++) {
            float v = float(k) * reciprocal_lookup(r->grid_steps - 1);
            if (!r->horizontal)
                fill(6, f.my + f.h - int(v * float(f.h) + 0.5f), f.w + f.mx - 6, 1, line);
            else
                fill(int(v * float(f.w) + 0.5f) + f.mx, 6, 1, f.h + f.my - 6, line);
        }
    }
    if (r->label) {
        ResourceRecord* font = window_get_font(r);
        if (font && font->font())
            font_draw_text_at(8, f.h + 8 - font_line_height(font->font()), font->font(), kCaptionColour, r->Name());
    }
}
