// The Fader: claim by cursor mode, the per-frame step (zoom window, fingers,
// physics, grid, publishing) and the skin drawing of both orientations.

#include "controls/fader.h"

#include <cmath>
#include <new>

#include "controls/physics.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/float_int.h"
#include "toolkit/window.h"

// Runs a slider whose output `x` lies in 0..1 and whose `z` tells whether a finger holds it.
// Pointer messages only claim or release fingers; the per-frame step reads their positions, turns
// them into `target`, lets the physics move `x` toward it and publishes the result. The window
// `low`..`high` is the part of the range that the track shows, and it narrows when zoom is above
// 1. Drawing uses the cap position and caption stored by the step, so the step must run before a
// new value can show. The at-rest test repeats the step's decisions through the same `follow`, and
// the two have to be changed together.
ObjectClass fader_class;

const char* const kFaderImages[FI_COUNT] = {
    "object/fader_bar_bottom",   "object/fader_bar_lower",   "object/fader_bar_lower_flat",
    "object/fader_bar_top",      "object/fader_bar_upper",   "object/fader_button_corner",
    "object/fader_button_left",  "object/hfader_left",       "object/hfader_left_full",
    "object/hfader_right",       "object/hfader_right_full", "object/hfader_upper",
    "object/hfader_upper_flat",  "object/hfader_upper_full", "object/hfader_upper_left",
    "object/hfader_upper_right",
};

