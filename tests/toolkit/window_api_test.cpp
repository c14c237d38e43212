// The window API: tree edits, texts, looks, flags, user words, properties.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "platform/resource/resource.h"
#include "support/toolkit_harness.h"
#include "toolkit/window.h"

namespace {

// Drives the window calls on small trees built in each test with top() and child(), then checks
// return values, the fields of the WINDOW records and the messages a MessageTrace saw. Tables of
// cases mostly run on one shared window or tree, so a case starts from what the one before it
// left. Where a test needs a window to answer a message itself, it hangs a lambda on the trace or
// sets it as the procedure; this is how answered texts and a destroy in the middle of a search are
// reached.
class WindowApiTest : public ToolkitTest {};

// Follows first and next, so the result shows both which children a parent has and their order; a
// parent without children gives an empty vector.
std::vector<uint32_t> ids(WINDOW* parent) {
    std::vector<uint32_t> out;
    for (WINDOW* c = parent->first; c; c = c->next)
        out.push_back(c->id);
    return out;
}

// The moved window arrives with id 5 and keeps it unless a child of the new parent already has it.
// Beside 2 and 5 it becomes 6; beside 2 and 7 the 5 is free and stays, although a higher id
// exists.
TEST_F(WindowApiTest, SetParentRenumbersOnAClashOnly) {
    struct Case {
        std::vector<uint32_t> siblings;
        uint32_t expected;
    } cases[] = {{{2, 5}, 6}, {{2, 7}, 5}, {{}, 5}, {{5}, 6}};
    WINDOW* t = top(0, 0, 100, 100);
    for (const auto& c : cases) {
        // Both parents are new in each round, so ids left by an earlier case cannot cause a clash.
        WINDOW* from = child(t, 0, 0, 10, 10);
        WINDOW* to = child(t, 0, 0, 10, 10);
        WINDOW* w = child(from, 0, 0, 5, 5, 5);
        for (uint32_t id : c.siblings)
            child(to, 0, 0, 5, 5, id);
        EXPECT_EQ(window_set_parent(w, to), 1);
        EXPECT_EQ(w->id, c.expected);
        EXPECT_EQ(to->last, w);
        EXPECT_EQ(from->count, 0);
    }
}

// A move that would make a window its own ancestor, or mix children with top-level windows, must
// answer 0, set the error text and leave the tree as it was.
TEST_F(WindowApiTest, ReparentingRefusesCyclesAndTopLevels) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* other = top(0, 0, 100, 100);
    WINDOW* a = child(t, 0, 0, 50, 50, 1);
    WINDOW* b = child(a, 0, 0, 20, 20, 2);
    WINDOW* c = child(b, 0, 0, 5, 5, 3);
    WINDOW* sibling = child(t, 0, 0, 5, 5, 4);
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"set_parent under own grandchild", [&] { return window_set_parent(a, c); }},
        {"set_parent under itself", [&] { return window_set_parent(a, a); }},
        {"set_parent of a top-level window", [&] { return window_set_parent(t, other); }},
        {"set_parent under a dead window",
         [&] {
             // Destroyed inside the case, so set_parent gets a handle that is already dead.
             WINDOW* dead = child(t, 0, 0, 1, 1);
             window_destroy(dead);
             return window_set_parent(sibling, dead);
         }},
        {"insert_after a descendant", [&] { return window_insert_after(a, c); }},
        {"insert_before a descendant", [&] { return window_insert_before(a, b); }},
        {"insert a child among top-level windows", [&] { return window_insert_after(sibling, other); }},
    };
    for (const auto& k : cases) {
        // Cleared in each round, so the text checked below comes from this call and not from the
        // previous refusal.
        set_last_error(nullptr);
        EXPECT_EQ(k.call(), 0) << k.what;
        EXPECT_STREQ(last_error(), "Invalid Arguments") << k.what;
    }
    // The chain t, a, b, c still stands, so no refused call detached a window before giving up.
    EXPECT_EQ(a->owner, t);
    EXPECT_EQ(b->owner, a);
    EXPECT_EQ(c->owner, b);
}

