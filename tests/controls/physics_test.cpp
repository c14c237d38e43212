// Response tables, motion rules and the envelope, with the figures the
// controls' behaviour is tuned to.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/physics.h"
#include "foundation/mathtab.h"

namespace {

// Checks the table-driven motion helpers and the time-based envelope against worked figures. Tests
// on this fixture start with the response tables filled by SetUp; the envelope tests use plain
// TEST and fill none. Positions and velocities are two-element arrays changed in place, so a later
// step in a test can start from what an earlier one left. The envelope tests go through Env, which
// keeps the state and parameters together from one call to the next.
class Physics : public ::testing::Test {
protected:
    void SetUp() override { physics_init_tables(); }
};

// The index is the position times 4096, cut to a whole number and held to 0..4096. 0.99999 gives
// 4095.96 and so 4095, which leaves the last entry to 1.0 and above. NAN must give 0, because
// converting NAN to int is undefined in C++.
TEST_F(Physics, TableIndexAndEntries) {
    struct {
        float p;
        int index;
    } cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.99999f, 4095}, {1.0f, 4096}, {7.0f, 4096}, {NAN, 0}, {0.5f, 2048}};
    for (auto c : cases)
        EXPECT_EQ(physics_index(c.p), c.index) << c.p;
    EXPECT_FLOAT_EQ(physics_speed_table[4096], 0.1f);
    EXPECT_FLOAT_EQ(physics_speed_table[0], 0.001f);
    // Friction falls as the index grows, along (1 - p)^0.33 * 0.35 + 0.65: 1.0 at p = 0 and 0.65
    // at p = 1.
    EXPECT_EQ(physics_friction_table[0], 1.0f);
    EXPECT_FLOAT_EQ(physics_friction_table[4096], 0.65f);
    EXPECT_EQ(physics_damping_table[4096], 0.0f);
    EXPECT_FLOAT_EQ(physics_damping_table[0], 0.99999f);
    // Double-precision curve, single-precision store, float exponent.
    EXPECT_EQ(physics_friction_table[2048], float(std::pow(0.5, double(0.33f)) * 0.35 + 0.65));
}

TEST_F(Physics, MoveCapsTheVelocityAndBounces) {
    // Friction 0 keeps the whole velocity but caps its length at 0.05.
    float p[2] = {0.5f, 0.5f}, v[2] = {0.3f, 0.4f};
    physics_move(p, v, 0.0f, 0, 1.0f, nullptr, nullptr);
    EXPECT_NEAR(std::hypot(v[0], v[1]), 0.05f, 1e-6f);
    // Friction 1: F = 0.65, cap 0.225.
    v[0] = 1.0f;
    v[1] = 0.0f;
    // 1.0 * 0.65 = 0.65 is still over the cap, so the cap decides the result. Both caps in this
    // test fit 0.05 + (1 - F) * 0.5.
    physics_move(p, v, 1.0f, 0, 1.0f, nullptr, nullptr);
    EXPECT_NEAR(v[0], 0.225f, 1e-6f);

    float q[2] = {0.98f, 0.5f}, w[2] = {0.05f, 0.0f};
    // 0.98 + 0.05 = 1.03 overshoots the edge by 0.03, so the position is mirrored to 0.97 and the
    // velocity changes sign.
    physics_move(q, w, 0.0f, 1, 1.0f, nullptr, nullptr);
    EXPECT_NEAR(q[0], 0.97f, 1e-6f);
    EXPECT_NEAR(w[0], -0.05f, 1e-7f);

    // Speed is limited to 3 and may run against the velocity.
    float a[2] = {0.5f, 0.5f}, va[2] = {0.01f, 0.0f};
    float b[2] = {0.5f, 0.5f}, vb[2] = {0.01f, 0.0f};
    physics_move(a, va, 0.0f, 0, 5.0f, nullptr, nullptr);
    physics_move(b, vb, 0.0f, 0, 3.0f, nullptr, nullptr);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(va[0], 0.01f);  // the stored velocity is not scaled by the speed
    float c[2] = {0.5f, 0.5f}, vc[2] = {0.01f, 0.0f};
    physics_move(c, vc, 0.0f, 0, -1.0f, nullptr, nullptr);
    EXPECT_NEAR(c[0], 0.49f, 1e-6f);

    // Bounds of their own per axis.
    const float bounds[2] = {0.2f, 0.4f};
    float d[2] = {0.21f, 0.5f}, vd[2] = {-0.03f, 0.0f};
    // 0.21 - 0.03 = 0.18 lies 0.02 below the x bound of 0.2 and is mirrored to 0.22.
    physics_move(d, vd, 0.0f, 1, 1.0f, bounds, nullptr);
    EXPECT_NEAR(d[0], 0.22f, 1e-6f);
    EXPECT_GT(vd[0], 0.0f);
}

TEST_F(Physics, InterpolateApproachesAndSnaps) {
    // The step is not a fixed share of the distance: a distance of 1 is covered at once, while 0.2
    // advances by 0.06, or 30 percent.
    struct {
        float from, to, after;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {0.0f, 0.2f, 0.06f}, {0.5f, 0.5f + 1e-7f, 0.5f + 1e-7f}, {1.0f, 0.0f, 0.0f}};
    for (auto c : cases) {
        float p[2] = {c.from, 0.0f};
        physics_interpolate(p, c.to, 0.0f, 1.0f, 1.0f, 1.0f);
        EXPECT_NEAR(p[0], c.after, 1e-7f) << c.from << " -> " << c.to;
    }
    // The rate scales the step; the snap test uses the step before it.
    float p[2] = {0.0f, 0.0f};
    // The same move gave 0.06 at rate 1, so half the rate gives 0.03.
    physics_interpolate(p, 0.2f, 0.0f, 1.0f, 1.0f, 0.5f);
    EXPECT_NEAR(p[0], 0.03f, 1e-7f);
}

