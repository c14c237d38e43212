// MENU: terminator forms, own copy of the entries, placement at the edges,
// choosing by pointer and keys, and the press outside that closes it.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shell/keycode.h"
#include "support/toolkit_harness.h"
#include "toolkit/widgets/menu.h"

namespace {

// Opens pop-up menus for `owner`, a child of `main`, drives them with simulated pointer and key
// input, and checks what comes out. A test moves the pointer, calls menu_popup, sends input, then
// looks at two things: whether the menu window is still live, and which messages the trace has
// recorded. The menu class has to be registered in SetUp before a menu can be opened. Loops over
// cases close or destroy the menu before the next round opens its own.
class MenuTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        menu_class_init();
        main = top(0, 0, 300, 200);
        owner = child(main, 10, 10, 100, 50, 3);
        trace.only({MSG_MENU_COMMAND});
        trace.attach(owner, "owner");
    }

    // menu_popup takes no position: the menu appears at the pointer, so the move has to come
    // first.
    WINDOW* open_at(int x, int y, const MenuEntry* entries, int count) {
        input::move(x, y);
        return menu_popup(owner, nullptr, entries, count);
    }
    // The y inside the menu of entry i (entries and separators above it).
    int entry_y(WINDOW* menu, int i) {
        MENU* m = menu_of(menu);
        int y = 0;
        // Sums the heights of the entries before i, separators having a height of their own; the 2
        // added at the end lands inside the entry. For A, -, B and i = 2 the result is item_height
        // + MENU_SEPARATOR_HEIGHT + 2.
        for (int k = 0; k < i; k++)
            y += std::strcmp(m->entries[k].text, "-") == 0 ? MENU_SEPARATOR_HEIGHT : m->item_height;
        return y + 2;
    }
    std::vector<std::string> commands() { return trace.lines(); }

    WINDOW* main = nullptr;
    WINDOW* owner = nullptr;
    MessageTrace trace;
};

PIXMAP g_icon{};

TEST_F(MenuTest, TerminatorAndCountForms) {
    // With count -1 the scan stops at the first entry that has neither text nor image. The third
    // has empty text but an image, so it counts; "after" does not, which gives 3.
    const MenuEntry pairs[] = {
        {"One", nullptr, 1}, {"-", nullptr, 0}, {"", &g_icon, 3}, {nullptr, nullptr, 0}, {"after", nullptr, 9}};
    // These entries carry no image, so an empty text alone ends the list: A, - and B make 3.
    const MenuItem items[] = {{"A", 1}, {"-", 0}, {"B", 2}, {"", 0}, {"after", 9}};
    const MenuEntry separators[] = {{"-", nullptr, 0}, {"-", nullptr, 0}};
    struct Case {
        const char* name;
        WINDOW* (*open)(WINDOW*, const MenuEntry*, const MenuItem*, const MenuEntry*);
        int count;  // 0: nothing opens
    } cases[] = {
        {"entries ending with a null pair",
         [](WINDOW* o, const MenuEntry* e, const MenuItem*, const MenuEntry*) { return menu_popup(o, nullptr, e, -1); },
         3},
        {"entries with a count",
         [](WINDOW* o, const MenuEntry* e, const MenuItem*, const MenuEntry*) { return menu_popup(o, nullptr, e, 2); },
         2},
        {"items ending with an empty text",
         [](WINDOW* o, const MenuEntry*, const MenuItem* i, const MenuEntry*) { return menu_popup(o, nullptr, i, -1); },
         3},
        {"null array",
         [](WINDOW* o, const MenuEntry*, const MenuItem*, const MenuEntry*) {
             // The cast picks the MenuEntry overload; a bare nullptr would fit both array forms.
             return menu_popup(o, nullptr, static_cast<const MenuEntry*>(nullptr), -1);
         },
         0},
        {"count 0",
         [](WINDOW* o, const MenuEntry* e, const MenuItem*, const MenuEntry*) { return menu_popup(o, nullptr, e, 0); },
         0},
        {"terminator first",
         [](WINDOW* o, const MenuEntry* e, const MenuItem*, const MenuEntry*) {
             return menu_popup(o, nullptr, e + 3, -1);
         },
         0},
        {"separators only",
         [](WINDOW* o, const MenuEntry*, const MenuItem*, const MenuEntry* s) { return menu_popup(o, nullptr, s, 2); },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WINDOW* menu = c.open(owner, pairs, items, separators);
        if (!c.count) {
            EXPECT_EQ(menu, nullptr);
            continue;
        }
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu_get_count(menu), c.count);
        input::key(KEY_ESCAPE);
        EXPECT_FALSE(window_is_live(menu));
    }
}

