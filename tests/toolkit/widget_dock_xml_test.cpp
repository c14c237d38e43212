// Dock layout XML: exact bytes of the writer, save/load round trips,
// escaping, elements naming windows that do not exist, docked windows the
// text does not name, and the editor's default layout.

#include <gtest/gtest.h>

#include <string>

#include "foundation/xml.h"
#include "toolkit/support/dock_text.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/dock.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace dock_xml {

// Gives the node's place as "x,y WxH", for example "0,0 400x300".
std::string rect_of(const DockNode* n) { return dock_rect_text(n); }

// Gives the shape without any pixels. H[...] and V[...] are splits, G(...) is a group with its
// windows in tab order, * goes with the visible window, and /f and /g follow a window whose flags
// or group number are not 0.
std::string tree_of(const DockNode* n) { return dock_tree_text(n, true); }

// Holds a 1600x1000 top-level window and the DOCK under test. SetUp makes no DOCK, so a test has
// to call make_dock before frame_in, saved or tree, which all work on dock_.
class DockXmlTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        main_ = top(0, 0, 1600, 1000);
    }
    // Without a parent the new DOCK goes into main_ and becomes dock_. With a parent, even main_
    // itself, dock_ stays as it was, so a test can add further DOCKs beside or inside the one it
    // checks.
    WINDOW* make_dock(int w, int h, uint32_t flags = 0, WINDOW* parent = nullptr, uint32_t id = 1,
                      const char* text = "") {
        WINDOW* d =
            window_create("DOCK", text, 0, 0, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, parent ? parent : main_, id);
        if (flags)
            dock_set_flags(d, flags);
        if (!parent)
            dock_ = d;
        return d;
    }
    // The frame becomes a child of dock_ but is not docked yet; that takes a dock_add_window call.
    // An id of 0 stands for a window without id.
    WINDOW* frame_in(const char* text, uint32_t id = 0, int w = 100, int h = 100) {
        return window_create("FRAME", text, 0, 0, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, dock_, id);
    }
    // The result of dock_save_layout is dropped here, so a refused save shows up as an empty
    // string.
    std::string saved(WINDOW* dock = nullptr) {
        dstring s;
        dock_save_layout(dock ? dock : dock_, &s);
        return s.c_str();
    }
    std::string tree() { return tree_of(dock_top_node(dock_)); }

    WINDOW* main_ = nullptr;
    WINDOW* dock_ = nullptr;
};

TEST_F(DockXmlTest, WritesTheExactText) {
    make_dock(800, 600);
    WINDOW* props = frame_in("Properties", 30);
    // The width decides the split: 596 of the 800 pixels go to this window and 4 to the gap, which
    // leaves 800 - 596 - 4 = 200 for the first group and puts the second at x = 204.
    WINDOW* project = frame_in("PROJECT", 0, 596);
    ASSERT_EQ(dock_add_window(dock_, props, DOCK_ZONE_JOIN, -1, 0), 1);
    ASSERT_EQ(dock_add_window(props, project, DOCK_ZONE_RIGHT, -1, 0), 1);
    // The expected text has no id attribute for PROJECT, which holds only while its id is 0.
    ASSERT_EQ(window_get_id(project), 0u);
    EXPECT_EQ(saved(),
              "<HORIZONTAL x=\"0\" y=\"0\" width=\"800\" height=\"600\">\n"
              "<GROUP x=\"0\" y=\"0\" width=\"200\" height=\"600\">\n"
              "<WINDOW class=\"FRAME\" text=\"Properties\" id=\"30\" flags=\"0\" visible=\"1\" group=\"0\"/>\n"
              "</GROUP>\n"
              "<GROUP x=\"204\" y=\"0\" width=\"596\" height=\"600\">\n"
              "<WINDOW class=\"FRAME\" text=\"PROJECT\" flags=\"0\" visible=\"1\" group=\"0\"/>\n"
              "</GROUP>\n"
              "</HORIZONTAL>\n");

    // No nodes: nothing; the string is cleared first.
    WINDOW* empty = make_dock(100, 100, 0, main_, 2);
    dstring out;
    out.assign_cstr("junk");
    // Having nothing to write still counts as success, unlike the next call, where main_ is no
    // DOCK. The string ends up empty in both cases.
    EXPECT_EQ(dock_save_layout(empty, &out), 1);
    EXPECT_STREQ(out.c_str(), "");
    out.assign_cstr("junk");
    EXPECT_EQ(dock_save_layout(main_, &out), 0);
    EXPECT_STREQ(out.c_str(), "");
}

