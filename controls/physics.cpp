// Response tables, motion rules and the envelope of the moving controls.

#include "controls/physics.h"

#include <cmath>

#include "foundation/mathtab.h"

float physics_speed_table[kPhysicsTableSize];
float physics_friction_table[kPhysicsTableSize];
float physics_damping_table[kPhysicsTableSize];
const float physics_min_rate = 0.3f;

void physics_init_tables() {
    // The curves are worked out in double and kept in single precision; the
    // friction exponent is the float nearest 0.33, as stored tables had it.
    const double exponent = double(0.33f);
    for (int i = 0; i < kPhysicsTableSize; i++) {
        double x = double(i) / 4096.0;
        physics_speed_table[i] = float(std::pow(10.0, 2.0 * x - 3.0));
        physics_friction_table[i] = float(std::pow(1.0 - x, exponent) * 0.35 + 0.65);
        physics_damping_table[i] = float(1.0 - std::pow(10.0, 5.0 * x - 5.0));
    }
}

int physics_index(float parameter) {
    float scaled = parameter * 4096.0f;
    if (!(scaled >= 0.0f))  // negative or not a number
        return 0;
    if (scaled > 4096.0f)
        return 4096;
    return int(scaled);
}

void physics_attract(float velocity[2], float dx, float dy, float attraction) {
    float f = physics_speed_table[physics_index(attraction)];
    velocity[0] += dx * f;
    velocity[1] += dy * f;
}

namespace {

// One axis of a bounce: a single reflection off the nearer bound passed.
void reflect(float& p, float& v, const float* bounds) {
    float low = bounds ? bounds[0] : 0.0f, high = bounds ? bounds[1] : 1.0f;
    if (p < low) {
        p = 2.0f * low - p;
        v = -v;
    } else if (p > high) {
        p = 2.0f * high - p;
        v = -v;
    }
}

}  // namespace

void physics_move(float position[2], float velocity[2], float friction, int bounce, float speed, const float* x_bounds,
                  const float* y_bounds) {
    float f = physics_friction_table[physics_index(friction)];
    float vx = velocity[0] * f, vy = velocity[1] * f;
    float cap = (1.1f - f) * 0.5f;
    if (cap < 0.0f)
        cap = 0.0f;
    float length2 = vx * vx + vy * vy;
    if (cap * cap <= length2 && length2 > 0.0f) {
        float k = cap / std::sqrt(length2);
        vx *= k;
        vy *= k;
    }
    float s = speed < -3.0f ? -3.0f : (speed > 3.0f ? 3.0f : speed);
    if (s != s)
        s = 0.0f;
    float px = position[0] + vx * s, py = position[1] + vy * s;
    if (bounce) {
        reflect(px, vx, x_bounds);
        reflect(py, vy, y_bounds);
    }
    velocity[0] = vx;
    velocity[1] = vy;
    position[0] = px;
    position[1] = py;
}

namespace {

float approach(float position, float target, float gain, float rate) {
    float d = target - position;
    float a = std::fabs(d * gain);
    if (a < physics_min_rate)
        a = physics_min_rate;
    float step = a * d;
    if (step > -1e-6f && step < 1e-6f)
        return target;
    return position + step * rate;
}

}  // namespace

void physics_interpolate(float position[2], float target_x, float target_y, float gain_x, float gain_y, float rate) {
    position[0] = approach(position[0], target_x, gain_x, rate);
    position[1] = approach(position[1], target_y, gain_y, rate);
}

float physics_spring(float* velocity, float target, float position, float friction, float tension) {
    float d = physics_damping_table[physics_index(friction)];
    *velocity = d * *velocity + (target - position) * tension;
    float p = position + *velocity;
    if (!(p >= 0.0f))
        return 0.0f;
    return p > 1.0f ? 1.0f : p;
}

int physics_clamp_radius(float* x, float* y, float radius) {
    float r = radius > 0.0f ? radius : 0.0f;
    float length2 = *x * *x + *y * *y;
    if (r * r > length2)
        return 0;
    if (length2 > 0.0f) {
        float k = r / std::sqrt(length2);
        *x *= k;
        *y *= k;
    }
    return 1;
}

float reciprocal_lookup(int n) {
    uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    float r = table_reciprocal(int(magnitude & 0xFFFFu));
    return n < 0 ? -r : r;
}

// --- envelope ------------------------------------------------------------------

namespace {

float unit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

void envelope_trigger(EnvelopeState* e, const EnvelopeParams* p) {
    e->state = ENVELOPE_RUNNING;
    // The attack goes on from the level the output has now.
    e->start = p->now - unit(p->level) * p->attack;
    if (e->hold_time != 0.0f)
        e->hold_time = p->now;
}

void envelope_release(EnvelopeState* e, const EnvelopeParams* p) {
    e->release_level = p->level;
    e->state = ENVELOPE_RELEASING;
    e->start = p->now;
    if (e->hold_time != 0.0f)
        e->hold_time = p->now;
}

float envelope_value(EnvelopeState* e, const EnvelopeParams* p) {
    float now = p->now;
    if (p->hold != 0.0f) {
        if (e->hold_time == 0.0f)
            e->hold_time = now;
        return p->level;
    }
    if (e->hold_time != 0.0f) {
        e->start += now - e->hold_time;
        e->hold_time = 0.0f;
    }
    if (e->state == ENVELOPE_IDLE)
        return p->level;
    float s = e->start;
    if (s > now)  // time_seconds() started again from 0 since
        s -= 86400.0f;
    float a = p->attack, d = p->decay, r = p->release, sustain = unit(p->sustain);
    if (e->state == ENVELOPE_RUNNING) {
        if (s + a > now)
            return (now - s) / a;
        if (s + a + d > now)
            return 1.0f - (now - s - a) * (1.0f - sustain) / d;
        return sustain;
    }
    if (e->state == ENVELOPE_RELEASING) {
        if (s + r > now)
            return (s + r - now) * e->release_level / r;
        e->state = ENVELOPE_IDLE;
        return 0.0f;
    }
    return p->level;
}

bool envelope_settled(const EnvelopeState* e, const EnvelopeParams* p) {
    if (p->hold != 0.0f)
        return e->hold_time != 0.0f;  // else holding begins at the next value
    if (e->hold_time != 0.0f)
        return false;  // a hold just ended moves the phase on
    if (e->state == ENVELOPE_IDLE)
        return true;
    if (e->state != ENVELOPE_RUNNING)
        return false;  // releasing falls, then turns idle
    // Sustaining once attack and decay lie behind; a start ahead of the clock
    // (it restarted since) would play them again when the clock reaches it.
    const float now = p->now;
    return e->start <= now && !(e->start + p->attack > now) && !(e->start + p->attack + p->decay > now);
}
