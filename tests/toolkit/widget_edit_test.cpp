// EDIT: keystrokes (text, caret, anchor), focus notifications, read-only,
// the clipboard, pointer placement, the grid hit test, run colours and the
// exact-class check of the shared tag.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/key_state.h"
#include "foundation/os/settings_dialogs.h"
#include "platform/font/font.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/edit.h"

namespace {

constexpr int kChar = 0x10000;  // a key list entry that is a character, not a key
constexpr int C(char c) { return kChar | uint8_t(c); }

class EditTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        clipboard_set_hooks(nullptr, nullptr);
        main = top(0, 0, 300, 200);
    }
    WINDOW* field(const char* text, uint32_t style = 0, int w = 200, int h = 22, uint32_t id = 5) {
        WINDOW* e = child(main, 10, 10, w, h, id, "EDIT", text);
        EXPECT_NE(edit_of(e), nullptr);
        edit_set_style(e, style);
        return e;
    }
    static std::string text_of(WINDOW* e) { return edit_of(e)->value.c_str(); }
    static void press(const std::vector<int>& keys) {
        for (int k : keys) {
            if (k & kChar)
                input::character(k & 0xFF);
            else
                input::key(k);
        }
    }
    WINDOW* main = nullptr;
};

TEST_F(EditTest, KeystrokeTable) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t style;
        int caret, anchor;
        std::vector<int> held;
        std::vector<int> keys;
        const char* expect;
        int caret_after, anchor_after;
        int max_length = 0;
    };
    const int M = EDIT_MULTILINE;
    const Case cases[] = {
        {"type at the end", "abc", 0, 3, 3, {}, {C('d')}, "abcd", 4, 4},
        {"typing replaces the selection", "abc", 0, 2, 1, {}, {C('X')}, "aXc", 2, 2},
        {"overwrite replaces the next character", "abc", 0, 1, 1, {}, {KEY_INSERT, C('X')}, "aXc", 2, 2},
        {"overwrite at the end appends", "abc", 0, 3, 3, {}, {KEY_INSERT, C('d')}, "abcd", 4, 4},
        {"full field ignores typing", "abcde", 0, 5, 5, {}, {C('f')}, "abcde", 5, 5, 5},
        {"overwrite in a full field replaces", "abcde", 0, 2, 2, {}, {KEY_INSERT, C('X')}, "abXde", 3, 3, 5},
        {"overwrite over the room: refused", "abcdefgh", 0, 2, 2, {}, {KEY_INSERT, C('X')}, "abcdefgh", 2, 2, 5},
        {"control characters are not typed", "ab", 0, 2, 2, {}, {C('\t'), C('\n')}, "ab", 2, 2},
        {"typing with Control held does nothing", "ab", 0, 2, 2, {KEY_CONTROL}, {C('x')}, "ab", 2, 2},
        {"Back deletes before the caret", "abc", 0, 3, 3, {}, {KEY_BACK}, "ab", 2, 2},
        {"Back at the start", "abc", 0, 0, 0, {}, {KEY_BACK}, "abc", 0, 0},
        {"Back deletes the selection", "abcd", 0, 1, 3, {}, {KEY_BACK}, "ad", 1, 1},
        {"Control+Back keeps the space", "ab cd", 0, 5, 5, {KEY_CONTROL}, {KEY_BACK}, "ab ", 3, 3},
        {"Delete after the caret", "abc", 0, 0, 0, {}, {KEY_DELETE}, "bc", 0, 0},
        {"Delete at the end", "abc", 0, 3, 3, {}, {KEY_DELETE}, "abc", 3, 3},
        {"Control+Delete takes word and spaces", "ab  cd", 0, 0, 0, {KEY_CONTROL}, {KEY_DELETE}, "cd", 0, 0},
        {"Left", "abc", 0, 1, 1, {}, {KEY_LEFT, KEY_LEFT}, "abc", 0, 0},
        {"Right stops at the end", "abc", 0, 2, 2, {}, {KEY_RIGHT, KEY_RIGHT}, "abc", 3, 3},
        {"Shift+Left extends", "abc", 0, 3, 3, {KEY_SHIFT}, {KEY_LEFT, KEY_LEFT}, "abc", 1, 3},
        {"Control+Left to the word start", "foo bar", 0, 7, 7, {KEY_CONTROL}, {KEY_LEFT}, "foo bar", 4, 4},
        {"Control+Left over punctuation", "a..b", 0, 3, 3, {KEY_CONTROL}, {KEY_LEFT}, "a..b", 1, 1},
        {"Control+Right to the next word", "foo, bar", 0, 0, 0, {KEY_CONTROL}, {KEY_RIGHT}, "foo, bar", 5, 5},
        {"Begin and End", "abc", 0, 1, 1, {}, {KEY_END}, "abc", 3, 3},
        {"Begin", "abc", 0, 2, 2, {}, {KEY_BEGIN}, "abc", 0, 0},
        {"Control+A selects all", "abc", 0, 1, 1, {KEY_CONTROL}, {'A'}, "abc", 3, 0},
        {"Control+Z with nothing typed leaves the text", "abc", 0, 1, 1, {KEY_CONTROL}, {'Z'}, "abc", 1, 1},
        {"single-line Up goes to the start", "abc", 0, 2, 2, {}, {KEY_UP}, "abc", 0, 0},
        {"Up into a shorter line ends at its end",
         "abc\n0123456789x",
         M,
         14,
         14,
         {},
         {KEY_UP},
         "abc\n0123456789x",
         3,
         3},
        {"Up keeps the column", "abcdef\nxy", M, 8, 8, {}, {KEY_UP}, "abcdef\nxy", 1, 1},
        {"Up on the first line", "abc\nde", M, 2, 2, {}, {KEY_UP}, "abc\nde", 0, 0},
        {"Down keeps the column", "abcdef\nxy", M, 1, 1, {}, {KEY_DOWN}, "abcdef\nxy", 8, 8},
        {"Down into a shorter line", "abcdef\nxy", M, 5, 5, {}, {KEY_DOWN}, "abcdef\nxy", 9, 9},
        {"Down on the last line", "ab\ncd", M, 3, 3, {}, {KEY_DOWN}, "ab\ncd", 5, 5},
        {"multi-line Return and Tab insert", "ab", M, 1, 1, {}, {KEY_RETURN, KEY_TAB}, "a\n\tb", 3, 3},
        {"read-only ignores typing and deleting",
         "abc",
         EDIT_READ_ONLY,
         3,
         3,
         {},
         {C('x'), KEY_BACK, KEY_DELETE, KEY_INSERT, C('y')},
         "abc",
         3,
         3},
        {"read-only allows caret moves", "abc", EDIT_READ_ONLY, 3, 3, {KEY_SHIFT}, {KEY_LEFT}, "abc", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WINDOW* e = field(c.text, c.style, 200, c.style & M ? 80 : 22);
        if (c.max_length)
            edit_set_max_length(e, c.max_length);
        window_set_focus(e, 1);
        edit_set_selection(e, c.caret, c.anchor);
        for (int k : c.held)
            key_state_set(k, 1);
        press(c.keys);
        for (int k : c.held)
            key_state_set(k, 0);
        EXPECT_EQ(text_of(e), c.expect);
        EXPECT_EQ(edit_get_caret(e), c.caret_after);
        EXPECT_EQ(edit_get_anchor(e), c.anchor_after);
        window_set_focus(nullptr);
        window_destroy(e);
    }
}