namespace {

// Shared by all faders and filled once in class init. Geometry, hit testing and drawing all depend
// on its edge sizes.
FaderSkin g_skin;

constexpr uint32_t kCapColour = 0xBF808080u;
constexpr int kMinimumLength = 200;

PIXMAP* image(int i) { return kind_bitmap(g_skin.images[i]); }

// Empty sizes are skipped here and in the two helpers below, so the drawing code can pass the
// parts of a track whose cap is at either end without checking.
void sliced(int i, int x, int y, int w, int h, uint32_t colour, int mode) {
    PIXMAP* b = image(i);
    if (b && w > 0 && h > 0 && g_renderer.draw_bitmap_sliced)
        g_renderer.draw_bitmap_sliced(x, y, b, w, h, colour, mode);
}

void tiled(int i, int x, int y, int w, int h, uint32_t colour, int flags) {
    PIXMAP* b = image(i);
    if (b && w > 0 && h > 0 && g_renderer.draw_bitmap_part)
        g_renderer.draw_bitmap_part(x, y, b, w, h, colour, flags);
}

void fill(int x, int y, int w, int h, uint32_t colour) {
    if (w > 0 && h > 0 && g_renderer.fill_rect)
        g_renderer.fill_rect(x, y, w, h, colour);
}

// `unit` points into the fader's own text, so the settings are good only while that text stays
// unchanged. They are built anew for each call.
CaptionSettings caption_of(FADER* f) {
    CaptionSettings c;
    c.label = f->label;
    c.value = f->show_value;
    c.precision = f->precision;
    c.unit = f->unit.c_str();
    return c;
}

// Pixel position of a value along the track inside the zoom window.
int pixel_of(float v, float low, float high, int length) {
    // A value of 0.3 in a window of 0.25 to 0.75 lies a tenth of the way along, 20 pixels on a
    // track of 200. Values outside the window give positions off the track, and an empty window
    // gives 0 in place of a division by zero.
    float span = high - low;
    if (span <= 0.0f)
        return 0;
    return int_of_float((v - low) / span * float(length) + 0.5f, -1000000, 1000000);
}

// The output this frame as the physics move it from x toward the target;
// the spring carries `velocity` on.
float follow(FADER* f, int mode, float x, int fingers, float attraction, float velocity[2]) {
    // Writes only to the `velocity` passed in and leaves the fader alone, so `fader_at_rest` can
    // try out a frame on a copy.
    float position[2] = {x, 0.0f};
    switch (mode) {
        case PHYSIC_NONE: position[0] = f->target; break;
        case PHYSIC_INTERPOLATE: physics_interpolate(position, f->target, 0.0f, 1.0f, 1.0f, attraction); break;
        default: {
            // The spring is pulled toward the target only while a finger holds the fader. After
            // release the remaining velocity, friction and the bounds decide where it goes,
            // whereas the interpolating mode keeps heading for the last target.
            if (fingers > 0)
                physics_attract(velocity, f->target - position[0], 0.0f, attraction);
            const float bounds[2] = {0.0f, 1.0f};
            physics_move(position, velocity, kind_value(f->friction), 1, kind_value(f->speed), bounds, nullptr);
            break;
        }
    }
    float out = kind_clamp01(position[0]);
    // Quantising comes last, so the output lies on the grid whatever the physics gave. One step or
    // none leaves no grid to snap to.
    if (f->grid && f->grid_steps > 1)
        out = kind_quantise(out, f->grid_steps);
    return out;
}

// Pointer position along the track, pixels from the low end.
int along(FADER* f, const FaderGeometry& g, PointerRecord* p) {
    int x = pointer_get_x(p) - f->abs_x, y = pointer_get_y(p) - f->abs_y;
    // Pixel rows count downward while the value grows upward, hence the subtraction. In a fader
    // 300 high with a bottom edge of 20, a pointer at y 180 is 100 pixels along. The result may be
    // negative or beyond the track.
    return g.horizontal ? x - g_skin.left : f->rect.height - g_skin.bottom - y;
}

// Raises the size to the least that the skin can be drawn in. A square window counts as vertical,
// as in `fader_geometry`; both tests have to agree.
void size_rule(FADER* f) {
    int w = f->rect.width, h = f->rect.height;
    int nw = w, nh = h;
    if (w > h) {
        int hc = kind_caption_height(f, caption_of(f));
        if (nw < kMinimumLength)
            nw = kMinimumLength;
        int min_h = hc + 2 * kind_logical_height(g_skin.images[FI_H_UPPER]);
        if (nh < min_h)
            nh = min_h;
    } else {
        int min_w = 2 * kind_logical_width(g_skin.images[FI_BAR_TOP]);
        if (nw < min_w)
            nw = min_w;
        if (nh < kMinimumLength)
            nh = kMinimumLength;
    }
    // Asks for a new size only if one is needed. `fader_message` calls this on MSG_SIZE, so an
    // unconditional request could keep triggering itself.
    if (nw != w || nh != h)
        window_set_size(f, nw, nh, 0);
}

// Decides by cursor mode whether the finger is taken. Returning 1 without reaching the end means
// that it is answered but not claimed, and the step then ignores it.
intptr_t claim(FADER* f, int message, PointerRecord* p) {
    if (!kind_pointer_eligible(p) || !f->x.storage)
        return OBJECT::Message(f, message, reinterpret_cast<intptr_t>(p), 0, 0);
    // With capture on, a finger must be pressed on the fader; sliding in from outside does not
    // take hold.
    if (f->capture && message == MSG_POINTER_ENTER)
        return 1;
    switch (f->cursor) {
        case FADER_LIMITED:
            if (f->touch.newest)
                return 1;
            f->touch.newest = p;
            break;
        // Every finger is accepted here, and the step averages the positions of all that are
        // claimed.
        case FADER_BARYCENTRIC: break;
        case FADER_GET_NEWER:
            // The earlier finger is dropped before the new one is recorded, otherwise the step
            // would average the two.
            if (f->touch.newest && f->touch.newest != p)
                kind_drop_pointer(f, &f->touch, f->touch.newest);
            f->touch.newest = p;
            break;
        default: {  // Cap only, Relative
            if (f->touch.newest)
                return 1;
            FaderGeometry g = fader_geometry(f);
            // The grab offset below divides by the length, so a fader without a usable track
            // refuses the finger.
            if (g.length <= 0)
                return 1;
            int pos = along(f, g, p);
            int d = f->drawn_cap;
            if (f->cursor == FADER_CAP_ONLY) {
                ResourceRecord* corner = g_skin.images[FI_BUTTON_CORNER];
                int k = g.horizontal ? kind_logical_width(corner) : kind_logical_height(corner);
                // The cap is drawn as twice the corner size plus 20, centred on its position, so
                // this accepts touches on the visible cap. A corner of 30 allows 40 pixels either
                // way.
                if (std::abs(pos - d) > k + 10)
                    return 1;
            }
            // Keeps the distance between finger and cap as a share of the track, so the cap does
            // not jump on touch. With the cap at 100, the finger at 120 and a length of 200 this
            // is 0.1, and the step gets back 120 / 200 - 0.1 = 0.5, where the cap was.
            f->grab = float(pos - d) / float(g.length);
            f->touch.newest = p;
            break;
        }
    }
    // Captured only once taken: a refused pointer stays free for whatever
    // lies below.
    if (f->capture)
        pointer_capture(p, f);
    // The correction gathers window shifts during one hold, so a new hold starts from none. The
    // target restarts at the current value because the step measures those shifts at the target.
    f->correction = 0;
    kind_take_pointer(f, &f->touch, p);
    f->target = kind_value(f->x);
    return 1;
}

}  // namespace

