// The property pane: pages per selected node, bound changes as one "Edit
// Property" for the whole selection, the colour preview, plug-in answers,
// the font size and alignment controls, and the info panel on host 0.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/fader.h"
#include "controls/knob.h"
#include "editor/info_panel.h"
#include "editor/param_binding.h"
#include "editor/property_pane.h"
#include "editor_fixture.h"
#include "foundation/alloc.h"
#include "platform/shell/keycode.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/widgets.h"

namespace {

// The id is also the row: add() puts a control at y = 5 + 22 * id, so kCursor (7) covers 159 to
// 179 and stays above the 200 that is handed to add_font_size_combo.
constexpr uint32_t kPrecision = 1, kUnit = 2, kColour = 3, kZoom = 4, kGrid = 6, kCursor = 7;

WINDOW* add(const char* cls, WINDOW* page, uint32_t id) {
    return window_create(cls, "", 5, 5 + 22 * int(id), 60, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, page, id);
}

// A page builder of the test's own: a few bound fields per kind. The Knob's
// control 4 is a COMBO where the Fader has an EDIT.
struct PageKind : KorvoObject {
    explicit PageKind(const char* name) { kind_name.assign_cstr(name); }
    int builds = 0;
    // With build 0 it answers 1 without creating or counting anything, so builds holds the number
    // of pages really made and a test can detect a rebuild by comparing two readings.
    int BuildPanel(WINDOW* page, EditorNode* node, const char*, int build) override {
        if (!build)
            return 1;
        builds++;
        WINDOW* w = node->window;
        // The class of the node's window picks the rows. Precision and unit have the same id and
        // control class on both pages, which lets one field edit a mixed selection.
        if (auto* f = dynamic_cast<FADER*>(w)) {
            bind_param_int(add("EDIT", page, kPrecision), "precision", &f->precision, 0, 9, w);
            bind_param_text(add("EDIT", page, kUnit), "unit", &f->unit, w);
            bind_param_colour(add("RGBCOLOR", page, kColour), "color", &f->color, &f->colour_in_use, 0, 1, w);
            bind_param_float(add("EDIT", page, kZoom), "zoom", &f->zoom, 1.0f, 50.0f, w);
            bind_param_choice(add("CHECKBOX", page, kGrid), "grid", reinterpret_cast<uint32_t*>(&f->grid), 1, w);
            if (WINDOW* combo = add("COMBO", page, kCursor)) {
                // The items carry the data words 0 to 7 while the binding allows 0 to 4, so
                // choosing item 7 shows that the range holds for a choice as well as for typed
                // numbers.
                for (int i = 0; i < 8; i++)
                    combo_add_item(combo, "c", nullptr, i, 0);
                bind_param_int(combo, "cursor", &f->cursor, 0, 4, w);
            }
            add_font_size_combo(page, 5, 200, w, true);
        } else if (auto* k = dynamic_cast<KNOB*>(w)) {
            bind_param_int(add("EDIT", page, kPrecision), "precision", &k->precision, 0, 9, w);
            bind_param_text(add("EDIT", page, kUnit), "unit", &k->unit, w);
            // Left unbound on purpose of the comparison only: it shares its id with the Fader's
            // zoom field but not its class.
            add("COMBO", page, kZoom);
        }
        return 1;
    }
};

class AnsweringPlugin : public EditorPlugin {
public:
    int answer_for = 0;
    int asked = 0;
    // Returning 1 claims the message and 0 lets the pane go on with it; asked counts both, so a
    // test can tell a declined message from one that never came here.
    int PaneMessage(WINDOW*, int message, intptr_t, intptr_t, intptr_t) override {
        asked++;
        return message == answer_for ? 1 : 0;
    }
};

void refresh_all() {
    refresh_property_panels();
    refresh_panel_values();
}

class PropertyPaneTest : public EditorTest {
protected:
    // The frame becomes the document's property host and gets its procedure and the refresh hook
    // before a test selects anything, because selecting is what makes the pages that the helpers
    // below look up.
    void SetUp() override {
        EditorTest::SetUp();
        gui_register_widget_classes();
        host = top(0, 0, 200, 600, "FRAME", "Properties");
        EditorDocument& d = editor_document();
        d.properties = host;
        editor_add_property_host(host);
        window_set_proc(host, properties_proc);
        editor_set_refresh(refresh_all);
    }

