// Native events through the window procedure and the message pump, as the
// toolkit receives them.
#include <signal.h>

#include <cstring>

#include "host/keys.h"
#include "platform/shell/keycode.h"
#include "platform/shell_fixture.h"

namespace {

// Shares In::type with the HOST_EVENT_ values, so the loop must test for it before the cast to
// HostEventType; it never enters the host queue.
constexpr int kSetMods = -1;  // pseudo event: pump, change the polled modifiers, pump

// One step of a row's input. The defaults let a row name only the fields that matter to it.
struct In {
    int type;
    int value = 0;
    int x = 0, y = 0;
    // 0 stands for "not given": the loop then posts the event with time 1.
    uint32_t time = 0;
    int repeat = 0;
    const char* data = nullptr;
    size_t size = 0;
};

// One expected post, compared field by field with the recorded Posted. Events whose parameters are
// pointers (sizes, texts) have tests of their own below.
struct Out {
    int event;
    intptr_t p1, p2;
};

// One case: settings, input, and the complete list of posts in order. A missing or extra post
// fails the row.
struct Row {
    const char* name;
    float dpi;
    int pointer_input;
    std::vector<In> in;
    std::vector<Out> out;
};

In down(int button, int x, int y, uint32_t t) { return In{HOST_EVENT_BUTTON_DOWN, button, x, y, t}; }
In up(int button, int x, int y, uint32_t t) { return In{HOST_EVENT_BUTTON_UP, button, x, y, t}; }
// vk travels in value. repeat is set by name because x, y and time come before it in the
// aggregate.
In key(bool is_down, int vk, int repeat = 0) {
    In e{is_down ? HOST_EVENT_KEY_DOWN : HOST_EVENT_KEY_UP, vk};
    e.repeat = repeat;
    return e;
}
// The modifier mask travels through the int value and is turned back into unsigned when the row is
// played.
In mods(unsigned m) { return In{kSetMods, int(m)}; }

// Adds nothing to the fixture, but the rows depend on its settings: a double-click time of 500 ms,
// a double-click size of 4, and record_event as the sink.
class ShellEvents : public ShellFixture {};

// Every row goes the whole way: host queue, pump, window procedure, record_event. Expected events
// are written as the plain numbers the toolkit receives, so a renumbered constant would fail here.
TEST_F(ShellEvents, TranslationTable) {
    // Left presses at 1000, 1100, 1200 and 1300 ms give 33, 34, 35 and then 34 again, each release
    // giving 36. The limits are tight: a press exactly 500 ms after the first (1000, 1500) is
    // already a fresh one, and with a size of 4 a press 2 px away pairs while one 3 px away does
    // not.
    const int L = HOST_BUTTON_LEFT, M = HOST_BUTTON_MIDDLE, R = HOST_BUTTON_RIGHT;
    // At DPI 2, x 301 becomes 150, the half dropped. A wheel value of 0 posts 41, as a negative
    // one does, and a turn of -240 posts one event, not two. For AltGr, going from Shift to
    // Control and Alt posts Shift up and Alt down only; Control down (2) follows once Alt is
    // released, before Alt up (4).
    const std::vector<Row> rows = {
        {"quick clicks at one point pair up as the desktop does",
         1,
         1,
         {down(L, 10, 10, 1000), up(L, 10, 10, 1050), down(L, 10, 10, 1100), up(L, 10, 10, 1150), down(L, 10, 10, 1200),
          up(L, 10, 10, 1250), down(L, 10, 10, 1300)},
         {{33, 10, 10}, {36, 10, 10}, {34, 10, 10}, {36, 10, 10}, {35, 10, 10}, {36, 10, 10}, {34, 10, 10}}},
        {"a second press after the double-click time is a fresh press",
         1,
         1,
         {down(L, 10, 10, 1000), down(L, 10, 10, 1500)},
         {{33, 10, 10}, {33, 10, 10}}},
        {"a second press 2 px away still pairs",
         1,
         1,
         {down(L, 10, 10, 1000), down(L, 12, 10, 1100)},
         {{33, 10, 10}, {34, 12, 10}}},
        {"a second press 3 px away does not pair",
         1,
         1,
         {down(L, 10, 10, 1000), down(L, 13, 10, 1100)},
         {{33, 10, 10}, {33, 13, 10}}},
        {"middle and right buttons; a right double click posts nothing for its second press",
         1,
         1,
         {down(M, 5, 6, 1000), up(M, 5, 6, 1010), down(R, 5, 6, 3000), up(R, 5, 6, 3010), down(R, 5, 6, 3100),
          up(R, 5, 6, 3110)},
         {{37, 5, 6}, {38, 5, 6}, {39, 5, 6}, {40, 5, 6}, {40, 5, 6}}},
        {"DPI 2 divides desktop pixels",
         2,
         1,
         {In{HOST_EVENT_MOUSE_MOVE, 0, 301, 200}, In{HOST_EVENT_WHEEL, -120, 301, 201}},
         {{32, 150, 100}, {41, 150, 100}}},
        {"without pointer input only the wheel goes out",
         1,
         0,
         {In{HOST_EVENT_MOUSE_MOVE, 0, 7, 8}, down(L, 7, 8, 1000), In{HOST_EVENT_WHEEL, 120, 7, 8},
          In{HOST_EVENT_WHEEL, 0, 7, 8}},
         {{42, 7, 8}, {41, 7, 8}}},
        {"a sideways wheel: left and right, also without pointer input",
         1,
         0,
         {In{HOST_EVENT_WHEEL_SIDEWAYS, 120, 7, 8}, In{HOST_EVENT_WHEEL_SIDEWAYS, -240, 7, 8}},
         {{44, 7, 8}, {43, 7, 8}}},
        {"keys: modifiers as 1 2 4, the table, auto-repeat as repeated downs",
         1,
         1,
         {key(true, HVK_SHIFT), key(true, 'A'), key(true, 'A', 1), key(true, 'A', 1), key(false, 'A'),
          key(false, HVK_SHIFT), key(true, HVK_F1), key(true, HVK_PRIOR), key(true, HVK_NUMPAD0 + 1),
          key(true, HVK_BACK), key(true, HVK_OEM_1)},
         {{48, 1, 0},
          {48, 65, 0},
          {48, 65, 0},
          {48, 65, 0},
          {49, 65, 0},
          {49, 1, 0},
          {48, 273, 0},
          {48, 260, 0},
          {48, 97, 0},
          {48, 257, 0},
          {48, 0xBA, 0}}},
        {"characters pass as bytes",
         1,
         1,
         {In{HOST_EVENT_CHAR, 1}, In{HOST_EVENT_CHAR, 13}, In{HOST_EVENT_CHAR, 0xE9}},
         {{50, 1, 0}, {50, 13, 0}, {50, 0xE9, 0}}},
        {"polled modifiers post their changes; AltGr reports Control up",
         1,
         1,
         {mods(HOST_MOD_SHIFT), mods(HOST_MOD_CONTROL | HOST_MOD_ALT), mods(HOST_MOD_CONTROL), mods(0)},
         {{48, 1, 0}, {49, 1, 0}, {48, 4, 0}, {48, 2, 0}, {49, 4, 0}, {49, 2, 0}}},
        {"a modifier key seen by the window is not posted again by the poll",
         1,
         1,
         {key(true, HVK_CONTROL), mods(HOST_MOD_CONTROL), key(false, HVK_CONTROL), mods(0)},
         {{48, 2, 0}, {49, 2, 0}}},
        {"focus and close",
         1,
         1,
         {In{HOST_EVENT_FOCUS, 1}, In{HOST_EVENT_FOCUS, 0}, In{HOST_EVENT_CLOSE}},
         {{7, 1, 0}, {7, 0, 0}, {13, 0, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows reuse the same times and points, so a press or a held modifier left over from the
        // row before would change the result of the next.
        shell_state_reset();
        display_set_dpi_scale(row.dpi);
        pointer_input_enable(row.pointer_input);
        host_headless_set_modifiers(0);
        posted().clear();
        for (const In& in : row.in) {
            if (in.type == kSetMods) {
                // The first pump delivers what is queued while the old modifiers still hold; the
                // second lets the poll see the new ones before the next step. Without them,
                // successive changes could merge into one.
                pump();
                host_headless_set_modifiers(unsigned(in.value));
                pump();
                continue;
            }
            HostEvent e;
            e.type = HostEventType(in.type);
            e.value = in.value;
            e.x = in.x;
            e.y = in.y;
            e.time_ms = in.time ? in.time : 1;
            e.repeat = in.repeat;
            host_event_post(e);
        }
        pump();
        // Stops the whole test on a wrong count, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(posted().size(), row.out.size());
        for (size_t i = 0; i < row.out.size(); ++i) {
            EXPECT_EQ(posted()[i].event, row.out[i].event) << "at " << i;
            EXPECT_EQ(posted()[i].p1, row.out[i].p1) << "at " << i;
            EXPECT_EQ(posted()[i].p2, row.out[i].p2) << "at " << i;
        }
    }
}

// Window calls take toolkit units, the host works in pixels: at scale 2, x 50 and width 400 become
// 100 and 800 on the desktop.
TEST_F(ShellEvents, SizeEventsCarryToolkitUnitsAndZeroWhenMinimised) {
    display_set_dpi_scale(2.0f);
    NATIVEWINDOW* w = native_window_create("t", 50, 25, 400, 300);
    ASSERT_NE(w, nullptr);
    int r[4];
    ASSERT_TRUE(native_window_screen_rect(w, r));
    EXPECT_EQ(r[0], 100);
    EXPECT_EQ(r[2], 800);
    pump();
    // Drops whatever the creation posted, so that only the two changes below are counted.
    posted().clear();
    // A desktop-side resize to 802 x 600 px, then iconify.
    host_window_resize(w->handle, 802, 600);
    native_window_minimize(w);
    pump();
    std::vector<Posted> sizes;
    // Other events may accompany a resize or an iconify; only the sizes are under test.
    for (const Posted& p : posted())
        if (p.event == EVENT_SIZE)
            sizes.push_back(p);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].p1, reinterpret_cast<intptr_t>(w));
    // Back in toolkit units: 802 / 2 = 401 and 600 / 2 = 300. Iconified, the window keeps its
    // position and reports zero width and height.
    EXPECT_EQ(std::vector<int>(sizes[0].rect, sizes[0].rect + 4), (std::vector<int>{50, 25, 401, 300}));
    EXPECT_EQ(std::vector<int>(sizes[1].rect, sizes[1].rect + 4), (std::vector<int>{50, 25, 0, 0}));
    EXPECT_FALSE(native_window_is_visible(w));
}

// A hand-over is posted only under tag 512; the same bytes under tag 7 are ignored. The four bytes
// of "abc" include its terminating zero, which must not be counted in the posted text. A path of
// 20,000 bytes is cut to 16,383.
TEST_F(ShellEvents, HandOverAndDroppedFiles) {
    struct Case {
        HostEventType type;
        int tag;
        std::string bytes;
        int event;  // 0: nothing posted
        std::string text;
    };
    const Case cases[] = {
        {HOST_EVENT_COPYDATA, 512, std::string("abc", 4), 512, "abc"},
        {HOST_EVENT_COPYDATA, 7, std::string("abc", 4), 0, ""},
        {HOST_EVENT_COPYDATA, 512, std::string("", 1), 512, ""},
        {HOST_EVENT_DROP_FILE, 0, "/tmp/a file.zrml", 513, "/tmp/a file.zrml"},
        {HOST_EVENT_DROP_FILE, 0, "", 0, ""},
        {HOST_EVENT_DROP_FILE, 0, std::string(20000, 'p'), 513, std::string(16383, 'p')},
    };
    for (const Case& c : cases) {
        posted().clear();
        HostEvent e;
        e.type = c.type;
        e.value = c.tag;
        // Points into the table, which outlives the pump that reads the bytes.
        e.data = c.bytes.data();
        e.size = c.bytes.size();
        host_event_post(e);
        pump();
        if (!c.event) {
            EXPECT_TRUE(posted().empty());
            continue;
        }
        ASSERT_EQ(posted().size(), 1u);
        EXPECT_EQ(posted()[0].event, c.event);
        EXPECT_EQ(posted()[0].text, c.text);
    }
}

TEST_F(ShellEvents, QuitIsSeenOnceAndForEver) {
    EXPECT_TRUE(main_loop_step());
    app_quit(3);
    EXPECT_FALSE(main_loop_step());
    EXPECT_FALSE(main_loop_step());  // nested loops end too
    EXPECT_EQ(app_exit_code(), 3);

    // The quit state is sticky, so it has to be cleared before the signal can be tried from a
    // running loop.
    shell_state_reset();
    EXPECT_TRUE(main_loop_step());
    // raise returns only after the handler has run, so the very next step must see the request.
    raise(SIGTERM);  // a signal asks to end as app_quit does
    EXPECT_FALSE(main_loop_step());
}

TEST_F(ShellEvents, TrayChoicesReachTheCallback) {
    // Static so that the lambda can reach it without a capture; hence the clear before use.
    static std::vector<intptr_t> calls;
    calls.clear();
    auto cb = [](WINDOW* w, int msg, intptr_t p1, intptr_t, intptr_t) -> intptr_t {
        EXPECT_EQ(w, nullptr);
        calls.push_back(msg);
        calls.push_back(p1);
        return 0;
    };
    const TrayEntry entries[] = {{"Open", 0, 0x6F70656E}, {"Exit", 0, 0x65786974}};
    ASSERT_TRUE(tray_icon_set(cb, entries, 2));
    const HostTrayEntry* shown = nullptr;
    ASSERT_EQ(host_headless_tray_entries(&shown), 2);
    EXPECT_STREQ(shown[1].text, "Exit");

    // Both commands are queued, yet one call is expected: message 14 with the id of "Exit" as p1.
    for (int command : {0, 0x65786974}) {  // a dismissed menu (0) calls nothing
        HostEvent e;
        e.type = HOST_EVENT_TRAY_COMMAND;
        e.value = command;
        host_event_post(e);
    }
    pump();
    EXPECT_EQ(calls, (std::vector<intptr_t>{14, 0x65786974}));
    tray_icon_set(nullptr, nullptr, 0);
    EXPECT_EQ(host_headless_tray_entries(nullptr), 0);
}

// The first table goes from virtual key to toolkit code to name. Keys 112 to 126 move up by 161
// (273 to 287), while 127 keeps its value. Numpad key 105 also passes unchanged and so is named
// "i", the character with that code.
TEST(ShellKeys, CodesAndNames) {
    const struct {
        int vk;
        KeyCode code;
        const char* name;
    } rows[] = {
        {8, 257, "Back"},      {9, 258, "Tab"},    {13, 13, "Return"}, {27, 259, "Escape"}, {32, 32, "Space"},
        {33, 260, "Previous"}, {34, 261, "Next"},  {35, 262, "End"},   {36, 263, "Begin"},  {37, 264, "Left"},
        {38, 265, "Up"},       {39, 266, "Right"}, {40, 267, "Down"},  {45, 268, "Insert"}, {46, 269, "Delete"},
        {112, 273, ""},        {126, 287, ""},     {127, 127, ""},     {65, 65, "A"},       {48, 48, "0"},
        {57, 57, "9"},         {96, 96, ""},       {105, 105, "i"},    {0xBA, 0xBA, ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(key_code_from_vk(r.vk), r.code) << r.vk;
        EXPECT_STREQ(key_name(r.code), r.name) << r.code;
    }
    // Codes that the first table does not reach, among them negative, zero, just past the function
    // keys (288) and huge ones: a code without a name gives an empty string, never null.
    const struct {
        KeyCode code;
        const char* name;
    } names[] = {{1, "Shift"}, {2, "Control"}, {4, "Alt"}, {33, "!"}, {36, ""},  {64, ""},
                 {58, ":"},    {126, "~"},     {-5, ""},   {0, ""},   {288, ""}, {1 << 30, ""}};
    for (const auto& n : names)
        EXPECT_STREQ(key_name(n.code), n.name) << n.code;
}

TEST_F(ShellEvents, CursorTableRefusesOutsideIndexes) {
    // The steps build on each other: each starts from the cursor the previous one left, beginning
    // at 0. Index 7 is accepted and 8 refused; a refused index leaves the current cursor alone.
    const struct {
        int index;
        int result;  // previous index, -1 when nothing changed
        int current;
    } steps[] = {{0, -1, 0}, {3, 0, 3}, {3, -1, 3}, {8, -1, 3}, {-1, -1, 3}, {-2147483647 - 1, -1, 3}, {7, 3, 7}};
    for (const auto& s : steps) {
        EXPECT_EQ(cursor_set(s.index), s.result) << s.index;
        EXPECT_EQ(cursor_current(), s.current);
    }
}

// The order matters: b is destroyed between the queuing of its size event and the pump that
// delivers it.
TEST_F(ShellEvents, EventsForADestroyedWindowAreNotMisdirected) {
    NATIVEWINDOW* a = native_window_create("a", 0, 0, 100, 100);
    NATIVEWINDOW* b = native_window_create("b", 0, 0, 100, 100);
    ASSERT_TRUE(a && b);
    pump();
    posted().clear();
    host_window_resize(b->handle, 50, 50);  // queues a size event for b
    native_window_destroy(b);
    EXPECT_FALSE(native_window_is_visible(b));
    pump();
    // No size event at all is accepted too; one that does arrive must name no window, neither a
    // nor the destroyed b.
    for (const Posted& p : posted())
        if (p.event == EVENT_SIZE) {
            EXPECT_EQ(p.p1, 0);
        }
    EXPECT_EQ(native_window_main(), a);
}

}  // namespace
