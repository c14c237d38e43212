// RGBCOLOR: HSV conversions, slider and field mapping, the compact swatch
// with its pop-up and colour drag, Escape, the shared palette and the mode
// menu.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/shell/keycode.h"
#include "support/toolkit_harness.h"
#include "toolkit/widgets/menu.h"
#include "toolkit/widgets/rgbcolor.h"

namespace {

// Drives colour pickers with simulated input and checks their colour, the windows they open and
// the notifications their parent gets. Pickers are children of `panel`, whose trace hears
// NOTIFY_COLOUR as a colour changes, NOTIFY_OBJECT_CHANGED when a change is committed and
// NOTIFY_COLOUR_DONE when Escape abandons a drag. Pop-ups and mode menus are children of `main`
// instead. The palette and the last mode are shared between pickers and outlive them, so SetUp and
// TearDown both reset them. Two tests without windows check the HSV conversions.
class RgbColorTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        menu_class_init();
        rgbcolor_class_init();
        rgbcolor_set_palette(nullptr, 0);
        rgbcolor_set_last_mode(RGBCOLOR_MODE_2D);
        main = top(0, 0, 400, 300);
        panel = child(main, 0, 0, 400, 300, 1);
        trace.only({NOTIFY_COLOUR, NOTIFY_OBJECT_CHANGED, NOTIFY_COLOUR_DONE});
        trace.attach(panel, "panel");
    }
    void TearDown() override {
        rgbcolor_set_palette(nullptr, 0);
        rgbcolor_set_last_mode(RGBCOLOR_MODE_2D);
        ToolkitTest::TearDown();
    }
    WINDOW* picker(int x, int y, int w, int h, uint32_t id, int mode, uint32_t style = 0) {
        WINDOW* p = child(panel, x, y, w, h, id, "RGBCOLOR");
        // A helper that returns a value cannot use ASSERT_NE, which needs a void function, so a
        // failed creation is reported here and the code goes on.
        EXPECT_NE(p, nullptr);
        rgbcolor_set_style(p, style);
        // A new picker starts in the last mode used, so the mode is set explicitly.
        rgbcolor_set_mode(p, mode);
        return p;
    }
    // A right-click at (x, y) opens the mode menu: the menu, or null.
    WINDOW* open_mode_menu(int x, int y) {
        input::move(x, y);
        gui_post_event(MSG_SECONDARY_DOWN, x, y);
        gui_post_event(MSG_SECONDARY_UP, x, y);
        WINDOW* menu = nullptr;
        // The menu is not handed back by the picker, so it is searched for among the children of
        // the top-level window. menu_of gives null for windows of other classes.
        for (WINDOW* w = window_get_child(main); w; w = window_get_next_sibling(w))
            if (menu_of(w))
                menu = w;
        return menu;
    }
    // One trace line of a notification to the panel.
    static std::string note(int message, int id, intptr_t p2 = 0) {
        // The second parameter is written in decimal: a colour of 0x7F2030 appears as 8331312.
        return "panel " + MessageTrace::message_name(message) + " " + std::to_string(id) + " " + std::to_string(p2) +
               " 0";
    }
    // Six hex digits make a failed comparison readable as a colour. Even eight digits and the end
    // mark fit the buffer.
    static std::string hex(COLOR c) {
        char b[16];
        std::snprintf(b, sizeof b, "%06X", unsigned(c));
        return b;
    }

    WINDOW* main = nullptr;
    WINDOW* panel = nullptr;
    MessageTrace trace;
};

