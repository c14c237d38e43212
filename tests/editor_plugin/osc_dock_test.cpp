// The OSC frame: its target lists per nesting level, the variable list,
// the scale row and the commands its controls make.

#include "editor_plugin/osc_dock.h"

#include <gtest/gtest.h>

#include <vector>

#include "dock_fixture.h"
#include "editor/editor_object.h"
#include "editor/node.h"
#include "editor/script_colours.h"
#include "toolkit/widgets/checkbox.h"

namespace {

// Drives the OSC frame as a user would, by choosing entries, typing into fields and sending check
// messages, then reads the outcome from the frame's controls, from the variable or object edited
// and from the label and count of the commands made. Every test starts with a frame and a Fader
// "F" on the page. What an edit reaches depends on the dock's selection, so tests select a
// variable or an object first. Where a test changes data without selecting anew, it calls the
// refresh or fill function itself before reading the controls.
class OscDockTest : public DockTest {
protected:
    // The base must be set up first, as the frame and the fader are made in its dock and page. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        DockTest::SetUp();
        frame = make_frame("OSC", osc_panel_proc, 300, 200);
        fader = make("Fader", "F", 10, 10, 40, 200);
        ASSERT_NE(fader, nullptr);
    }
    // The editor's list of refreshers outlives a single test, so the frame's entry is taken off
    // before the base takes the rest down.
    void TearDown() override {
        editor_remove_object_targets_refresh(fill_osc_target_combo);
        DockTest::TearDown();
    }
    static std::vector<std::string> texts(WINDOW* combo) {
        std::vector<std::string> out;
        for (ComboItem* i = combo_get_first_item(combo); i; i = combo_item_get_next(i))
            out.push_back(combo_item_get_text(i)->c_str());
        return out;
    }
    // The entries after "none" and the eight targets.
    static std::vector<std::string> extra_entries(WINDOW* combo) {
        std::vector<std::string> all = texts(combo);
        // Nine or fewer entries give an empty list, so an emptied combo and one with just the
        // fixed entries look alike here; tests that care check the count too.
        return all.size() > 9 ? std::vector<std::string>(all.begin() + 9, all.end()) : std::vector<std::string>{};
    }
    WINDOW* frame = nullptr;
    WINDOW* fader = nullptr;
};

TEST_F(OscDockTest, BuiltEmptyAndDisabledWithItsRefresherInstalled) {
    EXPECT_EQ(dock_panels().osc_frame, frame);
    EXPECT_EQ(dock_panels().osc, refresh_osc_panel);
    for (const char* id : {"otar", "parm", "targ", "addr", "trg1", "cust"})
        EXPECT_FALSE(window_is_enabled(ctl(frame, id))) << id;
    for (const char* id : {"scal", "sca1", "s to", "sca2"})
        EXPECT_FALSE(window_is_visible(ctl(frame, id))) << id;
    EXPECT_EQ(combo_get_count(ctl(frame, "otar")), 0);
    // The rows stack K + 2 apart.
    int k = ctl(frame, "otar")->rect.height;
    // The first row starts at 3, so the second is at 3 + (K + 2) and the fifth at 3 + 4 * (K + 2),
    // which is 4K + 11. With K at 20 that is 25 and 91.
    EXPECT_EQ(ctl(frame, "targ")->rect.y, k + 5);
    EXPECT_EQ(ctl(frame, "sca1")->rect.y, 4 * k + 11);
    // At its narrowest and shortest the first three rows show whole, the
    // target combos end inside the panel wide enough to read a target, and
    // the rows below scroll into view.
    window_set_size(frame, 0, 0);
    EXPECT_TRUE(window_get_flags(frame) & WF_VSCROLL);
    for (const char* id : {"otar", "targ"}) {
        EXPECT_LE(ctl(frame, id)->rect.x + ctl(frame, id)->rect.width, frame->client.width) << id;
        EXPECT_GE(ctl(frame, id)->rect.width, 64) << id;
    }
    // The left side is the lower edge of the third row, measured from the top of the frame.
    EXPECT_LE(frame->client.y + ctl(frame, "addr")->rect.y + k, window_get_view_height(frame));
    window_set_scroll_y(frame, 1000);
    // Subtracting the scroll offset turns the row's place in the panel into its place in the view.
    EXPECT_LE(frame->client.y + ctl(frame, "cust")->rect.y + 16 - frame->scroll_y, window_get_view_height(frame));
}

