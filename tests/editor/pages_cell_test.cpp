// The pages of Multiball, RingArea, Pads, Switches and Leds.

#include <gtest/gtest.h>

#include "pages_fixture.h"

namespace {

// Drives the inspector pages of five widget kinds through tables of control edits, then tests
// behaviour a table cannot express. Each table row names a page and a control, the edit to make,
// and the attribute, expression or state expected afterwards. The first test makes one window per
// kind and hands it with its table to run_pokes. The other two select windows themselves and check
// which controls are shown or present, their hints, an undo, and flags that must not disturb each
// other.
class CellPagesTest : public PagesTest {};

// Row order matters, because the rows share one window and edits accumulate. The cursor row comes
// before "qeph" and the polyphony row after it, since checking "qeph" hides the first control and
// shows the second. Likewise "qlab" gives label 1, then "qlnb" adds bit 2, so 3 is expected. The
// last two numbers in a row, where given, bound the value: 50 typed into grid_steps with 1 to 33
// must read back 33, and 11 typed into nbr with 1 to 10 must read back 10.
constexpr Poke kMultiballPokes[] = {
    {"Behavior", "qgro", POKE_CHECK, nullptr, 0, READ_INT, "grid", 0, 1, nullptr},
    {"Behavior", "qgrv", POKE_TYPE, "4", 0, READ_INT, "grid_steps", 0, 4, nullptr, 1, 33},
    {"Behavior", "qgrw", POKE_TYPE, "50", 0, READ_INT, "grid_steps", 1, 33, nullptr, 1, 33},
    {"Behavior", "qcap", POKE_UNCHECK, nullptr, 0, READ_INT, "capture", 0, 0, nullptr},
    {"Behavior", "qcum", POKE_CHOOSE, nullptr, 3, READ_INT, "cursor", 0, 3, nullptr, 0, 3},
    {"Behavior", "qphy", POKE_CHOOSE, nullptr, 1, READ_INT, "physic", 0, 1, nullptr},
    {"Behavior", "qata", POKE_TYPE, "0.1", 0, READ_EXPRESSION, "attack", 0, 0, "0.1"},
    {"Behavior", "qdec", POKE_TYPE, "0.2", 0, READ_EXPRESSION, "decay", 0, 0, "0.2"},
    {"Behavior", "qsus", POKE_TYPE, "0.3", 0, READ_EXPRESSION, "sustain", 0, 0, "0.3"},
    {"Behavior", "qrel", POKE_TYPE, "0.4", 0, READ_EXPRESSION, "release", 0, 0, "0.4"},
    {"Behavior", "qhol", POKE_TYPE, "1", 0, READ_EXPRESSION, "hold", 0, 0, "1"},
    {"Behavior", "qhx_", POKE_TYPE, "0", 0, READ_EXPRESSION, "holdX", 0, 0, "0"},
    {"Behavior", "qhy_", POKE_TYPE, "1", 0, READ_EXPRESSION, "holdY", 0, 0, "1"},
    {"Behavior", "qeph", POKE_CHECK, nullptr, 0, READ_INT, "ephemere", 0, 1, nullptr},
    {"Behavior", "qphn", POKE_CHOOSE, nullptr, 2, READ_INT, "polyphony", 0, 2, nullptr, 0, 2},
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
    {"Properties", "qlnb", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 3, nullptr},
    {"Properties", "mull", POKE_CHECK, nullptr, 0, READ_INT, "multilabel", 0, 1, nullptr},
    {"Properties", "mulc", POKE_CHECK, nullptr, 0, READ_INT, "multicolor", 0, 1, nullptr},
    {"Properties", "qnbr", POKE_TYPE, "11", 0, READ_INT, "nbr", 0, 10, nullptr, 1, 10},
    {"Properties", "styl", POKE_CHOOSE, nullptr, 2, READ_INT, "style", 0, 2, nullptr, 0, 2},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x112233, READ_INT, "color", 0, 0x112233, nullptr},
};

// The attraction rows are read back as expressions, so the expected value is the typed text "0.5"
// in the last string column, and the integer column stays 0.
constexpr Poke kRingAreaPokes[] = {
    {"Behavior", "qcap", POKE_UNCHECK, nullptr, 0, READ_INT, "capture", 0, 0, nullptr},
    {"Behavior", "qatx", POKE_TYPE, "0.5", 0, READ_EXPRESSION, "attraction_x", 0, 0, "0.5"},
    {"Behavior", "qaty", POKE_TYPE, "0.5", 0, READ_EXPRESSION, "attraction_y", 0, 0, "0.5"},
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
    {"Properties", "styl", POKE_CHOOSE, nullptr, 1, READ_INT, "style", 0, 1, nullptr, 0, 1},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x332211, READ_INT, "color", 0, 0x332211, nullptr},
};

