// The canvas engine on the OpenGL back end: its three shader programs build,
// gradients run through the 1024-texel ramp, and shadows take the two blur
// passes. Skips where EGL cannot start.
#include <gtest/gtest.h>

#include <vector>

#include "../../platform/gl/gl_fixture.h"
#include "controls/canvas.h"

namespace {

class CanvasGl : public GlFixture {
protected:
    CANVAS* c = nullptr;

    void SetUp() override {
        GlFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before anything touches OpenGL.
        if (IsSkipped())
            return;
        ASSERT_TRUE(open(64, 32));
        begin();
        canvas_programs_create();
        // The canvas is built by hand and not by the window system, so its size, paths and targets
        // have to be filled in here before a command can run.
        c = new CANVAS();
        c->rect.width = 64;
        c->rect.height = 32;
        c->current_path = new CanvasPath(&c->polyline_pool);
        c->scratch_path = new CanvasPath(&c->polyline_pool);
        c->ResizeTargets(64, 32);
    }
    // This also runs after a skipped SetUp, where c is still null and the delete does nothing. The
    // canvas and the programs go before the base TearDown, in the reverse of the order they were
    // made.
    void TearDown() override {
        delete c;
        canvas_programs_free();
        GlFixture::TearDown();
    }
    // Commands are executed with in_redraw set, as during a redraw, and the flag is dropped again
    // afterwards.
    void exec(CanvasCommand& cmd) {
        c->in_redraw = 1;
        CANVAS::Execute(c, cmd);
        c->in_redraw = 0;
    }
    // Runs the commands into the target, then shows it on a black window.
    std::vector<uint32_t> picture(const std::vector<CanvasCommand*>& commands) {
        g_renderer.target_begin(c->target);
        // Only the target's pixels are cleared. The canvas object is not reset, so the gradient
        // and other state left by one picture are still there for the next.
        g_renderer.clear_rect(0, 0, 64, 32, COLOR_TRANSPARENT);
        for (CanvasCommand* k : commands)
            exec(*k);
        g_renderer.target_end(c->target);
        const float identity[6] = {1, 0, 0, 0, 1, 0};
        // The commands may have left a transform behind, so it is set back to identity to show the
        // target pixel for pixel.
        g_renderer.set_transform(identity);
        fill(0x20000000);
        g_renderer.draw_bitmap(0, 0, c->target, 0, 0);
        return pixels(0, 0, 64, 32);
    }
};

// A linear gradient takes x1, y1, x2, y2 in g; a radial one takes x1, y1, r1, x2, y2, r2. The
// length is not checked, so g must hold 4 or 6 numbers to match the kind. Stop colours are alpha
// first, which makes the stops opaque red at 0 and opaque blue at 1.
CanvasCommand gradient(int kind, std::vector<float> g) {
    CanvasCommand k;
    k.op = CanvasCommand::FILL_GRADIENT;
    k.gradient.kind = kind;
    k.gradient.x1 = g[0], k.gradient.y1 = g[1];
    if (kind == GRADIENT_LINEAR) {
        k.gradient.x2 = g[2], k.gradient.y2 = g[3];
    } else {
        k.gradient.r1 = g[2], k.gradient.x2 = g[3], k.gradient.y2 = g[4], k.gradient.r2 = g[5];
    }
    k.gradient.AddColorStop(0, {1, 1, 0, 0});
    k.gradient.AddColorStop(1, {1, 0, 0, 1});
    return k;
}

CanvasCommand fill_rect(float x, float y, float w, float h) {
    CanvasCommand k;
    k.op = CanvasCommand::FILL_RECT;
    k.rx = x, k.ry = y, k.rw = w, k.rh = h;
    return k;
}

uint32_t red(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t blue(uint32_t p) { return p & 0xFF; }

TEST_F(CanvasGl, ProgramsBuildAndTheRampIsUsed) {
    CanvasClassState& k = canvas_class_state();
    ASSERT_NE(k.linear, nullptr);
    ASSERT_NE(k.radial, nullptr);
    ASSERT_NE(k.blur, nullptr);
    EXPECT_NE(c->gradient_ramp, nullptr);
    EXPECT_EQ(c->gradient_image, nullptr);
}

TEST_F(CanvasGl, LinearRedToBlueHoldsBeyondItsEnds) {
    CanvasCommand g = gradient(GRADIENT_LINEAR, {16, 0, 48, 0});
    CanvasCommand r = fill_rect(0, 0, 64, 32);
    std::vector<uint32_t> p = picture({&g, &r});
    // Reads the middle row. Pixel 16 has its centre at offset 0.5 / 32, about 0.016, and pixel 47
    // at about 0.984, so both are nearly pure but not quite, hence the looser limits there.
    auto at = [&](int x) { return p[16 * 64 + x]; };
    EXPECT_GT(red(at(4)), 240u);
    EXPECT_LT(blue(at(4)), 15u);
    EXPECT_GT(red(at(16)), 230u);
    EXPECT_GT(blue(at(47)), 230u);
    EXPECT_GT(blue(at(60)), 240u);
    EXPECT_LT(red(at(60)), 15u);
    // The same gradient under the same transform: no second ramp; a new
    // transform alone: still none.
    int updates = c->gradient_updates;
    picture({&g, &r});
    EXPECT_EQ(c->gradient_updates, updates);
    CanvasCommand t;
    t.op = CanvasCommand::MULTIPLY;
    // The ramp holds colours by offset alone, so a transform changes where they land without
    // needing a new ramp.
    t.matrix = Matrix3::Scale(0.5f, 1);
    picture({&t, &g, &r});
    EXPECT_EQ(c->gradient_updates, updates);
}

// Both gradients have the same stops, so equal pictures mean that offset 0 belongs to the smaller
// circle whichever circle is given first.
TEST_F(CanvasGl, RadialBigFirstPaintsLikeSmallFirst) {
    CanvasCommand small = gradient(GRADIENT_RADIAL, {32, 16, 4, 32, 16, 20});
    CanvasCommand big = gradient(GRADIENT_RADIAL, {32, 16, 20, 32, 16, 4});
    CanvasCommand r = fill_rect(0, 0, 64, 32);
    std::vector<uint32_t> a = picture({&small, &r});
    std::vector<uint32_t> b = picture({&big, &r});
    EXPECT_EQ(a, b);
    EXPECT_GT(red(a[16 * 64 + 32]), 240u);  // inside the small circle: offset 0
}

TEST_F(CanvasGl, ShadowDrawsAnOffsetCopyBehindTheShape) {
    struct Case {
        float blur;
    } cases[] = {{0}, {4}};
    for (const Case& k : cases) {
        CanvasCommand colour;
        colour.op = CanvasCommand::SHADOW_COLOUR;
        colour.colour = {1, 0, 1, 0};
        CanvasCommand offset;
        offset.op = CanvasCommand::SHADOW_OFFSET;
        offset.x = 20;
        offset.y = 0;
        CanvasCommand blur;
        blur.op = CanvasCommand::SHADOW_BLUR;
        blur.number = k.blur;
        // The shape covers x 4 to 16 and its shadow 24 to 36. The samples at 10 and 30 are the
        // centres of the two, and 50 lies 14 pixels past the shadow, beyond the reach of a blur of
        // 4.
        CanvasCommand r = fill_rect(4, 8, 12, 12);
        std::vector<uint32_t> p = picture({&colour, &offset, &blur, &r});
        uint32_t shape = p[14 * 64 + 10], shadow = p[14 * 64 + 30], none = p[14 * 64 + 50];
        EXPECT_GT(red(shape), 240u) << k.blur;            // white shape
        // The shadow's limit is lower than the shape's because blurring a copy only 12 pixels wide
        // may thin its centre.
        EXPECT_GT((shadow >> 8) & 0xFF, 100u) << k.blur;  // green shadow 20 to the right
        EXPECT_LT(red(shadow), 15u) << k.blur;
        EXPECT_LT((none >> 8) & 0xFF, 15u) << k.blur;
    }
}

}  // namespace