TEST(RgbColorConversions, HsvToColour) {
    struct Case {
        // A full channel is 0x7F, and fractions are cut off: hue 30 gives green 63.5, stored as
        // 0x3F. Hues outside 0 to 359 wrap, so -60 acts as 300 and 840 as 120.
        float h, s, v;
        COLOR expected;
    } cases[] = {
        {0, 1, 1, 0x7F0000},   {120, 1, 1, 0x007F00},   {240, 1, 1, 0x00007F},       {60, 1, 1, 0x7F7F00},
        {30, 1, 1, 0x7F3F00},  {90, 0.5f, 1, 0x5F7F3F}, {200, 0, 1, 0x7F7F7F},       {300, 1, 0, 0x000000},
        {360, 1, 1, 0x7F0000}, {-60, 1, 1, 0x7F007F},   {720 + 120, 1, 1, 0x007F00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hsv_to_colour(c.h, c.s, c.v), c.expected) << c.h << " " << c.s << " " << c.v;
}

TEST(RgbColorConversions, ColourToHsv) {
    struct Case {
        // The hue is a whole number, cut off: 0x7F3F00 gives 60 * 63 / 127 = 29.76, so 29. A
        // colour made from hue 30 therefore does not come back as 30. Greys have no hue and report
        // 0 for hue and saturation.
        COLOR colour;
        int hue;
        float s, v;
    } cases[] = {
        {0x7F0000, 0, 1, 1},           {0x007F00, 120, 1, 1},
        {0x00007F, 240, 1, 1},         {0x7F007F, 300, 1, 1},
        {0x404040, 0, 0, 64.0f / 127}, {0x000000, 0, 0, 0},
        {0x7F3F00, 29, 1, 1},          {0x3F7F7F, 180, 1 - 63.0f / 127, 1},
    };
    for (const Case& c : cases) {
        // The starting values lie outside the valid ranges, so an output left unwritten fails the
        // comparison.
        int hue = -1;
        float s = -1, v = -1;
        colour_to_hsv(c.colour, &hue, &s, &v);
        EXPECT_EQ(hue, c.hue) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(s, c.s) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(v, c.v) << std::hex << c.colour;
    }
}

// One press on a picker and the colour it must give. The start colour matters because an RGB strip
// changes its own channel and keeps the other two: red to full turns 0x102030 into 0x7F2030.
struct TrackCase {
    const char* name;
    int mode;
    uint32_t style;
    COLOR start;
    int x, y;
    COLOR expected;
};

// The position is (x - 1) / m, held within 0 to 1, so x 0 and x 199 act as the two ends. Hue at x
// 67 is 66 / 197 * 360 = 120.6, taken as 120, pure green; at x 99 it is 179, where blue is 59 / 60
// * 127 = 124.9, stored as 0x7C. Strips lie 20 apart, so y 5, 25 and 45 hit the first, second and
// third.
TEST_F(RgbColorTest, PressingAStripMapsThePosition) {
    // A 200 wide picker: strips map x 1..198 (m 197); with the palette 1..133.
    const TrackCase cases[] = {
        {"rgb red full", RGBCOLOR_MODE_RGB, 0, 0x102030, 198, 5, 0x7F2030},
        {"rgb red beyond the end", RGBCOLOR_MODE_RGB, 0, 0x102030, 199, 5, 0x7F2030},
        {"rgb green middle", RGBCOLOR_MODE_RGB, 0, 0x102030, 100, 25, 0x104030},
        {"rgb blue start", RGBCOLOR_MODE_RGB, 0, 0x102030, 0, 45, 0x102000},
        {"rgb with palette", RGBCOLOR_MODE_RGB, RGBCOLOR_PALETTE, 0x102030, 133, 5, 0x7F2030},
        {"hsv hue a third", RGBCOLOR_MODE_HSV, 0, 0x7F0000, 67, 5, 0x007F00},
        {"hsv value 0 is stored as 0x010101", RGBCOLOR_MODE_HSV, 0, 0x7F0000, 1, 45, 0x010101},
        {"hsv saturation 0", RGBCOLOR_MODE_HSV, 0, 0x7F0000, 1, 25, 0x7F7F7F},
        {"hue end wraps to red", RGBCOLOR_MODE_HUE, 0, 0x00007F, 198, 5, 0x7F0000},
        {"hue middle", RGBCOLOR_MODE_HUE, 0, 0x00007F, 99, 5, 0x007F7C},
        {"grey black", RGBCOLOR_MODE_GREY, 0, 0x102030, 1, 5, 0x010101},
        {"grey white", RGBCOLOR_MODE_GREY, 0, 0x102030, 198, 5, 0x7F7F7F},
        {"2d top is white", RGBCOLOR_MODE_2D, 0, 0x102030, 1, 1, 0x7F7F7F},
        {"2d middle is full", RGBCOLOR_MODE_2D, 0, 0x102030, 1, 25, 0x7C0000},
        {"2d bottom is black", RGBCOLOR_MODE_2D, 0, 0x102030, 1, 48, 0x010101},
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        WINDOW* p = picker(0, 0, 200, 80, 9, c.mode, c.style);
        rgbcolor_set_colour(p, c.start);
        // Cleared after the start colour is set, so the lines compared come from the press and the
        // release alone.
        trace.clear();
        input::press(c.x, c.y);
        // Read while the button is still down: the press applies the colour without waiting for
        // the release.
        EXPECT_EQ(hex(rgbcolor_get_colour(p)), hex(c.expected));
        input::release(c.x, c.y);
        EXPECT_EQ(trace.lines(),
                  (std::vector<std::string>{note(NOTIFY_COLOUR, 9, c.expected), note(NOTIFY_COLOUR, 9, c.expected),
                                            note(NOTIFY_OBJECT_CHANGED, 9)}));
        window_destroy(p);
    }
}

TEST_F(RgbColorTest, EscapeDuringASliderDragRestoresTheColour) {
    WINDOW* p = picker(0, 0, 200, 80, 9, RGBCOLOR_MODE_RGB);
    rgbcolor_set_colour(p, 0x102030);
    input::press(198, 5);
    input::move(100, 6);
    // Forgets the changes made by the press and the move, so what is left is Escape's own doing.
    trace.clear();
    input::key(KEY_ESCAPE);
    EXPECT_EQ(rgbcolor_get_colour(p), COLOR(0x102030));
    // The old colour is announced again, so the parent can follow it back. There is no
    // NOTIFY_OBJECT_CHANGED, since nothing was committed.
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{note(NOTIFY_COLOUR, 9, 0x102030), note(NOTIFY_COLOUR_DONE, 9)}));
    // The button was never released, so Escape itself has to give up the capture.
    EXPECT_FALSE(pointer_is_captured(pointer_get_mouse()));
    // Escape with nothing held just lets the focus go.
    window_set_focus(p);
    trace.clear();
    input::key(KEY_ESCAPE);
    EXPECT_EQ(window_get_focus(), nullptr);
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(RgbColorTest, ClickOnACompactSwatchOpensThePopup) {
    WINDOW* swatch = picker(10, 10, 40, 20, 4, RGBCOLOR_MODE_RGB, RGBCOLOR_COMPACT | RGBCOLOR_PALETTE);
    rgbcolor_set_colour(swatch, 0x102030);
    input::click(20, 20);
    WINDOW* popup = rgbcolor_get_popup(swatch);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(window_get_parent(popup), main);
    WindowRect r;
    window_get_rect(popup, &r);
    // The pop-up lines up with the swatch's left edge and starts at its bottom edge: 10 + 20 = 30.
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 30);
    EXPECT_EQ(r.width, RGBCOLOR_POPUP_WIDTH);
    EXPECT_EQ(r.height, RGBCOLOR_POPUP_HEIGHT);
    // The pop-up takes over the palette style but not the compact one, so it is a full picker and
    // not another swatch.
    EXPECT_EQ(rgbcolor_of(popup)->style, uint32_t(RGBCOLOR_PALETTE));
    EXPECT_EQ(rgbcolor_get_colour(popup), COLOR(0x102030));
    EXPECT_EQ(window_get_focus(), popup);

    // Changes in the pop-up reach the swatch and are reported for it.
    trace.clear();
    input::click(10 + 131, 30 + 5);  // red to the end of the strip (m = 196 - 68)
    EXPECT_EQ(rgbcolor_get_colour(swatch), COLOR(0x7F2030));
    // The id is the swatch's 4, so the parent need not know about the pop-up. The commit is
    // missing here because it waits until the pop-up closes.
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{note(NOTIFY_COLOUR, 4, 0x7F2030), note(NOTIFY_COLOUR, 4, 0x7F2030)}));
    // A press outside closes it and commits; the press and its release reach
    // nothing under it.
    trace.clear();
    trace.only({NOTIFY_COLOUR, NOTIFY_OBJECT_CHANGED, NOTIFY_COLOUR_DONE, MSG_POINTER_DOWN, MSG_POINTER_UP});
    // This window lies under the point pressed next, so a press or release let through would show
    // up in the trace.
    trace.attach(child(panel, 360, 260, 30, 30, 77), "under");
    input::press(375, 275);
    EXPECT_FALSE(window_is_live(popup));
    EXPECT_EQ(rgbcolor_get_popup(swatch), nullptr);
    input::release(375, 275);
    EXPECT_EQ(trace.lines(), std::vector<std::string>{note(NOTIFY_OBJECT_CHANGED, 4)});
    trace.only({NOTIFY_COLOUR, NOTIFY_OBJECT_CHANGED, NOTIFY_COLOUR_DONE});

    // Near the right and bottom edges the pop-up moves inside.
    WINDOW* corner = picker(350, 270, 40, 20, 5, RGBCOLOR_MODE_RGB, RGBCOLOR_COMPACT);
    // Below this swatch the pop-up would start at y 290 in a window 300 high, so it has to move up
    // as well as left.
    input::click(360, 280);
    ASSERT_NE(rgbcolor_get_popup(corner), nullptr);
    window_get_rect(rgbcolor_get_popup(corner), &r);
    EXPECT_EQ(r.x, 400 - RGBCOLOR_POPUP_WIDTH);
    EXPECT_EQ(r.y, 300 - RGBCOLOR_POPUP_HEIGHT);
    // Escape in the pop-up restores the swatch's colour and closes it.
    rgbcolor_set_colour(corner, 0x203040);
    input::click(400 - RGBCOLOR_POPUP_WIDTH + 20, 300 - RGBCOLOR_POPUP_HEIGHT + 5);
    EXPECT_NE(rgbcolor_get_colour(corner), COLOR(0x203040));
    input::key(KEY_ESCAPE);
    // The colour that comes back is 0x203040, set while the pop-up was already open, and not the
    // one the swatch had when it opened.
    EXPECT_EQ(rgbcolor_get_colour(corner), COLOR(0x203040));
    EXPECT_EQ(rgbcolor_get_popup(corner), nullptr);
}

