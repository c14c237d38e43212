// CustomButton through the surface harness: presses in, `x` and the
// pictogram draws read back.
#include <gtest/gtest.h>

#include <vector>

#include "controls/custombutton.h"
#include "platform/render/renderer.h"
#include "support/surface_harness.h"

namespace {

// One recorded stretched draw: position in root coordinates, size and flags as passed, and the
// image pointer, which tests compare with custombutton_image().
struct Stretched {
    int x, y, w, h, flags;
    PIXMAP* image;
};
// File-level because the renderer slot takes a plain function, which cannot reach the fixture;
// drawn() empties it before each frame.
std::vector<Stretched> g_stretched;
// Stands in for the renderer's stretched draw and only records. Adding the current origin turns
// local positions into root ones, so a test can subtract abs_x and abs_y.
void keep_stretched(int x, int y, PIXMAP* b, int w, int h, COLOR, int flags) {
    g_stretched.push_back({x + g_renderer.origin_x, y + g_renderer.origin_y, w, h, flags, b});
}

class CustomButtonTest : public SurfaceTest {
protected:
    // The recorder goes in after the base set-up, so the saved pointer is the one in force at that
    // point; TearDown puts it back before the base tears down.
    void SetUp() override {
        SurfaceTest::SetUp();
        saved_stretched_ = g_renderer.draw_bitmap_stretched;
        g_renderer.draw_bitmap_stretched = keep_stretched;
    }
    void TearDown() override {
        g_renderer.draw_bitmap_stretched = saved_stretched_;
        SurfaceTest::TearDown();
    }
    CUSTOMBUTTON* button(int w = 100, int h = 100, int behavior = BUTTON_SWITCH) {
        CUSTOMBUTTON* b = static_cast<CUSTOMBUTTON*>(create("CustomButton", "B", 100, 100, w, h));
        EXPECT_NE(b, nullptr);
        b->behavior = behavior;
        step();
        return b;
    }
    // Forces a repaint and returns a copy of that frame's stretched draws, so a later call does
    // not change an earlier result.
    std::vector<Stretched> drawn(CUSTOMBUTTON* b) {
        g_stretched.clear();
        window_invalidate(b);
        frame(0, 1);
        return g_stretched;
    }

private:
    decltype(RENDERER::draw_bitmap_stretched) saved_stretched_ = nullptr;
};

// The press toggles x and the lift leaves it alone. While the first finger holds the button, a
// second one neither toggles it nor is claimed: its user stays 0.
TEST_F(CustomButtonTest, SwitchTogglesOnPressAndIgnoresASecondFinger) {
    CUSTOMBUTTON* b = button();
    Finger a(cx(b), cy(b));
    step();
    EXPECT_EQ(value(b, "x"), 1.0f);
    {
        Finger second(cx(b) + 10, cy(b));
        step();
        EXPECT_EQ(value(b, "x"), 1.0f);
        EXPECT_EQ(second.user(), 0u);
    }
    a.lift();
    step();
    EXPECT_EQ(value(b, "x"), 1.0f);
    a.press();
    step();
    EXPECT_EQ(value(b, "x"), 0.0f);
    // A quick second press goes unanswered by the button.
    a.lift();
    step();
    EXPECT_EQ(custombutton_message(b, MSG_POINTER_DOWN_QUICK, reinterpret_cast<intptr_t>(a.record()), 5, 5), 0);
    EXPECT_EQ(value(b, "x"), 0.0f);
}

// In pad mode x is 1 only while the captured finger is over the button. At 300 on a button 100
// wide it drops to 0, and sliding back restores 1 without a new press.
TEST_F(CustomButtonTest, PadFollowsTheCapturedFinger) {
    CUSTOMBUTTON* b = button(100, 100, BUTTON_PAD);
    Finger f(cx(b), cy(b));
    step();
    EXPECT_EQ(value(b, "x"), 1.0f);
    f.move(b->abs_x + 300, cy(b));
    step();
    EXPECT_EQ(value(b, "x"), 0.0f);
    f.move(cx(b), cy(b));
    step();
    EXPECT_EQ(value(b, "x"), 1.0f);
    f.lift();
    step();
    EXPECT_EQ(value(b, "x"), 0.0f);
}

// Here s is the shorter side less 20, and the pictogram is centred. A 78 px button gives s = 58
// and size 42, which is s - 16, placed at (78 - 42) / 2 = 18. The size stays within 32 to 64.
TEST_F(CustomButtonTest, PictogramSizeBetweenItsTwoImages) {
    struct Case {
        int w, h;
        bool large;
        int x, y, size;
    } cases[] = {
        {100, 60, false, 34, 14, 32},     // s = 40: the 32 px image at its size
        {100, 100, true, 18, 18, 64},     // s = 80: the 64 px image at 64
        {78, 78, true, 18, 18, 32 + 10},  // s = 58: between
        {200, 200, true, 68, 68, 64},     // above 80: own size
    };
    for (const Case& c : cases) {
        CUSTOMBUTTON* b = button(c.w, c.h);
        b->bitmap[0] = 31;
        auto d = drawn(b);
        ASSERT_EQ(d.size(), 1u) << c.w;
        EXPECT_EQ(d[0].image, custombutton_image(31, c.large)) << c.w;
        EXPECT_EQ(d[0].x - b->abs_x, c.x) << c.w;
        EXPECT_EQ(d[0].y - b->abs_y, c.y) << c.w;
        EXPECT_EQ(d[0].w, c.size) << c.w;
        EXPECT_EQ(d[0].h, c.size) << c.w;
        window_destroy(b);
    }
}

TEST_F(CustomButtonTest, ShapesMirrorTheirPictograms) {
    CUSTOMBUTTON* b = button();
    // Shape 5 must draw the image of shape 6 with flip flag 1; 41 draws its own image unflipped.
    struct Case {
        int shape, same_as, flip;
    } cases[] = {{5, 6, 1}, {8, 7, 2}, {20, 19, 2}, {34, 33, 1}, {41, 41, 0}};
    for (const Case& c : cases) {
        b->bitmap[0] = c.shape;
        auto d = drawn(b);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].image, custombutton_image(c.same_as, true)) << c.shape;
        EXPECT_EQ(d[0].flags, c.flip | BITMAP_LINEAR) << c.shape;
    }
    // The on state has its own shape; text and out-of-range shapes draw no pictogram.
    b->bitmap[0] = 0;
    EXPECT_TRUE(drawn(b).empty());
    b->bitmap[0] = 42;
    EXPECT_TRUE(drawn(b).empty());
    b->bitmap[1] = 13;
    // bitmap[0] still holds the undrawable 42, so a single draw here can only come from bitmap[1],
    // the on state's shape.
    write(b, "x", 1.0f);
    step();
    auto d = drawn(b);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].image, custombutton_image(13, true));
}

TEST_F(CustomButtonTest, MinimumSizeAndRoundTrip) {
    CUSTOMBUTTON* b = button(20, 30);
    EXPECT_EQ(b->rect.width, 48);
    EXPECT_EQ(b->rect.height, 48);
    b->bitmap[0] = 5;
    b->bitmap[1] = 99;  // clamped when read back
    b->label_on.assign_cstr("On air");
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    SCOPE* s = rt->RootObject()->scope.FindScope("B");
    ASSERT_NE(s, nullptr);
    CUSTOMBUTTON* back = reinterpret_cast<CUSTOMBUTTON*>(s->user);
    EXPECT_EQ(back->bitmap[1], kButtonShapes);
    EXPECT_STREQ(back->label_on.c_str(), "On air");
    // The comparison starts from the second save because the first was written while the shape was
    // still 99; once clamped, saving and loading must change nothing more.
    dstring second, third;
    rt->WriteProject(second);
    rt->Reset();
    apply(second.c_str());
    rt->WriteProject(third);
    EXPECT_STREQ(second.c_str(), third.c_str());
}

}  // namespace
