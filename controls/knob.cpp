// The Knob: Polar and Linear turning, the Endless accumulation, the shared
// per-size image cache and the stencil-masked drawing of the lit arc.

#include "controls/knob.h"
#include "controls/size_cache.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "controls/physics.h"
#include "foundation/alloc.h"
#include "platform/colour.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "toolkit/window.h"

// Turns the positions of claimed pointers into a value in x and shows it as the lit part of a
// ring. Messages claim and release pointers and keep size, images and polygons in step; knob_step
// averages the pointers into a target, lets the physics move x toward it and invalidates when the
// value or caption differs from what was last drawn. knob_draw then paints from the polygons and
// caption left ready for it. Knobs of one size share an image set, and one style serves them all.
ObjectClass knob_class;
// Marks `reference` and `turn_target` as unset. Angles and height ratios stay far below it, so an
// exact comparison is enough.
const float kKnobNone = FLT_MAX;

namespace {

constexpr int kMinimumSize = 48;
constexpr double kTwoPi = 6.283185307179586;
constexpr COLOR kMaskColour = 0x20FFFFFFu;  // opaque white: writes the stencil
constexpr COLOR kUnlitFlat = 0x3F000000u;

// The dead zone is the bottom wedge of 2 atan(0.5); the travel is the rest.
const float kHalfWedge = float(std::atan(0.5));
// About 6.283 - 0.927 = 5.356 radians, the angle over which the value runs from 0 to 1.
const float kTravel = float(kTwoPi - 2.0 * std::atan(0.5));
// One full revolution expressed in values, 6.283 / 5.356 = about 1.173; knob_step shifts a polar
// target by this much without changing the finger position it stands for.
const float kTurn = float(kTwoPi / (kTwoPi - 2.0 * std::atan(0.5)));
// About 2.678 radians, from either edge of the dead zone to the top of the dial.
const float kHalfTravel = float(3.141592653589793 - std::atan(0.5));

KindStyle g_style;

// --- image rendering ---------------------------------------------------------

// A blank 0x8888 bitmap of w x h logical pixels at scale e (freed with
// bitmap_free_generated, like the platform's generated quarters).
PIXMAP* blank(int w, int h, int e) {
    if (w <= 0 || h <= 0)
        return nullptr;
    // Widened before the shift, so that the limit below tests the real size and not an overflowed
    // one.
    long long pw = (long long)w << e, ph = (long long)h << e;
    // The limit keeps both sides within the 16-bit fields of the bitmap and the pixels within 4096
    // * 4096 * 4 bytes.
    if (pw > 4096 || ph > 4096)
        return nullptr;
    size_t bytes = sizeof(PIXMAP) + size_t(pw * ph * 4);
    PIXMAP* p = static_cast<PIXMAP*>(mem_alloc_untagged(bytes));
    if (!p)
        return nullptr;
    // Leaves each pixel fully clear, which render_end_line relies on for the corner it skips.
    std::memset(static_cast<void*>(p), 0, bytes);
    p->format = PIXMAP_8888;
    p->width = uint16_t(pw);
    p->height = uint16_t(ph);
    p->scale = int16_t(e);
    return p;
}

// Writes one grey to the three colour bytes and the alpha to the fourth, clamped and rounded to
// nearest: 0.5 gives int(127.5 + 0.5) = 128. Indices are image pixels and are not checked.
void put(PIXMAP* p, int i, int j, float grey, float alpha) {
    auto byte = [](float v) { return uint8_t(v <= 0.0f ? 0 : (v >= 1.0f ? 255 : int(v * 255.0f + 0.5f))); };
    uint8_t* q = static_cast<uint8_t*>(p->data()) + (size_t(j) * p->width + size_t(i)) * 4;
    q[0] = q[1] = q[2] = byte(grey);
    q[3] = byte(alpha);
}

// Rounds toward minus infinity for a positive b, where plain division would round toward zero:
// floor_div(-10, 8) is -(17 / 8) = -2, not -1. It matters for dials smaller than 64.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The quarter ring: the top-left quadrant of a ring centred on the image's
// bottom-right corner, between ri and ro.
PIXMAP* render_ring(int size, int style, int e) {
    int half = size / 2;
    PIXMAP* p = blank(half, half, e);
    if (!p)
        return nullptr;
    float ri = float(size / 2 + floor_div(size - 64, 8) - 16);
    float ro = float(size / 2 - 2);
    bool smooth = style == KIND_STYLE_PIXEL || style == KIND_STYLE_SHADED;
    bool shaded = style == KIND_STYLE_SHADED;
    int n = p->width;
    float k = 1.0f / float(1 << e);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // Offsets run back from the bottom-right corner in image pixels, so the last pixel is
            // 1 away from it; k then turns the distance into logical pixels, the unit of ri and
            // ro.
            float dx = float(n - i), dy = float(n - j);
            float r = std::sqrt(dx * dx + dy * dy) * k;
            float cover;
            if (smooth) {
                // Each edge fades over one logical pixel outside the band. With ro = 30, a
                // distance of 30 gives full cover, 30.5 gives 0.5 and 31 gives none; the smaller
                // of the two ramps wins.
                float outer = ro + 1.0f - r, inner = r - (ri - 1.0f);
                cover = std::fmin(std::fmin(outer, inner), 1.0f);
                if (cover < 0.0f)
                    cover = 0.0f;
            } else {
                cover = (r >= ri && r <= ro) ? 1.0f : 0.0f;
            }
            float grey = cover;
            // Darkens from the outer edge to 0.3 at the middle of the band and stays there further
            // in; alpha is untouched. With ri = 16 and ro = 30 the half band is 8, so distance 27
            // gives 1 - 4 / 8 * 0.7 = 0.65.
            if (shaded)
                grey = cover * (1.0f - std::fmin(1.0f, (ro + 1.0f - r) / ((ro + 1.0f - (ri - 1.0f)) * 0.5f)) * 0.7f);
            put(p, i, j, grey, cover);
        }
    return p;
}