// A swatch's picker opens below it, where its tooltip goes: while the
// picker is open no tooltip of the swatch covers it, wherever the pointer
// comes back to rest; closed, the swatch has its tooltip again.
TEST_F(RgbColorTest, ASwatchsTooltipNeverCoversItsOpenPicker) {
    hint_enable(1);
    WINDOW* swatch = picker(10, 10, 40, 20, 4, RGBCOLOR_MODE_RGB, RGBCOLOR_COMPACT | RGBCOLOR_PALETTE);
    window_set_hint(swatch, "Colour of the object");
    input::click(20, 20);
    WINDOW* popup = rgbcolor_get_popup(swatch);
    ASSERT_NE(popup, nullptr);
    WindowRect p;
    window_get_rect(popup, &p);
    // The pointer leaves and comes back twice, so a tooltip that appears on a later return is
    // caught too.
    for (int i = 0; i < 2; i++) {
        input::move(60, 60);  // over the gradient
        frame(16);
        input::move(20, 20);  // back on the swatch, at rest
        // The same wait brings the tooltip up at the end of this test, so its absence here is not
        // due to too short a wait.
        frame(800);
        WINDOW* tip = window_state().hint_window;
        if (!tip)
            continue;
        WindowRect t;
        // Two rectangles overlap when each starts before the other ends on both axes; edges that
        // merely touch do not count.
        window_get_rect(tip, &t);
        EXPECT_FALSE(t.x < p.x + p.width && p.x < t.x + t.width && t.y < p.y + p.height && p.y < t.y + t.height)
            << "the tooltip covers the picker";
    }
    input::key(KEY_ESCAPE);
    ASSERT_EQ(rgbcolor_get_popup(swatch), nullptr);
    // Rests well away from the swatch first, so that the return counts as a new hover.
    input::move(60, 200);
    frame(1000);
    input::move(20, 20);
    frame(800);
    ASSERT_NE(window_state().hint_window, nullptr);
    EXPECT_STREQ(window_get_text(window_state().hint_window)->c_str(), "Colour of the object");
}

