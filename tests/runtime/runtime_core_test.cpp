// The budget, naming, pages and the class registry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/heap_steps.h"
#include "ports/kbmouse.h"
#include "ports/midi.h"
#include "runtime_fixture.h"
#include "support/huge_pages.h"

namespace {

TEST(RuntimeBudget, BoundaryTable) {
    MemoryBudget b;
    b.limit = 1000;
    void* a = b.Alloc(400, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b.used, 400u);
    EXPECT_EQ(b.Alloc(0, 0), nullptr);
    EXPECT_EQ(b.Alloc(601, 0), nullptr);  // limit - used + 1
    EXPECT_EQ(b.Alloc(size_t(1) << 40, 0), nullptr);
    void* c = b.Alloc(600, 0);  // exactly limit - used
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(b.used, 1000u);
    EXPECT_EQ(b.Alloc(1, 0), nullptr);
    // A tag that does not match frees nothing and gives nothing back.
    b.Free(a, make_tag("_WND"));
    EXPECT_EQ(b.used, 1000u);
    b.used = 100;  // sizes freed add up to more than used
    b.Free(a, 0);
    EXPECT_EQ(b.used, 0u);
    b.Free(c, 0);
    EXPECT_EQ(b.used, 0u);
    b.Free(nullptr, 0);
}

// Blocks are kept by size: 4,096 of each, or as many as 512 KB hold when
// that is more, in at most kKeptSizes lists; a list that Reuse empties takes
// another size. Kept blocks are not counted.
TEST(RuntimeBudget, KeptBlocksBySize) {
    MemoryBudget b;
    b.limit = 64u << 20;
    struct Row {
        size_t size;
        size_t most;
    } rows[] = {{8, 65536}, {48, 10922}, {192, 4096}};
    for (const Row& r : rows) {
        size_t kept = 0;
        for (size_t i = 0; i <= r.most; i++) {
            void* block = b.Alloc(r.size, 0);
            ASSERT_NE(block, nullptr);
            if (b.Keep(block, r.size))
                kept++;
            else
                b.Free(block, 0);
        }
        EXPECT_EQ(kept, r.most) << r.size;
    }
    void* fourth = b.Alloc(16, 0);
    void* fifth = b.Alloc(24, 0);
    EXPECT_TRUE(b.Keep(fourth, 16));
    EXPECT_FALSE(b.Keep(fifth, 24));
    EXPECT_EQ(b.Reuse(16), fourth);
    b.Free(fourth, 0);
    EXPECT_TRUE(b.Keep(fifth, 24));
    EXPECT_EQ(b.kept_count, int32_t(65536 + 10922 + 4096 + 1));
    EXPECT_EQ(b.used, 0u);
    b.DropKept();
    EXPECT_EQ(b.kept_count, 0);
}

TEST(RuntimeNaming, UniqueNameTable) {
    struct Row {
        const char* in;
        bool space;
        const char* out;
    } rows[] = {
        {"Fader", false, "Fader2"},
        {"Fader2", false, "Fader3"},
        {"Fader9", false, "Fader10"},
        {"Pad09", false, "Pad10"},
        {"Page", true, "Page 2"},
        {"Page 9", true, "Page 10"},
        // An empty name takes no blank before its number.
        {"", true, "2"},
    };
    for (const Row& r : rows) {
        cstring<68> s;
        s.assign_cstr(r.in);
        make_unique_name(s, r.space);
        EXPECT_STREQ(s.c_str(), r.out) << r.in;
    }
    // A number that does not fit overwrites the end of the base.
    cstring<8> small;
    small.assign_cstr("Abcdef9");
    make_unique_name(small, false);
    EXPECT_STREQ(small.c_str(), "Abcde10");
    // So it does at a room shorter than the string's.
    cstring<68> roomy;
    roomy.assign_cstr("Abcdef9");
    make_unique_name(roomy, false, 7);
    EXPECT_STREQ(roomy.c_str(), "Abcde10");
}

// A name taken in its holder is numbered on from the number the holder last
// handed out for it: the thousands of copies of one name ask the holder a
// few times each, not once for every number below theirs. A holder made
// again at the same place starts from 2, a room is kept, and a holder where
// every name is taken makes none.
TEST(RuntimeNaming, AFreeNameIsFoundAtOnceAndAlways) {
    std::set<std::string> held;
    int asked = 0;
    const NameTaken taken = [&](const string& n) {
        asked++;
        return held.count(n.c_str()) != 0;
    };
    cstring<32> name;
    name.assign_cstr("T");
    ASSERT_TRUE(make_free_name(name, &held, taken));
    EXPECT_STREQ(name.c_str(), "T");
    held.insert("T");
    for (int i = 2; i <= 3000; i++) {
        name.assign_cstr("T");
        ASSERT_TRUE(make_free_name(name, &held, taken));
        ASSERT_EQ(name.c_str(), "T" + std::to_string(i));
        held.insert(name.c_str());
    }
    EXPECT_LT(asked, 4 * 3000);
    // The same holder made again: its numbers start at 2.
    held = {"T"};
    name.assign_cstr("T");
    ASSERT_TRUE(make_free_name(name, &held, taken));
    EXPECT_STREQ(name.c_str(), "T2");
    // Numbered within a room: the number overwrites the end, every name
    // another.
    held = {"abcdefg"};
    for (int i = 0; i < 200; i++) {
        name.assign_cstr("abcdefg");
        ASSERT_TRUE(make_free_name(name, &held, taken, false, 7));
        ASSERT_LE(name.length, 7);
        ASSERT_TRUE(held.insert(name.c_str()).second) << name.c_str();
    }
    EXPECT_EQ(held.count("abcde10"), 1u);
    // A room of one byte holds the numbers 2 to 9, then no more.
    held = {"a"};
    for (int i = 2; i <= 9; i++) {
        name.assign_cstr("a");
        ASSERT_TRUE(make_free_name(name, &held, taken, false, 1));
        ASSERT_EQ(name.c_str(), std::to_string(i));
        held.insert(name.c_str());
    }
    name.assign_cstr("a");
    EXPECT_FALSE(make_free_name(name, &held, taken, false, 1));
    EXPECT_STREQ(last_error(), "Name already exist");
}

class RuntimeObjects : public RuntimeTest {};

TEST_F(RuntimeObjects, ObjectsAreNamedUniquelyAcrossPages) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Page 10\"></WINDOW>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Page 9\"></WINDOW>");
    // A clashing page name takes the next number; pages stay in natural order.
    ASSERT_NE(window_create("ZARNINTERFACE", " ,Page 9 ", 0, 0, 1, 1, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, root, 0),
              nullptr);
    std::vector<std::string> pages;
    for (WINDOW* p = root->first; p; p = p->next)
        pages.push_back(static_cast<INTERFACE*>(p)->name.c_str());
    EXPECT_EQ(pages, (std::vector<std::string>{"Page 9", "Page 10", "Page 11"}));
    WINDOW* p9 = interface_by_index(root, 0);
    WINDOW* p10 = interface_by_index(root, 1);
    EXPECT_EQ(interface_by_index(root, -5), p9);
    EXPECT_EQ(interface_by_index(root, 3), nullptr);
    EXPECT_EQ(interface_by_name(root, "Page 10", nullptr), p10);

    const char* requested[] = {"Fader", "Fader", "Fader9", "3d knob!"};
    std::vector<std::string> names;
    for (const char* n : requested) {
        WINDOW* w = window_create("TESTKIND", n, 0, 0, 50, 50, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, p9, 0);
        ASSERT_NE(w, nullptr);
        names.push_back(static_cast<OBJECT*>(w)->Name());
    }
    WINDOW* other = window_create("TESTKIND", "Fader", 0, 0, 50, 50, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, p10, 0);
    names.push_back(static_cast<OBJECT*>(other)->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Fader", "Fader2", "Fader9", "_3dknob", "Fader3"}));
    // The page is the object's scope owner's window; a page yields the root.
    EXPECT_EQ(object_of_window(p9), rt->RootObject());
    EXPECT_EQ(object_of_window(other), other);
    // Renames: cut to the window text's room (as a name is made), numbered
    // on a clash inside it, text follows.
    window_set_text_str(other, "Fader");
    EXPECT_STREQ(static_cast<OBJECT*>(other)->Name(), "Fader4");
    const std::string long_name(70, 'r'), kept(63, 'r');
    window_set_text_str(other, long_name.c_str());
    EXPECT_EQ(static_cast<OBJECT*>(other)->Name(), kept);
    EXPECT_EQ(other->text.c_str(), kept);
    EXPECT_EQ(object(kept.c_str()), other);
    WINDOW* twin = window_create("TESTKIND", long_name.c_str(), 0, 0, 50, 50, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, p10, 0);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(static_cast<OBJECT*>(twin)->Name(), kept.substr(0, 62) + "2");
}

