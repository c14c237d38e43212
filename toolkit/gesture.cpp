// The gesture recogniser.

#include "toolkit/gesture.h"

#include <cmath>
#include <new>

#include "foundation/mathtab.h"

namespace {

constexpr float kTwoPi = 2.0f * kPiF;
// Share of the distance to the pointer that a smoothed position covers per
// timer tick.
constexpr float kSmoothing = 0.58f;

// Brings an angle into -pi to pi by whole turns; both ends stay as they are. Differences of two
// angles need this: from 175 to -175 degrees the raw difference is -350, which becomes the real
// turn of 10.
float wrap_angle(float a) {
    while (a > kPiF)
        a -= kTwoPi;
    while (a < -kPiF)
        a += kTwoPi;
    return a;
}

// The same for differences of direction codes, which run from 0 to 7, so that the result lies in
// -4 to 4 eighths of a turn. Going from code 7 to code 0 gives -7, which becomes 1, a single step
// onwards.
int32_t wrap_octants(int32_t c) {
    while (c > 4)
        c -= 8;
    while (c < -4)
        c += 8;
    return c;
}

// Squared length, compared with squared limits so that no root is needed. The sum fits 32 bits
// while neither argument is larger than 32767 in magnitude.
int32_t sq(int32_t a, int32_t b) { return a * a + b * b; }

int32_t scale_of(float raw, float factor) { return static_cast<int32_t>(raw * factor); }

// Moves the raw and the scaled position together. The scaled one is worked out from the whole raw
// position, not from a scaled step, so the truncation in scale_of does not add up over many ticks.
void set_smoothed(const GestureTracker* t, GestureContact* c, int32_t x, int32_t y) {
    c->smooth_x = x;
    c->smooth_y = y;
    c->smooth_sx = scale_of(float(x), t->scale_x);
    c->smooth_sy = scale_of(float(y), t->scale_y);
}

void set_start(const GestureTracker* t, GestureContact* c, int32_t x, int32_t y) {
    c->start_x = x;
    c->start_y = y;
    c->start_sx = scale_of(float(x), t->scale_x);
    c->start_sy = scale_of(float(y), t->scale_y);
}

// The block goes out as an address into the tracker, so its contents change with the next gesture
// step. A target that is no longer live gets nothing and the result is 0.
intptr_t send(GestureTracker* t, int message, const void* block) {
    if (!window_is_live(t->target))
        return 0;
    return window_send_message(t->target, message, reinterpret_cast<intptr_t>(block));
}

// With y growing downwards, the codes go anticlockwise from 0 (up) over 2 (left) and 4 (down) to 6
// (right). The odd codes take every slanted step, however slight: (-100, -1) is 1, not 2. A step
// of (0, 0) would give 4.
int32_t direction_code(int32_t dx, int32_t dy) {
    if (dx == 0)
        return dy < 0 ? 0 : 4;
    if (dx < 0)
        return dy < 0 ? 1 : (dy == 0 ? 2 : 3);
    return dy > 0 ? 5 : (dy == 0 ? 6 : 7);
}

bool has_contact(const GestureTracker* t, const PointerRecord* p) {
    for (const GestureContact* c = t->contacts.first; c; c = c->next)
        if (c->pointer == p)
            return true;
    return false;
}

// Callers rely on the deletion also taking the contact out of its list: the loops that free
// contacts.first end by it, and gesture_remove_contact reads the lowered count right afterwards.
void free_contact(GestureContact* c) { mem_delete(c, 0); }

// The stroke of one contact given as its start and the sampled steps: is it a
// circle, and where and how far does it turn? Nothing calls for the result
// beyond storing it.
void circle_test(GestureTracker* t, const GestureContact* c) {
    int32_t n = t->sample_count;
    if (n <= 3)
        return;
    // The first change of direction decides which way the stroke turns. It is not 0, because
    // record_stroke merges steps of equal code, so neighbouring samples differ.
    int32_t first = wrap_octants(t->samples[1].code - t->samples[0].code);
    int32_t sum = 0;
    for (int32_t i = 1; i < n; i++)
        sum += wrap_octants(t->samples[i].code - t->samples[i - 1].code);
    // The net turn must be at least 4 eighths, half a turn, in the direction of the first change.
    // Codes 0, 1, 2, 3, 4 add up to 4 and pass; 0, 1, 2, 3 add up to 3 and do not.
    if ((first > 0 && sum < 4) || (first < 0 && sum > -4))
        return;

    // The samples hold steps, so the path is rebuilt by adding them to the contact's start. This
    // gives n + 1 points for n steps, hence the extra element.
    int32_t px[GESTURE_MAX_SAMPLES + 1], py[GESTURE_MAX_SAMPLES + 1];
    px[0] = c->start_x;
    py[0] = c->start_y;
    for (int32_t i = 0; i < n; i++) {
        px[i + 1] = px[i] + t->samples[i].dx;
        py[i + 1] = py[i] + t->samples[i].dy;
    }
    int32_t min_x = px[0], max_x = px[0], min_y = py[0], max_y = py[0];
    // These keep the other coordinate of the last point that widened the range on an axis. On a
    // circle the leftmost and rightmost points lie level with the centre, and the top and bottom
    // ones straight above and below it.
    int32_t x_at_y_extreme = px[0], y_at_x_extreme = py[0];
    for (int32_t i = 1; i <= n; i++) {
        if (px[i] < min_x || px[i] > max_x) {
            if (px[i] < min_x)
                min_x = px[i];
            else
                max_x = px[i];
            y_at_x_extreme = py[i];
        }
        if (py[i] < min_y || py[i] > max_y) {
            if (py[i] < min_y)
                min_y = py[i];
            else
                max_y = py[i];
            x_at_y_extreme = px[i];
        }
    }
    int32_t ext_x = max_x - min_x, ext_y = max_y - min_y;
    int32_t cx, cy;
    // The axis with the larger extent gives its midpoint, the other coordinate comes from the
    // point at the extreme. With x from 100 to 200, a smaller height, and x 200 reached last at y
    // 150, the centre is (150, 150).
    if (ext_x > ext_y) {
        cx = (min_x + max_x) / 2;
        cy = y_at_x_extreme;
    } else {
        cy = (min_y + max_y) / 2;
        cx = x_at_y_extreme;
    }
    float a0 = vector_angle(float(cx), float(cy), float(px[0]), float(py[0]));
    float a1 = vector_angle(float(cx), float(cy), float(px[n]), float(py[n]));
    bool positive = first > 0;
    float swept = a1 - a0;
    // The difference of the two end angles does not tell the way round, so it is shifted by whole
    // turns to the sign of the stroke: 0 up to a full turn for a positive one, 0 down to a full
    // negative turn otherwise.
    if (positive) {
        while (swept < 0.0f)
            swept += kTwoPi;
        while (swept >= kTwoPi)
            swept -= kTwoPi;
    } else {
        while (swept > 0.0f)
            swept -= kTwoPi;
        while (swept <= -kTwoPi)
            swept += kTwoPi;
    }
    // The stroke has turned by at least half a circle here, so a swept angle below a quarter turn
    // means that the end ran past the start. That counts as one full turn, as does a net change of
    // more than 8 eighths. Ends that miss each other by 20 degrees give 360 when they overlap, but
    // 340 when a gap is left.
    bool beyond = positive ? sum > 8 : sum < -8;
    if (std::fabs(swept) < kPiF * 0.5f || beyond)
        swept = positive ? kTwoPi : -kTwoPi;
    t->circle.centre_x = cx;
    t->circle.centre_y = cy;
    t->circle.size = ext_x > ext_y ? ext_x : ext_y;
    t->circle.angle = swept;
}

// One contact with stroke recording on: gives the stroke up when it stops
// looking like one steady turn.
void check_stroke(GestureTracker* t) {
    int32_t n = t->sample_count;
    if (n < 1)
        return;
    // Only the newest sample can have grown since the last check. As equal directions are merged
    // into it, this limits the length of a straight run, not of a single step.
    const GestureSample& last = t->samples[n - 1];
    int32_t len = sq(scale_of(float(last.dx), t->scale_x), scale_of(float(last.dy), t->scale_y));
    if (len > t->tuning.stroke_max_segment_sq) {
        // A count of -1 marks the stroke as given up. record_stroke then ignores further steps,
        // and circle_test is not reached, until the last contact goes or gesture_reset sets the
        // count to 0.
        t->sample_count = -1;
        return;
    }
    if (n < 3)
        return;
    int32_t first = wrap_octants(t->samples[1].code - t->samples[0].code);
    // A change of direction may be at most 2 eighths, a quarter turn, either way.
    bool ok = first >= -2 && first <= 2;
    int32_t previous = first;
    for (int32_t i = 2; ok && i < n; i++) {
        int32_t change = wrap_octants(t->samples[i].code - t->samples[i - 1].code);
        if (change < -2 || change > 2)
            ok = false;
        // One change against the first direction is forgiven, two in a row are not. Changes of 1,
        // -1, 1 keep the stroke; 1, -1, -1 give it up.
        bool against = (first > 0 && change < 0) || (first < 0 && change > 0);
        bool previous_against = (first > 0 && previous < 0) || (first < 0 && previous > 0);
        if (against && previous_against)
            ok = false;
        previous = change;
    }
    if (!ok)
        t->sample_count = -1;
}

// Adds a raw step to the stroke. Once the stroke was given up or the array is full, steps are
// dropped, and a full array keeps its last sample as it is.
void record_stroke(GestureTracker* t, int32_t dx, int32_t dy) {
    int32_t n = t->sample_count;
    if (n < 0 || n >= GESTURE_MAX_SAMPLES)
        return;
    // The very first step must be longer than the minimum, since its direction sets the first code
    // and a tremble would set it at random. Later steps of any length count.
    if (n == 0 && sq(scale_of(float(dx), t->scale_x), scale_of(float(dy), t->scale_y)) <= t->tuning.stroke_min_step_sq)
        return;
    int32_t code = direction_code(dx, dy);
    // A step in the same direction lengthens the last sample instead of taking a new one. The turn
    // tests depend on this: each change between neighbours is a real turn.
    if (n > 0 && t->samples[n - 1].code == code) {
        t->samples[n - 1].dx += dx;
        t->samples[n - 1].dy += dy;
        return;
    }
    t->samples[n].code = code;
    t->samples[n].dx = dx;
    t->samples[n].dy = dy;
    t->sample_count = n + 1;
}

}  // namespace