TEST_F(RgbColorTest, PressAndMoveOnACompactSwatchDragsTheColour) {
    WINDOW* swatch = picker(10, 10, 40, 20, 4, RGBCOLOR_MODE_RGB, RGBCOLOR_COMPACT);
    rgbcolor_set_colour(swatch, 0x123456);
    ModalScript script;
    uint32_t type = 0;
    COLOR carried = 0;
    bool active = false;
    // This step runs during the move below that starts the drag, as the checks right after that
    // move show. The carried data hangs on the drag window, so its values are copied out before
    // the drag is ended.
    script.then([&] {
        active = drag_is_active();
        const auto* data = reinterpret_cast<const RgbColourDragData*>(window_get_user(drag_get_window(), 0));
        if (data) {
            type = data->type;
            carried = data->colour;
        }
        drag_end();
        return true;
    });
    input::press(20, 20);
    input::move(60, 60);
    EXPECT_TRUE(active);
    EXPECT_EQ(type, make_tag("colo"));
    EXPECT_EQ(carried, COLOR(0x123456));
    input::release(60, 60);
    // The same press and release without a move would have opened the pop-up.
    EXPECT_EQ(rgbcolor_get_popup(swatch), nullptr) << "a drag opens no pop-up";
}

TEST_F(RgbColorTest, PaletteCellsApplyAndStoreColours) {
    const COLOR start[] = {0x7F0000, 0x007F00};
    rgbcolor_set_palette(start, 2);
    WINDOW* p = picker(0, 0, 200, 80, 9, RGBCOLOR_MODE_RGB, RGBCOLOR_PALETTE);
    rgbcolor_set_colour(p, 0x102030);
    // Cells are 16 apart from x = w - 64.
    input::click(136 + 16 + 2, 2);
    EXPECT_EQ(rgbcolor_get_colour(p), COLOR(0x007F00));
    // The 64 wide square holds four cells in a row, so cell 4 starts the second row. An empty cell
    // leaves the colour alone.
    input::click(136 + 2, 16 + 2);  // cell 4: empty
    EXPECT_EQ(rgbcolor_get_colour(p), COLOR(0x007F00));

    // In a pop-up the preview swatch is dragged onto the palette.
    WINDOW* swatch = picker(10, 100, 40, 20, 4, RGBCOLOR_MODE_RGB, RGBCOLOR_COMPACT | RGBCOLOR_PALETTE);
    rgbcolor_set_colour(swatch, 0x010203);
    input::click(20, 110);
    WINDOW* popup = rgbcolor_get_popup(swatch);
    ASSERT_NE(popup, nullptr);
    int px = window_get_screen_x(popup), py = window_get_screen_y(popup);
    // Left edge of the palette in screen coordinates: the pop-up's right edge less 64.
    int cells = px + RGBCOLOR_POPUP_WIDTH - 64;
    struct Drop {
        int x, y;  // relative to the pop-up's palette corner
        std::vector<COLOR> palette;
    } drops[] = {
        {2, 2, {0x010203, 0x007F00}},                      // onto cell 0: replaced
        {2, 70, {0x010203, 0x007F00}},                     // below the square: nothing
        {70, 2, {0x010203, 0x007F00}},                     // right of the pop-up: nothing
        {2 + 48, 2 + 16, {0x010203, 0x007F00, 0x010203}},  // an empty cell: appended
    };
    // The palette carries over from one drop to the next, so the order of the cases matters. The
    // last drop hits column 3 of row 1, cell 7, yet the colour lands at index 2: it goes to the
    // first free place, leaving no gap.
    for (const Drop& d : drops) {
        input::press(px + 20, py + 65);  // the preview swatch
        input::move(cells + d.x, py + d.y);
        input::release(cells + d.x, py + d.y);
        COLOR out[16];
        int n = rgbcolor_get_palette(out, 16);
        EXPECT_EQ(std::vector<COLOR>(out, out + n), d.palette) << d.x << "," << d.y;
    }
    COLOR one[1];
    // The result is the number of colours copied, limited by the room given: the palette holds
    // three here.
    EXPECT_EQ(rgbcolor_get_palette(one, 1), 1);
    EXPECT_EQ(rgbcolor_get_palette(one, 0), 0);
}