TEST_F(OscDockTest, TargetEntriesFollowTheNestingLevel) {
    WINDOW* box = make("Container", "C", 100, 10, 200, 200);
    ASSERT_NE(box, nullptr);
    WINDOW* inner = make("Fader", "G", 10, 10, 40, 100, box);
    ASSERT_NE(inner, nullptr);
    // Written straight into the objects, not through a command, so the targets have to be resolved
    // by hand before the lists can name them.
    rt->RootObject()->osc_target = 2;
    obj(box)->osc_target = 5;
    rt->ResolveAllTargets();

    WINDOW* otar = ctl(frame, "otar");
    fill_osc_target_combo(rt->RootObject());
    // The project has no parent to inherit from.
    EXPECT_EQ(extra_entries(otar), std::vector<std::string>{});
    fill_osc_target_combo(obj(fader));
    // F lies directly on the page, so its parent entry already stands for the project's target and
    // no second entry is added.
    EXPECT_EQ(extra_entries(otar), std::vector<std::string>{"Parent (Osc 2)"});
    fill_osc_target_combo(obj(inner));
    EXPECT_EQ(extra_entries(otar), (std::vector<std::string>{"Parent (Osc 5)", "Project (Osc 2)"}));
    // Index 3 because "none" is 0 and "Osc 0" is 1.
    EXPECT_EQ(texts(otar)[3], "Osc 2");
    EXPECT_EQ(current_text(otar), "Parent (Osc 5)");  // an object inherits by default
    fill_osc_target_combo(nullptr);
    EXPECT_FALSE(window_is_enabled(otar));
    EXPECT_EQ(combo_get_count(otar), 0);

    // A variable's list: its owner is the parent; a project variable's owner
    // is the project itself, so it has no project entry.
    select_variable(variable(inner, "x"));
    EXPECT_EQ(extra_entries(ctl(frame, "targ")), (std::vector<std::string>{"Parent (Osc 5)", "Project (Osc 2)"}));
    EXPECT_TRUE(window_is_enabled(ctl(frame, "targ")));
    add_item(nullptr, "<VARIABLE name=\"p=1\"/>");
    select_variable(variable(nullptr, "p"));
    EXPECT_EQ(extra_entries(ctl(frame, "targ")), std::vector<std::string>{"Parent (Osc 2)"});
}

TEST_F(OscDockTest, ScaleRowOnlyForNormalisedParametersAndThePairIsOneEdit) {
    VARIABLE* x = variable(fader, "x");
    ASSERT_NE(x, nullptr);
    select_variable(x);
    WINDOW* low = ctl(frame, "sca1");
    WINDOW* high = ctl(frame, "sca2");
    EXPECT_TRUE(window_is_visible(ctl(frame, "scal")));
    EXPECT_TRUE(window_is_visible(low));
    EXPECT_FALSE(window_is_enabled(low));  // scaling is off
    // With scaling off the fields still show the variable's bounds, 0 and 1.
    EXPECT_STREQ(window_get_text(low)->c_str(), "0");
    EXPECT_STREQ(window_get_text(high)->c_str(), "1");

    // The edit made from the low field reads both fields, so this text is tried as the upper
    // bound, and osc_max stays 1.
    window_set_text_str(high, "abc");  // no number: the bound stays
    type_into(low, "0.25", frame);
    EXPECT_EQ(commands(), 1);
    EXPECT_EQ(last_label(), "Osc Scale");
    EXPECT_FLOAT_EQ(x->osc_min, 0.25f);
    EXPECT_FLOAT_EQ(x->osc_max, 1.0f);
    type_into(high, "-3.5", frame);
    EXPECT_EQ(commands(), 2);
    EXPECT_FLOAT_EQ(x->osc_min, 0.25f);
    // A maximum below the minimum is kept as typed; the pair is not put in order.
    EXPECT_FLOAT_EQ(x->osc_max, -3.5f);

    // An expression variable never shows it, even with scaling on.
    add_item(fader, "<VARIABLE name=\"v=1\" send=\"5\"/>");
    VARIABLE* v = variable(fader, "v");
    ASSERT_NE(v, nullptr);
    // Makes sure that the row is hidden below because of the kind of variable and not because
    // scaling is off.
    ASSERT_NE(v->flags & VARF_OSC_SCALE, 0u);
    select_variable(v);
    EXPECT_FALSE(window_is_visible(ctl(frame, "scal")));
    EXPECT_FALSE(window_is_visible(low));
}

