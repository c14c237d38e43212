// Layout XML: exact bytes of the writer, the reader's find/update/create
// rules, and the do/undo table (apply, check the undo text, apply it, write
// the tree again: identical bytes).

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/xml.h"
#include "platform/resource/resource.h"
#include "support/toolkit_harness.h"
#include "toolkit/layout_xml.h"
#include "toolkit/window.h"

namespace {

// A window class with class data: an attribute ("value", kept in user word
// 0) and child elements <VAR name value/> kept per window. Inside COPY it
// describes the inverse of a VAR it adds; inside DELETE it removes the VAR.
std::map<WINDOW*, std::map<std::string, int>> g_vars;
int g_big_attribute = 0;  // MSG_XML_WRITE appends this many extra bytes
std::string g_handed;     // the attribute names the last MSG_XML_READ was handed

intptr_t obj_proc(WINDOW* w, int m, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (m) {
        case MSG_CREATE: return 1;
        case MSG_DESTROY: g_vars.erase(w); return 0;
        case MSG_XML_READ: {
            g_handed.clear();
            for (XML_ATTRIBUTE* a = reinterpret_cast<XML_TAG*>(p1)->attributes.first; a; a = a->next)
                g_handed += std::string(a->name().c_str()) + " ";
            int32_t v = 0;
            if (reinterpret_cast<XML_TAG*>(p1)->attributes.take_int("value", &v, INT32_MIN, INT32_MAX, 0))
                w->user[0] = uintptr_t(v);
            return 1;
        }
        case MSG_XML_WRITE: {
            auto* out = reinterpret_cast<string*>(p1);
            out->append_format("value=\"%d\"", int(w->user[0]));
            if (g_big_attribute) {
                out->append_cstr(" big=\"");
                for (int i = 0; i < g_big_attribute; i++)
                    out->append_char(char('a' + i % 26));
                out->append_char('"');
            }
            return 1;
        }
        case MSG_XML_WRITE_CHILDREN: {
            auto* out = reinterpret_cast<string*>(p1);
            for (const auto& [name, value] : g_vars[w])
                out->append_format("<VAR name=\"%s\" value=\"%d\"/>\n", name.c_str(), value);
            return 1;
        }
        case MSG_XML_CHILD: {
            auto* tag = reinterpret_cast<XML_TAG*>(p1);
            if (tag->name().compare_cstr("VAR") != 0 || !(p2 & LAYOUT_XML_OPENED))
                return 0;
            const string* name = tag->attributes.value("name");
            if (!name)
                return 0;
            std::string key = name->c_str();
            if (p2 & LAYOUT_XML_IN_DELETE) {
                g_vars[w].erase(key);
                return 1;
            }
            int32_t v = 0;
            tag->attributes.take_int("value", &v, INT32_MIN, INT32_MAX, 0);
            g_vars[w][key] = v;
            if (p3) {
                auto* inverse = reinterpret_cast<string*>(p3);
                inverse->append_format("<VAR name=\"%s\"/>\n", key.c_str());
                for (int i = 0; i < g_big_attribute; i++)
                    inverse->append_cstr("<VAR name=\"padding\"/>\n");
            }
            return 1;
        }
        default: return 0;
    }
}

WindowClass g_obj_class;
WindowClass g_twin_class;   // another class of TESTOBJ's tag
WindowClass g_other_class;  // a class of a tag of its own

class LayoutXmlTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        static bool registered = false;
        if (!registered) {
            window_class_init(&g_obj_class, "TESTOBJ", window_factory_of<WINDOW>, nullptr, obj_proc, nullptr);
            window_register_class(&g_obj_class, make_tag("_tob"));
            window_class_init(&g_twin_class, "TESTTWIN", window_factory_of<WINDOW>, nullptr, obj_proc, nullptr);
            window_register_class(&g_twin_class, make_tag("_tob"));
            window_class_init(&g_other_class, "TESTOTHER", window_factory_of<WINDOW>, nullptr, obj_proc, nullptr);
            window_register_class(&g_other_class, make_tag("_tot"));
            registered = true;
        }
        g_vars.clear();
        g_big_attribute = 0;
    }
    void TearDown() override {
        ToolkitTest::TearDown();
        g_vars.clear();
    }

    static std::string write(WINDOW* w, uint32_t mask = LAYOUT_XML_PROJECT) {
        dstring out;
        EXPECT_EQ(window_xml_write(w, &out, mask), 1);
        return out.c_str();
    }
    static std::string apply(WINDOW* root, const std::string& text, uint32_t flags = 0) {
        dstring undo;
        EXPECT_EQ(window_layout_apply(root, text.c_str(), nullptr, 0, &undo, flags), 1);
        return undo.c_str();
    }
    static WINDOW* find(WINDOW* parent, uint32_t id) { return window_get_child(parent, id); }

    // page (top level) > grid (id 7, an id scope) > a, b, knob (> cap).
    void build() {
        apply(nullptr, kTree);
        page = window_find_child(nullptr, "", "page", 0);
        ASSERT_NE(page, nullptr);
        grid = find(page, 7);
        ASSERT_NE(grid, nullptr);
        window_set_id_scope(grid, 1);
        knob = find(grid, 9);
        ASSERT_NE(knob, nullptr);
    }

    static constexpr const char* kTree =
        "<ZRML version=\"1\">\n"
        "<WINDOW class=\"\" text=\"page\" x=\"10\" y=\"10\" width=\"600\" height=\"400\">\n"
        "<WINDOW class=\"\" text=\"grid\" x=\"0\" y=\"0\" width=\"500\" height=\"300\" id=\"7\">\n"
        "<WINDOW class=\"TESTOBJ\" text=\"a\" x=\"10\" y=\"10\" width=\"40\" height=\"40\" id=\"2\" value=\"1\">\n"
        "<VAR name=\"speed\" value=\"3\"/>\n"
        "</WINDOW>\n"
        "<WINDOW class=\"TESTOBJ\" text=\"b\" x=\"60\" y=\"10\" width=\"40\" height=\"40\" id=\"7\" group=\"1\"/>\n"
        "<WINDOW class=\"TESTOBJ\" text=\"knob\" x=\"100\" y=\"100\" width=\"50\" height=\"50\" id=\"9\" group=\"1\" "
        "value=\"4\">\n"
        "<WINDOW class=\"\" text=\"cap\" x=\"5\" y=\"5\" width=\"10\" height=\"10\"/>\n"
        "<VAR name=\"min\" value=\"0\"/>\n"
        "</WINDOW>\n"
        "</WINDOW>\n"
        "</WINDOW>\n"
        "</ZRML>\n";
    static constexpr const char* kPath = "<WINDOW class=\"\" text=\"page\">\n<WINDOW class=\"\" id=\"7\">\n";
    static constexpr const char* kClose = "</WINDOW>\n</WINDOW>\n";

    WINDOW* page = nullptr;
    WINDOW* grid = nullptr;
    WINDOW* knob = nullptr;
};

