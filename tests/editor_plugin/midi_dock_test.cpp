// The MIDI dock: its mapping rules, its layout and refresh, and every change
// driven through its controls ending as an edit command on the project.

#include "editor_plugin/midi_dock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/document.h"
#include "editor/script_colours.h"
#include "editor/undo_history.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/part_fixture.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "runtime/custom_midi.h"
#include "runtime/variable.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/widgets.h"

namespace {

// Drives the MIDI dock at two levels: the mapping and scale rules as plain functions, then the
// whole panel through its controls. id() takes exactly four characters, so shorter control names
// are padded with spaces, as in "v2  ". MidiDockTest turns a frame into the panel, and its helpers
// change a control and then send the notification its widget would send. The tests follow that
// change into the current variable or custom output and onto the undo history. Something has to be
// current first, which variable() and the select calls see to; otherwise a change is dropped.
constexpr uint32_t id(const char (&s)[5]) { return make_tag(s); }

// --- the rules ---------------------------------------------------------------------------

MidiMapping mapping(int s1, int s2, int first, int last) {
    MidiMapping m;
    m.status_first = s1;
    m.status_last = s2;
    m.first = first;
    m.last = last;
    return m;
}

// The rule has already run when the table is built, so got holds its result; what is printed when
// a row fails.
struct RuleCase {
    const char* what;
    MidiMapping got;
    MidiMapping want;
};

TEST(MidiMappingRules, NumbersAndChannelsFollowTheValueCountAndStayInRange) {
    // Ten values over two channels need five numbers each, so 120 gives 120..124, while 126 would
    // end at 130 and is cut to 127. Channels work the same way round: 256 values at 128 numbers a
    // channel need two channels, so starting at 3 ends at 4, status 0xB3. Four values on one
    // number need four channels, but from channel 16 there is no room, and the last stays 0x9F.
    const RuleCase cases[] = {
        {"10 values over channels 1..2 from 120: five per channel",
         midi_rule_first_number(mapping(0xB0, 0xB1, 0, 4), 120, 10), mapping(0xB0, 0xB1, 120, 124)},
        {"a last number past 127 is held at 127", midi_rule_first_number(mapping(0xB0, 0xB1, 0, 4), 126, 10),
         mapping(0xB0, 0xB1, 126, 127)},
        {"a typed first number past 127 is held at 127", midi_rule_first_number(mapping(0x90, 0x90, 0, 0), 500, 1),
         mapping(0x90, 0x90, 127, 127)},
        {"channels 5 down to 4 still span two", midi_rule_first_number(mapping(0xB4, 0xB3, 0, 0), 0, 10),
         mapping(0xB4, 0xB3, 0, 4)},
        {"256 values over 0..127 from channel 3 take channels 3..4",
         midi_rule_first_channel(mapping(0xB0, 0xB1, 0, 127), 3, 256), mapping(0xB2, 0xB3, 0, 127)},
        {"the last channel never leaves the kind", midi_rule_first_channel(mapping(0x90, 0x90, 0, 0), 16, 4),
         mapping(0x9F, 0x9F, 0, 0)},
        {"a typed channel past 16 is held at 16", midi_rule_first_channel(mapping(0xB0, 0xB0, 0, 127), 40, 1),
         mapping(0xBF, 0xBF, 0, 127)},
        {"system kinds keep their statuses", midi_rule_first_channel(mapping(0xF2, 0xF2, 0, 0), 3, 1),
         mapping(0xF2, 0xF2, 0, 0)},
        {"last number and channel as typed, held in range", midi_rule_last(mapping(0xB2, 0xB2, 3, 4), 300, 20),
         mapping(0xB2, 0xBF, 3, 127)},
        {"a channel kind over the typed channels", midi_rule_message(mapping(0xB0, 0xB0, 7, 9), 0x90, 2, 3),
         mapping(0x91, 0x92, 7, 9)},
        {"System Exclusive keeps the numbers", midi_rule_message(mapping(0xB0, 0xB1, 7, 9), 0xF0, 1, 2),
         mapping(0xF0, 0xF0, 7, 9)},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(c.got.status_first, c.want.status_first) << c.what;
        EXPECT_EQ(c.got.status_last, c.want.status_last) << c.what;
        EXPECT_EQ(c.got.first, c.want.first) << c.what;
        EXPECT_EQ(c.got.last, c.want.last) << c.what;
    }
}

TEST(MidiMappingRules, ScaleBoundsInTheKindsResolution) {
    // A 7-bit bound is stored in 14 bits by repeating it in the upper and lower halves: 127
    // becomes 127 * 128 + 127 = 16383, so the top of the kind meets the top of the stored range.
    // Plain shifting would stop at 16256.
    EXPECT_EQ(midi_scale_stored(127, 0xB0), 16383);
    EXPECT_EQ(midi_scale_stored(64, 0x90), (64 << 7) | 64);
    // Pitch Bend already has 14 bits, yet its upper bits are still folded into the lower ones:
    // 8192 >> 7 is 64, which gives 8256.
    EXPECT_EQ(midi_scale_stored(8192, 0xE0), 8192 | (8192 >> 7));
    EXPECT_EQ(midi_scale_stored(99999, 0xE0), 16383);  // held at the kind's top
    EXPECT_EQ(midi_scale_stored(-5, 0xB0), 0);
    // The way back for a 7-bit kind drops the lower half, 16383 >> 7 = 127, while Pitch Bend shows
    // the stored number as it is.
    EXPECT_EQ(midi_scale_shown(16383, 0xB0), 127);
    EXPECT_EQ(midi_scale_shown(16383, 0xE0), 16383);
    EXPECT_EQ(midi_scale_shown(16383, 0xF6), 0);  // no first parameter
}

TEST(MidiMappingRules, AStoredMappingIsReadWithinTheInputTable) {
    // Out of range values are held at the limit, not masked: 0x1234 reads as 0xFF and not as its
    // low byte 0x34. The last status then follows the first, and the numbers 300 and 65535 both
    // read as 127.
    VARIABLE v;
    v.midi.status_first = 0x1234;
    v.midi.status_last = 0x20;
    v.midi.data[0] = 300;
    v.midi.data[1] = 65535;
    MidiMapping m = midi_mapping_of(&v);
    EXPECT_EQ(m.status_first, 0xFF);
    EXPECT_EQ(m.status_last, 0xFF);
    EXPECT_EQ(m.first, 127);
    EXPECT_EQ(m.last, 127);
    v.midi.status_first = 0xB3;
    v.midi.status_last = 0x95;  // another kind: only its channel is taken
    EXPECT_EQ(midi_mapping_of(&v).status_last, 0xB5);
}

// --- the panel ---------------------------------------------------------------------------

class MidiDockTest : public PluginPartTest {
protected:
    // Installing the procedure on a plain frame is what builds the controls and registers the
    // refreshers, so a test needs no further setup call.
    void SetUp() override {
        PluginPartTest::SetUp();
        panel = top(0, 0, 300, 300, "FRAME");
        ASSERT_NE(panel, nullptr);
        window_set_proc(panel, midi_panel_proc, 1);
    }
    // The panel goes before the base fixture is torn down. The check allows for a test in which
    // the window is already gone.
    void TearDown() override {
        if (window_is_live(panel))
            window_destroy(panel);
        PluginPartTest::TearDown();
    }
    WINDOW* c(uint32_t control) { return window_get_child(panel, control); }
    bool shown(uint32_t control) { return window_is_visible(c(control)); }
    std::string text(uint32_t control) { return window_get_text(c(control))->c_str(); }