// Angle of the line from a to b, anticlockwise positive with y growing downwards, above -pi and up
// to pi. Equal x is handled first to avoid dividing by zero; two equal points give a quarter turn.
float vector_angle(float ax, float ay, float bx, float by) {
    if (ax == bx)
        return by <= ay ? kPiF * 0.5f : -kPiF * 0.5f;
    float a = std::atan((ay - by) / (bx - ax));
    // The arctangent covers only the right half, so points to the left get half a turn more. From
    // (0, 0) to (-10, 10) it gives 45 degrees, then 225, which the next step brings to -135.
    if (bx < ax)
        a += kPiF;
    if (a > kPiF)
        a -= kTwoPi;
    return a;
}

GestureTracker::~GestureTracker() {
    while (GestureContact* c = contacts.first)
        free_contact(c);
}

// ---------------------------------------------------------------------------
// Set-up

void gesture_set_scale(GestureTracker* t, int reference_width, int reference_height) {
    if (!t)
        return;
    // The defaults go in first, so that each early return below leaves a usable scale. Otherwise a
    // factor is reference size by window size: a reference width of 1000 over a window of 500
    // gives 2, and the tuning limits then apply to reference units.
    t->scale_x = t->scale_y = GESTURE_DEFAULT_SCALE;
    if (!reference_width || !reference_height || !window_is_live(t->target))
        return;
    // A window without size yet keeps the default on that axis.
    if (t->target->rect.width > 0)
        t->scale_x = float(reference_width) / float(t->target->rect.width);
    if (t->target->rect.height > 0)
        t->scale_y = float(reference_height) / float(t->target->rect.height);
}