TEST_F(LayoutXmlTest, WriterBytesForAProjectTree) {
    build();
    EXPECT_EQ(write(grid),
              "<WINDOW class=\"\" text=\"grid\" x=\"0\" y=\"0\" width=\"500\" height=\"300\" id=\"7\" state=\"1\" "
              "group=\"0\" font=\"tahoma,11,0\">\n"
              "<WINDOW class=\"TESTOBJ\" text=\"a\" x=\"10\" y=\"10\" width=\"40\" height=\"40\" id=\"2\" "
              "state=\"1\" group=\"0\" font=\"tahoma,11,0\" value=\"1\">\n"
              "<VAR name=\"speed\" value=\"3\"/>\n"
              "</WINDOW>\n"
              "<WINDOW class=\"TESTOBJ\" text=\"b\" x=\"60\" y=\"10\" width=\"40\" height=\"40\" id=\"7\" "
              "state=\"1\" group=\"1\" font=\"tahoma,11,0\" value=\"0\">\n"
              "</WINDOW>\n"
              "<WINDOW class=\"TESTOBJ\" text=\"knob\" x=\"100\" y=\"100\" width=\"50\" height=\"50\" id=\"9\" "
              "state=\"1\" group=\"1\" font=\"tahoma,11,0\" value=\"4\">\n"
              "<WINDOW class=\"\" text=\"cap\" x=\"5\" y=\"5\" width=\"10\" height=\"10\" state=\"1\" group=\"0\" "
              "font=\"tahoma,11,0\">\n"
              "</WINDOW>\n"
              "<VAR name=\"min\" value=\"0\"/>\n"
              "</WINDOW>\n"
              "</WINDOW>\n");
}

TEST_F(LayoutXmlTest, WriterMasksEscapingAndPaths) {
    build();
    WINDOW* a = find(grid, 2);
    window_set_text_str(a, "say \"hi\" \\o/");
    window_enable(a, 0);
    window_set_align(a, 0x30);
    WindowRect r{1, 2, 3, 4};
    struct Case {
        uint32_t mask;
        const char* expected;
    } cases[] = {
        {LAYOUT_XML_ADDRESS_STATE,
         "<WINDOW class=\"TESTOBJ\" text=\"say \\\"hi\\\" \\\\o/\" id=\"2\" state=\"51\"/>\n"},
        {LAYOUT_XML_ADDRESS_DATA, "<WINDOW class=\"TESTOBJ\" text=\"say \\\"hi\\\" \\\\o/\" id=\"2\" k=\"v\"/>\n"},
        {LAYOUT_XML_X | LAYOUT_XML_HEIGHT | LAYOUT_XML_GROUP,
         "<WINDOW class=\"TESTOBJ\" x=\"1\" height=\"4\" group=\"3\">\n"},
        {0, "<WINDOW class=\"TESTOBJ\">\n"},
    };
    for (const Case& c : cases) {
        dstring out;
        window_xml_open(&out, "TESTOBJ", window_get_text(a)->c_str(), &r, a->id, a->flags, 3, "k=\"v\"", nullptr,
                        c.mask);
        EXPECT_STREQ(out.c_str(), c.expected) << std::hex << c.mask;
    }
    // A window is written with its delta; a self-close bit does not cut the element.
    EXPECT_EQ(write(find(knob, 0), LAYOUT_XML_X | LAYOUT_XML_Y | LAYOUT_XML_SELF_CLOSE),
              "<WINDOW class=\"\" x=\"5\" y=\"5\">\n</WINDOW>\n");
    dstring moved;
    window_xml_write(knob, &moved, LAYOUT_XML_X, 20, -5);
    EXPECT_STREQ(moved.c_str(), "<WINDOW class=\"TESTOBJ\" x=\"120\">\n</WINDOW>\n");

    // Paths: by id where there is one, else by text; the root excluded.
    dstring path;
    EXPECT_EQ(window_xml_open_path(find(knob, 0), &path, nullptr), 4);
    EXPECT_EQ(std::string(path.c_str()),
              std::string(kPath) + "<WINDOW class=\"TESTOBJ\" id=\"9\">\n" + "<WINDOW class=\"\" text=\"cap\">\n");
    path.clear();
    EXPECT_EQ(window_xml_open_path(knob, &path, grid), 1);
    EXPECT_STREQ(path.c_str(), "<WINDOW class=\"TESTOBJ\" id=\"9\">\n");
    EXPECT_EQ(window_xml_open_path(grid, &path, grid), 0);
    EXPECT_EQ(window_xml_open_path(nullptr, &path, nullptr), 0);
    window_xml_close(&path, 2);
    EXPECT_STREQ(path.c_str(), "<WINDOW class=\"TESTOBJ\" id=\"9\">\n</WINDOW>\n</WINDOW>\n");
}