    // What the widgets tell their parent, sent from the control itself.
    void type_final(uint32_t control, const char* value) {
        // The text goes in first because the notification passes the address of the edit's own
        // value. The last argument, 1 here, marks a finished entry; type_live sends 0 for one
        // still being typed.
        WINDOW* e = c(control);
        window_set_text_str(e, value);
        widget_notify(e, NOTIFY_EDIT_CHANGE, reinterpret_cast<intptr_t>(&edit_of(e)->value), 1);
    }
    void type_live(uint32_t control, const char* value) {
        WINDOW* e = c(control);
        window_set_text_str(e, value);
        widget_notify(e, NOTIFY_EDIT_CHANGE, reinterpret_cast<intptr_t>(&edit_of(e)->value), 0);
    }
    // The item is selected before the parent hears of it, so a handler that reads the combo sees
    // the new choice. A missing key fails here, but the assertion leaves this helper alone and the
    // calling test runs on.
    void choose(uint32_t control, intptr_t key) {
        ComboItem* item = combo_find_item(c(control), key);
        ASSERT_NE(item, nullptr) << key;
        combo_select_item(item);
        widget_notify(c(control), NOTIFY_SELECT, reinterpret_cast<intptr_t>(item), key);
    }
    // The box is flipped first, and the notification carries the state after the flip.
    void toggle(uint32_t control) {
        WINDOW* box = c(control);
        checkbox_set_checked(box, !checkbox_is_checked(box));
        widget_notify(box, NOTIFY_CHECK, 0, checkbox_is_checked(box));
    }
    void click(uint32_t control) { widget_notify(c(control), NOTIFY_CLICK); }