const FaderSkin& fader_skin() { return g_skin; }

FaderGeometry fader_geometry(FADER* f) {
    FaderGeometry g;
    int w = f->rect.width, h = f->rect.height;
    g.horizontal = w > h;
    g.caption = kind_caption_height(f, caption_of(f));
    // The caption shortens a vertical track but only narrows the band of a horizontal one. The
    // length can reach zero or less in a small window, so callers check it before dividing.
    g.length = g.horizontal ? w - g_skin.right - g_skin.left : h - g_skin.bottom - g_skin.top - g.caption;
    return g;
}

FADER::FADER() = default;
FADER::~FADER() = default;

WINDOW* fader_create() { return kind_new_window<FADER>(); }

void fader_delete(WINDOW* window) { kind_delete_window(window); }

void fader_class_init() {
    // The edge sizes below are measured from these images, so they must be loaded first. On
    // failure the class is not registered.
    if (!kind_fetch_images(kFaderImages, FI_COUNT, g_skin.images))
        return;
    g_skin.top = kind_logical_height(g_skin.images[FI_BAR_TOP]);
    g_skin.bottom = kind_logical_height(g_skin.images[FI_BAR_BOTTOM]);
    g_skin.left = kind_logical_width(g_skin.images[FI_H_LEFT]);
    g_skin.right = kind_logical_width(g_skin.images[FI_H_RIGHT]);

    ObjectClass* k = &fader_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid", object_attribute<&FADER::grid>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid_steps", object_attribute<&FADER::grid_steps>, 0, 33, 1, 0);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&FADER::label>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "value", object_attribute<&FADER::show_value>, 0, 1, 1, 0);
    OBJECT::AddTextAttribute<&FADER::unit>(k, "unit", 0);
    OBJECT::AddIntAttribute(k, "precision", object_attribute<&FADER::precision>, 0, 9, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&FADER::color>, INT32_MIN, INT32_MAX, 1, 0);
    OBJECT::AddIntAttribute(k, "capture", object_attribute<&FADER::capture>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "cursor", object_attribute<&FADER::cursor>, 0, 4, 1, 0);
    OBJECT::AddIntAttribute(k, "physic", object_attribute<&FADER::physic>, 0, 2, 1, 0);
    OBJECT::AddFloatAttribute(k, "zoom", object_attribute<&FADER::zoom>, 1.0f, 50.0f, 1, 0);
    object_register_class(k, "Fader", fader_create, fader_delete, fader_message, fader_draw, fader_step);
    k->at_rest = fader_at_rest;
}

