// WINDOW record, class registry, creation and destruction.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "host/native.h"
#include "platform/shell/native_window.h"
#include "support/toolkit_harness.h"
#include "toolkit/window.h"

namespace {

// Checks how windows are found by class, created, tied to a native window and destroyed. The
// fixture registers three classes before each test, and kind_proc, the procedure of two of them,
// takes its behaviour from globals: a test sets the answer to MSG_CREATE or a hook, makes windows
// through child() or window_create, and reads g_destroyed to see who got MSG_DESTROY and in what
// order. These globals outlive a test, so SetUp resets them. Tests that look for leftovers compare
// mem_tracked_count before and after.
struct Kind : WINDOW {
    int extra = 7;
};

// What the class procedure answers to MSG_CREATE, and an optional action run
// from inside MSG_CREATE / MSG_DESTROY.
intptr_t g_create_result = 1;
std::function<void(WINDOW*)> g_on_create;
std::function<void(WINDOW*)> g_on_destroy;
// Texts of the windows that reached MSG_DESTROY in kind_proc, in order. Windows without a class do
// not show up here.
std::vector<std::string> g_destroyed;

// Answers 5 to MSG_DESTROY, a value window_destroy hands back, so a test can tell a real destroy
// from a refused one, which gives 0.
intptr_t kind_proc(WINDOW* w, int message, intptr_t, intptr_t, intptr_t) {
    if (message == MSG_CREATE) {
        if (g_on_create)
            g_on_create(w);
        return g_create_result;
    }
    if (message == MSG_DESTROY) {
        // Copied into the list before the hook runs, because the hook may itself destroy windows
        // and the text goes with the record.
        g_destroyed.push_back(w->text.c_str());
        if (g_on_destroy)
            g_on_destroy(w);
        return 5;
    }
    return 0;
}

// The class records are globals because look-ups return pointers to these very objects, so they
// have to outlive their registration.
WindowClass g_kind;
WindowClass g_kind_old;
WindowClass g_long_name;

class WindowTest : public ToolkitTest {
protected:
    // Registers after the base has set up. g_kind_old goes in before g_kind under the same name,
    // so the later one is what a look-up by name finds.
    void SetUp() override {
        ToolkitTest::SetUp();
        g_create_result = 1;
        g_on_create = nullptr;
        g_on_destroy = nullptr;
        g_destroyed.clear();
        window_class_init(&g_kind_old, "TestKind", window_factory_of<WINDOW>, nullptr, window_plain_proc, nullptr);
        window_register_class(&g_kind_old, make_tag("_old"));
        window_class_init(&g_kind, "TestKind", window_factory_of<Kind>, nullptr, kind_proc, nullptr);
        window_register_class(&g_kind, make_tag("_tst"));
        // The name is exactly 15 characters, the full length that a look-up compares.
        window_class_init(&g_long_name, "ABCDEFGHIJKLMNO", nullptr, nullptr, kind_proc, nullptr);
        window_register_class(&g_long_name, make_tag("_lng"));
    }
    // The hooks go first, so that a class window destroyed during the base's TearDown cannot run
    // code left by the test body.
    void TearDown() override {
        g_on_create = nullptr;
        g_on_destroy = nullptr;
        ToolkitTest::TearDown();
    }
};

TEST_F(WindowTest, ClassLookupIsCaseBlindNewestFirstAndCutAt15) {
    struct Case {
        const char* name;
        WindowClass* expected;
    } cases[] = {
        {"TestKind", &g_kind},
        {"tESTkIND", &g_kind},                 // case-insensitive, newest registration wins
        {"abcdefghijklmnoXYZ", &g_long_name},  // only the first 15 characters count
        {"TestKin", nullptr},
        {"NoSuchKind", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_find_class(c.name), c.expected) << c.name;

    WINDOW* parent = top(0, 0, 100, 100);
    WINDOW* w = child(parent, 0, 0, 10, 10, 0, "testkind", "k");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->klass, &g_kind);
    // The 7 shows that the class's factory built a whole Kind and not a bare WINDOW. The cast is
    // valid only because klass was checked just above.
    EXPECT_EQ(static_cast<Kind*>(w)->extra, 7);
    EXPECT_TRUE(window_is_class(w, make_tag("_tst")));
    // The tag tells apart two classes that share a name, which the name alone cannot do.
    EXPECT_FALSE(window_is_class(w, make_tag("_old")));

    // An unknown class name makes creation fail; it does not fall back to a window without a
    // class.
    EXPECT_EQ(child(parent, 0, 0, 10, 10, 0, "NoSuchKind"), nullptr);
    EXPECT_STREQ(last_error(), "Invalid Arguments");
}

// A reader looks the same few names up over and over: what it was told
// before must give way to a class registered or named since.
TEST_F(WindowTest, ClassLookupFollowsLaterRegistrationAndNaming) {
    ASSERT_EQ(window_find_class("TestKind"), &g_kind);
    window_register_class(&g_kind_old, make_tag("_old"));  // back to the front
    EXPECT_EQ(window_find_class("TestKind"), &g_kind_old);
    // Asked in another spelling too, since an answer kept for one spelling must not outlast the
    // change.
    EXPECT_EQ(window_find_class("testkind"), &g_kind_old);

    ASSERT_EQ(window_find_class("ABCDEFGHIJKLMNO"), &g_long_name);
    // Renames a class that is already registered, without registering it again: the old name stops
    // matching at once and the new one is found.
    window_class_init(&g_long_name, "Renamed", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(window_find_class("ABCDEFGHIJKLMNO"), nullptr);
    EXPECT_EQ(window_find_class("renamed"), &g_long_name);
    // Puts the name back in the global record; the next SetUp fills in the procedure as well.
    window_class_init(&g_long_name, "ABCDEFGHIJKLMNO", nullptr, nullptr, nullptr, nullptr);
}

TEST_F(WindowTest, IsClassAndCheckClassTable) {
    WINDOW* parent = top(0, 0, 100, 100);
    WINDOW* plain = child(parent, 0, 0, 10, 10);
    WINDOW* kind = child(parent, 0, 0, 10, 10, 0, "TestKind");
    const uint32_t tag = make_tag("_tst"), other = make_tag("_WTR");
    // Tag 0 asks for no particular class, so a window without one passes.
    EXPECT_TRUE(window_is_class(plain, 0));
    EXPECT_FALSE(window_is_class(plain, tag));  // class-less never matches a tag
    EXPECT_TRUE(window_is_class(kind, tag));
    // Here the two checks differ: window_is_class refuses a class-less window for a tag, while
    // window_check_class lets it through and returns it.
    EXPECT_EQ(window_check_class(plain, tag), plain);  // class-less accepted
    EXPECT_EQ(window_check_class(kind, tag), kind);
    EXPECT_EQ(window_check_class(kind, other), nullptr);
    int on_stack = 0;
    // An int is too small to hold a WINDOW, so the handle has to be refused before any field is
    // read through it.
    EXPECT_FALSE(window_is_class(reinterpret_cast<WINDOW*>(&on_stack), 0));
    // Points into a live record but not at its start, and is refused as well.
    EXPECT_FALSE(window_is_class(reinterpret_cast<WINDOW*>(reinterpret_cast<char*>(kind) + 8), 0));
}

TEST_F(WindowTest, NewWindowDefaultsTextCutAndClampWithoutSize) {
    WINDOW* parent = top(0, 0, 300, 300);
    std::string seventy(70, 'x');
    // The sizes are 70 by 20 with a minimum of 100 by 0 and a maximum of 200 by 10, so the width
    // is raised to 100 and the height lowered to 10.
    WINDOW* w = window_create("TestKind", seventy.c_str(), 5, 6, 70, 20, 100, 0, 200, 10, 0, parent, 3);
    ASSERT_NE(w, nullptr);
    // WF_DIRTY is masked out, and of the other flags a new window has only WF_VISIBLE.
    EXPECT_EQ(w->flags & ~uint32_t(WF_DIRTY), uint32_t(WF_VISIBLE));
    // The 70 characters are cut to 63 without an error; the hint below is cut from 300 to 255 in
    // the same way.
    EXPECT_EQ(std::string(w->text.c_str()), std::string(63, 'x'));
    EXPECT_EQ(w->rect.width, 100);  // raised to the minimum
    EXPECT_EQ(w->rect.height, 10);  // lowered to the maximum
    // The client area follows the clamped width, not the 70 asked for.
    EXPECT_EQ(w->client.width, 100);
    EXPECT_EQ(w->id, 3u);
    EXPECT_EQ(w->owner, parent);
    EXPECT_EQ(w->abs_x, parent->abs_x + 5);

    std::string three_hundred(300, 'h');
    window_set_hint(w, three_hundred.c_str());
    EXPECT_EQ(w->hint.length, 255);
}

// The native window's place is the window's scaled to device pixels: a
// place at the end of the range stays there (a plain float-to-int conversion
// of 2147483647 * scale is undefined and came out at the other end).
TEST_F(WindowTest, NativePlaceAtTheEndOfTheRangeSaturates) {
    // Scale 1.0 is a real case too: 2147483647 has no exact float and rounds up to 2147483648, one
    // past the int range. At 2.5 both ends overflow by far.
    for (float scale : {1.0f, 2.5f}) {
        display_set_dpi_scale(scale);
        WINDOW* w =
            window_create(nullptr, "far", INT32_MIN, LAYOUT_MAX, 10, 10, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->native, nullptr);
        int r[4] = {0, 0, 0, 0};
        ASSERT_TRUE(host_window_rect(w->native->handle, r));
        EXPECT_EQ(r[0], INT32_MIN) << scale;
        EXPECT_EQ(r[1], INT32_MAX) << scale;
        window_destroy(w);
    }
    // Put back because the scale is set for the display and not for one window, so it would carry
    // over into later tests.
    display_set_dpi_scale(1.0f);
}

// A top-level window's text is the desktop's title for it, whichever way
// it is set; a child's text leaves its top level's title alone.
TEST_F(WindowTest, NativeTitleFollowsTheTopLevelsText) {
    WINDOW* w = top(0, 0, 200, 100, nullptr, "Korvo Editor");
    ASSERT_NE(w->native, nullptr);
    EXPECT_STREQ(host_window_title(w->native->handle), "Korvo Editor");
    window_set_text_str(w, "Korvo Editor [mixer.zrml *]");
    EXPECT_STREQ(host_window_title(w->native->handle), "Korvo Editor [mixer.zrml *]");
    cstring<64> saved("Korvo Editor [mixer.zrml]");
    // The second way to set a text, from a string object instead of characters; both have to reach
    // the native title.
    window_set_text(w, saved);
    EXPECT_STREQ(host_window_title(w->native->handle), "Korvo Editor [mixer.zrml]");
    WINDOW* label = child(w, 0, 0, 50, 20, 1, nullptr, "x");
    window_set_text_str(label, "other");
    EXPECT_STREQ(host_window_title(w->native->handle), "Korvo Editor [mixer.zrml]");
}

TEST_F(WindowTest, CreateRefusedInCreateLeavesNothingBehind) {
    WINDOW* parent = top(0, 0, 100, 100);
    WINDOW* keep = child(parent, 0, 0, 10, 10, 1);
    // Taken after parent and keep exist, so each refused creation has to bring the count back to
    // exactly this number.
    size_t blocks = mem_tracked_count();
    struct Case {
        intptr_t answer;
        // Both 0 and -1 refuse the window. In the last case it has already made a child of its
        // own, which must go with it.
        bool with_child;
    } cases[] = {{0, false}, {-1, false}, {0, true}};
    for (const auto& c : cases) {
        g_create_result = c.answer;
        g_destroyed.clear();
        // The inner window has no class, so it neither calls kind_proc again nor adds a line to
        // g_destroyed.
        g_on_create = c.with_child ? std::function<void(WINDOW*)>([](WINDOW* w) {
            window_create(nullptr, "inner", 0, 0, 5, 5, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, w, 0);
        })
                                   : nullptr;
        EXPECT_EQ(window_create("TestKind", "refused", 0, 0, 10, 10, 0, 0, 50, 50, 0, parent, 2), nullptr);
        EXPECT_EQ(parent->count, 1);
        EXPECT_EQ(parent->first, keep);
        // The refused window still gets MSG_DESTROY, once, so a procedure can free there what it
        // set up in MSG_CREATE.
        EXPECT_EQ(g_destroyed, std::vector<std::string>{"refused"});
        EXPECT_EQ(mem_tracked_count(), blocks);
    }
}

// A dead parent is refused as an invalid argument; the window does not become a top-level one
// instead.
TEST_F(WindowTest, CreateWithDeadParentOrNoSystemFails) {
    WINDOW* parent = top(0, 0, 100, 100);
    window_destroy(parent);
    set_last_error(nullptr);
    EXPECT_EQ(child(parent, 0, 0, 10, 10), nullptr);
    EXPECT_STREQ(last_error(), "Invalid Arguments");
}

TEST_F(WindowTest, DestroyIsBottomUpAndReentrySafe) {
    WINDOW* parent = child(top(0, 0, 100, 100), 0, 0, 50, 50, 0, "TestKind", "parent");
    WINDOW* a = child(parent, 0, 0, 10, 10, 0, "TestKind", "a");
    child(a, 0, 0, 5, 5, 0, "TestKind", "a1");
    child(parent, 0, 0, 10, 10, 0, "TestKind", "b");
    g_on_destroy = [](WINDOW* w) {
        // Re-entrant destruction from inside MSG_DESTROY does nothing.
        EXPECT_EQ(window_destroy(w), 0);
    };
    // Returns the procedure's answer to MSG_DESTROY for parent itself, not for one of its
    // children.
    EXPECT_EQ(window_destroy(parent), 5);
    // Each window follows its whole subtree, and siblings go in list order: a1 before a, then b,
    // and parent last. Each name appears once, although the hook calls destroy again for each
    // window.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"a1", "a", "b", "parent"}));
    EXPECT_EQ(window_destroy(parent), 0);
}

TEST_F(WindowTest, ChildDestroyingItsParentFromDestroyFinishes) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* parent = child(t, 0, 0, 50, 50, 0, "TestKind", "parent");
    child(parent, 0, 0, 10, 10, 0, "TestKind", "c");
    size_t before = mem_tracked_count();
    g_on_destroy = [parent](WINDOW* w) {
        // The text check limits the nested call to c's own MSG_DESTROY, so the hook does nothing
        // when parent gets the message.
        if (std::string(w->text.c_str()) == "c")
            window_destroy(parent);
    };
    // parent is the only child of t and so its own first sibling, which makes ->first the child c.
    // Its destroy is still running when the hook destroys parent, and by the time the outer call
    // returns both must be gone.
    window_destroy(window_get_first_sibling(parent)->first);  // the child "c"
    EXPECT_FALSE(window_is_live(parent));
    EXPECT_EQ(t->count, 0);
    EXPECT_LT(mem_tracked_count(), before);
}

TEST_F(WindowTest, DestroyHandsPointersToParentAndClearsGlobals) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* w = child(t, 0, 0, 50, 50, 0, "TestKind", "w");
    WindowSystemState& st = window_state();
    // A pointer record is borrowed from the pool and given to w as if a pointer were over it; the
    // last line puts it back.
    PointerRecord* p = st.pool.last;
    ASSERT_NE(p, nullptr);
    w->pointers.append(p);
    p->window = w;
    // Of the two flags only PF_PRIMARY survives the move to the parent. The capture, the data and
    // the cursor belonged to the window that is gone.
    p->flags = PF_CAPTURED | PF_PRIMARY;
    p->data = 9;
    p->cursor = 3;
    window_set_focus(w);
    window_set_highlighted(w);
    // Set directly in the shared state. After the destroy none of the four globals may still point
    // at the freed window.
    st.hovered = w;
    st.modal = w;
    window_destroy(w);
    EXPECT_EQ(p->owner, &t->pointers);
    EXPECT_EQ(p->window, t);
    EXPECT_EQ(p->flags, uint32_t(PF_PRIMARY));
    EXPECT_EQ(p->data, 0u);
    EXPECT_EQ(p->cursor, 0);
    EXPECT_EQ(st.focus, nullptr);
    EXPECT_EQ(st.highlighted, nullptr);
    EXPECT_EQ(st.hovered, nullptr);
    EXPECT_EQ(st.modal, nullptr);
    st.pool.append(p);
}

