// Monitors, desktop rectangle, host name and the network-interface record.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/os/sysinfo.h"

namespace {

class OsMonitors : public ::testing::Test {
protected:
    // The monitor list and the hook outlive a test, so both are reset here. The desktop is
    // computed last, so that it no longer reflects the test's monitors.
    void TearDown() override {
        monitors_set_virtual(nullptr, 0);
        monitors_set_hook(nullptr);
        display_desktop_init();
    }
    // Follows the chain from the first monitor until null and returns the rectangles in that
    // order. They are work areas, not full monitor areas, as EnumerationAndNearest checks.
    static std::vector<OS_RECT> walk() {
        std::vector<OS_RECT> out;
        for (os_monitor m = os_monitor_first(); m; m = os_monitor_next(m)) {
            OS_RECT r{};
            EXPECT_EQ(os_monitor_rect(m, &r.x, &r.y, &r.width, &r.height), 1);
            out.push_back(r);
        }
        return out;
    }
};

bool same(const OS_RECT& a, const OS_RECT& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST_F(OsMonitors, DesktopIsTheUnionOfWorkAreasAndTheOrigin) {
    struct Case {
        const char* what;
        // Each entry gives the full area as x, y, width, height, then the work area in the same
        // order.
        std::vector<OS_MONITOR_INFO> monitors;
        OS_RECT desktop;
    };
    // In the first row the work areas reach from x -1280 to 1920, so 3200 wide, and down to the
    // lower of 1040 and 984. In the second the work area starts at 60, but the origin pulls the
    // left edge to 0. In the third y runs from -768 to 600, so 1368 high.
    const Case cases[] = {
        {"second monitor left of the primary",
         {{0, 0, 1920, 1080, 0, 0, 1920, 1040}, {-1280, 0, 1280, 1024, -1280, 0, 1280, 984}},
         {-1280, 0, 3200, 1040}},
        {"task bar on the left", {{0, 0, 1920, 1080, 60, 0, 1860, 1080}}, {0, 0, 1920, 1080}},
        {"monitor above",
         {{0, 0, 800, 600, 0, 0, 800, 600}, {0, -768, 1024, 768, 0, -768, 1024, 768}},
         {0, -768, 1024, 1368}},
    };
    for (const Case& c : cases) {
        monitors_set_virtual(c.monitors.data(), static_cast<int>(c.monitors.size()));
        // The rectangle is computed here and only read afterwards, so this must follow each change
        // of the monitors.
        display_desktop_init();
        OS_RECT r{};
        EXPECT_EQ(display_desktop_rect(&r), &r);
        EXPECT_TRUE(same(r, c.desktop)) << c.what << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_EQ(display_desktop_x(), c.desktop.x);
        EXPECT_EQ(display_desktop_width(), c.desktop.width);
    }
}

TEST_F(OsMonitors, EnumerationAndNearest) {
    const std::vector<OS_MONITOR_INFO> mons = {{0, 0, 1920, 1080, 0, 0, 1920, 1040},
                                               {1920, 0, 1280, 1024, 1920, 30, 1280, 994}};
    monitors_set_virtual(mons.data(), 2);
    const auto areas = walk();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_TRUE(same(areas[1], OS_RECT{1920, 30, 1280, 994}));
    os_monitor last = os_monitor_next(os_monitor_first());
    EXPECT_EQ(os_monitor_next(last), nullptr);
    EXPECT_EQ(os_monitor_next(nullptr), nullptr);
    // An arbitrary value to show that a failed call leaves its outputs alone.
    int untouched = 77;
    EXPECT_EQ(os_monitor_rect(nullptr, &untouched, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(untouched, 77);

    struct Case {
        OS_RECT window;
        OS_RECT full;
        OS_RECT work;
    };
    // The second window spans x 1800 to 2200: 120 pixels lie on the first monitor and 280 on the
    // second, so the second wins although the left edge is on the first.
    const Case cases[] = {
        {{100, 100, 200, 200}, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
        {{1800, 0, 400, 300}, {1920, 0, 1280, 1024}, {1920, 30, 1280, 994}},  // most of it on the second
        {{5000, 50, 10, 10}, {1920, 0, 1280, 1024}, {1920, 30, 1280, 994}},   // off-screen: the closest
        {{-900, 2000, 10, 10}, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
    };
    for (const Case& c : cases) {
        OS_RECT full{}, work{};
        display_monitor_rect(c.window.x, c.window.y, c.window.width, c.window.height, &full);
        display_work_area(c.window.x, c.window.y, c.window.width, c.window.height, &work);
        EXPECT_TRUE(same(full, c.full)) << c.window.x;
        EXPECT_TRUE(same(work, c.work)) << c.window.x;
    }
}

// Kept outside the fixture because the hook is a plain function without a context argument.
std::vector<OS_MONITOR_INFO> g_platform;
// Writes at most `max` entries and returns the number written, not the number available.
int platform_enum(OS_MONITOR_INFO* out, int max) {
    int n = 0;
    for (const auto& m : g_platform)
        if (n < max)
            out[n++] = m;
    return n;
}

TEST_F(OsMonitors, PlatformHook) {
    monitors_set_hook(&platform_enum);
    g_platform.clear();
    EXPECT_EQ(os_monitor_first(), nullptr);
    int x = 5;
    os_monitor_rect_near(0, 0, 10, 10, &x, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, 5);  // no monitor: untouched
    // Changed without setting the hook again: the next walk must ask the hook and find the new
    // monitor.
    g_platform = {{0, 0, 3840, 2160, 0, 0, 3840, 2100}};
    EXPECT_EQ(walk().size(), 1u);
}

class OsNetwork : public ::testing::Test {
protected:
    void TearDown() override {
        // The count is -1 because 0 would install an empty list, as SystemAddressesPutLoopbackLast
        // does. -1 returns to the system's addresses.
        net_set_local_addresses(nullptr, -1);
        net_set_host_name(nullptr);
    }
};

TEST_F(OsNetwork, InterfaceRecordFromTheIndexedAddress) {
    const uint32_t list[] = {0xC0A80114u /*192.168.1.20*/, 0x0A000205u /*10.0.2.5*/};
    net_set_local_addresses(list, 2);
    EXPECT_EQ(net_local_address_count(), 2);
    struct Case {
        int index;
        int result;
        uint32_t address, gateway;
    };
    const Case cases[] = {{0, 1, 0xC0A80114u, 0xC0A80101u}, {1, 1, 0x0A000205u, 0x0A000201u}};
    for (const Case& c : cases) {
        NET_SETTINGS rec{};
        ASSERT_EQ(net_interface_info(c.index, &rec), c.result);
        EXPECT_EQ(rec.address, c.address);
        EXPECT_EQ(rec.mask, 0xFFFFFF00u);
        EXPECT_EQ(rec.gateway, c.gateway);
        EXPECT_EQ(rec.link[0], 1);
        EXPECT_EQ(rec.link[1], 100);
        EXPECT_EQ(rec.link[2], 1);
        EXPECT_EQ(rec.minus_one, -1);
        EXPECT_EQ(rec.mac_high, 0x001F2021u);
        EXPECT_EQ(rec.mac_low, 0x1234);
        EXPECT_TRUE(rec.name.empty());
    }
    NET_SETTINGS before{};
    net_interface_info(0, &before);
    // One below the range, one just past the two addresses and one far outside; each must leave
    // the record as it was.
    for (int bad : {-1, 2, 99}) {
        NET_SETTINGS rec = before;
        EXPECT_EQ(net_interface_info(bad, &rec), 0) << bad;
        EXPECT_EQ(rec.address, before.address);
    }
    // With the address-from-host flag cleared the address words stay.
    NET_SETTINGS manual = before;
    manual.address_from_host = 0;
    manual.address = 0x01020304u;
    EXPECT_EQ(net_settings_set(-1, &manual), 0);
    EXPECT_EQ(net_settings_set(0, &manual), 1);
    NET_SETTINGS rec{};
    // Stored through index 0 but read through index 1: the manual address applies to both.
    ASSERT_EQ(net_interface_info(1, &rec), 1);
    EXPECT_EQ(rec.address, 0x01020304u);
    // TearDown does not reset these settings, so the flag is switched back here for later tests.
    manual.address_from_host = 1;
    net_settings_set(0, &manual);
}

TEST_F(OsNetwork, SystemAddressesPutLoopbackLast) {
    const int n = net_local_address_count();
    ASSERT_GE(n, 1);  // every host has 127.0.0.1
    bool seen_loopback = false;
    for (int i = 0; i < n; ++i) {
        // The high byte holds the first octet, and all of 127.x.x.x counts as loopback.
        const bool loop = (net_local_address(i) >> 24) == 127;
        EXPECT_FALSE(seen_loopback && !loop) << "non-loopback address after loopback";
        seen_loopback |= loop;
    }
    EXPECT_EQ(net_local_address(n), 0u);
    // A count of 0 means a host without addresses, so even index 0 is refused below.
    net_set_local_addresses(nullptr, 0);
    EXPECT_EQ(net_local_address_count(), 0);
    EXPECT_EQ(net_interface_info(0, nullptr), 0);
}

TEST_F(OsNetwork, HostName) {
    cstring<256> name;
    EXPECT_TRUE(net_host_name(name));
    EXPECT_FALSE(name.empty());
    // A set name takes precedence over the system's until TearDown removes it.
    net_set_host_name("studio-pc");
    EXPECT_TRUE(net_host_name(name));
    EXPECT_STREQ(name.c_str(), "studio-pc");
}

}  // namespace
