// The headless native back end: click pairing, presenting, window liveness
// and the clipboard border.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "host/native.h"

namespace {

// Starts and shuts down the headless back end around each test, so that windows, queued events and
// settings are set up anew by the test that needs them.
class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
        // Fixed here because the pairing rows below are worked out for 500 ms and a box of 4.
        host_set_double_click(500, 4);
    }
    void TearDown() override { host_native_shutdown(); }
    // Empties the queue without waiting, so each call returns just what has come in since the last
    // one.
    std::vector<HostEvent> drain() {
        std::vector<HostEvent> v;
        HostEvent e;
        while (host_event_poll(&e))
            v.push_back(e);
        return v;
    }
    // The drain drops whatever is queued, not just this window's focus events, so create windows
    // before posting the events under test.
    HostWindow* window(int w, int h) {
        HostWindowDesc d;
        d.width = w;
        d.height = h;
        HostWindow* win = host_window_create(d);
        drain();  // focus events
        return win;
    }
};

TEST_F(Headless, DoubleClickPairing) {
    HostWindow* a = window(10, 10);
    HostWindow* b = window(10, 10);
    struct Press {
        int button;
        HostWindow* win;
        int x, y;
        // Unsigned, so a difference taken across the wrap stays right: 0x10 - 0xFFFFFF00 is 0x110,
        // or 272 ms, which is within the limit.
        uint32_t t;
    };
    const int D = HOST_EVENT_BUTTON_DOWN, K = HOST_EVENT_BUTTON_DBLCLK;
    // Only plain presses are posted; the back end turns the second of a pair into K. A press that
    // fails to pair can start the next pair: 1500 is 500 ms after 1000, too late, but 1999 is 499
    // ms after 1500 and pairs. The box of 4 reaches 2 pixels to each side, so (7, 3) pairs with
    // (5, 5) and (5, 8) does not.
    const struct {
        const char* name;
        std::vector<Press> presses;
        std::vector<int> types;
    } rows[] = {
        {"pairs, then starts over",
         {{1, a, 5, 5, 100}, {1, a, 5, 5, 200}, {1, a, 5, 5, 300}, {1, a, 5, 5, 400}},
         {D, K, D, K}},
        {"the limit is exclusive", {{1, a, 5, 5, 1000}, {1, a, 5, 5, 1500}, {1, a, 5, 5, 1999}}, {D, D, K}},
        {"another button", {{1, a, 5, 5, 3000}, {3, a, 5, 5, 3010}, {3, a, 5, 5, 3020}}, {D, D, K}},
        {"another window", {{1, a, 5, 5, 4000}, {1, b, 5, 5, 4010}}, {D, D}},
        {"box edges", {{1, a, 5, 5, 5000}, {1, a, 7, 3, 5010}, {1, a, 5, 5, 6000}, {1, a, 5, 8, 6010}}, {D, K, D, D}},
        {"clock wrap", {{1, a, 5, 5, 0xFFFFFF00u}, {1, a, 5, 5, 0x10}}, {D, K}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Press& p : row.presses) {
            HostEvent e;
            e.type = HOST_EVENT_BUTTON_DOWN;
            e.window = p.win;
            e.value = p.button;
            e.x = p.x;
            e.y = p.y;
            e.time_ms = p.t;
            host_event_post(e);
        }
        std::vector<int> got;
        for (const HostEvent& e : drain())
            got.push_back(e.type);
        EXPECT_EQ(got, row.types);
        // A press of another button ends any pair before the next row.
        HostEvent other;
        other.type = HOST_EVENT_BUTTON_DOWN;
        other.window = a;
        // No row uses this button, so the press cannot itself pair with a neighbour.
        other.value = HOST_BUTTON_X2;
        host_event_post(other);
        drain();
    }
}

TEST_F(Headless, PresentCutsRectanglesToImageAndWindow) {
    HostWindow* w = window(4, 3);
    // The pitch counts pixels, not bytes. Rows are 6 apart while the image is presented as 5 wide,
    // so the last column is padding.
    const int pitch = 6;
    std::vector<uint32_t> img(size_t(pitch) * 3);
    // Each pixel holds its own row and column, which makes a copy from the wrong place show:
    // 0xFF000102 is row 1, column 2.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < pitch; ++x)
            img[size_t(y * pitch + x)] = 0xFF000000u | uint32_t(y << 8 | x);
    // Each rectangle is x, y, width, height. The first spans columns -1 to 1 and rows -1 to 0,
    // which leaves pixels 0 and 1 of the top row. In the last, x plus width would not fit an int.
    const int rects[] = {-1,          -1, 3,       2,    // top-left corner, cut at 0
                         2,           1,  100,     100,  // bottom-right, cut at the window
                         0,           2,  -5,      1,    // negative width: nothing
                         INT_MAX - 1, 0,  INT_MAX, 1};   // far away, no overflow
    ASSERT_TRUE(host_window_present(w, img.data(), 5, 3, pitch, rects, 4));
    const uint32_t* px = nullptr;
    int iw = 0, ih = 0;
    ASSERT_TRUE(host_headless_image(w, &px, &iw, &ih));
    ASSERT_EQ(iw, 4);
    ASSERT_EQ(ih, 3);
    const uint32_t O = 0;  // untouched
    const std::vector<uint32_t> want = {
        0xFF000000, 0xFF000001, O, O, O, O, 0xFF000102, 0xFF000103, O, O, 0xFF000202, 0xFF000203,
    };
    EXPECT_EQ(std::vector<uint32_t>(px, px + 12), want);
    // One call counts once, however many rectangles it carries.
    EXPECT_EQ(host_headless_present_count(w), 1);

    // A grown window keeps what overlaps; the whole image goes when no list is given.
    host_window_resize(w, 5, 4);
    ASSERT_TRUE(host_window_present(w, img.data(), 1, 1, 1, nullptr, 0));
    // Fetched again because the resize changed the image's size and row length.
    ASSERT_TRUE(host_headless_image(w, &px, &iw, &ih));
    EXPECT_EQ(iw, 5);
    EXPECT_EQ(px[0], img[0]);
    // Row 1, column 2 is now at index 7, as rows are 5 long; before the resize it was at 6.
    EXPECT_EQ(px[5 + 2], 0xFF000102u);
    EXPECT_FALSE(host_window_present(w, img.data(), 4, 3, 3, nullptr, 0));  // pitch below width
}