    WINDOW* object(const char* cls, const char* name, int x) {
        WINDOW* w = make(cls, name, x, 10, 40, 100);
        EditorNode* n = editor_node_of(w);
        // A window without an editor node gets no kind. Every class other than "Fader" receives
        // the Knob's builder, which leaves the page empty for a window that is neither of the two.
        if (n)
            n->kind = std::strcmp(cls, "Fader") == 0 ? static_cast<EditorObject*>(&fader_kind) : &knob_kind;
        return w;
    }
    // The shown page of host 0.
    WINDOW* shown() {
        // The host also holds the info panel's fields and may hold hidden pages, so a child counts
        // only if it runs the pane's procedure and is visible.
        for (WINDOW* c = host->first; c; c = c->next)
            if (window_get_proc(c) == property_pane_proc && window_is_visible(c))
                return c;
        return nullptr;
    }
    WINDOW* control(uint32_t id) { return shown() ? window_get_child(shown(), id) : nullptr; }
    // What an EDIT sends when it loses the focus with a changed text.
    void commit_text(uint32_t id, const char* text) {
        WINDOW* edit = control(id);
        ASSERT_NE(edit, nullptr);
        dstring value;
        value.assign_cstr(text);
        // The text travels as a pointer to the string base of a local, so it has to be used before
        // this call returns, and the receiver must cast it back to string*, not to dstring*.
        widget_notify(edit, NOTIFY_EDIT_CHANGE, reinterpret_cast<intptr_t>(static_cast<string*>(&value)), 1);
    }
    int commands() { return undo_history().undo.count; }