TEST_F(LayoutXmlTest, LongClassDataIsNeverCut) {
    build();
    g_big_attribute = 70000;
    std::string text = write(knob);
    size_t big = text.find(" big=\"");
    ASSERT_NE(big, std::string::npos);
    size_t end = text.find('"', big + 6);
    EXPECT_EQ(end - (big + 6), size_t(70000));
    EXPECT_EQ(text.substr(end, 3), "\">\n");

    // A class element's inverse beyond 4 KiB arrives whole as well.
    g_big_attribute = 300;  // 300 padding lines
    std::string undo = apply(nullptr, std::string(kPath) +
                                          "<WINDOW class=\"TESTOBJ\" id=\"2\">\n<COPY>\n"
                                          "<VAR name=\"mode\" value=\"1\"/>\n</COPY>\n</WINDOW>\n" +
                                          kClose);
    size_t count = 0;
    for (size_t at = undo.find("padding"); at != std::string::npos; at = undo.find("padding", at + 1))
        count++;
    EXPECT_EQ(count, 300u);
    const std::string tail = "</DELETE>\n</WINDOW>\n</WINDOW>\n</WINDOW>\n";
    ASSERT_GT(undo.size(), tail.size());
    EXPECT_EQ(undo.substr(undo.size() - tail.size()), tail);
}

