// Korvo Editor on the X display, driven by real input injected through
// XTest as a user's mouse and keyboard would give it: an open combo list,
// the keyboard focus around pop-ups and dialogs, the press that closes a
// menu or the colour pop-up, names typed into the Save and Open dialogs, the
// folder a project opened by its bare name keeps, where Export and Import
// start, the SCRIPT dock's variable, the preview's wheel, controls made from
// the Palette, a paste, and a paste of a large text another program copied.
// The test link only tells where things are and what the program holds. Each
// test runs on the bare display (no window manager: nothing but the program
// gives the focus back) and under openbox, a click-to-focus window manager,
// when it is installed.
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/x_desktop.h"
#include "support/x_clipboard_owner.h"

#include <X11/extensions/Xfixes.h>

namespace {

// The pointer's image as the display shows it now.
struct PointerImage {
    explicit PointerImage(Display* d) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
            pixels.assign(image->pixels, image->pixels + size_t(image->width) * image->height);
            XFree(image);
        }
    }
    bool operator==(const PointerImage& other) const { return pixels == other.pixels; }
    std::vector<unsigned long> pixels;
};

class EditorPopupsX11 : public EditorOnX11 {
protected:
    // Goes on with a press held at (x, y): four steps away, a couple of
    // frames each, and the release, as a user's drag would.
    void drag_on_from(int x, int y) {
        for (int step = 1; step <= 4; step++) {
            hand_.move(x + 15 * step, y + 10 * step);
            ASSERT_EQ(editor_->ask("frames 2"), "ok");
        }
        hand_.button(false);
    }
};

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
    ASSERT_NO_FATAL_FAILURE(drag_on_from(x, y));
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
    EXPECT_TRUE(await_dialog("Open Project"));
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
    ASSERT_TRUE(await_dialog("Save Project"));
    hand_.type("myproj");
    hand_.key(XK_Return);
    EXPECT_EQ(editor_->await_title("Korvo Editor [myproj.zrml]"), "Korvo Editor [myproj.zrml]") << editor_->ask("tops");
    EXPECT_TRUE(std::filesystem::exists(home_.dir.file("myproj.zrml")));
    EXPECT_EQ(await_tops(1), 1) << "the dialog stays open";
    ASSERT_NO_FATAL_FAILURE(open_and_close_the_open_dialog());
}

// A press outside an open right-click menu or an open colour pop-up closes
// it and reaches nothing under it: a press on Ch2 with a drag after it
// moves nothing, and a click on the toolbar's New leaves the project open.
TEST_P(EditorPopupsX11, PressOutsideAMenuOrTheColourPopupClosesItAndReachesNothing) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    int ch1_x = 0, ch1_y = 0, ch2_x = 0, ch2_y = 0, new_x = 0, new_y = 0;
    ASSERT_TRUE(editor_->centre("find Fader Ch1", &ch1_x, &ch1_y));
    ASSERT_TRUE(editor_->centre("id new", &new_x, &new_y));
    // Near Ch2's top: the menu opens down from Ch1's centre, over Ch2's.
    const std::string ch2 = editor_->ask("find Fader Ch2");
    ASSERT_EQ(std::sscanf(ch2.c_str(), "%d %d", &ch2_x, &ch2_y), 2) << ch2;
    ch2_x += 20;
    ch2_y += 20;
    const struct {
        const char* name;
        const char* count;  // how many windows of the pop-up's class there are
        std::string open, closed;
    } popups[] = {{"right-click menu", "count MENU", "1", "0"}, {"colour pop-up", "count RGBCOLOR", "2", "1"}};
    for (const auto& popup : popups) {
        for (bool on_new : {false, true}) {
            SCOPED_TRACE(std::string(popup.name) + (on_new ? ", a click on New" : ", a drag from Ch2"));
            if (popup.count == std::string("count MENU")) {
                hand_.right_click(ch1_x, ch1_y);
            } else {
                hand_.click(ch1_x, ch1_y);
                ASSERT_EQ(editor_->await("tab Properties", [](const std::string& a) { return a == "ok"; }), "ok");
                int x = 0, y = 0;
                editor_->await_window("find RGBCOLOR ");
                ASSERT_TRUE(editor_->centre("find RGBCOLOR ", &x, &y));
                hand_.click(x, y);
            }
            ASSERT_EQ(editor_->await(popup.count, [&](const std::string& a) { return a == popup.open; }), popup.open)
                << "the pop-up did not open";
            if (on_new) {
                hand_.click(new_x, new_y);
            } else {
                hand_.move(ch2_x, ch2_y);
                hand_.button(true);
            }
            EXPECT_EQ(editor_->await(popup.count, [&](const std::string& a) { return a == popup.closed; }),
                      popup.closed)
                << "the pop-up stays open";
            if (!on_new) {
                ASSERT_NO_FATAL_FAILURE(drag_on_from(ch2_x, ch2_y));
            }
            ASSERT_EQ(editor_->ask("frames 3"), "ok");
            EXPECT_EQ(editor_->ask("find Fader Ch2"), ch2);
            EXPECT_EQ(editor_->title(), "Korvo Editor [mixer.zrml]");
            EXPECT_EQ(await_tops(1), 1) << editor_->ask("tops");
        }
    }
}