TEST_F(WindowApiTest, InsertAndOrder) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* a = child(t, 0, 0, 5, 5, 1);
    WINDOW* b = child(t, 0, 0, 5, 5, 2);
    WINDOW* c = child(t, 0, 0, 5, 5, 3);
    // Starts two levels down, under child 9, so that the insert_after below has to change its
    // parent as well as its place.
    WINDOW* elsewhere = child(child(t, 0, 0, 5, 5, 9), 0, 0, 5, 5, 4);
    // The first argument is the window that moves: 1, 2, 3, 9 becomes 3, 1, 2, 9.
    window_insert_before(c, a);
    EXPECT_EQ(ids(t), (std::vector<uint32_t>{3, 1, 2, 9}));
    window_insert_after(elsewhere, a);
    EXPECT_EQ(ids(t), (std::vector<uint32_t>{3, 1, 4, 2, 9}));
    // The front is the end of the child list, so 3 goes from first place to last.
    window_bring_to_front(c);
    EXPECT_EQ(ids(t), (std::vector<uint32_t>{1, 4, 2, 9, 3}));
    // The index counts from 0: children 1 and 4 stand before b.
    EXPECT_EQ(window_get_index(b), 2);
    EXPECT_EQ(window_get_child(t, 4), elsewhere);
    EXPECT_EQ(window_get_child(nullptr, 0), t);  // null searches the root
    EXPECT_EQ(window_get_parent(t), nullptr);    // top-level: no parent
    EXPECT_EQ(window_get_first_sibling(b), a);
    EXPECT_EQ(window_get_last_sibling(b), c);
    EXPECT_TRUE(window_is_ancestor(t, elsewhere));
    EXPECT_FALSE(window_is_ancestor(elsewhere, t));
}

TEST_F(WindowApiTest, ShowWithHidingSiblingsAndGroups) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* a = child(t, 0, 0, 5, 5);
    WINDOW* b = child(t, 0, 0, 5, 5);
    WINDOW* c = child(t, 0, 0, 5, 5);
    MessageTrace trace;
    trace.only({MSG_SHOW});
    trace.attach(a, "a");
    trace.attach(b, "b");
    trace.attach(c, "c");
    // Hidden first, so that the next call has a real change to make on b. That call's last
    // argument asks for the siblings to be hidden, and the trace shows a and c going before b
    // appears.
    window_show(b, 0);
    window_show(b, 1, 1);
    EXPECT_TRUE(window_is_visible(b));
    EXPECT_FALSE(window_is_visible(a));
    EXPECT_FALSE(window_is_visible(c));
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{"b SHOW 0 0 0", "a SHOW 0 0 0", "c SHOW 0 0 0", "b SHOW 1 0 0"}));

    a->group = 1;
    b->group = 2;
    c->group = 4;
    // The answer is the lowest group number not in use: 1, 2 and 4 are taken, which leaves 3, not
    // 5. The window's own group counts as taken, or the answer would be 1.
    EXPECT_EQ(window_find_free_group(a), 3);
}

// A window has four user words here. The range read answers first + count whether or not it
// copied, so the return value alone does not tell a caller that data arrived.
TEST_F(WindowApiTest, UserWordsTable) {
    WINDOW* w = child(top(0, 0, 10, 10), 0, 0, 5, 5);
    uintptr_t in[4] = {11, 12, 13, 14};
    uintptr_t out[4] = {0, 0, 0, 0};
    EXPECT_EQ(window_set_users(w, 0, in, 4), 4);
    EXPECT_EQ(window_get_users(w, 0, out, 4), 4);
    EXPECT_EQ(out[3], 14u);
    struct Case {
        int first, count, result;
        bool copies;
    } cases[] = {{2, 3, 5, false}, {-1, 2, 1, false}, {1, 2, 3, true}, {3, 1, 4, true}};
    for (const auto& c : cases) {
        // 99 is not among the stored words 11 to 14, so a changed got[0] proves a copy. For first
        // 2 and count 3 the end, 5, lies past the four words, and not even word 2 is copied.
        uintptr_t got[4] = {99, 99, 99, 99};
        EXPECT_EQ(window_get_users(w, c.first, got, c.count), c.result);
        EXPECT_EQ(got[0] != 99, c.copies) << c.first << "," << c.count;
    }
    // The single-word calls answer 0 for an index outside 0 to 3, on either side.
    EXPECT_EQ(window_set_user(w, 4, 1), 0);
    EXPECT_EQ(window_get_user(w, -1), 0u);
}

TEST_F(WindowApiTest, TextsWithGetTextOverride) {
    WINDOW* w = child(top(0, 0, 10, 10), 0, 0, 5, 5);
    window_set_text_str(w, "stored");
    cstring<64> out;
    EXPECT_STREQ(window_get_text(w, &out)->c_str(), "stored");
    EXPECT_STREQ(out.c_str(), "stored");

    // Static so that the lambda can use it without a capture, and so that the pointer it answers
    // stays good after the call.
    static cstring<16> shown("shown");
    MessageTrace trace;
    trace.attach(w, "w", [](WINDOW*, int m, intptr_t, intptr_t, intptr_t) -> intptr_t {
        return m == MSG_GETTEXT ? reinterpret_cast<intptr_t>(&shown) : MessageTrace::kPass;
    });
    out.assign_cstr("junk");
    EXPECT_STREQ(window_get_text(w, &out)->c_str(), "shown");
    EXPECT_TRUE(out.empty());  // cleared first, then left as the procedure left it
    // A null window still gives a pointer to an empty string, so the result can be read without a
    // null check.
    EXPECT_STREQ(window_get_text(nullptr, nullptr)->c_str(), "");

    cstring<64> text("replaced");
    window_set_text(w, text);
    // Read from the field, because window_get_text would still answer "shown" through the
    // procedure.
    EXPECT_STREQ(w->text.c_str(), "replaced");
    ASSERT_FALSE(trace.entries.empty());
    EXPECT_EQ(trace.entries.back().message, MSG_SETTEXT);
    EXPECT_EQ(trace.entries.back().p1, reinterpret_cast<intptr_t>(&text));
}