// Distance-shaded line images: Flat is hard (white within one logical pixel),
// Classic a Gaussian falloff.
float line_shade(float d, bool classic) { return classic ? std::exp(-d * d / 2.0f) : (d < 1.0f ? 1.0f : 0.0f); }

// The line is the diagonal of an image a quarter of the size wide and half high, so it leans
// atan(0.5) from the vertical, like the edge of the dead zone. knob_paint places it at the centre
// of the dial and mirrors it for the other side.
PIXMAP* render_end_line(int size, bool classic, int e) {
    int w = size / 4, h = size / 2;
    PIXMAP* p = blank(w, h, e);
    if (!p)
        return nullptr;
    float k = 1.0f / float(1 << e);
    float len = std::sqrt(float(w * w + h * h));
    for (int j = 0; j < p->height; j++)
        for (int i = 0; i < p->width; i++) {
            if (i == 0 && j == 0)
                continue;  // the corner pixel stays clear
            float x = (float(i) + 0.5f) * k, y = (float(j) + 0.5f) * k;
            // Distance from the pixel centre to that diagonal, by the cross product over its
            // length. For size 64 at scale 0, pixel (10, 20) gives |10.5 * 32 - 20.5 * 16| / 35.8
            // = 0.22, which Flat paints white.
            float d = len > 0.0f ? std::fabs(x * float(h) - y * float(w)) / len : 0.0f;
            float v = line_shade(d, classic);
            put(p, i, j, v, v);
        }
    return p;
}

PIXMAP* render_centre_line(int size, bool classic, int e) {
    int w = size, h = size / 2;
    PIXMAP* p = blank(w, h, e);
    if (!p)
        return nullptr;
    float k = 1.0f / float(1 << e);
    float mid = float(p->width) * 0.5f;  // image pixels
    for (int j = 0; j < p->height; j++)
        for (int i = 0; i < p->width; i++) {
            float off = float(i) + 0.5f - mid;
            // Flat measures in image pixels, so its line stays two columns wide at a higher scale
            // when the width is even; Classic measures in logical pixels and grows with the scale.
            float v = classic ? line_shade(off * k, true) : (std::fabs(off) < 1.0f ? 1.0f : 0.0f);
            put(p, i, j, v, v);
        }
    return p;
}

// Clears the pointers as well, so that after a style change the images the new style does not make
// are null and knob_paint leaves them out.
void free_images(KnobImages* c) {
    for (PIXMAP** p : {&c->ring, &c->outer, &c->inner, &c->end_line, &c->centre_line}) {
        bitmap_free_generated(*p);
        *p = nullptr;
    }
}

