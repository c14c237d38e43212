// Where the main window opens: a first start fills the first monitor's work
// area, a remembered rectangle is brought whole onto the work area of its
// monitor, at 1x and 2x, with panels, two monitors and a monitor that is gone.
#include <gtest/gtest.h>

#include <vector>

#include "editor/window_placement.h"
#include "foundation/os/sysinfo.h"

namespace {

struct Placement {
    const char* what;
    std::vector<OS_MONITOR_INFO> monitors;  // device pixels: bounds, then work area
    bool remembered;
    WindowRect stored;
    float scale;
    WindowRect want;
};

// 1920 x 1080 with a 30-pixel panel along the top, and a second screen to
// its right whose work area is the whole screen.
const OS_MONITOR_INFO kPanelled{0, 0, 1920, 1080, 0, 30, 1920, 1050};
const OS_MONITOR_INFO kBare{0, 0, 1920, 1080, 0, 0, 1920, 1080};
const OS_MONITOR_INFO kRight{1920, 0, 1280, 1024, 1920, 0, 1280, 1024};

class WindowPlacementTest : public ::testing::Test {
protected:
    void TearDown() override { monitors_set_virtual(nullptr, 0); }
};

TEST_F(WindowPlacementTest, FitsTheWorkAreaOfItsMonitor) {
    const Placement cases[] = {
        {"first start: the whole work area", {kBare}, false, {}, 1.0f, {0, 0, 1920, 1080}},
        {"first start under a panel", {kPanelled}, false, {}, 1.0f, {0, 30, 1920, 1050}},
        // At 192 dpi a toolkit unit is two pixels: never 2000 x 1480 pixels
        // on a 1080-pixel screen.
        {"first start at 2x", {kBare}, false, {}, 2.0f, {0, 0, 960, 540}},
        {"first start at 2x under a panel", {kPanelled}, false, {}, 2.0f, {0, 15, 960, 525}},
        {"first start at 1.5x, odd work area",
         {{0, 0, 1366, 768, 0, 25, 1366, 743}},
         false,
         {},
         1.5f,
         {0, 17, 910, 495}},
        {"first start on the first monitor of two", {kPanelled, kRight}, false, {}, 1.0f, {0, 30, 1920, 1050}},
        {"remembered and on screen: kept", {kPanelled}, true, {100, 80, 1000, 740}, 1.0f, {100, 80, 1000, 740}},
        {"remembered under the panel: moved below it",
         {kPanelled},
         true,
         {100, 0, 1000, 740},
         1.0f,
         {100, 30, 1000, 740}},
        {"remembered past the right edge: moved in",
         {kBare},
         true,
         {1500, 500, 1000, 740},
         1.0f,
         {920, 340, 1000, 740}},
        {"remembered larger than the screen: cut to it",
         {kPanelled},
         true,
         {-50, -50, 2500, 1400},
         1.0f,
         {0, 30, 1920, 1050}},
        {"remembered from a 1x run, now at 2x", {kBare}, true, {0, 0, 1920, 1080}, 2.0f, {0, 0, 960, 540}},
        {"remembered on the second monitor: stays there",
         {kBare, kRight},
         true,
         {2000, 100, 1000, 740},
         1.0f,
         {2000, 100, 1000, 740}},
        {"the second monitor is gone", {kBare}, true, {2000, 100, 1000, 740}, 1.0f, {920, 100, 1000, 740}},
        {"far away, left and above", {kBare, kRight}, true, {-90000, -90000, 800, 600}, 1.0f, {0, 0, 800, 600}},
        {"far away, right and below", {kBare, kRight}, true, {50000, 60000, 90000, 90000}, 1.0f, {1920, 0, 1280, 1024}},
        {"a damaged size: a first start", {kPanelled}, true, {10, 10, 0, -5}, 1.0f, {0, 30, 1920, 1050}},
        {"no monitor at all: the rectangle as it is", {}, true, {5, 6, 700, 500}, 1.0f, {5, 6, 700, 500}},
    };
    for (const Placement& c : cases) {
        // An empty virtual list means the default monitor: a platform that
        // reports none is a hook that finds none.
        if (c.monitors.empty())
            monitors_set_hook([](OS_MONITOR_INFO*, int) { return 0; });
        else
            monitors_set_virtual(c.monitors.data(), int(c.monitors.size()));
        const int32_t stored[4] = {c.stored.x, c.stored.y, c.stored.width, c.stored.height};
        WindowRect got = main_window_rect(c.remembered ? stored : nullptr, c.scale);
        monitors_set_hook(nullptr);
        EXPECT_EQ(got.x, c.want.x) << c.what;
        EXPECT_EQ(got.y, c.want.y) << c.what;
        EXPECT_EQ(got.width, c.want.width) << c.what;
        EXPECT_EQ(got.height, c.want.height) << c.what;
    }
}

}  // namespace
