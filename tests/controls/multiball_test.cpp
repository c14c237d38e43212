// The Multiball through the surface harness: which finger takes which ball,
// envelopes, ephemeral balls, hold axes, the grid and the script attributes.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/multiball.h"
#include "support/surface_harness.h"

namespace {

class MultiballTest : public SurfaceTest {
protected:
    MULTIBALL* multiball(int balls, const char* name = "M") {
        MULTIBALL* m = static_cast<MULTIBALL*>(create("Multiball", name, 100, 100, 200, 200));
        EXPECT_NE(m, nullptr);
        m->nbr = balls;
        m->physic = 0;
        window_send_message(m, NOTIFY_OBJECT_CHANGED);
        step();
        return m;
    }
    // Puts ball i at (vx, vy) as a script would.
    void place(MULTIBALL* m, int i, float vx, float vy) {
        m->x.FloatsA()[i] = vx;
        m->y.FloatsA()[i] = vy;
        m->object_flags |= OBJF_EXTERNAL;
        step();
    }
    int rx(MULTIBALL* m, float v) {
        MultiballField f = multiball_field(m);
        return m->abs_x + f.ox + int(v * float(f.w) + 0.5f);
    }
    int ry(MULTIBALL* m, float v) {
        MultiballField f = multiball_field(m);
        return m->abs_y + f.oy + f.h - int(v * float(f.h) + 0.5f);
    }
    int ball_of(const Finger& f) { return int(pointer_get_data(f.record())); }
};

TEST_F(MultiballTest, CursorRulesWithTwoBallsAndThreeFingers) {
    struct Case {
        int cursor;
        bool third_taken;
        int third_ball;    // the ball the third finger holds
        bool first_freed;  // the first finger lost its ball
    } cases[] = {
        {MULTIBALL_LIMITED, false, -1, false},
        {MULTIBALL_OLDEST, true, 0, true},
        {MULTIBALL_CLOSEST, true, 1, false},
        {MULTIBALL_BARYCENTRIC, true, 1, false},
    };
    for (const Case& c : cases) {
        MULTIBALL* m = multiball(2);
        m->cursor = c.cursor;
        place(m, 0, 0.2f, 0.2f);
        place(m, 1, 0.8f, 0.8f);
        Finger a(rx(m, 0.2f), ry(m, 0.2f));
        Finger b(rx(m, 0.8f), ry(m, 0.8f));
        step();
        ASSERT_EQ(ball_of(a), 0) << c.cursor;
        ASSERT_EQ(ball_of(b), 1) << c.cursor;
        Finger third(rx(m, 0.7f), ry(m, 0.7f));  // nearer ball 1
        step();
        EXPECT_EQ(third.user() == kClaimMark, c.third_taken) << c.cursor;
        if (c.third_taken) {
            EXPECT_EQ(ball_of(third), c.third_ball) << c.cursor;
        }
        EXPECT_EQ(a.user() == 0, c.first_freed) << c.cursor;
        int held = (a.user() == kClaimMark) + (b.user() == kClaimMark) + (third.user() == kClaimMark);
        EXPECT_EQ(m->touch_count, held) << c.cursor;
        if (c.cursor == MULTIBALL_LIMITED) {
            // Lifting a finger frees its ball for the next one.
            a.lift();
            step();
            Finger next(rx(m, 0.3f), ry(m, 0.3f));
            EXPECT_EQ(next.user(), kClaimMark);
            EXPECT_EQ(ball_of(next), 0);
            next.lift();
        }
        a.lift();
        b.lift();
        third.lift();
        step();
        EXPECT_EQ(m->object_flags & OBJF_TOUCHED, 0u) << c.cursor;
        window_destroy(m);
    }
}

TEST_F(MultiballTest, BarycentricMeanAndMigration) {
    MULTIBALL* m = multiball(2);
    place(m, 0, 0.3f, 0.5f);
    place(m, 1, 0.9f, 0.5f);
    m->release.SetExpression("1");
    step();
    Finger a(rx(m, 0.2f), ry(m, 0.5f)), b(rx(m, 0.4f), ry(m, 0.5f));
    step();
    EXPECT_EQ(ball_of(a), 0);
    EXPECT_EQ(ball_of(b), 0);
    EXPECT_NEAR(value(m, "x", 0), 0.3f, 0.01f);  // their mean
    // Moving one finger near ball 1 moves it over; ball 0 keeps a finger.
    b.move(rx(m, 0.85f), ry(m, 0.5f));
    step();
    EXPECT_EQ(ball_of(b), 1);
    EXPECT_EQ(m->balls[0].envelope.state, ENVELOPE_RUNNING);
    a.move(rx(m, 0.8f), ry(m, 0.5f));  // the last finger leaves ball 0
    step();
    EXPECT_EQ(ball_of(a), 1);
    EXPECT_EQ(m->balls[0].envelope.state, ENVELOPE_RELEASING);
    EXPECT_EQ(m->balls[1].pointers, 2);
}

TEST_F(MultiballTest, EphemeralBallAppearsAndFades) {
    MULTIBALL* m = multiball(2);
    m->ephemere = 1;
    m->release.SetExpression("1");
    step();
    Finger f(rx(m, 0.6f), ry(m, 0.3f));
    step();
    EXPECT_NEAR(value(m, "x", 0), 0.6f, 0.01f);
    EXPECT_NEAR(value(m, "y", 0), 0.3f, 0.01f);
    EXPECT_EQ(value(m, "z", 0), 1.0f);
    f.lift();
    step(31);  // about half a second
    EXPECT_NEAR(value(m, "z", 0), 0.5f, 0.05f);
    int halo = m->balls[0].drawn_halo;
    EXPECT_GT(halo, 8);
    EXPECT_LT(halo, 55 + 8);
    // Touched again while it sounds: a free ball (the second) appears there;
    // the first keeps its place.
    Finger g(rx(m, 0.2f), ry(m, 0.8f));
    step();
    EXPECT_EQ(ball_of(g), 1);
    EXPECT_NEAR(value(m, "x", 0), 0.6f, 0.01f);
    g.lift();
    step(70);
    EXPECT_EQ(value(m, "z", 0), 0.0f);
    EXPECT_EQ(m->balls[0].envelope.state, ENVELOPE_IDLE);
}

TEST_F(MultiballTest, EphemeralPolyphony) {
    struct Case {
        int polyphony;
        bool taken;
    } cases[] = {{POLYPHONY_LIMITED, false}, {POLYPHONY_OLDER, true}, {POLYPHONY_CLOSER, true}};
    for (const Case& c : cases) {
        MULTIBALL* m = multiball(1);
        m->ephemere = 1;
        m->polyphony = c.polyphony;
        Finger a(rx(m, 0.2f), ry(m, 0.2f));
        step();
        Finger b(rx(m, 0.8f), ry(m, 0.8f));
        step();
        EXPECT_EQ(b.user() == kClaimMark, c.taken) << c.polyphony;
        EXPECT_EQ(a.user() == kClaimMark, !c.taken) << c.polyphony;
        EXPECT_EQ(m->touch_count, 1);
        a.lift();
        b.lift();
        window_destroy(m);
    }
}

TEST_F(MultiballTest, HoldAxesAndGrid) {
    MULTIBALL* m = multiball(1);
    m->hold_x.SetExpression("1");
    place(m, 0, 0.5f, 0.5f);
    Finger f(rx(m, 0.5f), ry(m, 0.5f));
    step();
    f.move(rx(m, 0.9f), ry(m, 0.1f));
    step();
    EXPECT_NEAR(value(m, "x"), 0.5f, 0.01f);
    EXPECT_NEAR(value(m, "y"), 0.1f, 0.01f);
    f.lift();
    step();
    m->hold_x.SetExpression("0");
    m->grid = 1;
    m->grid_steps[0] = m->grid_steps[1] = 3;
    Finger g(rx(m, 0.5f), ry(m, 0.5f));
    for (int i = 0; i <= 20; i++) {
        g.move(rx(m, float(i) / 20.0f), ry(m, 1.0f - float(i) / 20.0f));
        step();
        for (const char* axis : {"x", "y"}) {
            float v = value(m, axis);
            EXPECT_TRUE(v == 0.0f || v == 0.5f || v == 1.0f) << axis << " " << v;
        }
    }
    g.lift();
}

TEST_F(MultiballTest, ParametersPerBall) {
    MULTIBALL* m = multiball(3);
    m->physic = 1;
    m->attraction.SetExpression("{0.5, 0.5, 0}");
    step();
    for (int i = 0; i < 3; i++)
        place(m, i, 0.1f + 0.4f * float(i), 0.1f);
    Finger f(rx(m, 0.95f), ry(m, 0.9f));  // nearest ball 2, whose attraction is 0
    step(5);
    EXPECT_EQ(ball_of(f), 2);
    EXPECT_NEAR(value(m, "y", 2), 0.1f, 1e-6f);
    f.lift();
    step();
    m->attraction.SetExpression("1");  // one value: every ball
    step();
    Finger g(rx(m, 0.95f), ry(m, 0.9f));
    step(20);
    EXPECT_NEAR(value(m, "y", 2), 0.9f, 0.02f);
    g.lift();
}

TEST_F(MultiballTest, ScriptAttributes) {
    MULTIBALL* m = multiball(3);
    ScriptValue in[4];
    for (int i = 0; i < 4; i++)
        in[i].SetInt(0x100 * (i + 1));
    EXPECT_EQ(OBJECT::SetAttribute(m, "colors", in, 4), 0);  // multicolor off
    m->multicolor = 1;
    window_send_message(m, NOTIFY_OBJECT_CHANGED);
    EXPECT_EQ(OBJECT::SetAttribute(m, "colors", in, 4), 1);
    ScriptValue out[10];
    int count = 10;
    ASSERT_EQ(OBJECT::GetAttribute(m, "colors", out, &count), 1);
    EXPECT_EQ(count, 3);  // at most nbr kept
    EXPECT_EQ(out[2].AsInt(), 0x300);
    // A disabled ball is not taken.
    in[0].SetInt(0);
    ASSERT_EQ(OBJECT::SetAttribute(m, "ball_enable", in, 1), 1);
    place(m, 0, 0.5f, 0.5f);
    place(m, 1, 0.9f, 0.9f);
    place(m, 2, 0.1f, 0.1f);
    Finger f(rx(m, 0.5f), ry(m, 0.5f));
    step();
    EXPECT_NE(ball_of(f), 0);
    f.lift();
    // Callback attributes stay out of the project text.
    dstring text;
    rt->WriteProject(text);
    EXPECT_EQ(std::string(text.c_str()).find("colors"), std::string::npos);
    EXPECT_EQ(std::string(text.c_str()).find("ball_enable"), std::string::npos);
}

TEST_F(MultiballTest, ProjectRoundTrip) {
    MULTIBALL* m = multiball(4, "R");
    m->cursor = MULTIBALL_CLOSEST;
    m->grid_steps[0] = 5;
    m->grid_steps[1] = 7;
    m->zoom = 1.0f;
    dstring first, second;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    step();  // a step gives x, y and z their nbr used values
    rt->WriteProject(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
    SCOPE* s = rt->RootObject()->scope.FindScope("R");
    ASSERT_NE(s, nullptr);
    MULTIBALL* back = reinterpret_cast<MULTIBALL*>(s->user);
    EXPECT_EQ(back->nbr, 4);
    EXPECT_EQ(back->grid_steps[1], 7);
    EXPECT_EQ(back->x.Capacity(), 4);
}

TEST_F(MultiballTest, DrawsEveryEnabledBall) {
    MULTIBALL* m = multiball(3);
    step(2);
    renderer->clear();
    window_invalidate(m);
    frame(0, 1);
    int balls = 0;
    for (const DrawCall& c : draws("bitmap"))
        if ((c.colour & 0xFF000000u) == 0xBF000000u)
            balls++;
    EXPECT_EQ(balls, 3);
}

// Any host of the LAN can send a ball's value as an OSC float, NaN
// included: the ball is then drawn at the field's low end, not at a pixel
// position made from an undefined conversion.
TEST_F(MultiballTest, ValueThatIsNotANumberDrawsAtTheLowEnd) {
    MULTIBALL* m = multiball(2);
    place(m, 0, std::nanf(""), std::nanf(""));
    place(m, 1, 0.5f, 0.5f);
    step();
    MultiballField f = multiball_field(m);
    EXPECT_EQ(m->balls[0].drawn_x, 0);
    EXPECT_EQ(m->balls[0].drawn_y, f.h);
    EXPECT_EQ(m->balls[1].drawn_x, int(0.5f * float(f.w) + 0.5f));
}

}  // namespace