// A custom address takes what the variable keeps of it: a text pasted far
// over stops at 255 in the field, and that is what is written.
TEST_F(OscDockTest, TheAddressFieldStopsAtTheRoomOfTheAddress) {
    VARIABLE* x = variable(fader, "x");
    select_variable(x);
    window_send_message(frame, NOTIFY_CHECK, intptr_t(tag_of("cust")), 0, 1);
    // The check message changes the variable's flag; the refresh then enables the address field
    // accordingly.
    refresh_osc_panel(x);
    // 401 characters, of which the slash and 254 letters are kept.
    const std::string address = "/" + std::string(400, 'a');
    type_into(ctl(frame, "addr"), address.c_str(), frame);
    EXPECT_EQ(int(window_get_text(ctl(frame, "addr"))->length), 255);
    EXPECT_EQ(last_label(), "OSC Address");
    EXPECT_EQ(std::string(x->osc_address.text.c_str()), address.substr(0, 255));
}

TEST_F(OscDockTest, EachControlMakesItsCommandAndNoneWithoutAVariable) {
    // With no variable selected the message has nothing to change, and no command is made.
    EXPECT_EQ(window_send_message(frame, NOTIFY_CHECK, intptr_t(tag_of("cust")), 0, 1), 0);
    EXPECT_EQ(commands(), 0);

    VARIABLE* x = variable(fader, "x");
    select_variable(x);
    window_send_message(frame, NOTIFY_CHECK, intptr_t(tag_of("cust")), 0, 1);
    EXPECT_EQ(last_label(), "OSC Custom Address");
    EXPECT_NE(x->flags & VARF_CUSTOM_OSC, 0u);
    refresh_osc_panel(x);
    EXPECT_TRUE(window_is_enabled(ctl(frame, "addr")));
    type_into(ctl(frame, "addr"), "/f/x", frame);
    EXPECT_EQ(last_label(), "OSC Address");
    EXPECT_STREQ(x->osc_address.text.c_str(), "/f/x");
    choose(ctl(frame, "targ"), 3);
    EXPECT_EQ(last_label(), "OSC Target");
    EXPECT_EQ(x->osc_target, 3);
    choose(ctl(frame, "trg1"), 5);
    EXPECT_EQ(x->osc_trigger, 5);
    refresh_osc_panel(x);
    // The hint describes the mode chosen, so it is read after the refresh.
    EXPECT_STREQ(ctl(frame, "trg1")->hint.c_str(), "Message sent when value increases");
    // Variables are never "not sent" by change: mode 0 is not offered.
    EXPECT_EQ(combo_find_item(ctl(frame, "trg1"), 0), nullptr);
    window_send_message(frame, NOTIFY_CHECK, intptr_t(tag_of("scal")), 0, 1);
    EXPECT_EQ(last_label(), "OSC Scale");
    EXPECT_NE(x->flags & VARF_OSC_SCALE, 0u);
    // One each for the custom flag, the address, the target, the trigger and the scale flag; the
    // refreshes add none.
    EXPECT_EQ(commands(), 5);
}

