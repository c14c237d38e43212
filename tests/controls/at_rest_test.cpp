// When a Fader, Knob, Switches or CustomButton says its step rests, the
// editor's loop may sleep: held pointers, motion and a value short of its
// target keep the frame pace, and once they end the surface rests again. A resting control stepped many
// frames changes nothing: no value, no state, no redraw.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "controls/breakpoint.h"
#include "controls/canvas.h"
#include "controls/custombutton.h"
#include "controls/fader.h"
#include "controls/gesture.h"
#include "controls/knob.h"
#include "controls/korvo_menu.h"
#include "controls/leds.h"
#include "controls/monitor.h"
#include "controls/multiball.h"
#include "controls/multislider.h"
#include "controls/pads.h"
#include "controls/range.h"
#include "controls/ringarea.h"
#include "controls/signal_scope.h"
#include "controls/step_sequencer.h"
#include "controls/surface_lcd.h"
#include "controls/switches.h"
#include "controls/text.h"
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

// Every other kind with a step of its own: once it says it rests, its whole
// run-time record, its variables and its picture stay as they are frame
// after frame; and what moves it (a finger, a falling envelope, a spring, a
// playing clock, a redraw asked for, a value written from outside) keeps the
// frame pace until it has settled, then it rests again.
namespace every_kind {

struct Kind {
    const char* what;
    const char* cls;
    int w, h;
    std::function<void(OBJECT*)> setup;
    // Moves it away from where it rests; null: nothing does without input.
    std::function<void(OBJECT*)> nudge;
    // Checked every frame after the nudge until it rests: true once the
    // motion was seen (a value between its ends, a new picture, ...); null
    // when the nudge itself saw it all.
    std::function<bool(OBJECT*)> moving;
};

class EveryKind : public AtRestTest {
protected:
    void expr(OBJECT* o, const char* name, const char* text) {
        VARIABLE* v = var(o, name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->SetExpression(text), 1) << name << "=" << text;
    }
    // The kind's own record (after the OBJECT part), byte for byte, less
    // what the step may raise without it being seen: a sequencer's look-ahead
    // horizon and a scope's sample count (its history is all one sample).
    std::string record(OBJECT* o, size_t size) {
        std::string bytes(reinterpret_cast<const char*>(o) + sizeof(OBJECT), size - sizeof(OBJECT));
        auto blank = [&](const void* field, size_t n) {
            size_t at = size_t(reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(o));
            bytes.replace(at - sizeof(OBJECT), n, n, '\0');
        };
        if (o->Class() == &stepswitch_class || o->Class() == &stepslider_class || o->Class() == &stepnote_class)
            blank(&static_cast<STEPSEQUENCER*>(o)->horizon, sizeof(int64_t));
        if (o->Class() == &signalscope_class)
            blank(&static_cast<SIGNALSCOPE*>(o)->counter, sizeof(uint32_t));
        return bytes;
    }
    std::string values(OBJECT* o) {
        std::string text;
        for (VARIABLE* v = o->variables.first; v; v = v->next) {
            text += "[" + std::to_string(v->Size()) + "]";
            for (int i = 0; i < v->Size(); i++) {
                char one[32];
                std::snprintf(one, sizeof one, " %a",
                              v->ValueStorage() ? v->ValuesA()[i].AsFloat() : kind_value(*v, i));
                text += one;
            }
            text += (v->flags & VARF_CHANGED) ? " changed;" : ";";
        }
        return text;
    }
    std::string picture() {
        std::string text;
        for (const DrawCall& c : renderer->calls)
            text += c.op + " " + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.w) + "," +
                    std::to_string(c.h) + " " + std::to_string(uint32_t(c.colour)) + ";";
        return text;
    }
    // A resting control many frames on: the same record, values and picture
    // (a kind that repaints every frame paints the same picture each time).
    void expect_unmoved(OBJECT* o, size_t size, const char* what) {
        ASSERT_TRUE(rests()) << what;
        const std::string rec = record(o, size), vals = values(o);
        renderer->clear();
        tick();
        const std::string first = picture();
        tick(118);
        renderer->clear();
        tick();
        EXPECT_EQ(picture(), first) << what;
        EXPECT_TRUE(record(o, size) == rec) << what << ": its run-time record changed";
        EXPECT_EQ(values(o), vals) << what;
        EXPECT_TRUE(rests()) << what;
    }
};