TEST_F(EditTest, FocusChangesNotifyParent) {
    WINDOW* e = field("hello", EDIT_NOTIFY_CHANGE);
    MessageTrace trace;
    trace.only({NOTIFY_EDIT_CHANGE, NOTIFY_EDIT_CARET, NOTIFY_EDIT_FOCUS, NOTIFY_OBJECT_CHANGED, NOTIFY_COLOUR_DONE});
    trace.attach(main, "main");

    // Keyboard focus selects everything.
    window_set_focus(e, 0);
    EXPECT_EQ(edit_get_caret(e), 5);
    EXPECT_EQ(edit_get_anchor(e), 0);
    // Leaving without a change.
    window_set_focus(main, 0);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"main 352 5 0 0", "main 354 5 0 0"}));
    trace.clear();

    // Typing notifies live (style 0x2) and the caret; leaving commits.
    window_set_focus(e, 1);
    edit_set_selection(e, 5, 5);
    input::character('!');
    window_set_focus(main, 0);
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"main 352", "main EDIT_CHANGE", "main 257", "main EDIT_CHANGE",
                                                       "main OBJECT_CHANGED"}));
    std::vector<TraceEntry> seen;
    for (const TraceEntry& t : trace.entries)
        if (t.message == NOTIFY_EDIT_CHANGE || t.message == NOTIFY_EDIT_CARET)
            seen.push_back(t);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].p3, 0);  // live
    EXPECT_EQ(seen[1].p2, 6);  // caret
    EXPECT_EQ(seen[2].p3, 1);  // commit
    EXPECT_STREQ(reinterpret_cast<const string*>(seen[2].p2)->c_str(), "hello!");
    // A keyboard focus loss leaves caret and anchor at 0.
    EXPECT_EQ(edit_get_caret(e), 0);
    EXPECT_EQ(edit_get_anchor(e), 0);
    trace.clear();

    // Return in a single-line field hands the focus to the parent (commit)
    // and lets the parent see the key too.
    window_set_focus(e, 1);
    input::character('?');
    trace.clear();
    trace.only({NOTIFY_EDIT_CHANGE, MSG_KEYDOWN});
    input::key_down(KEY_RETURN);
    input::key_up(KEY_RETURN);
    EXPECT_EQ(window_get_focus(), main);
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"main EDIT_CHANGE", "main KEYDOWN"}));
}

