// The RingArea: fingers or attractors pull one ball that glides with
// friction inside the inscribed circle; the background sprite per size is
// shared and rendered again when the skin style changes.

#include "controls/ringarea.h"
#include "controls/size_cache.h"

#include <new>

#include "controls/physics.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/float_int.h"
#include "toolkit/window.h"

// Moves one ball inside a circular pad and draws it. On each step the motion code turns held
// pointers or attractors into a velocity and a new position, publishes x, y and z, and then stores
// the pixels that result; the draw code reads those stored pixels, so the step alone decides when
// a new picture is due. Pointer messages take and give back fingers, and both the motion and the
// drawing recognise a held finger by the claim mark. The rest test runs the same motion on a
// copied velocity. Class init has to come first, because it measures the ball that the field size
// depends on.
ObjectClass ringarea_class;

namespace {

// The height decides the side of the square area, and this is its lower limit.
constexpr int kMinimumSize = 128;
constexpr COLOR kMarkerColour = 0xBF808080u;
constexpr COLOR kAttractorLine = 0x808000u;
constexpr COLOR kGrey = 0x808080u;
constexpr COLOR kImageColour = 0x3F808080u;

const char* const kImages[2] = {"object/area_button", "object/area_button_small"};
// Index 0 is the ball and index 1 the attractor marker, in the order of kImages.
ResourceRecord* g_images[2] = {};
// The ball's size is taken off the area to get the field in which it can travel. Class init
// replaces these defaults with the measured image.
int g_ball_w = 32, g_ball_h = 32;
KindStyle g_style;

// Runs both for a fresh cache entry, whose image is null, and again for a live entry after a style
// change, so the former picture is freed before a new one is made.
void render(RingAreaSprite* s) {
    bitmap_free_generated(s->image);
    int e = resource_manager_get_mode(0);
    // The radius stays two pixels short of half the size: a size of 128 gives 62.
    float r = float(s->size / 2 - 2);
    switch (g_style.style) {
        case KIND_STYLE_PIXEL: s->image = bitmap_make_glow(s->size, r, 0, 0, e); break;
        case KIND_STYLE_FLAT: s->image = bitmap_make_ring_filled(s->size, r, 2.0f, 0.5f, 0, 1, e); break;
        case KIND_STYLE_SHADED: s->image = bitmap_make_disc(s->size, r, 255, 1, 1, e); break;
        default: s->image = bitmap_make_disc(s->size, r, 255, 0, 1, e); break;
    }
    s->renders++;
}

// The cache calls this just before it deletes the entry itself, so only the picture is freed here.
void free_sprite(RingAreaSprite* sprite) { bitmap_free_generated(sprite->image); }

SizeCache<RingAreaSprite, render, free_sprite> g_sprites;

// Entries stay at their addresses and only their image is replaced, so the sprite pointers that
// the controls hold remain valid through a style change.
void rerender_all() { g_sprites.render_all(); }
RingAreaSprite* acquire(int size) { return g_sprites.acquire(size); }
void release(RingAreaSprite* sprite) { g_sprites.release(sprite); }

// Makes the area square with the height as the side: 200 by 90 becomes 128 by 128, and 100 by 300
// becomes 300 by 300. Once both sides match, no resize is requested, so a size message that comes
// back from the resize ends here.
void size_rule(RINGAREA* r) {
    int h = r->rect.height < kMinimumSize ? kMinimumSize : r->rect.height;
    if (h != r->rect.width || h != r->rect.height)
        window_set_size(r, h, h, 0);
    // The cache returns null when memory runs out, so a missing sprite is asked for again even at
    // an unchanged size. Its release accepts null, which covers the first call, when there is no
    // old sprite.
    if (h != r->sprite_size || !r->sprite) {
        RingAreaSprite* old = r->sprite;
        r->sprite = acquire(h);
        release(old);
        r->sprite_size = h;
    }
}

// Brings the control's own ball image in line with style and bitmap. The loaded name is remembered
// so that an unrelated attribute change does not load the same image again, while an image that is
// still null is tried again each time.
void load_image(RINGAREA* r) {
    if (r->style == 1) {
        if (r->bitmap.compare(r->image_name) != 0 || !r->image) {
            r->image_name.assign(r->bitmap);
            resource_release(r->image);
            r->image = r->bitmap.empty() ? nullptr : resource_get_bitmap(r->bitmap.c_str());
        }
    } else {
        // Any style other than 1 gives up the image and forgets the name, so going back to style 1
        // loads it afresh.
        r->image_name.clear();
        resource_release(r->image);
        r->image = nullptr;
    }
}

intptr_t claim(RINGAREA* r, int message, PointerRecord* p) {
    if (!kind_pointer_eligible(p))
        return OBJECT::Message(r, message, reinterpret_cast<intptr_t>(p), 0, 0);
    // With capture on, a finger that slides in from outside is answered but not taken; it has to
    // be pressed inside the pad. Without capture, entering is enough.
    if (r->capture && message == MSG_POINTER_ENTER)
        return 1;
    if (r->capture)
        pointer_capture(p, r);
    kind_take_pointer(r, &r->touch, p);
    return 1;
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
float clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

KindStyle* ringarea_style() { return &g_style; }

// Counts the cache entries, which is the number of different sizes in use now, not the number of
// controls.
int ringarea_sprite_count() {
    int n = 0;
    for (RingAreaSprite* s = g_sprites.first(); s; s = s->next)
        n++;
    return n;
}

void ringarea_ball_size(int* w, int* h) {
    *w = g_ball_w;
    *h = g_ball_h;
}

RINGAREA::RINGAREA() = default;
RINGAREA::~RINGAREA() = default;

WINDOW* ringarea_create() { return kind_new_window<RINGAREA>(); }

// Both references are dropped and their pointers cleared before the window goes. The destroy
// message releases the same two fields, and a reference given back twice would free a sprite that
// other controls of this size still draw.
void ringarea_delete(WINDOW* window) {
    if (!window_is_live(window))
        return;
    RINGAREA* r = static_cast<RINGAREA*>(window);
    release(r->sprite);
    r->sprite = nullptr;
    resource_release(r->image);
    r->image = nullptr;
    kind_delete_window(window);
}

void ringarea_class_init() {
    // Without the skin images the class is not registered at all, so the ball size below is
    // measured from images that were fetched.
    if (!kind_fetch_images(kImages, 2, g_images))
        return;
    g_ball_w = kind_logical_width(g_images[0]);
    g_ball_h = kind_logical_height(g_images[0]);
    kind_style_attach(&g_style, "object/ringarea.xml", rerender_all);

    ObjectClass* k = &ringarea_class;
    // Emptied first, so that a repeated init does not declare the attributes twice.
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&RINGAREA::label>, 0, 3, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&RINGAREA::color>, INT32_MIN, INT32_MAX, 1, 0);
    OBJECT::AddIntAttribute(k, "capture", object_attribute<&RINGAREA::capture>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "style", object_attribute<&RINGAREA::style>, 0, 1, 1, 0);
    OBJECT::AddTextAttribute<&RINGAREA::bitmap>(k, "bitmap", 0);
    object_register_class(k, "RingArea", ringarea_create, ringarea_delete, ringarea_message, ringarea_draw,
                          ringarea_step);
    k->at_rest = ringarea_at_rest;
}

intptr_t ringarea_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    RINGAREA* r = static_cast<RINGAREA*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            r->label = 0;
            r->color = r->colour_in_use = kKindColour;
            r->capture = 1;
            r->style = 0;
            r->bitmap.clear();
            r->touch = KindTouch{};
            r->image = nullptr;
            // The property receives the address of the field, not its present value.
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&r->color));
            // One failure ends the creation, because the step needs storage for all eight
            // variables. The two attractor variables have room for 16 values each.
            if (!OBJECT::AddVariable(r, &r->x, "x", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->y, "y", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->z, "z", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->attraction, "attraction", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->friction, "friction", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->speed, "speed", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->attraction_x, "attraction_x", kRingAreaAttractors, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(r, &r->attraction_y, "attraction_y", kRingAreaAttractors, 0, SYMS_FLOATS))
                return 0;
            // By default the ball is pulled to 0.5, 0.5, the middle of the pad.
            r->attraction.SetExpression("1");
            r->friction.SetExpression("0.8");
            r->speed.SetExpression("1");
            r->attraction_x.SetExpression("0.5");
            r->attraction_y.SetExpression("0.5");
            size_rule(r);
            window_set_transparent(window, 1);
            return OBJECT::NotifyCreated(window);
        }
        case MSG_DESTROY:
            release(r->sprite);
            r->sprite = nullptr;
            // Clearing the size together with the sprite keeps the pair consistent for the size
            // rule.
            r->sprite_size = 0;
            resource_release(r->image);
            r->image = nullptr;
            r->image_name.clear();
            break;
        case MSG_SIZE: size_rule(r); return 1;
        case MSG_XML_READ:
            if (!OBJECT::LoadCommon(window, reinterpret_cast<XML_TAG*>(p1), 1))
                return 0;
            window_set_transparent(window, 1);
            // Loaded attributes take effect through the same notice as an edited one, which copies
            // the colour, loads the image and applies the size rule.
            window_send_message(window, NOTIFY_OBJECT_CHANGED);
            break;
        case MSG_XML_WRITE: return kind_xml_write(r, p1);
        case MSG_POINTER_MOVE:
            if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
                return 0;
            r->invalidate();  // the finger lines follow every move
            return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_ENTER: return claim(r, message, p);
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            // A result of 0 means the pointer was not handled here, and the message goes on to the
            // base class.
            intptr_t res = kind_release_pointer(r, &r->touch, p, message, r->capture);
            return res ? res : OBJECT::Message(window, message, p1, p2, p3);
        }
        case NOTIFY_OBJECT_CHANGED:
            // Drawing reads this copy, so a new colour shows only after the change notice.
            r->colour_in_use = r->color;
            load_image(r);
            size_rule(r);
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