template <class K>
constexpr size_t size_of = sizeof(K);

TEST_F(EveryKind, RestsWhenStillAndMovesUntilSettledWhenMoved) {
    const auto none = [](OBJECT*) {};
    const auto touch_and_lift = [this](int dx, int dy) {
        return [this, dx, dy](OBJECT* o) {
            Finger finger(o->abs_x + o->rect.width / 4, o->abs_y + o->rect.height * 3 / 4);
            tick(3);
            EXPECT_FALSE(rests()) << "held";
            finger.move(o->abs_x + o->rect.width / 4 + dx, o->abs_y + o->rect.height * 3 / 4 + dy);
            tick(3);
            finger.lift();
        };
    };
    // A finger on the middle point, dragged and let go.
    const auto drag_point = [this](int dx, int dy) {
        return [this, dx, dy](OBJECT* o) {
            const BREAKPOINT* b = static_cast<BREAKPOINT*>(o);
            const int x = o->abs_x + b->pixel[1][0] + 8 + 5, y = o->abs_y + b->pixel[1][1] + 8 + 5;
            Finger finger(x, y);
            tick(3);
            EXPECT_FALSE(rests()) << "held";
            for (int k = 1; k <= 4; k++) {
                finger.move(x + dx * k / 4, y + dy * k / 4);
                tick();
            }
            finger.lift();
        };
    };
    struct Row {
        Kind kind;
        size_t size;
    };
    const Row rows[] = {
        {{"pads: the release falls after the lift", "Pads", 160, 160,
          [this](OBJECT* o) {
              PADS* p = static_cast<PADS*>(o);
              p->column = p->row = 2;
              window_send_message(o, NOTIFY_OBJECT_CHANGED, 0, 0, 0);
              expr(o, "release", "0.3");
          },
          touch_and_lift(0, 0),
          [](OBJECT* o) {
              float x = kind_value(static_cast<PADS*>(o)->x, 2);
              return x > 0.0f && x < 1.0f;
          }},
         sizeof(PADS)},
        {{"pads: attack and decay to a sustain, held by hold", "Pads", 80, 80,
          [this](OBJECT* o) {
              expr(o, "attack", "0.2");
              expr(o, "decay", "0.2");
              expr(o, "sustain", "0.5");
              expr(o, "release", "0.3");
          },
          [this](OBJECT* o) {
              // Released half-way through its fall, then frozen by hold:
              // the level stays put and the pad rests there.
              {
                  Finger finger(o->abs_x + 40, o->abs_y + 40);
                  tick(40);
              }
              tick(6);
              expr(o, "hold", "1");
              ASSERT_TRUE(settle());
              float frozen = kind_value(static_cast<PADS*>(o)->x);
              EXPECT_GT(frozen, 0.0f);
              EXPECT_LT(frozen, 0.5f);
              tick(30);
              EXPECT_EQ(kind_value(static_cast<PADS*>(o)->x), frozen);
              expr(o, "hold", "0");
          },
          [](OBJECT* o) { return kind_value(static_cast<PADS*>(o)->x) == 0.0f; }},
         sizeof(PADS)},
        {{"multiball with mass and spring, thrown", "Multiball", 200, 200,
          [](OBJECT* o) { static_cast<MULTIBALL*>(o)->physic = 2; }, touch_and_lift(60, -60),
          [](OBJECT* o) {
              MULTIBALL* m = static_cast<MULTIBALL*>(o);
              return m->balls[0].velocity[0] != 0.0f;
          }},
         sizeof(MULTIBALL)},
        {{"ephemeral multiball fading out", "Multiball", 200, 200,
          [this](OBJECT* o) {
              static_cast<MULTIBALL*>(o)->ephemere = 1;
              expr(o, "release", "0.3");
          },
          touch_and_lift(10, 10),
          [](OBJECT* o) {
              float z = kind_value(static_cast<MULTIBALL*>(o)->z);
              return z > 0.0f && z < 1.0f;
          }},
         sizeof(MULTIBALL)},
        {{"ring area pulled back to its attractor", "RingArea", 200, 200, none, touch_and_lift(50, -50),
          [](OBJECT* o) {
              RINGAREA* r = static_cast<RINGAREA*>(o);
              return r->velocity[0] != 0.0f || r->velocity[1] != 0.0f;
          }},
         sizeof(RINGAREA)},
        {{"multislider springing back to its height", "MultiSlider", 200, 200,
          [](OBJECT* o) {
              MULTISLIDER* m = static_cast<MULTISLIDER*>(o);
              m->nbr = 4;
              m->physic = 1;
              window_send_message(o, NOTIFY_OBJECT_CHANGED, 0, 0, 0);
          },
          touch_and_lift(0, -100), [](OBJECT* o) { return static_cast<MULTISLIDER*>(o)->velocity[0] != 0.0f; }},
         sizeof(MULTISLIDER)},
        {{"range gliding back to its rest places", "Range", 60, 300,
          [](OBJECT* o) { static_cast<RANGE*>(o)->physic = 1; }, touch_and_lift(0, -150),
          [](OBJECT* o) { return static_cast<RANGE*>(o)->velocity[0][0] != 0.0f; }},
         sizeof(RANGE)},
        {{"breakpoint thrown with mass and spring", "Breakpoint", 300, 200,
          [](OBJECT* o) { static_cast<BREAKPOINT*>(o)->physic = BP_MASS_SPRING; }, drag_point(40, -40),
          [](OBJECT* o) {
              const BREAKPOINT* b = static_cast<BREAKPOINT*>(o);
              return std::any_of(&b->velocity[0][0], &b->velocity[0][0] + 2 * kBreakpointMax,
                                 [](float v) { return v != 0.0f; });
          }},
         sizeof(BREAKPOINT)},
        {{"breakpoint on springs, pulled apart", "Breakpoint", 300, 200,
          [](OBJECT* o) { static_cast<BREAKPOINT*>(o)->physic = BP_SUPER_SPRING; }, drag_point(-40, 60),
          [](OBJECT* o) {
              const BREAKPOINT* b = static_cast<BREAKPOINT*>(o);
              return std::any_of(&b->velocity[0][0], &b->velocity[0][0] + 2 * kBreakpointMax,
                                 [](float v) { return v != 0.0f; });
          }},
         sizeof(BREAKPOINT)},
        {{"step switch under a playing clock", "StepSwitch", 400, 60, none,
          [this](OBJECT* o) {
              // The clock plays for a while (the steps move on), then stops.
              STEPSEQUENCER* s = static_cast<STEPSEQUENCER*>(o);
              s->x.FloatsA()[1] = 1.0f;
              (*rt).clocks[0].Start();
              const int first = s->current_step;
              for (int i = 0; i < 200 && s->current_step == first; i++) {
                  tick(1);
                  EXPECT_FALSE(rests());
              }
              EXPECT_NE(s->current_step, first);
              (*rt).clocks[0].Stop();
          },
          [](OBJECT*) { return true; }},
         sizeof(STEPSEQUENCER)},
        {{"step slider swept by a finger", "StepSlider", 400, 60, none,
          [touch_and_lift](OBJECT* o) {
              touch_and_lift(100, -20)(o);  // it moves while the finger sweeps
              const VARIABLE& x = static_cast<STEPSEQUENCER*>(o)->x;
              float sum = 0.0f;
              for (int i = 0; i < x.Size(); i++)
                  sum += kind_value(x, i);
              EXPECT_GT(sum, 0.0f);
          },
          nullptr},
         sizeof(STEPSEQUENCER)},
        {{"step note stopped", "StepNote", 400, 120, none, nullptr, nullptr}, sizeof(STEPSEQUENCER)},
        {{"scope tracing a new value", "SignalScope", 100, 100, [this](OBJECT* o) { expr(o, "x", "0.25"); },
          [this](OBJECT* o) { expr(o, "y", "0.75"); },
          // The trace scrolls until its whole history holds the new value.
          [](OBJECT* o) {
              SIGNALSCOPE* s = static_cast<SIGNALSCOPE*>(o);
              return s->history_y[(s->counter - 1) % kScopeHistory] != s->history_y[s->counter % kScopeHistory];
          }},
         sizeof(SIGNALSCOPE)},
        {{"gesture after a pan", "Gesture", 200, 200, none,
          [](OBJECT* o) {
              GestureDragBlock d{};
              d.dx = 5;
              d.x = o->abs_x + 10;
              d.y = o->abs_y + 10;
              window_send_message(o, MSG_GESTURE_MOVE, reinterpret_cast<intptr_t>(&d), 0, 0);
          },
          // The pan falls back at once; the gesture's state lasts a second.
          [](OBJECT* o) {
              GESTURE* g = static_cast<GESTURE*>(o);
              return g->state == GESTURE_KIND_PAN && kind_value(g->pan) == 0.0f;
          }},
         sizeof(GESTURE)},
        {{"text lit", "Text", 100, 40, none, [this](OBJECT* o) { expr(o, "light", "1"); },
          [](OBJECT* o) { return static_cast<TEXT*>(o)->light_byte == 64; }},
         sizeof(TEXT)},
        {{"leds showing a bargraph", "Leds", 200, 40,
          [](OBJECT* o) {
              LEDS* l = static_cast<LEDS*>(o);
              l->column = 8;
              l->bargraph = 1;
              window_send_message(o, NOTIFY_OBJECT_CHANGED, 0, 0, 0);
          },
          [this](OBJECT* o) { expr(o, "value", "0.5"); },
          [](OBJECT* o) { return static_cast<LEDS*>(o)->levels[0] == 255; }},
         sizeof(LEDS)},
        {{"monitor showing a new value", "Monitor", 100, 40, none, [this](OBJECT* o) { expr(o, "value", "7"); },
          [](OBJECT* o) { return std::strstr(static_cast<MONITOR*>(o)->composed.c_str(), "7"); }},
         sizeof(MONITOR)},
        {{"menu showing a new selection", "KorvoMenu", 100, 30,
          [](OBJECT* o) {
              static_cast<KORVOMENU*>(o)->content.assign_cstr("one,two,three");
              window_send_message(o, NOTIFY_OBJECT_CHANGED, 0, 0, 0);
          },
          [this](OBJECT* o) { write(o, "selection", 1.0f); },
          [](OBJECT* o) { return static_cast<KORVOMENU*>(o)->shown != 0; }},
         sizeof(KORVOMENU)},
        {{"surface display switched", "SurfaceLCD", 300, 40, none,
          [](OBJECT* o) { static_cast<MACKIEDISPLAY*>(o)->display = LCD_TIMECODE; },
          [](OBJECT* o) {
              return static_cast<MACKIEDISPLAY*>(o)->shown.compare_cstr(mackiedisplay_text(LCD_TIMECODE)) == 0;
          }},
         sizeof(MACKIEDISPLAY)},
        {{"canvas redrawn on request", "Canvas", 100, 100, [](OBJECT* o) { static_cast<CANVAS*>(o)->redraw_mode = 1; },
          [](OBJECT* o) { static_cast<CANVAS*>(o)->redraw_request = 1; },
          [](OBJECT* o) { return !static_cast<CANVAS*>(o)->redraw_request; }},
         sizeof(CANVAS)},
    };
    for (const Row& row : rows) {
        const Kind& k = row.kind;
        OBJECT* o = make(k.cls, k.w, k.h);
        ASSERT_NE(o, nullptr) << k.what;
        k.setup(o);
        ASSERT_TRUE(settle()) << k.what;
        expect_unmoved(o, row.size, k.what);
        if (k.nudge) {
            k.nudge(o);
            if (k.moving) {
                EXPECT_FALSE(rests()) << k.what << ": moved";
                bool seen = false;
                for (int i = 0; i < 20000 && !rests(); i++) {
                    tick();
                    seen = seen || k.moving(o);
                }
                EXPECT_TRUE(seen) << k.what << ": its motion";
            }
            ASSERT_TRUE(settle()) << k.what;
            expect_unmoved(o, row.size, k.what);
        }
        window_destroy(o);
        tick();
    }
}

// A canvas that redraws every frame and a scope reading the time never rest.
TEST_F(EveryKind, AnimationsKeepTheFramePace) {
    CANVAS* c = static_cast<CANVAS*>(make("Canvas", 100, 100));
    c->redraw_mode = 0;
    tick(30);
    EXPECT_FALSE(rests());
    window_destroy(c);
    tick();
    ASSERT_TRUE(settle());
    OBJECT* scope = make("SignalScope", 100, 100);  // its x reads the time
    tick(300);
    EXPECT_FALSE(rests());
    window_destroy(scope);
}

}  // namespace every_kind
