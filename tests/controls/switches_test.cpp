// Switches through the surface harness: presses and strokes in, `x` and the
// band images read back.
#include <gtest/gtest.h>

#include <string>

#include <vector>

#include "controls/switches.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "support/surface_harness.h"

namespace {

// Which bitmap each sliced draw used.
std::vector<PIXMAP*> g_sliced_images;
// Takes the place of the renderer's sliced draw: it paints nothing and keeps just the bitmap
// pointer, in call order. A plain function pointer carries no state, hence the list at namespace
// scope.
void keep_sliced(int, int, PIXMAP* b, int, int, COLOR, int) { g_sliced_images.push_back(b); }

class SwitchesTest : public SurfaceTest {
protected:
    // The grid is written straight into the fields after creation, so the change notice has to
    // follow before a frame is run; sx, sy and xs then read the same two fields.
    SWITCHES* switches(int column, int row, int w = 200, int h = 50) {
        SWITCHES* s = static_cast<SWITCHES*>(create("Switches", "S", 100, 100, w, h));
        EXPECT_NE(s, nullptr);
        s->column = column;
        s->row = row;
        window_send_message(s, NOTIFY_OBJECT_CHANGED);
        step();
        return s;
    }
    // Five pixels inside the left edge of switch i. Multiplying before dividing keeps uneven
    // widths in place: i = 2 of 4 columns at 200 wide gives 2 * 200 / 4 + 5 = 105.
    int sx(SWITCHES* s, int i) { return s->abs_x + (i % s->column) * s->rect.width / s->column + 5; }
    int sy(SWITCHES* s, int i) { return s->abs_y + (i / s->column) * s->rect.height / s->row + 5; }
    // Row by row, the order in which sx and sy number the switches.
    std::vector<float> xs(SWITCHES* s) {
        std::vector<float> out;
        for (int i = 0; i < s->column * s->row; i++)
            out.push_back(value(s, "x", i));
        return out;
    }
    // A frame runs while the finger is down and another after it lifts, so press and release are
    // never handled in the same one.
    void tap(SWITCHES* s, int i) {
        Finger f(sx(s, i), sy(s, i));
        step();
        f.lift();
        step();
    }
};

TEST_F(SwitchesTest, PressTogglesReleaseDoesNot) {
    SWITCHES* s = switches(1, 1, 50, 50);
    Finger f(cx(s), cy(s));
    step();
    EXPECT_EQ(value(s, "x"), 1.0f);
    f.move(cx(s) + 3, cy(s) + 3);  // moving without paint changes nothing
    f.lift();
    step();
    EXPECT_EQ(value(s, "x"), 1.0f);
    f.press();
    step();
    EXPECT_EQ(value(s, "x"), 0.0f);
}

TEST_F(SwitchesTest, RadioSelectsOne) {
    SWITCHES* s = switches(4, 1);
    s->radio = 1;
    tap(s, 0);
    tap(s, 2);
    EXPECT_EQ(xs(s), (std::vector<float>{0, 0, 1, 0}));
    // Tapping the selected switch again leaves it on, where a plain switch would toggle off.
    tap(s, 2);
    EXPECT_EQ(xs(s), (std::vector<float>{0, 0, 1, 0}));
}

TEST_F(SwitchesTest, PaintStrokeFollowsTheFirstPress) {
    SWITCHES* s = switches(5, 1, 250, 50);
    s->paint = 1;
    // From an off switch: every crossed switch turns on.
    Finger f(sx(s, 0), sy(s, 0));
    for (int i = 1; i < 4; i++)
        f.move(sx(s, i), sy(s, i));
    step();
    EXPECT_EQ(xs(s), (std::vector<float>{1, 1, 1, 1, 0}));
    // A second finger during the stroke takes the stroke's value.
    {
        Finger second(sx(s, 4), sy(s, 4));
        step();
        EXPECT_EQ(value(s, "x", 4), 1.0f);
        second.lift();
    }
    f.lift();
    step();
    // From an on switch: the crossed ones turn off.
    f.move(sx(s, 1), sy(s, 1));
    // Switch 1 is still on from the first stroke, so this stroke's value is off: 1, 2 and 3 clear,
    // while 0 and 4 are not crossed and stay on.
    f.press();
    f.move(sx(s, 2), sy(s, 2));
    f.move(sx(s, 3), sy(s, 3));
    step();
    EXPECT_EQ(xs(s), (std::vector<float>{1, 0, 0, 0, 1}));
}

TEST_F(SwitchesTest, CaptureOffLetsAFingerSlideIn) {
    SWITCHES* s = switches(2, 1);
    s->capture = 0;
    // Lands 20 pixels left of the control. The next move jumps straight into switch 1, so switch 0
    // is never crossed and stays off.
    Finger f(s->abs_x - 20, sy(s, 1));
    step();
    f.move(sx(s, 1), sy(s, 1));
    step();
    EXPECT_EQ(xs(s), (std::vector<float>{0, 1}));
}

TEST_F(SwitchesTest, PressInTheNameLineDoesNothing) {
    SWITCHES* s = switches(1, 1, 50, 60);
    s->label = 1;
    window_send_message(s, NOTIFY_OBJECT_CHANGED);
    Finger f(cx(s), s->abs_y + 1);
    step();
    EXPECT_EQ(value(s, "x"), 0.0f);
}

TEST_F(SwitchesTest, BottomCornerFollowsCellParity) {
    RENDERER saved = g_renderer;
    g_renderer.draw_bitmap_sliced = keep_sliced;
    ResourceRecord* odd = resource_get_bitmap("object/switch_lowerleft_1");
    ResourceRecord* even = resource_get_bitmap("object/switch_lowerleft_0");
    // Three rows make cells of 75 / 3 = 25 pixels, odd, and 72 / 3 = 24, even; each height expects
    // its own bitmap.
    struct Case {
        int height;
        PIXMAP* bottom;
    } cases[] = {{75, odd->bitmap()}, {72, even->bitmap()}};
    for (const Case& c : cases) {
        SWITCHES* s = switches(3, 3, 75, c.height);
        ASSERT_EQ(s->rect.height, c.height);
        // Creating the control ran a frame, so draws from before this point must not be counted.
        g_sliced_images.clear();
        window_invalidate(s);
        frame(0, 1);
        ASSERT_EQ(g_sliced_images.size(), 27u);  // top, middle and bottom band of 9 cells
        // Bands are drawn one after another across all the cells, not cell by cell, which puts the
        // nine bottom pieces at 18 to 26.
        for (size_t i = 18; i < 27; i++)
            EXPECT_EQ(g_sliced_images[i], c.bottom) << c.height;
        window_destroy(s);
    }
    g_renderer.draw_bitmap_sliced = saved.draw_bitmap_sliced;
    resource_release(odd);
    resource_release(even);
}

TEST_F(SwitchesTest, OutsideValuesShowAtOnce) {
    SWITCHES* s = switches(1, 1, 50, 50);
    renderer->clear();
    write(s, "x", 1.0f);
    step();
    // Bit 0 of the first word stands for switch 0; a single frame after the write is enough to set
    // it.
    EXPECT_EQ(s->on_set[0] & 1u, 1u);
    EXPECT_EQ(value(s, "x"), 1.0f);
}

TEST_F(SwitchesTest, ProjectRoundTrip) {
    SWITCHES* s = switches(4, 2);
    s->radio = 1;
    s->paint = 1;
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    // From here on s is stale; the second text comes from the objects rebuilt out of the first.
    apply(first.c_str());
    step();
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
}

// The states come back whole even when the project is written again before
// the first frame (open, then save at once).
TEST_F(SwitchesTest, StatesSurviveASaveBeforeTheFirstFrame) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Switches\" text=\"S\" x=\"0\" y=\"0\" "
        "width=\"200\" height=\"50\" column=\"4\" row=\"1\"><PARAM name=\"x=\" value=\"1,0,1,1\"/></WINDOW></WINDOW>");
    dstring text;
    rt->WriteProject(text);
    // Values are written with six decimals, so the short list read in comes back in this longer
    // form.
    EXPECT_NE(std::string(text.c_str()).find("value=\"1.000000,0.000000,1.000000,1.000000\""), std::string::npos);
}

}  // namespace