TEST_F(MenuTest, KeepsItsOwnCopyOfTheEntries) {
    char text[16] = "Rename";
    // Heap array and writable text, so both can be spoilt while the menu is open. A menu that kept
    // the caller's pointers would show XXXX or read freed memory.
    MenuEntry* entries = new MenuEntry[2]{{text, nullptr, 77}, {nullptr, nullptr, 0}};
    WINDOW* menu = open_at(50, 50, entries, -1);
    ASSERT_NE(menu, nullptr);
    int y = entry_y(menu, 0);
    std::strcpy(text, "XXXX");
    delete[] entries;
    EXPECT_STREQ(menu_of(menu)->entries[0].text, "Rename");
    frame(0, 1);  // paints from the copy
    // entry_y gives 2 for entry 0, so the click lands at (55, 52), just inside the menu's corner
    // at (50, 50).
    input::click(55, 50 + y);
    EXPECT_FALSE(window_is_live(menu));
    EXPECT_EQ(commands(), std::vector<std::string>{"owner MENU_COMMAND 77 0 0"});
    EXPECT_EQ(window_get_focus(), owner);
}

TEST_F(MenuTest, OpensInsideTheTopLevelClientArea) {
    const MenuEntry entries[] = {{"Long entry text", nullptr, 1}, {"B", nullptr, 2}};
    struct Case {
        int x, y;
        bool shift_x, shift_y;
    } cases[] = {{20, 20, false, false}, {295, 20, true, false}, {20, 195, false, true}, {295, 195, true, true}};
    for (const Case& c : cases) {
        WINDOW* menu = open_at(c.x, c.y, entries, 2);
        ASSERT_NE(menu, nullptr);
        WindowRect r;
        window_get_rect(menu, &r);
        // Along an axis where it would stick out, the menu moves back until its far edge meets
        // that of the client area; the other axis keeps the pointer's position.
        EXPECT_EQ(r.x, c.shift_x ? main->client.width - r.width : c.x) << c.x << "," << c.y;
        EXPECT_EQ(r.y, c.shift_y ? main->client.height - r.height : c.y) << c.x << "," << c.y;
        // The menu is a child of the top-level window, not of its owner, so the owner's 100 by 50
        // area does not clip it.
        EXPECT_EQ(window_get_parent(menu), main);
        window_destroy(menu);
    }
}

// A press of any button outside closes the menu and is the menu's alone:
// neither it nor the moves and the release after it reach the window under
// the pointer, whose next press does.
TEST_F(MenuTest, PressOutsideClosesAndReachesNothing) {
    // One trace at a time: the owner's commands and what the other window hears.
    trace.only({MSG_MENU_COMMAND, MSG_POINTER_DOWN, MSG_POINTER_UP, MSG_POINTER_MOVE, MSG_MIDDLE_DOWN, MSG_MIDDLE_UP,
                MSG_SECONDARY_DOWN, MSG_SECONDARY_UP});
    trace.attach(child(main, 200, 100, 60, 40, 9), "other");
    const MenuEntry entries[] = {{"A", nullptr, 1}};
    const struct {
        int down, up;
    } buttons[] = {
        {MSG_POINTER_DOWN, MSG_POINTER_UP}, {MSG_SECONDARY_DOWN, MSG_SECONDARY_UP}, {MSG_MIDDLE_DOWN, MSG_MIDDLE_UP}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(MessageTrace::message_name(b.down));
        WINDOW* menu = open_at(20, 20, entries, 1);
        ASSERT_NE(menu, nullptr);
        // The capture is what brings a press outside the menu's rectangle to the menu.
        EXPECT_TRUE(pointer_is_captured(pointer_get_mouse()));
        trace.clear();
        gui_post_event(b.down, 210, 110);
        EXPECT_FALSE(window_is_live(menu));
        input::move(220, 115);
        gui_post_event(b.up, 220, 115);
        // The menu is already gone when the move and the release arrive, so the rest of the
        // gesture has to be held back without it.
        EXPECT_EQ(trace.names(), std::vector<std::string>{});
        // The pointer already rests at this point, so the click adds no move to the expected
        // lines.
        input::click(220, 115);
        EXPECT_EQ(trace.names(), (std::vector<std::string>{"other DOWN", "other UP"}));
    }
}

