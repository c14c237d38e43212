// What every test of a plug-in part starts from: the editor fixture (a
// started runtime made the edited root, one accepting plug-in) with that
// runtime handed to the plug-in's parts, the widget classes registered and
// the dock selection and panels empty.
#pragma once

#include "editor/editor_fixture.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/plugin_context.h"
#include "toolkit/widgets/widgets.h"

class PluginPartTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        gui_register_widget_classes();
        plugin_set_runtime(rt.get());
        dock_selection_clear();
        dock_panels() = DockPanels{};
    }
    void TearDown() override {
        dock_panels() = DockPanels{};
        dock_selection_clear();
        plugin_set_runtime(nullptr);
        EditorTest::TearDown();
    }
};