    // A project variable of n values, made current.
    VARIABLE* variable(const char* element, int n) {
        // The count is set before the variable is made current, because selecting it refreshes the
        // panel, and fields such as "v[0..9]" are worked out from the count at that moment.
        apply(element);
        VARIABLE* v = rt->RootObject()->variables.last;
        if (v) {
            v->SetSize(n);
            select_variable(v);
        }
        return v;
    }
    // An empty history gives an empty string, so a comparison with an expected label fails instead
    // of reading through null.
    std::string last_label() {
        UndoEntry* e = undo_undo_head();
        return e ? e->label() : "";
    }

    WINDOW* panel = nullptr;
};

TEST_F(MidiDockTest, BuildsItsControlsAndInstallsItsRefreshers) {
    EXPECT_EQ(dock_panels().midi, refresh_midi_panel);
    EXPECT_EQ(dock_panels().custom_midi, refresh_custom_midi_panel);
    EXPECT_EQ(dock_panels().midi_frame, panel);
    WINDOW* midm = c(id("midm"));
    ASSERT_EQ(combo_get_count(midm), 18);
    std::string first = combo_item_get_text(combo_get_first_item(midm))->c_str();
    EXPECT_EQ(first, "80 - Note Off");
    std::string all;
    // Joining the entries with ";" lets one search cover the whole list, and the ";" in the second
    // check proves that the entry ends there.
    for (ComboItem* i = combo_get_first_item(midm); i; i = combo_item_get_next(i))
        all += std::string(combo_item_get_text(i)->c_str()) + ";";
    EXPECT_EQ(all.find("F7"), std::string::npos);
    EXPECT_NE(all.find("FF - System Reset;"), std::string::npos);
    // Rows stack K + 2 apart.
    int k = window_get_height(c(id("otar")));
    // With k = 20, parm sits at 25 and trig at 155.
    EXPECT_EQ(window_get_y(c(id("parm"))), k + 5);
    EXPECT_EQ(window_get_y(c(id("trig"))), 7 * k + 15);
    EXPECT_EQ(window_get_width(c(id("auto"))), k);
    // Nothing current: nothing to edit.
    EXPECT_FALSE(window_is_enabled(c(id("midm"))));
    EXPECT_FALSE(shown(id("auto")));
    EXPECT_FALSE(window_is_enabled(c(id("otar"))));
    // At its narrowest and shortest a mapping's rows show whole, down to its
    // channel, with no bar to scroll them; the target combos and the wand
    // end inside the panel, the combos wide enough to read a target.
    window_set_size(panel, 0, 0);
    variable("<VARIABLE name=\"v=\" value=\"0\" midi_target=\"1\" midi_message=\"0xB0,0xB1,20,24\"/>", 10);
    // Row positions count from the client area, so client.y is added to get the row's bottom edge
    // in the panel before it is compared with the visible height.
    EXPECT_LE(panel->client.y + window_get_y(c(id("ch-1"))) + k, window_get_view_height(panel));
    EXPECT_FALSE(window_get_flags(panel) & WF_VSCROLL);
    for (uint32_t name : {id("otar"), id("targ"), id("auto")}) {
        WINDOW* w = c(name);
        EXPECT_LE(window_get_x(w) + window_get_width(w), panel->client.width) << name;
        // The wand needs just the width of one row height, while the two combos must keep at least
        // 64.
        EXPECT_GE(window_get_width(w), name == id("auto") ? k : 64) << name;
    }
    EXPECT_LE(window_get_x(c(id("targ"))) + window_get_width(c(id("targ"))), window_get_x(c(id("auto"))));
    // The distance is far more than the panel can need, so this scrolls to the end; the second
    // channel's row must then lie within the view.
    window_set_scroll_y(panel, 1000);
    EXPECT_LE(panel->client.y + window_get_y(c(id("ch-2"))) + k - panel->scroll_y, window_get_view_height(panel));
}

// Two channels with the numbers 20..24 make ten places for the ten values. The kind's key is the
// status without its channel, and the channels appear in fields of their own, counted from 1.
TEST_F(MidiDockTest, ShowsAControlChangeVariablesRangeChannelsAndScale) {
    VARIABLE* v =
        variable("<VARIABLE name=\"v=\" value=\"0\" midi_target=\"1\" midi_message=\"0xB0,0xB1,20,24\"/>", 10);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(shown(id("auto")));
    EXPECT_EQ(combo_item_get_key(combo_get_selected_item(c(id("midm")))), 0xB0);
    EXPECT_EQ(combo_item_get_key(combo_get_selected_item(c(id("targ")))), 1);
    EXPECT_EQ(text(id("par1")), "controller");
    EXPECT_EQ(text(id("v1-1")), "20");
    EXPECT_EQ(text(id("v1-2")), "24");
    EXPECT_EQ(text(id("ch-1")), "1");
    EXPECT_EQ(text(id("ch-2")), "2");
    EXPECT_EQ(text(id("par2")), "value");
    EXPECT_EQ(text(id("v2  ")), "v[0..9]");
    EXPECT_FALSE(window_is_enabled(c(id("v2  "))));
    // A Control Change carries its value in the second parameter, so the scale row is the one
    // belonging to that parameter. The expression fields checked next serve custom outputs; a
    // variable shows number and channel ranges in their place.
    EXPECT_TRUE(shown(id("sca2")));
    EXPECT_FALSE(shown(id("sca1")));
    EXPECT_FALSE(shown(id("v1  ")));
    EXPECT_FALSE(shown(id("chan")));
    // A project variable's parent is the project itself: no project entry.
    EXPECT_EQ(combo_get_count(c(id("targ"))), 10);
    EXPECT_EQ(combo_find_item(c(id("targ")), TARGET_PROJECT), nullptr);
    // The project names no MIDI target: its entry says so.
    EXPECT_EQ(rt->RootObject()->effective_midi, TARGET_NONE);
    EXPECT_STREQ(combo_item_get_text(combo_find_item(c(id("targ")), TARGET_INHERIT))->c_str(), "Parent (none)");
}

TEST_F(MidiDockTest, TypedNumbersAndChannelsBecomeOneMappingEditEach) {
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\" midi_message=\"0xB0,0xB1,0,4\"/>", 10);
    ASSERT_NE(v, nullptr);
    // Ten values on two channels take five numbers each, so typing the first number moves the last
    // one to 124 in the same edit.
    type_final(id("v1-1"), "120");
    EXPECT_EQ(v->midi.data[0], 120);
    EXPECT_EQ(v->midi.data[1], 124);
    EXPECT_EQ(last_label(), "MIDI Mapping");