namespace {

// The field is the range of the ball's top left corner in pixels, not the whole area. Both sides
// are at least 1 because the motion divides by them.
struct RingGeometry {
    int w = 1, h = 1, attractors = 0;
};

// The ball's field and the attractors in force; false when a variable the
// step reads has no storage.
bool ring_geometry(const RINGAREA* r, RingGeometry* g) {
    // An area 128 wide with a ball 32 wide leaves a field of 96.
    g->w = r->rect.width - g_ball_w > 1 ? r->rect.width - g_ball_w : 1;
    g->h = r->rect.height - g_ball_h > 1 ? r->rect.height - g_ball_h : 1;
    for (const VARIABLE* v :
         {&r->x, &r->y, &r->z, &r->attraction, &r->friction, &r->speed, &r->attraction_x, &r->attraction_y})
        if (!v->storage)
            return false;
    // An attractor needs both coordinates, so the shorter list decides: 5 x values and 3 y values
    // make 3 attractors. The cap matches the size of drawn_attractors.
    int attractors = r->attraction_x.Size() < r->attraction_y.Size() ? r->attraction_x.Size() : r->attraction_y.Size();
    g->attractors = attractors > kRingAreaAttractors ? kRingAreaAttractors : attractors;
    return true;
}

// One frame of the ball's motion with `velocity`: pulled toward the held
// pointers' centre, else toward every attractor, then moved with friction
// and kept within the ring. The new x and y in out; `held` pointers.
void ring_motion(RINGAREA* r, const RingGeometry& g, float velocity[2], float out[2], int* held) {
    const int w = g.w, h = g.h, attractors = g.attractors;
    float position[2] = {kind_value(r->x), kind_value(r->y)};
    float attraction = kind_value(r->attraction);
    int n = 0;
    float sx = 0.0f, sy = 0.0f;
    for (PointerRecord* p = window_get_first_pointer(r); p; p = pointer_get_next(p)) {
        if (pointer_get_user(p) != kClaimMark)
            continue;
        // Subtracting half the ball gives the corner position that would centre the ball under the
        // finger. Window y grows downward and the variable y upward, hence the flip: with a field
        // of 96 and a ball of 32, a finger 16 pixels below the top edge gives 96, the upper end.
        sx += float(pointer_get_x(p) - r->abs_x - g_ball_w / 2);
        sy += float(h - (pointer_get_y(p) - r->abs_y - g_ball_h / 2));
        n++;
    }
    if (n > 0) {
        // Averages the fingers, scales to 0..1 and measures from the centre. Two fingers with an x
        // sum of 144 in a field of 96 give 144 / 192 - 0.5 = 0.25. The radius clamp then brings a
        // target outside the ring back to its edge.
        float tx = sx / (float(n) * float(w)) - 0.5f, ty = sy / (float(n) * float(h)) - 0.5f;
        physics_clamp_radius(&tx, &ty, 0.5f);
        physics_attract(velocity, tx + 0.5f - position[0], ty + 0.5f - position[1], attraction);
    } else {
        // Each attractor adds its pull to the same velocity, so the ball settles where they
        // balance. The limits of -1 and 2 let a point lie outside the pad and press the ball
        // against the ring.
        for (int k = 0; k < attractors; k++) {
            float ax = clamp_float(kind_value(r->attraction_x, k), -1.0f, 2.0f);
            float ay = clamp_float(kind_value(r->attraction_y, k), -1.0f, 2.0f);
            physics_attract(velocity, ax - position[0], ay - position[1], attraction);
        }
    }
    physics_move(position, velocity, kind_value(r->friction), 0, kind_value(r->speed), nullptr, nullptr);
    // The clamp follows the move, because one frame's travel can carry the ball past the ring. It
    // corrects the position and leaves the velocity as physics_move set it.
    float cx = position[0] - 0.5f, cy = position[1] - 0.5f;
    physics_clamp_radius(&cx, &cy, 0.5f);
    out[0] = kind_clamp01(cx + 0.5f);
    out[1] = kind_clamp01(cy + 0.5f);
    *held = n;
}

// What the step draws: the ball's pixel and each attractor's; true when any
// differs from what was drawn, `store` keeping the new ones.
bool ring_drawn(RINGAREA* r, const RingGeometry& g, bool store) {
    const int w = g.w, h = g.h;
    // A different count is a change by itself, so attractor slots left over from a longer list
    // cannot hide one.
    bool changed = g.attractors != r->attractor_count;
    // The y axis is flipped here: in a field of 96 a y of 0.25 gives 96 - 24 = 72. The wide limits
    // keep the conversion to int within range.
    int bx = int_of_float(float(w) * kind_value(r->x), -1000000, 1000000),
        by = h - int_of_float(float(h) * kind_value(r->y), -1000000, 1000000);
    changed |= bx != r->drawn_x || by != r->drawn_y;
    if (store) {
        r->drawn_x = bx;
        r->drawn_y = by;
    }
    for (int k = 0; k < g.attractors; k++) {
        // Held to one ball size beyond the field, -32 to 128 for a field of 96 and a ball of 32.
        // Unlike the ball's y, this y is stored unflipped and is turned over when drawn.
        int ax = clamp_int(int_of_float(float(w) * kind_value(r->attraction_x, k)), -g_ball_w, w + g_ball_w);
        int ay = clamp_int(int_of_float(float(h) * kind_value(r->attraction_y, k)), -g_ball_h, h + g_ball_h);
        changed |= ax != r->drawn_attractors[k][0] || ay != r->drawn_attractors[k][1];
        if (store) {
            r->drawn_attractors[k][0] = ax;
            r->drawn_attractors[k][1] = ay;
        }
    }
    if (store)
        r->attractor_count = g.attractors;
    return changed;
}

}  // namespace