// With EDIT_RETURN_KEEPS, Return ends the edit as a loss of the focus would
// (the commit, then OBJECT_CHANGED; nothing when unchanged) and the field
// keeps the keyboard with its text selected; the key goes no further.
TEST_F(EditTest, ReturnKeepsTheKeyboardInAFieldOfThatStyle) {
    WINDOW* e = field("12", EDIT_RETURN_KEEPS);
    MessageTrace trace;
    trace.only({NOTIFY_EDIT_CHANGE, NOTIFY_OBJECT_CHANGED, MSG_KEYDOWN});
    trace.attach(main, "main");
    window_set_focus(e, 0);
    input::character('3');
    input::key_down(KEY_RETURN);
    input::key_up(KEY_RETURN);
    EXPECT_EQ(window_get_focus(), e);
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"main EDIT_CHANGE", "main OBJECT_CHANGED"}));
    EXPECT_EQ(edit_get_anchor(e), 0);
    EXPECT_EQ(edit_get_caret(e), 1);
    trace.clear();
    input::key_down(KEY_RETURN);
    input::key_up(KEY_RETURN);
    EXPECT_EQ(window_get_focus(), e);
    EXPECT_EQ(trace.names(), std::vector<std::string>{});
    // Typed after it, a new edit commits on the focus loss as before.
    input::character('7');
    window_set_focus(main, 0);
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"main EDIT_CHANGE", "main OBJECT_CHANGED"}));
    EXPECT_EQ(text_of(e), "7");
}