TEST_F(DockXmlTest, RoundTripRestoresTreeFlagsGroupsAndVisibility) {
    make_dock(600, 400);
    WINDOW* a = frame_in("A", 11);
    WINDOW* b = frame_in("B", 12);
    WINDOW* c = frame_in("C", 13, 100, 150);
    WINDOW* d = frame_in("D", 0);
    WINDOW* e = frame_in("Quote \"q\" and \\ slash", 0);
    // The node flags show up in the tree text below: elastic as /f1 on A, fixed as /f2 on C.
    dock_add_window(dock_, a, DOCK_ZONE_JOIN, -1, DOCK_NODE_ELASTIC);
    dock_add_window(a, b, DOCK_ZONE_JOIN, -1, 0);
    dock_add_window(a, c, DOCK_ZONE_BELOW, -1, DOCK_NODE_FIXED);
    dock_add_window(c, d, DOCK_ZONE_RIGHT, 150, 0);
    dock_add_window(d, e, DOCK_ZONE_JOIN, -1, 0);
    dock_set_window_group(b, 1702391922);
    // A negative group number has to come through the text with its sign.
    dock_set_window_group(e, -5);
    // A and D are brought to the front of their groups, so B and E are hidden and the text has to
    // carry visible="0" for them.
    dock_select_window(a);
    dock_select_window(d);
    const std::string text = saved();
    const std::string shape = tree();
    ASSERT_EQ(shape, "V[G(A*/f1,B/g1702391922) H[G(C*/f2) G(D*,Quote \"q\" and \\ slash/g-5)]]");
    // Quotes and backslashes are escaped with a backslash, not as XML entities.
    EXPECT_NE(text.find("text=\"Quote \\\"q\\\" and \\\\ slash\" flags=\"0\" visible=\"0\" group=\"-5\"/>"),
              std::string::npos);

    // Rearranged, then restored from the text.
    dock_remove_window(c);
    // Together these steps change the splits, the front tab and a group number, so the load has to
    // put back all three.
    dock_add_window(b, c, DOCK_ZONE_LEFT, -1, 0);
    dock_select_window(e);
    dock_set_window_group(b, 0);
    // Were the tree still the same here, the load below would prove nothing.
    ASSERT_NE(tree(), shape);
    EXPECT_EQ(dock_load_layout(dock_, text.c_str()), 1);
    EXPECT_EQ(tree(), shape);
    // Comparing the saved text also covers the rectangles, which the tree text leaves out.
    EXPECT_EQ(saved(), text);
    // E was selected just before the load, so it is hidden now because the text says so.
    EXPECT_FALSE(window_is_visible(e));
    EXPECT_EQ(dock_window_node(e)->owner, dock_window_node(d)->owner);
}