    WINDOW* host = nullptr;
    PageKind fader_kind{"Fader"}, knob_kind{"Knob"};
};

TEST_F(PropertyPaneTest, OneFieldChangesEverySelectedObjectInOneUndoableCommand) {
    auto* a = static_cast<FADER*>(object("Fader", "a", 10));
    auto* b = static_cast<FADER*>(object("Fader", "b", 60));
    auto* c = static_cast<FADER*>(object("Fader", "c", 110));
    select({a, b, c});
    // Read after the selection has built its pages, so that a later difference can only come from
    // the commits.
    int builds = fader_kind.builds;
    for (FADER* f : {a, b, c})
        EXPECT_EQ(editor_node_of(f)->page_count, 1);
    int before = commands();
    commit_text(kPrecision, "5");
    // The quote and the backslash must survive being written into the command's text and parsed
    // back, on the way into each object.
    commit_text(kUnit, "d\"B\\");
    // Two fields over three objects make two entries, not six: the whole selection shares one
    // command.
    EXPECT_EQ(commands(), before + 2);
    EXPECT_STREQ(undo_undo_head()->label(), "Edit Property");
    for (FADER* f : {a, b, c}) {
        EXPECT_EQ(f->precision, 5);
        EXPECT_STREQ(f->unit.c_str(), "d\"B\\");
    }
    // The pages stood through the commands (refreshed in place, the field
    // that held the keyboard with them) and still edit all three; another
    // selection builds its own.
    EXPECT_EQ(fader_kind.builds, builds);
    select({a, b});
    EXPECT_GT(fader_kind.builds, builds);
    select({a, b, c});
    // One undo for each field: the first takes back the unit, the second the precision, each on
    // all three objects at once.
    ASSERT_TRUE(editor_undo());
    ASSERT_TRUE(editor_undo());
    for (FADER* f : {a, b, c}) {
        EXPECT_EQ(f->precision, 3);
        EXPECT_STREQ(f->unit.c_str(), "");
    }
}

TEST_F(PropertyPaneTest, TypedNumbersAreClampedAndUnreadableOnesKeepTheValue) {
    auto* f = static_cast<FADER*>(object("Fader", "a", 10));
    select({f});
    struct Case {
        uint32_t id;
        const char* typed;
        int32_t precision;
        float zoom;
    } cases[] = {
        {kPrecision, "42", 9, 0.0f},  {kPrecision, " -3", 0, 0.0f}, {kPrecision, "7 ", 7, 0.0f},
        {kPrecision, "abc", 7, 0.0f}, {kZoom, "80", 7, 50.0f},      {kZoom, "nan", 7, 50.0f},
        {kZoom, "2.5", 7, 2.5f},
    };
    // The rows share one fader, so each expects the state the earlier ones left: "42" is cut to 9,
    // " -3" to 0, "7 " reads as 7, and "abc" keeps that 7. The zoom column is compared only in the
    // zoom rows.
    for (const Case& k : cases) {
        int before = commands();
        commit_text(k.id, k.typed);
        EXPECT_EQ(commands(), before + 1) << k.typed;  // recorded even when unreadable
        EXPECT_EQ(f->precision, k.precision) << k.typed;
        if (k.id == kZoom) {
            EXPECT_FLOAT_EQ(f->zoom, k.zoom) << k.typed;
        }
    }
    // "abc" was recorded with the same value on both sides.
    undo_undo(nullptr);
    undo_undo(nullptr);
    undo_undo(nullptr);
    // Seven commands were recorded; three undos took "2.5", "nan" and "80" off the list, which
    // leaves the entry of "abc" as the newest.
    UndoEntry* e = undo_undo_head();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(std::strstr(e->do_text(), "precision=\"7\""), nullptr) << e->do_text();
    EXPECT_NE(std::strstr(e->undo_text(), "precision=\"7\""), nullptr) << e->undo_text();
}

TEST_F(PropertyPaneTest, ChoicesAndChecksWriteTheirElementOrBits) {
    auto* f = static_cast<FADER*>(object("Fader", "a", 10));
    select({f});
    widget_notify(control(kGrid), NOTIFY_CHECK, 0, 1);
    EXPECT_EQ(f->grid, 1);
    widget_notify(control(kGrid), NOTIFY_CHECK, 0, 0);
    EXPECT_EQ(f->grid, 0);
    WINDOW* combo = control(kCursor);
    ComboItem* item = combo_find_item(combo, 7);
    // The item pointer and its data word both go along, as in a real selection; the word 7 lies
    // above the binding's upper bound of 4.
    widget_notify(combo, NOTIFY_SELECT, reinterpret_cast<intptr_t>(item), 7);
    EXPECT_EQ(f->cursor, 4);  // the data word held within the range
    // A selection from a control that is no list of items is not handled.
    int before = commands();
    // The item is null here and the checkbox has no list to look it up in, so neither a command
    // nor a change of the bit may follow.
    widget_notify(control(kGrid), NOTIFY_SELECT, 0, 1);
    EXPECT_EQ(commands(), before);
    EXPECT_EQ(f->grid, 0);
}

TEST_F(PropertyPaneTest, ControlsTheOtherPagesLackAreDisabled) {
    WINDOW* f = object("Fader", "a", 10);
    WINDOW* k = object("Knob", "b", 60);
    select({k, f});  // the Fader is current
    ASSERT_EQ(selection_current()->window, f);
    // Enabled because the Knob's page has an EDIT under the same id; the id alone is not enough,
    // as the zoom field shows.
    EXPECT_TRUE(window_is_enabled(control(kPrecision)));
    EXPECT_TRUE(window_is_enabled(control(kUnit)));
    EXPECT_FALSE(window_is_enabled(control(kColour)));  // the Knob page has none
    EXPECT_FALSE(window_is_enabled(control(kZoom)));    // a COMBO there, not an EDIT
    // Only the Fader branch of BuildPanel adds this combo, so the Knob's page has no partner for
    // it.
    EXPECT_FALSE(window_is_enabled(control(kFontSizeComboId)));
    // Alone, nothing is disabled.
    select({f});
    EXPECT_TRUE(window_is_enabled(control(kColour)));
    EXPECT_TRUE(window_is_enabled(control(kZoom)));
}

TEST_F(PropertyPaneTest, ColourDragPreviewsWithoutRecordingAndCommitsOnce) {
    auto* a = static_cast<FADER*>(object("Fader", "a", 10));
    auto* b = static_cast<FADER*>(object("Fader", "b", 60));
    select({a, b});
    // Both faders start with the same colour, so the value read from one serves as the expected
    // one for both.
    int32_t original = a->color;
    int before = commands();
    // A drag reports each colour in passing. It reaches only colour_in_use, the shown colour,
    // while color keeps the recorded one, which is what makes going back possible.
    widget_notify(control(kColour), NOTIFY_COLOUR, 0x102030, 0);
    widget_notify(control(kColour), NOTIFY_COLOUR, 0x405060, 0);
    EXPECT_EQ(commands(), before);
    for (FADER* f : {a, b}) {
        EXPECT_EQ(f->colour_in_use, 0x405060);
        EXPECT_EQ(f->color, original);
    }
    // Escape in the picker: the shown colour goes back.
    widget_notify(control(kColour), NOTIFY_COLOUR_DONE, 0, 0);
    EXPECT_EQ(commands(), before);
    for (FADER* f : {a, b})
        EXPECT_EQ(f->colour_in_use, original);

    widget_notify(control(kColour), NOTIFY_COLOUR, 0x405060, 0);
    // This message ends the drag and records it: the last previewed colour becomes color in a
    // single command, whose undo must restore the value from before the preview, not a previewed
    // one.
    widget_notify(control(kColour), NOTIFY_OBJECT_CHANGED, 0, 0);
    EXPECT_EQ(commands(), before + 1);
    EXPECT_STREQ(undo_undo_head()->label(), "Edit Property");
    for (FADER* f : {a, b})
        EXPECT_EQ(f->color, 0x405060);
    ASSERT_TRUE(editor_undo());
    for (FADER* f : {a, b})
        EXPECT_EQ(f->color, original);
}

TEST_F(PropertyPaneTest, APluginAnswerStopsThePanesOwnHandling) {
    auto* f = static_cast<FADER*>(object("Fader", "a", 10));
    AnsweringPlugin answering;
    // The document is handed a pointer to a local, so the plug-in has to be removed before the
    // test returns. The checks in between are EXPECTs, which do not leave the test early.
    editor_document().plugins.add(&answering, true);
    answering.answer_for = NOTIFY_EDIT_CHANGE;
    select({f});
    int before = commands();
    commit_text(kPrecision, "6");
    EXPECT_GT(answering.asked, 0);
    EXPECT_EQ(commands(), before);
    EXPECT_EQ(f->precision, 3);
    answering.answer_for = 0;
    // The same text now goes through, which shows that the plug-in's answer, and not the text or
    // the field, held the first one back.
    commit_text(kPrecision, "6");
    EXPECT_EQ(f->precision, 6);
    editor_document().plugins.remove(&answering);
}

TEST_F(PropertyPaneTest, FontSizeAndAlignmentWriteTheOwnersFontAndState) {
    WINDOW* f = object("Fader", "a", 10);
    select({f});
    WINDOW* combo = control(kFontSizeComboId);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo_get_count(combo), 17);
    combo_select_item(combo_find_item(combo, 14));
    ComboItem* item = combo_find_item(combo, 14);
    widget_notify(combo, NOTIFY_SELECT, reinterpret_cast<intptr_t>(item), 14);
    ASSERT_NE(window_get_font(f), nullptr);
    EXPECT_EQ(window_get_font(f)->key.size, 14);