// The field's own undo and Escape, against what goes on to the owner (its
// Undo and Redo, its shortcuts): a field that edits as it goes, "12" as last
// committed, the keyboard in it. Each step is a key with the modifiers held
// for it; a character types.
TEST_F(EditTest, UndoRedoAndEscapeKeys) {
    constexpr int Ctl = 0x100000, Sh = 0x200000, Alt = 0x400000;
    struct Case {
        const char* name;
        uint32_t style;
        std::vector<int> steps;
        const char* expect;
        int caret, anchor;
        std::vector<int> passed_on;  // the keys that reached the owner
        int commits;                 // on leaving the field afterwards
        bool keeps_keyboard = true;
    };
    const uint32_t K = EDIT_RETURN_KEEPS;
    const Case cases[] = {
        {"Ctrl+Z takes the typing back", K, {C('3'), Ctl | 'Z'}, "12", 2, 0, {}, 0},
        {"and only the typing: the next one is the owner's", K, {C('3'), Ctl | 'Z', Ctl | 'Z'}, "12", 2, 0, {'Z'}, 0},
        {"Ctrl+Y puts it in again", K, {C('3'), Ctl | 'Z', Ctl | 'Y'}, "123", 3, 0, {}, 1},
        {"Ctrl+Shift+Z puts it in again", K, {C('3'), Ctl | 'Z', Ctl | Sh | 'Z'}, "123", 3, 0, {}, 1},
        {"redo over typing keeps the typing", K, {C('3'), Ctl | 'Y'}, "123", 3, 3, {}, 1},
        {"nothing typed: the owner's Undo and Redo",
         K,
         {Ctl | 'Z', Ctl | 'Y', Ctl | Sh | 'Z'},
         "12",
         2,
         2,
         {'Z', 'Y', 'Z'},
         0},
        {"the owner's Undo forgets what was taken back",
         K,
         {C('3'), Ctl | 'Z', Ctl | 'Z', Ctl | 'Y'},
         "12",
         2,
         0,
         {'Z', 'Y'},
         0},
        {"a commit ends what Ctrl+Z takes back",
         K,
         {C('3'), KEY_RETURN, KEY_END, C('4'), Ctl | 'Z'},
         "123",
         3,
         0,
         {},
         1},
        {"Escape takes the typing back", K, {C('3'), C('4'), KEY_ESCAPE}, "12", 2, 0, {}, 0},
        {"Escape after a Return gives the committed text",
         K,
         {C('3'), KEY_RETURN, KEY_END, C('4'), KEY_ESCAPE},
         "123",
         3,
         0,
         {},
         1},
        {"Escape with nothing typed selects the text", K, {KEY_ESCAPE}, "12", 2, 0, {}, 0},
        {"Escape in a dialog's field goes on", 0, {C('3'), KEY_ESCAPE}, "123", 0, 0, {KEY_ESCAPE}, 1, false},
        {"Ctrl+Shift+X cuts nothing and goes on", K, {KEY_BEGIN, Sh | KEY_END, Ctl | Sh | 'X'}, "12", 2, 0, {'X'}, 0},
        {"Ctrl+Alt+V pastes nothing and goes on", K, {Ctl | Alt | 'V'}, "12", 2, 2, {'V'}, 0},
        {"Ctrl+X still cuts", K, {KEY_BEGIN, Sh | KEY_END, Ctl | 'X'}, "", 0, 0, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard_set_text("", 0);
        WINDOW* e = field("12", c.style);
        window_set_focus(e, 0);
        edit_set_selection(e, 2, 2);
        MessageTrace trace;
        trace.only({MSG_KEYDOWN, NOTIFY_OBJECT_CHANGED});
        trace.attach(main, "main");
        for (int step : c.steps) {
            if (step & kChar) {
                input::character(step & 0xFF);
                continue;
            }
            const std::pair<int, int> held[] = {{Ctl, KEY_CONTROL}, {Sh, KEY_SHIFT}, {Alt, KEY_ALT}};
            for (auto [bit, key] : held)
                key_state_set(key, (step & bit) ? 1 : 0);
            input::key(step & 0xFFFF);
            for (auto [bit, key] : held)
                key_state_set(key, 0);
        }
        std::vector<int> passed;
        for (const TraceEntry& t : trace.entries)
            if (t.message == MSG_KEYDOWN)
                passed.push_back(int(t.p1));
        EXPECT_EQ(text_of(e), c.expect);
        EXPECT_EQ(edit_get_caret(e), c.caret);
        EXPECT_EQ(edit_get_anchor(e), c.anchor);
        EXPECT_EQ(passed, c.passed_on);
        EXPECT_EQ(window_get_focus() == e, c.keeps_keyboard);
        window_set_focus(main, 0);
        int commits = 0;
        for (const TraceEntry& t : trace.entries)
            commits += t.message == NOTIFY_OBJECT_CHANGED ? 1 : 0;
        EXPECT_EQ(commits, c.commits);
        window_destroy(e);
    }
}

// A parent refreshing its values in place: the same text again leaves the
// field being edited as it is (caret, selection, typing still to commit);
// a new text is the committed one, selected whole in the field holding the
// keyboard, at the start of one without it.
TEST_F(EditTest, SettingTheShownTextAgainLeavesTheEditAlone) {
    WINDOW* e = field("130", EDIT_RETURN_KEEPS);
    WINDOW* other = field("55", EDIT_RETURN_KEEPS, 200, 22, 6);
    MessageTrace trace;
    trace.only({NOTIFY_OBJECT_CHANGED});
    trace.attach(main, "main");
    window_set_focus(e, 0);
    edit_set_selection(e, 3, 3);
    input::character('1');
    edit_set_selection(e, 2, 1);
    window_set_text_str(e, "1301");
    EXPECT_EQ(edit_get_caret(e), 2);
    EXPECT_EQ(edit_get_anchor(e), 1);
    input::key(KEY_RETURN);
    EXPECT_EQ(trace.lines().size(), 1u) << "the typing was not committed";
    EXPECT_EQ(text_of(e), "1301");

    edit_set_selection(e, 4, 4);
    input::character('9');
    window_set_text_str(e, "125");
    EXPECT_EQ(text_of(e), "125");
    EXPECT_EQ(edit_get_caret(e), 3);
    EXPECT_EQ(edit_get_anchor(e), 0);
    input::character('7');
    input::key(KEY_ESCAPE);
    EXPECT_EQ(text_of(e), "125");

    edit_set_selection(other, 1, 1);
    window_set_text_str(other, "56");
    EXPECT_EQ(edit_get_caret(other), 0);
    EXPECT_EQ(edit_get_anchor(other), 0);
    window_set_focus(other, 1);
    EXPECT_EQ(trace.lines().size(), 1u) << "nothing more was typed to commit";
}

// A focused field's caret blinks on the focus tick, so a program's loop may
// sleep only until the next one; nothing else focused holds it awake.
TEST_F(EditTest, AFocusedFieldWakesTheLoopToBlink) {
    WINDOW* e = field("hello");
    window_set_focus(e, 0);
    frame(0);
    window_reset_focus_tick();
    EXPECT_EQ(window_system_idle_ms(), 501);
    const uint32_t shown = edit_of(e)->style & EDIT_CARET_SHOWN;
    frame(501);
    EXPECT_NE(edit_of(e)->style & EDIT_CARET_SHOWN, shown);
    window_set_focus(main, 0);
    frame(0);
    EXPECT_EQ(window_system_idle_ms(), INT_MAX);
}

// A parent that rebuilds its fields when one commits: the field that left is
// gone, and the new one (often at the same address) must not commit for it.
TEST_F(EditTest, AFieldDestroyedByItsCommitSendsNothingMore) {
    WINDOW* e = field("1", 0, 200, 22, 5);
    WINDOW* replacement = nullptr;
    MessageTrace trace;
    trace.only({NOTIFY_OBJECT_CHANGED});
    trace.attach(main, "main", [&](WINDOW*, int message, intptr_t, intptr_t, intptr_t p3) -> intptr_t {
        if (message == NOTIFY_EDIT_CHANGE && p3 == 1 && !replacement) {
            window_destroy(e);
            replacement = field("2", 0, 200, 22, 6);
        }
        return MessageTrace::kPass;
    });
    window_set_focus(e, 1);
    edit_set_selection(e, 1, 1);
    input::character('0');
    window_set_focus(main, 0);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(trace.lines(), std::vector<std::string>{});
    EXPECT_EQ(text_of(replacement), "2");
}

TEST_F(EditTest, ClipboardThroughInProcessHook) {
    char buffer[64];
    WINDOW* e = field("hello world");
    window_set_focus(e, 1);
    HeldKeys control{KEY_CONTROL};

    edit_set_selection(e, 5, 0);
    input::key('C');
    ASSERT_GT(clipboard_get_text(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "hello");

    edit_set_selection(e, 11, 11);
    input::key('V');
    EXPECT_EQ(text_of(e), "hello worldhello");
    EXPECT_EQ(edit_get_caret(e), 16);

    edit_set_selection(e, 0, 6);
    input::key('X');
    EXPECT_EQ(text_of(e), "worldhello");
    clipboard_get_text(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "hello ");

    // A full field takes nothing from the clipboard.
    edit_set_max_length(e, 10);
    edit_set_selection(e, 10, 10);
    input::key('V');
    EXPECT_EQ(text_of(e), "worldhello");

    // Read-only: copying works, cutting and pasting change nothing.
    edit_set_style(e, EDIT_READ_ONLY);
    edit_set_selection(e, 0, 5);
    input::key('X');
    EXPECT_EQ(text_of(e), "worldhello");
    clipboard_get_text(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "world");
    input::key('V');
    EXPECT_EQ(text_of(e), "worldhello");
}

// A field stops at its room the moment it is typed or pasted into: a key
// that does not fit is refused whole (text, selection and caret stay, and
// the parent hears of no change), a paste inserts what fits. A text longer
// than the room that the field was given is kept, and leaving the field
// unchanged commits nothing.
TEST_F(EditTest, TypingAndPastingStopAtTheRoom) {
    struct Case {
        const char* name;
        const char* text;
        int room;
        int caret, anchor;
        bool paste;  // else the input's one character is typed
        std::string input;
        std::string expect;
        int caret_after, anchor_after;
        bool changed;  // the parent heard of a change
    };
    const std::string big(5000, 'p');
    const Case cases[] = {
        {"a key up to the room", "abcd", 5, 4, 4, false, "e", "abcde", 5, 5, true},
        {"one more key is refused", "abcde", 5, 5, 5, false, "f", "abcde", 5, 5, false},
        {"a key inside a full field is refused", "abcde", 5, 2, 2, false, "X", "abcde", 2, 2, false},
        {"a key over a selection fits", "abcde", 5, 1, 3, false, "X", "aXde", 2, 2, true},
        {"a longer text keeps its selection", "abcdefgh", 5, 1, 3, false, "X", "abcdefgh", 1, 3, false},
        {"a paste far over inserts what fits", "ab", 5, 2, 2, true, big, "abppp", 5, 5, true},
        {"a paste over a selection takes its room", "abcde", 5, 0, 5, true, big, "ppppp", 5, 5, true},
        {"a paste into a full field inserts nothing", "abcde", 5, 5, 5, true, "xyz", "abcde", 5, 5, false},
        {"a paste into a longer text inserts nothing", "abcdefgh", 5, 0, 2, true, "x", "abcdefgh", 0, 2, false},
        {"the longest stored text fits whole", "", 4095, 0, 0, true, big, big.substr(0, 4095), 4095, 4095, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WINDOW* e = field(c.text, EDIT_NOTIFY_CHANGE | EDIT_MULTILINE, 200, 80);
        edit_set_max_length(e, c.room);
        window_set_focus(e, 1);
        edit_set_selection(e, c.caret, c.anchor);
        MessageTrace trace;
        trace.only({NOTIFY_EDIT_CHANGE});
        trace.attach(main, "main");
        if (c.paste) {
            clipboard_set_text(c.input.c_str(), int32_t(c.input.size()));
            HeldKeys control{KEY_CONTROL};
            input::key('V');
        } else {
            input::character(uint8_t(c.input[0]));
        }
        EXPECT_EQ(text_of(e), c.expect);
        EXPECT_EQ(edit_get_caret(e), c.caret_after);
        EXPECT_EQ(edit_get_anchor(e), c.anchor_after);
        window_set_focus(main, 1);
        EXPECT_EQ(trace.lines().size(), c.changed ? 2u : 0u);  // live, then the commit
        window_destroy(e);
    }
}

TEST_F(EditTest, GridHitTestAndPointer) {
    WINDOW* e = field("\tab\nxyz", EDIT_MULTILINE, 200, 80);
    const FONTDATA* f = widget_font(e);
    const int cw = font_char_width(f, ' ') + 1, lh = font_line_height(f);
    ASSERT_GE(cw, 4);
    // Content origin of the grid: (6, 4) in the field. The tab spans cells
    // 0-3, 'a' cell 4, 'b' cell 5.
    auto at = [&](int cx, int cy) { return edit_index_at(e, 6 + cx, 4 + cy); };
    struct Case {
        int x, y, index;
    } cases[] = {
        {5, -1, 0},                   // above the text
        {-3, 1, 0},                   // left of the first row
        {cw, 1, 0},                   // the tab's first cells: before it
        {3 * cw, 1, 1},               // its last two cells: after it
        {4 * cw + cw / 2 - 1, 1, 1},  // left half of 'a'
        {4 * cw + cw / 2 + 1, 1, 2},  // right half of 'a'
        {200, 1, 3},                  // past the row: its newline
        {cw + 1, lh + 1, 5},          // second row, left half of 'y'
        {0, 5 * lh, 7},               // below the text: its length
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.x, c.y), c.index) << c.x << "," << c.y;

    // A click places the caret, selects nothing and gives the focus.
    MessageTrace trace;
    trace.only({NOTIFY_EDIT_CARET, NOTIFY_EDIT_FOCUS});
    trace.attach(main, "main");
    const int left = 10 + 6, row1 = 10 + 4 + lh + 1;  // screen position of the grid, second row
    input::click(left + cw + 1, row1);
    EXPECT_EQ(window_get_focus(), e);
    EXPECT_EQ(edit_get_caret(e), 5);
    EXPECT_EQ(edit_get_anchor(e), 5);
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"main 257", "main 352"}));

    // Press and drag selects; a double click selects the word.
    input::press(left + 1, row1);
    input::move(left + 3 * cw, row1);
    input::release(left + 3 * cw, row1);
    EXPECT_EQ(edit_get_anchor(e), 4);
    EXPECT_EQ(edit_get_caret(e), 7);
    input::double_click(left + 4 * cw + 1, 10 + 4 + 1);
    EXPECT_EQ(edit_get_anchor(e), 1);
    EXPECT_EQ(edit_get_caret(e), 3);
}

