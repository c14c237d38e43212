// Widget registration, the memory reserve and the message box.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/font/font.h"
#include "platform/shell/native_window.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/frame.h"

namespace {

// Checks class registration, image loading, telling classes with one tag apart, and the message
// box. A message box runs its own loop and returns its answer at the end, so a test cannot look at
// it from the outside. run_box therefore queues steps on a ModalScript first and then calls
// message_box: the first step copies the box's look into a BoxLook, and the later ones send the
// input that ends it. The copied values are compared after the box has gone.
class MessageBoxTest : public WidgetTest {};

// ---- registration -----------------------------------------------------------

std::vector<std::string> g_init_order;
void init_a() { g_init_order.push_back("A"); }
void init_b() { g_init_order.push_back("B"); }
// Objects in one source file are constructed in the order they are defined, so A is added before
// B; the test below expects that order.
WidgetClassRegistration g_reg_a("ZZ_LATE_A", init_a);
WidgetClassRegistration g_reg_b("ZZ_LATE_B", init_b);

TEST_F(MessageBoxTest, RegistrationMakesTheClassesAndTheReserve) {
    for (const char* name : {"FRAME", "STATIC", "BUTTON", "CHECKBOX"})
        EXPECT_NE(window_find_class(name), nullptr) << name;
    EXPECT_EQ(window_find_class("FRAME")->flags, TAG_FRAME);
    EXPECT_EQ(window_find_class("CHECKBOX")->flags, TAG_CHECKBOX);
    EXPECT_NE(gui_memory_reserve(), nullptr);
    // Registrations outside the fixed slots run after them, in order of addition.
    g_init_order.clear();
    // The list was emptied just before, so it holds what this one call ran, and a second
    // registration of the same classes is accepted.
    gui_register_widget_classes();
    EXPECT_EQ(g_init_order, (std::vector<std::string>{"A", "B"}));
    // The lookup ignores case: the name was registered as ZZ_LATE_B.
    EXPECT_EQ(widget_class_init_of("zz_late_b"), init_b);
    EXPECT_EQ(widget_class_init_of("NOPE"), nullptr);
}

TEST_F(MessageBoxTest, MissingImageKeepsNothing) {
    const char* names[] = {"api/edit_corner", "api/no_such_image"};
    // Address 1 is a marker that is never followed. Finding null afterwards proves the call wrote
    // both slots, including the one for the name before the missing image.
    ResourceRecord* out[2] = {reinterpret_cast<ResourceRecord*>(1), reinterpret_cast<ResourceRecord*>(1)};
    EXPECT_FALSE(widget_load_images(names, 2, out));
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
}

// A class sharing CHECKBOX's tag: a tag test accepts its windows, the
// check-box operations must not.
WindowClass g_twin;
TEST_F(MessageBoxTest, SharedTagIsToldApartByClass) {
    // The factory makes a plain CONTROLWINDOW, so a check-box operation going by the tag alone
    // would take this object for something it is not. The class object has static storage because
    // it stays registered when the test ends.
    window_class_init(&g_twin, "TWINCB", window_factory_of<CONTROLWINDOW>, nullptr, nullptr, nullptr);
    window_register_class(&g_twin, TAG_CHECKBOX);
    WINDOW* main = top(0, 0, 200, 100);
    WINDOW* twin = child(main, 0, 0, 50, 20, 1, "TWINCB");
    WINDOW* box = child(main, 0, 30, 50, 20, 2, "CHECKBOX");
    ASSERT_TRUE(twin && box);
    EXPECT_TRUE(window_is_class(twin, TAG_CHECKBOX));
    // A return of 0 means the call was refused.
    EXPECT_EQ(checkbox_set_checked(twin, 1), 0);
    EXPECT_EQ(checkbox_is_checked(twin), 0);
    EXPECT_EQ(checkbox_set_style(twin, 0), 0);
    EXPECT_EQ(checkbox_of(twin), nullptr);
    EXPECT_NE(checkbox_of(box), nullptr);
    // Other classes' entry points refuse too.
    EXPECT_EQ(frame_set_style(box, 1), 0);
    EXPECT_EQ(button_set_style(box, 1), 0);
    window_destroy(twin);
}

// ---- message box --------------------------------------------------------------

struct BoxLook {
    int frame_w = 0, frame_h = 0, label_h = 0;
    std::string title, text;
    std::vector<std::string> buttons;  // "label@x,y"
    // Starts as true, so a false found later shows that the recording step ran and saw the reserve
    // given up.
    bool reserve_held = true;
};

// Runs a box; the first turn records what it looks like, then `keys` are
// posted one per turn.
int run_box(const char* title, const char* text, int flags, std::vector<std::function<void()>> turns,
            BoxLook* look = nullptr) {
    // The steps have to be in place before message_box is called, because that call does not
    // return until the box has ended.
    ModalScript script(50);
    script.then([look] {
        WINDOW* f = window_get_modal();
        // The step is queued even when no look is wanted, so the caller's turns start at the
        // second step in either case.
        if (look && f) {
            look->frame_w = window_get_width(f);
            look->frame_h = window_get_height(f);
            look->title = message_box_title.c_str();
            look->reserve_held = gui_memory_reserve() != nullptr;
            // Buttons are listed in child order, which the layout test expects to be left to
            // right. Their positions are relative to the frame, not to the screen.
            for (WINDOW* c = window_get_child(f); c; c = window_get_next_sibling(c)) {
                if (window_is_class(c, TAG_STATIC)) {
                    look->label_h = window_get_height(c);
                    look->text = window_get_text(c)->c_str();
                } else if (window_is_class(c, TAG_BUTTON)) {
                    look->buttons.push_back(std::string(window_get_text(c)->c_str()) + "@" +
                                            std::to_string(window_get_x(c)) + "," + std::to_string(window_get_y(c)));
                }
            }
        }
        return true;
    });
    for (auto& t : turns)
        script.then([t] {
            t();
            return true;
        });
    return message_box(title, text, flags, nullptr);
}

TEST_F(MessageBoxTest, LayoutOfButtonsAndText) {
    BoxLook look;
    EXPECT_EQ(run_box("Question", "Hi", MB_YES | MB_NO | MB_CANCEL, {[] { input::key(KEY_ESCAPE); }}, &look),
              MB_CANCEL);
    // Three buttons: 3 * 80 - 20 = 220 wide, wider than the text.
    EXPECT_EQ(look.frame_w, 240);
    EXPECT_EQ(look.frame_h, look.label_h + 90);
    int y = look.label_h + 35;
    std::string ys = std::to_string(y);
    // Buttons are 60 wide with gaps of 20, so they start 80 apart: 10, 90, 170. The last ends at
    // 230, which leaves a margin of 10 in the 240 wide frame.
    EXPECT_EQ(look.buttons, (std::vector<std::string>{"Yes@10," + ys, "No@90," + ys, "Cancel@170," + ys}));
    EXPECT_EQ(look.title, "Question");
    EXPECT_EQ(look.text, "Hi");
    // The reserve is given up while the box is open and is there again once message_box has
    // returned.
    EXPECT_FALSE(look.reserve_held);
    EXPECT_NE(gui_memory_reserve(), nullptr);
    EXPECT_EQ(window_get_modal(), nullptr);
}

TEST_F(MessageBoxTest, LongTextWrapsAndLongTitleIsCut) {
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "word ";
    std::string title(300, 't');
    BoxLook look;
    run_box(title.c_str(), text.c_str(), 0, {[] { input::key(KEY_RETURN); }}, &look);
    EXPECT_EQ(look.title.size(), 255u);
    // The source text has no line break, so one found here was put in by the wrapping.
    EXPECT_NE(look.text.find('\n'), std::string::npos);
    EXPECT_LE(look.frame_w, 370);
    EXPECT_GE(look.frame_w, 80);  // one button: 60 + 20
    EXPECT_EQ(look.buttons.size(), 1u);

    BoxLook empty;
    run_box(nullptr, nullptr, 0, {[] { input::key(KEY_RETURN); }}, &empty);
    // A null title becomes "Message", while a null text stays empty.
    EXPECT_EQ(empty.title, "Message");
    EXPECT_EQ(empty.text, "");
}

// A word wider than the box, such as the path of a damaged project whose
// kept copy the box names, goes on over lines (at its folders where it can)
// and is read whole, at either density; blanks still wrap as before.
TEST_F(MessageBoxTest, ALongPathGoesOnOverLinesWhole) {
    const std::string path =
        "/home/someone/projects-of-the-summer-tour/rehearsal-room-b/second-week/monday/"
        "a-rather-long-name-for-the-mixer-project-without-any-break-in-it-at-all.zrml";
    // The path comes twice, once with ".bad" added, and the text has line breaks of its own, so
    // the wrapping has to cope with long words and given breaks together.
    const std::string text = "'" + path +
                             "' could be read only in part: The text ends inside a tag at line 48, column 1.\n\n"
                             "Open the part that could be read? The file is not replaced: the first save keeps it "
                             "beside the new one as '" +
                             path + ".bad'.";
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        display_set_dpi_scale(scale);
        BoxLook look;
        run_box("Korvo Editor", text.c_str(), MB_YES | MB_NO, {[] { input::key('N'); }}, &look);
        // Neither the ellipsis nor the hidden mark may appear: both would mean that part of the
        // text was left out.
        EXPECT_EQ(look.text.find(char(TEXT_ELLIPSIS)), std::string::npos) << look.text;
        EXPECT_EQ(look.text.find(char(TEXT_HIDDEN)), std::string::npos) << look.text;
        EXPECT_LE(look.frame_w, 370);
        // Line breaks stand for blanks or were put into the words; the
        // path has no blanks.
        std::string joined, want;
        // Drops blanks and line breaks from both strings before comparing. "a b" and "a\nb" both
        // become "ab", so the place of a break does not matter, but a lost, doubled or swapped
        // character does.
        for (char c : look.text)
            if (c != '\n' && c != ' ')
                joined += c;
        for (char c : text)
            if (c != '\n' && c != ' ')
                want += c;
        EXPECT_EQ(joined, want);
        // The path breaks after a folder's slash, not in the middle of a name.
        EXPECT_NE(look.text.find("/monday/\n"), std::string::npos) << look.text;
    }
    // The scale is global state, so it has to go back to 1 for the tests that follow.
    display_set_dpi_scale(1.0f);
}

