// The pages of Breakpoint, Gesture, Canvas and the step sequencers.

#include <gtest/gtest.h>

#include "pages_fixture.h"

namespace {

// An empty subclass gives these tests a suite name of their own; the set-up and the helpers come
// from the fixture.
class SequencePagesTest : public PagesTest {};

// Each row names the page, the control, the action with its text or number, then how and where the
// result is read, the element index and the wanted number or text. The last pair, where given, is
// the range: 99 typed into qnbr must leave nbr at 64, because the range is 1 to 64. The id edit
// occurs on both pages and leads to two different names, so a control is identified by page and id
// together.
constexpr Poke kBreakpointPokes[] = {
    {"Behavior", "qgro", POKE_CHECK, nullptr, 0, READ_INT, "grid", 0, 1, nullptr},
    {"Behavior", "qgrw", POKE_TYPE, "9", 0, READ_INT, "grid_steps", 1, 9, nullptr, 1, 33},
    {"Behavior", "free", POKE_CHECK, nullptr, 0, READ_INT, "free", 0, 1, nullptr},
    {"Behavior", "qphy", POKE_CHOOSE, nullptr, 3, READ_INT, "physic", 0, 3, nullptr, 0, 3},
    {"Behavior", "edit", POKE_TYPE, "1", 0, READ_EXPRESSION, "edit", 0, 0, "1"},
    {"Behavior", "rest", POKE_TYPE, "0", 0, READ_EXPRESSION, "rest", 0, 0, "0"},
    {"Behavior", "holX", POKE_TYPE, "1", 0, READ_EXPRESSION, "holdX", 0, 0, "1"},
    {"Behavior", "holY", POKE_TYPE, "1", 0, READ_EXPRESSION, "holdY", 0, 0, "1"},
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
    {"Properties", "edit", POKE_CHECK, nullptr, 0, READ_INT, "editable", 0, 1, nullptr},
    {"Properties", "qnbr", POKE_TYPE, "99", 0, READ_INT, "nbr", 0, 64, nullptr, 1, 64},
    {"Properties", "coor", POKE_CHECK, nullptr, 0, READ_INT, "coordinates", 0, 1, nullptr},
    {"Properties", "rgb1", POKE_COLOUR, nullptr, 0x0d0e0f, READ_INT, "color", 1, 0x0d0e0f, nullptr},
};
// cons is checked before maxy is typed because the boundary fields are disabled until then, as the
// Gesture test below checks. maxy is element 3 of boundaries. Typing 2 for acceleration must read
// back as 1.0, although the row gives no range. qtra is read from the window's state flags, so it
// has no name to look up.
constexpr Poke kGesturePokes[] = {
    {"Behavior", "cons", POKE_CHECK, nullptr, 0, READ_INT, "constrained", 0, 1, nullptr},
    {"Behavior", "maxy", POKE_TYPE, "12.5", 0, READ_FLOAT, "boundaries", 3, 12.5, nullptr},
    {"Behavior", "acce", POKE_TYPE, "2", 0, READ_FLOAT, "acceleration", 0, 1.0, nullptr},
    {"Behavior", "axis", POKE_CHECK, nullptr, 0, READ_INT, "axis", 0, 1, nullptr},
    {"Properties", "qtra", POKE_CHECK, nullptr, WF_TRANSPARENT, READ_STATE, nullptr, 0, WF_TRANSPARENT, nullptr},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x0e0e0e, READ_INT, "color", 0, 0x0e0e0e, nullptr},
};
// Choices count from 0: 2 in touc is the last of the three entries that CanvasHasNoPropertiesPage
// lists.
constexpr Poke kCanvasPokes[] = {
    {"Behavior", "qcap", POKE_UNCHECK, nullptr, 0, READ_INT, "capture", 0, 0, nullptr},
    {"Behavior", "touc", POKE_CHOOSE, nullptr, 2, READ_INT, "touchSupport", 0, 2, nullptr, 0, 2},
    {"Behavior", "redr", POKE_CHOOSE, nullptr, 1, READ_INT, "redrawMode", 0, 1, nullptr, 0, 1},
};
// Typing 65 steps must end at 64, the top of the range. For div the number is the value and not a
// position: 16 is chosen and 16 is read back, while the list checked for StepNote has 1/16 at
// position 7, counting from 0.
constexpr Poke kStepSliderPokes[] = {
    {"Behavior", "qgro", POKE_CHECK, nullptr, 0, READ_INT, "grid", 0, 1, nullptr},
    {"Behavior", "qgrv", POKE_TYPE, "5", 0, READ_INT, "grid_steps", 0, 5, nullptr, 1, 33},
    {"Properties", "cloc", POKE_CHOOSE, nullptr, 3, READ_INT, "clock", 0, 3, nullptr, 0, 7},
    {"Properties", "step", POKE_TYPE, "65", 0, READ_INT, "steps", 0, 64, nullptr, 1, 64},
    {"Properties", "div ", POKE_CHOOSE, nullptr, 16, READ_INT, "div", 0, 16, nullptr, 1, 256},
    {"Properties", "ramp", POKE_TYPE, "0.5", 0, READ_EXPRESSION, "ramp", 0, 0, "0.5"},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x0f0f0f, READ_INT, "color", 0, 0x0f0f0f, nullptr},
};
// Rows read with READ_EXPRESSION compare text: 60 typed for pitch must come back as the string 60,
// so the wanted value stands in the text column.
constexpr Poke kStepNotePokes[] = {
    {"Behavior", "qpnt", POKE_CHECK, nullptr, 0, READ_INT, "paint", 0, 1, nullptr},
    {"Properties", "targ", POKE_CHOOSE, nullptr, 5, READ_INT, "target", 0, 5, nullptr, 0, 7},
    {"Properties", "qrow", POKE_TYPE, "8", 0, READ_INT, "row", 0, 8, nullptr, 1, 32},
    {"Properties", "pitc", POKE_TYPE, "60", 0, READ_EXPRESSION, "pitch", 0, 0, "60"},
    {"Properties", "velo", POKE_TYPE, "100", 0, READ_EXPRESSION, "velocity", 0, 0, "100"},
    {"Properties", "chan", POKE_TYPE, "2", 0, READ_EXPRESSION, "channel", 0, 0, "2"},
    {"Properties", "leng", POKE_TYPE, "0.5", 0, READ_EXPRESSION, "length", 0, 0, "0.5"},
    {"Properties", "lega", POKE_TYPE, "1", 0, READ_EXPRESSION, "legato", 0, 0, "1"},
    {"Properties", "swin", POKE_TYPE, "0.2", 0, READ_EXPRESSION, "swing", 0, 0, "0.2"},
    {"Properties", "free", POKE_CHECK, nullptr, 0, READ_INT, "free_run", 0, 1, nullptr},
    {"Properties", "rgb1", POKE_COLOUR, nullptr, 0x0a0b0c, READ_INT, "color", 1, 0x0a0b0c, nullptr},
};
// velo leads to value here but to velocity in the StepNote table, so a row copied between the two
// needs its target name changed.
constexpr Poke kStepSwitchPokes[] = {
    {"Behavior", "qcap", POKE_UNCHECK, nullptr, 0, READ_INT, "capture", 0, 0, nullptr},
    {"Properties", "velo", POKE_TYPE, "1", 0, READ_EXPRESSION, "value", 0, 0, "1"},
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
};