// A load makes its records in memory advised for huge pages: the budget asks
// for a heap step before each of its allocations, so whatever the heap had
// to grow for since (this load, or what came before it) lies in a stretch
// advised before it was written.
TEST_F(RuntimeObjects, ALoadMakesItsRecordsInAdvisedMemory) {
    if (!mem_heap_steps_supported() || !huge_pages_available())
        GTEST_SKIP() << "this build or kernel grows the heap without huge pages";
    // Where the last records of a load land depends on the free blocks the
    // heap already holds: after other tests, a stretch's freed head (2 MB
    // outside any advised stretch) may take them. A process of its own starts
    // from the heap a program has when it opens its first project; its exit
    // code is 0 when the last control's records lie in advised memory.
    auto load = [&] {
        std::string text = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">";
        for (int i = 0; i < 400; i++)
            text += "<WINDOW class=\"TESTKIND\" text=\"k" + std::to_string(i) +
                    "\"><VARIABLE name=\"a=\" value=\"1\"/><VARIABLE name=\"b=a*2\"/>"
                    "<SCRIPT name=\"s()\" script=\"b = a;\" trigger_script=\"a\"/></WINDOW>";
        text += "</WINDOW>";
        apply(text);
        OBJECT* last = object("k399");
        VARIABLE* b = last ? last->FindVariable("b") : nullptr;
        SCRIPT* s = last ? last->FindScript("s") : nullptr;
        if (!b || !s)
            return 2;
        const bool advised[] = {advised_for_huge_pages(last), advised_for_huge_pages(b), advised_for_huge_pages(s)};
        std::fprintf(stderr, "advised: object %d, variable %d, script %d\n", advised[0], advised[1], advised[2]);
        return advised[0] && advised[1] && advised[2] ? 0 : 1;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(load()), testing::ExitedWithCode(0), "");
}