TEST_F(WindowTest, EveryCallOnADestroyedHandleReturnsZero) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* w = child(t, 0, 0, 10, 10, 4, "TestKind", "gone");
    WINDOW* other = child(t, 0, 0, 10, 10, 5);
    window_destroy(w);
    // The table means nothing if w is still alive, so the test stops here in that case.
    ASSERT_FALSE(window_is_live(w));
    int count_before = t->count;
    WindowRect r{1, 2, 3, 4};
    int four[4] = {9, 9, 9, 9};
    uintptr_t words[4] = {};
    // Pointers and flags are cast to intptr_t, so null and false also read as 0. An answer of 0
    // shows that kind_proc was not reached, since it would give 1 to MSG_CREATE and 5 to
    // MSG_DESTROY. The modal entry must return at once, as nothing here would end a modal loop.
    const std::vector<std::pair<const char*, std::function<intptr_t()>>> calls = {
        {"send", [&] { return window_send_message(w, MSG_CLOSE); }},
        {"class_proc", [&] { return window_call_class_proc(w, MSG_CREATE); }},
        {"destroy", [&] { return window_destroy(w); }},
        {"destroy_children", [&] { return intptr_t(window_destroy_children(w)); }},
        {"create under", [&] { return intptr_t(child(w, 0, 0, 1, 1) != nullptr); }},
        {"parent", [&] { return intptr_t(window_get_parent(w)); }},
        {"child", [&] { return intptr_t(window_get_child(w, 0)); }},
        {"next", [&] { return intptr_t(window_get_next_sibling(w)); }},
        {"index", [&] { return intptr_t(window_get_index(w)); }},
        {"set_parent", [&] { return intptr_t(window_set_parent(w, other)); }},
        {"insert_after", [&] { return intptr_t(window_insert_after(w, other)); }},
        {"front", [&] { return intptr_t(window_bring_to_front(w)); }},
        {"width", [&] { return intptr_t(window_get_width(w)); }},
        {"rect", [&] { return intptr_t(window_get_rect(w, &r) + r.x + r.width); }},
        {"move", [&] { return intptr_t(window_move(w, 5, 5, 0)); }},
        {"size", [&] { return intptr_t(window_set_size(w, 5, 5, 0)); }},
        {"layout", [&] { return intptr_t(window_set_layout(w, 0, 0, 1, 1, 0)); }},
        {"scroll", [&] { return intptr_t(window_set_scroll_pos(w, 1, 1)); }},
        {"scroll_info", [&] { return intptr_t(window_get_scroll_info(w, four)); }},
        {"bounds", [&] { return intptr_t(window_get_children_bounds(w, &r) + r.x); }},
        {"id", [&] { return intptr_t(window_get_id(w)); }},
        {"set_text", [&] { return intptr_t(window_set_text_str(w, "x")); }},
        {"text", [&] { return intptr_t(window_get_text(w, nullptr)->length); }},
        {"hint", [&] { return window_set_hint(w, "x"); }},
        {"font", [&] { return intptr_t(window_get_font(w)); }},
        {"flags", [&] { return intptr_t(window_get_flags(w)); }},
        {"visible", [&] { return intptr_t(window_is_visible(w)); }},
        {"show", [&] { return intptr_t(window_show(w, 0, 0)); }},
        {"enable", [&] { return intptr_t(window_enable(w, 0)); }},
        {"user", [&] { return intptr_t(window_set_user(w, 0, 1) + window_get_user(w, 0)); }},
        {"users", [&] { return intptr_t(window_get_users(w, 0, words, 4)); }},
        {"property", [&] { return intptr_t(window_set_property(w, "P", 1) + property_get(w, "P")); }},
        {"timer", [&] { return intptr_t(window_set_timer(w, 10, 1)); }},
        {"focus", [&] { return intptr_t(window_set_focus(w)); }},
        {"modal", [&] { return window_run_modal(w); }},
        {"end_modal", [&] { return intptr_t(window_end_modal(w, 3)); }},
        {"invalidate", [&] { return intptr_t(window_invalidate(w)); }},
        {"set_proc", [&] { return window_set_proc(w, window_plain_proc, 1); }},
        {"first_pointer", [&] { return intptr_t(window_get_first_pointer(w)); }},
        {"free_group", [&] { return intptr_t(window_find_free_group(w)); }},
        {"fill", [&] { return intptr_t(window_fill_background(w, 0, 0, 5, 5, 0)); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), 0) << name;
    // The calls that create, move or insert were given the dead handle as well, and none of them
    // changed the parent's children.
    EXPECT_EQ(t->count, count_before);
    // Nor did window_set_focus leave the dead window as the focus.
    EXPECT_EQ(window_get_focus(), nullptr);
}

}  // namespace