void ringarea_step(OBJECT* object) {
    RINGAREA* r = static_cast<RINGAREA*>(object);
    RingGeometry g;
    if (!ring_geometry(r, &g))
        return;
    // With this flag set, no speed is carried over from the frame before.
    if (r->object_flags & OBJF_EXTERNAL)
        r->velocity[0] = r->velocity[1] = 0.0f;
    float next[2];
    int held = 0;
    ring_motion(r, g, r->velocity, next, &held);
    // Published before ring_drawn is called, because that reads the position back from the
    // variables.
    kind_publish(r->x, 0, next[0]);
    kind_publish(r->y, 0, next[1]);
    kind_publish(r->z, 0, held > 0 ? 1.0f : 0.0f);
    if (ring_drawn(r, g, true))
        r->invalidate();
}

// The ball moves by itself toward its attractors: at rest when one more
// frame of that motion leaves position and velocity as they are (the motion
// depends on nothing else, so every later frame does too), no finger holds
// it, and the drawing shows where it is.
bool ringarea_at_rest(OBJECT* object) {
    RINGAREA* r = static_cast<RINGAREA*>(object);
    RingGeometry g;
    if (!ring_geometry(r, &g))
        return true;  // the step returns at once
    if (kind_holds_pointer(r))
        return false;
    // The trial frame works on a copy, so asking whether the ball rests does not move it. The
    // external flag has to be treated as in the step, or the two would disagree.
    float velocity[2] = {r->velocity[0], r->velocity[1]};
    if (r->object_flags & OBJF_EXTERNAL)
        velocity[0] = velocity[1] = 0.0f;
    float next[2];
    int held = 0;
    ring_motion(r, g, velocity, next, &held);
    // Floats are compared exactly on purpose: the smallest difference would still add up over
    // later frames. The value for z is 0 because no finger is held at this point.
    return held == 0 && velocity[0] == r->velocity[0] && velocity[1] == r->velocity[1] &&
           !kind_would_publish(r->x, 0, next[0]) && !kind_would_publish(r->y, 0, next[1]) &&
           !kind_would_publish(r->z, 0, 0.0f) && !ring_drawn(r, g, false);
}

