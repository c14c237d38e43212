#pragma once
// The motion rules of the moving controls and their envelope.
//
// Everything is frame-based: a control moves the same amount each frame
// whatever the frame rate, so no function takes a time step. Parameters in
// 0..1 ("attraction", "friction") read one of three response tables. Only the
// envelope is timed, in the seconds of time_seconds() (which restart from 0
// once a day; the envelope follows that wrap).
//
// GUI thread only; the tables are written once by physics_init_tables.

#include <cstdint>

constexpr int kPhysicsTableSize = 4097;

// Entry i of each table is for the parameter i / 4096.
extern float physics_speed_table[kPhysicsTableSize];     // 10^(2x - 3): 0.001 .. 0.1
extern float physics_friction_table[kPhysicsTableSize];  // (1 - x)^0.33 * 0.35 + 0.65: 1.0 .. 0.65
extern float physics_damping_table[kPhysicsTableSize];   // 1 - 10^(5x - 5): 0.99999 .. 0
// The least approach factor of physics_interpolate.
extern const float physics_min_rate;

void physics_init_tables();
// trunc(p * 4096) limited to 0..4096; a non-number reads 0.
int physics_index(float parameter);

// velocity += (dx, dy) * speed(attraction)
void physics_attract(float velocity[2], float dx, float dy, float attraction);
// One frame of free motion: friction, a cap on the velocity's length, speed
// (-3..3) and, with bounce, one reflection per axis off its bounds (null
// bounds: 0..1).
void physics_move(float position[2], float velocity[2], float friction, int bounce, float speed, const float* x_bounds,
                  const float* y_bounds);
// One frame of approach toward (target_x, target_y).
void physics_interpolate(float position[2], float target_x, float target_y, float gain_x, float gain_y, float rate);
// One-dimensional spring; updates the velocity and returns the new position in 0..1.
float physics_spring(float* velocity, float target, float position, float friction, float tension);
// Shortens (x, y) to the radius when it is not shorter; 1 when it did.
int physics_clamp_radius(float* x, float* y, float radius);

// 1/n through the shared reciprocal table (low 16 bits of |n|; 0 for 0).
float reciprocal_lookup(int n);

// ---------------------------------------------------------------------------
// Envelope: linear attack, decay to sustain, release.

enum : int32_t { ENVELOPE_IDLE = 0, ENVELOPE_RUNNING = 1, ENVELOPE_RELEASING = 3 };

struct EnvelopeState {
    int32_t state = ENVELOPE_IDLE;
    float start = 0.0f;          // when the current phase (attack or release) began
    float release_level = 0.0f;  // where the release falls from
    float hold_time = 0.0f;      // 0, or when holding began
};

struct EnvelopeParams {
    float now = 0.0f;  // time_seconds()
    float attack = 0.0f, decay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f;
    float hold = 0.0f;   // not zero freezes the envelope
    float level = 0.0f;  // the caller's output now
};

void envelope_trigger(EnvelopeState* state, const EnvelopeParams* params);
void envelope_release(EnvelopeState* state, const EnvelopeParams* params);
float envelope_value(EnvelopeState* state, const EnvelopeParams* params);
// Whether envelope_value, now and at any later time with the same
// parameters, leaves the state as it is and answers the same value: idle,
// held, or sustaining. Conservative across the daily restart of the clock.
bool envelope_settled(const EnvelopeState* state, const EnvelopeParams* params);