// Here "qlnb" is checked without "qlab", so label is 2, the numbers bit alone. Column tests the
// upper bound, 17 becoming 16, while row takes 3 unchanged. The two colour rows write the same
// attribute at index 0 and index 1, with different values so that a mixed-up index would show.
constexpr Poke kPadsPokes[] = {
    {"Behavior", "qcap", POKE_UNCHECK, nullptr, 0, READ_INT, "capture", 0, 0, nullptr},
    {"Behavior", "qata", POKE_TYPE, "0.5", 0, READ_EXPRESSION, "attack", 0, 0, "0.5"},
    {"Behavior", "qhol", POKE_TYPE, "0", 0, READ_EXPRESSION, "hold", 0, 0, "0"},
    {"Properties", "qlnb", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 2, nullptr},
    {"Properties", "qcol", POKE_TYPE, "17", 0, READ_INT, "column", 0, 16, nullptr, 1, 16},
    {"Properties", "qrow", POKE_TYPE, "3", 0, READ_INT, "row", 0, 3, nullptr, 1, 16},
    {"Properties", "mull", POKE_CHECK, nullptr, 0, READ_INT, "multilabel", 0, 1, nullptr},
    {"Properties", "mulc", POKE_CHECK, nullptr, 0, READ_INT, "multicolor", 0, 1, nullptr},
    {"Properties", "styl", POKE_CHOOSE, nullptr, 1, READ_INT, "style", 0, 1, nullptr},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x010203, READ_INT, "color", 0, 0x010203, nullptr},
    {"Properties", "rgb1", POKE_COLOUR, nullptr, 0x040506, READ_INT, "color", 1, 0x040506, nullptr},
    {"Properties", "ligh", POKE_TYPE, "2", 0, READ_EXPRESSION, "light", 0, 0, "2"},
};

// The label bits are set in the opposite order to the Multiball table: "qlnb" gives 2, then "qlab"
// brings it to 3, so the result must not depend on which box is checked first.
constexpr Poke kSwitchesPokes[] = {
    {"Behavior", "qpnt", POKE_CHECK, nullptr, 0, READ_INT, "paint", 0, 1, nullptr},
    {"Properties", "qrad", POKE_CHECK, nullptr, 0, READ_INT, "radio", 0, 1, nullptr},
    {"Properties", "qlnb", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 2, nullptr},
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 3, nullptr},
    {"Properties", "qcol", POKE_TYPE, "4", 0, READ_INT, "column", 0, 4, nullptr, 1, 16},
};

// Column tests the lower bound, 0 becoming 1, and row sits exactly on the upper one, 16. The
// "qtra" row has no attribute name because it reads window state, expecting the WF_TRANSPARENT
// flag. The light row expects "-1" to survive as typed, since expression rows carry no range.
constexpr Poke kLedsPokes[] = {
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
    {"Properties", "qsva", POKE_TYPE, "0.5", 0, READ_EXPRESSION, "value", 0, 0, "0.5"},
    {"Properties", "qcol", POKE_TYPE, "0", 0, READ_INT, "column", 0, 1, nullptr, 1, 16},
    {"Properties", "qrow", POKE_TYPE, "16", 0, READ_INT, "row", 0, 16, nullptr, 1, 16},
    {"Properties", "mulc", POKE_CHECK, nullptr, 0, READ_INT, "multicolor", 0, 1, nullptr},
    {"Properties", "styl", POKE_CHOOSE, nullptr, 2, READ_INT, "style", 0, 2, nullptr},
    {"Properties", "rgb1", POKE_COLOUR, nullptr, 0x0a0b0c, READ_INT, "color", 1, 0x0a0b0c, nullptr},
    {"Properties", "qbar", POKE_CHECK, nullptr, 0, READ_INT, "bargraph", 0, 1, nullptr},
    {"Properties", "qtra", POKE_CHECK, nullptr, WF_TRANSPARENT, READ_STATE, nullptr, 0, WF_TRANSPARENT, nullptr},
    {"Properties", "ligh", POKE_TYPE, "-1", 0, READ_EXPRESSION, "light", 0, 0, "-1"},
};