// Puts the tuning back to its defaults and turns stroke recording off, so a caller's own settings
// must follow this call. Contacts and state are left alone.
int gesture_init(GestureTracker* t, WINDOW* window, int reference_width, int reference_height) {
    if (!t)
        return 0;
    t->target = window;
    t->tuning = GestureTuning();
    t->recording = 0;
    // Reads the size of t->target, so the target must be set before.
    gesture_set_scale(t, reference_width, reference_height);
    return 1;
}

// Drops the contacts without telling the window. With the target cleared, gesture_handle_message
// turns everything away until gesture_init sets a new one.
void gesture_reset(GestureTracker* t) {
    if (!t)
        return;
    while (GestureContact* c = t->contacts.first)
        free_contact(c);
    t->target = nullptr;
    t->state = GESTURE_NONE;
    t->sample_count = 0;
}

void gesture_detach(GestureTracker* t) {
    if (t)
        t->target = nullptr;
}

// Averages the smoothed raw positions and scales the result. With no contacts the last centroid
// stays.
void gesture_update_centroid(GestureTracker* t) {
    if (!t)
        return;
    int32_t n = t->contacts.count;
    if (n <= 0)
        return;
    int64_t sx = 0, sy = 0;
    for (const GestureContact* c = t->contacts.first; c; c = c->next) {
        sx += c->smooth_x;
        sy += c->smooth_y;
    }
    float r = table_reciprocal(n);
    t->cur_x = static_cast<int32_t>(float(sx) * r);
    t->cur_y = static_cast<int32_t>(float(sy) * r);
    t->cur_sx = scale_of(float(t->cur_x), t->scale_x);
    t->cur_sy = scale_of(float(t->cur_y), t->scale_y);
}