TEST_F(RgbColorTest, EachModePaintsItsPreviewSwatch) {
    const COLOR palette[] = {0x112233};
    rgbcolor_set_palette(palette, 1);
    // The swatch follows the strips: three strips of 20 put it at y 60 and a single one at 20,
    // while the 2D field puts it at 55.
    struct Case {
        int mode;
        int swatch_y;
    } cases[] = {{RGBCOLOR_MODE_RGB, 60},
                 {RGBCOLOR_MODE_HSV, 60},
                 {RGBCOLOR_MODE_HUE, 20},
                 {RGBCOLOR_MODE_GREY, 20},
                 {RGBCOLOR_MODE_2D, 55}};
    for (const Case& c : cases) {
        WINDOW* p = picker(0, 0, 200, 80, 9, c.mode, RGBCOLOR_PALETTE);
        rgbcolor_set_colour(p, 0x2A3B4C);
        renderer->clear();
        frame(0, 1);
        bool swatch = false, cell = false;
        for (const DrawCall& f : renderer->of("fill")) {
            // The swatch is drawn 1 inside its 20 high row, hence height 18; its width is 200 - 65
            // - 2 = 133. Palette cells are 16 apart and 15 wide, which leaves a line between them.
            swatch |= f.colour == 0x2A3B4C && f.x == 1 && f.y == c.swatch_y + 1 && f.w == 200 - 65 - 2 && f.h == 18;
            cell |= f.colour == 0x112233 && f.x == 200 - 64 && f.y == 1 && f.w == 15;
        }
        EXPECT_TRUE(swatch) << "mode " << c.mode;
        EXPECT_TRUE(cell) << "mode " << c.mode;
        window_destroy(p);
    }
}