void set_quad(float* q, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
    const float v[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    std::memcpy(q, v, sizeof(v));
}

// Fills a new cache entry and also refills an existing one after a style change, hence the freeing
// first. The polygons set here depend on the size alone.
void render(KnobImages* c) {
    free_images(c);
    int s = c->size, style = g_style.style;
    int e = resource_manager_get_mode(0);
    float fs = float(s), half = fs * 0.5f;
    c->ring = render_ring(s, style, e);
    if (style == KIND_STYLE_FLAT || style == KIND_STYLE_CLASSIC) {
        bool classic = style == KIND_STYLE_CLASSIC;
        // The same radii as in render_ring, so that the outlines lie on the ring's edges; a change
        // to one formula must be made in the other.
        float ro = float(s / 2 - 2), ri = float(s / 2 + floor_div(s - 64, 8) - 16);
        if (classic) {
            c->outer = bitmap_make_glow(s, ro, 0, 0, e);
            c->inner = bitmap_make_glow(s, ri, 0, 0, e);
        } else {
            c->outer = bitmap_make_ring(s, ro, 2.0f, 0, 0, 1, e);
            c->inner = bitmap_make_ring(s, ri, 2.0f, 0, 0, 1, e);
        }
        c->end_line = render_end_line(s, classic, e);
        c->centre_line = render_centre_line(s, classic, e);
    }
    c->has_needle = style == KIND_STYLE_PIXEL || style == KIND_STYLE_SHADED;
    // A strip four logical pixels wide from the top edge to the centre; knob_paint cuts it out of
    // a bipolar knob's unlit ring.
    set_quad(c->needle, half - 2.0f, 0.0f, half + 2.0f, 0.0f, half + 2.0f, half, half - 2.0f, half);
    // From the centre the triangle spreads half a size to each side over a full size of height,
    // which is the atan(0.5) of kHalfWedge. It reaches below the dial so that it covers the whole
    // bottom gap.
    const float wedge[6] = {half, half, fs, 1.5f * fs, 0.0f, 1.5f * fs};
    std::memcpy(c->wedge, wedge, sizeof(wedge));
    c->renders++;
}

SizeCache<KnobImages, render, free_images> g_cache;

void rerender_all() { g_cache.render_all(); }
// Each entry acquired is owed one release, since other knobs of that size may hold the same
// images.
KnobImages* acquire(int size) { return g_cache.acquire(size); }
void release(KnobImages* entry) { g_cache.release(entry); }

// --- geometry --------------------------------------------------------------------

CaptionSettings caption_of(KNOB* k) {
    CaptionSettings c;
    c.label = k->label;
    c.value = k->show_value;
    c.precision = k->precision;
    // Borrowed from the knob's string, so the settings are for immediate use and must not outlive
    // a change of the unit.
    c.unit = k->unit.c_str();
    return c;
}

// Turns a quad about (c, c) by t (positive: clockwise on the screen).
void turn(const float* in, float* out, float t, float c) {
    if (t == 0.0f) {
        std::memcpy(out, in, 8 * sizeof(float));
        return;
    }
    // With y growing downward this turns clockwise for a positive t: about c = 32, the top point
    // (32, 0) turned by a quarter goes to (64, 32), the right edge.
    float co = std::cos(t), si = std::sin(t);
    for (int i = 0; i < 4; i++) {
        float x = in[2 * i] - c, y = in[2 * i + 1] - c;
        out[2 * i] = c + x * co - y * si;
        out[2 * i + 1] = c + y * co + x * si;
    }
}

// The physics in use: Interpolate acts as None for Linear and Endless
// turning, and a grid takes none.
int physic_of(KNOB* k) {
    int physic = k->grid ? 0 : k->physic;
    // Bit 0 of the mode selects polar turning. Physic 2, the spring, passes through here unchanged
    // in both modes.
    if (physic == 1 && ((k->mode & 1) == 0 || k->type == KNOB_ENDLESS))
        physic = 0;
    return physic;
}

// The output this frame as the physics move it from x toward the target;
// the spring carries `velocity` on.
float follow(KNOB* k, int physic, float x, float velocity[2]) {
    // The spring's velocity comes in as an argument instead of being taken from the knob, so that
    // knob_at_rest can try the next step on a copy.
    bool endless = k->type == KNOB_ENDLESS;
    float position[2] = {x, 0.0f};
    float attraction = kind_value(k->attraction);
    switch (physic) {
        case 0: position[0] = k->target; break;
        case 1: physics_interpolate(position, k->target, k->target_y, 1.0f, 1.0f, attraction); break;
        default: {
            // The target pulls only while a finger is down; after release the knob coasts on its
            // velocity until friction stops it.
            if (k->touch.count > 0)
                physics_attract(velocity, k->target - position[0], k->target_y - position[1], attraction);
            const float bounds[2] = {0.0f, 1.0f};
            physics_move(position, velocity, kind_value(k->friction), endless ? 0 : 1, kind_value(k->speed), bounds,
                         nullptr);
            break;
        }
    }
    // An endless knob may leave 0 .. 1. For the others the target itself can lie outside, so the
    // output is clamped here and not earlier.
    float out = endless ? position[0] : kind_clamp01(position[0]);
    // At least two steps are needed because quantising divides by steps - 1. With 5 steps, 0.7 * 4
    // = 2.8 rounds to 3 and gives 0.75.
    if (k->grid && k->grid_steps > 1)
        out = kind_quantise(out, k->grid_steps);
    return out;
}

// The polygons depend on image size, type and x, so this has to follow a change to one of them
// before the next draw.
void rotate_polygons(KNOB* k) { knob_polygons(k->image_size, k->type, kind_value(k->x), &k->polygons); }

// The width decides: the dial is a square of that width and the caption's height is added on top.
// A knob 40 wide with no caption becomes 48 by 48.
void size_rule(KNOB* k) {
    int w = k->rect.width < kMinimumSize ? kMinimumSize : k->rect.width;
    int h = w + knob_caption_height(k);
    // Resizing only on a difference also ends the recursion when the resize comes back as
    // MSG_SIZE, which calls this method again.
    if (w != k->rect.width || h != k->rect.height)
        window_set_size(k, w, h, 0);
    // Missing images count as out of date, so an acquire that gave nothing is tried again on the
    // next call.
    if (w != k->image_size || !k->images) {
        KnobImages* old = k->images;
        k->images = acquire(w);
        release(old);
        k->image_size = w;
    }
    rotate_polygons(k);
}

// Brings an angle into -pi .. pi.
float wrap_pi(float d) {
    const float pi = float(kTwoPi * 0.5);
    // Picks the short way round for a difference of two angles: a finger going from 6.2 to 0.1
    // gives -6.1, which becomes 0.18, a small step forward instead of nearly a full turn back.
    while (d > pi)
        d -= float(kTwoPi);
    while (d < -pi)
        d += float(kTwoPi);
    return d;
}

intptr_t claim(KNOB* k, int message, PointerRecord* p) {
    if (message == MSG_POINTER_ENTER)
        return 1;  // always captures a press; a finger sliding in is ignored
    // Tested before any state changes: a pointer that belongs to something else, or a knob without
    // storage for x, is left to the base class.
    if (!kind_pointer_eligible(p) || !k->x.storage)
        return OBJECT::Message(k, message, reinterpret_cast<intptr_t>(p), 0, 0);
    switch (k->cursor) {
        // The first finger keeps the knob; later ones are answered with 1 but neither captured nor
        // claimed, so knob_step does not count them.
        case KNOB_LIMITED:
            if (k->touch.newest)
                return 1;
            k->touch.newest = p;
            break;
        // The newest finger replaces the one before it, which is dropped first so that only one
        // remains claimed.
        case KNOB_GET_NEWER:
            if (k->touch.newest && k->touch.newest != p)
                kind_drop_pointer(k, &k->touch, k->touch.newest);
            k->touch.newest = p;
            break;
        default: break;
    }
    pointer_capture(p, k);
    kind_take_pointer(k, &k->touch, p);
    return 1;
}

intptr_t release_pointer(KNOB* k, int message, PointerRecord* p) {
    // Liveness is tested first, so the user word of a stale record is not read. The 0 tells
    // knob_message to pass the message on.
    if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
        return 0;
    // The finger stays claimed outside the window, so a turn can go on beyond the dial's edge;
    // only an up message ends it.
    if (message == MSG_POINTER_LEAVE)
        return 1;
    kind_drop_pointer(k, &k->touch, p);
    // Reset only once the last finger is gone, so that the next press starts a new turn while
    // remaining fingers carry on the present one.
    if (k->touch.count <= 0)
        k->reference = k->turn_target = kKnobNone;
    return 1;
}

// The stored polygons place the dial at the window's top; dy, the caption's height, moves them
// down to where the ring is drawn.
void fill_quad(const float* q, int dy, COLOR colour) {
    float pts[8];
    for (int i = 0; i < 4; i++) {
        pts[2 * i] = q[2 * i];
        pts[2 * i + 1] = q[2 * i + 1] + float(dy);
    }
    render_fill_polygon(4, pts, colour);
}

// All five entries are needed together. Without them knob_paint shows the plain unlit ring and any
// outlines, and leaves out the lit arc and the end lines.
bool can_mask() {
    return g_renderer.mask_begin && g_renderer.mask_value && g_renderer.mask_end && g_renderer.mask_clip &&
           g_renderer.mask_off;
}

// A null bitmap draws nothing, which lets knob_paint pass the outlines of styles that have none.
void sliced(PIXMAP* b, int x, int y, int w, int h, COLOR colour) {
    if (b && g_renderer.draw_bitmap_sliced)
        g_renderer.draw_bitmap_sliced(x, y, b, w, h, colour, 3);
}

}  // namespace