    // More values than one channel can hold: 256 values need all 128 numbers on each of two
    // channels, which is why typing channel 3 below also sets the last status to 0xB3.
    v->SetSize(256);
    type_final(id("v1-1"), "0");  // 0..127, two channels needed
    // Brings the fields up to the stored mapping before the next entry is typed.
    refresh_midi_panel(v);
    type_final(id("ch-1"), "3");
    EXPECT_EQ(v->midi.status_first, 0xB2);
    EXPECT_EQ(v->midi.status_last, 0xB3);

    refresh_midi_panel(v);
    // Channel 16 is the low digit F, so 99 ends as 0xBF. The first status stays where it was,
    // since only the end of the range was typed.
    type_final(id("ch-2"), "99");  // held at channel 16
    EXPECT_EQ(v->midi.status_last, 0xBF);
    EXPECT_EQ(v->midi.status_first, 0xB2);

    // One undo takes back just the last typed channel, so 0xB3 from the entry before returns: the
    // entries are not merged.
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(v->midi.status_last, 0xB3);
}

TEST_F(MidiDockTest, SystemExclusiveKeepsTheNumbersAndStoresTypedBytes) {
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\" midi_message=\"0xB0,0xB0,5,6,9,9\"/>", 2);
    ASSERT_NE(v, nullptr);
    // Changing the kind keeps the two numbers 5 and 6 but leaves no system exclusive bytes, so
    // extra is 0 although the element listed two more values after the numbers.
    choose(id("midm"), 0xF0);
    EXPECT_EQ(v->midi.status_first, 0xF0);
    EXPECT_EQ(v->midi.status_last, 0xF0);
    EXPECT_EQ(v->midi.data[0], 5);
    EXPECT_EQ(v->midi.data[1], 6);
    EXPECT_EQ(v->midi.extra, 0);
    EXPECT_EQ(last_label(), "MIDI Message");

    refresh_midi_panel(v);
    EXPECT_TRUE(window_is_enabled(c(id("v2  "))));
    EXPECT_EQ(text(id("par2")), "data");
    // While typing the field says whether the text is a constant.
    type_live(id("v2  "), "0x43, 0x10");
    EXPECT_EQ(window_get_text_colour(c(id("v2  "))), 0x000080u);
    type_live(id("v2  "), "0x43, v");
    EXPECT_EQ(window_get_text_colour(c(id("v2  "))), 0x800000u);
    // The bytes are stored behind the number range: data[0] and data[1] stay the numbers, data[2]
    // onwards holds the bytes and extra counts them. Here 0x43 is 67 and 0x10 is 16.
    type_final(id("v2  "), "0x43, 0x10");
    ASSERT_EQ(v->midi.extra, 2);
    EXPECT_EQ(v->midi.data[2], 67);
    EXPECT_EQ(v->midi.data[3], 16);
    EXPECT_EQ(v->midi.data[0], 5);

    // A text that is not a constant writes nothing.
    int entries = undo_history().undo.count;
    type_final(id("v2  "), "v + 1");
    EXPECT_EQ(undo_history().undo.count, entries);
    EXPECT_EQ(v->midi.extra, 2);
}

