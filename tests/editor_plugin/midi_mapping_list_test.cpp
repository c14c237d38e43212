// The "Midi Mapping" window: one row per MIDI message of every mapped
// variable and custom MIDI output, and the window's own life.

#include "editor_plugin/midi_mapping_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_plugin/part_fixture.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "runtime/variable.h"
#include "support/toolkit_harness.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/widgets.h"

namespace {

// Checks which rows a project's MIDI mappings produce, first by filling a bare list through
// add_midi_mapping_rows(), then through the window that owns such a list. rows() flattens the list
// into strings, so a test compares content and order in one step; SetUp removes the list's compare
// function to keep rows in the order they were added. The window tests share one more piece of
// state, the size remembered from the last window closed, which outlives a window and therefore
// has to be put back by a test that changes it.
class MidiMappingListTest : public PluginPartTest {
protected:
    void SetUp() override {
        PluginPartTest::SetUp();
        list = top(0, 0, 600, 400, "LIST");
        ASSERT_NE(list, nullptr);
        list_set_compare(list, nullptr);
    }
    void TearDown() override {
        if (window_is_live(list))
            window_destroy(list);
        PluginPartTest::TearDown();
    }
    // Every row as "Name|Msg|Ch|Message Name|Param 1|Param 2|Target".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r)) {
            // The first cell is taken before the loop so that the line does not start with a
            // separator. A row is expected to have at least one cell.
            ListItem* i = list_row_get_first_cell(r);
            std::string line = list_item_get_text(i, nullptr)->c_str();
            for (i = list_item_get_next(i); i; i = list_item_get_next(i))
                line += "|" + std::string(list_item_get_text(i, nullptr)->c_str());
            out.push_back(line);
        }
        return out;
    }
    void add_all() { add_midi_mapping_rows(rt->RootObject(), list); }
    WINDOW* list = nullptr;
};

using Rows = std::vector<std::string>;

TEST_F(MidiMappingListTest, AProjectWithoutTargetsListsNothing) {
    // Both elements describe a message but name no target, and a mapping without an effective
    // target gets no row.
    apply("<VARIABLE name=\"v=\" value=\"0\" midi_message=\"0xB0,0xB0,1,1\"/><MIDIOUT name=\"m\"/>");
    add_all();
    EXPECT_TRUE(rows().empty());
}

TEST_F(MidiMappingListTest, AVariableHasOneRowPerValueAcrossItsChannels) {
    apply("<VARIABLE name=\"v=\" value=\"0\" midi_target=\"0\" midi_message=\"0xB0,0xB1,10,11\"/>");
    // Two channels with two numbers each give four places, one per value. The number runs fastest
    // and the channel moves on after it; the message column shows B0 throughout, because the
    // channel has its own column.
    rt->RootObject()->variables.last->SetSize(4);
    add_all();
    EXPECT_EQ(rows(), (Rows{"v|B0|1|Control Change|10|v|Midi 0", "v|B0|1|Control Change|11|v|Midi 0",
                            "v|B0|2|Control Change|10|v|Midi 0", "v|B0|2|Control Change|11|v|Midi 0"}));
    // Each row carries the effective target.
    EXPECT_EQ(list_item_get_data(list_row_get_first_cell(list_get_first_row(list))), 0u);
}

TEST_F(MidiMappingListTest, RowsStopAtTheValueCountAndRunDownwardsToo) {
    apply("<VARIABLE name=\"v=\" value=\"0\" midi_target=\"3\" midi_message=\"0x92,0x91,5,4\"/>");
    // The range runs from channel 3 down to 2 and from number 5 down to 4, which is four places.
    // Three values fill 5 and 4 on channel 3 and then 5 on channel 2; the last place gets no row.
    rt->RootObject()->variables.last->SetSize(3);
    add_all();
    EXPECT_EQ(rows(), (Rows{"v|90|3|Note On|5|v|Midi 3", "v|90|3|Note On|4|v|Midi 3", "v|90|2|Note On|5|v|Midi 3"}));
}