KindStyle* knob_style() { return &g_style; }

int knob_cache_count() {
    int n = 0;
    for (KnobImages* c = g_cache.first(); c; c = c->next)
        n++;
    return n;
}

// Taken from the settings and not from the text, so the dial does not move as the shown value
// changes.
int knob_caption_height(KNOB* k) { return kind_caption_height(k, caption_of(k)); }

KNOB::KNOB() = default;
KNOB::~KNOB() = default;

WINDOW* knob_create() { return kind_new_window<KNOB>(); }

void knob_delete(WINDOW* window) {
    if (!window_is_live(window))
        return;
    KNOB* k = static_cast<KNOB*>(window);
    // MSG_DESTROY clears the pointer after its own release, so a reference is not given back
    // twice. This has to happen before kind_delete_window returns the knob's memory.
    release(k->images);
    k->images = nullptr;
    kind_delete_window(window);
}

void knob_class_init() {
    kind_style_attach(&g_style, "object/knob.xml", rerender_all);
    ObjectClass* k = &knob_class;
    // Emptied first, so that running the init again does not list the attributes twice.
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid", object_attribute<&KNOB::grid>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid_steps", object_attribute<&KNOB::grid_steps>, 0, 33, 1, 0);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&KNOB::label>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "value", object_attribute<&KNOB::show_value>, 0, 1, 1, 0);
    OBJECT::AddTextAttribute<&KNOB::unit>(k, "unit", 0);
    OBJECT::AddIntAttribute(k, "precision", object_attribute<&KNOB::precision>, 0, 9, 1, 0);
    OBJECT::AddIntAttribute(k, "type", object_attribute<&KNOB::type>, 0, 2, 1, 0);
    // Reaches 3 because bit 1, the old endless mark, must still be readable; MSG_XML_READ converts
    // it.
    OBJECT::AddIntAttribute(k, "mode", object_attribute<&KNOB::mode>, 0, 3, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&KNOB::color>, INT32_MIN, INT32_MAX, 2, 0);
    OBJECT::AddIntAttribute(k, "cursor", object_attribute<&KNOB::cursor>, 0, 3, 1, 0);
    OBJECT::AddIntAttribute(k, "physic", object_attribute<&KNOB::physic>, 0, 2, 1, 0);
    object_register_class(k, "Knob", knob_create, knob_delete, knob_message, knob_draw, knob_step);
    k->at_rest = knob_at_rest;
}