TEST_F(OscDockTest, ObjectTargetIsTheProjectsWithNothingSelectedElseTheObjects) {
    OBJECT* project = rt->RootObject();
    // Three different targets, so that an OSC edit which also wrote the other two would show.
    project->midi_target = 4;
    project->kbmouse_target = 5;
    // With no object selected, the same combo edits the project.
    clear_selection();
    fill_osc_target_combo(project);
    choose(ctl(frame, "otar"), 6);
    EXPECT_EQ(last_label(), "Project OSC Target");
    EXPECT_EQ(project->osc_target, 6);
    EXPECT_EQ(project->midi_target, 4);
    EXPECT_EQ(project->kbmouse_target, 5);

    // Selecting the object refreshes the list through the editor's hook.
    EditorNode* node = editor_node_of(fader);
    ASSERT_NE(node, nullptr);
    // Goes through the node's own Select, as the editor does, so the list is refilled without a
    // direct call to fill_osc_target_combo.
    node->kind->Select(node, 1);
    // The 6 chosen above already shows here: the command resolved the targets, and the test did
    // not have to.
    EXPECT_EQ(extra_entries(ctl(frame, "otar")), std::vector<std::string>{"Parent (Osc 6)"});
    choose(ctl(frame, "otar"), 1);
    EXPECT_EQ(last_label(), "Object OSC Target");
    EXPECT_EQ(obj(fader)->osc_target, 1);
    EXPECT_EQ(project->osc_target, 6);
}

TEST_F(OscDockTest, VariableListGroupsInNaturalOrderAndChoosesTheItem) {
    add_item(fader,
             "<VARIABLE name=\"v10=1\"/><VARIABLE name=\"V2=1\"/><FUNCTION name=\"f(a)=a\"/>"
             "<MIDIOUT name=\"m\"/>");
    VARIABLE* v2 = variable(fader, "V2");
    ASSERT_NE(v2, nullptr);
    select_variable(v2);
    WINDOW* parm = ctl(frame, "parm");
    // The parameters come first, then the user's variables, then the MIDI output; the function f
    // is left out. Numbers in names compare by value, so V2 stands before v10.
    EXPECT_EQ(texts(parm),
              (std::vector<std::string>{"x", "z", "attraction", "friction", "speed", "value", "V2", "v10", "m"}));
    EXPECT_EQ(current_text(parm), "V2");

    // The output's item makes the output current; the mapping is then off.
    ComboItem* m = combo_find_item_text(parm, "m");
    ASSERT_NE(m, nullptr);
    choose(parm, combo_item_get_key(m));
    // Variable and output exclude each other in the selection: choosing the output clears the
    // variable.
    EXPECT_EQ(dock_selection().variable, nullptr);
    ASSERT_NE(dock_selection().custom_midi, nullptr);
    EXPECT_STREQ(dock_selection().custom_midi->Name(), "m");
    EXPECT_FALSE(window_is_enabled(ctl(frame, "targ")));
    // Mode 0 is offered for an output, though not for a variable.
    EXPECT_NE(combo_find_item(ctl(frame, "trg1"), 0), nullptr);

    // After an edit the list follows the object's items.
    add_item(fader, "<VARIABLE name=\"v3=1\"/>");
    refill_mapping_variable_lists();
    // The nine entries above and v3.
    EXPECT_EQ(texts(parm).size(), 10u);
}

TEST_F(OscDockTest, ExpressionFieldShowsUserVariablesAndGreysParameters) {
    // This second frame follows the same dock selection, so select_variable reaches it too.
    WINDOW* script = make_frame("SCRIPT", script_frame_proc);
    // "1+" lacks its right operand, so the field shows it in the colour for invalid text. The
    // field holds only what follows the equals sign.
    add_item(fader, "<VARIABLE name=\"v=1+\"/>");
    select_variable(variable(fader, "v"));
    WINDOW* text = ctl(script, "text");
    EXPECT_TRUE(window_is_visible(text));
    EXPECT_TRUE(window_is_enabled(text));
    EXPECT_TRUE(window_is_visible(ctl(script, "equa")));
    EXPECT_STREQ(window_get_text(text)->c_str(), "1+");
    EXPECT_EQ(window_get_text_colour(text), script_colours().colour[SC_INVALID]);
    // x is a parameter without an expression, so the field is emptied as well as disabled; the
    // text of v must not stay behind.
    select_variable(variable(fader, "x"));
    EXPECT_FALSE(window_is_enabled(text));
    EXPECT_STREQ(window_get_text(text)->c_str(), "");
}

}  // namespace
