// The Multiball: which finger takes which ball (cursor and polyphony rules),
// the per-ball envelopes, the zoom window around a focus ball, the hold axes
// and the drawing of balls, labels and edge arrows.

#include "controls/multiball.h"

#include <cmath>
#include <new>

#include "foundation/os/threads.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/float_int.h"
#include "toolkit/window.h"

// Lets pointers steer a set of balls and publishes each ball's position and envelope level as x, y
// and z. A press picks a ball, marks the pointer with kClaimMark and the ball's index, and adds it
// to the touch count and the ball's own count; a release, or a newer finger taking the ball over,
// undoes this. Motion happens in the step, which fits the zoom window, advances local copies of
// the values, publishes them and records the pixels that drawing uses. The rest test runs the same
// per-ball advance on a copy of the ball, so both must start from the same inputs.
ObjectClass multiball_class;

namespace {

// The order must match kImages, because the images are fetched and looked up by these indexes.
enum MultiballImage : int {
    MI_BUTTON,
    MI_CORNER,
    MI_UPLEFT,
    MI_UP,
    MI_UPRIGHT,
    MI_LEFT,
    MI_RIGHT,
    MI_DOWNLEFT,
    MI_DOWN,
    MI_DOWNRIGHT,
    MI_COUNT
};
const char* const kImages[MI_COUNT] = {
    "object/area_button",          "object/area_corner",         "object/area_arrow_upleft",
    "object/area_arrow_up",        "object/area_arrow_upright",  "object/area_arrow_left",
    "object/area_arrow_right",     "object/area_arrow_downleft", "object/area_arrow_down",
    "object/area_arrow_downright",
};
ResourceRecord* g_images[MI_COUNT] = {};
// These sizes hold until the class is initialised, which replaces them with the logical sizes of
// the loaded images. The field margins, label boxes and arrows all derive from them.
int g_ball_w = 32, g_ball_h = 32, g_arrow = 16;

// Used by ball index when multicolor is off or no colours have been set.
const int32_t kBallColours[kMultiballMax] = {0x7F7F7F, 0x39657F, 0x167F7F, 0x007011, 0x717F28,
                                             0x7F2203, 0x7F0016, 0x790061, 0x7F4755, 0x3A3B3B};
constexpr COLOR kGrey = 0x808080u;
constexpr float kWakeLevel = 0.00001f;

// The loops and fixed arrays rely on this limit rather than on `nbr` itself: a count of 0 gives 1
// ball, and one above the maximum gives the maximum.
int balls_of(MULTIBALL* m) { return m->nbr < 1 ? 1 : (m->nbr > kMultiballMax ? kMultiballMax : m->nbr); }

// Ball i's value of a parameter: value i modulo the used-value count.
float param(const VARIABLE& v, int i) {
    // With three values and five balls, ball 3 reads value 0 and ball 4 reads value 1. An empty
    // variable skips the modulo, which would divide by zero, and asks for value 0.
    int n = v.Size();
    return kind_value(v, n > 0 ? i % n : 0);
}

// Gives the array to write floats into, or null when the variable has no storage or keeps its
// values in the other form. Callers must then leave the variable alone.
float* floats(VARIABLE& v) { return v.storage && !v.ValueStorage() ? v.FloatsA() : nullptr; }

// One variable without storage is enough to stop the whole step, and the rest test then reports
// rest.
bool has_storage(MULTIBALL* m) {
    for (VARIABLE* v : {&m->x, &m->y, &m->z, &m->attraction, &m->friction, &m->speed, &m->attack, &m->decay,
                        &m->sustain, &m->release, &m->hold, &m->hold_x, &m->hold_y})
        if (!v->storage)
            return false;
    return true;
}

// A pointer's position in the field (pixels; y from the bottom).
void field_position(MULTIBALL* m, const MultiballField& f, PointerRecord* p, int* px, int* py) {
    *px = pointer_get_x(p) - m->abs_x - f.ox;
    *py = f.oy + f.h - (pointer_get_y(p) - m->abs_y);
}

float clamp_to(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Pixel position of a value inside a window of the field. Values come from
// peers and scripts: one that is not a number stands at the low end, and one
// far outside the range a few lengths beyond it, so that the conversion to
// pixels is always defined.
int pixel(float v, float low, float high, int length) {
    // A value of 0.75 in a window from 0.5 to 1 lies halfway, so a length of 200 gives pixel 100.
    // The negated test also turns away a span that is not a number, which a plain "<= 0" would let
    // through.
    float span = high - low;
    if (!(span > 0.0f))
        return 0;
    float at = (v - low) / span;
    if (std::isnan(at))
        return 0;
    return int(clamp_to(at, -4.0f, 5.0f) * float(length) + 0.5f);
}

void value_position(MULTIBALL* m, const MultiballField& f, PointerRecord* p, float* nx, float* ny) {
    int px, py;
    // The raw position may lie outside the field, so its fraction is limited to 0..1 before it is
    // mapped into the zoom window. A pointer in mid-field with a window from 0.25 to 0.75 gives
    // 0.5.
    field_position(m, f, p, &px, &py);
    *nx = m->low[0] + (m->high[0] - m->low[0]) * clamp_to(float(px) / float(f.w), 0.0f, 1.0f);
    *ny = m->low[1] + (m->high[1] - m->low[1]) * clamp_to(float(py) / float(f.h), 0.0f, 1.0f);
}

// Returns a squared distance, which is enough because results are just compared with each other.
// The vertical part is scaled by height over width to match what is seen: in a control 400 wide
// and 200 high, a dy of 0.2 counts as 0.1.
float distance(MULTIBALL* m, int i, float nx, float ny) {
    float dx = nx - kind_value(m->x, i), dy = ny - kind_value(m->y, i);
    float k = m->rect.width > 0 ? float(m->rect.height) / float(m->rect.width) : 1.0f;
    return dx * dx + (dy * k) * (dy * k);
}

// The level comes from the published z. A caller that works on a local z has to overwrite it
// afterwards, as the step and the rest test do.
EnvelopeParams envelope_params(MULTIBALL* m, int i, float now) {
    EnvelopeParams e;
    e.now = now;
    e.attack = param(m->attack, i);
    e.decay = param(m->decay, i);
    e.sustain = param(m->sustain, i);
    e.release = param(m->release, i);
    e.hold = param(m->hold, i);
    e.level = kind_value(m->z, i);
    return e;
}

void trigger(MULTIBALL* m, int b, float now) {
    float* z = floats(m->z);
    // A level of exactly 0 stands for a silent ball, which is drawn without a halo. It is raised a
    // little before the parameters are read, so that the envelope starts from the raised level.
    if (z && z[b] == 0.0f)
        z[b] = kWakeLevel;
    EnvelopeParams e = envelope_params(m, b, now);
    envelope_trigger(&m->balls[b].envelope, &e);
}

void release_envelope(MULTIBALL* m, int b, float now) {
    EnvelopeParams e = envelope_params(m, b, now);
    envelope_release(&m->balls[b].envelope, &e);
}

// Takes a held pointer away from its ball without an event.
void give_up(MULTIBALL* m, PointerRecord* p) {
    // A ball may still name a pointer that is dead or no longer marked; nothing is undone for it
    // then, so the counts are not lowered twice.
    if (!p || !pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
        return;
    int b = int(pointer_get_data(p));
    if (b >= 0 && b < kMultiballMax) {
        MultiballBall& ball = m->balls[b];
        // The envelope is not released here, because the newcomer triggers it again right after in
        // take().
        if (--ball.pointers < 0)
            ball.pointers = 0;
        if (ball.holder == p)
            ball.holder = nullptr;
    }
    if (--m->touch_count <= 0) {
        m->touch_count = 0;
        m->object_flags &= ~OBJF_TOUCHED;
    }
    // Once the mark is gone, later moves and the release of this pointer no longer affect the
    // balls, since both check for it.
    pointer_set_user(p, 0);
    pointer_set_data(p, 0);
    pointer_release(p);
}

// The first pointer taken by a control, walking from the oldest entry of the
// window's pointer list (the toolkit keeps the newest first).
PointerRecord* oldest_held(MULTIBALL* m) {
    for (PointerRecord* p = window_get_last_pointer(m); p; p = pointer_get_previous(p))
        if (pointer_get_user(p) == kClaimMark)
            return p;
    return nullptr;
}

// Puts p on ball b and counts it. Outside barycentric mode hold() must have run first, so that the
// previous holder has been taken off both counts.
void take(MULTIBALL* m, PointerRecord* p, int b) {
    float now = time_seconds();
    trigger(m, b, now);
    m->balls[b].pointers++;
    pointer_set_data(p, uintptr_t(b));
    pointer_set_user(p, kClaimMark);
    m->object_flags |= OBJF_TOUCHED;
    // While this flag is set, the step silences the balls nobody holds and stops their motion.
    m->object_flags &= ~OBJF_EXTERNAL;
    // For the first finger on the control, the targets restart from the published positions, which
    // may have been changed from elsewhere since the last touch. The test has to come before the
    // count goes up.
    if (m->touch_count == 0)
        for (int i = 0; i < kMultiballMax; i++) {
            m->balls[i].target[0] = kind_value(m->x, i);
            m->balls[i].target[1] = kind_value(m->y, i);
        }
    // The pixel offset gathered while the zoom window moved belongs to the previous touch.
    m->balls[b].correction[0] = m->balls[b].correction[1] = 0;
    m->touch_count++;
}

// Makes p the holder of ball b, giving up the pointer that held it.
void hold(MULTIBALL* m, int b, PointerRecord* p) {
    // Outside barycentric mode a ball has a single holder. The caller must go on to take(), which
    // marks and counts the new one.
    PointerRecord* old = m->balls[b].holder;
    if (old && old != p)
        give_up(m, old);
    m->balls[b].holder = p;
}

// Ball indexes, with -1 where no enabled ball qualifies.
struct Candidates {
    int first_free = -1, nearest_free = -1, nearest_busy = -1, quietest = -1, nearest = -1;
};

Candidates candidates(MULTIBALL* m, float nx, float ny) {
    Candidates c;
    float d_free = 0, d_busy = 0, d_any = 0, z_low = 0;
    for (int i = 0; i < balls_of(m); i++) {
        if (!m->enabled[i])
            continue;
        MultiballBall& b = m->balls[i];
        // In ephemere mode a ball whose finger has left is still busy while its envelope runs;
        // otherwise a ball is free as soon as it has no holder. Barycentric touches set no holder
        // and use just the nearest ball, whether free or not.
        bool free = m->ephemere ? b.envelope.state == ENVELOPE_IDLE : b.holder == nullptr;
        float d = distance(m, i, nx, ny);
        // The index test makes the first ball win without a valid distance to compare with. On a
        // tie the lower index stays.
        if (c.nearest < 0 || d < d_any) {
            c.nearest = i;
            d_any = d;
        }
        if (free) {
            if (c.first_free < 0)
                c.first_free = i;
            if (c.nearest_free < 0 || d < d_free) {
                c.nearest_free = i;
                d_free = d;
            }
        } else {
            if (c.nearest_busy < 0 || d < d_busy) {
                c.nearest_busy = i;
                d_busy = d;
            }
            float z = kind_value(m->z, i);
            // Among the busy balls, just those without a holder qualify, so a fading ball is taken
            // before one under a finger. Of two fading at 0.2 and 0.6, the one at 0.2 is chosen.
            if (!b.holder && (c.quietest < 0 || z < z_low)) {
                c.quietest = i;
                z_low = z;
            }
        }
    }
    return c;
}

int ball_of_oldest(MULTIBALL* m) {
    PointerRecord* p = oldest_held(m);
    return p ? int(pointer_get_data(p)) : -1;
}

// Chooses a ball for a pointer and takes it. A return of 1 means the message is dealt with, even
// when no ball was taken; in the other cases the base class decides.
intptr_t claim(MULTIBALL* m, int message, PointerRecord* p) {
    if (!kind_pointer_eligible(p) || !m->x.storage || !m->y.storage || !m->z.storage || !m->attack.storage)
        return OBJECT::Message(m, message, reinterpret_cast<intptr_t>(p), 0, 0);
    // With capture on, a pointer has to be pressed on the control to get a ball; with it off,
    // sliding in is enough.
    if (m->capture && message == MSG_POINTER_ENTER)
        return 1;
    MultiballField f = multiball_field(m);
    float nx, ny;
    value_position(m, f, p, &nx, &ny);
    Candidates c = candidates(m, nx, ny);
    int b = -1;
    if (m->ephemere) {
        if (c.first_free >= 0) {
            b = c.first_free;
            hold(m, b, p);
            // A silent ball appears under the finger instead of travelling there. Its position is
            // published at once, its old speed is dropped, and target and drawn pixels are set
            // too, so that a draw before the next step does not show it at the old place.
            if (kind_value(m->z, b) == 0.0f) {
                kind_publish(m->x, b, nx);
                kind_publish(m->y, b, ny);
                MultiballBall& ball = m->balls[b];
                ball.velocity[0] = ball.velocity[1] = 0.0f;
                ball.target[0] = nx;
                ball.target[1] = ny;
                ball.drawn_x = pixel(nx, m->low[0], m->high[0], f.w);
                // Values grow upwards and pixels downwards, hence the subtraction.
                ball.drawn_y = f.h - pixel(ny, m->low[1], m->high[1], f.h);
            }
        } else {
            // Every enabled ball is busy here. The press is ignored, or takes the quietest fading
            // ball and failing that the ball of the longest-held pointer, or takes the nearest
            // one. A ball taken this way keeps its position and heads for the finger from there.
            switch (m->polyphony) {
                case POLYPHONY_LIMITED: return 1;
                case POLYPHONY_OLDER: b = c.quietest >= 0 ? c.quietest : ball_of_oldest(m); break;
                default: b = c.nearest_busy; break;
            }
            if (b < 0 || b >= kMultiballMax)
                return 1;
            hold(m, b, p);
        }
    } else {
        // The limited cursor finds no ball once each has a holder. The oldest and closest cursors
        // then take one from another finger. The barycentric cursor never calls hold(), because
        // several fingers may share a ball.
        switch (m->cursor) {
            case MULTIBALL_LIMITED:
                b = c.nearest_free;
                if (b >= 0)
                    hold(m, b, p);
                break;
            case MULTIBALL_BARYCENTRIC: b = c.nearest; break;
            case MULTIBALL_OLDEST:
            case MULTIBALL_CLOSEST:
                b = c.nearest_free;
                if (b < 0)
                    b = m->cursor == MULTIBALL_OLDEST ? ball_of_oldest(m) : c.nearest_busy;
                if (b >= 0 && b < kMultiballMax)
                    hold(m, b, p);
                break;
            default: break;
        }
        // No ball was found, for example because all are disabled, so the press goes to the base
        // class.
        if (b < 0 || b >= kMultiballMax)
            return OBJECT::Message(m, message, reinterpret_cast<intptr_t>(p), 0, 0);
    }
    if (m->capture)
        pointer_capture(p, m);
    take(m, p, b);
    m->redraw = true;
    return 1;
}

void move(MULTIBALL* m, PointerRecord* p) {
    if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
        return;
    // Drawing joins each held finger to its ball with a line, so a redraw is needed even when the
    // ball stands still.
    m->invalidate();
    // In these modes a finger keeps its ball, and the step reads the holder's position by itself.
    if (m->ephemere || m->cursor != MULTIBALL_BARYCENTRIC)
        return;
    MultiballField f = multiball_field(m);
    float nx, ny;
    value_position(m, f, p, &nx, &ny);
    // A barycentric finger is handed over when another ball becomes the nearest. The touch count
    // stays as it is, since the finger has not left the control.
    int to = candidates(m, nx, ny).nearest;
    int from = int(pointer_get_data(p));
    if (to < 0 || to == from || from < 0 || from >= kMultiballMax)
        return;
    float now = time_seconds();
    m->balls[to].pointers++;
    // The ball left behind starts its release when its last finger goes; with others still on it,
    // the envelope carries on.
    if (--m->balls[from].pointers <= 0) {
        m->balls[from].pointers = 0;
        release_envelope(m, from, now);
    }
    pointer_set_data(p, uintptr_t(to));
    trigger(m, to, now);
}

intptr_t release_pointer(MULTIBALL* m, int message, PointerRecord* p) {
    // Returning 0 lets the caller pass the message to the base class.
    if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark || !m->z.storage)
        return 0;
    // A captured pointer keeps its ball outside the window until it is lifted.
    if (m->capture && message == MSG_POINTER_LEAVE)
        return 1;
    int b = int(pointer_get_data(p));
    if (b >= 0 && b < kMultiballMax) {
        MultiballBall& ball = m->balls[b];
        // With two fingers on one ball, lifting the first leaves the envelope running and lifting
        // the second releases it.
        if (--ball.pointers <= 0) {
            ball.pointers = 0;
            release_envelope(m, b, time_seconds());
        }
        // The step reads the position of the holder, so the ball must not keep a pointer that is
        // being let go.
        if (ball.holder == p)
            ball.holder = nullptr;
        ball.correction[0] = ball.correction[1] = 0;
    }
    if (--m->touch_count <= 0) {
        m->touch_count = 0;
        m->object_flags &= ~OBJF_TOUCHED;
    }
    pointer_set_user(p, 0);
    pointer_set_data(p, 0);
    pointer_release(p);
    m->redraw = true;
    return 1;
}

FONTDATA* font_of(WINDOW* w) {
    ResourceRecord* r = window_get_font(w);
    return r ? r->font() : nullptr;
}

void wrap_labels(MULTIBALL* m) {
    FONTDATA* font = font_of(m);
    for (int i = 0; i < kMultiballMax; i++) {
        // Each wrap starts from the original label, so that line breaks from an earlier font do
        // not pile up. The box of two ball sizes each way is the one used for drawing.
        m->wrapped[i].assign(m->labels[i]);
        if (font)
            font_wrap_text(font, &m->wrapped[i], 2 * g_ball_w, 2 * g_ball_h);
    }
}

// Brings the variables, colours, labels and image in line with the attributes after any of them
// has changed.
void changed(MULTIBALL* m) {
    m->colour_in_use = m->color;
    int n = balls_of(m);
    for (VARIABLE* v : {&m->x, &m->y, &m->z, &m->attraction, &m->friction, &m->speed, &m->attack, &m->decay,
                        &m->sustain, &m->release, &m->hold, &m->hold_x, &m->hold_y})
        if (v->storage)
            v->SetCapacity(n, 0);
    // A position for every ball from here, as the step gives it: a save
    // before the first frame must write what every save after it writes.
    for (VARIABLE* v : {&m->x, &m->y, &m->z})
        if (v->storage)
            v->SetSize(n);
    // Lowering the number of balls drops the surplus colours. With multicolor off the count
    // becomes 0, which sends drawing back to the built-in colours.
    if (m->multicolor) {
        m->colour_slots = n;
        if (m->colour_count > n)
            m->colour_count = n;
    } else {
        m->colour_slots = m->colour_count = 0;
    }
    if (m->multilabel) {
        wrap_labels(m);
    } else {
        m->label_count = 0;
        for (int i = 0; i < kMultiballMax; i++) {
            m->labels[i].clear();
            m->wrapped[i].clear();
        }
    }
    if (m->style == 1 || m->style == 2) {
        // The image is fetched again when its name differs or none is loaded, so a name that could
        // not be loaded is tried again at the next change. An empty name leaves no image.
        if (m->bitmap.compare(m->image_name) != 0 || !m->image) {
            m->image_name.assign(m->bitmap);
            resource_release(m->image);
            m->image = m->bitmap.empty() ? nullptr : resource_get_bitmap(m->bitmap.c_str());
        }
    } else {
        m->image_name.clear();
        resource_release(m->image);
        m->image = nullptr;
    }
    m->redraw = true;
}

// --- callback attributes -----------------------------------------------------------

int access_colors(OBJECT* o, ScriptValue* values, int* count, int get) {
    MULTIBALL* m = static_cast<MULTIBALL*>(o);
    return kind_access_colours(m, m->multicolor, m->colours, m->colour_count, balls_of(m), values, count, get);
}

int access_labels(OBJECT* o, ScriptValue* values, int* count, int get) {
    MULTIBALL* m = static_cast<MULTIBALL*>(o);
    if (!values || !count || !m->multilabel)
        return 0;
    if (get) {
        int n = balls_of(m) < *count ? balls_of(m) : *count;
        for (int i = 0; i < n; i++)
            values[i].SetText(m->labels[i].c_str());
        *count = n;
        return 1;
    }
    // Writing two labels for five balls leaves the other three as they were. An entry that is not
    // a string empties its label.
    int n = *count < balls_of(m) ? *count : balls_of(m);
    for (int i = 0; i < n; i++) {
        if (values[i].type == SV_STRING)
            m->labels[i].assign_cstr(values[i].Text());
        else
            m->labels[i].clear();
    }
    // The count grows here and never shrinks; switching multilabel off resets it.
    if (n > m->label_count)
        m->label_count = n;
    wrap_labels(m);
    m->invalidate();
    return 1;
}

int access_enable(OBJECT* o, ScriptValue* values, int* count, int get) {
    MULTIBALL* m = static_cast<MULTIBALL*>(o);
    if (!values || !count)
        return 0;
    int n = balls_of(m) < *count ? balls_of(m) : *count;
    if (get) {
        for (int i = 0; i < n; i++)
            values[i].SetInt(m->enabled[i]);
        *count = n;
        return 1;
    }
    // A disabled ball is neither picked nor drawn, but the step still advances it and publishes
    // its values.
    for (int i = 0; i < n; i++)
        m->enabled[i] = values[i].AsInt() != 0;
    m->invalidate();
    return 1;
}

// Pointer records carry no pressure: every ball reads 0.
int access_pressure(OBJECT* o, ScriptValue* values, int* count, int get) {
    MULTIBALL* m = static_cast<MULTIBALL*>(o);
    // Writing is refused.
    if (!get || !values || !count)
        return 0;
    int n = balls_of(m) < *count ? balls_of(m) : *count;
    for (int i = 0; i < n; i++)
        values[i].SetFloat(0.0f);
    *count = n;
    return 1;
}

// --- step helpers -------------------------------------------------------------------

bool publish_all(VARIABLE& v, const float* values, int n) {
    float* a = floats(v);
    if (!a)
        return false;
    bool any = false;
    // All values are compared before anything is marked, so a frame without a change does not flag
    // the variable as changed. One differing value is enough to write the whole set.
    for (int i = 0; i < n; i++)
        any |= a[i] != values[i];
    if (!any)
        return false;
    v.SetChanged(1, 0, 0);
    for (int i = 0; i < n; i++)
        a[i] = values[i];
    return true;
}

// Where a ball at (x, y) with level z is drawn: pixel and halo size.
void drawn_of(const MULTIBALL* m, const MultiballField& f, float x, float y, float z, int out[3]) {
    out[0] = pixel(x, m->low[0], m->high[0], f.w);
    out[1] = f.h - pixel(y, m->low[1], m->high[1], f.h);
    // A level of 1 gives 55 + 8 = 63, the most that the six-bit mask used in drawing can hold. The
    // added 8 sets any quiet ball apart from a silent one, whose halo is 0.
    out[2] = z == 0.0f ? 0 : int_of_float(z * 55.0f + 0.5f, -1000000, 1000000) + 8;
}

// Goes through the same calculation as set_drawn(), so a position just recorded always counts as
// drawn.
bool ball_drawn(const MULTIBALL* m, const MultiballField& f, const MultiballBall& b, float x, float y, float z) {
    int d[3];
    drawn_of(m, f, x, y, z, d);
    return d[0] == b.drawn_x && d[1] == b.drawn_y && d[2] == b.drawn_halo;
}

void set_drawn(const MULTIBALL* m, const MultiballField& f, MultiballBall& b, float x, float y, float z) {
    int d[3];
    drawn_of(m, f, x, y, z, d);
    b.drawn_x = d[0];
    b.drawn_y = d[1];
    b.drawn_halo = d[2];
}

// What one frame of the step reads besides the ball: the field, the physics
// mode, whether the zoom window moved and from where, and the time.
struct BallFrame {
    MultiballField f;
    int length[2] = {1, 1};
    bool barycentric = false;
    // 0 puts the ball straight on its target, 1 eases it there, and other values drive it by speed
    // and friction.
    int mode = 0;
    // While these are false the old limits below are not read, so the rest test can leave them at
    // their defaults.
    bool moved[2] = {false, false};
    float old_low[2] = {0.0f, 0.0f}, old_high[2] = {1.0f, 1.0f};
    float now = 0.0f;
};

// One frame of ball i: its target from the pointers on it, the physics, the
// hold axes and the grid, and its envelope; x, y and z are its outputs.
void advance_ball(MULTIBALL* m, const BallFrame& fr, int i, MultiballBall& b, float& x, float& y, float& z,
                  uint32_t& hold_bits, bool& redraw) {
    // Most results go to the ball and the references passed in, which lets the rest test use
    // copies. The exception is the zoom window, which a holder beyond the edge shifts in the
    // control itself; the rest test turns away held balls before it calls this.
    float attraction = param(m->attraction, i);
    // With physics on and no attraction, fingers do not move the target; without physics,
    // attraction plays no part.
    bool pulls = !(fr.mode != 0 && attraction == 0.0f);
    if (fr.barycentric) {
        int count = 0;
        float sx = 0.0f, sy = 0.0f;
        for (PointerRecord* p = window_get_first_pointer(m); p; p = pointer_get_next(p)) {
            if (pointer_get_user(p) != kClaimMark || int(pointer_get_data(p)) != i)
                continue;
            int px, py;
            field_position(m, fr.f, p, &px, &py);
            // The target is the mean of the finger positions, each limited to the field first.
            // Fingers at 100 and 300 in a field 400 wide give 400 / (2 * 400) = 0.5. With no
            // finger on the ball the target stays.
            sx += clamp_to(float(px), 0.0f, float(fr.f.w));
            sy += clamp_to(float(py), 0.0f, float(fr.f.h));
            count++;
        }
        if (count > 0 && pulls) {
            b.target[0] = sx / (float(count) * float(fr.f.w));
            b.target[1] = sy / (float(count) * float(fr.f.h));
        }
    } else if (pulls) {
        int pos[2] = {0, 0};
        if (b.holder)
            field_position(m, fr.f, b.holder, &pos[0], &pos[1]);
        for (int a = 0; a < 2; a++) {
            float span = m->high[a] - m->low[a];
            if (b.holder) {
                // The distance by which the finger is past the edge sets the scrolling speed of
                // the zoom window. With a span of 0.5 and a finger 40 beyond a length of 200, each
                // frame shifts it by 0.05 * 0.2 * 0.5 = 0.005, and it stops at the ends of the
                // range. Without zoom the span is 1 and nothing shifts.
                int over = pos[a] < 0 ? pos[a] : (pos[a] > fr.length[a] ? pos[a] - fr.length[a] : 0);
                pos[a] = pos[a] < 0 ? 0 : (pos[a] > fr.length[a] ? fr.length[a] : pos[a]);
                if (over != 0) {
                    m->low[a] =
                        clamp_to(m->low[a] + 0.05f * float(over) / float(fr.length[a]) * span, 0.0f, 1.0f - span);
                    m->high[a] = m->low[a] + span;
                    redraw = true;
                } else if (fr.moved[a]) {
                    // Keeps the target under a still finger while the window moves. For a target
                    // of 0.5 and a window going from 0..0.5 to 0.25..0.75, its pixel drops from
                    // 200 to 100, so the correction is -100. The finger at 200 then counts as 100,
                    // which maps back to 0.25 + 0.5 * 0.5 = 0.5.
                    b.correction[a] += pixel(b.target[a], m->low[a], m->high[a], fr.length[a]) -
                                       pixel(b.target[a], fr.old_low[a], fr.old_high[a], fr.length[a]);
                }
                float t = clamp_to(float(b.correction[a] + pos[a]) / float(fr.length[a]), 0.0f, 1.0f);
                b.target[a] = m->low[a] + (m->high[a] - m->low[a]) * t;
            } else if (fr.moved[a]) {
                b.correction[a] += pixel(b.target[a], m->low[a], m->high[a], fr.length[a]) -
                                   pixel(b.target[a], fr.old_low[a], fr.old_high[a], fr.length[a]);
            }
        }
    }

    float position[2] = {x, y};
    switch (fr.mode) {
        case 0:
            position[0] = b.target[0];
            position[1] = b.target[1];
            break;
        case 1: physics_interpolate(position, b.target[0], b.target[1], 1.0f, 1.0f, attraction); break;
        default: {
            // Attraction acts just while a finger is on the ball. After that the remaining speed
            // carries it on, subject to friction.
            bool held = fr.barycentric ? b.pointers > 0 : b.holder != nullptr;
            if (held)
                physics_attract(b.velocity, b.target[0] - position[0], b.target[1] - position[1], attraction);
            const float bounds[2] = {0.0f, 1.0f};
            physics_move(position, b.velocity, param(m->friction, i), 1, param(m->speed, i), bounds, bounds);
            break;
        }
    }
    // The modes may overshoot, so the position is limited to the full range before the grid and
    // the outputs see it.
    position[0] = clamp_to(position[0], 0.0f, 1.0f);
    position[1] = clamp_to(position[1], 0.0f, 1.0f);
    EnvelopeParams e = envelope_params(m, i, fr.now);
    // The local level is the current one: the published z is not written until all balls are done,
    // and the step may have set the local one to 0.
    e.level = z;
    float level = envelope_value(&b.envelope, &e);

    const VARIABLE* holds[2] = {&m->hold_x, &m->hold_y};
    float* out[2] = {&x, &y};
    for (int a = 0; a < 2; a++) {
        bool held_axis = param(*holds[a], i) != 0.0f;
        // Two bits per ball, x first: the y axis of ball 3 is bit 2 * 3 + 1 = 7. Drawing reads
        // these bits for its guide lines, so a flip calls for a redraw.
        uint32_t bit = 1u << (2 * i + a);
        if (held_axis != ((hold_bits & bit) != 0)) {
            hold_bits ^= bit;
            redraw = true;
        }
        if (!held_axis) {
            float v = position[a];
            // The target is snapped as well, so that it agrees with the published grid position.
            // Fewer than two steps leave the axis free.
            if (m->grid && m->grid_steps[a] > 1) {
                v = kind_quantise(v, m->grid_steps[a]);
                b.target[a] = v;
            }
            *out[a] = v;
        } else {
            // The output keeps the value it came in with. Speed and target are pinned to it, so no
            // stored motion breaks loose when the hold ends.
            b.velocity[a] = 0.0f;
            b.target[a] = *out[a];
        }
    }
    z = level;
}

}  // namespace

// The margins keep a whole ball inside the two-pixel frame. With a ball of 32 in a width of 200,
// the centre runs from 18 to 182 and the ball's edges from 2 to 198. Width and height are at least
// 1 because other methods divide by them.
MultiballField multiball_field(MULTIBALL* m) {
    MultiballField f;
    f.ox = g_ball_w / 2 + 2;
    f.oy = g_ball_h / 2 + 2;
    f.w = m->rect.width - g_ball_w - 4;
    f.h = m->rect.height - g_ball_h - 4;
    if (f.w < 1)
        f.w = 1;
    if (f.h < 1)
        f.h = 1;
    return f;
}

MULTIBALL::MULTIBALL() = default;
MULTIBALL::~MULTIBALL() = default;

WINDOW* multiball_create() { return kind_new_window<MULTIBALL>(); }

void multiball_delete(WINDOW* window) {
    // The image may be touched only while the window is still live. It has to go before the
    // window, which takes the field with it.
    if (!window_is_live(window))
        return;
    MULTIBALL* m = static_cast<MULTIBALL*>(window);
    resource_release(m->image);
    m->image = nullptr;
    kind_delete_window(window);
}

void multiball_class_init() {
    // Without its images the class is not registered at all, since the ball and arrow sizes come
    // from them.
    if (!kind_fetch_images(kImages, MI_COUNT, g_images))
        return;
    g_ball_w = kind_logical_width(g_images[MI_BUTTON]);
    g_ball_h = kind_logical_height(g_images[MI_BUTTON]);
    g_arrow = kind_logical_height(g_images[MI_DOWN]);

    ObjectClass* k = &multiball_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid", object_attribute<&MULTIBALL::grid>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "grid_steps", object_attribute<&MULTIBALL::grid_steps>, 0, 33, 2, 0);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&MULTIBALL::label>, 0, 3, 1, 0);
    OBJECT::AddIntAttribute(k, "nbr", object_attribute<&MULTIBALL::nbr>, 1, kMultiballMax, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&MULTIBALL::color>, INT32_MIN, INT32_MAX, 1, 0);
    OBJECT::AddIntAttribute(k, "capture", object_attribute<&MULTIBALL::capture>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "ephemere", object_attribute<&MULTIBALL::ephemere>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "cursor", object_attribute<&MULTIBALL::cursor>, 0, 3, 1, 0);
    OBJECT::AddIntAttribute(k, "polyphony", object_attribute<&MULTIBALL::polyphony>, 0, 2, 1, 0);
    OBJECT::AddIntAttribute(k, "physic", object_attribute<&MULTIBALL::physic>, 0, 2, 1, 0);
    OBJECT::AddFloatAttribute(k, "zoom", object_attribute<&MULTIBALL::zoom>, 1.0f, 50.0f, 1, 0);
    OBJECT::AddIntAttribute(k, "multicolor", object_attribute<&MULTIBALL::multicolor>, 0, 1, 1, 0);
    OBJECT::AddCallbackAttribute(k, "colors", access_colors, ATTRF_NO_XML);
    OBJECT::AddIntAttribute(k, "multilabel", object_attribute<&MULTIBALL::multilabel>, 0, 1, 1, 0);
    OBJECT::AddCallbackAttribute(k, "labels", access_labels, ATTRF_NO_XML);
    OBJECT::AddCallbackAttribute(k, "ball_enable", access_enable, ATTRF_NO_XML);
    OBJECT::AddCallbackAttribute(k, "pressure", access_pressure, ATTRF_NO_XML);
    OBJECT::AddIntAttribute(k, "style", object_attribute<&MULTIBALL::style>, 0, 2, 1, 0);
    OBJECT::AddTextAttribute<&MULTIBALL::bitmap>(k, "bitmap", 0);
    object_register_class(k, "Multiball", multiball_create, multiball_delete, multiball_message, multiball_draw,
                          multiball_step);
    k->at_rest = multiball_at_rest;
}

intptr_t multiball_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    MULTIBALL* m = static_cast<MULTIBALL*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            m->grid = 0;
            m->grid_steps[0] = m->grid_steps[1] = 1;
            m->label = 0;
            m->nbr = 1;
            m->color = m->colour_in_use = kKindColour;
            m->capture = 1;
            m->ephemere = 0;
            m->cursor = MULTIBALL_BARYCENTRIC;
            m->polyphony = 0;
            m->physic = 1;
            m->zoom = 1.0f;  // inside its range, so it reads back as written
            m->multicolor = m->multilabel = m->style = 0;
            m->bitmap.clear();
            for (int i = 0; i < kMultiballMax; i++) {
                m->balls[i] = MultiballBall{};
                m->enabled[i] = 1;
            }
            m->low[0] = m->low[1] = 0.0f;
            m->high[0] = m->high[1] = 1.0f;
            m->focus = -1;
            m->touch_count = 0;
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&m->color));
            struct Decl {
                VARIABLE MULTIBALL::*var;
                const char* name;
                uint32_t flags;
                const char* expression;
            };
            // The first three are the outputs and get no expression; the others start from the
            // defaults given here.
            static const Decl kVariables[] = {
                {&MULTIBALL::x, "x", VARF_PARAM, nullptr},    {&MULTIBALL::y, "y", VARF_PARAM, nullptr},
                {&MULTIBALL::z, "z", VARF_PARAM, nullptr},    {&MULTIBALL::attraction, "attraction", 0, "1"},
                {&MULTIBALL::friction, "friction", 0, "0.6"}, {&MULTIBALL::speed, "speed", 0, "1"},
                {&MULTIBALL::attack, "attack", 0, "0"},       {&MULTIBALL::decay, "decay", 0, "0"},
                {&MULTIBALL::sustain, "sustain", 0, "1"},     {&MULTIBALL::release, "release", 0, "0"},
                {&MULTIBALL::hold, "hold", 0, "0"},           {&MULTIBALL::hold_x, "holdX", 0, "0"},
                {&MULTIBALL::hold_y, "holdY", 0, "0"},
            };
            for (const Decl& d : kVariables)
                if (!OBJECT::AddVariable(m, &(m->*d.var), d.name, 1, d.flags, SYMS_FLOATS))
                    return 0;
            // A second pass, so that every variable has been added before the first expression is
            // set.
            for (const Decl& d : kVariables)
                if (d.expression)
                    (m->*d.var).SetExpression(d.expression);
            m->layout.min_width = m->layout.min_height = 128;
            return OBJECT::NotifyCreated(window);
        }
        case MSG_DESTROY:
            m->touch_count = 0;
            resource_release(m->image);
            m->image = nullptr;
            // The name goes with the image, so that the next change loads it again.
            m->image_name.clear();
            break;
        case MSG_SETFONT:
            if (m->multilabel) {
                wrap_labels(m);
                m->invalidate();
            }
            break;
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(m, p1);
        case MSG_POINTER_MOVE: move(m, p); return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK:
        case MSG_POINTER_ENTER: return claim(m, message, p);
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            intptr_t r = release_pointer(m, message, p);
            return r ? r : OBJECT::Message(window, message, p1, p2, p3);
        }
        case NOTIFY_OBJECT_CHANGED: changed(m); return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void multiball_step(OBJECT* object) {
    MULTIBALL* m = static_cast<MULTIBALL*>(object);
    MultiballField f = multiball_field(m);
    if (!has_storage(m))
        return;
    const int n = balls_of(m);
    // publish_all() writes n values straight into the arrays, so they need that size first.
    m->x.SetSize(n);
    m->y.SetSize(n);
    m->z.SetSize(n);

    // The zoom window follows the focus ball.
    float old_low[2] = {m->low[0], m->low[1]}, old_high[2] = {m->high[0], m->high[1]};
    if (m->zoom > 1.0f) {
        // A focus is chosen once, the first ball with a holder or else ball 0, and stays until the
        // zoom ends or the ball count falls below it.
        if (m->focus < 0 || m->focus >= n) {
            m->focus = 0;
            for (int i = 0; i < n; i++)
                if (m->balls[i].holder) {
                    m->focus = i;
                    break;
                }
        }
        float span = 1.0f / m->zoom;
        float c[2] = {kind_value(m->x, m->focus), kind_value(m->y, m->focus)};
        for (int a = 0; a < 2; a++) {
            float width = m->high[a] - m->low[a];
            // The focus ball keeps its relative place while the span changes. Going from zoom 1 to
            // 2 with the ball at 0.8, the span is 0.5 and the window becomes 0.4..0.9, where the
            // ball is again at 0.8 of the width. The limits below keep the ball inside the window
            // and the window inside 0..1.
            float rel = width > 0.0f ? (c[a] - m->low[a]) / width : 0.0f;
            m->low[a] = clamp_to(c[a] - rel * span, 0.0f, c[a]);
            m->high[a] = clamp_to(m->low[a] + span, c[a], 1.0f);
        }
        m->redraw = true;
    } else if (m->low[0] != 0.0f || m->low[1] != 0.0f || m->high[0] != 1.0f || m->high[1] != 1.0f) {
        // Back to the full range once the zoom is gone; the next zoom chooses its focus anew.
        m->low[0] = m->low[1] = 0.0f;
        m->high[0] = m->high[1] = 1.0f;
        m->focus = -1;
        m->redraw = true;
    }
    // Compared before the balls advance, since a held ball may shift the window again in this same
    // frame.
    bool moved[2] = {m->low[0] != old_low[0] || m->high[0] != old_high[0],
                     m->low[1] != old_low[1] || m->high[1] != old_high[1]};
    const int length[2] = {f.w, f.h};

    bool barycentric = !m->ephemere && m->cursor == MULTIBALL_BARYCENTRIC;
    // The balls advance on copies, so each variable is published once with a complete set.
    float nx[kMultiballMax], ny[kMultiballMax], nz[kMultiballMax];
    for (int i = 0; i < n; i++) {
        nx[i] = kind_value(m->x, i);
        ny[i] = kind_value(m->y, i);
        nz[i] = kind_value(m->z, i);
    }
    // Values that came from outside win over balls nobody holds. Stopping them and moving the
    // target along keeps the physics from pulling a ball back to where it was.
    if (m->object_flags & OBJF_EXTERNAL) {
        for (int i = 0; i < n; i++) {
            MultiballBall& b = m->balls[i];
            bool held = barycentric ? b.pointers > 0 : b.holder != nullptr;
            if (held)
                continue;
            b.velocity[0] = b.velocity[1] = 0.0f;
            b.envelope.state = ENVELOPE_IDLE;
            nz[i] = 0.0f;
            b.target[0] = nx[i];
            b.target[1] = ny[i];
        }
    }

    BallFrame fr;
    fr.f = f;
    fr.length[0] = length[0];
    fr.length[1] = length[1];
    fr.barycentric = barycentric;
    // A grid overrides the physics: the ball goes straight to its snapped target.
    fr.mode = m->grid ? 0 : m->physic;
    fr.moved[0] = moved[0];
    fr.moved[1] = moved[1];
    std::copy(old_low, old_low + 2, fr.old_low);
    std::copy(old_high, old_high + 2, fr.old_high);
    fr.now = time_seconds();
    for (int i = 0; i < n; i++)
        advance_ball(m, fr, i, m->balls[i], nx[i], ny[i], nz[i], m->hold_bits, m->redraw);
    publish_all(m->x, nx, n);
    publish_all(m->y, ny, n);
    publish_all(m->z, nz, n);

    for (int i = 0; i < n; i++) {
        MultiballBall& b = m->balls[i];
        // Pixels are compared, not values, so a movement too small to be seen publishes but does
        // not redraw.
        if (!ball_drawn(m, f, b, nx[i], ny[i], nz[i])) {
            set_drawn(m, f, b, nx[i], ny[i], nz[i]);
            m->redraw = true;
        }
    }
    if (m->redraw) {
        m->redraw = false;
        m->invalidate();
    }
}