TEST_F(Headless, DestroyedWindowsAreRefused) {
    HostWindow* w = window(2, 2);
    int dummy = 0;
    host_window_set_user(w, &dummy);
    EXPECT_EQ(host_window_user(w), &dummy);
    host_window_destroy(w);
    int r[4];
    uint32_t px = 0;
    // The other arguments from here on are valid, so a refusal can only come from the dead window.
    EXPECT_FALSE(host_window_is_live(w));
    EXPECT_FALSE(host_window_rect(w, r));
    EXPECT_FALSE(host_window_present(w, &px, 1, 1, 1, nullptr, 0));
    EXPECT_FALSE(host_window_show(w, true));
    EXPECT_FALSE(host_window_capture(w));
    EXPECT_EQ(host_window_user(w), nullptr);
    host_window_destroy(w);  // twice: nothing
}

// While a window holds the capture, every pointer event on any window is
// handed out as the capturing window's; keys keep theirs.
TEST_F(Headless, CaptureTakesThePointerEventsOfEveryWindow) {
    HostWindow* main = window(10, 10);
    HostWindow* popup = window(10, 10);
    auto windows_of = [this](HostWindow* at) {
        // The key event goes last, so it is the sixth entry in the result, the one that stays with
        // its own window.
        for (HostEventType type : {HOST_EVENT_MOUSE_MOVE, HOST_EVENT_BUTTON_DOWN, HOST_EVENT_BUTTON_UP,
                                   HOST_EVENT_WHEEL, HOST_EVENT_WHEEL_SIDEWAYS, HOST_EVENT_KEY_DOWN}) {
            HostEvent e;
            e.type = type;
            e.window = at;
            e.value = type == HOST_EVENT_KEY_DOWN ? 'A' : 1;
            host_event_post(e);
        }
        std::vector<HostWindow*> out;
        for (const HostEvent& e : drain())
            out.push_back(e.window);
        return out;
    };
    ASSERT_TRUE(host_window_capture(popup));
    EXPECT_EQ(windows_of(main), (std::vector<HostWindow*>{popup, popup, popup, popup, popup, main}));
    // A null window releases the capture.
    ASSERT_TRUE(host_window_capture(nullptr));
    EXPECT_EQ(windows_of(main), std::vector<HostWindow*>(6, main));
}

// The program hears of its own focus: not of the focus moving from one of its
// windows to another, only of it leaving them all and coming back.
TEST_F(Headless, FocusEventsAreTheProgramsOwn) {
    // Reads the whole queue and keeps the focus values, so each call covers only the time since
    // the last.
    auto focus_values = [this] {
        std::vector<int> v;
        for (const HostEvent& e : drain())
            if (e.type == HOST_EVENT_FOCUS)
                v.push_back(e.value);
        return v;
    };
    HostWindowDesc d;
    // Not made through window(), which would throw away the focus event checked next.
    HostWindow* main = host_window_create(d);
    EXPECT_EQ(focus_values(), std::vector<int>{1});
    HostWindow* popup = host_window_create(d);
    host_window_destroy(popup);
    EXPECT_EQ(focus_values(), std::vector<int>{});
    EXPECT_EQ(host_window_focused(), main);
    // With the popup gone this is the only window, so hiding it takes the focus from the program
    // (0) and showing it brings it back (1).
    host_window_show(main, false);
    host_window_show(main, true);
    EXPECT_EQ(focus_values(), (std::vector<int>{0, 1}));
}

TEST_F(Headless, ClipboardKeepsEightBitText) {
    const char text[] = "caf\xE9 \x80 5";
    ASSERT_TRUE(host_clipboard_set_text(text, sizeof text - 1));
    // A null buffer asks for the length alone, without the terminator. The later comparison as a C
    // string needs the terminator that the second call writes.
    EXPECT_EQ(host_clipboard_get_text(nullptr, 0), sizeof text - 1);
    char out[32];
    EXPECT_EQ(host_clipboard_get_text(out, sizeof out), sizeof text - 1);
    EXPECT_STREQ(out, text);
}

TEST_F(Headless, MonitorsAndDpi) {
    // The second monitor starts 100 above the first, so negative coordinates must come through
    // unchanged.
    const HostMonitor two[] = {{{0, 0, 800, 600}, {0, 30, 800, 570}}, {{800, -100, 1024, 768}, {800, -100, 1024, 768}}};
    host_headless_set_monitors(two, 2);
    HostMonitor m;
    ASSERT_EQ(host_monitor_count(), 2);
    ASSERT_TRUE(host_monitor_get(1, &m));
    EXPECT_EQ(m.bounds[1], -100);
    EXPECT_FALSE(host_monitor_get(2, &m));
    EXPECT_FALSE(host_monitor_get(-1, &m));
    // A count of 0 is accepted and leaves no monitors, even though the list pointer is not null.
    host_headless_set_monitors(two, 0);
    EXPECT_EQ(host_monitor_count(), 0);
    host_headless_set_dpi(120.0f);
    EXPECT_EQ(host_display_dpi(), 120.0f);
}

}  // namespace
