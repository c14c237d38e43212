// Korvo Editor on the X display, driven by real input injected through
// XTest as a user's mouse and keyboard would give it: an open combo list,
// the keyboard focus around pop-ups and dialogs, a name typed into the Save
// dialog, controls made from the Palette and a paste. The test link only
// tells where things are and what the program holds. Each test runs on the
// bare display (no window manager: nothing but the program gives the focus
// back) and under openbox, a click-to-focus window manager, when it is
// installed.
#include <string>
#include <vector>

#include "e2e/x_desktop.h"

namespace {

class EditorPopupsX11 : public EditorOnX11 {};

// A press on the preview while the list is open closes the list with nothing
// chosen, and the Fader under it does not take the press: the drag that
// follows moves nothing.
TEST_P(EditorPopupsX11, PressOutsideAnOpenComboClosesItAndReachesNothingElse) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    const std::string fader = editor_->ask("find Fader Ch1");
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find Fader Ch1", &x, &y)) << fader;
    const std::string size = editor_->ask("get size");
    ASSERT_TRUE(open_size_combo());
    hand_.move(x, y);
    hand_.button(true);
    EXPECT_EQ(await_tops(1), 1) << "the list stays open";
    for (int step = 1; step <= 4; step++) {
        hand_.move(x + 15 * step, y + 10 * step);
        ASSERT_EQ(editor_->ask("frames 2"), "ok");
    }
    hand_.button(false);
    ASSERT_EQ(editor_->ask("frames 3"), "ok");
    EXPECT_EQ(editor_->ask("find Fader Ch1"), fader);
    EXPECT_EQ(editor_->ask("get size"), size);
    EXPECT_EQ(editor_->title(), "Korvo Editor [mixer.zrml]");
}

// The keyboard reaches the program after a combo list closes and after a
// modal dialog closes: Escape closes the list, Ctrl+O opens the Open Project
// dialog, Escape closes it, and Ctrl+O opens it again.
TEST_P(EditorPopupsX11, KeysWorkAfterAComboListAndADialogClose) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    ASSERT_TRUE(open_size_combo());
    hand_.key(XK_Escape);
    ASSERT_EQ(await_tops(1), 1) << "Escape did not reach the open list";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "after the combo list closed" : "after the dialog closed");
        ASSERT_NO_FATAL_FAILURE(open_and_close_the_open_dialog());
    }
}

// The same after the colour pop-up of a Fader's Properties page: its swatch
// opens it with a click, Escape closes it, and Ctrl+O opens the dialog.
TEST_P(EditorPopupsX11, KeysWorkAfterTheColourPopupCloses) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find Fader Ch1", &x, &y));
    hand_.click(x, y);
    ASSERT_EQ(editor_->await("tab Properties", [](const std::string& a) { return a == "ok"; }), "ok");
    const std::string swatch = editor_->await_window("find RGBCOLOR ");
    ASSERT_TRUE(editor_->centre("find RGBCOLOR ", &x, &y)) << swatch;
    hand_.click(x, y);
    ASSERT_EQ(editor_->await("count RGBCOLOR", [](const std::string& a) { return a == "2"; }), "2")
        << "the pop-up did not open";
    hand_.key(XK_Escape);
    ASSERT_EQ(editor_->await("count RGBCOLOR", [](const std::string& a) { return a == "1"; }), "1")
        << "Escape did not reach the pop-up";
    hand_.key(XK_o, true);
    EXPECT_NE(editor_->await("tops", [](const std::string& a) { return a.find(" | Open Project") != a.npos; })
                  .find("Open Project"),
              std::string::npos);
}

// On an untitled project Ctrl+S opens the Save dialog with the keyboard in
// its Name field, the typed name replaces the stem, and Return saves: the
// file is in the dialog's folder (the home folder for a project never
// saved) and the title names it. The keyboard still reaches the program
// once the dialog has closed.
TEST_P(EditorPopupsX11, SaveAsTakesATypedNameAndReturnSaves) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_s, true);
    ASSERT_NE(editor_->await("tops", [](const std::string& a) { return a.find(" | Save Project") != a.npos; })
                  .find("Save Project"),
              std::string::npos);
    hand_.type("myproj");
    hand_.key(XK_Return);
    EXPECT_EQ(editor_->await_title("Korvo Editor [myproj.zrml]"), "Korvo Editor [myproj.zrml]") << editor_->ask("tops");
    EXPECT_TRUE(std::filesystem::exists(home_.dir.file("myproj.zrml")));
    EXPECT_EQ(await_tops(1), 1) << "the dialog stays open";
    ASSERT_NO_FATAL_FAILURE(open_and_close_the_open_dialog());
}

