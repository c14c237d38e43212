/*
 * Checks that selecting one kind of item in the docks drops the one selected before, and that the
 * panels are told in a fixed order. Recording callbacks stand in for the panels and add a name to
 * a shared list on each call, so a test selects an item and compares the list.
 */
#include "editor_plugin/dock_selection.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/custom_midi.h"
#include "runtime/variable.h"

namespace {

std::vector<const char*> g_calls;

struct DockSelectionTest : ::testing::Test {
    void SetUp() override {
        g_calls.clear();
        dock_selection_clear();
        DockPanels& p = dock_panels();
        // Installed after the clear above, so that clear leaves nothing in the list. A trailing
        // dash marks a panel that was handed null.
        p = DockPanels{};
        p.expression = [](VARIABLE* v) { g_calls.push_back(v ? "expression" : "expression-"); };
        p.osc = [](VARIABLE* v) { g_calls.push_back(v ? "osc" : "osc-"); };
        p.midi = [](VARIABLE* v) { g_calls.push_back(v ? "midi" : "midi-"); };
        p.custom_midi = [](CUSTOMMIDI* m) { g_calls.push_back(m ? "custom" : "custom-"); };
        p.script = [](SCRIPT* s) { g_calls.push_back(s ? "script" : "script-"); };
    }
    // The records were the test's own: nothing may point at them afterwards.
    void TearDown() override {
        // The callbacks go first, so clearing the selection no longer reaches them.
        dock_panels() = DockPanels{};
        dock_selection_clear();
    }
};

TEST_F(DockSelectionTest, OneItemAtATimeAndPanelsFollow) {
    VARIABLE v;
    CUSTOMMIDI m;
    select_variable(&v);
    EXPECT_EQ(dock_selection().variable, &v);
    // The third call comes from either the midi or the custom_midi callback, never both.
    EXPECT_EQ(g_calls, (std::vector<const char*>{"expression", "osc", "midi", "script-"}));

    g_calls.clear();
    select_custom_midi(&m);
    EXPECT_EQ(dock_selection().variable, nullptr);
    EXPECT_EQ(dock_selection().custom_midi, &m);
    EXPECT_EQ(g_calls, (std::vector<const char*>{"expression-", "osc-", "custom", "script-"}));

    g_calls.clear();
    select_resource(nullptr);
    EXPECT_EQ(dock_selection().custom_midi, nullptr);
    EXPECT_EQ(g_calls, (std::vector<const char*>{"expression-", "osc-", "custom-", "script-"}));
}

TEST_F(DockSelectionTest, AScriptFunctionShowsItsExpressionButMapsNothing) {
    VARIABLE f;
    f.symbol.flags |= SYMF_FUNCTION;
    select_variable(&f);
    EXPECT_EQ(dock_selection().variable, &f);
    // The function stays selected, yet the osc and midi panels get null.
    EXPECT_EQ(g_calls, (std::vector<const char*>{"expression", "osc-", "midi-", "script-"}));
}

}  // namespace