// Makes one window for each class and hands it to run_pokes with its table. A further class needs
// a table and an entry in kinds; the counts come from std::size, so rows added to a table are
// picked up without another edit.
TEST_F(SequencePagesTest, EveryBoundControlWritesItsAttributeOrVariable) {
    struct Kind {
        const char* cls;
        const Poke* pokes;
        int count;
    };
    const Kind kinds[] = {
        {"Breakpoint", kBreakpointPokes, int(std::size(kBreakpointPokes))},
        {"Gesture", kGesturePokes, int(std::size(kGesturePokes))},
        {"Canvas", kCanvasPokes, int(std::size(kCanvasPokes))},
        {"StepSlider", kStepSliderPokes, int(std::size(kStepSliderPokes))},
        {"StepNote", kStepNotePokes, int(std::size(kStepNotePokes))},
        {"StepSwitch", kStepSwitchPokes, int(std::size(kStepSwitchPokes))},
    };
    int y = 10;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.cls);
        WINDOW* w = make(k.cls, k.cls, 10, y, 360, 60);
        ASSERT_NE(w, nullptr);
        run_pokes(w, k.pokes, k.count);
        // The windows are made 60 high and 70 apart, so the six of them run from y 10 to y 420
        // without overlapping.
        y += 70;
    }
}

