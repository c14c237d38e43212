#pragma once
// The gesture recogniser: turns up to four pointer contacts on one window into
// drag, pinch and rotate gestures.
//
// A window that wants gestures embeds a GestureTracker, attaches it with
// gesture_init and passes every message to gesture_handle_message before its
// own handling (and calls gesture_detach from its MSG_DESTROY). The tracker
// captures the pointers that press on the window, smooths their positions on
// a 1 ms window timer and sends the window:
//
//   MSG_GESTURE_DRAG / _MOVE          p1 = &tracker->drag
//   MSG_GESTURE_TAP                   p1 = 0 (a drag ended)
//   MSG_GESTURE_PINCH_BEGIN / _PINCH  p1 = &tracker->pinch
//   MSG_GESTURE_PINCH_END             p1 = 0
//   MSG_GESTURE_ROTATE_BEGIN / _ROTATE / _END   p1 = &tracker->rotate
//   MSG_GESTURE_CONTACT_DOWN / _UP    p1 = &tracker->contact
//
// Positions come raw (root coordinates of the pointers) and scaled (raw times
// the tracker's scale factor, truncated); thresholds are squares of scaled
// distances. GUI thread only.

#include <cstdint>

#include "foundation/alloc.h"
#include "foundation/list.h"
#include "toolkit/window.h"

// The pointer user word while the tracker holds a pointer.
constexpr uint32_t GESTURE_POINTER_MARK = make_tag("gesC");

// Scale factor when no reference size is given.
constexpr float GESTURE_DEFAULT_SCALE = 0.312f;

// Contacts one tracker follows at most.
constexpr int GESTURE_MAX_CONTACTS = 4;
constexpr int GESTURE_MAX_SAMPLES = 16;

enum GestureState : int32_t {
    GESTURE_NONE = 0,
    GESTURE_DRAGGING = 1,
    GESTURE_PINCHING = 2,
    GESTURE_ROTATING = 3,
    GESTURE_TWISTING = 4,
    GESTURE_WAITING = 11,  // a gesture ended; waiting for the remaining contacts to lift
};

// Tuning values, in this order (scaled units, squares of distances).
struct GestureTuning {
    int32_t reserved_3000 = 3000;           // stored, not read
    int32_t min_distance_sq = 25;           // closer contacts make no pinch, rotation or twist
    int32_t drag2_distance_sq = 2000;       // two contacts closer than twice this may drag together
    int32_t drag3_spread_sq = 2000;         // three contacts drag when each is this close to the centroid
    int32_t drag4_spread_sq = 2000;         // the same for four
    int32_t pinch_threshold_sq = 30;        // squared change of the contacts' distance that starts a pinch
    float pinch_max_angle = 0.3141593f;     // a pinch needs the angle to have changed by less than half this
    int32_t pivot_still_sq = 50;            // a still first contact moved less than this
    float rotate_threshold = 0.4487990f;    // radians, with a still first contact
    float twist_threshold = 2.4166100f;     // radians
    int32_t reserved_300 = 300;             // stored, not read
    int32_t reserved_8000 = 8000;           // stored, not read
    float reserved_3_5 = 3.5f;              // stored, not read
    int32_t drag_threshold_sq = 90;         // displacement of a contact or the centroid that starts a drag
    int32_t stroke_min_step_sq = 4;         // a first stroke step up to this is ignored
    int32_t stroke_max_segment_sq = 10000;  // a longer last stroke segment gives the stroke up
};

struct GestureRotateBlock {
    int32_t pivot_x = 0, pivot_y = 0;  // raw
    float angle = 0.0f;                // accumulated (radians)
    float change = 0.0f;               // since the last message
};

struct GesturePinchBlock {
    int32_t centre_x = 0, centre_y = 0;  // raw
    int32_t distance = 0;                // raw
    float factor = 0.0f;                 // 1 at the beginning, then the change since the last message
};

// x, y: where the threshold was crossed (DRAG), then the current centroid
// (MOVE); dx, dy since the last message; totals since the drag began.
struct GestureDragBlock {
    int32_t x = 0, y = 0;
    int32_t dx = 0, dy = 0;
    int32_t total_dx = 0, total_dy = 0;
    int32_t count = 0;  // contacts
};

struct GesturePoint {
    int32_t x = 0, y = 0;
};

