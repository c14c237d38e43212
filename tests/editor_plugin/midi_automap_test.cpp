// Automatic MIDI mapping: the free-run search over the runtime's MIDI input
// table, the reservations of one object, and the object AutoMap the editor
// runs after creating a control.

#include "editor_plugin/midi_automap.h"

#include <gtest/gtest.h>

#include "editor/document.h"
#include "editor/editor_object.h"
#include "editor/undo_history.h"
#include "editor_plugin/part_fixture.h"
#include "editor_plugin/plugin_context.h"
#include "runtime/midi_input.h"
#include "runtime/variable.h"

namespace {

// Checks the search for a free run of MIDI numbers and the mapping that creating a control
// triggers, against a project loaded into the PluginPartTest fixture. variable() loads an element
// and gives it a value count, and find() runs the search for it and unpacks the result into a
// MidiRange. Reservations and the automap hook are set through free functions and so belong to no
// test: SetUp clears the reservations, and TearDown removes the hook that midi_automap_install()
// sets before the base fixture goes.
class MidiAutomapTest : public PluginPartTest {
protected:
    void SetUp() override {
        PluginPartTest::SetUp();
        midi_automap_clear_reservations();
    }
    void TearDown() override {
        editor_set_automap_hook(nullptr);
        PluginPartTest::TearDown();
    }
    // Relies on a newly loaded variable being last in the project's list. A failed load returns
    // null for the test to assert on. The count matters because the search takes the length of its
    // run from the variable itself.
    VARIABLE* variable(const char* element, int n) {
        apply(element);
        VARIABLE* v = rt->RootObject()->variables.last;
        if (v)
            v->SetSize(n);
        return v;
    }
    bool find(VARIABLE* v, int status, MidiRange* r, int reservations = 0) {
        return midi_automap_find_range(v, status, &r->status_first, &r->status_last, &r->first, &r->last,
                                       reservations) != 0;
    }
};

TEST_F(MidiAutomapTest, AnEmptyProjectGivesTheFirstNumbersOfChannelOne) {
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\"/>", 4);
    ASSERT_NE(v, nullptr);
    MidiRange r;
    ASSERT_TRUE(find(v, 0x90, &r));
    EXPECT_EQ(r.status_first, 0x90);
    EXPECT_EQ(r.status_last, 0x90);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.last, 3);
    v->SetSize(128);
    ASSERT_TRUE(find(v, 0xB5, &r));  // the kind counts, not the channel
    EXPECT_EQ(r.status_first, 0xB0);
    EXPECT_EQ(r.last, 127);
    // A channel has 128 numbers, so 129 values fit in none, and the search fails rather than split
    // them over two channels.
    v->SetSize(129);
    EXPECT_FALSE(find(v, 0xB0, &r));
    v->SetSize(1);
    EXPECT_FALSE(find(v, 0xC0, &r));
    EXPECT_FALSE(find(v, 0xE0, &r));
}

TEST_F(MidiAutomapTest, NumbersOthersUseAreSkippedAndRunsNeverSpanChannels) {
    // "a" holds 0..125 of channel 1 and 2..3 of channel 2 on Control Change.
    apply(
        "<VARIABLE name=\"a=\" value=\"0\" midi_target=\"0\" midi_message=\"0xB0,0xB0,0,125\"/>"
        "<VARIABLE name=\"b=\" value=\"0\" midi_target=\"0\" midi_message=\"0xB1,0xB1,2,3\"/>");
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\"/>", 4);
    ASSERT_NE(v, nullptr);
    MidiRange r;
    // Channel 1 has 126 and 127 left, two short of the four needed. On channel 2 the numbers 0 and
    // 1 are free, but 2..3 are taken, so the first run of four is 4..7.
    ASSERT_TRUE(find(v, 0xB0, &r));
    EXPECT_EQ(r.status_first, 0xB1);
    EXPECT_EQ(r.first, 4);
    EXPECT_EQ(r.last, 7);
    // Note On is another table: all free.
    ASSERT_TRUE(find(v, 0x90, &r));
    EXPECT_EQ(r.status_first, 0x90);
    EXPECT_EQ(r.first, 0);
    // A variable's own numbers count as free.
    VARIABLE* a = rt->RootObject()->variables.first;
    a->SetSize(126);
    ASSERT_TRUE(find(a, 0xB0, &r));
    EXPECT_EQ(r.status_first, 0xB0);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.last, 125);
}

