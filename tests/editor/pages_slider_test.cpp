// The pages of Fader, Knob, MultiSlider and Range: every bound control poked
// once through its page, and the choices and ranges the tables give.

#include <gtest/gtest.h>

#include "editor/property_pages.h"
#include "pages_fixture.h"

namespace {

// Only a suite name for the tests below; the set-up and the helpers are inherited.
class SliderPagesTest : public PagesTest {};

// Two rows type past their range: 40 must become 33 in grid_steps and 12 must become 9 in
// precision. The name value occurs twice: qsva sets an integer, qval stores an expression, and the
// read kind decides which of the two is checked.
constexpr Poke kFaderPokes[] = {
    {"Behavior", "qgro", POKE_CHECK, nullptr, 0, READ_INT, "grid", 0, 1, nullptr},
    {"Behavior", "qgrv", POKE_TYPE, "40", 0, READ_INT, "grid_steps", 0, 33, nullptr, 1, 33},
    {"Behavior", "qcap", POKE_UNCHECK, nullptr, 0, READ_INT, "capture", 0, 0, nullptr},
    {"Behavior", "qcur", POKE_CHOOSE, nullptr, 4, READ_INT, "cursor", 0, 4, nullptr, 0, 4},
    {"Behavior", "qphy", POKE_CHOOSE, nullptr, 2, READ_INT, "physic", 0, 2, nullptr, 0, 2},
    {"Behavior", "qatr", POKE_TYPE, "0.5", 0, READ_EXPRESSION, "attraction", 0, 0, "0.5"},
    {"Behavior", "qfri", POKE_TYPE, "0.25", 0, READ_EXPRESSION, "friction", 0, 0, "0.25"},
    {"Behavior", "qspe", POKE_TYPE, "2", 0, READ_EXPRESSION, "speed", 0, 0, "2"},
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
    {"Properties", "qsva", POKE_CHECK, nullptr, 0, READ_INT, "value", 0, 1, nullptr},
    {"Properties", "qval", POKE_TYPE, "x*100", 0, READ_EXPRESSION, "value", 0, 0, "x*100"},
    {"Properties", "quni", POKE_TYPE, "dB", 0, READ_TEXT, "unit", 0, 0, "dB"},
    {"Properties", "qprc", POKE_TYPE, "12", 0, READ_INT, "precision", 0, 9, nullptr, 0, 9},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x123456, READ_INT, "color", 0, 0x123456, nullptr},
};

// mode is chosen twice, 0 and then 1: whatever a new Knob starts with, at least one of the choices
// has to change the attribute, so a control that writes nothing cannot pass both. The two colours
// differ, so writing one into the other's element would show.
constexpr Poke kKnobPokes[] = {
    {"Behavior", "qgro", POKE_CHECK, nullptr, 0, READ_INT, "grid", 0, 1, nullptr},
    {"Behavior", "qgrv", POKE_TYPE, "7", 0, READ_INT, "grid_steps", 0, 7, nullptr, 1, 33},
    {"Behavior", "qcur", POKE_CHOOSE, nullptr, 2, READ_INT, "cursor", 0, 2, nullptr, 0, 2},
    {"Behavior", "mode", POKE_CHOOSE, nullptr, 0, READ_INT, "mode", 0, 0, nullptr},
    {"Behavior", "mode", POKE_CHOOSE, nullptr, 1, READ_INT, "mode", 0, 1, nullptr},
    {"Behavior", "qphy", POKE_CHOOSE, nullptr, 0, READ_INT, "physic", 0, 0, nullptr},
    {"Behavior", "qspe", POKE_TYPE, "1", 0, READ_EXPRESSION, "speed", 0, 0, "1"},
    {"Properties", "type", POKE_CHOOSE, nullptr, 2, READ_INT, "type", 0, 2, nullptr, 0, 2},
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
    {"Properties", "qval", POKE_TYPE, "x", 0, READ_EXPRESSION, "value", 0, 0, "x"},
    {"Properties", "quni", POKE_TYPE, "%", 0, READ_TEXT, "unit", 0, 0, "%"},
    {"Properties", "qprc", POKE_TYPE, "2", 0, READ_INT, "precision", 0, 2, nullptr},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x102030, READ_INT, "color", 0, 0x102030, nullptr},
    {"Properties", "rgb1", POKE_COLOUR, nullptr, 0x405060, READ_INT, "color", 1, 0x405060, nullptr},
};

// Tries both ends of a range: 0 typed for grid_steps must become 1, and 100 typed for nbr must
// become 64. physic is a check box here, under qph2, where the Fader and the Knob choose it from
// the list qphy.
constexpr Poke kMultiSliderPokes[] = {
    {"Behavior", "qgrv", POKE_TYPE, "0", 0, READ_INT, "grid_steps", 0, 1, nullptr, 1, 33},
    {"Behavior", "qcap", POKE_UNCHECK, nullptr, 0, READ_INT, "capture", 0, 0, nullptr},
    {"Behavior", "qph2", POKE_CHECK, nullptr, 0, READ_INT, "physic", 0, 1, nullptr},
    {"Behavior", "qten", POKE_TYPE, "0.3", 0, READ_EXPRESSION, "tension", 0, 0, "0.3"},
    {"Behavior", "qhei", POKE_TYPE, "0.6", 0, READ_EXPRESSION, "height", 0, 0, "0.6"},
    {"Properties", "hori", POKE_CHECK, nullptr, 0, READ_INT, "horizontal", 0, 1, nullptr},
    {"Properties", "bipo", POKE_CHECK, nullptr, 0, READ_INT, "bipolar", 0, 1, nullptr},
    {"Properties", "qnbr", POKE_TYPE, "100", 0, READ_INT, "nbr", 0, 64, nullptr, 1, 64},
    {"Properties", "grad", POKE_UNCHECK, nullptr, 0, READ_INT, "gradient", 0, 0, nullptr},
    {"Properties", "mulc", POKE_CHECK, nullptr, 0, READ_INT, "multicolor", 0, 1, nullptr},
    {"Properties", "ligh", POKE_TYPE, "1", 0, READ_EXPRESSION, "light", 0, 0, "1"},
};