TEST_F(RuntimeObjects, CurrentPageMovesOnDestroy) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"A\"></WINDOW><WINDOW class=\"ZARNINTERFACE\" text=\"B\"></WINDOW>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"C\"></WINDOW>");
    WINDOW* a = interface_by_name(root, "A", nullptr);
    WINDOW* c = interface_by_name(root, "C", nullptr);
    EXPECT_EQ(rt->hooks.current_page, a);
    window_destroy(a);
    EXPECT_EQ(rt->hooks.current_page, interface_by_name(root, "B", nullptr));
    rt->hooks.current_page = c;
    window_destroy(c);
    EXPECT_EQ(rt->hooks.current_page, interface_by_name(root, "B", nullptr));
}

TEST_F(RuntimeObjects, AttributesAreTypedAndClamped) {
    apply("<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\"/></WINDOW>");
    OBJECT* k = object("k");
    ASSERT_NE(k, nullptr);
    ScriptValue v[4];
    v[0].SetInt(300);
    v[1].SetInt(-4);
    EXPECT_EQ(OBJECT::SetAttribute(k, "colour", v, 2), 1);
    EXPECT_EQ(static_cast<TestKind*>(k)->colour[0], 255);
    EXPECT_EQ(static_cast<TestKind*>(k)->colour[1], 0);
    EXPECT_EQ(OBJECT::SetAttribute(k, "rect", v, 3), 0);
    EXPECT_EQ(OBJECT::SetAttribute(k, "nosuch", v, 1), 0);
    EXPECT_EQ(OBJECT::SetAttribute(k, "name", v, 1), 0);
    int n = 4;
    EXPECT_EQ(OBJECT::GetAttribute(k, "name", v, &n), 1);
    EXPECT_STREQ(v[0].Text(), "k");
    v[0].SetText("hello");
    EXPECT_EQ(OBJECT::SetAttribute(k, "label", v, 1), 1);
    EXPECT_STREQ(static_cast<TestKind*>(k)->label.c_str(), "hello");
}