    // The alignment occupies bits 4 to 7 of the flags; the four below belong to other state and
    // must come through the click unchanged.
    uint32_t low_bits = f->flags & 0x0F;
    // Bottom right: horizontal 2 (right), vertical 2 (bottom).
    WINDOW* button = control(kTextAlignButtonBase + 0xa0);
    ASSERT_NE(button, nullptr);
    widget_notify(button, NOTIFY_CLICK, 0, 0);
    // 0xa0 is two fields of two bits, each holding 2: 2 << 4 gives 0x20 and 2 << 6 gives 0x80.
    EXPECT_EQ(f->flags & 0xF0, 0xa0u);
    EXPECT_EQ(f->flags & 0x0F, low_bits);
    // The alignment was changed last and is undone first; the second undo then reaches the font
    // size.
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(f->flags & 0xF0, 0u);
    ASSERT_TRUE(editor_undo());
    EXPECT_NE(window_get_font(f)->key.size, 14);
}

TEST_F(PropertyPaneTest, BindingsGoWithTheirControls) {
    // Taken before the windows exist, so that the count at the end also covers the binding's
    // block, which must be freed with its control.
    size_t blocks = mem_tracked_count();
    WINDOW* frame = top(0, 0, 50, 50, "FRAME");
    WINDOW* edit = add("EDIT", frame, 9);
    int32_t v = 0;
    ParamBinding* b = bind_param_int(edit, "x", &v, 0, 5, frame);
    ASSERT_NE(b, nullptr);
    // A tag is set so that the second bind has something to clear; a reused block must not keep
    // the tag of its former field.
    b->tag = make_tag("exp ");
    EXPECT_EQ(bind_param_int(edit, "y", &v, 0, 5, frame), b);  // rebinding reuses the block
    EXPECT_EQ(param_binding_tag(edit), 0u);
    EXPECT_EQ(param_binding_value(edit), &v);
    EXPECT_EQ(param_binding_tag(frame), 0u);
    EXPECT_EQ(param_binding_value(frame), nullptr);
    EXPECT_EQ(bind_param_text(nullptr, "x", nullptr, frame), nullptr);
    window_destroy(frame);
    EXPECT_EQ(mem_tracked_count(), blocks);
}