TEST_F(RgbColorTest, ModeMenuSetsTheModeForLaterPickers) {
    WINDOW* p = picker(0, 0, 200, 80, 9, RGBCOLOR_MODE_RGB);
    rgbcolor_select_mode(p, RGBCOLOR_MODE_HUE);
    EXPECT_EQ(rgbcolor_get_last_mode(), RGBCOLOR_MODE_HUE);
    // The 2D mode is refused here, yet the menu below can set it.
    EXPECT_EQ(rgbcolor_select_mode(p, RGBCOLOR_MODE_2D), 0) << "select takes modes 0..3";
    WINDOW* menu = open_mode_menu(20, 20);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu_get_count(menu), 5);
    int item = menu_of(menu)->item_height;
    // The fifth entry starts after four of equal height, and 2 more lands inside it.
    input::click(25, 20 + 4 * item + 2);  // "2D"
    EXPECT_FALSE(window_is_live(menu));
    EXPECT_EQ(rgbcolor_get_mode(p), RGBCOLOR_MODE_2D);
    EXPECT_EQ(rgbcolor_get_last_mode(), RGBCOLOR_MODE_2D);
    EXPECT_NE(rgbcolor_of(p)->field, nullptr);
    // Made with child() and not picker(), which would set a mode and hide the one taken from the
    // menu's choice.
    WINDOW* later = child(panel, 0, 100, 200, 80, 10, "RGBCOLOR");
    EXPECT_EQ(rgbcolor_get_mode(later), RGBCOLOR_MODE_2D);
}

// The pop-up's mode menu closed by a press outside both gives the pointer
// back to the pop-up: the next press outside closes the pop-up too, and
// neither press reaches the window under them.
TEST_F(RgbColorTest, APopupsMenuClosedOutsideLeavesThePopupClosingOnTheNextPress) {
    WINDOW* swatch = picker(10, 10, 40, 20, 4, RGBCOLOR_MODE_RGB, RGBCOLOR_COMPACT);
    input::click(20, 20);
    WINDOW* popup = rgbcolor_get_popup(swatch);
    ASSERT_NE(popup, nullptr);
    // The point (30, 40) lies inside the pop-up, which starts at (10, 30), so the menu belongs to
    // the pop-up's picker.
    WINDOW* menu = open_mode_menu(30, 40);
    ASSERT_NE(menu, nullptr);
    trace.only({MSG_POINTER_DOWN, MSG_POINTER_UP});
    trace.attach(child(panel, 360, 260, 30, 30, 77), "under");
    input::click(375, 275);
    EXPECT_FALSE(window_is_live(menu));
    EXPECT_EQ(rgbcolor_get_popup(swatch), popup);
    // The pointer rests outside the pop-up, so this holds only because the closing menu handed the
    // mouse back to it.
    EXPECT_EQ(pointer_get_window(pointer_get_mouse()), popup);
    input::click(375, 275);
    EXPECT_EQ(rgbcolor_get_popup(swatch), nullptr);
    // The trace was not cleared in between, so this covers both clicks.
    EXPECT_TRUE(trace.names().empty());
}

}  // namespace
