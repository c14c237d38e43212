// What every page shares: expression rows coloured while typing and written
// as typed, the window-state box over a selection, the menu kind's item
// list, empty pages and the image COMBOs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/korvo_menu.h"
#include "editor/property_pages.h"
#include "editor/script_colours.h"
#include "pages_fixture.h"
#include "toolkit/widgets/list.h"

namespace {

// Drives the property pages through the notifications their controls send, and in two tests
// through real typing and focus changes, then reads back what reached the object. A test makes an
// object, selects it so that the hosts show its pages, finds a control by its four-character id
// and pokes it. The undo count tells a written edit from a refused or unfinished one, and the
// command's text shows what was written. Since the panes refresh after a command, a control is
// looked up again after an edit rather than kept.
class CommonPagesTest : public PagesTest {};

TEST_F(CommonPagesTest, ExpressionWithASyntaxErrorIsColouredWhileTypingAndWrittenAsTyped) {
    WINDOW* f = make("Fader", "f", 10, 10, 60, 120);
    select({f});
    WINDOW* field = control(behavior, "qatr");
    ASSERT_NE(field, nullptr);
    int before = commands();
    // With `final` false the page gets the text as it stands in mid-typing: it recolours the field
    // and records no command. "1+" lacks its right operand, so it shows as invalid.
    type_text(field, "1+", false);
    EXPECT_EQ(window_get_text_colour(field), script_colours().colour[SC_INVALID]);
    EXPECT_EQ(commands(), before);  // typing records nothing
    // Each call sends the whole text instead of adding to the last one: the page sees "3", not
    // "1+3", and colours it as a number.
    type_text(field, "3", false);
    EXPECT_EQ(window_get_text_colour(field), script_colours().colour[SC_NUMERICAL]);
    type_text(field, "x*2", false);
    EXPECT_EQ(window_get_text_colour(field), 0u);        // plain text
    EXPECT_EQ(edit_of(field)->frame_colour, 0x807070u);  // the row's own EDIT colour
    // The commit drops the leading space and tab, so " \t1+" is stored as "1+". The syntax error
    // does not stop the write.
    commit(field, " \t1+");
    EXPECT_EQ(commands(), before + 1);
    EXPECT_STREQ(undo_undo_head()->label(), "Edit Property");
    EXPECT_EQ(expression(f, "attraction"), "1+");
    // The rebuilt page shows the stored text, still invalid.
    field = control(behavior, "qatr");
    EXPECT_STREQ(window_get_text(field)->c_str(), "1+");
    EXPECT_EQ(window_get_text_colour(field), script_colours().colour[SC_INVALID]);
    // The expression a new Fader starts with is not spelled out here, so the undo is checked by
    // the typed text being gone.
    ASSERT_TRUE(editor_undo());
    EXPECT_NE(expression(f, "attraction"), "1+");
}

TEST_F(CommonPagesTest, TypingIntoTheRealFieldColoursItThenLeavingItWritesOnce) {
    WINDOW* f = make("Fader", "f", 10, 10, 60, 120);
    select({f});
    WINDOW* field = control(behavior, "qfri");
    ASSERT_NE(field, nullptr);
    int before = commands();
    window_set_focus(field);
    // With the whole text selected, the typed characters replace it; otherwise they would land
    // inside the expression already shown.
    edit_set_selection(field, 0, int(window_get_text(field)->length));
    input::type("2*(");
    frame();
    EXPECT_EQ(window_get_text_colour(field), script_colours().colour[SC_INVALID]);
    // Real typing goes in at the caret, unlike type_text: "2*(" and then "x)" make "2*(x)". That
    // closes the bracket, so the colour returns to the plain 0.
    input::type("x)");
    frame();
    EXPECT_EQ(window_get_text_colour(field), 0u);
    EXPECT_EQ(commands(), before);
    // Moving the focus to the host takes it from the field, and that is what commits. The two
    // typed pieces end up as one command.
    window_set_focus(behavior);
    frame();
    EXPECT_EQ(commands(), before + 1);
    EXPECT_EQ(expression(f, "friction"), "2*(x)");
}

// The field takes an expression as long as a variable holds, however short
// the one it shows: typed past that, the rest is cut.
TEST_F(CommonPagesTest, AnExpressionRowTakesAsMuchAsAVariableHolds) {
    WINDOW* f = make("Fader", "f", 10, 10, 60, 120);
    select({f});
    WINDOW* field = control(behavior, "qatr");
    ASSERT_NE(field, nullptr);
    std::string text;
    // Two characters are added per turn, so the loop stops at exactly 300, which is 45 more than
    // the 255 that are kept.
    while (text.size() < 300)
        text += "1+";
    window_set_focus(field);
    edit_set_selection(field, 0, int(window_get_text(field)->length));
    input::type(text.c_str());
    frame();
    window_set_focus(behavior);
    frame();
    // 255 is odd, so the cut falls inside a pair: 127 whole "1+" remain, followed by a last "1".
    EXPECT_EQ(expression(f, "attraction"), text.substr(0, 255));
}

TEST_F(CommonPagesTest, TransparentOnSeveralObjectsIsOneEdit) {
    WINDOW* a = make("Leds", "a", 10, 10, 32, 32);
    WINDOW* b = make("Leds", "b", 50, 10, 32, 32);
    WINDOW* c = make("Text", "c", 90, 10, 160, 48);
    // Leds and Text are selected together, so the check box has to be on the page shown for mixed
    // kinds, and its one notification has to reach all three objects.
    select({a, b, c});
    int before = commands();
    check(control(properties, "qtra"), true);
    EXPECT_EQ(commands(), before + 1);
    for (WINDOW* w : {a, b, c})
        EXPECT_TRUE(w->flags & WF_TRANSPARENT) << window_get_text(w)->c_str();
    // Only the state's low byte is written, the other bits as they were.
    std::string text = undo_undo_head()->do_text();
    EXPECT_NE(text.find("state=\""), std::string::npos) << text;
    ASSERT_TRUE(editor_undo());
    // A single undo clears the flag on all three objects, which holds only if their writes share
    // one command.
    for (WINDOW* w : {a, b, c})
        EXPECT_FALSE(w->flags & WF_TRANSPARENT);
}

TEST_F(CommonPagesTest, MenuItemsAddDeleteAndRename) {
    WINDOW* m = make("KorvoMenu", "m", 10, 10, 160, 60);
    // Gives the menu an empty content, so that its count starts at 0 and the names given to added
    // items can be foretold. The items are the comma-separated parts of content.
    rt->ApplyXml(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"KorvoMenu\" text=\"m\" content=\"\"/>"
        "</WINDOW>");
    auto* menu = static_cast<KORVOMENU*>(m);
    ASSERT_EQ(menu->count, 0);
    select({m});
    EXPECT_FALSE(window_is_enabled(control(properties, "dele")));
    click(control(properties, "add "));
    EXPECT_STREQ(menu->content.c_str(), "Option 1");
    click(control(properties, "add "));
    EXPECT_STREQ(menu->content.c_str(), "Option 1,Option 2");
    // The new item is the chosen row: "-" is enabled and the name shows it.
    EXPECT_TRUE(window_is_enabled(control(properties, "dele")));
    EXPECT_STREQ(window_get_text(control(properties, "name"))->c_str(), "Option 2");
    WINDOW* list = control(properties, "list");
    ASSERT_EQ(list_get_row_count(list), 2);
    // Choosing the first row, renaming it, then deleting it.
    ListRow* first = list_get_first_row(list);
    // The row travels as a pointer in the notification and the list's own selection is not set
    // here, so the page has to take the chosen row from the message.
    widget_notify(list, NOTIFY_SELECT, reinterpret_cast<intptr_t>(first), 0);
    EXPECT_STREQ(window_get_text(control(properties, "name"))->c_str(), "Option 1");
    commit(control(properties, "name"), "Low");
    EXPECT_STREQ(menu->content.c_str(), "Low,Option 2");
    // An empty name would end the list there: refused.
    int before = commands();
    commit(control(properties, "name"), "");
    EXPECT_EQ(commands(), before);
    // The first row, now "Low", is still the chosen one after the refused rename, so it is the one
    // removed. No row is chosen afterwards, which disables "dele" although one item is left.
    click(control(properties, "dele"));
    EXPECT_STREQ(menu->content.c_str(), "Option 2");
    EXPECT_FALSE(window_is_enabled(control(properties, "dele")));
    // Takes back the delete alone. The rename is an earlier command of its own, so "Low" comes
    // back and not "Option 1".
    ASSERT_TRUE(editor_undo());
    EXPECT_STREQ(menu->content.c_str(), "Low,Option 2");
}

TEST_F(CommonPagesTest, AnAliasShowsAndEditsThePagesOfItsObject) {
    WINDOW* f = make("Fader", "F", 10, 10, 60, 120);
    rt->ApplyXml(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
        "<WINDOW class=\"ALIAS\" text=\"al\" x=\"200\" y=\"10\" width=\"60\" height=\"120\" path=\"F\"/>"
        "</WINDOW>");
    attach_tree(root);
    WINDOW* alias = window_find_child(page, "ALIAS", "al", 0);
    ASSERT_NE(alias, nullptr);
    select({alias});
    ASSERT_NE(control(properties, "qprc"), nullptr);
    commit(control(properties, "qprc"), "4");
    // Read from the fader, not from the alias: a value committed on the alias's page has to land
    // in the object that its path names.
    EXPECT_EQ(int_attr(f, "precision"), 4);
    EXPECT_NE(control(behavior, "qatr"), nullptr);
}

// A pane left blank looked broken: the frame says there is nothing to set.
TEST_F(CommonPagesTest, KindWithoutABehaviorPageSaysThereIsNothingToSet) {
    WINDOW* leds = make("Leds", "l", 10, 10, 32, 32);
    select({leds});
    // This local hides the fixture's own `page` for the rest of the test; here it is the pane
    // shown in the Behavior host.
    WINDOW* page = shown(behavior);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->first, nullptr);
    // The message is the pane's only child, with no row beside it.
    EXPECT_EQ(page->first->next, nullptr);
    EXPECT_STREQ(window_get_text(page->first)->c_str(), "Nothing to set here for Leds.");
    EXPECT_NE(shown(properties), nullptr);
    EXPECT_NE(control(properties, "qlab"), nullptr);
}