intptr_t knob_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    KNOB* k = static_cast<KNOB*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            k->grid = 0;
            k->grid_steps = 1;
            k->label = k->show_value = 0;
            k->unit.clear();
            k->precision = 3;
            k->type = KNOB_STANDARD;
            k->mode = 1;
            k->color[0] = k->colour_in_use[0] = kKindSecondColour;
            k->color[1] = k->colour_in_use[1] = kKindColour;
            k->cursor = 0;
            k->physic = 1;
            k->touch = KindTouch{};
            k->target = 0.7f;
            k->target_y = 0.0f;
            k->velocity[0] = k->velocity[1] = 0.0f;
            k->reference = k->turn_target = kKnobNone;
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&k->color));
            // Stops at the first variable that cannot be added and answers 0 before the storage
            // and expressions below are touched.
            if (!OBJECT::AddVariable(k, &k->x, "x", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(k, &k->z, "z", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(k, &k->value, "value", 1, 0, SYMS_VALUES) ||
                !OBJECT::AddVariable(k, &k->attraction, "attraction", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(k, &k->friction, "friction", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(k, &k->speed, "speed", 1, 0, SYMS_FLOATS))
                return 0;
            // Both buffers of x, the target and `drawn_value` start at the same 0.7, so a new knob
            // stands still instead of travelling to its first position.
            k->x.FloatsA()[0] = k->x.FloatsB()[0] = 0.7f;
            k->drawn_value = 0.7f;
            k->value.SetExpression("x");
            k->attraction.SetExpression("1");
            k->friction.SetExpression("0.9");
            k->speed.SetExpression("1");
            // Comes after x has its value, because it also turns the polygons to that value.
            size_rule(k);
            window_set_transparent(window, 1);
            return OBJECT::NotifyCreated(window);
        }
        case MSG_DESTROY:
            k->touch.newest = nullptr;
            release(k->images);
            k->images = nullptr;
            k->image_size = 0;
            break;
        case MSG_SIZE: size_rule(k); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_XML_READ:
            if (!OBJECT::LoadCommon(window, reinterpret_cast<XML_TAG*>(p1), 1))
                return 0;
            // An old project marks the endless knob by bit 1 of its mode.
            if (k->mode & 2) {
                // Mode 3 becomes the endless type with mode 1. This precedes the change notice,
                // whose handler looks at the type.
                k->type = KNOB_ENDLESS;
                k->mode &= ~2;
            }
            window_set_transparent(window, 1);
            // Runs the NOTIFY_OBJECT_CHANGED case below, which brings colours, the bound of x and
            // the size into line with the attributes just read.
            window_send_message(window, NOTIFY_OBJECT_CHANGED);
            break;
        case MSG_XML_WRITE: return kind_xml_write(k, p1);
        // Nothing to do here: knob_step reads the positions of the claimed pointers itself.
        case MSG_POINTER_MOVE: return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_ENTER: return claim(k, message, p);
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            intptr_t r = release_pointer(k, message, p);
            return r ? r : OBJECT::Message(window, message, p1, p2, p3);
        }
        case NOTIFY_OBJECT_CHANGED:
            // Drawing uses these copies, so edited colours take effect with the change notice.
            k->colour_in_use[0] = k->color[0];
            k->colour_in_use[1] = k->color[1];
            if (k->type == KNOB_ENDLESS)
                k->x.flags |= VARF_UNBOUNDED;
            else
                k->x.flags &= ~VARF_UNBOUNDED;
            // Label, value and type may have changed, and with them the caption's height and the
            // polygons.
            size_rule(k);
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void knob_step(OBJECT* object) {
    KNOB* k = static_cast<KNOB*>(object);
    int ch = knob_caption_height(k);
    if (!k->x.storage || !k->z.storage || !k->attraction.storage || !k->friction.storage || !k->speed.storage)
        return;
    float x = kind_value(k->x);
    // A value written from outside becomes the target and stops the spring; otherwise the physics
    // would pull x back to the old target.
    if (k->object_flags & OBJF_EXTERNAL) {
        k->target = x;
        k->velocity[0] = k->velocity[1] = 0.0f;
    }
    bool endless = k->type == KNOB_ENDLESS;
    bool polar = (k->mode & 1) != 0;
    int physic = physic_of(k);

    // Never 0, since positions are divided by it below.
    float w = float(k->rect.width > 0 ? k->rect.width : 1);
    int n = 0;
    float u = 0.0f, v = 0.0f;
    for (PointerRecord* p = window_get_first_pointer(k); p; p = pointer_get_next(p)) {
        if (pointer_get_user(p) != kClaimMark)
            continue;
        // Horizontal distances are summed from the right edge, vertical ones from the top of the
        // dial below the caption. The mirrored axis makes the polar angle grow clockwise.
        u += w - float(pointer_get_x(p) - k->abs_x);
        v += float(pointer_get_y(p) - k->abs_y - ch);
        n++;
    }
    if (n > 0) {
        if (!polar) {
            float s = -(v / float(n)) / w;
            // The first frame of a linear turn notes where the finger is and the value it found,
            // so a press alone moves nothing.
            if (k->turn_target == kKnobNone) {
                k->reference = s;
                k->base = x;
            }
            // Dragging upward by the dial's full width adds 0.33; on a knob 100 wide, 50 pixels up
            // give 0.5 * 0.33 = 0.165.
            k->target = (s - k->reference) * 0.33f + k->base;
            k->turn_target = k->target;
        } else {
            float pu = u / float(n) / w - 0.5f, qv = v / float(n) / w - 0.5f;
            // The angle is 0 straight down and grows clockwise: left is pi / 2, the top pi and,
            // after the correction below, right 3 pi / 2.
            float a = std::atan2(pu, qv);
            if (a < 0.0f)
                a += float(kTwoPi);
            if (!std::isnan(a)) {
                if (endless) {
                    // An endless turn starts from the present value wherever the finger lands;
                    // only the angle travelled from there counts.
                    if (k->reference == kKnobNone) {
                        k->base = x;
                        k->accumulated = 0.0f;
                        k->reference = a;
                    }
                    // Summing short differences lets the finger cross the bottom and go round
                    // repeatedly. A quarter turn adds 1.571 / 6.283 = 0.25 to the value.
                    k->accumulated += wrap_pi(a - k->reference);
                    k->reference = a;
                    k->target = k->accumulated / float(kTwoPi) + k->base;
                } else {
                    if (k->reference == kKnobNone) {
                        // The press sets the value from the finger's place: the top gives (3.142 -
                        // 0.464) / 5.356 = 0.5. Inside the dead zone the result falls outside 0 ..
                        // 1 and follow holds the output at the end.
                        k->target = (a - kHalfWedge) / kTravel;
                    } else {
                        // Later frames add differences, so a finger dragged through the dead zone
                        // keeps the knob at its end instead of jumping to the other one.
                        k->target += wrap_pi(a - k->reference) / kTravel;
                        // Limits how far the target runs past an end by taking off a full turn:
                        // 2.2 becomes 1.027, the same finger position and still beyond 1, so the
                        // output does not move.
                        if (k->target < -kTurn)
                            k->target += kTurn;
                        else if (k->target > 1.0f + kTurn)
                            k->target -= kTurn;
                    }
                    k->reference = a;
                }
            }
        }
        k->target_y = 0.0f;
    }

    kind_publish(k->x, 0, follow(k, physic, x, k->velocity));
    // z is 1 while at least one claimed finger is on the knob.
    kind_publish(k->z, 0, n > 0 ? 1.0f : 0.0f);

    cstring<64> caption;
    kind_caption_text(k, caption_of(k), k->value, caption);
    float shown = kind_value(k->x);
    // The caption is compared too, because its text can change while x stays, for instance with
    // the unit or the precision.
    if (shown != k->drawn_value || caption.compare(k->drawn_caption) != 0) {
        k->drawn_value = shown;
        k->drawn_caption.assign(caption);
        // Done before the redraw is asked for, since knob_draw uses the stored polygons without
        // turning them.
        rotate_polygons(k);
        k->invalidate();
    }
}

// What knob_step does with no pointer held and the physics leaving the
// output and the velocity as they are: nothing.
bool knob_at_rest(OBJECT* object) {
    // Has to mirror knob_step: an effect added there needs a test here, or the answer will be true
    // while work is still due.
    KNOB* k = static_cast<KNOB*>(object);
    if (!k->x.storage || !k->z.storage || !k->attraction.storage || !k->friction.storage || !k->speed.storage)
        return true;  // the step returns at once
    float x = kind_value(k->x);
    // An outside write puts the target on x and stops the spring.
    if (kind_holds_pointer(k) || k->touch.count > 0 ||
        ((k->object_flags & OBJF_EXTERNAL) && (k->target != x || k->velocity[0] != 0.0f || k->velocity[1] != 0.0f)) ||
        kind_would_publish(k->z, 0, 0.0f))
        return false;
    // follow changes the velocity it is given, so it gets a copy and the question leaves the knob
    // as it was.
    float velocity[2] = {k->velocity[0], k->velocity[1]};
    float out = follow(k, physic_of(k), x, velocity);
    // A changed velocity counts even when x stays, and an x that differs from the drawn value
    // still has a redraw due.
    if (velocity[0] != k->velocity[0] || velocity[1] != k->velocity[1] || kind_would_publish(k->x, 0, out) ||
        x != k->drawn_value)
        return false;
    cstring<64> caption;
    kind_caption_text(k, caption_of(k), k->value, caption);
    return caption.compare(k->drawn_caption) == 0;
}

void knob_polygons(int size, int type, float v, KnobPolygons* out) {
    float s = float(size), half = s * 0.5f;
    // Each half starts at the centre and ends at the top on one side and at the edge of the dead
    // zone on the other: the corner at 1.5 s gives the same atan(0.5) slope as the wedge.
    set_quad(out->left, half, half, 0.0f, 1.5f * s, 0.0f, 0.0f, half, 0.0f);
    set_quad(out->right, half, half, half, 0.0f, s, 0.0f, s, 1.5f * s);
    set_quad(out->needle, half - 2.0f, half, half + 2.0f, half, half + 2.0f, s, half - 2.0f, s);
    // The turned copies start out equal to the originals, so those the type does not turn still
    // hold valid shapes.
    std::memcpy(out->left_turned, out->left, sizeof(out->left));
    std::memcpy(out->right_turned, out->right, sizeof(out->right));
    std::memcpy(out->needle_turned, out->needle, sizeof(out->needle));
    switch (type) {
        case KNOB_STANDARD:
            // Up to the middle, the left half turns clockwise and knob_paint lights what it
            // uncovers; at v = 0.25 that is 1.339 radians. Above it, the right half is turned back
            // by what is still missing, so at v = 1 it lies in place.
            if (v <= 0.5f)
                turn(out->left, out->left_turned, 2.0f * kHalfTravel * v, half);
            else
                turn(out->right, out->right_turned, -2.0f * kHalfTravel * (1.0f - v), half);
            break;
        case KNOB_BIPOLAR:
            // The arc grows from the top: at v = 0.25 the right half is turned back by 1.339
            // radians and the part that reaches over to the left is lit. At 0.5 neither side
            // shows.
            if (v <= 0.5f)
                turn(out->right, out->right_turned, -kHalfTravel * (1.0f - 2.0f * v), half);
            else
                turn(out->left, out->left_turned, (2.0f * v - 1.0f) * kHalfTravel, half);
            break;
        // The needle points down at 0 and goes clockwise once per unit, so 0.5 points up and 1.25
        // looks like 0.25.
        default: turn(out->needle, out->needle_turned, float(kTwoPi) * v, half); break;
    }
}

KnobImages* knob_images_acquire(int size) { return acquire(size); }
void knob_images_release(KnobImages* images) { release(images); }

void knob_paint(const KnobImages* c, const KnobPolygons& k, int ch, int type, float v, COLOR first, COLOR second) {
    if (!c || !c->ring)
        return;
    int s = c->size;
    int style = g_style.style;
    bool endless = type == KNOB_ENDLESS, bipolar = type == KNOB_BIPOLAR;
    bool masks = can_mask();
    bool lined = style == KIND_STYLE_FLAT || style == KIND_STYLE_CLASSIC;

    // 1. The unlit ring, less the dead zone (and the top of a bipolar knob).
    if (!lined) {
        bool masked = !endless && masks;
        if (masked) {
            // The same sequence serves each mask here: shapes filled between begin and end are
            // kept with value 1 and cut with value 0, clip limits the drawing that follows, and
            // off has to end it or later drawing stays limited.
            g_renderer.mask_begin();
            g_renderer.mask_value(1);
            g_renderer.fill_rect(0, ch, s, s, kMaskColour);
            // The cuts must follow the full square, which would otherwise fill them again.
            g_renderer.mask_value(0);
            float wedge[6];
            for (int i = 0; i < 3; i++) {
                wedge[2 * i] = c->wedge[2 * i];
                wedge[2 * i + 1] = c->wedge[2 * i + 1] + float(ch);
            }
            render_fill_polygon(3, wedge, kMaskColour);
            if (bipolar && c->has_needle)
                fill_quad(c->needle, ch, kMaskColour);
            g_renderer.mask_end();
            g_renderer.mask_clip();
        }
        sliced(c->ring, 0, ch, s, s, color_brighten(second, -80));
        if (masked)
            g_renderer.mask_off();
    } else {
        // Flat and Classic draw the ring whole, dead zone included; the end lines mark the travel
        // instead.
        sliced(c->ring, 0, ch, s, s, kUnlitFlat);
    }

    // 2. The lit arc (or the needle of an endless knob): a half dial less
    // (or plus) a turned half.
    if (masks) {
        // Becomes false when the arc is empty, at 0 for a standard knob and at 0.5 for a bipolar
        // one; the ring is then not drawn a second time.
        bool any = true;
        g_renderer.mask_begin();
        g_renderer.mask_value(1);
        switch (type) {
            case KNOB_STANDARD:
                fill_quad(k.left, ch, kMaskColour);
                if (v <= 0.5f) {
                    any = v > 0.0f;
                    g_renderer.mask_value(0);
                    // Cuts the turned half out of the resting one, leaving the arc from the start
                    // of the travel up to the value.
                    fill_quad(k.left_turned, ch, kMaskColour);
                } else {
                    // Still written with value 1, so the lit part is the whole left half plus what
                    // the turned right half covers.
                    fill_quad(k.right_turned, ch, kMaskColour);
                }
                break;
            case KNOB_BIPOLAR:
                any = v != 0.5f;
                fill_quad(v <= 0.5f ? k.right_turned : k.left_turned, ch, kMaskColour);
                // The turned half goes in first and the resting half is cut from it; in the other
                // order nothing would be removed.
                g_renderer.mask_value(0);
                fill_quad(v <= 0.5f ? k.right : k.left, ch, kMaskColour);
                break;
            default: fill_quad(k.needle_turned, ch, kMaskColour); break;
        }
        g_renderer.mask_end();
        if (any) {
            g_renderer.mask_clip();
            sliced(c->ring, 0, ch, s, s, second);
        }
        // Called even when nothing was lit, because the mask was begun in either case.
        g_renderer.mask_off();
    }

    // 3. The travel's end lines (and the top line of a bipolar knob), cut to the ring.
    if (!endless && (lined || bipolar) && masks && (c->end_line || c->centre_line)) {
        g_renderer.mask_begin();
        g_renderer.mask_value(1);
        // The ring's own image serves as the mask, so lines that run from the centre outward show
        // only across the band.
        sliced(c->ring, 0, ch, s, s, kMaskColour);
        g_renderer.mask_end();
        g_renderer.mask_clip();
        if (c->end_line && g_renderer.draw_bitmap) {
            // For size 64 this image covers x from 32 to 48 and its mirror 16 to 32, so both lines
            // start at the centre.
            g_renderer.draw_bitmap(s / 2, ch + s / 2, c->end_line, first, 0);
            g_renderer.draw_bitmap(s / 4, ch + s / 2, c->end_line, first, BITMAP_MIRROR_X);
        }
        if (bipolar && c->centre_line && g_renderer.draw_bitmap)
            g_renderer.draw_bitmap(0, ch, c->centre_line, first, 0);
        g_renderer.mask_off();
    }

    // 4. Outlines.
    sliced(c->outer, 0, ch, s, s, first);
    // Outlines come last and lie over the arc; Pixel and Shaded have none.
    sliced(c->inner, 0, ch, s, s, first);
}

void knob_draw(WINDOW* window, int, int) {
    KNOB* k = static_cast<KNOB*>(window);
    if (!k->images)
        return;  // no cache entry: nothing is drawn
    // Works from state prepared by knob_step or size_rule and changes nothing itself.
    knob_paint(k->images, k->polygons, knob_caption_height(k), k->type, kind_value(k->x), COLOR(k->colour_in_use[0]),
               COLOR(k->colour_in_use[1]));
    // Uses the remembered text, so what is on screen is what knob_step compares against next time.
    kind_caption_draw(k, k->drawn_caption.c_str());
}