TEST(RuntimeRegistry, KindInitsRunInTheirOrder) {
    EXPECT_STREQ(kKindOrder[0], "Fader");
    EXPECT_STREQ(kKindOrder[kKindCount - 1], "Canvas");
    EXPECT_FALSE(runtime_set_kind_init("NoSuchKind", nullptr));
    static std::string order;
    order.clear();
    runtime_set_kind_init("Canvas", [](DeviceRuntime*) { order += "C"; });
    runtime_set_kind_init("Knob", [](DeviceRuntime*) { order += "K"; });
    runtime_set_kind_init("Fader", [](DeviceRuntime*) { order += "F"; });
    runtime_run_kind_inits(nullptr);
    EXPECT_EQ(order, "FKC");
    for (const char* k : {"Canvas", "Knob", "Fader"})
        runtime_set_kind_init(k, nullptr);
}

}  // namespace

namespace {

class RuntimeRoot : public RuntimeTest {};

TEST_F(RuntimeRoot, PageAreaIsCentredOrScrolledAndRescales) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
        "<WINDOW class=\"TESTKIND\" text=\"k\" x=\"100\" y=\"60\" width=\"40\" height=\"80\"/></WINDOW>");
    // A PROJECT element resizes the pages (stretch rescales what they hold).
    apply("<PROJECT version=\"5400\" width=\"400\" height=\"300\" stretch=\"1\"/>");
    EXPECT_EQ(root->client.x, 200);
    EXPECT_EQ(root->client.y, 150);
    WINDOW* page = interface_by_index(root, 0);
    EXPECT_EQ(page->rect.width, 400);
    EXPECT_EQ(page->rect.height, 300);
    OBJECT* k = object("k");
    EXPECT_EQ(k->rect.x, 50);
    EXPECT_EQ(k->rect.y, 30);
    EXPECT_EQ(k->rect.width, 20);
    EXPECT_EQ(k->rect.height, 40);
    // Larger than the window: the page area keeps its size and scrolls.
    apply("<PROJECT version=\"5400\" width=\"1000\" height=\"700\"/>");
    EXPECT_EQ(root->client.x, 0);
    EXPECT_EQ(root->content_width, 1000);
    EXPECT_EQ(root->content_height, 700);
    EXPECT_EQ(k->rect.x, 50);  // no stretch: nothing inside moves
    // Without the switch the project's size is not applied.
    rt->apply_project_size = 0;
    EXPECT_EQ(rt->SetSize(640, 480, 0), 0);
    EXPECT_EQ(rt->hooks.width, 1000);
}

TEST_F(RuntimeRoot, PaintsLogosWithoutPagesAndPatternsForUnboundAliases) {
    frame(0, 1);  // no page: the logos
    EXPECT_FALSE(renderer->of("fill").empty());
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
        "<WINDOW class=\"ALIAS\" text=\"a\" width=\"40\" height=\"40\" path=\"nothing\"/></WINDOW>");
    WINDOW* a = window_find_child(interface_by_index(root, 0), "ALIAS", "a", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<OBJECTALIAS*>(a)->Target(), nullptr);
    renderer->clear();
    frame(0, 1);
    EXPECT_FALSE(renderer->calls.empty());
}