// Makes the present centroid the origin of later movement. A second contact at 300 beside one at
// 100 moves the centroid to 200; without a new start, that jump would count as 100 units of
// dragging.
void gesture_reset_centroid(GestureTracker* t) {
    if (!t)
        return;
    gesture_update_centroid(t);
    t->start_x = t->cur_x;
    t->start_y = t->cur_y;
    t->start_sx = t->cur_sx;
    t->start_sy = t->cur_sy;
}

// ---------------------------------------------------------------------------
// Contacts

GestureContact* gesture_add_contact(GestureTracker* t, PointerRecord* pointer, int x, int y) {
    if (!t || t->contacts.count >= GESTURE_MAX_CONTACTS || (t->state >= 3 && t->state <= 10))
        return nullptr;
    int32_t before = t->state;
    // Back to GESTURE_NONE, so that gesture_update classifies anew with the larger number of
    // contacts. The old state is kept in `before` for the message at the end.
    if (t->state == GESTURE_DRAGGING || t->state == GESTURE_WAITING)
        t->state = GESTURE_NONE;

    auto* c = mem_new<GestureContact>(0);
    if (!c)
        return nullptr;
    c->pointer = pointer;
    // Start, smoothed position and target are all the touch point, so the contact begins at rest
    // there and does not glide in from elsewhere.
    set_start(t, c, x, y);
    set_smoothed(t, c, x, y);
    c->target_x = x;
    c->target_y = y;
    t->contacts.append(c);
    t->contact_added = 1;

    // Must follow the append, as the new contact belongs in the average, and come before the
    // spread below, which is measured from this centroid.
    gesture_reset_centroid(t);
    // Two contacts can pinch or rotate, so the distance and angle between them are noted here, in
    // scaled units, as the baseline for gesture_classify and for the first step in gesture_update.
    if (t->contacts.count == 2) {
        const GestureContact* a = t->contacts.first;
        const GestureContact* b = a->next;
        t->pinch_direction = 0;
        t->rest_angle_change = 0.0f;
        t->initial_distance_sq = t->reference_distance_sq =
            sq(b->smooth_sx - a->smooth_sx, b->smooth_sy - a->smooth_sy);
        t->initial_angle = t->last_angle =
            vector_angle(float(a->smooth_sx), float(a->smooth_sy), float(b->smooth_sx), float(b->smooth_sy));
    } else if (t->contacts.count == 3) {
        int32_t spread = 0;
        for (const GestureContact* k = t->contacts.first; k; k = k->next) {
            int32_t d = sq(k->smooth_sx - t->cur_sx, k->smooth_sy - t->cur_sy);
            if (d > spread)
                spread = d;
        }
        t->spread_sq = spread;
    }

    // The mark in `user` is how MSG_POINTER_UP knows a pointer taken here. The pointer is tested
    // again after the capture, before it is written to.
    if (pointer_is_live(pointer)) {
        pointer_capture(pointer, window_is_live(t->target) ? t->target : nullptr);
        if (pointer_is_live(pointer))
            pointer->user = GESTURE_POINTER_MARK;
    }
    // A new contact ends a running drag, and this message without a block tells the window so. It
    // goes out last, when the contact and its baselines are in place.
    if (before == GESTURE_DRAGGING)
        send(t, MSG_GESTURE_TAP, nullptr);
    return c;
}