TEST_F(CommonPagesTest, ImageComboListsProjectImagesAndWritesOnlyRealOnes) {
    static const uint8_t kPng[] = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1a, '\n', 0,   0,   0,    13,   'I',  'H',
                                   'D',  'R',  0,    0,    0,    1,    0,    0,    0,   1,   8,    6,    0,    0,
                                   0,    0x1f, 0x15, 0xc4, 0x89, 0,    0,    0,    13,  'I', 'D',  'A',  'T',  0x78,
                                   0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0,    5,   0,   1,    0xff, 0x89, 0x99,
                                   0x3d, 0x1d, 0,    0,    0,    0,    'I',  'E',  'N', 'D', 0xae, 0x42, 0x60, 0x82};
    // Both names get the same bytes. The COMBO lists images by name, so they still make two
    // entries.
    rt->images.SetResource("ball", 0, 0, kPng, int(sizeof kPng));
    rt->images.SetResource("star", 0, 0, kPng, int(sizeof kPng));
    WINDOW* r = make("RingArea", "r", 10, 10, 120, 120);
    select({r});
    WINDOW* combo = control(properties, "bitm");
    EXPECT_EQ(items(combo), (std::vector<std::string>{"ball", "star", "(empty)"}));
    EXPECT_STREQ(combo_item_get_text(combo_get_selected_item(combo))->c_str(), "(empty)");
    int before = commands();
    choose(combo, -2);  // "(empty)" writes nothing
    EXPECT_EQ(commands(), before);
    ComboItem* star = combo_find_item_text(combo, "star");
    // Unlike choose(), this neither selects the item first nor passes its key, so the page has to
    // find the image through the item pointer.
    widget_notify(combo, NOTIFY_SELECT, reinterpret_cast<intptr_t>(star), 0);
    EXPECT_EQ(commands(), before + 1);
    EXPECT_EQ(text_attr(r, "bitmap"), "star");
    combo = control(properties, "bitm");
    EXPECT_STREQ(combo_item_get_text(combo_get_selected_item(combo))->c_str(), "star");
    // A name the project lacks is shown as missing.
    rt->images.Delete(rt->images.Find("star"));
    // Deleting the image through the runtime is not an editor command, so the refresh that follows
    // commands has to be called by hand.
    refresh_panel_values();
    combo = control(properties, "bitm");
    EXPECT_EQ(items(combo), (std::vector<std::string>{"ball", "star (not found)"}));
}