TEST_F(CellPagesTest, EveryBoundControlWritesItsAttributeOrVariable) {
    struct Kind {
        const char* cls;
        const Poke* pokes;
        // Carried beside the pointer because an array's length is lost once it decays to const
        // Poke*.
        int count;
    };
    const Kind kinds[] = {
        {"Multiball", kMultiballPokes, int(std::size(kMultiballPokes))},
        {"RingArea", kRingAreaPokes, int(std::size(kRingAreaPokes))},
        {"Pads", kPadsPokes, int(std::size(kPadsPokes))},
        {"Switches", kSwitchesPokes, int(std::size(kSwitchesPokes))},
        {"Leds", kLedsPokes, int(std::size(kLedsPokes))},
    };
    int x = 10;
    for (const Kind& k : kinds) {
        // Adds the class name to any failure reported inside this iteration, as the five kinds
        // share the same assertions.
        SCOPED_TRACE(k.cls);
        WINDOW* w = make(k.cls, k.cls, x, 10, 120, 120);
        // A fatal failure returns from the whole test, so the kinds after this one are not run
        // either.
        ASSERT_NE(w, nullptr);
        run_pokes(w, k.pokes, k.count);
        // Windows are 120 wide, so a step of 130 leaves a gap of 10: they start at 10, 140, 270,
        // 400 and 530 and never overlap.
        x += 130;
    }
}

// Follows one window through default, ephemeral and undone states. The cursor and polyphony rows
// share a position, so exactly one may be visible at a time; showing both would draw one over the
// other.
TEST_F(CellPagesTest, EphemeralSwapsCursorModeForPolyphony) {
    WINDOW* m = make("Multiball", "m", 10, 10, 200, 200);
    select({m});
    EXPECT_TRUE(window_is_visible(control(behavior, "qcum")));
    EXPECT_TRUE(window_is_visible(control(behavior, "qcun")));
    EXPECT_FALSE(window_is_visible(control(behavior, "qphn")));
    EXPECT_FALSE(window_is_visible(control(behavior, "qpho")));
    // Both rows sit in one place.
    EXPECT_EQ(control(behavior, "qcum")->rect.y, control(behavior, "qphn")->rect.y);
    check(control(behavior, "qeph"), true);
    EXPECT_FALSE(window_is_visible(control(behavior, "qcum")));
    EXPECT_TRUE(window_is_visible(control(behavior, "qphn")));
    // The order matters as well as the text, because the chosen index is what gets stored: picking
    // entry 2, "Closer", writes polyphony 2 in the table test.
    EXPECT_EQ(items(control(behavior, "qphn")), (std::vector<std::string>{"Limited", "Older", "Closer"}));
    // Undo has to bring back the page layout too, not just the attribute, which the two checks
    // after it confirm.
    ASSERT_TRUE(editor_undo());
    EXPECT_TRUE(window_is_visible(control(behavior, "qcum")));
    EXPECT_FALSE(window_is_visible(control(behavior, "qphn")));
}

TEST_F(CellPagesTest, OnlySwitchesHaveRadioAndEachKeepsItsOwnHints) {
    WINDOW* pads = make("Pads", "p", 10, 10, 60, 60);
    WINDOW* switches = make("Switches", "s", 80, 10, 60, 60);
    select({pads});
    // A control the page does not have comes back as null, unlike the hidden polyphony row, which
    // exists but is not visible.
    EXPECT_EQ(control(properties, "qrad"), nullptr);
    EXPECT_STREQ(control(properties, "qlnb")->hint.c_str(), "Display pad indices");
    select({switches});
    // Fatal on purpose, since the steps below operate this control.
    ASSERT_NE(control(properties, "qrad"), nullptr);
    EXPECT_STREQ(control(properties, "qlnb")->hint.c_str(), "Display switches indices");
    // Radio, Numbers and Label: three independent bits.
    check(control(properties, "qrad"), true);
    check(control(properties, "qlnb"), true);
    EXPECT_EQ(int_attr(switches, "radio"), 1);
    EXPECT_EQ(int_attr(switches, "label"), 2);
    check(control(properties, "qrad"), false);
    // Clearing radio must leave the numbers bit in label alone, so label is still 2 while radio
    // returns to 0.
    EXPECT_EQ(int_attr(switches, "label"), 2);
    EXPECT_EQ(int_attr(switches, "radio"), 0);
    EXPECT_EQ(items(control(properties, "styl")), (std::vector<std::string>{"Standard", "Bitmap", "Colored Bitmap"}));
}

}  // namespace
