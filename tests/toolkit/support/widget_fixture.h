// Fixture of the widget suites: the toolkit harness with every widget class
// registered. Registration installs the toolkit's file dialog as the
// foundation's dialog hook; TearDown takes it out again so that later suites
// get the scripted queue.
#pragma once

#include "foundation/os/settings_dialogs.h"
#include "platform/shell/keycode.h"
#include "support/toolkit_harness.h"
#include "toolkit/widgets/widgets.h"

class WidgetTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        gui_register_widget_classes();
    }
    void TearDown() override {
        dialog_set_hook(nullptr);
        ToolkitTest::TearDown();
    }
    // Glyph draw calls of one colour, as (x, y, character).
    std::vector<std::tuple<int, int, int>> glyphs(COLOR colour) const {
        std::vector<std::tuple<int, int, int>> out;
        for (const DrawCall& c : renderer->of("glyph"))
            if (c.colour == colour)
                out.emplace_back(c.x, c.y, c.w);
        return out;
    }
};