TEST_F(MidiDockTest, ScaleBoundsAreStoredInFourteenBits) {
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\" send=\"16\" midi_message=\"0xB0,0xB0,0,0\"/>", 1);
    ASSERT_NE(v, nullptr);
    // 127 is spread over 14 bits as (127 << 7) | 127 = 16383. The 500 typed next is first held at
    // 127, so the low bound ends at the same number as the high one.
    type_final(id("s2-2"), "127");
    EXPECT_EQ(v->midi.scale_high, 16383);
    type_final(id("s2-1"), "500");  // held at 127
    EXPECT_EQ(v->midi.scale_low, 16383);
    EXPECT_EQ(last_label(), "MIDI Scale");

    // Pitch Bend has its value in the first parameter, so the scale row moves there, and its
    // bounds are typed in 14 bits: 8192 is stored as 8192 | 64 = 8256.
    choose(id("midm"), 0xE0);
    refresh_midi_panel(v);
    EXPECT_TRUE(shown(id("sca1")));
    type_final(id("s1-2"), "8192");
    EXPECT_EQ(v->midi.scale_high, 8192 | 64);

    // Turning scaling off is an edit with a label of its own, separate from the edits of the
    // bounds.
    toggle(id("sca1"));
    EXPECT_FALSE(v->flags & VARF_MIDI_SCALE);
    EXPECT_EQ(last_label(), "MIDI AutoScale");
}

TEST_F(MidiDockTest, TargetAndTriggerChoices) {
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\"/>", 1);
    ASSERT_NE(v, nullptr);
    choose(id("targ"), 3);
    EXPECT_EQ(v->midi.target, 3);
    EXPECT_EQ(last_label(), "MIDI Target");
    // The trigger is chosen beside the first parameter here, as that is where a Program Change
    // carries its value. The panel is refreshed to match the new kind before trg1 is used.
    choose(id("midm"), 0xC0);
    refresh_midi_panel(v);
    choose(id("trg1"), 5);
    EXPECT_EQ(v->midi.trigger, 5);
    EXPECT_STREQ(c(id("trg1"))->hint.c_str(), "Message sent when value increases");
    EXPECT_EQ(last_label(), "MIDI Trigger");
}

TEST_F(MidiDockTest, TheProjectTargetWithNothingSelectedKeepsTheOtherTargets) {
    // The three targets start out different from one another, so a change of the MIDI target that
    // reset or overwrote either of the others would show.
    apply("<PROJECT osc_target=\"2\" kbmouse_target=\"4\"/>");
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\"/>", 1);
    ASSERT_NE(v, nullptr);
    // Although a variable is current, this combo works on the objects selected in the editor, and
    // with none selected the change goes to the project.
    choose(id("otar"), 6);
    OBJECT* root = rt->RootObject();
    EXPECT_EQ(root->midi_target, 6);
    EXPECT_EQ(root->osc_target, 2);
    EXPECT_EQ(root->kbmouse_target, 4);
    EXPECT_EQ(last_label(), "Project MIDI Target");
}

