// The pages of CustomButton, Text, Monitor, Image, KorvoMenu, Container,
// SurfaceLCD and SignalScope.

#include <gtest/gtest.h>

#include "editor/property_pane.h"
#include "pages_fixture.h"

namespace {

// Checks the pages of eight kinds from tables, in which a Poke row names a control, what is done
// to it and the value the object must hold afterwards. run_pokes applies a table in order to one
// selected object, so the effects of earlier rows are still in place for later ones, and each row
// has to add exactly one undo command. The separate tests cover what a row does not express: label
// visibility, item order, one bit inside `send`, hints, and the message on a Behavior page with
// nothing to set.
class DisplayPagesTest : public PagesTest {};

// "stof" and "ston" write elements 0 and 1 of the same bitmap attribute. The label "laof" is typed
// before "stof" gets a nonzero key, which hides that label. Where the last two numbers differ,
// run_pokes also compares them with the control's bound range.
constexpr Poke kButtonPokes[] = {
    {"Behavior", "qcap", POKE_UNCHECK, nullptr, 0, READ_INT, "capture", 0, 0, nullptr},
    {"Behavior", "beha", POKE_CHOOSE, nullptr, 1, READ_INT, "behavior", 0, 1, nullptr, 0, 1},
    {"Properties", "outl", POKE_CHECK, nullptr, 0, READ_INT, "outline", 0, 1, nullptr},
    {"Properties", "laof", POKE_TYPE, "Stop", 0, READ_TEXT, "label_off", 0, 0, "Stop"},
    {"Properties", "laon", POKE_TYPE, "Go", 0, READ_TEXT, "label_on", 0, 0, "Go"},
    {"Properties", "stof", POKE_CHOOSE, nullptr, 5, READ_INT, "bitmap", 0, 5, nullptr, 0, 41},
    {"Properties", "ston", POKE_CHOOSE, nullptr, 41, READ_INT, "bitmap", 1, 41, nullptr, 0, 41},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x203040, READ_INT, "color", 0, 0x203040, nullptr},
    {"Properties", "rgb1", POKE_COLOUR, nullptr, 0x506070, READ_INT, "color", 1, 0x506070, nullptr},
    {"Properties", "ligh", POKE_TYPE, "0.5", 0, READ_EXPRESSION, "light", 0, 0, "0.5"},
};
// The quotes inside the typed text must come back unchanged. For READ_STATE the flag stands twice,
// as the mask applied to the window's state and as the result expected; a mask of 0 would test
// nothing.
constexpr Poke kTextPokes[] = {
    {"Properties", "qtra", POKE_CHECK, nullptr, WF_TRANSPARENT, READ_STATE, nullptr, 0, WF_TRANSPARENT, nullptr},
    {"Properties", "text", POKE_TYPE, "Say \"hi\"", 0, READ_TEXT, "content", 0, 0, "Say \"hi\""},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x445566, READ_INT, "color", 0, 0x445566, nullptr},
    {"Properties", "ligh", POKE_TYPE, "1", 0, READ_EXPRESSION, "light", 0, 0, "1"},
};
// "qsva" and "qval" both name "value" but reach different things: READ_INT reads the attribute of
// that name, READ_EXPRESSION the variable.
constexpr Poke kMonitorPokes[] = {
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
    {"Properties", "qsva", POKE_UNCHECK, nullptr, 0, READ_INT, "value", 0, 0, nullptr},
    {"Properties", "qval", POKE_TYPE, "42", 0, READ_EXPRESSION, "value", 0, 0, "42"},
    {"Properties", "quni", POKE_TYPE, "Hz", 0, READ_TEXT, "unit", 0, 0, "Hz"},
    {"Properties", "qprc", POKE_TYPE, "1", 0, READ_INT, "precision", 0, 1, nullptr, 0, 9},
    {"Properties", "qtra", POKE_CHECK, nullptr, WF_TRANSPARENT, READ_STATE, nullptr, 0, WF_TRANSPARENT, nullptr},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x778899, READ_INT, "color", 0, 0x778899, nullptr},
};
constexpr Poke kImagePokes[] = {
    {"Properties", "resi", POKE_CHOOSE, nullptr, 2, READ_INT, "resizeable", 0, 2, nullptr, 0, 2},
};
constexpr Poke kMenuPokes[] = {
    {"Properties", "scal", POKE_CHECK, nullptr, 0, READ_INT, "scale", 0, 1, nullptr},
    {"Properties", "qtra", POKE_CHECK, nullptr, WF_TRANSPARENT, READ_STATE, nullptr, 0, WF_TRANSPARENT, nullptr},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x0f0e0d, READ_INT, "color", 0, 0x0f0e0d, nullptr},
};
// The "lock" box is not in this table, since it changes one bit of `send` and has its own test
// below.
constexpr Poke kContainerPokes[] = {
    {"Properties", "tabb", POKE_CHECK, nullptr, 0, READ_INT, "tabbar", 0, 1, nullptr},
    {"Properties", "qtra", POKE_CHECK, nullptr, WF_TRANSPARENT, READ_STATE, nullptr, 0, WF_TRANSPARENT, nullptr},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x0c0d0e, READ_INT, "color", 0, 0x0c0d0e, nullptr},
};
constexpr Poke kLcdPokes[] = {
    {"Properties", "qtra", POKE_CHECK, nullptr, WF_TRANSPARENT, READ_STATE, nullptr, 0, WF_TRANSPARENT, nullptr},
    {"Properties", "lcdt", POKE_CHOOSE, nullptr, 7, READ_INT, "target", 0, 7, nullptr, 0, 7},
    {"Properties", "cdis", POKE_CHOOSE, nullptr, 1, READ_INT, "display", 0, 1, nullptr, 0, 2},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x0a0a0a, READ_INT, "color", 0, 0x0a0a0a, nullptr},
    {"Properties", "rgb1", POKE_COLOUR, nullptr, 0x0b0b0b, READ_INT, "color", 1, 0x0b0b0b, nullptr},
};
// Ids of two letters are padded with spaces because id_of reads four characters whatever the
// length: "qx  " packs to 0x71782020, while a bare "qx" would be read past its end.
constexpr Poke kScopePokes[] = {
    {"Behavior", "qx  ", POKE_TYPE, "0.1", 0, READ_EXPRESSION, "x", 0, 0, "0.1"},
    {"Behavior", "qy  ", POKE_TYPE, "0.2", 0, READ_EXPRESSION, "y", 0, 0, "0.2"},
    {"Behavior", "qtim", POKE_TYPE, "2", 0, READ_EXPRESSION, "timebase", 0, 0, "2"},
    {"Properties", "qlab", POKE_CHECK, nullptr, 0, READ_INT, "label", 0, 1, nullptr},
    {"Properties", "qmxy", POKE_CHECK, nullptr, 0, READ_INT, "mode", 0, 1, nullptr},
    {"Properties", "qtra", POKE_CHECK, nullptr, WF_TRANSPARENT, READ_STATE, nullptr, 0, WF_TRANSPARENT, nullptr},
    {"Properties", "rgb0", POKE_COLOUR, nullptr, 0x101112, READ_INT, "color", 0, 0x101112, nullptr},
};