// A class's procedure may destroy windows while the tree is written: the
// writer stops at the first window gone (its element and everything after it
// left out, 0 returned) and reads nothing freed; a window that lost only a
// sibling is written on. A write started from inside a class's attributes
// writes its own element whole and leaves the outer one as it was.
TEST_F(LayoutXmlTest, WriterStopsWhereAWindowIsDestroyedDuringIt) {
    struct Case {
        const char* name;
        const char* at;  // "a", "b" or "knob": the window whose message destroys
        int message;
        const char* destroys;  // "self", "b" or "grid"
        int result;
        std::vector<const char*> written, left_out;
    };
    const Case cases[] = {
        {"itself while giving its text", "b", MSG_GETTEXT, "self", 0, {"text=\"a\""}, {"text=\"b\"", "knob"}},
        {"itself in its attributes", "b", MSG_XML_WRITE, "self", 0, {"speed"}, {"text=\"b\"", "knob"}},
        {"itself after its children", "knob", MSG_XML_WRITE_CHILDREN, "self", 0, {"cap"}, {"min"}},
        {"the next sibling", "a", MSG_XML_WRITE_CHILDREN, "b", 1, {"speed", "knob", "cap", "min"}, {"text=\"b\""}},
        {"the parent", "knob", MSG_GETTEXT, "grid", 0, {"text=\"b\""}, {"knob", "cap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_vars.clear();
        if (WINDOW* old = window_find_child(nullptr, "", "page", 0))
            window_destroy(old);
        build();
        WINDOW* at = window_find_child(grid, "", c.at, 0);
        ASSERT_NE(at, nullptr);
        WINDOW* doomed = std::string(c.destroys) == "self"   ? at
                         : std::string(c.destroys) == "grid" ? grid
                                                             : window_find_child(grid, "", "b", 0);
        MessageTrace trace;
        bool done = false;
        trace.attach(at, c.at, [&](WINDOW*, int m, intptr_t, intptr_t, intptr_t) {
            if (m != c.message || done)
                return MessageTrace::kPass;
            done = true;
            window_destroy(doomed);
            // A window that lost only a sibling answers as it would.
            return doomed == grid || doomed == at ? intptr_t(0) : MessageTrace::kPass;
        });
        dstring out;
        EXPECT_EQ(window_xml_write(page, &out, LAYOUT_XML_PROJECT), c.result);
        EXPECT_TRUE(done);
        std::string text = out.c_str();
        for (const char* w : c.written)
            EXPECT_NE(text.find(w), std::string::npos) << w << " in\n" << text;
        for (const char* w : c.left_out)
            EXPECT_EQ(text.find(w), std::string::npos) << w << " in\n" << text;
    }

    // A write nested in a class's attributes.
    if (WINDOW* old = window_find_child(nullptr, "", "page", 0))
        window_destroy(old);
    build();
    WINDOW* a = window_find_child(grid, "", "a", 0);
    const std::string plain_a = write(a), plain_knob = write(knob);
    dstring nested;
    MessageTrace trace;
    trace.attach(a, "a", [&](WINDOW*, int m, intptr_t, intptr_t, intptr_t) {
        if (m == MSG_XML_WRITE) {
            EXPECT_EQ(window_xml_write(knob, &nested, LAYOUT_XML_PROJECT), 1);
        }
        return MessageTrace::kPass;
    });
    EXPECT_EQ(write(a), plain_a);
    EXPECT_EQ(std::string(nested.c_str()), plain_knob);
}

// The do/undo table. Each case starts from the same tree.
TEST_F(LayoutXmlTest, DoUndoRestoresIdenticalBytes) {
    const std::string path = kPath, close = kClose;
    struct Case {
        const char* what;
        std::string doing;
        std::string expected_undo;  // what the reader produces
        bool caller_undo;           // DELETE: the caller writes the window before
    };
    std::vector<Case> cases = {
        {"COPY with delta and a class element",
         path + "<COPY delta_x=\"20\" delta_y=\"5\">\n@KNOB@</COPY>\n" +
             "<WINDOW class=\"TESTOBJ\" id=\"2\">\n<COPY>\n<VAR name=\"mode\" value=\"1\"/>\n</COPY>\n</WINDOW>\n" +
             close,
         path + "<DELETE>\n<WINDOW class=\"TESTOBJ\" text=\"knob\" id=\"10\"/>\n</DELETE>\n" + close + path +
             "<WINDOW class=\"TESTOBJ\" id=\"2\">\n<DELETE>\n<VAR name=\"mode\"/>\n</DELETE>\n</WINDOW>\n" + close,
         false},
        {"SETID with a clash",
         path + "<SETID id=\"7\">\n<WINDOW class=\"TESTOBJ\" text=\"a\" id=\"2\"/>\n</SETID>\n" + close,
         path + "<SETID id=\"2\">\n<WINDOW class=\"TESTOBJ\" text=\"a\" id=\"8\"/>\n</SETID>\n" + close, false},
        {"RENAME (escaped text)",
         path + "<RENAME text=\"b\\\"q\">\n<WINDOW class=\"TESTOBJ\" text=\"b\"/>\n</RENAME>\n" + close,
         path + "<RENAME text=\"b\">\n<WINDOW class=\"TESTOBJ\" text=\"b\\\"q\" id=\"7\"/>\n</RENAME>\n" + close,
         false},
        {"DELETE", path + "<DELETE>\n<WINDOW class=\"TESTOBJ\" id=\"9\"/>\n</DELETE>\n" + close, "", true},
    };
    for (Case& c : cases) {
        build();
        size_t at = c.doing.find("@KNOB@");
        if (at != std::string::npos)
            c.doing.replace(at, 6, write(knob));
        std::string caller;
        if (c.caller_undo) {
            dstring u;
            int n = window_xml_open_path(grid, &u, nullptr);
            window_xml_write(knob, &u, LAYOUT_XML_PROJECT);
            window_xml_close(&u, n);
            caller = u.c_str();
        }
        const std::string before = write(page);
        std::string undo = apply(nullptr, c.doing);
        EXPECT_EQ(undo, c.expected_undo) << c.what;
        EXPECT_NE(write(page), before) << c.what;
        apply(nullptr, c.caller_undo ? caller : undo);
        EXPECT_EQ(write(page), before) << c.what;
        window_destroy(page);
    }
}

TEST_F(LayoutXmlTest, CopyEffects) {
    build();
    std::string undo = apply(grid, "<COPY delta_x=\"20\" delta_y=\"5\">\n" + write(knob) + "</COPY>\n");
    WINDOW* copy = grid->last;
    ASSERT_NE(copy, knob);
    // Offset once at the top; the child keeps its place; the id goes above
    // every id of the scope; the group moves to one the siblings do not use.
    EXPECT_EQ(copy->rect.x, 120);
    EXPECT_EQ(copy->rect.y, 105);
    EXPECT_EQ(copy->id, 10u);
    EXPECT_EQ(copy->group, 2);
    ASSERT_NE(copy->first, nullptr);
    EXPECT_EQ(copy->first->rect.x, 5);
    // Ids are made unique in the scope at every depth of the copy.
    EXPECT_EQ(copy->first->id, 11u);
    EXPECT_EQ(g_vars[copy]["min"], 0);
    // Written again the copy reads like the original but for what was changed.
    std::string original = write(knob), copied = write(copy);
    EXPECT_EQ(copied.replace(copied.find("x=\"120\" y=\"105\""), 15, "x=\"100\" y=\"100\"")
                  .replace(copied.find("id=\"10\""), 7, "id=\"9\"")
                  .replace(copied.find("group=\"2\""), 9, "group=\"1\"")
                  .replace(copied.find(" id=\"11\""), 8, ""),
              original);
    // Undone at the same root: no path.
    EXPECT_EQ(undo, "<DELETE>\n<WINDOW class=\"TESTOBJ\" text=\"knob\" id=\"10\"/>\n</DELETE>\n");

    // The whole text in copy mode through the apply flags.
    int before = grid->count;
    apply(grid, "<WINDOW class=\"TESTOBJ\" text=\"a\"/>\n", LAYOUT_XML_IN_COPY);
    EXPECT_EQ(grid->count, before + 1);
    EXPECT_EQ(grid->last->id, 11u);
}

TEST_F(LayoutXmlTest, ReaderFindsUpdatesOrCreates) {
    build();
    WINDOW* a = find(grid, 2);
    struct Case {
        const char* what;
        const char* text;
        int children_added;
        const char* check;  // what to look at afterwards
    } cases[] = {
        {"found by text: x moves, y and size stay", "<WINDOW class=\"TESTOBJ\" text=\"a\" x=\"5\"/>", 0,
         "a 5,10,40,40"},
        {"a value without digits counts as absent", "<WINDOW class=\"TESTOBJ\" text=\"a\" x=\"\" width=\"60\"/>", 0,
         "a 5,10,60,40"},
        {"class must match", "<WINDOW class=\"NOSUCH\" text=\"a\" x=\"1\"/>", 0, "a 5,10,60,40"},
        {"any class when empty; id must match when given", "<WINDOW class=\"\" text=\"a\" id=\"3\" x=\"1\"/>", 1,
         "a 5,10,60,40"},
        {"empty text and id 0 always creates", "<WINDOW class=\"TESTOBJ\" x=\"1\"/>", 1, "a 5,10,60,40"},
        {"found by id", "<WINDOW class=\"TESTOBJ\" id=\"2\" y=\"30\" z=\"0\" state=\"3\"/>", 0, "a 5,30,60,40"},
    };
    for (const Case& c : cases) {
        int before = grid->count;
        apply(grid, c.text);
        EXPECT_EQ(grid->count - before, c.children_added) << c.what;
        char got[64];
        std::snprintf(got, sizeof got, "a %d,%d,%d,%d", a->rect.x, a->rect.y, a->rect.width, a->rect.height);
        EXPECT_STREQ(got, c.check) << c.what;
    }
    // z 0 put it at the bottom; state 3 left it visible and disabled.
    EXPECT_EQ(grid->first, a);
    EXPECT_FALSE(window_is_enabled(a));
    apply(grid, "<WINDOW class=\"TESTOBJ\" id=\"2\" z=\"2\" state=\"0\"/>");
    EXPECT_EQ(window_get_index(a), 2);
    EXPECT_FALSE(window_is_visible(a));
    EXPECT_TRUE(window_is_enabled(a));
}

// With LAYOUT_XML_REPLACE_KIND an element naming a window of another class
// of the same tag replaces it in its place (told as a DELETE would be); one
// of another tag, or a text applied without the flag, makes a second window.
TEST_F(LayoutXmlTest, ReplaceKindTakesTheNamedWindowsPlace) {
    build();
    WINDOW* b = find(grid, 7);
    ASSERT_EQ(window_get_index(b), 1);
    std::vector<std::pair<std::string, int>> told;
    auto tell = [](WINDOW* w, intptr_t user, int op) {
        reinterpret_cast<std::vector<std::pair<std::string, int>>*>(user)->emplace_back(window_get_text(w)->c_str(),
                                                                                        op);
    };
    auto run = [&](const char* text, uint32_t flags) {
        told.clear();
        window_layout_apply(grid, text, tell, reinterpret_cast<intptr_t>(&told), nullptr, flags);
    };
    run("<WINDOW class=\"TESTOTHER\" text=\"b\"/>", LAYOUT_XML_REPLACE_KIND);
    EXPECT_EQ(grid->count, 4);  // another tag: beside it
    window_destroy(grid->last);
    run("<WINDOW class=\"TESTTWIN\" text=\"b\" value=\"5\"/>", 0);
    EXPECT_EQ(grid->count, 4);  // without the flag: beside it
    window_destroy(grid->last);
    ASSERT_TRUE(window_is_live(b));

    const WINDOW* before = b->klass;
    run("<WINDOW class=\"TESTTWIN\" text=\"b\" id=\"7\" value=\"5\"/>", LAYOUT_XML_REPLACE_KIND);
    // The old window is gone (the new one may take its freed block, so its
    // handle is no test): one window named "b" is left, of the new class.
    int named_b = 0;
    for (WINDOW* c = grid->first; c; c = c->next)
        if (window_get_text(c)->compare_cstr("b") == 0) {
            named_b++;
            EXPECT_NE(c->klass, before);
        }
    EXPECT_EQ(named_b, 1);
    EXPECT_EQ(grid->count, 3);
    WINDOW* twin = find(grid, 7);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->klass, &g_twin_class);
    EXPECT_EQ(window_get_index(twin), 1);
    EXPECT_EQ(twin->user[0], 5u);
    EXPECT_EQ(told, (std::vector<std::pair<std::string, int>>{{"b", 1}, {"b", 0}}));
    // The first child too keeps its place.
    run("<WINDOW class=\"TESTTWIN\" text=\"a\"/>", LAYOUT_XML_REPLACE_KIND);
    EXPECT_EQ(grid->count, 3);
    EXPECT_EQ(grid->first->klass, &g_twin_class);
    EXPECT_STREQ(window_get_text(grid->first)->c_str(), "a");
}

// Layout texts come from files and devices: coordinates, sizes and deltas
// anywhere in the 32-bit range are held within LAYOUT_XML_COORDINATE_MAX, so
// no sum overflows and no number reads as "absent".
TEST_F(LayoutXmlTest, CoordinatesAreHeldWithinTheRange) {
    build();
    constexpr int M = LAYOUT_XML_COORDINATE_MAX;
    struct Case {
        const char* what;
        const char* text;
        uint32_t flags;
        int dx, dy;
        const char* name;  // the window to look at afterwards
        WindowRect expected;
    } cases[] = {
        {"created at the ends",
         "<WINDOW class=\"\" text=\"far\" x=\"2147483647\" y=\"-2147483648\" "
         "width=\"2147483647\" height=\"99999999999\"/>",
         0,
         0,
         0,
         "far",
         {M, -M, M, M}},
        {"the marker value is a number",
         "<WINDOW class=\"TESTOBJ\" text=\"a\" x=\"-2147483648\"/>",
         0,
         0,
         0,
         "a",
         {-M, 10, 40, 40}},
        {"copy deltas at the ends",
         "<COPY delta_x=\"2147483647\" delta_y=\"-2147483648\"><WINDOW class=\"\" "
         "text=\"copied\" x=\"2147483647\" y=\"-2147483647\"/></COPY>",
         0,
         0,
         0,
         "copied",
         {2 * M, -2 * M, 0, 0}},
        {"deltas given by the caller",
         "<WINDOW class=\"\" text=\"moved\" x=\"10\" y=\"-10\"/>",
         LAYOUT_XML_IN_COPY,
         INT32_MAX,
         INT32_MIN,
         "moved",
         {M + 10, -M - 10, 0, 0}},
        {"an order at the end",
         "<WINDOW class=\"TESTOBJ\" text=\"b\" z=\"-2147483648\"/>",
         0,
         0,
         0,
         "b",
         {60, 10, 40, 40}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_layout_apply(grid, c.text, nullptr, 0, nullptr, c.flags, c.dx, c.dy), 1) << c.what;
        WINDOW* w = window_find_child(grid, "", c.name, 0);
        ASSERT_NE(w, nullptr) << c.what;
        EXPECT_EQ(w->rect.x, c.expected.x) << c.what;
        EXPECT_EQ(w->rect.y, c.expected.y) << c.what;
        EXPECT_EQ(w->rect.width, c.expected.width) << c.what;
        EXPECT_EQ(w->rect.height, c.expected.height) << c.what;
    }
    // z held at -M is still "at the bottom".
    EXPECT_EQ(grid->first, window_find_child(grid, "", "b", 0));
    // A top-level window read far out gets a native window at the clamped place.
    window_layout_apply(nullptr,
                        "<WINDOW class=\"\" text=\"low\" x=\"5\" y=\"2147483647\" width=\"10\" "
                        "height=\"10\"/>");
    WINDOW* low = window_find_child(nullptr, "", "low", 0);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->rect.y, M);
    EXPECT_NE(low->native, nullptr);
}