TEST_F(MenuTest, ReleaseOverASeparatorOrOutsideClosesWithoutCommand) {
    const MenuEntry entries[] = {{"A", nullptr, 1}, {"-", nullptr, 5}, {"B", nullptr, 2}};
    for (bool outside : {false, true}) {
        WINDOW* menu = open_at(20, 20, entries, 3);
        ASSERT_NE(menu, nullptr);
        // Takes off the 2 that entry_y added and goes 3 into the separator instead. Both values
        // are window coordinates, while menu_entry_at wants y inside the menu, hence y - 20 below.
        int y = outside ? 190 : 20 + entry_y(menu, 1) - 2 + 3;
        EXPECT_EQ(menu_entry_at(menu, y - 20), nullptr);
        input::press(25, 22);  // inside: the menu stays
        EXPECT_TRUE(window_is_live(menu));
        input::move(25, y);
        input::release(25, y);
        EXPECT_FALSE(window_is_live(menu));
    }
    // The trace is not cleared between the two rounds, so this covers both. The separator has id
    // 5, so a command sent for it would show up here.
    EXPECT_TRUE(commands().empty());
}

TEST_F(MenuTest, KeysMoveTheHotEntryAndChoose) {
    const MenuEntry entries[] = {{"A", nullptr, 1}, {"-", nullptr, 5}, {"B", nullptr, 2}};
    // Tracing the hot index: Down from nothing gives 0, and End goes to the last entry once
    // something is hot. {Down, End, Down} runs 0, 2, 2 and {End, End, Up, Up, Left} runs 0, 2, 1,
    // 0, 0, so neither end wraps round. Left and Right act as Up and Down.
    struct Case {
        std::vector<int> keys;
        int hot;  // before Return
        std::vector<std::string> chosen;
    } cases[] = {
        {{KEY_DOWN}, 0, {"owner MENU_COMMAND 1 0 0"}},
        {{KEY_END}, 0, {"owner MENU_COMMAND 1 0 0"}},  // End with nothing hot: the first
        {{KEY_DOWN, KEY_END, KEY_DOWN}, 2, {"owner MENU_COMMAND 2 0 0"}},
        {{KEY_DOWN, KEY_RIGHT}, 1, {"owner MENU_COMMAND 5 0 0"}},  // a separator can be chosen by keys
        {{KEY_END, KEY_END, KEY_UP, KEY_UP, KEY_LEFT}, 0, {"owner MENU_COMMAND 1 0 0"}},
        {{KEY_END, KEY_END, KEY_BEGIN}, 0, {"owner MENU_COMMAND 1 0 0"}},
        {{}, -1, {}},  // Return with nothing hot just closes
    };
    for (const Case& c : cases) {
        trace.clear();
        WINDOW* menu = open_at(20, 20, entries, 3);
        ASSERT_NE(menu, nullptr);
        input::move(5, 5);  // off the menu: nothing hot
        for (int k : c.keys)
            input::key(k);
        EXPECT_EQ(menu_get_hot(menu), c.hot);
        input::key(KEY_RETURN);
        EXPECT_FALSE(window_is_live(menu));
        EXPECT_EQ(commands(), c.chosen);
    }
}

TEST_F(MenuTest, HoverFollowsThePointerAndPaintsTheHotEntry) {
    const MenuEntry entries[] = {{"A", nullptr, 1}, {"B", nullptr, 2}};
    WINDOW* menu = open_at(20, 20, entries, 2);
    ASSERT_NE(menu, nullptr);
    input::move(25, 20 + entry_y(menu, 1));
    EXPECT_EQ(menu_get_hot(menu), 1);
    // Drops the draw calls recorded so far, so that the fills looked at come from the frame with
    // entry 1 hot.
    renderer->clear();
    frame(0, 1);
    std::vector<COLOR> fills = renderer->fill_colours();
    EXPECT_NE(std::find(fills.begin(), fills.end(), COLOR(0x606060)), fills.end());
    input::move(5, 5);
    EXPECT_EQ(menu_get_hot(menu), -1);
}

}  // namespace