TEST_F(DisplayPagesTest, EveryBoundControlWritesItsAttributeOrVariable) {
    struct Kind {
        const char* cls;
        const Poke* pokes;
        // Carried beside the pointer, because the array's length is lost once the tables share one
        // pointer type.
        int count;
    };
    const Kind kinds[] = {
        {"CustomButton", kButtonPokes, int(std::size(kButtonPokes))},
        {"Text", kTextPokes, int(std::size(kTextPokes))},
        {"Monitor", kMonitorPokes, int(std::size(kMonitorPokes))},
        {"Image", kImagePokes, int(std::size(kImagePokes))},
        {"KorvoMenu", kMenuPokes, int(std::size(kMenuPokes))},
        {"Container", kContainerPokes, int(std::size(kContainerPokes))},
        {"SurfaceLCD", kLcdPokes, int(std::size(kLcdPokes))},
        {"SignalScope", kScopePokes, int(std::size(kScopePokes))},
    };
    int y = 10;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.cls);
        WINDOW* w = make(k.cls, k.cls, 10, y, 180, 60);
        ASSERT_NE(w, nullptr);
        // A failed ASSERT inside run_pokes leaves only that call, so the remaining rows of this
        // kind are skipped and the loop goes on with the next kind.
        run_pokes(w, k.pokes, k.count);
        // The objects are 60 high, so a step of 70 leaves a gap of 10 between them.
        y += 70;
    }
}