TEST_F(LayoutXmlTest, UnknownClassSkipsItsWholeElement) {
    build();
    int before = grid->count;
    std::string text =
        "<WINDOW class=\"NOSUCH\" text=\"x\">\n"
        "<WINDOW class=\"\" text=\"inner\"/>\n<VAR name=\"lost\" value=\"1\"/>\n"
        "</WINDOW>\n"
        "<WINDOW class=\"\" text=\"after\"/>\n";
    apply(grid, text);
    EXPECT_EQ(grid->count, before + 1);
    EXPECT_NE(window_find_child(grid, "", "after", 0), nullptr);
    EXPECT_EQ(window_find_child(grid, "", "inner", 0), nullptr);
    EXPECT_STREQ(last_error(), "Invalid Arguments");
}

TEST_F(LayoutXmlTest, FontAndGroupAndState) {
    build();
    WINDOW* a = find(grid, 2);
    apply(grid, "<WINDOW class=\"TESTOBJ\" id=\"2\" font=\"arial, 12,1\" group=\"40\" state=\"245\"/>");
    ResourceRecord* f = window_get_font(a);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name.c_str(), "tahoma");
    EXPECT_EQ(f->key.size, 12);
    EXPECT_EQ(f->key.style, 1);
    EXPECT_EQ(a->group, 40);
    EXPECT_EQ(window_get_flags(a) & 0xFF, 0xF5u);

    // One read keeps the last font it fetched: each element still gets the
    // size and style it names, also when only one of them changes.
    struct Case {
        const char* text;
        int size, style;
    } cases[] = {{"f1", 12, 1}, {"f2", 12, 1}, {"f3", 12, 0}, {"f4", 9, 0}, {"f5", 12, 1}};
    std::string text;
    for (const Case& c : cases)
        text += std::string("<WINDOW class=\"TESTOBJ\" text=\"") + c.text + "\" font=\"tahoma," +
                std::to_string(c.size) + "," + std::to_string(c.style) + "\"/>\n";
    apply(grid, text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WINDOW* w = window_find_child(grid, "TESTOBJ", c.text, 0);
        ASSERT_NE(w, nullptr);
        ResourceRecord* font = window_get_font(w);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->key.size, c.size);
        EXPECT_EQ(font->key.style, c.style);
    }
}