struct GestureCircle {
    int32_t centre_x = 0, centre_y = 0;
    int32_t size = 0;
    float angle = 0.0f;  // swept, radians (positive counter-clockwise on screen)
};

struct GestureSample {
    int32_t code = 0;  // direction 0..7: up, up-left, left, down-left, down, down-right, right, up-right
    int32_t dx = 0, dy = 0;
};

struct GestureContactList;

// One contact (a plain block).
struct GestureContact : element<GestureContactList, GestureContact> {
    PointerRecord* pointer = nullptr;
    int32_t start_x = 0, start_sx = 0, start_y = 0, start_sy = 0;
    int32_t smooth_x = 0, smooth_sx = 0, smooth_y = 0, smooth_sy = 0;
    int32_t target_x = 0, target_y = 0;  // the pointer's position at the last update
};

struct GestureContactList : list<GestureContactList, GestureContact> {};

struct GestureTracker {
    float scale_x = GESTURE_DEFAULT_SCALE, scale_y = GESTURE_DEFAULT_SCALE;
    GestureTuning tuning;
    GestureRotateBlock rotate;
    GesturePinchBlock pinch;
    GestureDragBlock drag;
    GesturePoint contact;
    GestureCircle circle;
    int32_t recording = 0;  // stroke recording switch
    int32_t state = GESTURE_NONE;
    GestureContactList contacts;
    int32_t start_x = 0, start_sx = 0, start_y = 0, start_sy = 0;  // start centroid
    int32_t cur_x = 0, cur_sx = 0, cur_y = 0, cur_sy = 0;          // current centroid
    int32_t initial_distance_sq = 0, reference_distance_sq = 0;
    float initial_angle = 0.0f, last_angle = 0.0f;
    int32_t spread_sq = 0;
    float pinch_scale = 0.0f;        // factor of the last pinch message, 0 after a pinch
    float rest_angle_change = 0.0f;  // the rotate block's change after a rotation
    int32_t pinch_direction = 0;     // 0 none, 1 spreading, 2 closing
    GestureSample samples[GESTURE_MAX_SAMPLES];
    int32_t sample_count = 0;  // -1: the stroke was given up
    int32_t contact_added = 0;
    WINDOW* target = nullptr;

    GestureTracker() = default;
    GestureTracker(const GestureTracker&) = delete;
    GestureTracker& operator=(const GestureTracker&) = delete;
    // Frees the contact nodes (the pointers are left as they are).
    ~GestureTracker();
};

// What gesture_classify measures for two contacts.
struct GestureMeasure {
    int32_t distance_sq = 0;         // raw
    int32_t scaled_distance_sq = 0;  // scaled
    float angle = 0.0f;              // of the first to the second contact, scaled positions
};

// Attaches the tracker to the window and loads the tuning values. The scale
// factors are GESTURE_DEFAULT_SCALE, or reference / window size per axis when
// both references are non-zero (an axis of a window without size keeps the
// default). Returns 1 (0 for a null tracker).
int gesture_init(GestureTracker* tracker, WINDOW* window, int reference_width, int reference_height);
// Frees any contacts; no contacts, no target.
void gesture_reset(GestureTracker* tracker);
// Clears the target (call from the window's MSG_DESTROY).
void gesture_detach(GestureTracker* tracker);
// 1 when the message was consumed. p1 is the pointer record for the pointer
// messages.
int gesture_handle_message(GestureTracker* tracker, int message, intptr_t p1, intptr_t p2 = 0, intptr_t p3 = 0);

// The steps behind gesture_handle_message.
GestureContact* gesture_add_contact(GestureTracker* tracker, PointerRecord* pointer, int x, int y);
void gesture_remove_contact(GestureTracker* tracker, GestureContact* contact);
void gesture_update(GestureTracker* tracker);
int gesture_classify(GestureTracker* tracker, GestureMeasure* out);

// The same scale rule as gesture_init, against the target's current size.
void gesture_set_scale(GestureTracker* tracker, int reference_width, int reference_height);
// Recomputes the current centroid (and, for the start form, makes it the
// start centroid as well) from the smoothed contact positions.
void gesture_update_centroid(GestureTracker* tracker);
void gesture_reset_centroid(GestureTracker* tracker);

// Direction of the vector from a to b with y pointing up, in (-pi, pi].
float vector_angle(float ax, float ay, float bx, float by);
