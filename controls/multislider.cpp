// The MultiSlider: the sweep without physics (the line between a finger's
// previous and current position, 16 fraction bits), the string with physics,
// grid rounding, and the bars with their gradient colours.

#include "controls/multislider.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "controls/physics.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/float_int.h"
#include "toolkit/window.h"

// Runs a row of bars whose values follow the fingers on them. The message handler claims and
// releases pointers and sizes the variables; it does not compute bar values from positions. The
// step reads the claimed pointers, works out new values by a sweep or by springs, and writes x and
// z only when they differ. It also stores each bar's pixel position and brightness, and the draw
// reads those instead of the variables, so it shows the result of the last step.
// multislider_at_rest repeats the step's conditions without changing anything, so the two must be
// changed together.
ObjectClass multislider_class;

namespace {

// The order matters: multislider_draw takes index 0 for horizontal bars and index 1 for vertical
// ones.
const char* const kImages[2] = {"object/multislider_top", "object/multislider_left"};
ResourceRecord* g_images[2] = {};

// The bar count used for every loop over the fixed arrays of kMultiSliderMax entries, so an
// out-of-range nbr cannot run past them. It is 0 once MSG_DESTROY has cleared nbr.
int bars_of(MULTISLIDER* m) { return m->nbr < 0 ? 0 : (m->nbr > kMultiSliderMax ? kMultiSliderMax : m->nbr); }

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Enforces a minimum size: 8 pixels per bar across the row but at least 20, and 120 along the
// value axis. With 5 bars the row needs 40 pixels, with 2 bars the floor of 20 applies.
void size_rule(MULTISLIDER* m) {
    int per_bar = 8 * (m->nbr > 0 ? m->nbr : 1);
    int across = per_bar > 20 ? per_bar : 20;
    int w = m->rect.width, h = m->rect.height;
    if (m->horizontal) {
        h = h < across ? across : h;
        w = w < 120 ? 120 : w;
    } else {
        w = w < across ? across : w;
        h = h < 120 ? 120 : h;
    }
    // Resizing only on a difference lets the rule run again from MSG_SIZE: once the minimum is
    // met, it asks for nothing more.
    if (w != m->rect.width || h != m->rect.height)
        window_set_size(m, w, h, 0);
}

// Brings the variables, colour list and size in line with the attributes after a change. Capacity
// is reserved for at least one value, and variables without storage are skipped.
void changed(MULTISLIDER* m) {
    m->colour_in_use = m->color;
    int n = m->nbr < 1 ? 1 : m->nbr;
    for (VARIABLE* v : {&m->x, &m->z, &m->tension, &m->friction, &m->height, &m->light})
        if (v->storage)
            v->SetCapacity(n, 0);
    // A value for every bar from here, as the step gives it: a save before
    // the first frame must write what every save after it writes.
    if (bars_of(m) > 0)
        for (VARIABLE* v : {&m->x, &m->z})
            if (v->storage)
                v->SetSize(bars_of(m));
    if (m->multicolor) {
        // A smaller bar count cuts the colour list to fit; turning multicolor off empties it, and
        // the draw then falls back to the single colour.
        m->colour_slots = n;
        if (m->colour_count > n)
            m->colour_count = n;
    } else {
        m->colour_slots = m->colour_count = 0;
    }
    size_rule(m);
}

int access_colors(OBJECT* o, ScriptValue* values, int* count, int get) {
    MULTISLIDER* m = static_cast<MULTISLIDER*>(o);
    return kind_access_colours(m, m->multicolor, m->colours, m->colour_count, bars_of(m), values, count, get);
}

// A pointer's field position: `along` the row (bar index axis) and `value`
// (pixels of height; up for vertical bars, right for horizontal ones).
// The spring targets of n bars from the fingers on each bar (and their
// summed values): both ends rest at `rest` unless held, and the bars between
// held ones are interpolated. fingers and sum hold n + 1 entries.
void spring_targets(int n, int* fingers, float* sum, float rest, float* target) {
    // The first bar acts as held at the rest value when no finger is on it, so the loop always has
    // a left end to interpolate from. This overwrites the caller's arrays, so fingers no longer
    // tells which bars are touched.
    if (fingers[0] == 0) {
        fingers[0] = 1;
        sum[0] = rest;
    }
    // Slot n is an anchor one past the last bar, which is why the arrays need n + 1 entries. With
    // 4 bars, rest 0.5 and one finger at 0.9 on bar 2, the targets are 0.5, 0.7, 0.9, 0.7, and 0.5
    // in the extra slot.
    fingers[n] = 1;
    sum[n] = rest;
    int prev = -1;
    for (int i = 0; i <= n; i++) {
        if (fingers[i] == 0)
            continue;
        // Several fingers on one bar give their mean: 0.4 and 0.8 make a target of 0.6.
        target[i] = sum[i] / float(fingers[i]);
        if (prev >= 0)
            for (int k = prev + 1; k < i; k++)
                target[k] = target[prev] + (target[i] - target[prev]) * float(k - prev) / float(i - prev);
        prev = i;
    }
}

// The drawn top and left of bar i at value v, and its brightness.
void bar_drawn(const MULTISLIDER* m, const BarField& f, int i, float v, int out[3]) {
    int lights = m->light.storage ? m->light.Size() : 0;
    out[0] = f.h - int_of_float(float(f.h) * v + 0.5f, -1000000, 1000000);
    out[1] = int_of_float(float(f.w) * v + 0.5f, -1000000, 1000000);
    int b = lights > 0 ? int_of_float(kind_value(m->light, i % lights) * 64.0f) : 0;
    // The clamp keeps the result within the int8_t in which the step stores it. A light of 0.5
    // gives 32.
    out[2] = clamp_int(b, -128, 127);
}

// Whole pixels, not yet scaled: callers turn along into a bar index and value into a fraction of
// the range.
struct RowPoint {
    int along = 0, value = 0;
};

RowPoint row_point(MULTISLIDER* m, const BarField& f, int x, int y) {
    RowPoint r;
    int fx = x - m->abs_x - f.mx, fy = y - m->abs_y - f.my;
    if (m->horizontal) {
        // along stops one pixel short of the length so that along * n / length stays below n: with
        // 4 bars over 100 pixels, 99 gives bar 3, while 100 would give 4. value may reach the full
        // length, so a bar can get to 1.0.
        r.along = clamp_int(fy, 0, f.h - 1);
        r.value = clamp_int(fx, 0, f.w);
    } else {
        r.along = clamp_int(fx, 0, f.w - 1);
        r.value = clamp_int(f.h - fy, 0, f.h);
    }
    return r;
}

// Empty or negative spans are dropped here and in part(), so the draw can pass spans of zero
// length without checking them first.
void fill(int x, int y, int w, int h, COLOR c) {
    if (w > 0 && h > 0 && g_renderer.fill_rect)
        g_renderer.fill_rect(x, y, w, h, c);
}

void part(PIXMAP* b, int x, int y, int w, int h, COLOR c, int flags) {
    if (b && w > 0 && h > 0 && g_renderer.draw_bitmap_part)
        g_renderer.draw_bitmap_part(x, y, b, w, h, c, flags);
}

}  // namespace

