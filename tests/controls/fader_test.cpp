// The Fader through the surface harness: fingers in, frames stepped, the
// outputs read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "controls/fader.h"
#include "support/surface_harness.h"

namespace {

class FaderTest : public SurfaceTest {
protected:
    FADER* fader(int w = 60, int h = 300, const char* name = "F") {
        FADER* f = static_cast<FADER*>(create("Fader", name, 100, 100, w, h));
        EXPECT_NE(f, nullptr);
        step();  // the parameters get their first values
        return f;
    }
    FaderGeometry geometry(FADER* f) { return fader_geometry(f); }
    // Root y of a value on a vertical fader's track.
    int y_of(FADER* f, float v) {
        return f->abs_y + f->rect.height - fader_skin().bottom - int(v * float(geometry(f).length) + 0.5f);
    }
    float x(FADER* f) { return value(f, "x"); }
};

TEST_F(FaderTest, SizeRuleRaisesToTheMinimum) {
    FADER* v = fader(60, 120, "V");
    EXPECT_EQ(v->rect.width, 60);
    EXPECT_EQ(v->rect.height, 200);
    FADER* h = fader(120, 40, "H");
    EXPECT_EQ(h->rect.width, 200);
    EXPECT_EQ(h->rect.height, std::max(40, 2 * kind_logical_height(fader_skin().images[FI_H_UPPER])));
    EXPECT_TRUE(geometry(h).horizontal);
    FADER* narrow = fader(10, 300, "N");
    EXPECT_EQ(narrow->rect.width, 2 * kind_logical_width(fader_skin().images[FI_BAR_TOP]));
}

TEST_F(FaderTest, PhysicsModes) {
    struct Case {
        int physic;
        float finger, after_one;
    } cases[] = {
        {PHYSIC_NONE, 0.5f, 0.5f},
        {PHYSIC_NONE, 1.5f, 1.0f},  // above the top end
        {PHYSIC_INTERPOLATE, 1.0f, 1.0f},
        {PHYSIC_INTERPOLATE, 0.2f, 0.06f},
    };
    for (const Case& c : cases) {
        FADER* f = fader();
        f->physic = c.physic;
        int y = c.finger > 1.0f ? f->abs_y + 2 : y_of(f, c.finger);  // above the track's top end
        Finger finger(cx(f), y);
        step();
        EXPECT_NEAR(x(f), c.after_one, 0.005f) << c.physic << " " << c.finger;
        finger.lift();
        window_destroy(f);
    }
}

TEST_F(FaderTest, MassSpringGlidesAndBouncesAfterTheLift) {
    FADER* f = fader();
    f->physic = PHYSIC_MASS_SPRING;
    {
        Finger finger(cx(f), y_of(f, 0.0f));
        step();
        finger.move(cx(f), f->abs_y - 20);
        step(20);
        finger.lift();
    }
    float before = x(f);
    step();
    EXPECT_NE(x(f), before);  // still moving
    bool bounced = false;
    float last = x(f);
    for (int i = 0; i < 200; i++) {
        step();
        EXPECT_GE(x(f), 0.0f);
        EXPECT_LE(x(f), 1.0f);
        if (x(f) < last && last > 0.9f)
            bounced = true;
        last = x(f);
    }
    EXPECT_TRUE(bounced);
    float settled = x(f);
    step(10);
    EXPECT_NEAR(x(f), settled, 0.01f);  // friction slowed it down
}

TEST_F(FaderTest, CursorModes) {
    // Barycentric: the mean of the fingers.
    {
        FADER* f = fader();
        f->physic = PHYSIC_NONE;
        f->cursor = FADER_BARYCENTRIC;
        Finger a(cx(f) - 10, y_of(f, 0.2f)), b(cx(f) + 10, y_of(f, 0.8f));
        step();
        EXPECT_NEAR(x(f), 0.5f, 0.01f);
        EXPECT_EQ(f->touch.count, 2);
        a.lift();
        b.lift();
        window_destroy(f);
    }
    // Limited: a second finger is ignored.
    {
        FADER* f = fader();
        f->physic = PHYSIC_NONE;
        Finger a(cx(f), y_of(f, 0.3f));
        step();
        Finger b(cx(f), y_of(f, 0.9f));
        step();
        EXPECT_NEAR(x(f), 0.3f, 0.01f);
        EXPECT_EQ(f->touch.count, 1);
        EXPECT_EQ(b.user(), 0u);
        a.lift();
        step();
        EXPECT_EQ(value(f, "z"), 0.0f);
        b.lift();
        window_destroy(f);
    }
    // Get Newer: the second takes over; lifting the first changes nothing.
    {
        FADER* f = fader();
        f->physic = PHYSIC_NONE;
        f->cursor = FADER_GET_NEWER;
        Finger a(cx(f), y_of(f, 0.3f));
        step();
        Finger b(cx(f), y_of(f, 0.9f));
        step();
        EXPECT_NEAR(x(f), 0.9f, 0.01f);
        EXPECT_EQ(a.user(), 0u);
        a.lift();
        step();
        EXPECT_EQ(value(f, "z"), 1.0f);
        EXPECT_EQ(f->touch.count, 1);
        b.lift();
        step();
        EXPECT_EQ(value(f, "z"), 0.0f);
        EXPECT_EQ(f->object_flags & OBJF_TOUCHED, 0u);
        window_destroy(f);
    }
}

TEST_F(FaderTest, CapOnlyAndRelativeMoveWithoutAJump) {
    for (int mode : {FADER_CAP_ONLY, FADER_RELATIVE}) {
        FADER* f = fader();
        f->physic = PHYSIC_NONE;
        f->cursor = mode;
        write(f, "x", 0.5f);
        step(2);
        ASSERT_NEAR(x(f), 0.5f, 0.001f);
        // 40 px off the cap (corner 16): Cap only refuses, Relative takes it.
        Finger far(cx(f), y_of(f, 0.5f) - 40);
        step();
        EXPECT_EQ(f->touch.count, mode == FADER_CAP_ONLY ? 0 : 1) << mode;
        EXPECT_NEAR(x(f), 0.5f, 0.005f) << "no jump " << mode;
        far.move(cx(f), y_of(f, 0.5f) - 40 - 20);
        step();
        float moved = 20.0f / float(geometry(f).length);
        EXPECT_NEAR(x(f), mode == FADER_CAP_ONLY ? 0.5f : 0.5f + moved, 0.005f) << mode;
        far.lift();
        if (mode == FADER_CAP_ONLY) {
            Finger on(cx(f), y_of(f, 0.5f) + 5);
            step();
            EXPECT_NEAR(x(f), 0.5f, 0.005f);
            on.move(cx(f), y_of(f, 0.5f) + 5 - 20);
            step();
            EXPECT_NEAR(x(f), 0.5f + moved, 0.005f);
            on.lift();
        }
        window_destroy(f);
    }
}

TEST_F(FaderTest, GridGivesOnlyItsSteps) {
    FADER* f = fader();
    f->grid = 1;
    f->grid_steps = 5;
    f->physic = PHYSIC_MASS_SPRING;  // ignored while the grid is on
    Finger finger(cx(f), y_of(f, 0.0f));
    for (int i = 0; i <= 40; i++) {
        finger.move(cx(f), y_of(f, float(i) / 40.0f));
        step();
        float v = x(f);
        float k = v * 4.0f;
        EXPECT_EQ(k, std::round(k)) << v;
    }
    EXPECT_EQ(x(f), 1.0f);
    finger.move(cx(f), y_of(f, 0.6f));
    step();
    EXPECT_EQ(x(f), 0.5f);  // physics off: there at once
}

TEST_F(FaderTest, ZoomWindowAndScroll) {
    FADER* f = fader();
    f->physic = PHYSIC_NONE;
    f->zoom = 4.0f;
    write(f, "x", 0.5f);
    step(2);
    EXPECT_FLOAT_EQ(f->low, 0.375f);
    EXPECT_FLOAT_EQ(f->high, 0.625f);
    // Dragging below the bottom end scrolls the window down to 0..0.25.
    Finger finger(cx(f), y_of(f, 0.5f));
    step();
    finger.move(cx(f), f->abs_y + f->rect.height + 40);
    step(400);
    EXPECT_FLOAT_EQ(f->low, 0.0f);
    EXPECT_FLOAT_EQ(f->high, 0.25f);
    EXPECT_EQ(x(f), 0.0f);
    finger.lift();
}

TEST_F(FaderTest, Caption) {
    FADER* f = fader(60, 300, "F1");
    f->show_value = 1;
    write(f, "x", 0.5f);
    step(2);
    EXPECT_STREQ(f->drawn_caption.c_str(), "0.500");
    f->label = 1;
    f->precision = 2;
    f->unit.assign_cstr(" dB");
    step();
    EXPECT_STREQ(f->drawn_caption.c_str(), "F1\n0.50 dB");
    EXPECT_GT(geometry(f).caption, 2);
}

TEST_F(FaderTest, OutsideWriteToAnUntouchedFaderSticks) {
    FADER* f = fader();
    f->physic = PHYSIC_MASS_SPRING;
    write(f, "x", 0.7f);
    EXPECT_TRUE(f->object_flags & OBJF_EXTERNAL);
    step(30);
    EXPECT_EQ(x(f), 0.7f);
    // A touch clears the mark; the fader moves again.
    Finger finger(cx(f), y_of(f, 0.2f));
    EXPECT_FALSE(f->object_flags & OBJF_EXTERNAL);
    step(30);
    EXPECT_LT(x(f), 0.7f);
    finger.lift();
}

TEST_F(FaderTest, DrawsTheCapWhereTheValueIs) {
    FADER* f = fader();
    write(f, "x", 0.25f);
    step(2);
    renderer->clear();
    window_invalidate(f);
    frame(0, 1);
    auto sliced = draws("sliced");
    ASSERT_FALSE(sliced.empty());
    const DrawCall& cap = sliced.back();  // the cap is drawn last
    int corner = 16;
    int d = f->drawn_cap;
    EXPECT_EQ(cap.colour, 0xBF808080u);
    EXPECT_EQ(cap.y, f->abs_y + fader_skin().top + geometry(f).length - d - corner - 10);
    EXPECT_EQ(cap.h, 2 * corner + 20);
}

TEST_F(FaderTest, PaintsThroughTheSoftwareDevice) {
    FADER* f = fader();
    write(f, "x", 0.5f);
    step(2);
    SoftwarePixels soft;
    if (!soft.ready())
        GTEST_SKIP() << "software device unavailable";
    window_invalidate(root);
    frame(0, 1);
    // The page around the fader is black; the fader itself is drawn.
    EXPECT_EQ(soft.at(f->abs_x - 20, cy(f)) & 0xFFFFFF, 0u);
    bool drawn = false;
    for (int y = f->abs_y; y < f->abs_y + f->rect.height && !drawn; y++)
        drawn = (soft.at(cx(f), y) & 0xFFFFFF) != 0;
    EXPECT_TRUE(drawn);
}

TEST_F(FaderTest, HorizontalCapAndGridLines) {
    FADER* f = fader(300, 60, "H");
    ASSERT_TRUE(geometry(f).horizontal);
    f->grid = 1;
    f->grid_steps = 5;
    write(f, "x", 0.5f);
    step(2);
    renderer->clear();
    window_invalidate(f);
    frame(0, 1);
    auto sliced = draws("sliced");
    ASSERT_FALSE(sliced.empty());
    const DrawCall& cap = sliced.back();
    int corner = kind_logical_width(fader_skin().images[FI_BUTTON_CORNER]);
    EXPECT_EQ(cap.x, f->abs_x + f->drawn_cap + fader_skin().left - corner - 10);
    EXPECT_EQ(cap.w, 2 * corner + 20);
    // Three inner grid lines, one pixel wide, at a quarter, a half and three quarters.
    std::vector<int> lines;
    for (const DrawCall& c : draws("fill"))
        if (c.w == 1 && c.h == f->rect.height - 42)
            lines.push_back(c.x - f->abs_x - fader_skin().left);
    int length = geometry(f).length;
    EXPECT_EQ(lines,
              (std::vector<int>{int(0.25f * length + 0.5f), int(0.5f * length + 0.5f), int(0.75f * length + 0.5f)}));
}

TEST_F(FaderTest, MidiCaptureReadsKorvoOut) {
    MidiCapture out(0);
    const uint8_t cc[3] = {0xB0, 7, 0x40};
    ASSERT_EQ(rt->SendMidi(0, cc, 3, 0), 1);
    EXPECT_EQ(out.take(), (std::vector<uint8_t>{0xB0, 7, 0x40}));
    EXPECT_TRUE(out.take().empty());
}

// The value road end to end: a finger on the toolkit's dispatch, the kind's
// pointer handling, the variable, the runtime's frame cycle and its output
// on "Korvo Out 0".
TEST_F(FaderTest, DragFromBottomToTopSendsEveryFrameAsControlChange) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Fader\" text=\"Vol\" x=\"100\" y=\"100\" "
        "width=\"60\" height=\"300\" physic=\"0\"><PARAM name=\"x=\" value=\"0\" send=\"17\" midi_target=\"0\" "
        "midi_trigger=\"1\" midi_message=\"0xB0,0xB0,7,7\" midi_scale=\"0,16383\"/></WINDOW></WINDOW>");
    SCOPE* s = rt->RootObject()->scope.FindScope("Vol");
    ASSERT_NE(s, nullptr);
    FADER* f = reinterpret_cast<FADER*>(s->user);
    MidiCapture out(0);
    tick();
    out.take();  // whatever the load itself sent

    const int frames = 10, length = geometry(f).length;
    Finger finger(cx(f), y_of(f, 0.0f));
    tick();
    EXPECT_TRUE(out.take().empty());  // pressed where the value already is
    std::vector<uint8_t> want, got;
    for (int i = 1; i <= frames; i++) {
        int px = i == frames ? length + 20 : int(float(i) / float(frames) * float(length) + 0.5f);
        finger.move(cx(f), f->abs_y + f->rect.height - fader_skin().bottom - px);
        tick();
        float v = std::min(1.0f, float(px) / float(length));
        want.insert(want.end(), {0xB0, 7, uint8_t(int(v * 127.0f + 0.5f))});
        std::vector<uint8_t> bytes = out.take();
        got.insert(got.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(got, want);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.back(), 0x7F);
    finger.lift();
    tick(3);
    EXPECT_TRUE(out.take().empty());  // lifting changes no value
}