TEST_F(DockXmlTest, ElementsOfWindowsThatDoNotExistAreSkipped) {
    make_dock(400, 300);
    // None of the three frames has an id, so class and text have to be enough to find them.
    WINDOW* a = frame_in("A");
    WINDOW* b = frame_in("B");
    WINDOW* c = frame_in("C");
    dock_add_window(dock_, a, DOCK_ZONE_JOIN, -1, 0);
    dock_add_window(a, b, DOCK_ZONE_RIGHT, -1, 0);
    dock_add_window(b, c, DOCK_ZONE_BELOW, -1, 0);
    WINDOW* stray = frame_in("Stray");  // a child of the DOCK that never was docked

    // Unknown windows before A (self-closed, and with a closing tag), a group
    // with only a window that is gone, elements the reader does not know.
    const char* text =
        "<HORIZONTAL x=\"0\" y=\"0\" width=\"400\" height=\"300\">\n"
        "<GROUP x=\"0\" y=\"0\" width=\"200\" height=\"300\">\n"
        "<WINDOW class=\"FRAME\" text=\"Ghost\" flags=\"0\" visible=\"1\" group=\"0\"/>\n"
        "<WINDOW class=\"FRAME\" text=\"Phantom\" flags=\"0\" visible=\"1\" group=\"0\">\n"
        "</WINDOW>\n"
        "<WINDOW class=\"FRAME\" text=\"A\" flags=\"0\" visible=\"1\" group=\"0\"/>\n"
        "<UNKNOWN/>\n"
        "</GROUP>\n"
        "<GROUP x=\"204\" y=\"0\" width=\"196\" height=\"300\">\n"
        "<WINDOW class=\"FRAME\" text=\"Gone\" flags=\"0\" visible=\"1\" group=\"0\"/>\n"
        "</GROUP>\n"
        "<VERTICAL x=\"0\" y=\"0\" width=\"1\" height=\"1\">\n"
        "</VERTICAL>\n"
        "</HORIZONTAL>\n"
        "<GROUP x=\"9\" y=\"9\" width=\"9\" height=\"9\">\n"
        "</GROUP>\n";
    // Skipped elements are no error, so the result is 1.
    EXPECT_EQ(dock_load_layout(dock_, text), 1);
    // Only A is named: B and C come back as tabs behind it, nothing is lost;
    // the window that never was docked stays out of the tree.
    EXPECT_EQ(tree(), "G(A*,B,C)");
    // With the empty groups and the empty split gone, one group is left. It takes the whole DOCK,
    // not the 200x300 the text gives it.
    EXPECT_EQ(rect_of(dock_top_node(dock_)), "0,0 400x300");
    // B and C are placed like A although they are behind it. The top 20 pixels of the group stay
    // free, which leaves 300 - 20 = 280 for the window.
    for (WINDOW* w : {a, b, c}) {
        WindowRect r;
        window_get_rect(w, &r);
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 20);
        EXPECT_EQ(r.width, 400);
        EXPECT_EQ(r.height, 280);
    }
    EXPECT_EQ(dock_window_node(stray), nullptr);
}

TEST_F(DockXmlTest, EmptyAndBrokenTexts) {
    make_dock(400, 300);
    WINDOW* a = frame_in("A");
    WINDOW* b = frame_in("B");
    dock_add_window(dock_, a, DOCK_ZONE_JOIN, -1, 0);
    dock_add_window(a, b, DOCK_ZONE_RIGHT, -1, 0);
    // Two groups side by side, kept to show that the three refused calls below change nothing.
    const std::string before = saved();
    EXPECT_EQ(dock_load_layout(dock_, ""), 0);
    EXPECT_EQ(dock_load_layout(dock_, nullptr), 0);
    EXPECT_EQ(dock_load_layout(main_, before.c_str()), 0);
    EXPECT_EQ(saved(), before);

    // A parse error keeps what was read before it; B still is not lost.
    const char* broken =
        "<VERTICAL x=\"0\" y=\"0\" width=\"400\" height=\"300\">\n"
        "<GROUP x=\"0\" y=\"0\" width=\"400\" height=\"100\">\n"
        "<WINDOW class=\"FRAME\" text=\"A\" flags=\"0\" visible=\"1\" group=\"0\"/>\n"
        "</GROUP>\n"
        "<GROUP x=\"0\" x=\"104\" width=\"400\" height=\"196\">\n"
        "<WINDOW class=\"FRAME\" text=\"B\" flags=\"0\" visible=\"1\" group=\"0\"/>\n"
        "</GROUP>\n"
        "</VERTICAL>\n";
    // The second GROUP has the attribute x twice, which is not well-formed XML. Here 0 does not
    // mean that the old layout stayed: the split is gone, and B, whose element comes after the
    // error, is now a tab behind A.
    EXPECT_EQ(dock_load_layout(dock_, broken), 0);
    EXPECT_EQ(tree(), "G(A*,B)");

    // Deeper nesting than the reader takes is ignored without harm.
    std::string deep;
    // Even steps open HORIZONTAL and odd ones VERTICAL. The second loop counts down with the same
    // test, so each closing tag matches its opening one and the text is well-formed, just 200
    // levels deep.
    for (int i = 0; i < 200; i++)
        deep += i % 2 ? "<VERTICAL>\n" : "<HORIZONTAL>\n";
    for (int i = 199; i >= 0; i--)
        deep += i % 2 ? "</VERTICAL>\n" : "</HORIZONTAL>\n";
    EXPECT_EQ(dock_load_layout(dock_, deep.c_str()), 1);
    // The text names no window at all, and both are still docked.
    EXPECT_EQ(tree(), "G(A*,B)");
}

