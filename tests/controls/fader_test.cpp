// The Fader through the surface harness: fingers in, frames stepped, the
// outputs read back.
#include <gtest/gtest.h>

#include "controls/fader.h"
#include "support/surface_harness.h"

namespace {

class FaderTest : public SurfaceTest {
protected:
    FADER* fader(int x = 100, int y = 100, int w = 60, int h = 300, const char* name = "F") {
        return static_cast<FADER*>(create("Fader", name, x, y, w, h));
    }
    // Root y of a value on a vertical fader's track.
    int y_of(FADER* f, float v) {
        FaderGeometry g = fader_geometry(f);
        return f->abs_y + f->rect.height - fader_skin().bottom - int(v * float(g.length) + 0.5f);
    }
};

TEST_F(FaderTest, NoPhysicsFollowsTheFinger) {
    FADER* f = fader();
    ASSERT_NE(f, nullptr);
    f->physic = PHYSIC_NONE;
    Finger finger(cx(f), y_of(f, 0.5f));
    step();
    EXPECT_NEAR(value(f, "x"), 0.5f, 0.01f);
    EXPECT_EQ(value(f, "z"), 1.0f);
    finger.move(cx(f), f->abs_y - 50);
    step();
    EXPECT_EQ(value(f, "x"), 1.0f);
    finger.lift();
    step();
    EXPECT_EQ(value(f, "z"), 0.0f);
}

}  // namespace