// With no finger on it, no zoom and nothing left to draw, each ball rests
// when one more frame of its own motion (physics, hold axes, grid) leaves its
// outputs and state as they are and its envelope is idle, held or
// sustaining: the frame depends on nothing else, so every later one changes
// nothing either.
bool multiball_at_rest(OBJECT* object) {
    MULTIBALL* m = static_cast<MULTIBALL*>(object);
    MultiballField f = multiball_field(m);
    if (!has_storage(m))
        return true;  // the step returns at once
    const int n = balls_of(m);
    // A zoomed control never rests, because the step asks for a redraw in each of its frames.
    if (m->redraw || m->zoom > 1.0f || m->low[0] != 0.0f || m->low[1] != 0.0f || m->high[0] != 1.0f ||
        m->high[1] != 1.0f || !kind_sized(m->x, n) || !kind_sized(m->y, n) || !kind_sized(m->z, n) ||
        kind_holds_pointer(m))
        return false;
    BallFrame fr;
    fr.f = f;
    fr.length[0] = f.w;
    fr.length[1] = f.h;
    fr.barycentric = !m->ephemere && m->cursor == MULTIBALL_BARYCENTRIC;
    fr.mode = m->grid ? 0 : m->physic;
    fr.now = time_seconds();
    // The advance flips bits here and raises the local redraw flag, so the control itself stays as
    // it is.
    uint32_t hold_bits = m->hold_bits;
    bool redraw = false;
    for (int i = 0; i < n; i++) {
        const MultiballBall& b = m->balls[i];
        if (b.holder || b.pointers > 0)
            return false;
        const float x0 = kind_value(m->x, i), y0 = kind_value(m->y, i), z0 = kind_value(m->z, i);
        float x = x0, y = y0, z = z0;
        MultiballBall next = b;
        // Must mirror what the step does to unheld balls under this flag, or the trial frame would
        // not be the step's next one.
        if (m->object_flags & OBJF_EXTERNAL) {
            next.velocity[0] = next.velocity[1] = 0.0f;
            next.envelope.state = ENVELOPE_IDLE;
            z = 0.0f;
            next.target[0] = x;
            next.target[1] = y;
        }
        EnvelopeParams e = envelope_params(m, i, fr.now);
        e.level = z;
        // An unchanged level in one frame proves nothing for a stage that depends on time, so the
        // envelope has to be settled as well.
        if (!envelope_settled(&next.envelope, &e))
            return false;
        advance_ball(m, fr, i, next, x, y, z, hold_bits, redraw);
        const EnvelopeState &a = next.envelope, &c = b.envelope;
        // The comparison is exact: a ball still creeping by less than a pixel is not at rest,
        // since its values keep changing.
        if (x != x0 || y != y0 || z != z0 || next.target[0] != b.target[0] || next.target[1] != b.target[1] ||
            next.velocity[0] != b.velocity[0] || next.velocity[1] != b.velocity[1] ||
            next.correction[0] != b.correction[0] || next.correction[1] != b.correction[1] || a.state != c.state ||
            a.start != c.start || a.release_level != c.release_level || a.hold_time != c.hold_time ||
            !ball_drawn(m, f, b, x, y, z))
            return false;
    }
    return !redraw && hold_bits == m->hold_bits;
}