// In the Save dialog a folder entered from its row, by a click and Return
// or by a double-click, gives the keyboard back to the Name field: the
// typed name replaces the stem (in the entries its letters would jump
// between rows) and Return saves it in that folder.
TEST_P(EditorPopupsX11, SaveKeepsATypedNameAfterAFolderIsEntered) {
    for (bool double_click : {false, true}) {
        SCOPED_TRACE(double_click ? "double-click" : "click and Return");
        const std::string folder = double_click ? "twice" : "once";
        std::filesystem::create_directories(home_.dir.file(folder));
        ASSERT_NO_FATAL_FAILURE(start(""));
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        hand_.key(XK_s, true);
        ASSERT_TRUE(await_dialog("Save Project"));
        int x = 0, y = 0;
        ASSERT_NE(editor_->await_window("row " + folder + "/"), "none");
        ASSERT_TRUE(editor_->centre("row " + folder + "/", &x, &y));
        if (double_click) {
            hand_.double_click(x, y);
        } else {
            hand_.click(x, y);
            ASSERT_NO_FATAL_FAILURE(await_keyboard());
            hand_.key(XK_Return);
        }
        ASSERT_NE(editor_->await_window("text " + home_.dir.file(folder)), "none") << "the folder was not entered";
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        hand_.type("inlist");
        hand_.key(XK_Return);
        EXPECT_EQ(editor_->await_title("Korvo Editor [inlist.zrml]"), "Korvo Editor [inlist.zrml]")
            << editor_->ask("tops");
        EXPECT_TRUE(std::filesystem::exists(home_.dir.file(folder + "/inlist.zrml")));
        EXPECT_FALSE(std::filesystem::exists(home_.dir.file(folder + "/Untitled.zrml")));
        EXPECT_EQ(editor_->terminate(), 0);
        editor_.reset();
    }
}

// A project opened by its bare name in its own folder (the program started
// there) keeps its folder: Save As and Open start in it, and a name typed
// into Save As is saved beside the project, not in the home folder.
TEST_P(EditorPopupsX11, SaveAsAndOpenStartInTheFolderOfAProjectOpenedByItsBareName) {
    const std::string folder = home_.dir.file("projects");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml", folder + "/mixer.zrml");
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml", folder));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_o, true);
    ASSERT_TRUE(await_dialog("Open Project"));
    EXPECT_NE(editor_->await_window("text " + folder), "none") << "the Open dialog starts elsewhere";
    hand_.key(XK_Escape);
    ASSERT_EQ(await_tops(1), 1);
    hand_.key(XK_s, true, true);
    ASSERT_TRUE(await_dialog("Save Project"));
    EXPECT_NE(editor_->await_window("text " + folder), "none") << "the Save dialog starts elsewhere";
    hand_.type("copy");
    hand_.key(XK_Return);
    EXPECT_EQ(editor_->await_title("Korvo Editor [copy.zrml]"), "Korvo Editor [copy.zrml]") << editor_->ask("tops");
    EXPECT_TRUE(std::filesystem::exists(folder + "/copy.zrml"));
    EXPECT_FALSE(std::filesystem::exists(home_.dir.file("copy.zrml")));
}

// The Open dialog takes typed letters into its Name field, in a folder
// whose entries start with most of them: a name not there is said so and
// the dialog stays (in the entries "c" would have jumped to canvas.zrml and
// Return opened it); the name of one there is opened by Return (typed into
// the entries, x, y, the dot, z, r, m and l would have ended on
// loud_mixer.zrml).
TEST_P(EditorPopupsX11, OpenTakesATypedNameAndTellsOneNotThere) {
    const std::string folder = home_.dir.file("projects");
    std::filesystem::create_directories(folder);
    for (const char* example : {"beats.zrml", "canvas.zrml", "mixer.zrml", "xy.zrml"})
        std::filesystem::copy_file(std::string(KORVO_SOURCE_DIR) + "/examples/" + example, folder + "/" + example);
    std::filesystem::copy_file(folder + "/mixer.zrml", folder + "/loud_mixer.zrml");
    ASSERT_NO_FATAL_FAILURE(start("beats.zrml", folder));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_o, true);
    ASSERT_TRUE(await_dialog("Open Project"));
    hand_.type("nosuch");
    hand_.key(XK_Return);
    EXPECT_NE(editor_->await_window("text nosuch: no such file"), "none") << editor_->ask("tops");
    EXPECT_EQ(editor_->title(), "Korvo Editor [beats.zrml]");
    hand_.key(XK_Escape);
    ASSERT_EQ(await_tops(1), 1);
    hand_.key(XK_o, true);
    ASSERT_TRUE(await_dialog("Open Project"));
    hand_.type("xy.zrml");
    hand_.key(XK_Return);
    EXPECT_EQ(editor_->await_title("Korvo Editor [xy.zrml]"), "Korvo Editor [xy.zrml]") << editor_->ask("tops");
    EXPECT_EQ(await_tops(1), 1) << "the dialog stays open";
}