TEST_F(MidiDockTest, AutoMapFindsTheSameRangeTwice) {
    rt->automap[1] = 0;
    rt->automap[2] = 0xB0;
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\"/>", 4);
    ASSERT_NE(v, nullptr);
    // Four values get 0..3 on the first click. On the second the variable already holds those
    // numbers, and since its own numbers count as free the search returns 0..3 again instead of
    // moving on to 4..7.
    click(id("auto"));
    EXPECT_EQ(last_label(), "AutoMap Expression");
    EXPECT_EQ(v->midi.target, 0);
    EXPECT_EQ(v->midi.status_first, 0xB0);
    EXPECT_EQ(v->midi.status_last, 0xB0);
    EXPECT_EQ(v->midi.data[0], 0);
    EXPECT_EQ(v->midi.data[1], 3);
    click(id("auto"));
    EXPECT_EQ(v->midi.data[0], 0);
    EXPECT_EQ(v->midi.data[1], 3);
    // A kind AutoMap does not handle writes nothing.
    rt->automap[2] = 0xC0;
    // The count is taken after the two successful clicks, so the comparison covers the refused one
    // alone.
    int entries = undo_history().undo.count;
    click(id("auto"));
    EXPECT_EQ(undo_history().undo.count, entries);
}

TEST_F(MidiDockTest, ACustomMidiOutputShowsItsExpressionsAndTakesChanges) {
    apply("<MIDIOUT name=\"m\" message=\"0x91\" data1=\"60\" data2=\"100\" target=\"2\"/>");
    CUSTOMMIDI* m = rt->RootObject()->custom_midi.find("m");
    ASSERT_NE(m, nullptr);
    select_custom_midi(m);
    // The element gives no channel, so the "2" comes from the status: 0x91 is Note On on channel
    // 2.
    EXPECT_EQ(text(id("v1  ")), "60");
    EXPECT_EQ(text(id("v2  ")), "100");
    EXPECT_EQ(text(id("chan")), "2");
    EXPECT_TRUE(shown(id("trig")));
    EXPECT_TRUE(shown(id("sca2")));
    EXPECT_FALSE(shown(id("auto")));
    EXPECT_NE(combo_find_item(c(id("trg1")), 0), nullptr);  // "no trigger" only for outputs

    // What is stored is the kind alone, 0xB0, even though the output was loaded with 0x91; the
    // channel has a field of its own.
    choose(id("midm"), 0xB0);
    EXPECT_EQ(m->message, 0xB0);
    choose(id("targ"), -1);
    EXPECT_EQ(m->target, -1);
    refresh_custom_midi_panel(m);
    // An output keeps a mode for each of its parts, unlike a variable with its single trigger, so
    // clearing the second parameter's mode leaves the first one's at 1.
    choose(id("trg2"), 0);
    EXPECT_EQ(m->modes[CMIDI_DATA2], 0);
    EXPECT_EQ(m->modes[CMIDI_DATA1], 1);
    // Output fields hold expressions and are coloured by the script colours: the unfinished "60 +"
    // counts as invalid, the plain 60 as a number.
    type_live(id("v1  "), "60 +");
    EXPECT_EQ(window_get_text_colour(c(id("v1  "))), script_colours().colour[SC_INVALID]);
    type_live(id("v1  "), "60");
    EXPECT_EQ(window_get_text_colour(c(id("v1  "))), script_colours().colour[SC_NUMERICAL]);
    // Finishing one field must write that field's text and leave the other expressions as they
    // were.
    type_final(id("v2  "), "127");
    EXPECT_STREQ(m->texts[CMIDI_DATA2].c_str(), "127");
    EXPECT_STREQ(m->texts[CMIDI_DATA1].c_str(), "60");
    EXPECT_EQ(last_label(), "MIDI Param");
}