// qhei writes min_height here but height in the MultiSlider table. It and qhej get different
// texts, 0.2 and 0.8, so swapped targets would fail.
constexpr Poke kRangePokes[] = {
    {"Behavior", "qgro", POKE_CHECK, nullptr, 0, READ_INT, "grid", 0, 1, nullptr},
    {"Behavior", "qph2", POKE_CHECK, nullptr, 0, READ_INT, "physic", 0, 1, nullptr},
    {"Behavior", "qhei", POKE_TYPE, "0.2", 0, READ_EXPRESSION, "min_height", 0, 0, "0.2"},
    {"Behavior", "qhej", POKE_TYPE, "0.8", 0, READ_EXPRESSION, "max_height", 0, 0, "0.8"},
    {"Behavior", "drag", POKE_TYPE, "1", 0, READ_EXPRESSION, "drag", 0, 0, "1"},
    {"Properties", "hori", POKE_CHECK, nullptr, 0, READ_INT, "horizontal", 0, 1, nullptr},
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x654321, READ_INT, "color", 0, 0x654321, nullptr},
};

// Runs each table against a new window of its class. ASSERT_NE ends the whole test when a window
// could not be made, since the pokes need one, and SCOPED_TRACE adds the class to the failures
// reported from run_pokes, which would otherwise not tell which table was running.
TEST_F(SliderPagesTest, EveryBoundControlWritesItsAttributeOrVariable) {
    struct Kind {
        const char* cls;
        const Poke* pokes;
        int count;
    };
    const Kind kinds[] = {
        {"Fader", kFaderPokes, int(std::size(kFaderPokes))},
        {"Knob", kKnobPokes, int(std::size(kKnobPokes))},
        {"MultiSlider", kMultiSliderPokes, int(std::size(kMultiSliderPokes))},
        {"Range", kRangePokes, int(std::size(kRangePokes))},
    };
    int x = 10;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.cls);
        WINDOW* w = make(k.cls, k.cls, x, 10, 60, 120);
        ASSERT_NE(w, nullptr);
        run_pokes(w, k.pokes, k.count);
        // Windows 60 wide and 70 apart: x is 10, 80, 150 and 220, which leaves 10 px between
        // neighbours.
        x += 70;
    }
}

// The order of a list matters because an entry's position is the number its attribute gets: Cap
// only is 3 for the Fader's cursor. Knob and Fader share the id qcur but not its entries, three
// against five, which is why their tables give the ranges 0 to 2 and 0 to 4.
TEST_F(SliderPagesTest, ChoicesKeepTheTablesOrderAndHelpLinesFollowThem) {
    WINDOW* knob = make("Knob", "k", 10, 10, 64, 64);
    select({knob});
    EXPECT_EQ(items(control(behavior, "mode")), (std::vector<std::string>{"Polar", "Linear"}));
    EXPECT_EQ(items(control(behavior, "qcur")), (std::vector<std::string>{"Limited", "Barycentric", "Get Newer"}));
    EXPECT_EQ(items(control(properties, "type")), (std::vector<std::string>{"Standard", "Bipolar", "Endless"}));
    // The Knob has no Capture row.
    EXPECT_EQ(control(behavior, "qcap"), nullptr);
    // Choice 0 is Polar, so the hint has to be the one for vertical control.
    choose(control(behavior, "mode"), 0);
    EXPECT_STREQ(control(behavior, "mode")->hint.c_str(), "Knob controlled by vertical coordinates of cursors");

    WINDOW* fader = make("Fader", "f", 100, 10, 60, 120);
    // The pages now belong to the Fader, so its controls are looked up after this call and not
    // before.
    select({fader});
    WINDOW* cursor = control(behavior, "qcur");
    EXPECT_EQ(items(cursor), (std::vector<std::string>{"Limited", "Barycentric", "Get Newer", "Cap only", "Relative"}));
    choose(cursor, 3);
    EXPECT_STREQ(control(behavior, "qcur")->hint.c_str(), "Ignore cursors outside of fader cap");
    // "Relative" has no help line: the page shows the item, and the help
    // line keeps the hint it had.
    choose(control(behavior, "qcur"), 4);
    // Looked up again after the choice, so the checks below do not depend on the page keeping the
    // same combo box.
    cursor = control(behavior, "qcur");
    EXPECT_STREQ(combo_item_get_text(combo_get_selected_item(cursor))->c_str(), "Relative");
    // A hint set by hand makes the missing help line testable: update_help_line has no text for
    // choice 4 and must leave this one in place instead of blanking it.
    window_set_hint(cursor, "earlier");
    update_help_line(cursor);
    EXPECT_STREQ(cursor->hint.c_str(), "earlier");
    // Capture's help line follows the box.
    check(control(behavior, "qcap"), false);
    EXPECT_STREQ(control(behavior, "qcap")->hint.c_str(), "Off : Cursors are lost after leaving the object");
}

}  // namespace