void gesture_remove_contact(GestureTracker* t, GestureContact* contact) {
    // A contact that belongs to another tracker's list is refused.
    if (!t || !contact || contact->owner != &t->contacts)
        return;
    int32_t before = t->state;
    int ended = 0;  // MSG_GESTURE_PINCH_END or MSG_GESTURE_ROTATE_END
    if (before != GESTURE_DRAGGING) {
        // The contact is still in the list here, so a count of 1 means that the last one is
        // leaving. A stroke given up has a count of -1 and fails the test.
        if (t->contacts.count == 1 && t->recording && t->sample_count > 3) {
            circle_test(t, contact);
        } else if (t->contacts.count == 2) {
            if (before == GESTURE_PINCHING) {
                t->pinch_scale = 0.0f;
                t->state = GESTURE_NONE;
                ended = MSG_GESTURE_PINCH_END;
            } else if (before == GESTURE_ROTATING) {
                // The end block names the first contact as pivot, and its `angle` still holds the
                // total that gesture_update has added up. This is read before the contact is
                // freed, which may be that very one.
                const GestureContact* a = t->contacts.first;
                t->rotate.pivot_x = a->smooth_x;
                t->rotate.pivot_y = a->smooth_y;
                t->rotate.change = t->rest_angle_change;
                t->state = GESTURE_NONE;
                ended = MSG_GESTURE_ROTATE_END;
            }
            // The contact that stays starts afresh from where it is now.
            GestureContact* stays = t->contacts.first == contact ? contact->next : t->contacts.first;
            if (stays && pointer_is_live(stays->pointer))
                set_start(t, stays, stays->pointer->x, stays->pointer->y);
        }
    }
    free_contact(contact);
    if (t->contacts.count == 0) {
        t->state = GESTURE_NONE;
        t->sample_count = 0;
    } else if (t->state != GESTURE_PINCHING) {
        // A contact left over from a gesture must not start one of its own by being lifted late.
        // gesture_update classifies only from GESTURE_NONE, so nothing begins until another
        // contact is added or all are gone.
        t->state = GESTURE_WAITING;
    }
    // The messages wait until the contact is freed and the state settled, so a window that looks
    // at the tracker sees it after the removal.
    if (before == GESTURE_DRAGGING)
        send(t, MSG_GESTURE_TAP, nullptr);
    else if (ended == MSG_GESTURE_PINCH_END)
        send(t, MSG_GESTURE_PINCH_END, nullptr);
    else if (ended == MSG_GESTURE_ROTATE_END)
        send(t, MSG_GESTURE_ROTATE_END, &t->rotate);
}

// ---------------------------------------------------------------------------
// Recognition