// An output's expression fields stop at the 255 its texts keep; the same
// data field, showing a variable's system exclusive bytes (no stored text),
// takes as much as a field holds.
TEST_F(MidiDockTest, ExpressionFieldsStopAtTheRoomOfTheirTexts) {
    apply("<MIDIOUT name=\"m\" message=\"0x91\" data1=\"60\" data2=\"100\" target=\"2\"/>");
    CUSTOMMIDI* m = rt->RootObject()->custom_midi.find("m");
    ASSERT_NE(m, nullptr);
    select_custom_midi(m);
    for (uint32_t field : {id("v1  "), id("v2  "), id("chan"), id("trig")}) {
        WINDOW* e = c(field);
        window_set_focus(e);
        // Selecting the whole text makes the insertion replace it, so the 255 counts just the
        // inserted characters, cut from 400.
        edit_set_selection(e, 0, int(window_get_text(e)->length));
        edit_insert_text(e, std::string(400, '1').c_str());
        EXPECT_EQ(int(window_get_text(e)->length), 255) << field;
    }
    // Taking the focus away from trig, the last field of the loop, ends its entry, which is what
    // stores its text in the output.
    window_set_focus(panel);
    EXPECT_EQ(m->texts[CMIDI_TRIGGER].length, 255);
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\" midi_message=\"0xF0,0xF0,5,6,9,9\"/>", 2);
    ASSERT_NE(v, nullptr);
    refresh_midi_panel(v);
    ASSERT_TRUE(window_is_enabled(c(id("v2  "))));
    // The data field is the same control as before, so its limit has to be set again whenever the
    // panel turns from an output to a variable, or the 255 would remain.
    EXPECT_EQ(edit_of(c(id("v2  ")))->max_length, EDIT_TEXT_CAPACITY);
}

TEST_F(MidiDockTest, TheVariableListOffersTheObjectsVariablesAndOutputs) {
    WINDOW* fader = make("Fader", "F", 10, 10, 40, 100);
    ASSERT_NE(fader, nullptr);
    dstring text;
    // Builds a layout that reaches the fader through its parents, so the three children appended
    // next are loaded into that object and not into the project. The number returned here has to
    // be handed back to editor_close_path.
    int n = editor_open_path(fader, text);
    text.append_cstr("<VARIABLE name=\"u=1\"/><VARIABLE name=\"f(a)=a\"/><MIDIOUT name=\"m\"/>");
    editor_close_path(text, n);
    window_layout_apply(root, text.c_str(), editor_xml_load_callback, 0, nullptr);
    OBJECT* o = static_cast<OBJECT*>(fader);
    CUSTOMMIDI* m = o->custom_midi.find("m");
    ASSERT_NE(m, nullptr);
    select_variable(o->variables.first);
    WINDOW* parm = c(id("parm"));
    EXPECT_TRUE(window_is_enabled(parm));
    // List entries are keyed by the address of the variable or output they stand for, which is how
    // choosing one can select it directly.
    EXPECT_EQ(combo_item_get_key(combo_get_selected_item(parm)), reinterpret_cast<intptr_t>(o->variables.first));
    EXPECT_NE(combo_find_item_text(parm, "u"), nullptr);
    EXPECT_NE(combo_find_item_text(parm, "m"), nullptr);
    // Functions map nothing.
    EXPECT_EQ(combo_find_item_text(parm, "f"), nullptr);
    EXPECT_EQ(combo_find_item_text(parm, "f(a)"), nullptr);
    // Counting the functions proves that f(a) was loaded, so its absence from the list comes from
    // the list's own filter and not from a failed load.
    int functions = 0;
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        functions += v->symbol.IsFunction();
    EXPECT_EQ(functions, 1);
    // An object inside the project offers both inherited entries.
    EXPECT_NE(combo_find_item(c(id("targ")), TARGET_PROJECT), nullptr);

    // Choosing an output makes it current and clears the current variable; at this point one of
    // the two is set. The panel changes over to the output's fields, of which the channel
    // expression is one.
    choose(id("parm"), reinterpret_cast<intptr_t>(m));
    EXPECT_EQ(dock_selection().custom_midi, m);
    EXPECT_EQ(dock_selection().variable, nullptr);
    EXPECT_TRUE(shown(id("chan")));
    EXPECT_EQ(combo_item_get_key(combo_get_selected_item(c(id("parm")))), reinterpret_cast<intptr_t>(m));
}

// The controls still exist while nothing is current and can send notifications, so the handlers
// have to ignore them without adding an undo entry.
TEST_F(MidiDockTest, ChangesWithNothingCurrentAreIgnored) {
    int entries = undo_history().undo.count;
    type_final(id("v1-1"), "5");
    click(id("auto"));
    EXPECT_EQ(undo_history().undo.count, entries);
}

}  // namespace
