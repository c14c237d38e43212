// The Knob's dial through the OpenGL renderer (EGL, Mesa), against the stored
// look the software test checks too: the lit arc and the dead zone are cut
// with stencil masks.
#include <gtest/gtest.h>

#include "controls/knob.h"
#include "controls/knob_pixels.h"
#include "platform/gl/gl_fixture.h"

namespace {

class KnobGlTest : public GlFixture {};

TEST_F(KnobGlTest, DialMatchesTheStoredLook) {
    ASSERT_TRUE(open(kKnobPixelSize, kKnobPixelSize));
    begin();
    g_renderer.clear_rect(0, 0, kKnobPixelSize, kKnobPixelSize, 0);
    KnobImages* images = knob_images_acquire(kKnobPixelSize);
    ASSERT_NE(images, nullptr);
    KnobPolygons polygons;
    knob_polygons(kKnobPixelSize, KNOB_STANDARD, kKnobPixelValue, &polygons);
    knob_paint(images, polygons, 0, KNOB_STANDARD, kKnobPixelValue, COLOR(kKindSecondColour), COLOR(kKindColour));
    std::vector<uint32_t> px = pixels(0, 0, kKnobPixelSize, kKnobPixelSize);
    for (const KnobPixel& p : kKnobPixels) {
        uint32_t got = px[size_t(p.y) * kKnobPixelSize + size_t(p.x)];
        EXPECT_TRUE(knob_pixel_near(got, p.rgb)) << p.x << "," << p.y << ": " << std::hex << got;
    }
    knob_images_release(images);
}

}  // namespace