TEST_F(EditTest, RunsColourTextOnlyWhileEnabledWithoutTextColour) {
    const COLOR red = 0x7F0000, blue = 0x00007F;
    WINDOW* e = field("abcd", EDIT_MULTILINE, 200, 60);
    edit_add_run(e, 0, red);
    edit_add_run(e, 2, blue);
    auto colours = [&] {
        renderer->clear();
        window_invalidate(e);
        frame(0, 1);
        std::vector<COLOR> out;
        for (const DrawCall& c : renderer->of("glyph"))
            out.push_back(c.colour);
        return out;
    };
    EXPECT_EQ(colours(), (std::vector<COLOR>{red, red, blue, blue}));
    window_set_text_colour(e, 0x101010);
    EXPECT_EQ(colours(), (std::vector<COLOR>(4, 0x101010)));
    window_set_text_colour(e, 0);
    window_enable(e, 0);
    EXPECT_EQ(colours(), (std::vector<COLOR>(4, EDIT_DISABLED_TEXT)));
    edit_clear_runs(e);
    window_enable(e, 1);
    EXPECT_EQ(colours(), (std::vector<COLOR>(4, 0)));
}

// A class sharing EDIT's tag ('_WED', as KEYREC does) is not an EDIT.
intptr_t other_proc(WINDOW*, int message, intptr_t, intptr_t, intptr_t) { return message == MSG_CREATE; }