// After "no such file" the keyboard stays in Name with the name selected:
// the next name typed replaces it, and Return opens that one.
TEST_P(EditorPopupsX11, OpenKeepsTheKeyboardInNameAfterANameNotThere) {
    const std::string folder = home_.dir.file("projects");
    std::filesystem::create_directories(folder);
    for (const char* example : {"beats.zrml", "xy.zrml"})
        std::filesystem::copy_file(std::string(KORVO_SOURCE_DIR) + "/examples/" + example, folder + "/" + example);
    ASSERT_NO_FATAL_FAILURE(start("beats.zrml", folder));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_o, true);
    ASSERT_TRUE(await_dialog("Open Project"));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.type("nosuch");
    hand_.key(XK_Return);
    ASSERT_NE(editor_->await_window("text nosuch: no such file"), "none") << editor_->ask("tops");
    hand_.type("xy.zrml");
    hand_.key(XK_Return);
    EXPECT_EQ(editor_->await_title("Korvo Editor [xy.zrml]"), "Korvo Editor [xy.zrml]") << editor_->ask("tops");
    EXPECT_EQ(await_tops(1), 1) << "the dialog stays open";
}

// Before any library was chosen, Export (Ctrl+E, a control selected) and
// Import (Ctrl+I) start in the project's folder, not in the home folder,
// and Export proposes the project's name rather than "Untitled".
TEST_P(EditorPopupsX11, ExportAndImportStartInTheProjectsFolder) {
    const std::string folder = home_.dir.file("projects");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml", folder + "/mixer.zrml");
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml", folder));
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find Fader Ch1", &x, &y));
    hand_.click(x, y);
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_e, true);
    ASSERT_TRUE(await_dialog("Export Selection as Library"));
    EXPECT_NE(editor_->await_window("text " + folder), "none") << "Export starts elsewhere";
    EXPECT_NE(editor_->await_window("text mixer.zrlib"), "none") << "Export proposes another name";
    hand_.key(XK_Escape);
    ASSERT_EQ(await_tops(1), 1);
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_i, true);
    ASSERT_TRUE(await_dialog("Import Module"));
    EXPECT_NE(editor_->await_window("text " + folder), "none") << "Import starts elsewhere";
    hand_.key(XK_Escape);
    ASSERT_EQ(await_tops(1), 1);
}

// A click on the canvas example's Rings selects it and the SCRIPT dock
// shows its first variable: its name before its expression ("cx =" and
// "240", not a bare "=" that says nothing of whose value it is), the field
// beside the name, not under it.
TEST_P(EditorPopupsX11, TheScriptDockNamesTheVariableItShows) {
    ASSERT_NO_FATAL_FAILURE(start("canvas.zrml"));
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find Canvas Rings", &x, &y));
    hand_.click(x, y);
    const std::string label = editor_->await_window("text cx =");
    ASSERT_NE(label, "none") << "the SCRIPT dock does not name cx";
    const std::string field = editor_->await_window("find EDIT 240");
    int lx = 0, ly = 0, lw = 0, lh = 0, fx = 0, fy = 0, fw = 0, fh = 0;
    ASSERT_EQ(std::sscanf(label.c_str(), "%d %d %d %d", &lx, &ly, &lw, &lh), 4);
    ASSERT_EQ(std::sscanf(field.c_str(), "%d %d %d %d", &fx, &fy, &fw, &fh), 4) << "no field of 240";
    EXPECT_GE(fx, lx + lw);
    EXPECT_EQ(fy, ly);
}