TEST_F(MidiMappingListTest, KindsWithoutNumbers) {
    // A Program Change has no number to step through, so its values are spread over channels, one
    // each. System Exclusive lists its bytes in place of a name, and 0xFA has no parameter at all.
    // The last variable has a target too, but 0xF1 produces no row.
    apply(
        "<VARIABLE name=\"pc=\" value=\"0\" midi_target=\"0\" midi_message=\"0xC0,0xC2,0,0\"/>"
        "<VARIABLE name=\"sx=\" value=\"0\" midi_target=\"1\" midi_message=\"0xF0,0xF0,0,0,67,16\"/>"
        "<VARIABLE name=\"sp=\" value=\"0\" midi_target=\"1\" midi_message=\"0xF2,0xF2,0,0\"/>"
        "<VARIABLE name=\"tr=\" value=\"0\" midi_target=\"1\" midi_message=\"0xFA,0xFA,0,0\"/>"
        "<VARIABLE name=\"no=\" value=\"0\" midi_target=\"1\" midi_message=\"0xF1,0xF1,0,0\"/>");
    rt->RootObject()->variables.first->SetSize(2);  // two of the three channels
    add_all();
    EXPECT_EQ(rows(), (Rows{"pc|C0|1|Program Change|pc|-|Midi 0", "pc|C0|2|Program Change|pc|-|Midi 0",
                            "sx|F0|-|System Exclusive|67, 16|-|Midi 1", "sp|F2|-|Song Position|sp|-|Midi 1",
                            "tr|FA|-|Start Song|-|-|Midi 1"}));
}

TEST_F(MidiMappingListTest, InheritedTargetsAreResolvedAndNamed) {
    WINDOW* fader = make("Fader", "F", 10, 10, 40, 100);
    ASSERT_NE(fader, nullptr);
    // Gives the project a target for the fader's variables to inherit: "a" with -3 resolves to it
    // and is shown as "Midi 4 (Project)", while "b" with -1 has no target and is left out. The
    // object's name is put before the variable's, as in "F.a".
    apply("<PROJECT midi_target=\"4\"/>");
    dstring text;
    int n = editor_open_path(fader, text);
    text.append_cstr(
        "<VARIABLE name=\"a=\" value=\"0\" midi_target=\"-3\" midi_message=\"0x90,0x90,1,1\"/>"
        "<VARIABLE name=\"b=\" value=\"0\" midi_target=\"-1\" midi_message=\"0x90,0x90,2,2\"/>");
    editor_close_path(text, n);
    window_layout_apply(root, text.c_str(), editor_xml_load_callback, 0, nullptr);
    add_midi_mapping_rows(static_cast<OBJECT*>(fader), list);
    Rows got = rows();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "F.a|90|1|Note On|1|a|Midi 4 (Project)");
}

TEST_F(MidiMappingListTest, CustomOutputsListTheirEvaluatedValues) {
    // In "n" the single number 60 counts up beside the three values of vel, giving 60, 61 and 62.
    // In "c" two lists of two are paired item by item, so there are two rows and not four. In "p"
    // each program number gets a row. The System Exclusive output "s" and "off", whose target is
    // -1, add nothing.
    apply(
        "<VARIABLE name=\"vel=\" value=\"1,2,3\"/>"
        "<MIDIOUT name=\"n\" message=\"0x90\" data1=\"60\" data2=\"vel\" channel=\"2\" target=\"1\"/>"
        "<MIDIOUT name=\"c\" message=\"0xB0\" data1=\"{7,8}\" data2=\"{100,101}\" target=\"0\"/>"
        "<MIDIOUT name=\"p\" message=\"0xC0\" data1=\"{3,4}\" target=\"0\"/>"
        "<MIDIOUT name=\"s\" message=\"0xF0\" data1=\"1\" target=\"0\"/>"
        "<MIDIOUT name=\"off\" message=\"0x90\" data1=\"1\" target=\"-1\"/>");
    // Sets the count to three so that "n" has three velocities to pair with its numbers.
    rt->RootObject()->variables.first->SetSize(3);
    add_all();
    Rows got = rows();
    // The outputs are kept by name.
    EXPECT_EQ(got, (Rows{"c|B0|1|Control Change|7|100|Midi 0", "c|B0|1|Control Change|8|101|Midi 0",
                         "n|90|2|Note On|60|vel[0]|Midi 1", "n|90|2|Note On|61|vel[1]|Midi 1",
                         "n|90|2|Note On|62|vel[2]|Midi 1", "p|C0|1|Program Change|3|-|Midi 0",
                         "p|C0|1|Program Change|4|-|Midi 0"}));
}