TEST_F(EditTest, SharedTagIsNotEnough) {
    static WindowClass other;
    window_class_init(&other, "NOTANEDIT", nullptr, nullptr, other_proc, nullptr);
    window_register_class(&other, TAG_EDIT);
    WINDOW* w = child(main, 0, 0, 50, 20, 1, "NOTANEDIT");
    ASSERT_TRUE(window_is_class(w, TAG_EDIT));
    EXPECT_EQ(edit_of(w), nullptr);
    EXPECT_EQ(edit_add_run(w, 0, 1), 0);
    EXPECT_EQ(edit_set_selection(w, 1, 1), 0);
    EXPECT_EQ(edit_set_max_length(w, 3), nullptr);
    EXPECT_EQ(edit_set_number(w, 3), 0);
    EXPECT_EQ(edit_proc(w, MSG_KEYDOWN, 'A', 0, 0), 0);
    edit_insert_text(w, "x");
    EXPECT_STREQ(window_get_text(w)->c_str(), "");
}

TEST_F(EditTest, InsertTextAndSetNumber) {
    WINDOW* e = field("abc", EDIT_READ_ONLY);
    edit_set_selection(e, 1, 2);
    edit_insert_text(e, "XYZ");  // also on a read-only field
    EXPECT_EQ(text_of(e), "aXYZc");
    EXPECT_EQ(edit_get_caret(e), 4);
    EXPECT_EQ(edit_set_number(e, -42), 1);
    EXPECT_EQ(text_of(e), "-42");
    EXPECT_EQ(edit_get_caret(e), 0);
    EXPECT_STREQ(window_get_text(e)->c_str(), "-42");
    // Lengths beyond the buffer are cut to it.
    EXPECT_EQ(edit_of(edit_set_max_length(e, 100000))->max_length, EDIT_TEXT_CAPACITY);
    EXPECT_EQ(edit_of(edit_set_max_length(e, 0))->max_length, 1);
}

}  // namespace