// At 2x the mixer's surface does not fit the preview, and the wheel over it
// scrolls a notch as far as a list's: the Display at the bottom of the
// surface comes whole into view after a few notches (at 10 units a notch it
// took 29).
TEST_P(EditorPopupsX11, ThePreviewsWheelScrollsAsFarAsAListsDoes) {
    constexpr int kScale = 2;
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml", "", kScale));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };
    auto box = [](const std::string& answer) {
        Box b;
        std::sscanf(answer.c_str(), "%d %d %d %d", &b.x, &b.y, &b.width, &b.height);
        return b;
    };
    const Box preview = box(editor_->ask("find FRAME KORVO"));
    ASSERT_GT(preview.height, 0);
    const int x = (preview.x + preview.width / 2) * kScale, y = (preview.y + preview.height / 2) * kScale;
    // Clear of the scroll bar along the preview's bottom.
    const int seen_bottom = preview.y + preview.height - 20;
    int notches = 0;
    for (std::string display = editor_->ask("find SurfaceLCD Display");
         box(display).y + box(display).height > seen_bottom && notches < 40; notches++) {
        hand_.wheel(x, y, true);
        const std::string before = display;
        display = editor_->await("find SurfaceLCD Display", [&](const std::string& a) { return a != before; });
        ASSERT_NE(display, before) << "a notch did not scroll the preview";
    }
    EXPECT_LE(notches, 8);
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

// A copy text of over 1 MiB that another program holds, which X programs
// hand over in parts, one transfer at a time: Ctrl+V pastes it, with no
// box, and pastes it again. Held by the test's owner and by xclip itself.
TEST_P(EditorPopupsX11, ALargeTextAnotherProgramCopiedPastes) {
    std::string text = "<WINDOW class=\"Text\" text=\"Big\" x=\"40\" y=\"40\" width=\"80\" height=\"20\"/>\n";
    text.append((size_t(1) << 20) + 1 - text.size(), '\n');
    for (const bool xclip : {false, true}) {
        SCOPED_TRACE(xclip ? "xclip" : "the test's owner");
        ClipboardOwner owner;
        XclipOwner xclip_owner(home_.dir.file("copy.txt"));
        if (xclip && !xclip_owner.installed())
            continue;  // scripts/setup installs it
        ASSERT_TRUE(xclip ? xclip_owner.start(hand_.display(), text) : owner.start(text, 65536))
            << "the other program did not take the clipboard";
        ASSERT_NO_FATAL_FAILURE(start(""));
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        const std::vector<Control> before = controls();
        for (size_t round = 1; round <= 2; round++) {
            hand_.key(XK_v, true);
            const std::vector<Control> after = await_controls(before.size() + round);
            ASSERT_EQ(after.size(), before.size() + round) << editor_->ask("tops");
            EXPECT_EQ(after.back().klass, "Text");
            EXPECT_EQ(await_tops(1), 1) << editor_->ask("tops");
        }
        EXPECT_EQ(editor_->terminate(), 0);
        editor_.reset();
    }
}

// An owner that stops handing its text over after 3 parts: while Ctrl+V
// waits the pointer shows that the program is busy, and once the one bound
// on the whole paste is reached a box says that nothing was pasted.
TEST_P(EditorPopupsX11, AStalledPasteShowsTheBusyPointerAndThenSaysNothingWasPasted) {
    std::string text = "<WINDOW class=\"Text\" text=\"Big\" x=\"40\" y=\"40\" width=\"80\" height=\"20\"/>\n";
    text.append((size_t(1) << 20) - text.size(), '\n');
    OwnerPace stalls;
    stalls.stall_after = 3;
    ClipboardOwner owner;
    ASSERT_TRUE(owner.start(text, stalls)) << "the other program did not take the clipboard";
    env_.emplace_back("KORVO_TEST_CLIPBOARD_MS", "4000");
    ASSERT_NO_FATAL_FAILURE(start(""));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("id new", &x, &y)) << editor_->ask("id new");
    hand_.move(x, y);
    const std::vector<Control> before = controls();
    const PointerImage arrow(hand_.display());
    hand_.key(XK_v, true);
    bool busy = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!busy && std::chrono::steady_clock::now() < end)
        busy = !(PointerImage(hand_.display()) == arrow);
    EXPECT_TRUE(busy) << "the pointer did not change while the paste waited";
    // The box (its words are the editor's tests'): its Ok closes it.
    ASSERT_NE(editor_->await_window("text Error"), "none") << "no box said that nothing was pasted";
    ASSERT_TRUE(editor_->centre("text Ok", &x, &y)) << editor_->ask("text Ok");
    // The pointer comes back as the X server shows it, which on a loaded
    // machine may be a moment after the box.
    bool back = false;
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(back = PointerImage(hand_.display()) == arrow) && std::chrono::steady_clock::now() < ceiling)
        ASSERT_EQ(editor_->ask("frames 1"), "ok");
    EXPECT_TRUE(back) << "the busy pointer stays";
    hand_.click(x, y);
    EXPECT_EQ(editor_->await("text Error", [](const std::string& a) { return a == "none"; }), "none");
    EXPECT_EQ(controls().size(), before.size());
}

INSTANTIATE_TEST_SUITE_P(Desktop, EditorPopupsX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "no_window_manager";
                         });

}  // namespace