// Quarters red, green and blue and keeps the top byte: a channel of 200 becomes 50. Used for the
// unlit part of a bar.
COLOR bar_dim_colour(COLOR c) {
    uint32_t r = ((c >> 16) & 0xFF) / 4, g = ((c >> 8) & 0xFF) / 4, b = (c & 0xFF) / 4;
    return (c & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

// The wide margin of 12 lies at the ends of the value axis, the narrow one of 4 at the ends of the
// row. Both sides are at least 1, since the step divides by them.
BarField bar_field(int width, int height, bool horizontal) {
    BarField f;
    f.mx = horizontal ? 12 : 4;
    f.my = horizontal ? 4 : 12;
    f.w = width - 2 * f.mx;
    f.h = height - 2 * f.my;
    if (f.w < 1)
        f.w = 1;
    if (f.h < 1)
        f.h = 1;
    return f;
}

// Rounds up to the next grid line, except below the first one, where the nearer of 0 and that line
// wins. With 5 steps the lines are 0.25 apart: 0.3 goes up to 0.5, 0.2 to 0.25, and 0.1 falls to
// 0. With one step or fewer the value passes unchanged.
float multislider_grid(float v, int steps) {
    if (steps <= 1)
        return v;
    float r = reciprocal_lookup(steps - 1);
    if (v >= r)
        return std::ceil(float(steps - 1) * v) * r;
    return v * 2.0f < r ? 0.0f : r;
}

MULTISLIDER::MULTISLIDER() = default;
MULTISLIDER::~MULTISLIDER() = default;

WINDOW* multislider_create() { return kind_new_window<MULTISLIDER>(); }

void multislider_delete(WINDOW* window) { kind_delete_window(window); }

void multislider_class_init() {
    // Without its images the class is not registered at all.
    if (!kind_fetch_images(kImages, 2, g_images))
        return;
    ObjectClass* k = &multislider_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid", object_attribute<&MULTISLIDER::grid>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid_steps", object_attribute<&MULTISLIDER::grid_steps>, 0, 33, 1, 0);
    OBJECT::AddIntAttribute(k, "horizontal", object_attribute<&MULTISLIDER::horizontal>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&MULTISLIDER::label>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "nbr", object_attribute<&MULTISLIDER::nbr>, 1, kMultiSliderMax, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&MULTISLIDER::color>, INT32_MIN, INT32_MAX, 1, 0);
    OBJECT::AddIntAttribute(k, "capture", object_attribute<&MULTISLIDER::capture>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "physic", object_attribute<&MULTISLIDER::physic>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "bipolar", object_attribute<&MULTISLIDER::bipolar>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "gradient", object_attribute<&MULTISLIDER::gradient>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "multicolor", object_attribute<&MULTISLIDER::multicolor>, 0, 1, 1, 0);
    OBJECT::AddCallbackAttribute(k, "colors", access_colors, ATTRF_NO_XML);
    object_register_class(k, "MultiSlider", multislider_create, multislider_delete, multislider_message,
                          multislider_draw, multislider_step);
    k->at_rest = multislider_at_rest;
}

intptr_t multislider_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    MULTISLIDER* m = static_cast<MULTISLIDER*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            m->grid = 0;
            m->grid_steps = 1;
            m->horizontal = m->label = 0;
            m->nbr = 1;
            m->color = m->colour_in_use = kKindColour;
            m->capture = 1;
            m->physic = m->bipolar = 0;
            m->gradient = 1;
            m->multicolor = 0;
            m->colour_slots = m->colour_count = 0;
            m->touch = KindTouch{};
            // The property holds the address of the field, not a copy of its value, so it stays
            // valid only as long as the object does.
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&m->color));
            if (!OBJECT::AddVariable(m, &m->x, "x", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(m, &m->z, "z", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(m, &m->tension, "tension", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(m, &m->friction, "friction", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(m, &m->height, "height", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(m, &m->light, "light", 1, 0, SYMS_FLOATS))
                return 0;
            // Direct access to the values needs the storage that AddVariable has just set up, so
            // this must come after the checks above. Both buffers start at the same value.
            m->x.FloatsA()[0] = m->x.FloatsB()[0] = 0.5f;
            m->tension.SetExpression("0.2");
            m->friction.SetExpression("0.9");
            m->height.SetExpression("0.5");
            m->light.SetExpression("0");
            size_rule(m);
            return OBJECT::NotifyCreated(window);
        }
        // With no bars left, the step, the rest test and the bar drawing all return early. The
        // message still goes on to the base class.
        case MSG_DESTROY: m->nbr = 0; break;
        case MSG_SIZE: size_rule(m); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(m, p1);
        // Nothing to do on a move: the step reads the current and previous positions from the
        // pointer itself.
        case MSG_POINTER_MOVE: return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_ENTER:
            if (!kind_pointer_eligible(p))
                break;
            // With capture on, a finger that slides in from outside is ignored, and only a press
            // on the control takes it. With capture off, entering is enough.
            if (m->capture && message == MSG_POINTER_ENTER)
                return 1;
            if (m->capture)
                pointer_capture(p, m);
            kind_take_pointer(m, &m->touch, p);
            return 1;
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            intptr_t r = kind_release_pointer(m, &m->touch, p, message, m->capture);
            return r ? r : OBJECT::Message(window, message, p1, p2, p3);
        }
        case NOTIFY_OBJECT_CHANGED: changed(m); return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void multislider_step(OBJECT* object) {
    MULTISLIDER* m = static_cast<MULTISLIDER*>(object);
    BarField f = bar_field(m->rect.width, m->rect.height, m->horizontal != 0);
    for (VARIABLE* v : {&m->x, &m->z, &m->tension, &m->friction, &m->height})
        if (!v->storage)
            return;
    const int n = bars_of(m);
    if (n <= 0 || m->x.Capacity() < n || m->z.Capacity() < n)
        return;
    m->x.SetSize(n);
    m->z.SetSize(n);
    // Under this flag the springs start each step from standstill. The whole array is cleared, not
    // just the bars in use, and the rest test checks the same extent.
    if (m->object_flags & OBJF_EXTERNAL)
        for (float& v : m->velocity)
            v = 0.0f;

    const int length = m->horizontal ? f.h : f.w;  // along the row
    const int range = m->horizontal ? f.w : f.h;   // of a bar's value
    float values[kMultiSliderMax];
    bool touched[kMultiSliderMax] = {};
    for (int i = 0; i < n; i++)
        values[i] = kind_value(m->x, i);
    // The grid takes precedence over physics: with grid on, physic has no effect, even when
    // grid_steps is too small for any rounding.
    bool spring = !m->grid && m->physic;

    if (!spring) {
        for (PointerRecord* p = window_get_first_pointer(m); p; p = pointer_get_next(p)) {
            if (pointer_get_user(p) != kClaimMark)
                continue;
            RowPoint now = row_point(m, f, pointer_get_x(p), pointer_get_y(p));
            RowPoint before = row_point(m, f, pointer_get_previous_x(p), pointer_get_previous_y(p));
            // When both positions fall on the same bar, lo is the current one, so the bar takes
            // the newest value and the loop below does not run.
            int ic = now.along * n / length, ip = before.along * n / length;
            // Only the bar now under the finger counts as touched; bars swept on the way get a
            // value, but their z does not become 1 for it.
            touched[ic] = true;
            const RowPoint& lo = ic <= ip ? now : before;
            const RowPoint& hi = ic <= ip ? before : now;
            int i_lo = ic <= ip ? ic : ip, i_hi = ic <= ip ? ip : ic;
            int dx = hi.along - lo.along;
            // 16 fraction bits; coinciding points count as one pixel apart.
            int64_t slope = (int64_t(hi.value - lo.value) << 16) / (dx != 0 ? dx : 1);
            float scale = reciprocal_lookup(range);
            values[i_lo] = kind_clamp01(float(lo.value) * scale);
            // Each further bar takes the line's height at its own first pixel. With 4 bars over
            // 100 pixels and a range of 200, a line from (10, 50) to (80, 190) rises 2 per pixel:
            // bar 0 gets 50, bar 1 80, bar 2 130 and bar 3 180, so 0.25, 0.4, 0.65 and 0.9.
            for (int k = i_lo + 1; k <= i_hi; k++) {
                int start = k * length / n;
                int64_t v = (int64_t(lo.value) << 16) + slope * (start - lo.along);
                values[k] = kind_clamp01(float(v) / 65536.0f * scale);
            }
            if (m->grid && m->grid_steps > 1)
                for (int k = i_lo; k <= i_hi; k++)
                    values[k] = multislider_grid(values[k], m->grid_steps);
        }
    } else {
        int fingers[kMultiSliderMax + 1] = {};
        float sum[kMultiSliderMax + 1] = {};
        bool any = false;
        for (PointerRecord* p = window_get_first_pointer(m); p; p = pointer_get_next(p)) {
            if (pointer_get_user(p) != kClaimMark)
                continue;
            RowPoint now = row_point(m, f, pointer_get_x(p), pointer_get_y(p));
            int i = now.along * n / length;
            fingers[i]++;
            sum[i] += float(now.value) / float(range);
            // Recorded apart from fingers because spring_targets marks the ends as held even when
            // no finger is there.
            touched[i] = true;
            any = true;
        }
        float target[kMultiSliderMax + 1];
        spring_targets(n, fingers, sum, kind_value(m->height), target);
        // While any finger is down, fixed values replace the tension and friction parameters for
        // the whole row, not just for the held bars.
        float tension = any ? 0.9f : kind_value(m->tension);
        float friction = any ? 0.98f : kind_value(m->friction);
        for (int i = 0; i < n; i++)
            values[i] = physics_spring(&m->velocity[i], target[i], values[i], friction, tension);
    }

    float* x = m->x.FloatsA();
    float* z = m->z.FloatsA();
    bool x_changed = false, z_changed = false;
    // Compares before writing, so a step that alters nothing marks neither variable as changed.
    for (int i = 0; i < n; i++) {
        x_changed |= x[i] != values[i];
        z_changed |= z[i] != (touched[i] ? 1.0f : 0.0f);
    }
    if (z_changed) {
        m->z.SetChanged(1, 0, 0);
        for (int i = 0; i < n; i++)
            z[i] = touched[i] ? 1.0f : 0.0f;
    }
    if (x_changed) {
        m->x.SetChanged(1, 0, 0);
        for (int i = 0; i < n; i++)
            x[i] = values[i];
    }

    bool redraw = false;
    for (int i = 0; i < n; i++) {
        int drawn[3];
        bar_drawn(m, f, i, x[i], drawn);
        // Small changes in value that land on the same pixels and brightness cause no repaint.
        // These stored numbers are what the draw uses.
        if (drawn[0] != m->drawn[i][0] || drawn[1] != m->drawn[i][1] || drawn[2] != m->brightness[i]) {
            m->drawn[i][0] = drawn[0];
            m->drawn[i][1] = drawn[1];
            m->brightness[i] = int8_t(drawn[2]);
            redraw = true;
        }
    }
    if (redraw)
        m->invalidate();
}

// With no finger on it, the bars stand still unless their spring moves them:
// at rest when the spring (toward the rest height, with the parameters' own
// tension and friction) leaves every value and velocity as they are, no bar
// is touched, and the drawn bars are those of the values.
bool multislider_at_rest(OBJECT* object) {
    MULTISLIDER* m = static_cast<MULTISLIDER*>(object);
    for (VARIABLE* v : {&m->x, &m->z, &m->tension, &m->friction, &m->height})
        if (!v->storage)
            return true;  // the step returns at once
    const int n = bars_of(m);
    if (n <= 0 || m->x.Capacity() < n || m->z.Capacity() < n)
        return true;
    if (!kind_sized(m->x, n) || !kind_sized(m->z, n) || kind_holds_pointer(m))
        return false;
    // Leftover velocities still have to be cleared by the step, so the object is not yet at rest.
    if ((m->object_flags & OBJF_EXTERNAL) &&
        std::any_of(m->velocity, m->velocity + kMultiSliderMax, [](float v) { return v != 0.0f; }))
        return false;
    const float* x = m->x.FloatsA();
    const float* z = m->z.FloatsA();
    if (!m->grid && m->physic) {
        int fingers[kMultiSliderMax + 1] = {};
        float sum[kMultiSliderMax + 1] = {};
        float target[kMultiSliderMax + 1];
        spring_targets(n, fingers, sum, kind_value(m->height), target);
        for (int i = 0; i < n; i++) {
            // A copy, because physics_spring writes the velocity through its pointer and this test
            // must not move the bars.
            float velocity = m->velocity[i];
            if (physics_spring(&velocity, target[i], x[i], kind_value(m->friction), kind_value(m->tension)) != x[i] ||
                velocity != m->velocity[i])
                return false;
        }
    }
    BarField f = bar_field(m->rect.width, m->rect.height, m->horizontal != 0);
    for (int i = 0; i < n; i++) {
        int drawn[3];
        bar_drawn(m, f, i, x[i], drawn);
        // A z that is not 0 still has to be reset by the step now that no finger holds the bar.
        if (z[i] != 0.0f || drawn[0] != m->drawn[i][0] || drawn[1] != m->drawn[i][1] || drawn[2] != m->brightness[i])
            return false;
    }
    return true;
}

void multislider_draw(WINDOW* window, int w, int h) {
    MULTISLIDER* m = static_cast<MULTISLIDER*>(window);
    BarField f = bar_field(w, h, m->horizontal != 0);
    fill(0, 0, w, f.my, 0);
    fill(0, h - f.my, w, f.my, 0);
    fill(0, f.my, f.mx, h - 2 * f.my, 0);
    fill(w - f.mx, f.my, f.mx, h - 2 * f.my, 0);
    const int n = bars_of(m);
    if (n <= 0)
        return;
    COLOR base = COLOR(m->colour_in_use);
    int channel[3] = {int((base >> 16) & 0xFF), int((base >> 8) & 0xFF), int(base & 0xFF)};
    int step = 0;
    bool listed = m->multicolor && m->colour_count > 0;
    if (m->gradient && !listed) {
        // Shifts the start down so that the middle bar has about the base colour. With 5 bars the
        // step is 15, and a channel of 128 runs 98, 113, 128, 143, 158. Above 75 bars the integer
        // step is 0 and the row is uniform.
        step = 75 / n;
        for (int& c : channel)
            c = c - (n / 2) * step < 0 ? 0 : c - (n / 2) * step;
    }
    PIXMAP* image = kind_bitmap(g_images[m->horizontal ? 0 : 1]);
    int flags = m->horizontal ? BITMAP_CLAMP_Y : BITMAP_CLAMP_X;
    const int length = m->horizontal ? f.h : f.w;
    for (int i = 0; i < n; i++) {
        COLOR bar = listed ? COLOR(m->colours[i % m->colour_count])
                           : COLOR((base & 0xFF000000u) | (uint32_t(channel[0]) << 16) | (uint32_t(channel[1]) << 8) |
                                   uint32_t(channel[2]));
        if (m->gradient && !listed)
            for (int& c : channel)
                c = c + step > 255 ? 255 : c + step;
        COLOR lit = color_brighten(bar, 2 * m->brightness[i]), low = bar_dim_colour(bar);
        // Each bar ends where the next begins, so rounding leaves no gaps: 3 bars over 100 pixels
        // are 33, 33 and 34 wide.
        int start = i * length / n, end = (i + 1) * length / n;
        if (!m->horizontal) {
            int x0 = f.mx + start, bw = end - start, pos = m->drawn[i][0];
            int a = pos, b = f.h;  // lit span, from the field top
            if (m->bipolar) {
                // Bipolar bars light up between the centre and the value: in a field 100 high, a
                // position of 30 lights 30 to 50, where a plain bar lights 30 to 100.
                int c = f.h / 2;
                a = pos < c ? pos : c;
                b = pos < c ? c : pos;
            }
            part(image, x0, f.my, bw, a, low, flags);
            part(image, x0, f.my + a, bw, b - a, lit, flags);
            part(image, x0, f.my + b, bw, f.h - b, low, flags);
        } else {
            int y0 = f.my + start, bh = end - start, pos = m->drawn[i][1];
            int a = 0, b = pos;  // lit span, from the field left
            if (m->bipolar) {
                int c = f.w / 2;
                a = pos < c ? pos : c;
                b = pos < c ? c : pos;
            }
            part(image, f.mx, y0, a, bh, low, flags);
            part(image, f.mx + a, y0, b - a, bh, lit, flags);
            part(image, f.mx + b, y0, f.w - b, bh, low, flags);
        }
    }
    if (m->grid && m->grid_steps > 1) {
        COLOR line = color_brighten(base, -60);
        // Only inner lines are drawn, not those at 0 and 1: 5 steps give lines at 0.25, 0.5 and
        // 0.75, and 2 steps give none.
        for (int k = 1; k <= m->grid_steps - 2; k++) {
            float v = float(k) * reciprocal_lookup(m->grid_steps - 1);
            if (!m->horizontal)
                fill(6, f.my + f.h - int(v * float(f.h) + 0.5f), f.w + f.mx - 6, 1, line);
            else
                fill(int(v * float(f.w) + 0.5f) + f.mx, 6, 1, f.h + f.my - 6, line);
        }
    }
    if (m->label) {
        ResourceRecord* font = window_get_font(m);
        if (font && font->font())
            font_draw_text_at(8, f.h - font_line_height(font->font()) + 8, font->font(), kCaptionColour, m->Name());
    }
}
