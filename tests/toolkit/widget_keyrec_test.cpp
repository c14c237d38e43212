// KEYREC: recorded keys (desktop virtual keys) and modifiers, labels, the
// notification on release, and the exact-class check against EDIT's tag.

#include <string>
#include <vector>

#include "host/keys.h"
#include "platform/shell/keycode.h"
#include "support/toolkit_harness.h"
#include "toolkit/widgets/keyrec.h"

namespace {

// Feeds synthetic clicks and keys to one KEYREC inside a top-level window and checks the recorded
// key, the modifiers, the label and the message its parent hears. A click or window_set_focus
// gives it the focus, key presses change the recording, and releasing the recorded key sends
// NOTIFY_SELECT and gives the focus up. SetUp attaches a trace, filtered to that one message, to
// the parent, so a test can compare whole trace lines. The last test hands the same functions a
// foreign window and a destroyed one.
class KeyrecTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        keyrec_class_init();
        main = top(0, 0, 200, 100);
        rec = child(main, 10, 10, 80, 20, 4, "KEYREC");
        ASSERT_NE(rec, nullptr);
        trace.only({NOTIFY_SELECT});
        trace.attach(main, "main");
    }
    std::string label() {
        // The label is written into a local buffer, so it is returned as a std::string copy that
        // outlives it.
        cstring<64> out;
        keyrec_get_label(rec, &out);
        return out.c_str();
    }

    WINDOW* main = nullptr;
    WINDOW* rec = nullptr;
    MessageTrace trace;
};

struct Recording {
    const char* name;
    uint32_t mode;
    std::vector<int> held;  // pressed first, in order, and kept down
    // Kept apart from vk because the two codes can differ: KEY_PREVIOUS goes in and HVK_PRIOR is
    // recorded.
    int key;                // then pressed and released
    int vk, modifiers;      // recorded
    const char* label;
    int notified_modifiers;
};

TEST_F(KeyrecTest, RecordsKeysWithAndWithoutModifiers) {
    // Shift counts 1, control 2 and alt 4, so control with shift gives 3 and all three give 7. The
    // label puts Cmd, Alt and Sh in that order however the keys were pressed. With mode 0 a held
    // shift adds nothing: the modifiers stay 0 and the label is plain "C".
    const Recording cases[] = {
        {"shift then B", KEYREC_RECORD_MODIFIERS, {KEY_SHIFT}, 'B', 'B', 1, "Sh-B", 1},
        {"control shift A", KEYREC_RECORD_MODIFIERS, {KEY_CONTROL, KEY_SHIFT}, 'A', 'A', 3, "Cmd-Sh-A", 3},
        {"alt X", KEYREC_RECORD_MODIFIERS, {KEY_ALT}, 'X', 'X', 4, "Alt-X", 4},
        {"all three", KEYREC_RECORD_MODIFIERS, {KEY_ALT, KEY_SHIFT, KEY_CONTROL}, '1', '1', 7, "Cmd-Alt-Sh-1", 7},
        {"page up", KEYREC_RECORD_MODIFIERS, {}, KEY_PREVIOUS, HVK_PRIOR, 0, "Previous", 0},
        {"function key", KEYREC_RECORD_MODIFIERS, {KEY_CONTROL}, KEY_F1 + 4, HVK_F1 + 4, 2, "Cmd-F5", 2},
        {"control alone, no mode", 0, {}, KEY_CONTROL, HVK_CONTROL, 0, "Control", 0},
        {"shift held, no mode", 0, {KEY_SHIFT}, 'C', 'C', 0, "C", 0},
        {"escape", 0, {}, KEY_ESCAPE, HVK_ESCAPE, 0, "Escape", 0},
    };
    for (const Recording& c : cases) {
        SCOPED_TRACE(c.name);
        keyrec_set_mode(rec, c.mode);
        // One KEYREC serves all cases, so the last recording is wiped first; -1 stands for no key.
        keyrec_set_key(rec, -1);
        keyrec_set_modifiers(rec, 0);
        trace.clear();
        input::click(20, 20);
        ASSERT_EQ(window_get_focus(), rec);
        for (int k : c.held)
            input::key_down(k);
        input::key_down(c.key);
        EXPECT_EQ(keyrec_get_key(rec), c.vk);
        EXPECT_EQ(keyrec_get_modifiers(rec), c.modifiers);
        EXPECT_EQ(label(), c.label);
        // The held modifiers are still down here: releasing the main key alone ends the recording.
        input::key_up(c.key);
        EXPECT_EQ(window_get_focus(), nullptr);
        // The 4 is the KEYREC's child id; "shift then B" gives "main SELECT 4 66 1".
        EXPECT_EQ(trace.lines(), std::vector<std::string>{"main SELECT 4 " + std::to_string(c.vk) + " " +
                                                          std::to_string(c.notified_modifiers)});
        // Keys released after the focus went reach no KEYREC.
        for (int k : c.held)
            input::key_up(k);
        EXPECT_EQ(trace.lines().size(), 1u);
    }
}

TEST_F(KeyrecTest, ModifierAloneRecordsNothingInModifierMode) {
    keyrec_set_mode(rec, KEYREC_RECORD_MODIFIERS);
    input::click(20, 20);
    input::key_down(KEY_SHIFT);
    // Nothing has set a key in this test, so -1 is also the state a new KEYREC starts in.
    EXPECT_EQ(keyrec_get_key(rec), -1);
    EXPECT_EQ(label(), "");
    input::key_down('B');
    EXPECT_EQ(label(), "Sh-B");
}

TEST_F(KeyrecTest, PaintShowsFocusAndLabel) {
    keyrec_set_key(rec, 'Q');
    // The body: the fill that covers the whole KEYREC (at 10, 10).
    auto body = [&]() {
        renderer->clear();
        frame(0, 1);
        for (const DrawCall& c : renderer->of("fill"))
            if (c.x == 10 && c.y == 10 && c.w == 80 && c.h == 20)
                return c.colour;
        // No real body colour equals this value, so a missing fill fails the comparison.
        return COLOR(0xFFFFFFFF);
    };
    EXPECT_EQ(body(), COLOR(0x808080));
    std::string drawn;
    // Reads the frame that body() has just drawn; a glyph call carries its character in w.
    for (const DrawCall& g : renderer->of("glyph"))
        drawn += char(g.w);
    EXPECT_EQ(drawn, "Q");
    window_set_focus(rec);
    EXPECT_EQ(body(), COLOR(0x40407F));
}

TEST_F(KeyrecTest, OnlyALiveKeyrecIsTouched) {
    // A class sharing KEYREC's tag, as EDIT does.
    static WindowClass fake;
    window_class_init(&fake, "FAKEWED", nullptr, nullptr, nullptr, nullptr);
    window_register_class(&fake, make_tag("_WED"));
    WINDOW* other = child(main, 100, 10, 50, 20, 5, "FAKEWED");
    ASSERT_TRUE(window_is_class(other, make_tag("_WED")));
    EXPECT_EQ(keyrec_set_key(other, 'A'), 0);
    EXPECT_EQ(keyrec_set_mode(other, 1), 0);
    // A refused window answers 0, unlike the -1 of a live KEYREC with nothing recorded.
    EXPECT_EQ(keyrec_get_key(other), 0);
    EXPECT_EQ(keyrec_of(other), nullptr);
    window_destroy(rec);
    // rec now points to a destroyed window, and the calls must notice that and answer 0.
    EXPECT_EQ(keyrec_set_modifiers(rec, 3), 0);
    EXPECT_EQ(keyrec_get_modifiers(rec), 0);
}

}  // namespace
