// Korvo Editor on the X display, driven by real pointer input injected
// through XTest: what a press picks in the PROJECT tree, what a double-click
// on the Palette makes, and where a Container's edge ends and its inside
// begins. The test link only tells where things are and what the program
// holds. Each test runs on the bare display and under openbox when it is
// installed.
#include <cstdio>
#include <string>
#include <vector>

// Last: Xlib's macros clash with the headers before it.
#include "e2e/x_desktop.h"

namespace {

class EditorPointerX11 : public EditorOnX11 {
protected:
    // A drag of the left button from one screen point by (dx, dy), moved
    // there in a few steps as a hand moves, once the presses before it have
    // gone on (a window manager may hold them, and the moves meanwhile).
    void drag(int x, int y, int dx, int dy) {
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        hand_.move(x, y);
        hand_.button(true);
        for (int step = 1; step <= 4; step++)
            hand_.move(x + dx * step / 4, y + dy * step / 4);
        hand_.button(false);
    }
    // The one control of that class and text in a "controls" answer.
    static bool control(const std::string& answer, const Control& like, Control* out) {
        for (const Control& c : parse_controls(answer))
            if (c.klass == like.klass && c.text == like.text) {
                *out = c;
                return true;
            }
        return false;
    }
};

// At 2x, after an open (the page selected in the tree), a click just left
// of Ch1's icon in the PROJECT tree, on its arrow's slot, picks Ch1: Delete
// then deletes Ch1 alone and leaves the page with the other faders.
TEST_P(EditorPointerX11, AClickOnATreeRowsArrowPicksTheRowForDelete) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml", "", 2));
    ASSERT_NE(editor_->ask("find Fader Ch2"), "none");
    const std::string row = editor_->await_window("tree_row Ch1");
    int x = 0, y = 0, left = 0;
    ASSERT_EQ(std::sscanf(row.c_str(), "%d %d %d", &x, &y, &left), 3) << row;
    hand_.click((left + 14) * scale_, y * scale_);
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_Delete);
    ASSERT_EQ(editor_->await("find Fader Ch1", [](const std::string& a) { return a == "none"; }), "none")
        << "Delete deleted nothing";
    EXPECT_NE(editor_->ask("find Fader Ch2"), "none") << "Delete took the page, not the row clicked";
}

// At 2x, a double-click on a Palette cell shown in part (its first click
// scrolls the cell into view, from under the pointer) makes that kind.
TEST_P(EditorPointerX11, ADoubleClickOnAPaletteCellShownInPartMakesItsKind) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml", "", 2));
    ASSERT_NE(editor_->await_window("palette"), "none");
    const std::string cut = split(editor_->ask("palette cut"))[0];
    int x = 0, y = 0, used = 0;
    ASSERT_EQ(std::sscanf(cut.c_str(), "%d %d %n", &x, &y, &used), 2)
        << "no Palette cell is shown in part: " << editor_->ask("palette");
    const std::string kind = cut.substr(size_t(used));
    const std::vector<Control> before = controls();
    hand_.double_click(x * scale_, y * scale_);
    const std::vector<Control> after = await_controls(before.size() + 1);
    const Control* made_one = made(before, after);
    ASSERT_NE(made_one, nullptr) << "the double-click on " << kind << " made nothing";
    EXPECT_EQ(made_one->klass, kind);
    bool moved = false;
    for (const std::string& cell : split(editor_->ask("palette"))) {
        int cx = 0, cy = 0;
        moved |= std::sscanf(cell.c_str(), "%d %d %n", &cx, &cy, &used) == 2 && cell.substr(size_t(used)) == kind &&
                 (cx != x || cy != y);
    }
    EXPECT_TRUE(moved) << "the first click did not scroll the cell into view";
}

// A Container not selected: a drag that starts right inside its frame
// draws a band and moves nothing; one that starts on the frame moves it.
TEST_P(EditorPointerX11, AContainersFrameMovesItAndInsideItBands) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    const std::vector<Control> before = controls();
    ASSERT_TRUE(make_from_palette("Container")) << editor_->ask("palette");
    const std::vector<Control> after = controls();
    const Control* box_made = made(before, after);
    ASSERT_NE(box_made, nullptr);
    const Control box = *box_made;
    int bx = 0, by = 0, bw = 0, bh = 0;
    ASSERT_EQ(
        std::sscanf(editor_->ask("find " + box.klass + " " + box.text).c_str(), "%d %d %d %d", &bx, &by, &bw, &bh), 4);
    const int frame = (box.width - box.client_width) / 2;
    ASSERT_GT(frame, 0) << "the Container shows no frame";
    // Clear of the handles a selected Container would have there.
    const int y = by + bh / 4;
    // A spot of the empty page right of the Container: a click there
    // leaves the Container not selected.
    const int page_x = bx + bw + 40, page_y = by + bh / 2;
    hand_.click(page_x, page_y);
    ASSERT_NO_FATAL_FAILURE(drag(bx + frame + 3, y, 50, 30));
    hand_.click(page_x, page_y);
    hand_.hold(XK_Control_L, true);  // no snapping
    ASSERT_NO_FATAL_FAILURE(drag(bx + 3, y, 70, 20));
    hand_.hold(XK_Control_L, false);
    Control now;
    const std::string moved = editor_->await(
        "controls", [&](const std::string& a) { return !control(a, box, &now) || now.x != box.x || now.y != box.y; });
    ASSERT_TRUE(control(moved, box, &now)) << moved;
    EXPECT_EQ(std::make_pair(now.x, now.y), std::make_pair(box.x + 70, box.y + 20))
        << "from " << box.x << "," << box.y << ": a drag inside the frame moved the Container";
}

INSTANTIATE_TEST_SUITE_P(Desktop, EditorPointerX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "no_window_manager";
                         });

}  // namespace