TEST_F(MessageBoxTest, KeysAndResults) {
    struct Case {
        const char* name;
        int flags;
        std::vector<int> keys;
        bool control;
        int expected;
    };
    // In each list the keys before the last must leave the box open, and the last one ends it. For
    // {'Q', Space, 'O'} the first two are ignored and O gives MB_OK.
    const Case cases[] = {
        {"flags 0 is Ok, Return presses it", 0, {KEY_RETURN}, false, MB_OK},
        {"Y answers Yes", MB_YES | MB_NO, {'Y'}, false, MB_YES},
        {"N answers No", MB_YES | MB_NO, {'N'}, false, MB_NO},
        {"Return without an Ok button does nothing", MB_YES | MB_NO, {KEY_RETURN, 'N'}, false, MB_NO},
        {"Control+Y and Control+N are ignored", MB_YES | MB_NO, {'Y', 'N', KEY_ESCAPE}, true, MB_CANCEL},
        {"Escape without Cancel still ends with 2", MB_OK, {KEY_ESCAPE}, false, MB_CANCEL},
        {"Escape presses Cancel", MB_OK | MB_CANCEL, {KEY_ESCAPE}, false, MB_CANCEL},
        {"a mapped key ends the box even without its button", MB_OK, {'R'}, false, MB_RETRY},
        {"I answers Ignore", MB_RETRY | MB_IGNORE, {'I'}, false, MB_IGNORE},
        {"other keys are ignored", MB_OK, {'Q', KEY_SPACE, 'O'}, false, MB_OK},
    };
    for (const Case& c : cases) {
        std::vector<std::function<void()>> turns;
        for (int k : c.keys)
            turns.push_back([k, &c] {
                // The held keys last for this one turn. Both branches name their type because a
                // bare braced list has none for the conditional operator to use.
                HeldKeys held(c.control ? std::initializer_list<int>{KEY_CONTROL} : std::initializer_list<int>{});
                input::key(k);
            });
        EXPECT_EQ(run_box("T", "x", c.flags, turns), c.expected) << c.name;
    }
}