TEST_F(PropertyPaneTest, InfoPanelAlignsFromTypedNumbersAndHidesGeometryOnPages) {
    WINDOW* a = object("Fader", "a", 10);
    WINDOW* b = object("Fader", "b", 60);
    select({a, b});
    WINDOW* x = window_get_child(host, make_tag("x   "));
    ASSERT_NE(x, nullptr);
    int before = commands();
    window_set_text_str(x, "12");
    // Setting the text alone changes no object: the host acts when it is told which field changed,
    // by the tag that is also the field's id.
    window_send_message(host, NOTIFY_OBJECT_CHANGED, intptr_t(make_tag("x   ")));
    EXPECT_EQ(commands(), before + 1);
    EXPECT_STREQ(undo_undo_head()->label(), "Align Left");
    EXPECT_EQ(a->rect.x, 12);
    EXPECT_EQ(b->rect.x, 12);
    // The pages sit below the panel.
    ASSERT_NE(shown(), nullptr);
    EXPECT_GE(shown()->rect.y, 80);

    rt->ApplyXml(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
        "<WINDOW class=\"Container\" text=\"Box\" x=\"200\" y=\"10\" width=\"300\" height=\"200\" meta=\"1\">"
        "<WINDOW class=\"Tab\" text=\"T1\"/></WINDOW></WINDOW>");
    attach_tree(root);
    WINDOW* box = window_find_child(page, "Container", "Box", 0);
    WINDOW* tab = box ? window_find_child(box, "Tab", "T1", 0) : nullptr;
    ASSERT_NE(tab, nullptr);
    // A page and a tab have no geometry of their own to edit, so the four fields must be absent
    // while the name field stays.
    for (WINDOW* holder : {page, tab}) {
        select({holder});
        for (uint32_t id : {make_tag("x   "), make_tag("y   "), make_tag("widt"), make_tag("heig")})
            EXPECT_EQ(window_get_child(host, id), nullptr) << id;
        EXPECT_NE(window_get_child(host, make_tag("text")), nullptr);
    }
    select({box});
    EXPECT_NE(window_get_child(host, make_tag("x   ")), nullptr);  // a Container is an object
    clear_selection();
    editor_refresh();
    // With nothing selected the refresh empties the host entirely, the fields as well as the
    // pages.
    EXPECT_EQ(host->first, nullptr);
}

}  // namespace