class MidiMappingWindowTest : public MidiMappingListTest {};

TEST_F(MidiMappingWindowTest, OpensAtItsLastSizeAndRefreshes) {
    // Loaded before the window procedure is installed, because the list is filled as the window
    // opens.
    apply("<VARIABLE name=\"v=\" value=\"0\" midi_target=\"0\" midi_message=\"0xB0,0xB0,1,1\"/>");
    WINDOW* w = top(0, 0, 100, 100, "FRAME");
    ASSERT_NE(w, nullptr);
    window_set_proc(w, midi_mapping_window_proc, 1);
    // The frame was made 100 by 100; on opening, the window replaces that with the remembered
    // size, which is 540 by 400 to begin with.
    EXPECT_EQ(window_get_width(w), 540);
    EXPECT_EQ(window_get_height(w), 400);
    WINDOW* l = window_get_child(w, kMidiMappingListId);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(list_get_row_count(l), 1);
    EXPECT_EQ(list_get_selected_row(l), list_get_first_row(l));
    EXPECT_STREQ(list_item_get_text(list_get_column(l, 5), nullptr)->c_str(), "Param 2");

    apply("<VARIABLE name=\"u=\" value=\"0\" midi_target=\"0\" midi_message=\"0xB0,0xB0,2,2\"/>");
    EXPECT_EQ(list_get_row_count(l), 1);  // a snapshot until "Refresh"
    widget_notify(window_get_child(w, make_tag("rfer")), NOTIFY_CLICK);
    EXPECT_EQ(list_get_row_count(l), 2);

    // A size below the window's minimum is raised to 200 by 160. The 300 by 250 set after it is
    // above the minimum and is taken as given.
    window_set_size(w, 50, 50);
    EXPECT_EQ(window_get_width(w), 200);
    EXPECT_EQ(window_get_height(w), 160);
    window_set_size(w, 300, 250);
    window_destroy(w);
    // Destroying the window is what records its size; it can be read back here although the window
    // is gone.
    int width = 0, height = 0;
    midi_mapping_window_size(&width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 250);
    // The next one opens at that size; closed at the first size again, it
    // leaves the program's memory of it as this test found it.
    w = top(0, 0, 100, 100, "FRAME");
    ASSERT_NE(w, nullptr);
    window_set_proc(w, midi_mapping_window_proc, 1);
    EXPECT_EQ(window_get_width(w), 300);
    EXPECT_EQ(window_get_height(w), 250);
    window_set_size(w, 540, 400);
    window_destroy(w);
}

TEST_F(MidiMappingWindowTest, CloseEndsTheModalLoop) {
    WINDOW* w = top(0, 0, 100, 100, "FRAME");
    ASSERT_NE(w, nullptr);
    window_set_proc(w, midi_mapping_window_proc, 1);
    ModalScript script;
    // The click has to be queued beforehand, because window_run_modal does not return until the
    // loop has ended; the step runs from inside it.
    script.then([&] {
        widget_notify(window_get_child(w, 2), NOTIFY_CLICK);
        return true;
    });
    script.idle(5);
    EXPECT_EQ(window_run_modal(w), 0);
    // One turn means that the click ended the loop straight away, before the idle steps queued
    // behind it were used.
    EXPECT_EQ(script.turns(), 1);
    // Ending the loop leaves the window in place, so the test destroys it itself.
    window_destroy(w);
}

}  // namespace