TEST_F(MessageBoxTest, AutoRepeatIsIgnoredAndButtonsClick) {
    // A key already down (auto-repeat) does nothing.
    std::vector<std::function<void()>> turns = {[] {
                                                    // Y already counts as held when its key-down
                                                    // arrives, which makes it a repeat. Were it obeyed,
                                                    // the result would be MB_YES and not MB_CANCEL.
                                                    HeldKeys held({'Y'});
                                                    input::key_down('Y');
                                                },
                                                [] { input::key(KEY_ESCAPE); }};
    EXPECT_EQ(run_box("T", "x", MB_YES | MB_NO, turns), MB_CANCEL);

    // Clicking the No button with the mouse.
    int result = run_box("T", "x", MB_YES | MB_NO, {[] {
                             WINDOW* f = window_get_modal();
                             // The button's child id is its MB_ flag. The lookup has to happen
                             // inside the turn, as the button exists only while the box is open.
                             WINDOW* no = window_get_child(f, MB_NO);
                             int x = window_get_screen_x(no) + 5, y = window_get_screen_y(no) + 5;
                             input::click(x, y);
                         }});
    EXPECT_EQ(result, MB_NO);
}

TEST_F(MessageBoxTest, LoopEndingWithoutButtonAnswersZeroAndHookAnswers) {
    // The loop ends (the program quits) before any button.
    ModalScript script(3);
    script.idle(2);
    // No button was pressed, so the answer is 0 and not the flag of the one button shown.
    EXPECT_EQ(message_box("T", "x", MB_OK, nullptr), 0);

    ScriptedAnswers answers;
    // From here the answer comes from this object, which also records what would have been shown;
    // `second` is the text.
    answers.message_box(MB_NO);
    mstring text("body");
    EXPECT_EQ(message_box_str("Title", &text, MB_YES | MB_NO, nullptr), MB_NO);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].second, "body");
}

}  // namespace