intptr_t fader_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    FADER* f = static_cast<FADER*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            f->grid = 0;
            f->grid_steps = 1;
            f->label = f->show_value = 0;
            f->unit.clear();
            f->precision = 3;
            f->color = f->colour_in_use = kKindColour;
            f->capture = 1;
            f->cursor = 0;
            f->physic = 1;
            f->zoom = 1.0f;  // inside its range, so it reads back as written
            f->touch = KindTouch{};
            f->grab = f->target = 0.0f;
            f->velocity[0] = f->velocity[1] = 0.0f;
            f->correction = 0;
            f->low = 0.0f;
            f->high = 1.0f;
            // The property holds the address of the member, not its value, so it is valid only as
            // long as this fader exists.
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&f->color));
            if (!OBJECT::AddVariable(f, &f->x, "x", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(f, &f->z, "z", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(f, &f->value, "value", 1, 0, SYMS_VALUES) ||
                !OBJECT::AddVariable(f, &f->attraction, "attraction", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(f, &f->friction, "friction", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(f, &f->speed, "speed", 1, 0, SYMS_FLOATS))
                return 0;
            // The caption shows `value`, which starts as plain `x`. Another expression changes the
            // shown number without touching the output.
            f->value.SetExpression("x");
            f->attraction.SetExpression("1");
            f->friction.SetExpression("0.9");
            f->speed.SetExpression("1");
            size_rule(f);
            return OBJECT::NotifyCreated(window);
        }
        case MSG_DESTROY: f->touch.newest = nullptr; break;
        case MSG_SIZE: size_rule(f); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(f, p1);
        case MSG_POINTER_MOVE: return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_ENTER: return claim(f, message, p);
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            intptr_t r = kind_release_pointer(f, &f->touch, p, message, f->capture);
            return r ? r : OBJECT::Message(window, message, p1, p2, p3);
        }
        // Label, value display and unit can alter the caption height, so the minimum size is
        // checked again.
        case NOTIFY_OBJECT_CHANGED:
            f->colour_in_use = f->color;
            size_rule(f);
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void fader_step(OBJECT* object) {
    FADER* f = static_cast<FADER*>(object);
    FaderGeometry g = fader_geometry(f);
    if (!f->x.storage || !f->z.storage || !f->attraction.storage || !f->friction.storage || !f->speed.storage)
        return;
    // Later divisions use this local length, which is at least 1.
    const int length = g.length > 0 ? g.length : 1;
    float x = kind_value(f->x);
    bool redraw = false;

    // The zoom window keeps the value at the same relative place.
    float old_low = f->low, old_high = f->high;
    // The span is 1 / zoom. With zoom 4, a window of 0 to 1 and x at 0.6, the window becomes 0.45
    // to 0.7, and x is still 0.6 of the way along. The limits keep the window inside 0..1 and x
    // inside the window.
    if (f->zoom > 1.0f) {
        float span = 1.0f / f->zoom;
        float width = f->high - f->low;
        float rel = width > 0.0f ? (x - f->low) / width : 0.0f;
        float low = x - rel * span;
        f->low = low < 0.0f ? 0.0f : (low > x ? x : low);
        float high = f->low + span;
        f->high = high < x ? x : (high > 1.0f ? 1.0f : high);
        redraw = true;
    } else if (f->low != 0.0f || f->high != 1.0f) {
        f->low = 0.0f;
        f->high = 1.0f;
        redraw = true;
    }
    bool window_moved = f->low != old_low || f->high != old_high;

    // Moving the target onto the present value and stopping the spring keeps the physics from
    // pulling an outside value back.
    if (f->object_flags & OBJF_EXTERNAL) {
        f->target = x;
        f->velocity[0] = f->velocity[1] = 0.0f;
    }
    // On a grid the output goes straight to the target, so the physics setting has no effect.
    int mode = f->grid ? PHYSIC_NONE : f->physic;

    int n = 0, sum = 0, overshoot = 0;
    bool overshot = false;
    int grab_px = int(f->grab * float(length));
    bool clamps = f->cursor == FADER_LIMITED || f->cursor == FADER_BARYCENTRIC || f->cursor == FADER_GET_NEWER;
    for (PointerRecord* p = window_get_first_pointer(f); p; p = pointer_get_next(p)) {
        if (pointer_get_user(p) != kClaimMark)
            continue;
        int pos = along(f, g, p);
        // This is where the cap would be, not the finger, so a finger holding the cap off centre
        // counts as past the end only when the cap would be. If several fingers are past an end,
        // the last one in the list sets the overshoot.
        int e = pos - grab_px;
        if (e < 0) {
            overshoot = e;
            overshot = true;
        } else if (e > length) {
            overshoot = e - length;
            overshot = true;
        }
        // The two modes with a grab offset keep the raw position. With a length of 200 and a grab
        // of 20 pixels, a finger at 210 still means 190; clamping it first would give the wrong
        // place.
        if (clamps)
            pos = pos < 0 ? 0 : (pos > length + 1 ? length + 1 : pos);
        sum += pos;
        n++;
    }

    float span = f->high - f->low;
    // Holding past an end scrolls the zoom window, faster the farther out the finger is. An
    // overshoot of 100 on a length of 200 moves a span of 0.25 by 0.05 * 0.5 * 0.25 = 0.00625 per
    // step. `low` stops at 1 - span, so the window keeps its width at the top.
    if (overshot && overshoot != 0 && f->zoom > 1.0f) {
        float low = f->low + 0.05f * float(overshoot) / float(length) * span;
        float max_low = 1.0f - span;
        f->low = low < 0.0f ? 0.0f : (low > max_low ? max_low : low);
        f->high = f->low + span;
        redraw = true;
    } else if (window_moved) {
        // Keeps a still finger on the same value when the window changes. On 200 pixels, a target
        // of 0.6 sits at 120 in the window 0 to 1 and at 140 in 0.25 to 0.75, so 20 is added. The
        // finger at 120 then gives 140 / 200 = 0.7 of the window, which is 0.6 again.
        f->correction += pixel_of(f->target, f->low, f->high, length) - pixel_of(f->target, old_low, old_high, length);
    }

    float attraction = kind_value(f->attraction);
    // With physics on and no attraction, fingers leave the target as it was.
    if (n > 0 && !(mode != PHYSIC_NONE && attraction == 0.0f)) {
        // Averages the claimed fingers: positions 50 and 150 on a length of 200 give 200 / 400 =
        // 0.5. The share of the track is then mapped into the zoom window.
        float t = float(f->correction + sum) / (float(n) * float(length));
        if (f->cursor == FADER_CAP_ONLY || f->cursor == FADER_RELATIVE)
            t -= f->grab;
        t = kind_clamp01(t);
        f->target = f->low + (f->high - f->low) * t;
    }

    kind_publish(f->z, 0, n > 0 ? 1.0f : 0.0f);

    kind_publish(f->x, 0, follow(f, mode, x, n, attraction, f->velocity));

    cstring<64> caption;
    kind_caption_text(f, caption_of(f), f->value, caption);
    // Reads `x` again after publishing, so the cap shows this frame's output and not the value the
    // step started with.
    int cap = pixel_of(kind_value(f->x), f->low, f->high, length);
    // Asks for a redraw only if the cap moves by a whole pixel, the caption reads differently or
    // the window was touched. A zoomed fader sets `redraw` on every step.
    if (redraw || cap != f->drawn_cap || caption.compare(f->drawn_caption) != 0) {
        f->drawn_cap = cap;
        f->drawn_caption.assign(caption);
        f->invalidate();
    }
}

// What fader_step does with no pointer claimed, the zoom window off, and
// the physics leaving the output and the velocity as they are: nothing.
bool fader_at_rest(OBJECT* object) {
    FADER* f = static_cast<FADER*>(object);
    if (!f->x.storage || !f->z.storage || !f->attraction.storage || !f->friction.storage || !f->speed.storage)
        return true;  // the step returns at once
    float x = kind_value(f->x);
    // An outside write puts the target on x and stops the spring.
    if (kind_holds_pointer(f) || f->zoom > 1.0f || f->low != 0.0f || f->high != 1.0f ||
        ((f->object_flags & OBJF_EXTERNAL) && (f->target != x || f->velocity[0] != 0.0f || f->velocity[1] != 0.0f)) ||
        kind_would_publish(f->z, 0, 0.0f))
        return false;
    // The trial frame works on a copy, so asking whether the fader rests does not advance its
    // spring.
    float velocity[2] = {f->velocity[0], f->velocity[1]};
    float out = follow(f, f->grid ? PHYSIC_NONE : f->physic, x, 0, kind_value(f->attraction), velocity);
    // A changing velocity counts as motion even when the output stays put, since it can move the
    // output in a later frame.
    if (velocity[0] != f->velocity[0] || velocity[1] != f->velocity[1] || kind_would_publish(f->x, 0, out))
        return false;
    FaderGeometry g = fader_geometry(f);
    cstring<64> caption;
    kind_caption_text(f, caption_of(f), f->value, caption);
    // A resize moves the cap's pixel position without changing `x`, and that still needs a step to
    // store it.
    return pixel_of(x, f->low, f->high, g.length > 0 ? g.length : 1) == f->drawn_cap &&
           caption.compare(f->drawn_caption) == 0;
}

void fader_draw(WINDOW* window, int w, int h) {
    FADER* f = static_cast<FADER*>(window);
    FaderGeometry g = fader_geometry(f);
    uint32_t colour = uint32_t(f->colour_in_use);
    int d = f->drawn_cap;
    int hc = g.caption;
    if (hc > 0) {
        fill(0, 0, w, hc, 0);
        kind_caption_draw(f, f->drawn_caption.c_str());
    }
    bool grid = f->grid && f->grid_steps > 1;
    float span = f->high - f->low;
    // Calls `line` with the relative place of each inner grid value in the window, leaving out
    // both ends of the range. Five steps give 0.25, 0.5 and 0.75. The values rise, so the loop can
    // stop at the first one above the window.
    auto grid_values = [&](auto&& line) {
        if (!grid || span <= 0.0f)
            return;
        float step = reciprocal_lookup(f->grid_steps - 1);
        for (int i = 1; i <= f->grid_steps - 2; i++) {
            float v = float(i) * step;
            if (v < f->low)
                continue;
            if (v > f->high)
                break;
            line((v - f->low) / span);
        }
    };
    int corner_w = kind_logical_width(g_skin.images[FI_BUTTON_CORNER]);
    int corner_h = kind_logical_height(g_skin.images[FI_BUTTON_CORNER]);

    if (!g.horizontal) {
        int y0 = hc + g_skin.top, lv = g.length;
        if (!grid) {
            // Rounds the lower bar's height up to a multiple of 8: 100 becomes 104, and 96 also
            // becomes 104. The extra pixels reach above the cap line, so the upper bar and the top
            // must be drawn afterwards to cover them.
            int a = 8 - (d % 8);
            sliced(FI_BAR_LOWER, 0, y0 + lv - d - a, w, d + a, colour, 1);
            sliced(FI_BAR_UPPER, 0, y0, w, lv - d, colour, 1);
            sliced(FI_BAR_TOP, 0, hc, w, g_skin.top, colour, 1);
        } else {
            sliced(FI_BAR_TOP, 0, hc, w, g_skin.top, colour, 1);
            sliced(FI_BAR_LOWER_FLAT, 0, y0 + lv - d, w, d, colour, 1);
            sliced(FI_BAR_UPPER, 0, y0, w, lv - d, colour, 1);
            grid_values([&](float r) { fill(21, int((1.0f - r) * float(lv) + float(y0) + 0.5f), w - 42, 1, colour); });
        }
        sliced(FI_BAR_BOTTOM, 0, h - g_skin.bottom, w, g_skin.bottom, colour, 1);
        // Drawn after the bars so that it lies on top, and centred on the cap position with 10
        // pixels beyond each corner, which matches the reach tested in `claim`.
        sliced(FI_BUTTON_CORNER, 0, y0 + lv - d - corner_h - 10, w, 2 * corner_h + 20, kCapColour, 3);
    } else {
        int lh = g.length, band = h - hc;
        int e = kind_logical_height(g_skin.images[FI_H_UPPER_LEFT]);
        // The height left between the two edge strips. The lower strip reuses the upper image
        // mirrored in y, so both have the height `e`.
        int inner = band - 2 * e;
        // The two ends.
        tiled(FI_H_UPPER_LEFT, 0, hc, g_skin.left, e, colour, 0);
        tiled(FI_H_UPPER_LEFT, 0, h - e, g_skin.left, e, colour, BITMAP_MIRROR_Y);
        tiled(FI_H_LEFT, 0, hc + e, g_skin.left, inner, colour, 0);
        int xr = w - g_skin.right;
        tiled(FI_H_UPPER_RIGHT, xr, hc, g_skin.right, e, colour, 0);
        tiled(FI_H_UPPER_RIGHT, xr, h - e, g_skin.right, e, colour, BITMAP_MIRROR_Y);
        tiled(FI_H_RIGHT, xr, hc + e, g_skin.right, inner, colour, 0);
        // Filled part up to the cap, then the rest.
        int xl = g_skin.left;
        if (!grid) {
            tiled(FI_H_UPPER_FULL, xl, hc, d, e, colour, 0);
            tiled(FI_H_LEFT_FULL, xl, hc + e, d, inner, colour, 0);
            tiled(FI_H_UPPER_FULL, xl, h - e, d, e, colour, BITMAP_MIRROR_Y);
        } else {
            // On a grid one flat piece fills the whole band, in place of the three pieces used
            // otherwise.
            sliced(FI_H_UPPER_FLAT, xl, hc, d, band, colour, 2);
        }
        tiled(FI_H_UPPER, xl + d, hc, lh - d, e, colour, 0);
        tiled(FI_H_RIGHT_FULL, xl + d, hc + e, lh - d, inner, colour, 0);
        tiled(FI_H_UPPER, xl + d, h - e, lh - d, e, colour, BITMAP_MIRROR_Y);
        grid_values([&](float r) { fill(int(r * float(lh) + float(xl) + 0.5f), hc + 21, 1, band - 42, colour); });
        sliced(FI_BUTTON_CORNER, d + xl - corner_w - 10, hc, 2 * corner_w + 20, band, kCapColour, 3);
    }

    // Zoom ticks every tenth of the range inside the window.
    if (f->zoom > 1.0f && span > 0.0f) {
        // The ticks show how far the view is zoomed in: a window of 0.45 to 0.65 holds only those
        // for 0.5 and 0.6, with 0.5 a quarter of the way along.
        for (int i = 0; i <= 10; i++) {
            float v = float(i) * 0.1f;
            if (v < f->low || v > f->high)
                continue;
            float r = (v - f->low) / span;
            if (!g.horizontal)
                fill(6, int((1.0f - r) * float(g.length) + float(hc + g_skin.top) + 0.5f), 15, 1, kCaptionColour);
            else
                fill(int(r * float(g.length) + float(g_skin.left) + 0.5f), 6, 1, 15, kCaptionColour);
        }
    }
}