// The reader takes the window's own numbers off the element before the class
// reads it, created or found; class, text, font and the class's own stay.
TEST_F(LayoutXmlTest, TheClassIsHandedWhatTheReaderLeaves) {
    build();
    const char* element =
        "<WINDOW class=\"TESTOBJ\" text=\"%s\" x=\"1\" y=\"2\" z=\"0\" width=\"30\" "
        "height=\"40\" id=\"%d\" state=\"1\" group=\"3\" font=\"tahoma,10,0\" value=\"5\" "
        "zone=\"q\"/>";
    for (const auto& [text, id] : {std::pair{"fresh", 20}, std::pair{"a", 2}}) {
        SCOPED_TRACE(text);
        char line[512];
        std::snprintf(line, sizeof line, element, text, id);
        g_handed.clear();
        apply(grid, line);
        EXPECT_EQ(g_handed, "class font text value zone ");
        WINDOW* w = find(grid, uint32_t(id));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->user[0], 5u);
        EXPECT_EQ(w->group, 3);
        EXPECT_EQ(w->rect.x, 1);
        EXPECT_EQ(w->rect.y, 2);
        EXPECT_EQ(w->rect.width, 30);
        EXPECT_EQ(w->rect.height, 40);
    }
}

TEST_F(LayoutXmlTest, DeleteFindsOnlyAndReportsThroughTheCallback) {
    build();
    std::vector<std::pair<WINDOW*, int>> calls;
    auto cb = [](WINDOW* w, intptr_t user, int op) {
        reinterpret_cast<std::vector<std::pair<WINDOW*, int>>*>(user)->push_back({w, op});
    };
    int before = grid->count;
    window_layout_apply(grid,
                        "<DELETE>\n<WINDOW class=\"TESTOBJ\" text=\"nothing\"/>\n"
                        "<WINDOW class=\"TESTOBJ\" id=\"77\"><WINDOW class=\"\" text=\"deep\"/></WINDOW>\n"
                        "<WINDOW class=\"TESTOBJ\" id=\"9\"/>\n</DELETE>\n"
                        "<WINDOW class=\"TESTOBJ\" id=\"2\"/>\n",
                        cb, reinterpret_cast<intptr_t>(&calls));
    EXPECT_EQ(grid->count, before - 1);
    EXPECT_FALSE(window_is_live(knob));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, knob);
    EXPECT_EQ(calls[0].second, 1);
    EXPECT_EQ(calls[1].first, find(grid, 2));
    EXPECT_EQ(calls[1].second, 0);
}