void ringarea_draw(WINDOW* window, int w, int h) {
    RINGAREA* r = static_cast<RINGAREA*>(window);
    if (!r->sprite || !r->sprite->image)
        return;
    COLOR colour = COLOR(r->colour_in_use);
    if (g_style.style == KIND_STYLE_SHADED || g_style.style == KIND_STYLE_CLASSIC)
        colour = color_multiply(colour, 0x303030u);
    if (g_renderer.draw_bitmap_sliced)
        g_renderer.draw_bitmap_sliced(0, 0, r->sprite->image, w, h, colour, 3);
    // Taken from the stored pixels, so the picture shows the position the step last compared.
    int ball_cx = r->drawn_x + g_ball_w / 2, ball_cy = r->drawn_y + g_ball_h / 2;
    auto line = [](int x1, int y1, int x2, int y2, COLOR c) {
        if (g_renderer.draw_segment)
            g_renderer.draw_segment(x1, y1, x2, y2, c);
    };
    PIXMAP* marker = kind_bitmap(g_images[1]);
    for (int k = 0; k < r->attractor_count; k++) {
        // Turns the stored y over and moves to the centre: in an area 128 high with a ball of 32,
        // a stored 48 gives 128 - 48 - 16 = 64, the middle.
        int ax = r->drawn_attractors[k][0] + g_ball_w / 2, ay = h - r->drawn_attractors[k][1] - g_ball_h / 2;
        if (marker && g_renderer.draw_bitmap)
            g_renderer.draw_bitmap(ax - 8, ay - 8, marker, kMarkerColour, 0);
        line(ax, ay, ball_cx, ball_cy, kAttractorLine);
    }
    // These lines use live pointer positions, which the step does not compare; the move message
    // asks for their redraw.
    for (PointerRecord* p = window_get_first_pointer(r); p; p = pointer_get_next(p))
        if (pointer_get_user(p) == kClaimMark)
            line(pointer_get_x(p) - r->abs_x, pointer_get_y(p) - r->abs_y, ball_cx, ball_cy, kGrey);
    if (r->style == 0) {
        PIXMAP* ball = kind_bitmap(g_images[0]);
        if (ball && g_renderer.draw_bitmap)
            g_renderer.draw_bitmap(r->drawn_x, r->drawn_y, ball, kMarkerColour, 0);
    } else if (PIXMAP* own = r->image ? r->image->bitmap() : nullptr) {
        // Fits the image into a square with the ball's width as its side and keeps its
        // proportions: 64 by 32 pixels with a ball width of 32 are drawn as 32 by 16.
        int iw = own->logical_width(), ih = own->logical_height();
        if (iw > 0 && ih > 0 && g_renderer.draw_bitmap_stretched) {
            int dw = iw >= ih ? g_ball_w : g_ball_w * iw / ih, dh = iw >= ih ? g_ball_w * ih / iw : g_ball_w;
            g_renderer.draw_bitmap_stretched(ball_cx - dw / 2, ball_cy - dh / 2, own, dw, dh, kImageColour,
                                             BITMAP_LINEAR);
        }
    }
    if (r->label) {
        ResourceRecord* font = window_get_font(r);
        if (font && font->font()) {
            TextRect box{0, 0, w, h};
            font_draw_text(&box, font->font(), kGrey, r->Name(), 0x70);
        }
    }
}