TEST_F(DisplayPagesTest, ButtonDecorationHidesItsTextAndListsTenBeforeNine) {
    WINDOW* b = make("CustomButton", "b", 10, 10, 65, 52);
    select({b});
    WINDOW* off = control(properties, "stof");
    std::vector<intptr_t> keys;
    for (ComboItem* i = combo_get_first_item(off); i; i = combo_item_get_next(i))
        keys.push_back(combo_item_get_key(i));
    // The keys run from 0 to 41, but 10 stands before 9, so an item's position is not its key:
    // position 9 holds key 10 and position 10 holds key 9. Code that picks a decoration has to go
    // by key, as choose() does.
    ASSERT_EQ(keys.size(), 42u);
    EXPECT_EQ(keys[8], 8);
    EXPECT_EQ(keys[9], 10);
    EXPECT_EQ(keys[10], 9);
    EXPECT_EQ(keys[41], 41);
    commit(control(properties, "laof"), "Mute");
    EXPECT_TRUE(window_is_visible(control(properties, "laof")));
    // A nonzero key for the off state hides the off label alone; the on label has its own
    // decoration and stays visible.
    choose(control(properties, "stof"), 3);
    EXPECT_FALSE(window_is_visible(control(properties, "laof")));
    EXPECT_TRUE(window_is_visible(control(properties, "laon")));
    // Key 0 brings the label back with the text committed earlier, so hiding it must not clear
    // label_off.
    choose(control(properties, "stof"), 0);
    ASSERT_TRUE(window_is_visible(control(properties, "laof")));
    EXPECT_STREQ(window_get_text(control(properties, "laof"))->c_str(), "Mute");
    // The page has the font size and text alignment controls.
    EXPECT_NE(window_get_child(shown(properties), kFontSizeComboId), nullptr);
    EXPECT_NE(window_get_child(shown(properties), kTextAlignButtonBase + 0xf0), nullptr);
}

TEST_F(DisplayPagesTest, LockSetsTheContentsLockedBitOfSend) {
    WINDOW* box = make("Container", "box", 10, 10, 200, 200);
    select({box});
    // int_attr reads `send` straight from the object's flags instead of looking up an attribute.
    // The bit has to start clear, or setting it below would prove nothing.
    int32_t before = int_attr(box, "send");
    EXPECT_EQ(before & 0x80, 0);
    check(control(properties, "lock"), true);
    // Compared with the whole old value, so the other bits must survive: a `send` of 0x03 would
    // have to become 0x83.
    EXPECT_EQ(int_attr(box, "send"), before | 0x80);
    std::string text = undo_undo_head()->do_text();
    EXPECT_NE(text.find("send=\""), std::string::npos) << text;
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(int_attr(box, "send") & 0x80, 0);
}

TEST_F(DisplayPagesTest, ChoicesOfTheLcdAndTheImage) {
    WINDOW* lcd = make("SurfaceLCD", "lcd", 10, 10, 770, 60);
    select({lcd});
    EXPECT_EQ(items(control(properties, "lcdt")), (std::vector<std::string>{"Midi 0", "Midi 1", "Midi 2", "Midi 3",
                                                                            "Midi 4", "Midi 5", "Midi 6", "Midi 7"}));
    choose(control(properties, "cdis"), 2);
    // The hint describes the chosen key, so it is read after the choice, from a control looked up
    // again.
    EXPECT_STREQ(control(properties, "cdis")->hint.c_str(), "Display current control surface assignement mode");
    WINDOW* image = make("Image", "img", 10, 100, 80, 80);
    select({image});
    EXPECT_EQ(items(control(properties, "resi")), (std::vector<std::string>{"No", "Lock Ratio", "Free"}));
    // This test adds no images to the project, so "(empty)" is the one entry.
    EXPECT_EQ(items(control(properties, "bitm")), (std::vector<std::string>{"(empty)"}));
    // Kinds with only a Properties page say so on Behavior.
    ASSERT_NE(shown(behavior)->first, nullptr);
    EXPECT_STREQ(window_get_text(shown(behavior)->first)->c_str(), "Nothing to set here for Image.");
}

}  // namespace