// The fields hold text before they can be edited. Checking cons enables them, and a committed
// value goes to boundaries and comes back as text with two decimals: -1.5 is shown as -1.50.
TEST_F(SequencePagesTest, GestureBoundariesAreFilledButDisabledUntilConstrained) {
    WINDOW* g = make("Gesture", "g", 10, 10, 160, 60);
    select({g});
    for (const char* id : {"minx", "maxx", "miny", "maxy"}) {
        WINDOW* e = control(behavior, id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_FALSE(window_is_enabled(e)) << id;
        EXPECT_FALSE(window_get_text(e)->empty()) << id;
        EXPECT_NE(window_get_text(e)->c_str()[0], '\0');
    }
    // Two boundaries a line below "Constrained", so that they fit the dock.
    EXPECT_GT(control(behavior, "minx")->rect.y, control(behavior, "cons")->rect.y);
    // minx and maxx share one row, miny and maxy the next, so four fields take two rows.
    EXPECT_EQ(control(behavior, "maxx")->rect.y, control(behavior, "minx")->rect.y);
    EXPECT_GT(control(behavior, "miny")->rect.y, control(behavior, "maxx")->rect.y);
    EXPECT_EQ(control(behavior, "maxy")->rect.y, control(behavior, "miny")->rect.y);
    check(control(behavior, "cons"), true);
    EXPECT_TRUE(window_is_enabled(control(behavior, "minx")));
    commit(control(behavior, "minx"), "-1.5");
    EXPECT_FLOAT_EQ(float_attr(g, "boundaries", 0), -1.5f);
    EXPECT_STREQ(window_get_text(control(behavior, "minx"))->c_str(), "-1.50");
}

TEST_F(SequencePagesTest, StepNoteHasItsOwnRowsAndStepSwitchSaysValue) {
    WINDOW* note = make("StepNote", "n", 10, 10, 360, 60);
    WINDOW* sw = make("StepSwitch", "s", 10, 80, 360, 60);
    select({note});
    for (const char* id : {"targ", "pitc", "chan", "velo"})
        EXPECT_NE(control(properties, id), nullptr) << id;
    EXPECT_EQ(items(control(properties, "targ")).front(), "MIDI 0");
    // The caption is the child whose id is one below the field's, so this check relies on the page
    // numbering a caption just before its field.
    EXPECT_STREQ(window_get_text(window_get_child(shown(properties), id_of("velo") - 1))->c_str(), "velocity=");
    EXPECT_EQ(items(control(properties, "div ")),
              (std::vector<std::string>{"1/1", "1/2", "1/3", "1/4", "1/6", "1/8", "1/12", "1/16", "1/24", "1/32",
                                        "1/48", "1/64"}));
    // Selecting the switch changes the page shown, so the lookups below see StepSwitch's controls,
    // and nullptr means that its page has no such control.
    select({sw});
    for (const char* id : {"targ", "pitc", "chan"})
        EXPECT_EQ(control(properties, id), nullptr) << id;
    EXPECT_STREQ(window_get_text(window_get_child(shown(properties), id_of("velo") - 1))->c_str(), "value=");
    EXPECT_STREQ(control(properties, "velo")->hint.c_str(), "Value for each step");
}

TEST_F(SequencePagesTest, CanvasHasNoPropertiesPage) {
    WINDOW* c = make("Canvas", "c", 10, 10, 128, 128);
    select({c});
    // Something must still be shown here, so that the missing qlab in the next check comes from
    // the page's content and not from an empty dock.
    ASSERT_NE(shown(properties), nullptr);
    EXPECT_EQ(control(properties, "qlab"), nullptr);
    EXPECT_EQ(items(control(behavior, "touc")), (std::vector<std::string>{"No touch", "Mono-touch", "Multi-touch"}));
}

}  // namespace