int gesture_classify(GestureTracker* t, GestureMeasure* out) {
    if (!t)
        return 0;
    const GestureTuning& k = t->tuning;
    int32_t n = t->contacts.count;
    int32_t centroid_moved = sq(t->cur_sx - t->start_sx, t->cur_sy - t->start_sy);
    if (n == 1) {
        const GestureContact* c = t->contacts.first;
        // With recording on, a single contact does not drag; its movement is kept as a stroke and
        // merely checked here.
        if (!t->recording)
            return sq(c->smooth_sx - c->start_sx, c->smooth_sy - c->start_sy) > k.drag_threshold_sq ? GESTURE_DRAGGING
                                                                                                    : GESTURE_NONE;
        check_stroke(t);
        return GESTURE_NONE;
    }
    if (n == 2) {
        const GestureContact* a = t->contacts.first;
        const GestureContact* b = a->next;
        int32_t s = sq(b->smooth_sx - a->smooth_sx, b->smooth_sy - a->smooth_sy);
        float angle = vector_angle(float(a->smooth_sx), float(a->smooth_sy), float(b->smooth_sx), float(b->smooth_sy));
        if (out) {
            out->distance_sq = sq(b->smooth_x - a->smooth_x, b->smooth_y - a->smooth_y);
            out->scaled_distance_sq = s;
            out->angle = angle;
        }
        int32_t adx = a->smooth_sx - a->start_sx, ady = a->smooth_sy - a->start_sy;
        int32_t bdx = b->smooth_sx - b->start_sx, bdy = b->smooth_sy - b->start_sy;
        int32_t am = sq(adx, ady), bm = sq(bdx, bdy);
        // Two contacts drag together when they are close, both have moved, and neither axis shows
        // them going opposite ways. The moves must also be alike, within a factor of about 1.4:
        // lengths 10 and 8 pass (100 < 128), 10 and 7 do not (100 < 98 fails).
        if (s < 2 * k.drag2_distance_sq && am > 0 && bm > 0 && adx * bdx >= 0 && ady * bdy >= 0) {
            int32_t larger = am > bm ? am : bm, smaller = am > bm ? bm : am;
            if (larger < 2 * smaller && centroid_moved > k.drag_threshold_sq)
                return GESTURE_DRAGGING;
        }
        // Comes after the drag test, which wants contacts close together. For angle and distance
        // they must be further apart, as a small shift of near contacts swings the angle widely.
        if (s <= k.min_distance_sq)
            return GESTURE_NONE;
        float delta = std::fabs(wrap_angle(angle - t->initial_angle));
        // The order matters: a turn with the first contact nearly still is a rotation about it,
        // any other large enough turn is a twist, and a pinch is considered only when the angle
        // has hardly changed.
        if (am < k.pivot_still_sq && delta > k.rotate_threshold)
            return GESTURE_ROTATING;
        if (delta > k.twist_threshold)
            return GESTURE_TWISTING;
        if (delta >= k.pinch_max_angle * 0.5f)
            return GESTURE_NONE;
        // The change in distance itself, not in its square, and either way. From 10000 to 14400
        // squared is 100 to 120, so 20, and 400 is compared with the limit.
        int32_t change = static_cast<int32_t>(std::sqrt(float(s)) - std::sqrt(float(t->initial_distance_sq)));
        return change * change > k.pinch_threshold_sq ? GESTURE_PINCHING : GESTURE_NONE;
    }
    if (n == 3 || n == 4) {
        int32_t limit = n == 3 ? k.drag3_spread_sq : k.drag4_spread_sq;
        // One contact too far from the centroid rules the drag out, since three or four contacts
        // must move as a close group.
        for (const GestureContact* c = t->contacts.first; c; c = c->next)
            if (sq(c->smooth_sx - t->cur_sx, c->smooth_sy - t->cur_sy) > limit)
                return GESTURE_NONE;
        return centroid_moved > k.drag_threshold_sq ? GESTURE_DRAGGING : GESTURE_NONE;
    }
    return GESTURE_NONE;
}

