// A frame draws again only what changed, and the window then shows exactly
// what a whole repaint shows: controls on a page through the software device,
// changed one or a few at a time, overlapping, transparent and moved.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/render/soft/soft.h"
#include "support/surface_harness.h"

namespace {

// What the native window holds: every presented rectangle copied in, as the
// host does; the rest keeps what was presented before.
struct Shown {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    long presented = 0;  // pixels copied by the last frames
};
Shown g_shown;

bool keep_presented(NATIVEWINDOW*, const uint32_t* pixels, int width, int height, int pitch, const int* r, int n) {
    if (g_shown.width != width || g_shown.height != height) {
        g_shown.width = width;
        g_shown.height = height;
        g_shown.pixels.assign(size_t(width) * size_t(height), 0xDEADBEEF);
    }
    for (int i = 0; i < n; i++, r += 4) {
        for (int y = r[1]; y < r[1] + r[3]; y++)
            std::memcpy(&g_shown.pixels[size_t(y) * size_t(width) + size_t(r[0])],
                        pixels + size_t(y) * size_t(pitch) + size_t(r[0]), size_t(r[2]) * 4);
        g_shown.presented += long(r[2]) * r[3];
    }
    return true;
}

class RepaintTest : public SurfaceTest {
protected:
    // The window as shown now, and as a whole repaint shows it.
    std::vector<uint32_t> shown() const { return g_shown.pixels; }
    std::vector<uint32_t> whole_repaint() {
        frame(0, 1);
        return g_shown.pixels;
    }
    // Pixels copied to the window by one frame.
    long presented_by_frame() {
        g_shown.presented = 0;
        frame(0);
        return g_shown.presented;
    }
};

TEST_F(RepaintTest, ChangedControlsAloneAreDrawnAndTheWindowMatchesAWholeRepaint) {
    SoftwarePixels soft;
    if (!soft.ready())
        GTEST_SKIP() << "software device unavailable";
    d3d9_set_present_hook(keep_presented);
    g_shown = Shown{};
    std::vector<WINDOW*> faders;
    for (int i = 0; i < 8; i++)
        faders.push_back(create("Fader", ("F" + std::to_string(i)).c_str(), 20 + i * 70, 40, 60, 260));
    // Overlapping: a horizontal fader across three vertical ones, and a
    // transparent knob over its end.
    WINDOW* across = create("Fader", "H", 60, 200, 300, 60);
    WINDOW* knob = create("Knob", "K", 320, 180, 90, 90);
    step(2);
    frame(0, 1);
    const long whole = g_shown.presented;
    ASSERT_GT(whole, 0);

    // One control changes: only its area is drawn and shown.
    write(faders[5], "x", 0.8f);
    step();
    write(faders[1], "x", 0.25f);
    for (int i = 0; i < 3; i++)
        step();  // values settle; each frame draws what moved
    write(faders[1], "x", 0.6f);
    for (WINDOW* w : {faders[1]}) {
        window_invalidate(w);
        long n = presented_by_frame();
        EXPECT_GT(n, 0);
        EXPECT_LE(n, long(w->rect.width) * w->rect.height);
    }
    // Changes under and over other controls, several in one frame, a move.
    write(across, "x", 0.4f);
    write(knob, "x", 0.7f);
    write(faders[2], "x", 1.0f);
    step(3);
    window_move(faders[7], 500, 60);
    write(faders[6], "x", 0.1f);
    step(2);
    window_invalidate(knob);
    window_invalidate(faders[3]);
    frame(0);
    std::vector<uint32_t> incremental = shown();
    std::vector<uint32_t> full = whole_repaint();
    ASSERT_EQ(incremental.size(), full.size());
    size_t differing = 0;
    for (size_t i = 0; i < full.size(); i++)
        differing += incremental[i] != full[i];
    EXPECT_EQ(differing, 0u) << "of " << full.size() << " pixels";
    EXPECT_EQ(std::memcmp(incremental.data(), full.data(), full.size() * 4), 0);
}

}  // namespace