// Every colour row of every kind writes the elements its page gives it: the
// first `count` elements of "color", the picked one replaced. What the edit
// writes is what a device reads, so a row that writes one element leaves the
// others as they were.
struct ColourRow {
    const char* kind;
    const char* id;
    // Position of the picked colour in the written list. It must stay below `count`, or the colour
    // would not be in that list at all.
    int index;
    // How many leading elements the edit writes; the attribute may hold more.
    int count;
};
// The same id can write different lengths: "rgb0" of a Knob writes both elements with the first
// replaced, while "rgb0" of a CustomButton writes the first alone. The "rgb1" rows write two,
// because the list starts at element 0 and has to pass it to reach element 1.
const ColourRow kColourRows[] = {
    {"Fader", "rgb0", 0, 1},       {"Knob", "rgb0", 0, 2},         {"Knob", "rgb1", 1, 2},
    {"MultiSlider", "rgb0", 0, 1}, {"Range", "rgb0", 0, 1},        {"Multiball", "rgb0", 0, 1},
    {"RingArea", "rgb0", 0, 1},    {"Pads", "rgb0", 0, 2},         {"Pads", "rgb1", 1, 2},
    {"Switches", "rgb0", 0, 2},    {"Switches", "rgb1", 1, 2},     {"Leds", "rgb0", 0, 2},
    {"Leds", "rgb1", 1, 2},        {"CustomButton", "rgb0", 0, 1}, {"CustomButton", "rgb1", 1, 2},
    {"Text", "rgb0", 0, 1},        {"Monitor", "rgb0", 0, 1},      {"KorvoMenu", "rgb0", 0, 1},
    {"Container", "rgb0", 0, 1},   {"SurfaceLCD", "rgb0", 0, 1},   {"SurfaceLCD", "rgb1", 1, 2},
    {"SignalScope", "rgb0", 0, 1}, {"Breakpoint", "rgb0", 0, 2},   {"Breakpoint", "rgb1", 1, 2},
    {"Gesture", "rgb0", 0, 1},     {"StepSlider", "rgb0", 0, 1},   {"StepSwitch", "rgb0", 0, 2},
    {"StepSwitch", "rgb1", 1, 2},  {"StepNote", "rgb0", 0, 2},     {"StepNote", "rgb1", 1, 2},
};