TEST_F(DockXmlTest, VisibilityAndCollapsedState) {
    make_dock(400, 300);
    WINDOW* a = frame_in("A");
    WINDOW* b = frame_in("B", 0, 100, 280);
    dock_add_window(dock_, a, DOCK_ZONE_JOIN, -1, 0);
    dock_add_window(a, b, DOCK_ZONE_BELOW, -1, 0);
    ASSERT_EQ(dock_toggle_group(dock_window_node(a)->owner), 1);
    ASSERT_TRUE(dock_window_node(a)->owner->flags & DOCK_NODE_COLLAPSED);
    const std::string text = saved();
    // A collapsed group is written with its collapsed height of 20, not with the height it had
    // before.
    EXPECT_NE(text.find("<GROUP x=\"0\" y=\"0\" width=\"400\" height=\"20\">\n"), std::string::npos);

    // Read back: not collapsed (groups carry no state), the window stays hidden.
    ASSERT_EQ(dock_load_layout(dock_, text.c_str()), 1);
    EXPECT_FALSE(dock_window_node(a)->owner->flags & DOCK_NODE_COLLAPSED);
    EXPECT_FALSE(window_is_visible(a));
    // A has no asterisk although it is the sole window of its group: the load does not bring a
    // hidden window to the front by itself.
    EXPECT_EQ(tree(), "V[G(A) G(B*)]");

    // visible= absent hides; id 0 matches a window without id.
    const char* no_visible =
        "<GROUP x=\"0\" y=\"0\" width=\"400\" height=\"300\">\n"
        "<WINDOW class=\"FRAME\" text=\"B\" flags=\"0\" group=\"0\"/>\n"
        "<WINDOW class=\"FRAME\" text=\"A\" flags=\"0\" visible=\"1\" group=\"0\"/>\n"
        "</GROUP>\n";
    ASSERT_EQ(dock_load_layout(dock_, no_visible), 1);
    // The tab order follows the text, so B now comes before A.
    EXPECT_EQ(tree(), "G(B,A*)");
}