TEST_F(LayoutXmlTest, NestingBeyondTheLimitIsRefused) {
    build();
    std::string text;
    const int depth = LAYOUT_XML_MAX_DEPTH + 40;
    for (int i = 0; i < depth; i++)
        text += "<WINDOW class=\"\" text=\"n\">\n";
    for (int i = 0; i < depth; i++)
        text += "</WINDOW>\n";
    text += "<WINDOW class=\"\" text=\"after\"/>\n";
    apply(grid, text);
    int levels = 0;
    for (WINDOW* w = window_find_child(grid, "", "n", 0); w; w = w->first)
        levels++;
    EXPECT_EQ(levels, LAYOUT_XML_MAX_DEPTH);
    EXPECT_NE(std::string(last_error()).find("nesting"), std::string::npos);
    // Nothing after the refusal is applied.
    EXPECT_EQ(window_find_child(grid, "", "after", 0), nullptr);
}

// The check and the reader are one walk: for a text damaged by one character
// anywhere (a lost quote, '=', '<', '>' or '/', a cut), the check finds it
// read in part and the reader, told to a report, stops at the same place and
// says the same, and what it applied is what applying the readable part
// alone applies.
TEST_F(LayoutXmlTest, CheckAndReaderStopAtTheSamePlace) {
    build();
    const std::string whole = kTree;
    const std::string knob_line = "value=\"4\">\n";
    struct Case {
        const char* what;
        size_t at;  // the byte dropped, or where the text is cut
        bool cut;
    };
    const size_t b = whole.find("text=\"b\""), knob = whole.find("text=\"knob\""), var = whole.find("<VAR name=\"min");
    const Case cases[] = {
        {"quote", b + 5, false},
        {"'='", b + 4, false},
        {"'<'", var, false},
        {"'>'", whole.find(knob_line) + knob_line.size() - 2, false},
        {"'/' of '/>'", whole.find("/>", var), false},
        {"'/' of a closing tag", whole.find("</WINDOW>", var) + 1, false},
        {"cut in an attribute", knob + 3, true},
        {"cut between tags", var, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.cut ? whole.substr(0, c.at) : whole.substr(0, c.at) + whole.substr(c.at + 1);
        LayoutTextCheck check;
        layout_text_check(text.c_str(), text.size(), true, nullptr, check);
        EXPECT_EQ(check.reading, LAYOUT_TEXT_PART);
        dstring said, part;
        layout_text_describe(check, said);
        layout_text_readable_part(text.c_str(), check, part);

        window_destroy_children(grid);
        std::string applied;
        {
            LayoutReport report;
            apply(grid, text);
            EXPECT_STREQ(report.stop.c_str(), said.c_str());
            applied = write(grid);
        }
        window_destroy_children(grid);
        {
            LayoutReport report;
            apply(grid, part.c_str());
            EXPECT_TRUE(report.Whole()) << report.stop.c_str();
        }
        EXPECT_EQ(write(grid), applied);
    }
}

// A whole text applied from the elements its check kept makes what the text
// applied itself makes (class data, self-closed and closed elements alike);
// a text the check did not find whole keeps nothing, and what was applied is
// used up.
TEST_F(LayoutXmlTest, AWholeTextAppliesFromWhatItsCheckKept) {
    build();
    const std::string text =
        "<WINDOW class=\"TESTOBJ\" text=\"x\" x=\"1\" y=\"2\" width=\"30\" height=\"30\" value=\"5\">\n"
        "<VAR name=\"v\" value=\"6\"></VAR>\n<WINDOW class=\"\" text=\"in\"/>\n</WINDOW>\n"
        "<WINDOW class=\"TESTOBJ\" text=\"a\" x=\"15\" value=\"8\"/>\n";
    const std::string before = write(grid);
    apply(grid, text);
    const std::string applied = write(grid);
    ASSERT_NE(applied, before);

    window_destroy(page);
    build();
    ASSERT_EQ(write(grid), before);
    LayoutTextCheck check;
    LayoutRead read;
    layout_text_check(text.c_str(), text.size(), false, nullptr, check, &read);
    ASSERT_EQ(check.reading, LAYOUT_TEXT_WHOLE);
    ASSERT_TRUE(read.Held());
    EXPECT_EQ(read.Windows(), 3);
    EXPECT_EQ(window_layout_apply_read(grid, read), 1);
    EXPECT_FALSE(read.Held());
    EXPECT_EQ(write(grid), applied);
    EXPECT_EQ(window_layout_apply_read(grid, read), 0);

    const std::string cut = text.substr(0, text.size() - 5);
    layout_text_check(cut.c_str(), cut.size(), false, nullptr, check, &read);
    EXPECT_EQ(check.reading, LAYOUT_TEXT_PART);
    EXPECT_FALSE(read.Held());
}

// Every WINDOW element that made no window is told to the innermost report,
// named by class and text, with what it held; a DELETE that finds nothing
// leaves nothing out.
TEST_F(LayoutXmlTest, AReportHearsWhatMadeNoWindow) {
    build();
    LayoutReport outer;
    {
        LayoutReport report;
        apply(grid,
              "<WINDOW class=\"NOSUCH\" text=\"x\">\n<WINDOW class=\"\" text=\"inner\"/>\n</WINDOW>\n"
              "<WINDOW class=\"\" text=\"made\"/>\n"
              "<DELETE>\n<WINDOW class=\"TESTOBJ\" text=\"nothing\"/>\n</DELETE>\n");
        layout_note_left_out("VAR 'speed' of 'a'", nullptr);
        EXPECT_FALSE(report.Whole());
        EXPECT_TRUE(report.stop.empty());
        EXPECT_EQ(report.left_out, 2);
        EXPECT_STREQ(report.named.c_str(), "NOSUCH 'x', VAR 'speed' of 'a'");
        EXPECT_STREQ(report.first_why.c_str(), "Unknown Window Type");
    }
    EXPECT_TRUE(outer.Whole());
    apply(grid, "<WINDOW class=\"NOSUCH\" text=\"y\"/>\n");
    EXPECT_EQ(outer.left_out, 1);
}

// A window's text longer than its room is cut there and told, as every value
// a reader cuts at its room: all are counted, the first few named with the
// bytes kept of those read; a text that fits is no cut.
TEST_F(LayoutXmlTest, AReportCountsTheValuesCutAtTheirRoom) {
    build();
    LayoutReport report;
    const std::string long_name(70, 'n');
    apply(grid, "<WINDOW class=\"\" text=\"" + std::string(63, 'f') + "\"/>\n<WINDOW class=\"\" text=\"" + long_name +
                    "\"/>\n");
    EXPECT_EQ(report.cut, 1);
    EXPECT_EQ(std::string(report.cut_named.c_str()),
              "WINDOW '" + std::string(63, 'n') + "' text (63 of 70 bytes kept)");
    for (int i = 0; i < 6; i++)
        layout_note_cut({"SCRIPT", "s", i % 2 ? "F" : nullptr, "script"}, 4095, 5000 + i);
    EXPECT_FALSE(report.Whole());
    EXPECT_EQ(report.cut, 7);
    EXPECT_EQ(report.left_out, 0);
    EXPECT_NE(std::string(report.cut_named.c_str())
                  .find("text (63 of 70 bytes kept), SCRIPT 's' script (4095 of 5000 bytes kept), SCRIPT 's' of 'F' "
                        "script (4095 of 5001 bytes kept), "),
              std::string::npos)
        << report.cut_named.c_str();
    EXPECT_EQ(std::string(report.cut_named.c_str()).find("5004"), std::string::npos);
}

TEST_F(LayoutXmlTest, NullTextAndMalformedText) {
    build();
    EXPECT_EQ(window_layout_apply(grid, nullptr), 0);
    int before = grid->count;
    // What precedes the error stays applied.
    EXPECT_EQ(window_layout_apply(grid, "<WINDOW class=\"\" text=\"ok\"/>\n<WINDOW class=\"\" text=\"bad\"></COPY>"),
              1);
    EXPECT_EQ(grid->count, before + 2);
    EXPECT_NE(window_find_child(grid, "", "ok", 0), nullptr);
}

}  // namespace