// The layout reader's look-up compares each child's text as its procedure
// answers it, up to the first NUL as a C string would, and keeps looking
// past a destroy that took neither the child nor the parent.
TEST_F(WindowApiTest, FindChildComparesTheAnsweredTextAndSurvivesDestroys) {
    WINDOW* t = top(0, 0, 100, 100);
    WINDOW* p = child(t, 0, 0, 50, 50);
    // The children are searched in the order they are made: ten, nul, one, hundred.
    WINDOW* ten = child(p, 0, 0, 5, 5);
    WINDOW* nul = child(p, 0, 0, 5, 5);
    WINDOW* one = child(p, 0, 0, 5, 5);
    WINDOW* hundred = child(p, 0, 0, 5, 5);
    window_set_text_str(ten, "F10");
    window_set_text_str(nul, "stored");
    window_set_text_str(one, "F1");
    window_set_text_str(hundred, "F1");
    static cstring<16> with_nul, answered;
    with_nul.clear();
    // The explicit length 4 takes the NUL and the x into the string; a C string copy would stop
    // after "F1".
    with_nul.append_n("F1\0x", 4);
    answered.assign_cstr("F100");
    MessageTrace trace;
    auto answer = [](const string* text) {
        return [text](WINDOW*, int m, intptr_t, intptr_t, intptr_t) {
            return m == MSG_GETTEXT ? reinterpret_cast<intptr_t>(text) : MessageTrace::kPass;
        };
    };
    trace.attach(nul, "nul", answer(&with_nul));
    trace.attach(hundred, "hundred", answer(&answered));
    // "F1" finds nul, the first child whose answer matches. "stored" finds nothing, as nul's
    // procedure answers another text, and "F" and "F1000" show that whole texts are compared, not
    // prefixes.
    struct Case {
        const char* text;
        WINDOW* found;
    } cases[] = {{"F1", nul},        {"F10", ten},     {"F100", hundred},  {"F", nullptr},
                 {"F1000", nullptr}, {"F1x", nullptr}, {"stored", nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(window_find_child(p, "", c.text, 0), c.found) << c.text;

    // A destroy while answering: of another window the search goes on; of
    // the child or the parent it ends with nothing.
    WINDOW* other = child(t, 0, 0, 5, 5);
    WINDOW* doomed = other;
    trace.attach(ten, "ten", [&](WINDOW*, int m, intptr_t, intptr_t, intptr_t) {
        if (m == MSG_GETTEXT && doomed) {
            WINDOW* d = doomed;
            // Cleared before the destroy, so that the hook acts once each time it is armed.
            doomed = nullptr;
            window_destroy(d);
            // In both cases ten itself is gone, so the message must not be passed on to it.
            if (d == ten || d == p)
                return intptr_t(0);
        }
        return MessageTrace::kPass;
    });
    // The destroyed window hangs under t, outside the list being searched, so the search goes on
    // to hundred.
    EXPECT_EQ(window_find_child(p, "", "F100", 0), hundred);
    EXPECT_FALSE(window_is_live(other));
    doomed = ten;
    // hundred would still match, but the search stops because the child it was asking has gone.
    // The next call no longer meets ten and finds hundred again.
    EXPECT_EQ(window_find_child(p, "", "F100", 0), nullptr);
    EXPECT_FALSE(window_is_live(ten));
    EXPECT_EQ(window_find_child(p, "", "F100", 0), hundred);
    // Now the parent goes: nul is asked first and does not match, then one destroys p, and with it
    // the list under search. Here doomed only arms the hook.
    trace.attach(one, "one", [&](WINDOW*, int m, intptr_t, intptr_t, intptr_t) {
        if (m == MSG_GETTEXT && doomed) {
            doomed = nullptr;
            window_destroy(p);
            return intptr_t(0);
        }
        return MessageTrace::kPass;
    });
    doomed = p;
    EXPECT_EQ(window_find_child(p, "", "F100", 0), nullptr);
    EXPECT_FALSE(window_is_live(p));
}

TEST_F(WindowApiTest, FontsAreCountedReferences) {
    WINDOW* w = child(top(0, 0, 10, 10), 0, 0, 5, 5);
    ASSERT_NE(window_get_default_font(), nullptr);
    EXPECT_EQ(window_get_font(w), window_get_default_font());
    ResourceRecord* big = resource_get_font(nullptr, 14, 1);
    // The base count already includes the test's own reference, which is released at the end.
    int refs = big->refs;
    MessageTrace trace;
    trace.only({MSG_SETFONT});
    trace.attach(w, "w");
    window_set_font(w, big);
    window_set_font(w, big);  // same font: nothing
    // Two calls with one font add one reference and send one MSG_SETFONT; destroying the window
    // gives that reference back.
    EXPECT_EQ(big->refs, refs + 1);
    EXPECT_EQ(trace.entries.size(), 1u);
    window_destroy(w);
    EXPECT_EQ(big->refs, refs);
    resource_release(big);
}

TEST_F(WindowApiTest, FlagSettersTable) {
    WINDOW* w = child(top(0, 0, 10, 10), 0, 0, 5, 5);
    window_set_align(w, 0x1F3);
    // 0x1F3 is 0x100 + 0xF0 + 0x03, and of these only 0xF0 shows in the align bits.
    EXPECT_EQ(w->flags & WF_ALIGN_MASK, 0xF0u);
    window_enable(w, 0);
    EXPECT_FALSE(window_is_enabled(w));
    window_set_transparent(w, 1);
    EXPECT_TRUE(window_is_transparent(w));
    // The setter returns flags that already include the new bit.
    EXPECT_EQ(window_set_id_scope(w, 1) & WF_ID_SCOPE, uint32_t(WF_ID_SCOPE));
    window_set_tabbar(w, 1);
    EXPECT_TRUE(window_has_tabbar(w));
    window_enable(w, 1);
    window_set_id_scope(w, 0);
    EXPECT_EQ(w->flags & (WF_DISABLED | WF_ID_SCOPE), 0u);
}

TEST_F(WindowApiTest, PropertiesReplaceCompareByteWiseAndGoWithTheWindow) {
    WINDOW* w = child(top(0, 0, 10, 10), 0, 0, 5, 5);
    // Taken once the window exists, so that the difference below counts only what the properties
    // allocate.
    size_t blocks = mem_tracked_count();
    int record = 0;
    EXPECT_EQ(window_set_property(w, "DOCK", 1), 1);
    EXPECT_EQ(window_set_property(w, "DOCK", 2), 1);
    EXPECT_EQ(window_set_property(w, "color", uintptr_t(&record)), 1);
    // Differs from "color" in case alone and gets its own entry. The reads below cross over
    // between property_ and window_ calls, which shows that both use one table.
    EXPECT_EQ(property_set(w, "Color", 3), 1);
    EXPECT_EQ(property_set(w, "a-name-longer-than-15", 4), 1);
    EXPECT_EQ(w->properties.count, 4);
    EXPECT_EQ(property_get(w, "DOCK"), 2u);
    EXPECT_EQ(property_get(w, "color"), uintptr_t(&record));
    EXPECT_EQ(window_get_property(w, "Color"), 3u);
    EXPECT_EQ(property_get(w, "a-name-longer-than-15"), 4u);
    EXPECT_EQ(property_get(w, "never"), 0u);
    // One tracked block for each of the four names, the long one included; replacing DOCK added
    // none.
    EXPECT_EQ(mem_tracked_count(), blocks + 4);
    window_destroy(w);
    EXPECT_EQ(property_get(w, "DOCK"), 0u);
    EXPECT_EQ(record, 0);  // the data is the owner's
}

TEST_F(WindowApiTest, ProceduresAndNotification) {
    WINDOW* w = child(top(0, 0, 10, 10), 0, 0, 5, 5);
    // Static because a lambda used as a plain function pointer cannot capture; set to 0 below
    // because the value would outlast one run of the test.
    static int set_count;
    set_count = 0;
    WindowProc proc = [](WINDOW*, int m, intptr_t, intptr_t, intptr_t) -> intptr_t {
        if (m == MSG_PROC_SET)
            return ++set_count + 40;
        return 0;
    };
    // With a last argument of 1 the new procedure is sent MSG_PROC_SET and its answer, 1 + 40, is
    // returned. With 0 nothing is sent and the call answers 1.
    EXPECT_EQ(window_set_proc(w, proc, 1), 41);
    EXPECT_EQ(window_get_proc(w), proc);
    EXPECT_EQ(window_set_proc(w, proc, 0), 1);
    EXPECT_EQ(window_set_procs(w, proc, window_plain_paint, 1), 0);  // the size call: unchanged
    // The first call and window_set_procs each notified. The second answer was 42, yet
    // window_set_procs returned 0, so it does not hand that answer back.
    EXPECT_EQ(set_count, 2);
}

}  // namespace