// One timer tick: moves the smoothed positions towards the pointers, then begins a gesture or
// carries the running one on. A tick that moves no contact sends nothing.
void gesture_update(GestureTracker* t) {
    if (!t || t->contacts.count == 0)
        return;
    bool moved = false;
    int32_t step_x = 0, step_y = 0;
    for (GestureContact* c = t->contacts.first; c; c = c->next) {
        // When the pointer is gone the last target stays, and the contact still glides to it.
        if (pointer_is_live(c->pointer)) {
            c->target_x = c->pointer->x;
            c->target_y = c->pointer->y;
        }
        // The cast drops the fraction, so the steps shrink and end: 100 units away gives 58, then
        // 24 of the remaining 42, then 10 of 18. At a distance of 1 the step is 0 and the contact
        // rests there.
        int32_t dx = static_cast<int32_t>(float(c->target_x - c->smooth_x) * kSmoothing);
        int32_t dy = static_cast<int32_t>(float(c->target_y - c->smooth_y) * kSmoothing);
        if (dx || dy) {
            set_smoothed(t, c, c->smooth_x + dx, c->smooth_y + dy);
            moved = true;
            step_x = dx;
            step_y = dy;
        }
    }
    t->contact_added = 0;
    if (!moved)
        return;
    // The old centroid must be saved before the update, as the drag step below is the difference
    // between the two.
    int32_t previous_x = t->cur_x, previous_y = t->cur_y;
    gesture_update_centroid(t);

    // Comes before classification, because check_stroke judges the newest sample.
    if (t->recording && t->contacts.count == 1 && t->state == GESTURE_NONE)
        record_stroke(t, step_x, step_y);

    bool beginning = false;
    GestureMeasure m;
    if (t->state == GESTURE_NONE) {
        int cls = gesture_classify(t, &m);
        if (cls == GESTURE_NONE)
            return;
        t->state = cls;
        beginning = true;
    }

    switch (t->state) {
        case GESTURE_DRAGGING: {
            GestureDragBlock& d = t->drag;
            if (beginning) {
                float dist = std::sqrt(float(sq(t->cur_sx - t->start_sx, t->cur_sy - t->start_sy)));
                // Moves the start along the path to where the threshold was crossed, so the window
                // does not see the object jump by that distance. With a limit of 10 and a movement
                // of 25 the fraction is 0.4, and the first step reports the remaining 15.
                float frac = dist > 0.0f ? std::sqrt(float(t->tuning.drag_threshold_sq)) / dist : 0.0f;
                t->start_x += static_cast<int32_t>(float(t->cur_x - t->start_x) * frac);
                t->start_y += static_cast<int32_t>(float(t->cur_y - t->start_y) * frac);
                t->start_sx = scale_of(float(t->start_x), t->scale_x);
                t->start_sy = scale_of(float(t->start_y), t->scale_y);
                d.x = t->start_x;
                d.y = t->start_y;
                d.dx = d.total_dx = t->cur_x - t->start_x;
                d.dy = d.total_dy = t->cur_y - t->start_y;
                d.count = t->contacts.count;
                send(t, MSG_GESTURE_DRAG, &d);
            } else {
                d.x = t->cur_x;
                d.y = t->cur_y;
                d.dx = t->cur_x - previous_x;
                d.dy = t->cur_y - previous_y;
                d.total_dx = t->cur_x - t->start_x;
                d.total_dy = t->cur_y - t->start_y;
                d.count = t->contacts.count;
                send(t, MSG_GESTURE_MOVE, &d);
            }
            break;
        }
        case GESTURE_PINCHING: {
            if (t->contacts.count < 2)
                break;
            const GestureContact* a = t->contacts.first;
            const GestureContact* b = a->next;
            int32_t d = beginning ? m.distance_sq : sq(b->smooth_x - a->smooth_x, b->smooth_y - a->smooth_y);
            // The reference starts out in scaled units (from the contacts'
            // first touch) and is raw afterwards; compare like with like.
            int32_t now = beginning ? m.scaled_distance_sq : d;
            float ratio = t->reference_distance_sq > 0 ? float(now) / float(t->reference_distance_sq) : 1.0f;
            int32_t direction = ratio > 1.0f ? 1 : (ratio < 1.0f ? 2 : 0);
            // A change of direction is only noted on its first tick, which keeps trembling from
            // being reported. The reference stays, so nothing is lost: from 10000, growing until
            // now, 9025 is held back, and 8100 on the next tick sends a factor of 0.9 for both.
            if (direction != t->pinch_direction && !beginning) {
                t->pinch_direction = direction;
                break;
            }
            t->reference_distance_sq = d;
            // The distances are squared, so the root gives the ratio of lengths. As the reference
            // was just replaced, each factor counts from the previous report, not from the start
            // of the pinch.
            t->pinch_scale = std::sqrt(ratio);
            t->pinch.centre_x = t->start_x;
            t->pinch.centre_y = t->start_y;
            t->pinch.distance = static_cast<int32_t>(std::sqrt(float(d)));
            t->pinch_direction = direction;
            if (beginning) {
                t->pinch.factor = 1.0f;
                send(t, MSG_GESTURE_PINCH_BEGIN, &t->pinch);
            } else {
                t->pinch.factor = t->pinch_scale;
                send(t, MSG_GESTURE_PINCH, &t->pinch);
            }
            break;
        }
        case GESTURE_ROTATING: {
            if (t->contacts.count < 2)
                break;
            const GestureContact* a = t->contacts.first;
            const GestureContact* b = a->next;
            float angle = beginning ? m.angle
                                    : vector_angle(float(a->smooth_x), float(a->smooth_y), float(b->smooth_x),
                                                   float(b->smooth_y));
            // Wrapped so that crossing from 175 to -175 degrees counts as 10. The total in `angle`
            // is a sum of such changes and can pass a full turn. The first change counts from the
            // angle noted when the second contact came.
            float change = wrap_angle(angle - t->last_angle);
            t->last_angle = angle;
            if (beginning) {
                t->rotate.pivot_x = a->smooth_x;
                t->rotate.pivot_y = a->smooth_y;
                t->rotate.change = t->rotate.angle = change;
                send(t, MSG_GESTURE_ROTATE_BEGIN, &t->rotate);
            } else {
                t->rotate.change = change;
                t->rotate.angle += change;
                send(t, MSG_GESTURE_ROTATE, &t->rotate);
            }
            break;
        }
        // GESTURE_TWISTING and GESTURE_WAITING send nothing, yet by not being GESTURE_NONE they
        // keep another gesture from being classified.
        default: break;
    }
}

