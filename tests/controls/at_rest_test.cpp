// When a Fader, Knob, Switches or CustomButton says its step rests, the
// editor's loop may sleep: held pointers, motion and a value short of its
// target keep the frame pace, and once they end the surface rests again. A resting control stepped many
// frames changes nothing: no value, no state, no redraw.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>

#include "controls/custombutton.h"
#include "controls/fader.h"
#include "controls/knob.h"
#include "controls/switches.h"
#include "support/surface_harness.h"

namespace {

class AtRestTest : public SurfaceTest {
protected:
    OBJECT* make(const char* cls, int w = 60, int h = 300) {
        OBJECT* o = static_cast<OBJECT*>(create(cls, cls, 100, 100, w, h));
        EXPECT_NE(o, nullptr);
        tick();
        return o;
    }
    bool rests() { return rt->FrameDueMs() == INT_MAX; }
    // Frames until the surface rests; false only when it never does.
    bool settle() {
        for (int i = 0; i < 20000; i++) {
            if (rests())
                return true;
            tick();
        }
        return false;
    }
    // Everything a step may change, exactly.
    std::string state(OBJECT* o) {
        char text[2048];
        if (o->Class() == &fader_class) {
            FADER* f = static_cast<FADER*>(o);
            std::snprintf(text, sizeof text, "%a %a %a %a %a %a %a %d %d %s", value(f, "x"), value(f, "z"), f->target,
                          f->velocity[0], f->velocity[1], f->low, f->high, f->correction, f->drawn_cap,
                          f->drawn_caption.c_str());
        } else if (o->Class() == &switches_class) {
            SWITCHES* w = static_cast<SWITCHES*>(o);
            std::string cells;
            for (int i = 0; i < kGridMaxCells; i++)
                cells += std::to_string(w->lights[i]) + ((w->on_set[i >> 5] >> (i & 31)) & 1 ? "+" : "-");
            std::snprintf(text, sizeof text, "%a %d %s", value(w, "x"), int(var(w, "x")->Size()), cells.c_str());
        } else if (o->Class() == &custombutton_class) {
            CUSTOMBUTTON* b = static_cast<CUSTOMBUTTON*>(o);
            std::snprintf(text, sizeof text, "%a %d %d", value(b, "x"), b->light_byte, b->redraw);
        } else {
            KNOB* k = static_cast<KNOB*>(o);
            std::snprintf(text, sizeof text, "%a %a %a %a %a %a %a %a %a %a %a %s", value(k, "x"), value(k, "z"),
                          k->target, k->target_y, k->velocity[0], k->velocity[1], k->reference, k->base, k->accumulated,
                          k->turn_target, k->drawn_value, k->drawn_caption.c_str());
        }
        return text;
    }
    // A resting control stepped many frames changes nothing and draws nothing.
    void expect_still(OBJECT* o, const char* what) {
        ASSERT_TRUE(rests()) << what;
        const std::string before = state(o);
        renderer->clear();
        tick(120);
        EXPECT_EQ(state(o), before) << what;
        EXPECT_TRUE(renderer->calls.empty()) << what;
        EXPECT_TRUE(rests()) << what;
    }
};

TEST_F(AtRestTest, EachSettingRestsOnceItsMotionEndsAndThenChangesNothing) {
    struct Case {
        const char* what;
        const char* cls;
        std::function<void(OBJECT*)> set;
    } cases[] = {
        {"fader, no physics", "Fader", [](OBJECT* o) { static_cast<FADER*>(o)->physic = PHYSIC_NONE; }},
        {"fader, interpolation", "Fader", [](OBJECT* o) { static_cast<FADER*>(o)->physic = PHYSIC_INTERPOLATE; }},
        {"fader, mass and spring", "Fader", [](OBJECT* o) { static_cast<FADER*>(o)->physic = PHYSIC_MASS_SPRING; }},
        {"fader on a grid with its caption", "Fader",
         [](OBJECT* o) {
             FADER* f = static_cast<FADER*>(o);
             f->grid = 1;
             f->grid_steps = 5;
             f->label = f->show_value = 1;
         }},
        {"knob, no physics", "Knob", [](OBJECT* o) { static_cast<KNOB*>(o)->physic = 0; }},
        {"knob, interpolation", "Knob", [](OBJECT* o) { static_cast<KNOB*>(o)->physic = 1; }},
        {"knob, mass and spring", "Knob", [](OBJECT* o) { static_cast<KNOB*>(o)->physic = 2; }},
        {"bipolar knob turned linearly", "Knob",
         [](OBJECT* o) {
             KNOB* k = static_cast<KNOB*>(o);
             k->type = KNOB_BIPOLAR;
             k->mode = 0;
         }},
        {"endless knob with mass", "Knob",
         [](OBJECT* o) {
             KNOB* k = static_cast<KNOB*>(o);
             k->type = KNOB_ENDLESS;
             k->physic = 2;
         }},
        {"knob on a grid with its caption", "Knob",
         [](OBJECT* o) {
             KNOB* k = static_cast<KNOB*>(o);
             k->grid = 1;
             k->grid_steps = 4;
             k->label = k->show_value = 1;
         }},
        {"switches", "Switches",
         [](OBJECT* o) {
             SWITCHES* w = static_cast<SWITCHES*>(o);
             w->row = w->column = 3;
         }},
        {"button", "CustomButton", [](OBJECT*) {}},
        {"pad button", "CustomButton", [](OBJECT* o) { static_cast<CUSTOMBUTTON*>(o)->behavior = BUTTON_PAD; }},
    };
    for (const Case& c : cases) {
        OBJECT* o = make(c.cls, 150, 300);
        c.set(o);
        window_send_message(o, NOTIFY_OBJECT_CHANGED, 0, 0, 0);
        ASSERT_TRUE(settle()) << c.what;
        expect_still(o, c.what);

        // Away from where it rests: a new target and a push, a light or a
        // value the cells do not show yet.
        if (o->Class() == &fader_class) {
            static_cast<FADER*>(o)->target = 0.3f;
            static_cast<FADER*>(o)->velocity[0] = 0.03f;
        } else if (o->Class() == &knob_class) {
            static_cast<KNOB*>(o)->target = 0.3f;
            static_cast<KNOB*>(o)->velocity[0] = 0.03f;
        } else if (o->Class() == &switches_class) {
            static_cast<SWITCHES*>(o)->lights[3] = 9;
        } else {
            CUSTOMBUTTON* b = static_cast<CUSTOMBUTTON*>(o);
            b->light_byte = 7;
            if (b->behavior == BUTTON_PAD)
                b->x.FloatsA()[0] = 1.0f;
        }
        EXPECT_FALSE(rests()) << c.what;
        ASSERT_TRUE(settle()) << c.what;
        expect_still(o, c.what);
        window_destroy(o);
        tick();
    }
}

TEST_F(AtRestTest, HeldThrownOrShortOfItsTargetMovesUntilItSettles) {
    // A held fader moves until let go.
    FADER* f = static_cast<FADER*>(make("Fader"));
    ASSERT_TRUE(settle());
    {
        Finger finger(cx(f), cy(f));
        tick();
        EXPECT_FALSE(rests());
        tick(5);
        EXPECT_FALSE(rests());  // even where it stands still
        finger.lift();
        EXPECT_FALSE(rests());
        ASSERT_TRUE(settle());
    }
    expect_still(f, "fader let go");

    // Thrown with mass and spring: it glides after the lift, then rests.
    f->physic = PHYSIC_MASS_SPRING;
    {
        Finger finger(cx(f), f->abs_y + f->rect.height - 20);
        tick();
        finger.move(cx(f), f->abs_y - 20);
        tick(10);
        finger.lift();
    }
    tick();
    EXPECT_FALSE(rests());
    ASSERT_TRUE(settle());
    expect_still(f, "fader after its throw");

    // Short of its target under interpolation.
    f->physic = PHYSIC_INTERPOLATE;
    f->target = 0.25f;
    EXPECT_FALSE(rests());
    ASSERT_TRUE(settle());
    EXPECT_EQ(value(f, "x"), 0.25f);
    expect_still(f, "fader at its target");

    // Zoomed, its window follows the value every frame.
    f->zoom = 4.0f;
    tick(3);
    EXPECT_FALSE(rests());
    f->zoom = 1.0f;
    ASSERT_TRUE(settle());
    expect_still(f, "fader unzoomed");

    // A value written from outside is taken as the new target.
    write(f, "x", 0.75f);
    EXPECT_FALSE(rests());
    ASSERT_TRUE(settle());
    EXPECT_EQ(value(f, "x"), 0.75f);
    expect_still(f, "fader written from outside");

    // A held knob, then the same knob interpolating to a target.
    KNOB* k = static_cast<KNOB*>(make("Knob", 150, 150));
    ASSERT_TRUE(settle());
    {
        Finger finger(k->abs_x + 20, k->abs_y + 20);
        tick(3);
        EXPECT_FALSE(rests());
        finger.lift();
        ASSERT_TRUE(settle());
    }
    expect_still(k, "knob let go");
    k->physic = 1;
    k->mode = 1;
    k->target = 0.4f;
    EXPECT_FALSE(rests());
    ASSERT_TRUE(settle());
    EXPECT_EQ(value(k, "x"), 0.4f);
    expect_still(k, "knob at its target");

    // A pad is down while held, and up again once let go.
    CUSTOMBUTTON* b = static_cast<CUSTOMBUTTON*>(make("CustomButton", 100, 100));
    b->behavior = BUTTON_PAD;
    ASSERT_TRUE(settle());
    {
        Finger finger(cx(b), cy(b));
        tick(3);
        EXPECT_EQ(value(b, "x"), 1.0f);
        EXPECT_FALSE(rests());
        finger.lift();
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(value(b, "x"), 0.0f);
    expect_still(b, "pad let go");

    // Switches show an output written from outside, then rest.
    SWITCHES* w = static_cast<SWITCHES*>(make("Switches", 200, 200));
    ASSERT_TRUE(settle());
    write(w, "light", 1.0f);
    EXPECT_FALSE(rests());
    ASSERT_TRUE(settle());
    EXPECT_NE(w->lights[0], 0);
    expect_still(w, "switches lit");
    w->on_set[0] ^= 4u;  // a cell drawn on that x has off
    EXPECT_FALSE(rests());
    ASSERT_TRUE(settle());
    expect_still(w, "switches redrawn");
}

}  // namespace