// The frame keeps each object's kind beside it in walk order: an object of
// another kind put in the place of one between frames (same page, same name,
// same mapping) must be stepped as its own kind from the next frame on.
TEST_F(FaderTest, AFaderThatTakesAnotherKindsPlaceIsSteppedAsAFader) {
    const std::string mapping =
        "<PARAM name=\"x=\" value=\"0\" send=\"17\" midi_target=\"0\" midi_trigger=\"1\" "
        "midi_message=\"0xB0,0xB0,7,7\" midi_scale=\"0,16383\"/>";
    const std::string place = "text=\"Vol\" x=\"100\" y=\"100\" width=\"60\" height=\"300\"";
    apply("<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Knob\" " + place + ">" + mapping +
          "</WINDOW></WINDOW>");
    MidiCapture out(0);
    tick(2);
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><DELETE><WINDOW class=\"Knob\" text=\"Vol\"/></DELETE>"
        "<WINDOW class=\"Fader\" " +
        place + " physic=\"0\">" + mapping + "</WINDOW></WINDOW>");
    SCOPE* s = rt->RootObject()->scope.FindScope("Vol");
    ASSERT_NE(s, nullptr);
    FADER* f = reinterpret_cast<FADER*>(s->user);
    ASSERT_EQ(f->klass, window_find_class("Fader"));
    tick();
    out.take();
    Finger finger(cx(f), y_of(f, 0.0f));
    finger.move(cx(f), y_of(f, 0.5f));
    tick();
    EXPECT_EQ(out.take(), (std::vector<uint8_t>{0xB0, 7, 64}));
    EXPECT_NEAR(value(f, "x"), 0.5f, 0.01f);
}

TEST_F(FaderTest, ProjectRoundTripKeepsTheValueStill) {
    FADER* f = fader();
    f->zoom = 0.0f;
    f->cursor = FADER_RELATIVE;
    write(f, "x", 0.7f);
    step(2);
    dstring text;
    rt->WriteProject(text);
    rt->Reset();
    apply(text.c_str());
    SCOPE* s = rt->RootObject()->scope.FindScope("F");
    ASSERT_NE(s, nullptr);
    FADER* back = reinterpret_cast<FADER*>(s->user);
    EXPECT_EQ(back->zoom, 1.0f);  // 0 is below the range: it reads back as 1
    EXPECT_EQ(back->cursor, FADER_RELATIVE);
    step(20);
    EXPECT_NEAR(x(back), 0.7f, 1e-6f);  // loaded values stay put, no glide
}

}  // namespace