// A Container made from the Palette and selected with a click, then twenty
// double-clicks down the Palette, kind after kind: no two controls in one
// window start at one place (the later would hide the earlier), none sticks
// out of the window that holds it, and the first goes into the container.
TEST_P(EditorPopupsX11, PaletteDoubleClicksWithAContainerSelectedNeverPileUp) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    std::vector<std::string> kinds;
    for (const std::string& cell : split(editor_->await_window("palette"))) {
        int x = 0, y = 0, used = 0;
        if (std::sscanf(cell.c_str(), "%d %d %n", &x, &y, &used) == 2)
            kinds.push_back(cell.substr(size_t(used)));
    }
    ASSERT_GT(kinds.size(), 1u) << editor_->ask("palette");
    const std::vector<Control> before = controls();
    ASSERT_TRUE(make_from_palette("Container")) << editor_->ask("palette");
    std::vector<Control> now = controls();
    const Control* box = made(before, now);
    ASSERT_NE(box, nullptr);
    const std::string box_class = box->klass, box_text = box->text;
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find " + box_class + " " + box_text, &x, &y));
    hand_.click(x, y);
    for (size_t i = 0; i < 20; i++) {
        const std::string& kind = kinds[i % kinds.size()];
        SCOPED_TRACE(kind);
        ASSERT_TRUE(make_from_palette(kind)) << "no control made";
        if (i == 0) {
            now = controls();
            size_t in_box = 0;
            for (const Control& c : now)
                in_box +=
                    c.holder >= 0 && now[size_t(c.holder)].klass == box_class && now[size_t(c.holder)].text == box_text;
            EXPECT_EQ(in_box, 1u) << "the empty container does not hold the first control made";
        }
    }
    now = controls();
    for (size_t a = 1; a < now.size(); a++) {
        const Control &c = now[a], &holder = now[size_t(c.holder)];
        EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.width <= holder.client_width &&
                    c.y + c.height <= holder.client_height)
            << c.text << " at " << c.x << "," << c.y << " " << c.width << "x" << c.height << " sticks out of "
            << holder.text;
        for (size_t b = a + 1; b < now.size(); b++)
            EXPECT_FALSE(now[b].holder == c.holder && now[b].x == c.x && now[b].y == c.y)
                << c.text << " and " << now[b].text << " at " << c.x << "," << c.y << " in " << holder.text;
    }
}

// Ch1 clicked, Ctrl+C, Ctrl+V: the copy lands 20 right of and below Ch1,
// beside it in the same window.
TEST_P(EditorPopupsX11, TheFirstPasteLandsBesideTheOriginal) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find Fader Ch1", &x, &y));
    const std::vector<Control> before = controls();
    const Control* ch1 = nullptr;
    for (const Control& c : before)
        if (c.klass == "Fader" && c.text == "Ch1")
            ch1 = &c;
    ASSERT_NE(ch1, nullptr) << editor_->ask("controls");
    hand_.click(x, y);
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_c, true);
    hand_.key(XK_v, true);
    const std::vector<Control> after = await_controls(before.size() + 1);
    const Control* copy = made(before, after);
    ASSERT_NE(copy, nullptr) << editor_->ask("controls");
    EXPECT_EQ(copy->klass, "Fader");
    EXPECT_EQ(copy->holder, ch1->holder);
    EXPECT_EQ(std::make_pair(copy->x, copy->y), std::make_pair(ch1->x + 20, ch1->y + 20))
        << copy->text << " against Ch1 at " << ch1->x << "," << ch1->y;
}

INSTANTIATE_TEST_SUITE_P(Desktop, EditorPopupsX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "no_window_manager";
                         });

}  // namespace