TEST_F(MidiAutomapTest, ReservationsKeepOneObjectsVariablesApart) {
    VARIABLE* v = variable("<VARIABLE name=\"v=\" value=\"0\"/>", 2);
    ASSERT_NE(v, nullptr);
    MidiRange taken;
    taken.status_first = taken.status_last = 0xB0;
    taken.first = 0;
    taken.last = 2;
    // With 0..2 of channel 1 reserved, a search that honours reservations starts its run of two at
    // 3.
    midi_automap_reserve(taken);
    MidiRange r;
    ASSERT_TRUE(find(v, 0xB0, &r, 1));
    EXPECT_EQ(r.first, 3);
    ASSERT_TRUE(find(v, 0xB0, &r, 0));  // the panel's AutoMap ignores them
    EXPECT_EQ(r.first, 0);
    ASSERT_TRUE(find(v, 0x90, &r, 1));  // and they are per kind
    EXPECT_EQ(r.first, 0);
    midi_automap_clear_reservations();
    ASSERT_TRUE(find(v, 0xB0, &r, 1));
    EXPECT_EQ(r.first, 0);
}

TEST_F(MidiAutomapTest, ACreatedObjectsParametersAreMappedInTheSameUndoStep) {
    midi_automap_install();
    // The settings are an on switch, the target and the message kind, in that order; the loop
    // below finds the last two in each parameter.
    rt->automap[0] = 1;
    rt->automap[1] = 2;
    rt->automap[2] = 0x90;
    WINDOW* w = editor_create_object(editor_object_find("Fader"), "F", page, 10, 10);
    ASSERT_NE(w, nullptr);
    OBJECT* o = static_cast<OBJECT*>(w);
    // The project was empty, so numbering starts at 0 and a parameter ending at n is followed by
    // one starting at n + 1.
    int mapped = 0, next = 0;
    for (VARIABLE* v = o->variables.first; v; v = v->next) {
        if (!v->IsParam())
            continue;
        EXPECT_EQ(v->midi.target, 2) << v->name.c_str();
        EXPECT_EQ(v->midi.status_first, 0x90) << v->name.c_str();
        // Each parameter gets numbers of its own, one after the other.
        EXPECT_EQ(v->midi.data[0], next) << v->name.c_str();
        next = v->midi.data[1] + 1;
        mapped++;
    }
    // Without this the test would also pass for an object with no parameters, since the loop would
    // check nothing.
    EXPECT_GT(mapped, 0);
    // Creation and mapping share one entry, so the single undo below takes the object away
    // together with its mappings.
    EXPECT_EQ(undo_history().undo.count, 1);
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(window_find_child(page, "Fader", "F", 0), nullptr);
}

TEST_F(MidiAutomapTest, WithAutomapOffCreatingMapsNothing) {
    midi_automap_install();
    rt->automap[0] = 0;
    WINDOW* w = editor_create_object(editor_object_find("Fader"), "F", page, 10, 10);
    ASSERT_NE(w, nullptr);
    for (VARIABLE* v = static_cast<OBJECT*>(w)->variables.first; v; v = v->next)
        EXPECT_EQ(v->midi.target, -1) << v->name.c_str();
    EXPECT_EQ(undo_history().undo.count, 1);
    EXPECT_STREQ(undo_undo_head()->label(), "Create Object");
}

}  // namespace