void multiball_draw(WINDOW* window, int w, int h) {
    MULTIBALL* m = static_cast<MULTIBALL*>(window);
    MultiballField f = multiball_field(m);
    COLOR colour = COLOR(m->colour_in_use);
    PIXMAP* corner = kind_bitmap(g_images[MI_CORNER]);
    if (corner && g_renderer.draw_bitmap_sliced)
        g_renderer.draw_bitmap_sliced(0, 0, corner, w, h, colour, 3);
    // Lines, balls and arrows stay inside the two-pixel frame; the full area is restored at the
    // end.
    render_set_clip(2, 2, w - 4, h - 4);
    const int n = balls_of(m);
    auto line = [](int x1, int y1, int x2, int y2, COLOR c) {
        if (g_renderer.draw_segment)
            g_renderer.draw_segment(x1, y1, x2, y2, c);
    };

    // Grid lines inside the zoom window.
    COLOR grid_colour = color_brighten(colour, -60);
    for (int a = 0; a < 2 && m->grid; a++) {
        int steps = m->grid_steps[a];
        if (steps <= 1)
            continue;
        float span = m->high[a] - m->low[a];
        for (int k = 0; k < steps && span > 0.0f; k++) {
            // Five steps give lines at 0, 0.25, 0.5, 0.75 and 1. Skipping counts of 1 or less
            // keeps the divisor above zero.
            float v = float(k) * reciprocal_lookup(steps - 1);
            if (v < m->low[a] || v > m->high[a])
                continue;
            if (a == 0) {
                int x = f.ox + int_of_float((v - m->low[0]) / span * float(f.w) + 0.5f, -1000000, 1000000);
                line(x, 2, x, h - 2, grid_colour);
            } else {
                int y = f.oy + int_of_float((1.0f - (v - m->low[1]) / span) * float(f.h) + 0.5f, -1000000, 1000000);
                line(2, y, w - 2, y, grid_colour);
            }
        }
    }
    // Zoom ticks.
    if (m->zoom > 1.0f) {
        // Marks each tenth of the full range that lies in view, so the ticks spread out as the
        // zoom grows.
        for (int k = 0; k <= 10; k++) {
            float v = float(k) * 0.1f;
            if (v >= m->low[0] && v <= m->high[0]) {
                int x = f.ox + pixel(v, m->low[0], m->high[0], f.w);
                line(x, 2, x, 17, kGrey);
            }
            if (v >= m->low[1] && v <= m->high[1]) {
                int y = f.oy + f.h - pixel(v, m->low[1], m->high[1], f.h);
                line(2, y, 17, y, kGrey);
            }
        }
    }

    FONTDATA* font = font_of(m);
    PIXMAP* ball_image = kind_bitmap(g_images[MI_BUTTON]);
    PIXMAP* own = m->image ? m->image->bitmap() : nullptr;
    for (int i = 0; i < n; i++) {
        if (!m->enabled[i])
            continue;
        const MultiballBall& b = m->balls[i];
        // Fewer colours than balls repeat: with two colours, ball 2 takes colour 0 again.
        int32_t rgb = (m->multicolor && m->colour_count > 0) ? m->colours[i % m->colour_count] : kBallColours[i];
        // In ephemere mode the top byte follows the level, from 0x80 for a silent ball to 0x80 +
        // 63 = 0xBF at level 1, which is the fixed value of the other mode.
        COLOR word = m->ephemere ? (0x80000000u | (uint32_t(b.drawn_halo & 0x3F) << 24) | (uint32_t(rgb) & 0xFFFFFF))
                                 : (0xBF000000u | (uint32_t(rgb) & 0xFFFFFF));
        int cx = f.ox + b.drawn_x, cy = f.oy + b.drawn_y;
        if (m->hold_bits & (1u << (2 * i)))
            line(cx, 2, cx, h - 2, word);
        if (m->hold_bits & (1u << (2 * i + 1)))
            line(2, cy, w - 2, cy, word);
        if (m->style == 0) {
            // The corner of the image: the margin of half a ball plus 2, less half a ball, leaves
            // 2.
            if (ball_image && g_renderer.draw_bitmap)
                g_renderer.draw_bitmap(b.drawn_x + 2, b.drawn_y + 2, ball_image, word, 0);
        } else if (own && own->logical_width() > 0 && own->logical_height() > 0 && g_renderer.draw_bitmap_stretched) {
            int iw = own->logical_width(), ih = own->logical_height();
            // The longer side is fitted to the ball width and the shape is kept: an image of 64 by
            // 32 with a ball of 32 becomes 32 by 16.
            int dw = iw >= ih ? g_ball_w : g_ball_w * iw / ih, dh = iw >= ih ? g_ball_w * ih / iw : g_ball_w;
            // Style 1 uses the same grey tint for each ball, while style 2 uses the ball's own
            // colour.
            COLOR tint = m->style == 1 ? (word & 0xFF000000u) | 0x808080u : word;
            g_renderer.draw_bitmap_stretched(cx - dw / 2, cy - dh / 2, own, dw, dh, tint, BITMAP_LINEAR);
        }
        if (font && (m->label & 2)) {
            char text[4] = {char('0' + i % 10), 0, 0, 0};
            TextRect r{cx - g_ball_w / 2, cy - g_ball_h / 2, g_ball_w, g_ball_h};
            font_draw_text(&r, font, (word & 0xFF000000u) | kGrey, text, 0xF0);
        }
        if (font && m->multilabel && !m->wrapped[i].empty()) {
            TextRect r{cx - g_ball_w, cy - g_ball_h, 2 * g_ball_w, 2 * g_ball_h};
            font_draw_text(&r, font, word, m->wrapped[i].c_str(), 0xF0);
        }
        // A ball outside the zoomed view shows an arrow at the edge it lies past.
        if (m->zoom > 1.0f && g_renderer.draw_bitmap) {
            int half = g_arrow / 2;
            int ax = cx - half, ay = cy - half;
            // Column and row tell on which side an arrow centred on the ball would cross the
            // frame; 1 and 1 means it fits, and no arrow is drawn. A ball far to the left at
            // mid-height gets column 0 and row 1, the left arrow, moved in to x = 2.
            int col = ax < 2 ? 0 : (ax + g_arrow > w - 2 ? 2 : 1);
            int row = ay < 2 ? 0 : (ay + g_arrow > h - 2 ? 2 : 1);
            static const int kArrow[3][3] = {
                {MI_UPLEFT, MI_UP, MI_UPRIGHT}, {MI_LEFT, -1, MI_RIGHT}, {MI_DOWNLEFT, MI_DOWN, MI_DOWNRIGHT}};
            int which = kArrow[row][col];
            if (which >= 0) {
                ax = ax < 2 ? 2 : (ax + g_arrow > w - 2 ? w - 2 - g_arrow : ax);
                ay = ay < 2 ? 2 : (ay + g_arrow > h - 2 ? h - 2 - g_arrow : ay);
                if (PIXMAP* arrow = kind_bitmap(g_images[which]))
                    g_renderer.draw_bitmap(ax, ay, arrow, word, 0);
            }
        }
    }
    for (PointerRecord* p = window_get_first_pointer(m); p; p = pointer_get_next(p)) {
        if (pointer_get_user(p) != kClaimMark)
            continue;
        int b = int(pointer_get_data(p));
        // The number of balls may have dropped since the finger took its ball.
        if (b < 0 || b >= n)
            continue;
        line(pointer_get_x(p) - m->abs_x, pointer_get_y(p) - m->abs_y, f.ox + m->balls[b].drawn_x,
             f.oy + m->balls[b].drawn_y, kGrey);
    }
    if ((m->label & 1) && font)
        font_draw_text_at(10, 10, font, kGrey, m->Name());
    render_set_clip(0, 0, w, h);
}
