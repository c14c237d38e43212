// KorvoMenu: item parsing, opening, selection by finger, the quick tap, the
// scaled selection, drawing, and the menu without items.
#include "controls/korvo_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/colour.h"
#include "support/surface_harness.h"

namespace {

// Fixture that builds a three-item menu of 100 by 30 at (100, 100) and drives it with simulated
// fingers. Tests place fingers in window-local y, let step() run frames so that the menu reacts,
// then read its fields, its published selection or the recorded draw calls. With the default
// height, y below 30 is the closed row and item i covers 30 + 30 * i up to 60 + 30 * i once the
// menu is open.
class KorvoMenuTest : public SurfaceTest {
protected:
    KORVOMENU* menu(const char* content = "Low, Mid, High", int w = 100, int h = 30, const char* name = "M") {
        auto* m = static_cast<KORVOMENU*>(create("KorvoMenu", name, 100, 100, w, h));
        EXPECT_NE(m, nullptr);
        m->content.assign_cstr(content);
        // The text goes straight into the field, so the items have to be parsed by hand before a
        // test relies on count or items.
        korvomenu_parse(m);
        step();
        return m;
    }
    static std::vector<std::string> items(KORVOMENU* m) {
        std::vector<std::string> out;
        for (int i = 0; i < m->count; i++)
            out.push_back(m->items[i].c_str());
        return out;
    }
    // Root coordinates of a window-local point of the menu.
    int at_x(KORVOMENU* m) { return m->abs_x + m->rect.width / 2; }
    int at_y(KORVOMENU* m, int y) { return m->abs_y + y; }
    // Press, wait, release, each at a window-local y.
    void tap(KORVOMENU* m, int down_y, int up_y, int frames = 2) {
        Finger f(at_x(m), at_y(m, down_y));
        step(frames);
        // The move and the release share the next step, so the release row counts even though no
        // frame ran between them.
        f.move(at_x(m), at_y(m, up_y));
        f.lift();
        step();
    }
    // Glyphs drawn by a paint of the menu, as text per row top.
    std::string drawn_text() {
        std::string s;
        // A glyph call carries its character code in w. Texts are joined without separators, so
        // Low followed by Mid reads LowMid.
        for (const DrawCall& g : draws("glyph"))
            s += char(g.w);
        return s;
    }
    void paint(KORVOMENU* m) {
        // Earlier calls are dropped first, so draws() returns what this one frame painted.
        renderer->clear();
        window_invalidate(m);
        frame(0, 1);
    }
};

// An empty item ends the list, which is why "A,,B" yields just A, and a trailing comma adds
// nothing. Quotes protect commas, and text between a closing quote and the next comma is dropped.
// Items are cut to 31 characters.
TEST_F(KorvoMenuTest, ParsesItems) {
    std::string many, long_item(40, 'x');
    // 33 numbered items, 0 to 32, to run past the item limit.
    for (int i = 0; i < 33; i++)
        many += (i ? ", " : "") + std::to_string(i);
    const struct {
        std::string content;
        std::vector<std::string> items;
    } cases[] = {
        {"Low, Mid, High", {"Low", "Mid", "High"}},
        {"Option 1", {"Option 1"}},
        {"", {}},
        {"A,,B", {"A"}},
        {"A, B,", {"A", "B"}},
        {"\"a, b\", c", {"a, b", "c"}},
        {"'x y' , z", {"x y", "z"}},
        {"\"q\"junk, r", {"q", "r"}},
        {long_item + ", y", {std::string(31, 'x'), "y"}},
    };
    KORVOMENU* m = menu();
    for (const auto& c : cases) {
        m->content.assign_cstr(c.content.c_str());
        korvomenu_parse(m);
        EXPECT_EQ(items(m), c.items) << c.content;
    }
    m->content.assign_cstr(many.c_str());
    korvomenu_parse(m);
    ASSERT_EQ(m->count, kMenuMaxItems);
    EXPECT_STREQ(m->items[31].c_str(), "31");
}

TEST_F(KorvoMenuTest, OpensAndSelectsOnRelease) {
    for (int scale : {0, 1}) {
        KORVOMENU* m = menu();
        m->scale = scale;
        Finger f(at_x(m), at_y(m, 10));
        step();
        EXPECT_EQ(m->open, 1);
        EXPECT_EQ(m->rect.width, 100);
        // One closed row plus three item rows: 30 * (1 + 3) = 120.
        EXPECT_EQ(m->rect.height, 120);
        EXPECT_EQ(f.user(), kClaimMark);
        // The highlight follows the finger over the items.
        const int rows[][2] = {{20, -1}, {35, 0}, {70, 1}, {95, 2}, {200, 2}};
        // y 70 gives (70 - 30) / 30 = 1 in whole numbers. y 20 is still in the closed row, hence
        // -1, and y 200 lies past the list and is held at the last item, 2.
        for (const auto& r : rows) {
            f.move(at_x(m), at_y(m, r[0]));
            step();
            EXPECT_EQ(m->highlight, r[1]) << r[0];
        }
        f.move(at_x(m), at_y(m, 95));
        f.lift();
        step();
        EXPECT_EQ(value(m, "selection"), scale ? 1.0f : 2.0f) << scale;
        EXPECT_EQ(m->open, 0);
        EXPECT_EQ(m->rect.height, 30);
        EXPECT_EQ(m->highlight, -1);
        EXPECT_EQ(f.user(), 0u);
        EXPECT_EQ(m->shown, 2);
        // The next round creates its menu under the same name, so this one goes first.
        window_destroy(m);
    }
}

TEST_F(KorvoMenuTest, QuickTapKeepsItOpenSlowReleaseCloses) {
    KORVOMENU* m = menu();
    tap(m, 10, 12);  // press and release in the top row at once
    EXPECT_EQ(m->open, 1);
    EXPECT_EQ(m->rect.height, 120);
    tap(m, 45, 45);  // a second tap on an item selects it
    EXPECT_EQ(m->open, 0);
    EXPECT_EQ(value(m, "selection"), 0.0f);
    // A value other than 0 shows that the slow release leaves the selection as it was.
    write(m, "selection", 1.0f);
    step();
    // Held past the quick-tap time in the top row: closes, nothing selected.
    tap(m, 10, 10, int(kMenuQuickTapMs) / kFrameMs + 2);
    EXPECT_EQ(m->open, 0);
    EXPECT_EQ(value(m, "selection"), 1.0f);
    // Slid into the list and back: no longer a quick tap.
    {
        Finger f(at_x(m), at_y(m, 10));
        step();
        f.move(at_x(m), at_y(m, 60));
        step();
        f.move(at_x(m), at_y(m, 10));
        f.lift();
        step();
    }
    EXPECT_EQ(m->open, 0);
    EXPECT_EQ(value(m, "selection"), 1.0f);
}

// The finger that opened the menu keeps it until its release. The second finger lands on High but
// is not claimed, so its release selects nothing; the first then picks Mid at y 70.
TEST_F(KorvoMenuTest, OneOwnerAtATime) {
    KORVOMENU* m = menu();
    Finger a(at_x(m), at_y(m, 10));
    step();
    Finger b(at_x(m), at_y(m, 100));
    step();
    EXPECT_EQ(b.user(), 0u);
    b.lift();
    step();
    EXPECT_EQ(m->open, 1);  // the second finger's release changes nothing
    a.move(at_x(m), at_y(m, 70));
    a.lift();
    step();
    EXPECT_EQ(value(m, "selection"), 1.0f);
}

// A plain selection is an index that can exceed 1, so the variable is unbounded; a scaled one
// carries the MIDI scale flag instead. Setting the attribute swaps the two flags, in both
// directions.
TEST_F(KorvoMenuTest, ScaleTogglesTheSelectionFlagsAndShownItem) {
    KORVOMENU* m = menu();
    VARIABLE* v = var(m, "selection");
    EXPECT_EQ(v->flags & (VARF_UNBOUNDED | VARF_MIDI_SCALE), uint32_t(VARF_UNBOUNDED));
    ScriptValue one;
    one.SetInt(1);
    ASSERT_EQ(OBJECT::SetAttribute(m, "scale", &one, 1), 1);
    EXPECT_EQ(v->flags & (VARF_UNBOUNDED | VARF_MIDI_SCALE), uint32_t(VARF_MIDI_SCALE));
    const struct {
        float selection;
        int32_t shown;
    } cases[] = {{0.0f, 0}, {0.24f, 0}, {0.26f, 1}, {0.5f, 1}, {1.0f, 2}};
    // The scaled value is rounded to the nearest item: 0.24 * 2 = 0.48 shows item 0, and 0.26 * 2
    // = 0.52 shows item 1.
    for (const auto& c : cases) {
        write(m, "selection", c.selection);
        step();
        EXPECT_EQ(m->shown, c.shown) << c.selection;
    }
    ScriptValue zero;
    zero.SetInt(0);
    ASSERT_EQ(OBJECT::SetAttribute(m, "scale", &zero, 1), 1);
    EXPECT_EQ(v->flags & (VARF_UNBOUNDED | VARF_MIDI_SCALE), uint32_t(VARF_UNBOUNDED));
}

TEST_F(KorvoMenuTest, Drawing) {
    KORVOMENU* m = menu();
    write(m, "selection", 1.0f);
    step();
    paint(m);
    EXPECT_EQ(drawn_text(), "Mid");
    // A selection past the items shows no item.
    write(m, "selection", 5.0f);
    step();
    paint(m);
    EXPECT_EQ(drawn_text(), "");
    write(m, "selection", 0.0f);
    step();
    // Open: the shown item on top, then every item, the highlighted one lit.
    Finger f(at_x(m), at_y(m, 10));
    step();
    f.move(at_x(m), at_y(m, 70));
    step();
    paint(m);
    EXPECT_EQ(drawn_text(), "LowLowMidHigh");
    std::vector<COLOR> rows;
    // The position and size test keeps the full-row backgrounds and leaves out other fills.
    for (const DrawCall& c : draws("fill"))
        if (c.x == m->abs_x && c.w == 100 && c.h == 30)
            rows.push_back(c.colour);
    const uint32_t k = kKindColour;
    // Top row first, then Low, Mid and High. Mid is the brighter one because the finger at y 70
    // highlights it.
    EXPECT_EQ(rows, (std::vector<COLOR>{color_multiply(k, 0x202020), color_multiply(k, 0x101010),
                                        color_multiply(k, 0x1A1A1A), color_multiply(k, 0x101010)}));
    // Transparent: text only, dimmed unless highlighted.
    window_set_transparent(m, 1);
    paint(m);
    std::vector<COLOR> text_colours;
    // The capital initials stand for one glyph per item, so the list holds one colour for each
    // drawn text.
    for (const DrawCall& g : draws("glyph"))
        if (g.w == 'L' || g.w == 'M' || g.w == 'H')
            text_colours.push_back(g.colour);
    EXPECT_EQ(text_colours, (std::vector<COLOR>{k, color_multiply(k, 0x505050), color_multiply(k, 0x646464),
                                                color_multiply(k, 0x505050)}));
    f.lift();
}

// With no items the open height stays 30 * (1 + 0) = 30. At y 40 the row formula would give item
// 0, yet the highlight must stay -1 because no such item exists.
TEST_F(KorvoMenuTest, EmptyMenuNeverDividesByItsList) {
    KORVOMENU* m = menu("");
    ASSERT_EQ(m->count, 0);
    write(m, "selection", 0.0f);
    Finger f(at_x(m), at_y(m, 10));
    step();
    EXPECT_EQ(m->open, 1);
    EXPECT_EQ(m->rect.height, 30);  // no rows below the closed one
    f.move(at_x(m), at_y(m, 29));
    step();
    EXPECT_EQ(m->highlight, -1);
    f.move(at_x(m), at_y(m, 40));  // below the window, captured
    step();
    EXPECT_EQ(m->highlight, -1);
    paint(m);
    bool black = false;
    // With no item to show, the closed row is filled with colour 0.
    for (const DrawCall& c : draws("fill"))
        black = black || (c.x == m->abs_x && c.w == 100 && c.h == 30 && c.colour == 0u);
    EXPECT_TRUE(black);
    f.lift();
    step();
    EXPECT_EQ(value(m, "selection"), 0.0f);
    // A second press on the open, empty menu has nothing to highlight either.
    tap(m, 20, 20, int(kMenuQuickTapMs) / kFrameMs + 2);
    EXPECT_EQ(m->highlight, -1);
    EXPECT_EQ(m->open, 0);
    EXPECT_EQ(value(m, "selection"), 0.0f);
}

TEST_F(KorvoMenuTest, ItemsAttribute) {
    KORVOMENU* m = menu();
    ScriptValue got[40];
    // n goes in as the room in the array and comes back as the number filled, so two of the three
    // items are returned.
    int n = 2;
    ASSERT_EQ(OBJECT::GetAttribute(m, "items", got, &n), 1);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(got[1].Text(), "Mid");
    ScriptValue set[40];
    set[0].SetText("One");
    set[1].SetInt(7);  // not a string: an empty item
    set[2].SetText(std::string(40, 'y').c_str());
    // Values set here become items directly, without the list parser: an empty one is kept in the
    // middle rather than ending the list. The 31 character cut and the item limit still apply.
    ASSERT_EQ(OBJECT::SetAttribute(m, "items", set, 3), 1);
    EXPECT_EQ(items(m), (std::vector<std::string>{"One", "", std::string(31, 'y')}));
    EXPECT_STREQ(m->content.c_str(), "Low, Mid, High");  // the list text stays
    for (int i = 0; i < 40; i++)
        set[i].SetText("z");
    ASSERT_EQ(OBJECT::SetAttribute(m, "items", set, 40), 1);
    EXPECT_EQ(m->count, kMenuMaxItems);
    KORVOMENU* empty = menu("", 100, 30, "E");
    n = 4;
    EXPECT_EQ(OBJECT::GetAttribute(empty, "items", got, &n), 0);
}

TEST_F(KorvoMenuTest, ProjectRoundTrip) {
    // Quotes, a comma inside an item and a backslash have to survive being written to the project
    // and read back; the backslash stays an ordinary character of the item.
    KORVOMENU* m = menu("\"a, b\", 'c', \\d", 100, 30, "M1");
    ScriptValue one;
    one.SetInt(1);
    OBJECT::SetAttribute(m, "scale", &one, 1);
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    // Reset discards the old objects, so the menu is looked up again by name and m is not used
    // after it.
    SCOPE* s = rt->RootObject()->scope.FindScope("M1");
    ASSERT_NE(s, nullptr);
    auto* back = reinterpret_cast<KORVOMENU*>(s->user);
    EXPECT_STREQ(back->content.c_str(), "\"a, b\", 'c', \\d");
    EXPECT_EQ(items(back), (std::vector<std::string>{"a, b", "c", "\\d"}));
    EXPECT_EQ(back->scale, 1);
    // The flag has to follow the loaded scale, not just a later attribute change.
    EXPECT_TRUE(back->selection.flags & VARF_MIDI_SCALE);
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(second.c_str(), first.c_str());
}

}  // namespace
