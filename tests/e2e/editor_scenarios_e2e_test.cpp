// Korvo Editor as a user meets it, driven through its test link: a project
// given on the command line, edits and undo, saves compared byte for byte, a
// second start handing its file to the first, quitting with and without
// unsaved changes; files that are not a whole project.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "e2e/editor_process.h"
#include "support/big_project.h"
#include "support/file_bytes.h"

namespace {

constexpr int kControl = 2, kLeft = 264, kRight = 266;

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

std::string key(int code, const char* mods = "") { return "key " + std::to_string(code) + " " + mods; }

// The mixer example: nothing in it moves by itself, so two saves of the same
// state are the same bytes.
class EditorScenarios : public ::testing::Test {
protected:
    void SetUp() override {
        project = home.dir.file("mixer.zrml");
        std::filesystem::copy_file(std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml", project);
    }
    // Clicks the control of that class and name in the preview (edit mode
    // selects it).
    void click_control(EditorProcess& editor, const char* cls, const char* name) {
        int x = 0, y = 0;
        ASSERT_TRUE(editor.centre(std::string("find ") + cls + " " + name, &x, &y)) << name;
        editor.ask("click " + at(x, y));
    }
    EditorHome home;
    std::string project;
};

// Open, save, change a Fader's property through its page, undo, redo, undo,
// save: the same bytes as the first save; edit and save, open that again and
// save: identical.
TEST_F(EditorScenarios, EditUndoSaveRedoReopen) {
    EditorProcess editor(home, {project});
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    EXPECT_EQ(editor.title(), "Korvo Editor [mixer.zrml]");
    EXPECT_EQ(editor.native_title(), "Korvo Editor [mixer.zrml]");
    editor.ask(key('S', "c"));
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    const std::string saved = read_bytes(project);

    // The Fader's Capture box on its Behavior page (OBJECTS opens on
    // Properties).
    click_control(editor, "Fader", "Ch1");
    ASSERT_EQ(editor.ask("tab Behavior"), "ok");
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    int cx, cy;
    ASSERT_TRUE(editor.centre("id qcap", &cx, &cy));
    editor.ask("click " + at(cx - 30, cy));
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(editor.title(), "Korvo Editor [mixer.zrml *]");
    // The desktop's title bar says the same, star and all, at every change.
    EXPECT_EQ(editor.native_title(), "Korvo Editor [mixer.zrml *]");
    editor.ask(key('Z', "c"));
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(editor.title(), "Korvo Editor [mixer.zrml]");
    EXPECT_EQ(editor.native_title(), "Korvo Editor [mixer.zrml]");
    editor.ask(key('Y', "c"));
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(editor.title(), "Korvo Editor [mixer.zrml *]");
    EXPECT_EQ(editor.native_title(), "Korvo Editor [mixer.zrml *]");
    editor.ask(key('Z', "c"));
    editor.ask(key('S', "c"));
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(first_difference(read_bytes(project), saved), "");

    // A save discards the redo list, so the move is made again.
    click_control(editor, "Fader", "Ch1");
    editor.ask(key(kRight));
    editor.ask(key('S', "c"));
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    const std::string moved = read_bytes(project);
    EXPECT_NE(first_difference(moved, saved), "");
    EXPECT_EQ(editor.terminate(), 0);

    EditorProcess again(home, {project});
    ASSERT_TRUE(again.linked());
    ASSERT_EQ(again.ask("frames 2"), "ok");
    again.ask(key('S', "c"));
    ASSERT_EQ(again.ask("frames 1"), "ok");
    EXPECT_EQ(first_difference(read_bytes(project), moved), "");
    EXPECT_EQ(again.terminate(), 0);
}

// 101 edits, then 100 undos: the history keeps its last 100, so one edit
// stays and the title keeps its star; Duplicate adds a copy that one undo
// takes away.
TEST_F(EditorScenarios, ManyEditsAndUndos) {
    EditorProcess editor(home, {project});
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    int x, y;
    ASSERT_TRUE(editor.centre("find Knob Pan1", &x, &y));
    editor.ask("click " + at(x, y));
    for (int i = 0; i < 101; i++)
        editor.ask(key(i % 2 ? kLeft : kRight));
    for (int i = 0; i < 100; i++)
        editor.ask(key('Z', "c"));
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(editor.title(), "Korvo Editor [mixer.zrml *]");
    int x2, y2;
    ASSERT_TRUE(editor.centre("find Knob Pan1", &x2, &y2));
    EXPECT_EQ(x2, x + 1);  // the first move is beyond the history's reach

    // Duplicate makes a second knob at the same size; one undo takes it away.
    const std::string knobs = editor.ask("count Knob");
    editor.ask("menu dupl");
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(std::stoi(editor.ask("count Knob")), std::stoi(knobs) + 1);
    editor.ask(key('Z', "c"));
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(editor.ask("count Knob"), knobs);
    EXPECT_EQ(editor.terminate(), 0);
}

// Make tabbed gives a container a tab holding its controls; undo gives back
// its size and its children where they were.
TEST_F(EditorScenarios, MakeTabbedAndUndo) {
    const std::string boxed = home.dir.file("boxed.zrml");
    std::ofstream(boxed) << "<ZRML><PROJECT version=\"5400\" width=\"1024\" height=\"724\"/>"
                            "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\"><WINDOW class=\"Container\" text=\"Box\" "
                            "x=\"20\" y=\"20\" width=\"300\" height=\"240\"><WINDOW class=\"Fader\" text=\"In\" "
                            "x=\"100\" y=\"40\" width=\"48\" height=\"160\" zoom=\"1\"/></WINDOW></WINDOW></ZRML>";
    EditorProcess editor(home, {boxed});
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    const std::string box = editor.ask("find Container Box"), inner = editor.ask("find Fader In");
    ASSERT_NE(box, "none");
    int bx, by, bw, bh;
    ASSERT_EQ(std::sscanf(box.c_str(), "%d %d %d %d", &bx, &by, &bw, &bh), 4);
    editor.ask("click " + at(bx + 10, by + bh - 10));
    editor.ask("menu tabd");
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(editor.ask("count Tab"), "1");
    EXPECT_EQ(editor.title(), "Korvo Editor [boxed.zrml *]");
    editor.ask(key('Z', "c"));
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(editor.ask("count Tab"), "0");
    EXPECT_EQ(editor.ask("find Container Box"), box);
    EXPECT_EQ(editor.ask("find Fader In"), inner);
    EXPECT_EQ(editor.terminate(), 0);
}

// A second start with a file hands it to the running editor and ends.
TEST_F(EditorScenarios, SecondStartHandsItsFileOver) {
    EditorProcess first(home, {});
    ASSERT_TRUE(first.linked());
    ASSERT_EQ(first.ask("frames 2"), "ok");
    EXPECT_EQ(first.title(), "Korvo Editor");
    EditorProcess second(home, {project}, false);
    EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(first.await_title("Korvo Editor [mixer.zrml]"), "Korvo Editor [mixer.zrml]");
    EXPECT_EQ(first.terminate(), 0);
}

// A file handed over while the running editor holds unsaved edits: it asks
// "Save modifications ?" first; Yes saves the edit and opens the handed file,
// No opens it without saving, Cancel keeps the edited project as it is, also
// when other events reach the editor while the question waits.
TEST_F(EditorScenarios, HandOverWithUnsavedEditsAsksThenOpensTheHandedFile) {
    const std::string original = read_bytes(project);
    const std::string handed = home.dir.file("beats.zrml");
    std::filesystem::copy_file(std::string(KORVO_SOURCE_DIR) + "/examples/beats.zrml", handed);
    const struct {
        const char* answer;
        const char* title;
        bool saved;
    } rows[] = {
        {"Yes", "Korvo Editor [beats.zrml]", true},
        {"No", "Korvo Editor [beats.zrml]", false},
        {"Cancel", "Korvo Editor [mixer.zrml *]", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.answer);
        write_bytes(project, original);
        EditorProcess first(home, {project});
        ASSERT_TRUE(first.linked());
        // A load slower than the busy window's delay drops the user's clicks.
        ASSERT_EQ(first.await_title("Korvo Editor [mixer.zrml]"), "Korvo Editor [mixer.zrml]");
        click_control(first, "Fader", "Ch1");
        first.ask(key(kRight));
        ASSERT_EQ(first.ask("frames 1"), "ok");
        ASSERT_EQ(first.title(), "Korvo Editor [mixer.zrml *]");
        const std::string moved = first.ask("find Fader Ch1");

        EditorProcess second(home, {handed}, false);
        EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0);
        // The question comes up once the hand-over has arrived.
        ASSERT_NE(first.await_window("text Save modifications ?"), "none");
        // While it asks, the editor goes on taking events; here the user starts
        // it once more without a file, which only brings it forward.
        EditorProcess third(home, {}, false);
        EXPECT_EQ(third.wait(std::chrono::seconds(30)), 0);
        ASSERT_EQ(first.ask("frames 2"), "ok");
        int x, y;
        ASSERT_TRUE(first.centre(std::string("text ") + r.answer, &x, &y));
        first.ask("click " + at(x, y));
        EXPECT_EQ(first.await("text Save modifications ?", [](const std::string& a) { return a == "none"; }), "none");
        EXPECT_EQ(first.await_title(r.title), r.title);
        EXPECT_EQ(first.ask("text Unable to open file ''"), "none");
        if (std::string(r.answer) == "Cancel")
            EXPECT_EQ(first.ask("find Fader Ch1"), moved);
        else
            EXPECT_EQ(first.ask("count Fader"), "0") << "beats.zrml holds no Fader";
        EXPECT_EQ(first.terminate(), 0);
        if (!r.saved) {
            EXPECT_EQ(first_difference(read_bytes(project), original), "");
            continue;
        }
        // What was saved is the edited project: opened again, Ch1 is where
        // the edit moved it.
        EditorProcess again(home, {project});
        ASSERT_TRUE(again.linked());
        EXPECT_EQ(again.await_title("Korvo Editor [mixer.zrml]"), "Korvo Editor [mixer.zrml]");
        EXPECT_EQ(again.ask("find Fader Ch1"), moved);
        EXPECT_EQ(again.terminate(), 0);
    }
}

// SIGTERM quits cleanly and writes the settings; closing the window with an
// unsaved edit asks "Save modifications ?", and No quits without saving.
TEST_F(EditorScenarios, QuitsCleanlyAndWritesSettings) {
    const std::string settings = home.config + "/korvo/editor.settings";
    {
        EditorProcess editor(home, {project});
        ASSERT_TRUE(editor.linked());
        ASSERT_EQ(editor.ask("frames 2"), "ok");
        EXPECT_EQ(editor.terminate(), 0);
        EXPECT_TRUE(std::filesystem::exists(settings));
    }
    std::filesystem::remove(settings);
    EditorProcess editor(home, {project});
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    click_control(editor, "Fader", "Ch1");
    editor.ask(key(kRight));
    editor.ask("close");
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    EXPECT_NE(editor.ask("text Save modifications ?"), "none");
    int nx, ny;
    ASSERT_TRUE(editor.centre("text No", &nx, &ny));
    editor.ask("click " + at(nx, ny));
    EXPECT_EQ(editor.wait(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(std::filesystem::exists(settings));
    EXPECT_EQ(first_difference(read_bytes(project), read_bytes(std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml")),
              "");
}

// A project file damaged at line 10, given on the command line: the editor
// asks before it opens anything; on Yes the part before the damage opens
// marked modified, and Ctrl+S keeps the damaged file as mixer.zrml.bad.
TEST_F(EditorScenarios, DamagedFileOpensOnlyWhenAskedAndIsKept) {
    std::string damaged = read_bytes(project);
    size_t line10 = 0;
    for (int i = 1; i < 10; i++)
        line10 = damaged.find('\n', line10) + 1;
    damaged.insert(line10 + 1, " ");  // "< PARAM": no tag name
    write_bytes(project, damaged);
    EditorProcess editor(home, {project});
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    EXPECT_EQ(editor.ask("count Fader"), "0");  // nothing opened while it asks
    EXPECT_EQ(editor.ask("text Cancel"), "none");
    int x, y;
    ASSERT_TRUE(editor.centre("text Yes", &x, &y));
    editor.ask("click " + at(x, y));
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    EXPECT_EQ(editor.title(), "Korvo Editor [mixer.zrml *]");
    EXPECT_EQ(editor.ask("count Fader"), "1");
    editor.ask(key('S', "c"));
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    ASSERT_TRUE(editor.centre("text Ok", &x, &y));  // "... kept as ..."
    editor.ask("click " + at(x, y));
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    EXPECT_EQ(editor.title(), "Korvo Editor [mixer.zrml]");
    EXPECT_EQ(read_bytes(project + ".bad"), damaged);
    const std::string saved = read_bytes(project);
    EXPECT_NE(saved.find("text=\"Ch1\""), std::string::npos);
    EXPECT_EQ(saved.find("text=\"Ch2\""), std::string::npos);
    EXPECT_EQ(editor.terminate(), 0);
}

// A file that is no project handed to a running editor opens nothing: the
// open project, its title and its file stay as they were.
TEST_F(EditorScenarios, FileThatIsNoProjectLeavesTheOpenOne) {
    const std::string svg = home.dir.file("picture.zrml"),
                      picture = "<?xml version=\"1.0\"?>\n<svg width=\"8\" height=\"8\"><rect width=\"8\"/></svg>\n";
    write_bytes(svg, picture);
    EditorProcess first(home, {project});
    ASSERT_TRUE(first.linked());
    ASSERT_EQ(first.ask("frames 2"), "ok");
    const std::string faders = first.ask("count Fader");
    EditorProcess second(home, {svg}, false);
    EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0);
    ASSERT_NE(first.await_window("text Ok"), "none");
    int x, y;
    ASSERT_TRUE(first.centre("text Ok", &x, &y));
    first.ask("click " + at(x, y));
    ASSERT_EQ(first.ask("frames 2"), "ok");
    EXPECT_EQ(first.title(), "Korvo Editor [mixer.zrml]");
    EXPECT_EQ(first.ask("count Fader"), faders);
    first.ask(key('S', "c"));
    ASSERT_EQ(first.ask("frames 1"), "ok");
    EXPECT_EQ(read_bytes(svg), picture);
    const std::string saved = read_bytes(project);  // the mixer, saved whole
    EXPECT_NE(saved.find("</ZRML>\r\n"), std::string::npos);
    EXPECT_NE(saved.find("text=\"Ch8\""), std::string::npos);
    EXPECT_EQ(first.terminate(), 0);
}

// Clicking a control that holds a script shows the script in the SCRIPT dock
// (its prototype and body; the "=" row of an expression gone), where nothing
// showed before anything was selected.
TEST_F(EditorScenarios, ClickingAControlShowsItsScript) {
    const std::string file = home.dir.file("scripted.zrml");
    write_bytes(file,
                "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n"
                "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">\n"
                "<WINDOW class=\"Fader\" text=\"F\" x=\"100\" y=\"100\" width=\"60\" height=\"200\">\n"
                "<SCRIPT name=\"nudge()\" script=\"x = 0.5;\" trigger_type=\"4\"/>\n"
                "</WINDOW>\n</WINDOW>\n</ZRML>\n");
    EditorProcess editor(home, {file});
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    EXPECT_EQ(editor.ask("get prot"), "none");
    EXPECT_EQ(editor.ask("get scri"), "none");
    click_control(editor, "Fader", "F");
    ASSERT_EQ(editor.ask("frames 1"), "ok");
    EXPECT_EQ(editor.ask("get prot"), "nudge()");
    EXPECT_EQ(editor.ask("get scri"), "x = 0.5;");
    EXPECT_EQ(editor.ask("get equa"), "none");
    EXPECT_EQ(editor.terminate(), 0);
}

// Pages full of canvases with controls after them: every object opens, every
// canvas draws (its onRedraw sets a Fader of its own to 1), the first save
// writes every object, and the file opened again saves the same bytes. The
// canvases' pixels are not the records' to pay for.
TEST_F(EditorScenarios, APageFullOfCanvasesOpensAndSavesWhole) {
    const struct {
        const char* dpi;
        int canvases, side, faders;
    } rows[] = {{"192", 20, 600, 50}, {"96", 80, 300, 100}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.canvases) + " canvases of " + std::to_string(r.side));
        const std::string file = home.dir.file("canvases" + std::to_string(r.canvases) + ".zrml");
        std::string text =
            "<ZRML><PROJECT version=\"5400\" width=\"1024\" height=\"724\"/>"
            "<WINDOW class=\"ZARNINTERFACE\" text=\"Canvases\">";
        for (int i = 0; i < r.canvases; i++)
            text += "<WINDOW class=\"Canvas\" text=\"C" + std::to_string(i) + "\" x=\"" + std::to_string(i % 8 * 40) +
                    "\" y=\"" + std::to_string(i / 8 * 10) + "\" width=\"" + std::to_string(r.side) + "\" height=\"" +
                    std::to_string(r.side) + "\"><SCRIPT name=\"drawn\" trigger_name=\"onRedraw\" script=\"F" +
                    std::to_string(i) + ".x = 1;\"/></WINDOW>";
        for (int i = 0; i < r.faders; i++)
            text += "<WINDOW class=\"Fader\" text=\"F" + std::to_string(i) + "\" x=\"" + std::to_string(i * 20 % 1000) +
                    "\" y=\"650\" width=\"20\" height=\"60\"/>";
        write_bytes(file, text + "</WINDOW></ZRML>");
        auto count = [](const std::string& saved, const std::string& cls) {
            int n = 0;
            for (size_t at = saved.find(cls); at != std::string::npos; at = saved.find(cls, at + 1))
                n++;
            return n;
        };
        std::string first;
        for (int run = 0; run < 2; run++) {
            EditorProcess editor(home, {file}, true, {{"KORVO_DPI", r.dpi}});
            ASSERT_TRUE(editor.linked());
            // On a busy machine the open outlasts the busy window's delay,
            // and the link answers from its frames: wait for the open's end.
            const std::string loaded = "Korvo Editor [canvases" + std::to_string(r.canvases) + ".zrml]";
            std::string tops = editor.ask("tops");
            while (!tops.empty() && (tops.rfind(loaded, 0) != 0 || tops.find("Opening") != std::string::npos))
                tops = editor.ask("tops");
            ASSERT_EQ(tops.rfind(loaded, 0), 0u) << tops;
            ASSERT_EQ(editor.ask("frames 2"), "ok");
            EXPECT_EQ(editor.ask("count Canvas"), std::to_string(r.canvases));
            EXPECT_EQ(editor.ask("count Fader"), std::to_string(r.faders));
            editor.ask(key('S', "c"));
            ASSERT_EQ(editor.ask("frames 1"), "ok");
            const std::string saved = read_bytes(file);
            EXPECT_EQ(count(saved, "class=\"Canvas\""), r.canvases);
            const std::string size =
                "width=\"" + std::to_string(r.side) + "\" height=\"" + std::to_string(r.side) + "\"";
            EXPECT_EQ(count(saved, size), r.canvases);
            EXPECT_EQ(count(saved, "name=\"x=\" value=\"1.000000\""), r.canvases);
            EXPECT_EQ(count(saved, "class=\"Fader\""), r.faders);
            if (run == 0)
                first = saved;
            else
                EXPECT_EQ(first_difference(saved, first), "");
            EXPECT_EQ(editor.terminate(), 0);
        }
    }
}

}  // namespace

// A project of 5,000 objects on the command line (the busy threshold at 0,
// so that any open shows its window, and a frame at each progress report, so
// that an open faster than the usual frame spacing still shows its line
// move): while it opens, frames are drawn, the editor's window among them,
// and the busy window's line moves on; then the busy window is gone and the
// project is there.
TEST_F(EditorScenarios, BigProjectOpensWithItsProgressDrawn) {
    const std::string big = home.dir.file("big.zrml");
    write_bytes(big, big_project_text(5000));
    EditorProcess editor(home, {big}, true, {{"KORVO_TEST_BUSY_AFTER_MS", "0"}, {"KORVO_TEST_BUSY_FRAME_MS", "0"}});
    ASSERT_TRUE(editor.linked());
    const std::string busy = "Opening big.zrml...";
    const std::string loaded = "Korvo Editor [big.zrml]";
    // Each answer comes from a frame: during the load, from a busy frame.
    std::string tops = editor.ask("tops");
    while (tops.find(busy) == std::string::npos && tops.rfind(loaded, 0) != 0 && !tops.empty())
        tops = editor.ask("tops");
    ASSERT_NE(tops.find(busy), std::string::npos) << tops;
    EXPECT_EQ(tops.rfind("Korvo Editor", 0), 0u) << tops;
    // A picture of the editor's window from a frame during the load; on a
    // busy machine the first answers may come before its first present.
    std::string during = "none";
    std::set<std::string> lines;
    while (tops.find(busy) != std::string::npos) {
        if (during == "none")
            during = editor.ask("shot " + home.dir.file("during.png"));
        lines.insert(editor.ask("get busl"));
        tops = editor.ask("tops");
        ASSERT_FALSE(tops.empty());
    }
    EXPECT_NE(during, "none");
    lines.erase("none");  // asked just as the load ended
    EXPECT_GE(lines.size(), 2u);
    EXPECT_EQ(editor.ask("get busl"), "none");
    EXPECT_EQ(editor.title(), loaded);
    EXPECT_EQ(editor.ask("count Fader"), "100");
    EXPECT_EQ(editor.terminate(), 0);
}

// The test link meets the busy window's rule as a user's input does: Ctrl+S
// during a 5,000-object open is dropped, so no part of the project is
// written over the file, and a close is held and handed on once the project
// is whole, which ends the editor (nothing was changed).
TEST_F(EditorScenarios, TestLinkInputDuringALoadMeetsTheUsersRule) {
    const std::string big = home.dir.file("big.zrml");
    const std::string text = big_project_text(5000);
    write_bytes(big, text);
    EditorProcess editor(home, {big}, true, {{"KORVO_TEST_BUSY_AFTER_MS", "0"}, {"KORVO_TEST_BUSY_FRAME_MS", "0"}});
    ASSERT_TRUE(editor.linked());
    const std::string busy = "Opening big.zrml...";
    std::string tops = editor.ask("tops");
    while (tops.find(busy) == std::string::npos && tops.rfind("Korvo Editor [big.zrml]", 0) != 0 && !tops.empty())
        tops = editor.ask("tops");
    ASSERT_NE(tops.find(busy), std::string::npos) << tops;
    editor.ask(key('S', "c"));
    editor.ask("close");
    // Both were taken during the load: its line was still shown after them.
    ASSERT_NE(editor.ask("get busl"), "none");
    EXPECT_EQ(editor.wait(std::chrono::seconds(120)), 0);
    EXPECT_EQ(first_difference(read_bytes(big), text), "");
}
