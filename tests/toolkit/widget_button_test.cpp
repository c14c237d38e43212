// BUTTON's click state machine, images and tints; STATIC's wrapping and
// both labels' engraved look when disabled.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/resource/resource.h"
#include "toolkit/pointer.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/button.h"

namespace {

// Drives BUTTON and STATIC windows with synthetic mouse, touch and key input and checks what comes
// out: click notifications, style bits, image references and recorded draw calls. Tests build a
// top-level window with children; clicks are observed from outside, by a trace attached to the
// parent and filtered to NOTIFY_CLICK. Drawing is checked by giving the text or fill a colour of
// its own, running a frame and counting the renderer's calls in that colour. The renderer's record
// accumulates, so it has to be cleared before a second frame is counted.
class ButtonTest : public WidgetTest {};

// Runs a table of input sequences, with a new parent and button per case, and compares the number
// of clicks the parent received. The button has id 7, so one click reads "main CLICK 7 0 0".
TEST_F(ButtonTest, ClickStateMachine) {
    // The button covers x 10..59, y 10..29 on screen.
    struct Case {
        const char* name;
        uint32_t style;
        bool focus;
        std::function<void()> steps;
        int clicks;
    };
    // Declared outside the table so that the touch cases can store their pointer here by reference
    // and the loop can destroy it after the checks.
    PointerRecord* touch = nullptr;
    const Case cases[] = {
        {"mouse press and release inside", 0, false, [] { input::click(20, 20); }, 1},
        {"moved out before the release", 0, false,
         [] {
             input::press(20, 20);
             input::move(100, 80);
             input::release(100, 80);
         },
         0},
        {"release on the last row inside", 0, false,
         [] {
             input::press(20, 20);
             // The bottom edge is exclusive: top 10 plus height 20 gives 30, so row 29 still
             // clicks and row 30 in the next case does not.
             input::release(20, 29);
         },
         1},
        {"release one row below", 0, false,
         [] {
             input::press(20, 20);
             input::release(20, 30);
         },
         0},
        {"Escape while pressed", 0, true,
         [] {
             input::press(20, 20);
             // The button consumes Escape (result 1) and drops the press, so the release that
             // follows inside the button must not click.
             EXPECT_EQ(input::key(KEY_ESCAPE), 1);
             input::release(20, 20);
         },
         0},
        {"Space down and up", 0, true, [] { input::key(KEY_SPACE); }, 1},
        {"other keys swallowed while Return is held", 0, true,
         [] {
             input::key_down(KEY_RETURN);
             // The same key is sent twice: handled (1) while Return is down, passed on (0) once
             // Return is up.
             EXPECT_EQ(input::key_down('A'), 1);
             input::key_up(KEY_RETURN);
             EXPECT_EQ(input::key_down('A'), 0);
         },
         1},
        {"key pressed during a pointer press clicks on key up", 0, true,
         [] {
             input::press(20, 20);
             input::key_down(KEY_SPACE);
             // Two presses overlap here, yet one click is expected in total. The trace is read
             // after the last step, so it proves the count and not which release sent it.
             input::release(20, 20);
             input::key_up(KEY_SPACE);
         },
         1},
        {"key released while the pointer still presses", 0, true,
         [] {
             input::key_down(KEY_SPACE);
             input::press(20, 20);
             input::key_up(KEY_SPACE);
             input::release(20, 20);
         },
         1},
        {"key up whose down went elsewhere", 0, true, [] { input::key_up(KEY_RETURN); }, 1},
        {"touch clicks on press, not again on release", 0, false,
         [&touch] {
             // The contact is created with the primary button already down, so creation is the
             // press and clearing the buttons is the release.
             touch = pointer_create(20, 20, POINTER_BUTTON_PRIMARY, POINTER_KIND_CONTACT);
             pointer_set_buttons(touch, 0);
         },
         1},
        {"touch with release style clicks on release", BUTTON_DEFAULT | BUTTON_SKIN | BUTTON_TOUCH_ON_RELEASE, false,
         [&touch] {
             touch = pointer_create(20, 20, POINTER_BUTTON_PRIMARY, POINTER_KIND_CONTACT);
             pointer_set_buttons(touch, 0);
         },
         1},
    };
    for (const Case& c : cases) {
        WINDOW* main = top(0, 0, 200, 100);
        WINDOW* button = child(main, 10, 10, 50, 20, 7, "BUTTON", "Go");
        // Zero keeps the style the button was created with. Setting a style replaces the old one,
        // which is why the touch case repeats the default bits beside its own.
        if (c.style)
            button_set_style(button, c.style);
        if (c.focus)
            window_set_focus(button);
        MessageTrace trace;
        trace.only({NOTIFY_CLICK});
        trace.attach(main, "main");
        c.steps();
        // With zero clicks the expected vector is empty, so a stray notification fails the case
        // too.
        EXPECT_EQ(trace.lines(), std::vector<std::string>(size_t(c.clicks), "main CLICK 7 0 0")) << c.name;
        // Cancelled presses must clear their state bits as well, not only those that end in a
        // click.
        EXPECT_EQ(button_get_style(button) & (BUTTON_KEY_PRESSED | BUTTON_POINTER_PRESSED), 0u) << c.name;
        if (touch) {
            pointer_destroy(touch);
            // Reset so that the next case does not destroy the same pointer again.
            touch = nullptr;
        }
        window_set_focus(nullptr);
        window_destroy(main);
        // Parks the pointer outside the 200x100 area, where the next case puts its window, so that
        // no button starts out hovered.
        input::move(300, 300);
    }
}

// The table counts only after the release; here the click is counted while the contact is still
// down.
TEST_F(ButtonTest, TouchWithoutReleaseStyleClicksAtOnce) {
    WINDOW* main = top(0, 0, 200, 100);
    child(main, 10, 10, 50, 20, 7, "BUTTON", "Go");
    MessageTrace trace;
    trace.only({NOTIFY_CLICK});
    trace.attach(main, "main");
    PointerRecord* t = pointer_create(20, 20, POINTER_BUTTON_PRIMARY, POINTER_KIND_CONTACT);
    EXPECT_EQ(trace.lines().size(), 1u);  // before any release
    pointer_destroy(t);
}

TEST_F(ButtonTest, StateIndexAndFocusOnPress) {
    WINDOW* main = top(0, 0, 200, 100);
    WINDOW* b = child(main, 10, 10, 50, 20, 7, "BUTTON", "Go");
    EXPECT_EQ(button_get_style(b), BUTTON_DEFAULT | BUTTON_SKIN);
    EXPECT_EQ(button_state_index(b), BUTTON_NORMAL);
    input::move(20, 20);
    EXPECT_EQ(button_state_index(b), BUTTON_HOVER);
    input::press(20, 20);
    EXPECT_EQ(button_state_index(b), BUTTON_PRESSED);
    EXPECT_EQ(window_get_focus(), nullptr);  // no focus without the style
    // Disabled while the pointer still holds it: the disabled state must win over the pressed one.
    window_enable(b, 0);
    EXPECT_EQ(button_state_index(b), BUTTON_DISABLED);
    window_enable(b, 1);
    input::release(20, 20);
    button_set_style(b, BUTTON_TAKES_FOCUS);
    input::click(20, 20);
    EXPECT_EQ(window_get_focus(), b);
    // Style setters keep the state bits and take 16 bits.
    input::move(21, 20);
    button_set_style(b, 0x12345);
    // The mask leaves out the top byte but keeps bits 16 to 23, so the 0x10000 of the argument
    // would show if it got through.
    EXPECT_EQ(button_get_style(b) & 0x00FFFFFF, 0x2345u);
}

// Missing images are filled in: hovered from normal, pressed from hovered, disabled from normal.
// With only n and h given, the four slots become n, h, h, n.
TEST_F(ButtonTest, ImageAndTintFallbacks) {
    WINDOW* main = top(0, 0, 200, 100);
    WINDOW* w = child(main, 10, 10, 50, 20, 7, "BUTTON", "Go");
    BUTTON* b = button_of(w);
    ResourceRecord* n = resource_get_bitmap("api/edit_corner");
    ResourceRecord* h = resource_get_bitmap("api/button_top");
    // Counted after the test's own two fetches, which are given back at the end, so later
    // differences belong to the button.
    int n_refs = n->refs, h_refs = h->refs;
    struct Case {
        ResourceRecord *normal, *hovered, *pressed, *disabled;
        ResourceRecord* expected[4];
    };
    const Case cases[] = {
        {n, nullptr, nullptr, nullptr, {n, n, n, n}},
        {n, h, nullptr, nullptr, {n, h, h, n}},
        {n, nullptr, h, h, {n, n, h, h}},
    };
    for (const Case& c : cases) {
        button_set_images(w, c.normal, c.hovered, c.pressed, c.disabled);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(b->images[i], c.expected[i]) << i;
    }
    // The last row leaves n in two slots and h in two, and a slot filled by fallback holds a
    // reference too. Had the earlier rows kept theirs, n would be up by 4 + 2 + 2 = 8.
    EXPECT_EQ(n->refs, n_refs + 2);
    EXPECT_EQ(h->refs, h_refs + 2);
    window_destroy(w);
    EXPECT_EQ(n->refs, n_refs);
    EXPECT_EQ(h->refs, h_refs);

    w = child(main, 10, 10, 50, 20, 7, "BUTTON", "Go");
    b = button_of(w);
    EXPECT_EQ(b->colours[1], BUTTON_HIGHLIGHT_TINT);
    // A tint of 0 counts as not given, so the single colour spreads to the other three slots;
    // below, the third slot takes 0x2 from the second.
    button_set_colours(w, 0x123, 0, 0, 0);
    EXPECT_EQ(std::vector<COLOR>(b->colours, b->colours + 4), (std::vector<COLOR>{0x123, 0x123, 0x123, 0x123}));
    button_set_colours(w, 0x1, 0x2, 0, 0x4);
    EXPECT_EQ(std::vector<COLOR>(b->colours, b->colours + 4), (std::vector<COLOR>{0x1, 0x2, 0x2, 0x4}));
    // The parent is not a BUTTON, so the setter refuses it with 0.
    EXPECT_EQ(button_set_colours(main, 1, 1, 1, 1), 0);
    resource_release(n);
    resource_release(h);
}

TEST_F(ButtonTest, DisabledLabelsAreDimmedButLegible) {
    WINDOW* main = top(0, 0, 200, 100);
    WINDOW* b = child(main, 10, 10, 80, 20, 7, "BUTTON", "Go");
    WINDOW* s = child(main, 10, 40, 80, 20, 8, "STATIC", "Hi");
    window_set_text_colour(b, 0x707070);
    window_set_text_colour(s, 0x707070);
    frame(0, 1);
    // Two letters in "Go" and two in "Hi" make four glyphs.
    EXPECT_EQ(glyphs(0x707070).size(), 4u);
    EXPECT_TRUE(glyphs(WIDGET_DISABLED_TEXT).empty());
    window_enable(b, 0);
    window_enable(s, 0);
    renderer->clear();
    frame(0, 1);
    // Disabled: once, in the dimmer grey (no blurring second copy).
    EXPECT_EQ(glyphs(WIDGET_DISABLED_TEXT).size(), 4u);
    EXPECT_EQ(renderer->of("glyph").size(), 4u);
    EXPECT_TRUE(glyphs(0x707070).empty());
}

TEST_F(ButtonTest, StaticWrapsKeepsItsSourceAndStyle) {
    WINDOW* main = top(0, 0, 200, 100);
    WINDOW* s = child(main, 10, 10, 50, 60, 8, "STATIC", "alpha beta gamma");
    std::string shown = window_get_text(s)->c_str();
    // The text passed in has no line break, so one found here was inserted by wrapping at the
    // 50-pixel width.
    EXPECT_NE(shown.find('\n'), std::string::npos);
    EXPECT_EQ(STATIC_BORDER & static_of(s)->style, 0u);
    // A longer text than the window record keeps (64) arrives whole.
    std::string long_text(300, 'x');
    mstring view(long_text.c_str());
    window_set_text(s, view);
    EXPECT_EQ(static_of(s)->source.length, 300);
    // A new font wraps the source again.
    window_set_text(s, mstring("one two three"));
    window_set_font(s, window_get_default_font());
    // The source must come back without inserted breaks, or a later wrap would start from already
    // broken text.
    EXPECT_STREQ(static_of(s)->source.c_str(), "one two three");

    static_set_style(s, 0x10001);
    EXPECT_EQ(static_of(s)->style, 1u);
    dstring out;
    // The pointer travels as an integer, so it is converted to the base class first; no adjustment
    // could happen after that.
    window_send_message(s, MSG_XML_WRITE, reinterpret_cast<intptr_t>(static_cast<string*>(&out)));
    EXPECT_STREQ(out.c_str(), " style=\"1\"");
    static_set_colours(s, 0x111111, 0x222222);
    renderer->clear();
    frame(0, 1);
    auto fills = renderer->fill_colours();
    // Four fills in the second colour fit one per side of a border, and the single fill in the
    // first is the background.
    EXPECT_EQ(std::count(fills.begin(), fills.end(), COLOR(0x222222)), 4);
    EXPECT_EQ(std::count(fills.begin(), fills.end(), COLOR(0x111111)), 1);
    EXPECT_EQ(static_set_colours(main, 0, 0), 0);
}

}  // namespace