// ---------------------------------------------------------------------------
// The message filter

int gesture_handle_message(GestureTracker* t, int message, intptr_t p1, intptr_t, intptr_t) {
    if (!t || !t->target)
        return 0;
    auto* pointer = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_TIMER:
            if (t->contacts.count)
                gesture_update(t);
            else
                window_kill_timer(t->target);
            return 1;
        // Moves are taken but not used, since gesture_update reads the pointer's position on each
        // tick.
        case MSG_POINTER_MOVE: return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
            // A pointer already held is not a second contact.
            if (!pointer_is_live(pointer) || has_contact(t, pointer))
                return 1;
            t->contact.x = pointer->x;
            t->contact.y = pointer->y;
            gesture_add_contact(t, pointer, pointer->x, pointer->y);
            if (t->contacts.count && window_is_live(t->target))
                window_set_timer(t->target, 1, 0);
            send(t, MSG_GESTURE_CONTACT_DOWN, &t->contact);
            return 1;
        case MSG_POINTER_UP: {
            // A pointer that is not captured or lacks the mark was not taken by a tracker, so its
            // release is passed on.
            if (!pointer_is_live(pointer) || !(pointer->flags & PF_CAPTURED) || pointer->user != GESTURE_POINTER_MARK)
                return 0;
            GestureContact* c = t->contacts.first;
            while (c && c->pointer != pointer)
                c = c->next;
            if (!c)
                return 0;
            // The position is copied and the mark cleared before the pointer is released, and it
            // is not read after that.
            t->contact.x = pointer->x;
            t->contact.y = pointer->y;
            pointer->user = 0;
            pointer_release(pointer);
            // Runs before the contact-up message, so the window hears the end of a drag, pinch or
            // rotation first.
            gesture_remove_contact(t, c);
            send(t, MSG_GESTURE_CONTACT_UP, &t->contact);
            return 1;
        }
        default: return 0;
    }
}