namespace {

// Typing into a field and leaving it runs the command from inside the
// field's own focus change, and the rebuild destroys that very field.
TEST_F(PropertyPaneTest, LeavingATypedFieldCommitsItThroughTheRealControl) {
    auto* a = static_cast<FADER*>(object("Fader", "a", 10));
    auto* b = static_cast<FADER*>(object("Fader", "b", 60));
    select({a, b});
    int before = commands();
    WINDOW* edit = control(kPrecision);
    ASSERT_NE(edit, nullptr);
    // A field reporting each keystroke still edits once, when it is left.
    edit_set_style(edit, EDIT_NOTIFY_CHANGE);
    window_set_focus(edit);
    input::type("8");
    frame();
    // Moving the focus away is what commits. The typed 8 must have replaced the 3 shown before:
    // "38" or "83" would have been cut to 9.
    window_set_focus(host);
    frame();
    EXPECT_EQ(a->precision, 8);
    EXPECT_EQ(b->precision, 8);
    EXPECT_STREQ(undo_undo_head()->label(), "Edit Property");
    EXPECT_EQ(commands(), before + 1);
}

}  // namespace

namespace {

// Tab runs one ring over the info panel's fields and the page's rows below
// them, Shift+Tab the same ring backwards (the fields and the rows were two
// rings that never met).
TEST_F(PropertyPaneTest, TabRunsOneRingOverFieldsAndRows) {
    WINDOW* a = object("Fader", "a", 10);
    select({a});
    WINDOW* name = window_get_child(host, make_tag("text"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(control(kPrecision), nullptr);
    window_set_focus(name);
    std::vector<WINDOW*> ring;
    // The walk stops when the focus is back on Name; the bound of 40 ends it if the ring never
    // closes, and the assertion after the loop reports that.
    for (int i = 0; i < 40 && (ring.empty() || ring.back() != name); i++) {
        input::key(KEY_TAB);
        ring.push_back(window_get_focus());
    }
    ASSERT_EQ(ring.back(), name) << "Tab never came back to Name";
    const std::vector<WINDOW*> fields = {window_get_child(host, make_tag("x   ")),
                                         window_get_child(host, make_tag("widt")),
                                         window_get_child(host, make_tag("y   ")),
                                         window_get_child(host, make_tag("heig")),
                                         control(kPrecision),
                                         control(kUnit)};
    ASSERT_GE(ring.size(), fields.size() + 1);
    // Only the start of the ring is fixed: the info panel's fields in the order x, width, y,
    // height, then the page's first two rows. The stops after them may vary.
    EXPECT_EQ(std::vector<WINDOW*>(ring.begin(), ring.begin() + long(fields.size())), fields);
    for (WINDOW* w : ring)
        EXPECT_TRUE(w == name || window_is_ancestor(host, w));

    // Backwards: from Name to the page's last stop, and round to Name again.
    std::vector<WINDOW*> back;
    {
        // Shift is held for the life of this object, so the inner block confines it to the
        // backward walk.
        HeldKeys shift{KEY_SHIFT};
        for (size_t i = 0; i < ring.size(); i++) {
            input::key(KEY_TAB);
            back.push_back(window_get_focus());
        }
    }
    // The ring ends with Name, where the backward walk starts, so that entry is skipped and put at
    // the end: x, y, z, Name forwards gives z, y, x, Name backwards.
    std::vector<WINDOW*> expected(ring.rbegin() + 1, ring.rend());
    expected.push_back(name);
    EXPECT_EQ(back, expected);
}

}  // namespace