// The logo is drawn once and whole, however short the view of the page area.
TEST_F(RuntimeRoot, TheLogoIsDrawnOnceAndWhole) {
    struct Drawn {
        int x, y, w, h;
    };
    static std::vector<Drawn> drawn;
    const RENDERER saved = g_renderer;
    g_renderer.draw_bitmap = [](int x, int y, PIXMAP* b, COLOR, int) {
        drawn.push_back(Drawn{x, y, b->logical_width(), b->logical_height()});
    };
    for (WindowRect view : {WindowRect{0, 0, 1024, 768}, WindowRect{0, 0, 380, 480}, WindowRect{0, 0, 200, 150}}) {
        SCOPED_TRACE(testing::Message() << view.width << "x" << view.height);
        window_set_size(root, view.width, view.height);
        drawn.clear();
        frame(0, 1);
        ASSERT_EQ(drawn.size(), 1u);
        const WindowRect& c = root->client;
        EXPECT_GE(drawn[0].x, c.x);
        EXPECT_GE(drawn[0].y, c.y);
        EXPECT_LE(drawn[0].x + drawn[0].w, c.x + c.width);
        EXPECT_LE(drawn[0].y + drawn[0].h, c.y + c.height);
    }
    g_renderer = saved;
}

TEST_F(RuntimeRoot, StopRestoresTheRootWindow) {
    EXPECT_EQ(runtime_of_window(root), rt.get());
    EXPECT_EQ(root->proc, project_window_proc);
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"KORVO\" text=\"o\"/></WINDOW>"
        "<VARIABLE name=\"v=1\"/>");
    rt->Stop();
    EXPECT_EQ(root->first, nullptr);
    EXPECT_NE(root->proc, project_window_proc);
    EXPECT_EQ(runtime_of_window(root), nullptr);
    EXPECT_EQ(runtime_current(), nullptr);
}

}  // namespace

namespace {

class RuntimePorts : public RuntimeTest {};

TEST_F(RuntimePorts, EightOfEachUnderTheirNames) {
    for (int direction : {PORT_SOURCE, PORT_DESTINATION}) {
        const char* format = direction == PORT_SOURCE ? "Korvo Out %d" : "Korvo In %d";
        int count = 0;
        ASSERT_TRUE(MIDI.Count(direction, &count));
        std::vector<std::string> names;
        for (int i = 0; i < count; i++)
            if (const char* n = MIDI.Name(direction, i))
                names.push_back(n);
        MIDI.EndEnumeration(direction);
        for (int i = 0; i < kRuntimeTargets; i++) {
            char want[32];
            std::snprintf(want, sizeof want, format, i);
            EXPECT_EQ(std::count(names.begin(), names.end(), want), 1) << want;
        }
    }
    int count = 0;
    ASSERT_TRUE(KBMOUSE.Count(PORT_SOURCE, &count));
    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        if (const char* n = KBMOUSE.Name(PORT_SOURCE, i))
            names.push_back(n);
    for (int i = 0; i < kRuntimeTargets; i++)
        EXPECT_EQ(std::count(names.begin(), names.end(), "KbMouse " + std::to_string(i)), 1);

    // What the runtime sends out of "Korvo Out 3" reaches whoever opened it.
    void* reader = MIDI.Open(PORT_SOURCE, "Korvo Out 3");
    ASSERT_NE(reader, nullptr);
    const uint8_t note[3] = {0x90, 60, 100};
    EXPECT_EQ(rt->SendMidi(3, note, 3, 0), 1);
    uint8_t got[16] = {};
    EXPECT_EQ(MIDI.Receive(reader, got, sizeof got, nullptr), 3);
    EXPECT_EQ(got[1], 60);
    MIDI.Close(reader);
    EXPECT_EQ(rt->SendMidi(8, note, 3, 0), 0);
    // A destination takes what is written into it.
    void* writer = MIDI.Open(PORT_DESTINATION, "Korvo In 2");
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(MIDI.Send(writer, note, 3, 0), 1);
    MIDI.Close(writer);
}

}  // namespace