TEST_F(Physics, SpringStaysInsideAndClampRadius) {
    for (float tension : {0.0f, 0.5f, 5.0f, 500.0f, -500.0f}) {
        float v = 0.3f, pos = 0.5f;
        // Velocity and position carry over between calls, so an unstable tension has 20 steps in
        // which to build up and leave 0..1.
        for (int i = 0; i < 20; i++) {
            pos = physics_spring(&v, 1.0f, pos, 0.2f, tension);
            ASSERT_GE(pos, 0.0f);
            ASSERT_LE(pos, 1.0f);
        }
    }
    float x = 0.3f, y = 0.4f;
    // (0.3, 0.4) has length 0.5, so a point at the limit already reports 1 yet keeps its place. A
    // negative radius collapses the point to the centre.
    EXPECT_EQ(physics_clamp_radius(&x, &y, 0.5f), 1);
    EXPECT_NEAR(x, 0.3f, 1e-6f);
    EXPECT_NEAR(y, 0.4f, 1e-6f);
    EXPECT_EQ(physics_clamp_radius(&x, &y, 0.6f), 0);
    EXPECT_EQ(physics_clamp_radius(&x, &y, -1.0f), 1);
    EXPECT_EQ(x, 0.0f);
}

TEST_F(Physics, ReciprocalLookup) {
    EXPECT_EQ(reciprocal_lookup(0), 0.0f);
    EXPECT_EQ(reciprocal_lookup(4), 0.25f);
    EXPECT_EQ(reciprocal_lookup(-4), -0.25f);
    EXPECT_EQ(reciprocal_lookup(65536 + 2), 0.5f);  // low 16 bits
    // INT32_MIN has no positive counterpart in int; its low 16 bits are zero, so it answers like
    // 0.
    EXPECT_EQ(reciprocal_lookup(INT32_MIN), 0.0f);
}

// --- envelope -------------------------------------------------------------------

struct Env {
    EnvelopeState s;
    EnvelopeParams p;
    Env(float a, float d, float sustain, float r) {
        p.attack = a;
        p.decay = d;
        p.sustain = sustain;
        p.release = r;
    }
    // The level matters where the envelope hands it back, when idle or on hold; other calls can
    // leave it at 0.
    float at(float now, float level = 0.0f) {
        p.now = now;
        p.level = level;
        return envelope_value(&s, &p);
    }
    void trigger(float now, float level) {
        p.now = now;
        p.level = level;
        envelope_trigger(&s, &p);
    }
    void release(float now, float level) {
        p.now = now;
        p.level = level;
        envelope_release(&s, &p);
    }
};

TEST(Envelope, AttackRetriggerContinuesFromTheLevel) {
    Env e(2.0f, 1.0f, 0.5f, 1.0f);
    e.trigger(10.0f, 0.0f);
    EXPECT_FLOAT_EQ(e.at(11.0f), 0.5f);
    // The retrigger keeps the attack rate of 0.5 per second, so the remaining half takes 1 s and
    // ends at 12.0. At 12.5 the decay is then halfway from 1 to 0.5, which gives 0.75.
    e.trigger(11.0f, 0.5f);
    EXPECT_FLOAT_EQ(e.at(11.5f), 0.75f);
    // Decay from 1 to S, then sustain.
    EXPECT_FLOAT_EQ(e.at(12.5f), 0.75f);
    EXPECT_FLOAT_EQ(e.at(20.0f), 0.5f);
}

TEST(Envelope, ZeroLengthPhasesAndRelease) {
    Env e(0.0f, 0.0f, 0.7f, 2.0f);
    e.trigger(5.0f, 0.0f);
    EXPECT_FLOAT_EQ(e.at(5.0f + 1.0f / 60.0f), 0.7f);
    Env r(0.1f, 0.1f, 0.8f, 2.0f);
    // Release works without a trigger before it: it falls from the given level, 0.8, to 0 over 2
    // s.
    r.release(100.0f, 0.8f);
    EXPECT_FLOAT_EQ(r.at(101.0f), 0.4f);
    EXPECT_EQ(r.at(102.0f), 0.0f);
    EXPECT_EQ(r.s.state, ENVELOPE_IDLE);
    EXPECT_EQ(r.at(103.0f, 0.25f), 0.25f);  // idle: the caller's level
}

TEST(Envelope, HoldDelaysTheRest) {
    Env e(2.0f, 0.0f, 1.0f, 1.0f);
    e.trigger(10.0f, 0.0f);
    EXPECT_FLOAT_EQ(e.at(11.0f), 0.5f);
    e.p.hold = 1.0f;
    EXPECT_EQ(e.at(11.0f, 0.5f), 0.5f);
    EXPECT_EQ(e.at(13.0f, 0.33f), 0.33f);  // frozen at the caller's value
    e.p.hold = 0.0f;
    EXPECT_FLOAT_EQ(e.at(14.0f), 0.5f);  // resumed 3 s later where it froze
    EXPECT_FLOAT_EQ(e.at(14.5f), 0.75f);
}

TEST(Envelope, FollowsTheDailyClockWrap) {
    Env e(1.0f, 0.0f, 1.0f, 1.0f);
    // From 86399.5 to midnight is 0.5 s, plus 0.2 s after it: 0.7 of a one-second attack.
    e.trigger(86399.5f, 0.0f);
    EXPECT_NEAR(e.at(0.2f), 0.7f, 1e-3f);
}

}  // namespace