TEST_F(CommonPagesTest, EveryColourRowWritesItsOwnElementsOfColor) {
    constexpr uint32_t kPicked = 0x123456;  // 1193046
    int n = 0;
    for (const ColourRow& row : kColourRows) {
        SCOPED_TRACE(std::string(row.kind) + " '" + row.id + "'");
        std::string name = "c" + std::to_string(n++);
        WINDOW* w = make(row.kind, name.c_str(), 10, 10, 120, 120);
        ASSERT_NE(w, nullptr);
        ATTRIBUTE* a = attribute(w, "color");
        ASSERT_NE(a, nullptr);
        // The loop that builds the expected texts indexes `before` up to row.count, so an
        // attribute with fewer elements must end the test here.
        ASSERT_GE(a->count, row.count);
        // A copy is needed because Ints points at the object's live values, which the pick
        // changes.
        std::vector<int32_t> before(a->Ints(static_cast<OBJECT*>(w)), a->Ints(static_cast<OBJECT*>(w)) + a->count);
        select({w});
        WINDOW* c = control(properties, row.id);
        ASSERT_NE(c, nullptr);
        int commands_before = commands();
        pick_colour(c, kPicked);
        // pick_colour sends two notifications, the colour and then the end of the change; together
        // they must make one command.
        ASSERT_EQ(commands(), commands_before + 1);
        std::string now, was;
        for (int i = 0; i < row.count; i++) {
            // The texts hold decimal numbers. With index 1, count 2 and old elements 5 and 7,
            // `now` becomes "5,1193046" and `was` becomes "5,7".
            now += (i ? "," : "") + std::to_string(i == row.index ? int32_t(kPicked) : before[size_t(i)]);
            was += (i ? "," : "") + std::to_string(before[size_t(i)]);
        }
        std::string done = undo_undo_head()->do_text(), undone = undo_undo_head()->undo_text();
        // The leading space keeps a longer attribute name ending in "color" from matching, and the
        // closing quote rejects a list with more elements than the row should write.
        EXPECT_NE(done.find(" color=\"" + now + "\""), std::string::npos) << done;
        EXPECT_NE(undone.find(" color=\"" + was + "\""), std::string::npos) << undone;
        // Calling back() on an empty vector is undefined, so this has to stop the test before the
        // last request is read.
        ASSERT_FALSE(plugin.asked.empty());
        EXPECT_NE(plugin.asked.back().find(" color=\"" + now + "\""), std::string::npos) << plugin.asked.back();
        // Runs over the attribute's full count, not the row's, so elements beyond the written list
        // are checked to be unchanged too.
        for (int i = 0; i < a->count; i++)
            EXPECT_EQ(int_attr(w, "color", i), i == row.index ? int32_t(kPicked) : before[size_t(i)]) << i;
        clear_selection();
    }
}

}  // namespace