TEST_F(DockXmlTest, EditorDefaultLayoutReadsBack) {
    // Framed groups take 3 pixels off each side, so the layout gets 1438 - 6 = 1432 by 811 - 6 =
    // 805, the size the text below gives its outer element.
    make_dock(1438, 811, DOCK_FLAG_FRAMED_GROUPS | DOCK_FLAG_TRANSPARENT);
    // Passing dock_ as the parent nests this DOCK and keeps dock_ pointing at the outer one. The
    // ids here have to agree with those in the groups table.
    WINDOW* mapping = make_dock(100, 100, 0, dock_, 1683975521, "MAPPING");
    WINDOW* objects = make_dock(100, 100, 0, dock_, 1683976034, "OBJECTS");
    WINDOW* korvo = frame_in("KORVO");
    WINDOW* script = frame_in("SCRIPT", 1683976035);
    WINDOW* creation = make_dock(100, 100, 0, dock_, 1683972978, "CREATION");
    WINDOW* project = frame_in("PROJECT");
    // The editor docks its windows first, then applies the stored text.
    for (WINDOW* w : {mapping, objects, korvo, script, creation, project})
        ASSERT_EQ(dock_add_window(dock_, w, DOCK_ZONE_JOIN, -1, 0), 1);

    struct Group {
        int x, y, w, h;
        const char* cls;
        const char* text;
        uint32_t id;
        int group;
    };
    // Two rows for each column, upper group first: column c takes the rows 2 * c and 2 * c + 1.
    // The order has to match the columns table.
    const Group groups[] = {
        {3, 3, 292, 204, "DOCK", "MAPPING", 1683975521, 0},
        {3, 213, 292, 595, "DOCK", "OBJECTS", 1683976034, 0},
        {301, 3, 824, 646, "FRAME", "KORVO", 0, 0},
        {301, 655, 824, 153, "FRAME", "SCRIPT", 1683976035, 1702391922},
        {1131, 3, 304, 407, "DOCK", "CREATION", 1683972978, 0},
        {1131, 414, 304, 213, "FRAME", "PROJECT", 0, 0},
    };
    // The third column is 871 high inside a parent of 805, so the loader cannot take the sizes as
    // they stand. The bounds checked further down hold it to that.
    const int columns[][4] = {{3, 3, 292, 805}, {301, 3, 824, 805}, {1131, 3, 304, 871}};
    // Each element followed by two tabs, as the editor's built-in text has it.
    std::string text = "<HORIZONTAL x=\"3\" y=\"3\" width=\"1432\" height=\"805\">\t\t";
    for (int c = 0; c < 3; c++) {
        text += "<VERTICAL x=\"" + std::to_string(columns[c][0]) + "\" y=\"" + std::to_string(columns[c][1]) +
                "\" width=\"" + std::to_string(columns[c][2]) + "\" height=\"" + std::to_string(columns[c][3]) +
                "\">\t\t";
        for (int g = 2 * c; g < 2 * c + 2; g++) {
            const Group& gr = groups[g];
            text += "<GROUP x=\"" + std::to_string(gr.x) + "\" y=\"" + std::to_string(gr.y) + "\" width=\"" +
                    std::to_string(gr.w) + "\" height=\"" + std::to_string(gr.h) + "\">\t\t";
            text += std::string("<WINDOW class=\"") + gr.cls + "\" text=\"" + gr.text + "\"";
            // An id of 0 is left out, as the writer does it.
            if (gr.id)
                text += " id=\"" + std::to_string(gr.id) + "\"";
            text += " flags=\"1\" visible=\"1\" group=\"" + std::to_string(gr.group) + "\"/>\t\t</GROUP>\t\t";
        }
        text += "</VERTICAL>\t\t";
    }
    text += "</HORIZONTAL>\t\t";

    // Tabs between the elements are accepted just like the writer's newlines.
    ASSERT_EQ(dock_load_layout(dock_, text.c_str()), 1);
    EXPECT_EQ(tree(),
              "H[V[G(MAPPING*/f1) G(OBJECTS*/f1)] V[G(KORVO*/f1) G(SCRIPT*/f1/g1702391922)] "
              "V[G(CREATION*/f1) G(PROJECT*/f1)]]");
    // Framed groups: the top node fills the DOCK less 3 pixels around.
    EXPECT_EQ(rect_of(dock_top_node(dock_)), "3,3 1432x805");
    for (WINDOW* w : {mapping, objects, korvo, script, creation, project}) {
        const DockNode* g = dock_window_node(w)->owner;
        EXPECT_GE(g->x, 3);
        // The right edge is 3 + 1432 = 1435, the lower one 3 + 805 = 808.
        EXPECT_LE(g->x + g->width, 1435);
        EXPECT_LE(g->y + g->height, 808);
        EXPECT_TRUE(window_is_visible(w));
    }
    // Written again and read again: the same text.
    const std::string again = saved();
    ASSERT_EQ(dock_load_layout(dock_, again.c_str()), 1);
    // The comparison is with the first saved text, not with the input, whose sizes do not all fit.
    EXPECT_EQ(saved(), again);
}

}  // namespace dock_xml
