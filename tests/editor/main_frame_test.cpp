/*
 * Runs the whole editor in the test process and works it as a user would, with messages to the
 * main frame and its panels, then checks windows, titles, undo labels, settings and files. The
 * fixture resets the global document, adds the preview and recording plug-ins and points the
 * settings at a temporary home; a test then calls start(), after writing any settings or files
 * that the start should find. What the tests share with the editor goes through editor_document(),
 * which holds the root, the selection and the panels. Dialogs are answered from queues filled
 * before the message that opens them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "controls/kind.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/info_panel.h"
#include "editor/library_panel.h"
#include "editor/main_frame.h"
#include "editor/node.h"
#include "editor/preview_stand_in.h"
#include "editor/project_files.h"
#include "foundation/os/files.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_dialogs.h"
#include "foundation/os/sysinfo.h"
#include "host/byteorder.h"
#include "platform/shell/keycode.h"
#include "runtime/device_runtime.h"
#include "support/contrast.h"
#include "support/file_bytes.h"
#include "support/killed_write.h"
#include "support/surface_harness.h"
#include "support/temp_dir.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"

namespace {

// A plug-in that notes the keys and commands handed on to it. Tests compare the whole lists, so a
// key passed on twice fails as surely as one that is lost.
class KeyRecorder : public EditorPlugin {
public:
    std::vector<int> keys;
    std::vector<uint32_t> commands;
    // The comma expression stores the key and then returns 0.
    int KeyDown(int key, intptr_t) override { return keys.push_back(key), 0; }
    int Command(uint32_t id) override { return commands.push_back(id), 0; }
};

// The editor started as the program starts it, with the preview plug-in and
// a recorder, settings in a temporary home.
class MainFrameTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        surface_register_placeholders();
        settings_set_program("editor");
        editor_document_reset();
        undo_clear(0);
        // A limit that start() has to replace: the first test expects 100 afterwards, which a
        // limit left over from elsewhere could not prove.
        undo_set_limit(1);
        // The document takes pointers to members of the fixture, so the plug-ins have to stay
        // alive for as long as the editor runs.
        editor_document().plugins.add(&preview, true);
        editor_document().plugins.add(&recorder);
    }
    void TearDown() override {
        // A test may have called editor_exit() itself or never have started the editor. In both
        // cases there is no main frame to close.
        if (editor_document().main_frame)
            editor_exit();
        preview.Stop();
        controls_uninstall();
        // The document is global and outlives the fixture. It is reset here, before the plug-ins
        // it points to are destroyed as members.
        editor_document_reset();
        ToolkitTest::TearDown();
    }
    bool start(const char* file = nullptr) {
        // Without a file the second entry is null and the count is 1, the same as a command line
        // that ends after the program's name.
        const char* argv[] = {"korvo-editor", file};
        return editor_start(file ? 2 : 1, const_cast<char**>(argv));
    }
    void frame_step() { frame(16, 1); }
    std::string title() { return window_get_text(editor_document().main_frame)->c_str(); }
    WINDOW* page() { return editor_document().root ? editor_document().root->first : nullptr; }
    // Makes the project count as modified by creating a Fader under the root. The assertion
    // returns from this helper only, so the calling test goes on after a failure.
    void modify() {
        WINDOW* w = editor_create_object(editor_object_find("Fader"), "f", editor_document().root, 10, 10);
        ASSERT_NE(w, nullptr);
    }

    // The order of these members matters. home is built first because config takes its path, and
    // is destroyed last, after the environment variable is put back. Both exist before SetUp runs,
    // so no settings reach the user's own directory.
    TempDir home;
    ScopedEnv config{"XDG_CONFIG_HOME", home.path().c_str()};
    PreviewPlugin preview;
    KeyRecorder recorder;
};

// The project most tests open. Its window names, such as Main, k_Fader, k_Pads and Box, and their
// positions are relied on below.
std::string fixture() { return std::string(KORVO_SOURCE_DIR) + "/tests/editor/fixtures/every_kind.zrml"; }

TEST_F(MainFrameTest, StartsWithTheFileOfTheCommandLine) {
    ASSERT_TRUE(start(fixture().c_str()));
    EXPECT_EQ(title(), "Korvo Editor [every_kind.zrml]");
    EXPECT_EQ(undo_history().limit, 100);
    ASSERT_NE(preview.runtime(), nullptr);
    EXPECT_NE(interface_by_name(editor_document().root, "Main", nullptr), nullptr);
    WINDOW* undo = window_get_child(editor_document().main_frame, make_tag("undo"));
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(window_is_enabled(undo));
    EXPECT_EQ(editor_document().selection_count, 1);  // the first window of the file

    WINDOW* sel = editor_document().selection[0]->window;
    // The 1 selects this window alone; 0 adds to what is selected, as the info panel test uses it.
    select_window(sel, 1);
    rename_selection("renamed");
    // The star marks unsaved changes. It goes again when the undo brings the project back to its
    // state as loaded.
    EXPECT_EQ(title(), "Korvo Editor [every_kind.zrml *]");
    EXPECT_TRUE(window_is_enabled(undo));
    // rfind with position 0 can match only at the start, so this asks whether the hint begins with
    // "Undo Rename", whatever follows it.
    EXPECT_EQ(std::string(undo->hint.c_str()).rfind("Undo Rename", 0), 0u);
    // Ctrl+Z through the main frame's keys.
    {
        // Control counts as held only inside this block, so later messages are not taken for
        // shortcuts.
        HeldKeys control{KEY_CONTROL};
        window_send_message(editor_document().main_frame, MSG_KEYDOWN, 'Z', 0, 0);
    }
    EXPECT_EQ(title(), "Korvo Editor [every_kind.zrml]");
}

TEST_F(MainFrameTest, WindowOnAMonitorThatIsGoneIsClampedToTheDesktop) {
    // The window's place is stored as four 32-bit little-endian numbers, 16 bytes in all, each
    // written byte by byte so that the test does not depend on the machine's byte order.
    uint8_t bytes[16];
    const int32_t v[4] = {50000, 60000, 90000, 90000};
    for (int i = 0; i < 4; i++)
        store_le32(bytes + 4 * i, uint32_t(v[i]));
    // Has to be written before start(), which reads it when it makes the main frame.
    ASSERT_EQ(settings_write("Window", bytes, 16), 0);
    int dx = 0, dy = 0, dw = 0, dh = 0;
    display_desktop_get(&dx, &dy, &dw, &dh);
    ASSERT_GT(dw, 0);
    ASSERT_TRUE(start());
    WindowRect r;
    window_get_rect(editor_document().main_frame, &r);
    // The stored size exceeds the desktop as well as the position, so the window must end up in
    // the desktop's own corner and be no larger than it.
    EXPECT_EQ(r.x, dx);
    EXPECT_EQ(r.y, dy);
    EXPECT_LE(r.width, dw);
    EXPECT_LE(r.height, dh);
    EXPECT_EQ(title(), "Korvo Editor");
}

TEST_F(MainFrameTest, CloseWithModificationsAsksAndCanBeCancelled) {
    ASSERT_TRUE(start());
    modify();
    WINDOW* frame = editor_document().main_frame;
    ScriptedAnswers answers;
    // Answers are queued before the message that asks for them, since the close message does not
    // return until its question is answered.
    answers.message_box(MB_CANCEL);
    window_send_message(frame, MSG_CLOSE);
    EXPECT_FALSE(editor_quit_requested());
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0], (std::pair<std::string, std::string>{"Korvo Editor", "Save modifications ?"}));

    // The project has no file yet, so Yes leads on to the save dialog. Cancelling that one must
    // also stop the close, or the changes would be lost.
    answers.message_box(MB_YES);
    answers.dialog(nullptr);  // the save dialog cancelled
    window_send_message(frame, MSG_CLOSE);
    EXPECT_FALSE(editor_quit_requested());
    EXPECT_TRUE(window_is_live(frame));

    answers.message_box(MB_YES);
    answers.dialog(home.file("saved.zrml").c_str());
    window_send_message(frame, MSG_CLOSE);
    // Closing only raises a request to quit, and that only once the file is written.
    EXPECT_TRUE(editor_quit_requested());
    std::ifstream saved(home.file("saved.zrml"), std::ios::binary);
    EXPECT_TRUE(saved.good());
}

TEST_F(MainFrameTest, KeysAndCommandsTheEditorDoesNotKnowGoToThePlugins) {
    ASSERT_TRUE(start());
    WINDOW* frame = editor_document().main_frame;
    {
        // The plain Ctrl+S belongs to the editor. Alt held as well makes it another key, which
        // goes to the plug-ins.
        HeldKeys keys{KEY_CONTROL, KEY_ALT};
        window_send_message(frame, MSG_KEYDOWN, 'S', 0, 0);  // Ctrl+Alt+S: not the editor's
    }
    EXPECT_EQ(recorder.keys, std::vector<int>{'S'});
    // A tag no editor command uses. A click arrives as a command at the plug-ins when the editor
    // does not know its id.
    window_send_message(frame, NOTIFY_CLICK, intptr_t(make_tag("zzzz")), 0, 0);
    EXPECT_EQ(recorder.commands, std::vector<uint32_t>{make_tag("zzzz")});
}

TEST_F(MainFrameTest, KeysPAndLBringThePaletteAndTheLibraryForwardThenGoToThePlugins) {
    ASSERT_TRUE(start());
    EditorDocument& d = editor_document();
    WINDOW* frame = d.main_frame;
    ASSERT_TRUE(d.palette_frame && d.library_frame);
    // The Palette and the Library are tabs of one dock, CREATION, which is itself a tab beside
    // PROJECT. Showing the Palette therefore takes two switches, the outer group and the inner
    // tab.
    WINDOW* creation = d.palette_frame->owner;
    ASSERT_NE(creation, nullptr);
    EXPECT_EQ(creation->id, make_tag("d_cr"));
    // The PROJECT tab in front of CREATION's group, the Library in front of the Palette.
    dock_show_window(d.project_frame);
    dock_show_window(d.library_frame);
    frame_step();
    // Makes sure the Palette starts out hidden; otherwise the P key would have nothing to show.
    ASSERT_FALSE(window_is_visible(d.palette_frame));

    window_send_message(frame, MSG_KEYDOWN, 'P', 0, 0);
    frame_step();
    EXPECT_TRUE(window_is_visible(creation));
    EXPECT_TRUE(window_is_visible(d.palette_frame));
    EXPECT_FALSE(window_is_visible(d.library_frame));

    window_send_message(frame, MSG_KEYDOWN, 'L', 0, 0);
    frame_step();
    EXPECT_TRUE(window_is_visible(d.library_frame));
    EXPECT_FALSE(window_is_visible(d.palette_frame));

    // A repeat shows nothing; every press reaches the plug-ins.
    window_send_message(frame, MSG_KEYDOWN, 'P', 1, 0);
    frame_step();
    EXPECT_TRUE(window_is_visible(d.library_frame));
    // The third entry is the repeated P: it leaves the tabs alone and still reaches the plug-ins.
    EXPECT_EQ(recorder.keys, (std::vector<int>{'P', 'L', 'P'}));
}

TEST_F(MainFrameTest, DroppedFilesOpenByExtension) {
    ASSERT_TRUE(start());
    // The extension is in capitals on purpose: a dropped .XML must open like .xml.
    std::string upper = home.file("P.XML");
    std::ofstream(upper) << "<ZRML>\n<WINDOW class=\"ZARNINTERFACE\" text=\"Dropped\"/>\n</ZRML>\n";
    std::string other = home.file("p.txt");
    std::ofstream(other) << "<ZRML>\n<WINDOW class=\"ZARNINTERFACE\" text=\"Other\"/>\n</ZRML>\n";
    WINDOW* frame = editor_document().main_frame;
    // The refused file holds a valid project, so only its extension can be the reason. The drop
    // returns 0 and nothing is loaded.
    EXPECT_EQ(window_send_message(frame, MSG_DROPFILE, reinterpret_cast<intptr_t>(other.c_str())), 0);
    EXPECT_EQ(interface_by_name(editor_document().root, "Other", nullptr), nullptr);
    EXPECT_EQ(window_send_message(frame, MSG_DROPFILE, reinterpret_cast<intptr_t>(upper.c_str())), 1);
    EXPECT_NE(interface_by_name(editor_document().root, "Dropped", nullptr), nullptr);
    EXPECT_EQ(title(), "Korvo Editor [P.XML]");
}

// A save of the last project killed part way (the editor with it) left its
// temporary beside the project: the next start removes it.
TEST_F(MainFrameTest, StartRemovesWhatAKilledSaveOfTheLastProjectLeft) {
    const std::string path = home.file("last.zrml"), original = read_bytes(fixture());
    write_bytes(path, original);
    // The start learns from this setting which project was last open, and so beside which file to
    // look for leftovers.
    settings_write_string("lastFile", path.c_str());
    const std::string big(1 << 20, 'x');
    int code = 0;
    // Saves in a child process that is stopped at 4096 bytes, far short of the 1 MiB to be
    // written. The process id is needed below because the temporary file's name contains it.
    const pid_t gone = killed_part_way([&] { file_save(path.c_str(), big.data(), big.size(), false); }, 4096, &code);
    // A process ended by a signal is reported as 128 plus the signal's number. SIGXFSZ shows that
    // it was the size limit that ended it, part way through the write.
    ASSERT_EQ(code, 128 + SIGXFSZ);
    // The closing dash keeps one process id from matching a longer one: 12- is no prefix of 123-.
    // What comes after it does not matter here.
    const std::string leftovers = "last.zrml.tmp" + std::to_string(gone) + "-";
    auto count_leftovers = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(home.path()))
            n += e.path().filename().string().rfind(leftovers, 0) == 0;
        return n;
    };
    // Without this check the test would pass even if the killed save had left nothing to remove.
    ASSERT_EQ(count_leftovers(), 1);
    ASSERT_TRUE(start());
    EXPECT_EQ(count_leftovers(), 0);
    EXPECT_EQ(read_bytes(path), original);
}

TEST_F(MainFrameTest, ExitWritesTheEditorsOwnSettings) {
    ASSERT_TRUE(start());
    editor_document().library_path.assign_cstr("/lib/here");
    // Called here rather than left to TearDown, so that the settings written on the way out can be
    // read below.
    editor_exit();
    std::string path;
    {
        dstring p;
        settings_file_path(p);
        path = p.c_str();
    }
    EXPECT_NE(path.find("editor.settings"), std::string::npos);
    dstring lib;
    ASSERT_EQ(settings_read_string("LibraryPath", lib), 1);
    EXPECT_STREQ(lib.c_str(), "/lib/here");
    // The same 16 bytes as in the test with the monitor that is gone: four 32-bit numbers.
    EXPECT_EQ(settings_value_size("Window"), 16);
    int32_t n = 0;
    ASSERT_EQ(settings_read("numColors", &n, 4), 1);
    EXPECT_EQ(n, 4);
    // The daemon's file is another one: its "Window" is not this one.
    settings_set_program("daemon");
    // -1 means there is no such value. A size of 16 here would mean that both programs share one
    // file.
    EXPECT_EQ(settings_value_size("Window"), -1);
    // Puts the editor's own name back, so that what is read or written after this goes to its file
    // again.
    settings_set_program("editor");
}

}  // namespace

namespace {

TEST_F(MainFrameTest, InfoPanelShowsTheSelectionAndEditsIt) {
    ASSERT_TRUE(start(fixture().c_str()));
    WINDOW* props = editor_document().properties;
    ASSERT_NE(props, nullptr);
    WINDOW* main = interface_by_name(editor_document().root, "Main", nullptr);
    WINDOW* fader = window_find_child(main, "Fader", "k_Fader", 0);
    WINDOW* pads = window_find_child(main, "Pads", "k_Pads", 0);
    ASSERT_TRUE(fader && pads);
    select_window(pads, 1);
    // The panel is filled by the refresh and not by the selection itself, so the checks come after
    // this call.
    editor_refresh();
    // The array of five characters, four and the closing zero, makes the compiler refuse an id of
    // any other length. That is why short ids are padded, as in "x   ".
    auto text_of = [&](const char(&id)[5]) {
        WINDOW* w = window_get_child(props, make_tag(id));
        return w ? std::string(window_get_text(w)->c_str()) : std::string("<none>");
    };
    EXPECT_EQ(text_of("type"), "Pads");
    EXPECT_EQ(text_of("text"), "k_Pads");
    EXPECT_EQ(text_of("x   "), "300");
    EXPECT_FALSE(window_is_visible(window_get_child(props, make_tag("alil"))));

    // k_Fader and k_Multiball share a group: the click rule picks both.
    select_window(fader, 0);
    editor_refresh();
    // Pads was already selected, and the 0 adds to it. The Fader brings its group partner along,
    // so the count is 1 + 2 = 3.
    EXPECT_EQ(text_of("type"), "3 Objects");
    EXPECT_TRUE(window_is_visible(window_get_child(props, make_tag("alil"))));
    EXPECT_TRUE(window_is_visible(window_get_child(props, make_tag("disx"))));

    window_set_text_str(window_get_child(props, make_tag("y   ")), "33");
    // The panel reads a field only when told that it changed. With several objects selected, a new
    // y goes to all of them and is recorded as one Align Top.
    window_send_message(props, NOTIFY_OBJECT_CHANGED, intptr_t(make_tag("y   ")));
    EXPECT_EQ(fader->rect.y, 33);
    EXPECT_EQ(pads->rect.y, 33);
    EXPECT_STREQ(undo_undo_head()->label(), "Align Top");
    window_set_text_str(window_get_child(props, make_tag("x   ")), "abc");
    window_send_message(props, NOTIFY_OBJECT_CHANGED, intptr_t(make_tag("x   ")));
    // The count is still 1, from the Align Top before, so the text "abc" made no entry.
    EXPECT_EQ(undo_history().undo.count, 1);  // not a number: nothing runs

    select_window(pads, 1);
    editor_refresh();
    window_set_text_str(window_get_child(props, make_tag("text")), "");
    window_send_message(props, NOTIFY_OBJECT_CHANGED, intptr_t(make_tag("text")));
    EXPECT_EQ(text_of("text"), "k_Pads");  // an empty name puts the current one back
    window_set_text_str(window_get_child(props, make_tag("text")), "pads2");
    window_send_message(props, NOTIFY_OBJECT_CHANGED, intptr_t(make_tag("text")));
    EXPECT_STREQ(window_get_text(pads)->c_str(), "pads2");
    EXPECT_STREQ(undo_undo_head()->label(), "Rename");

    clear_selection();
    editor_refresh();
    // With nothing selected the panel has no fields at all, so any field pointer kept from before
    // must not be used.
    EXPECT_EQ(props->first, nullptr);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, LibraryPanelListsImportsAndDeletesModules) {
    std::string lib = home.file("lib");
    std::filesystem::create_directories(lib + "/sub");
    std::ofstream(lib + "/mod.zrlib")
        << "<ZRML>\n<WINDOW class=\"Fader\" text=\"m\" x=\"1\" y=\"2\" width=\"60\" height=\"120\"/>\n</ZRML>\n";
    std::ofstream(lib + "/sub/inner.zrlib") << "<ZRML>\n</ZRML>\n";
    // Skipped because of its capitals: here the extension must be .zrlib exactly, unlike the
    // extension of a dropped project.
    std::ofstream(lib + "/skip.ZRLIB") << "<ZRML>\n</ZRML>\n";
    settings_write_string("LibraryPath", lib.c_str());
    ASSERT_TRUE(start(fixture().c_str()));
    WINDOW* tree = editor_document().library_tree;
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> names;
    TreeItem* module = nullptr;
    // Walks the top level only, so inner.zrlib inside sub does not show up in the list.
    for (TreeItem* i = tree_get_first_item(tree); i; i = tree_item_get_next_sibling(i)) {
        dstring t;
        tree_item_get_text(i, &t);
        names.push_back(std::string(tree_item_get_key(i)) + ":" + t.c_str());
        if (names.back() == "file:mod")
            module = i;
    }
    // The key is a four-character tag, hence the space in "dir ". The folder comes before the
    // module, and the module's name is shown without its extension.
    EXPECT_EQ(names, (std::vector<std::string>{"dir :sub", "file:mod"}));
    ASSERT_NE(module, nullptr);
    // The modules read on the tree: its text colour against its background.
    EXPECT_GE(contrast(drawn(window_get_text_colour(tree)), drawn(TREE_BACKGROUND)), 4.5);
    EXPECT_GE(contrast(drawn(module->text_colour), drawn(TREE_BACKGROUND)), 4.5);

    WINDOW* main = interface_by_name(editor_document().root, "Main", nullptr);
    select_window(main, 1);
    window_send_message(editor_document().library_frame, NOTIFY_ITEM_ACTIVATE, 100, reinterpret_cast<intptr_t>(module));
    WINDOW* m = window_find_child(main, "Fader", "m", 0);
    ASSERT_NE(m, nullptr);
    // The module has its Fader at 1,2. The import puts it 20 further right and 20 further down, at
    // 21,22.
    EXPECT_EQ(m->rect.x, 21);
    EXPECT_EQ(m->rect.y, 22);
    EXPECT_STREQ(undo_undo_head()->label(), "Import");

    ScriptedAnswers answers;
    answers.message_box(MB_OK);
    // The menu notification goes first, because it names the module that the command after it acts
    // on. The command itself carries only its tag.
    window_send_message(editor_document().library_frame, NOTIFY_ITEM_MENU, 100, reinterpret_cast<intptr_t>(module));
    window_send_message(editor_document().library_frame, MSG_MENU_COMMAND, intptr_t(make_tag("dele")));
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].second,
              "Are you sure you want to permanently delete \"mod\" ? This action cannot be undone.");
    // The deletion is on disk and not an undo step, which is what the question warns of.
    EXPECT_FALSE(std::filesystem::exists(lib + "/mod.zrlib"));
}

}  // namespace

namespace {

TEST_F(MainFrameTest, PaletteCreatesInTheSelectedContainer) {
    ASSERT_TRUE(start(fixture().c_str()));
    WINDOW* list = editor_document().palette_list;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list_get_row_count(list), 22);  // every control kind but Gesture
    ListRow* fader_row = nullptr;
    for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r)) {
        dstring t;
        list_item_get_text(list_row_get_first_cell(r), &t);
        EXPECT_NE(t.compare_cstr("Gesture"), 0);
        // compare_cstr works like strcmp, with 0 for equal.
        if (t.compare_cstr("Fader") == 0)
            fader_row = r;
    }
    ASSERT_NE(fader_row, nullptr);
    WINDOW* main = interface_by_name(editor_document().root, "Main", nullptr);
    WINDOW* knob = window_find_child(main, "Knob", "k_Knob", 0);
    // A Knob cannot hold other controls, so the new one goes to the page that holds the Knob.
    select_window(knob, 1);  // not a container: the page takes the new object
    window_send_message(editor_document().palette_frame, NOTIFY_ITEM_ACTIVATE, 100,
                        reinterpret_cast<intptr_t>(fader_row));
    ASSERT_EQ(editor_document().selection_count, 1);
    WINDOW* created = editor_document().selection[0]->window;
    EXPECT_EQ(created->owner, main);
    EXPECT_STREQ(window_get_text(created)->c_str(), "Fader");
    EXPECT_STREQ(undo_undo_head()->label(), "Create Object");

    // (20, 20) is taken by the fixture's objects: each new one goes to a free
    // place instead of on top of the others.
    for (int i = 0; i < 2; i++) {
        // Each creation selects what it made, so the Knob is selected again to start every round
        // from the same place.
        select_window(knob, 1);
        window_send_message(editor_document().palette_frame, NOTIFY_ITEM_ACTIVATE, 100,
                            reinterpret_cast<intptr_t>(fader_row));
    }
    // Compares every visible pair on the page once. Windows without an editor node are not
    // controls of the project and are left out.
    for (WINDOW* a = main->first; a; a = a->next) {
        if (!editor_node_of(a) || !window_is_visible(a))
            continue;
        for (WINDOW* b = a->next; b; b = b->next) {
            if (!editor_node_of(b) || !window_is_visible(b))
                continue;
            // Only pairs with a new Fader in them count, since the fixture's own controls may
            // overlap. Its own fader is called k_Fader and does not match the prefix.
            bool fader = std::strncmp(window_get_text(a)->c_str(), "Fader", 5) == 0 ||
                         std::strncmp(window_get_text(b)->c_str(), "Fader", 5) == 0;
            // Two rectangles are apart when one ends at or before the start of the other along
            // either axis. Touching is allowed: one from 20 with width 60 ends at 80 and is apart
            // from one that starts at 80.
            bool apart = a->rect.x + a->rect.width <= b->rect.x || b->rect.x + b->rect.width <= a->rect.x ||
                         a->rect.y + a->rect.height <= b->rect.y || b->rect.y + b->rect.height <= a->rect.y;
            if (fader) {
                EXPECT_TRUE(apart) << window_get_text(a)->c_str() << " on " << window_get_text(b)->c_str();
            }
        }
        if (std::strncmp(window_get_text(a)->c_str(), "Fader", 5) == 0) {
            EXPECT_LE(a->rect.x + a->rect.width, main->client.width) << window_get_text(a)->c_str();
            EXPECT_LE(a->rect.y + a->rect.height, main->client.height) << window_get_text(a)->c_str();
        }
    }
    int faders = 0;
    for (WINDOW* a = main->first; a; a = a->next)
        faders += std::strncmp(window_get_text(a)->c_str(), "Fader", 5) == 0;
    // One from the first activation and two from the loop.
    EXPECT_EQ(faders, 3);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, ProjectTreeFollowsTheWindowsAndTheSelection) {
    ASSERT_TRUE(start(fixture().c_str()));
    WINDOW* tree = editor_document().project_tree;
    ASSERT_NE(tree, nullptr);
    WINDOW* main = interface_by_name(editor_document().root, "Main", nullptr);
    WINDOW* pads = window_find_child(main, "Pads", "k_Pads", 0);
    EditorNode* n = editor_node_of(pads);
    ASSERT_TRUE(n && n->tree_item);
    dstring text;
    tree_item_get_text(n->tree_item, &text);
    EXPECT_STREQ(text.c_str(), "k_Pads");
    // The tree mirrors the windows: an item's parent is the item of the window that holds the
    // control.
    EXPECT_EQ(tree_item_get_parent(n->tree_item), editor_node_of(main)->tree_item);

    select_window(pads, 1);
    EXPECT_TRUE(tree_item_is_selected(n->tree_item));
    // Picking an item in the tree selects its window.
    WINDOW* knob = window_find_child(main, "Knob", "k_Knob", 0);
    // Sends what the tree sends when the user picks an item. It is the opposite direction of the
    // check above, where selecting the window marked the item.
    window_send_message(editor_document().project_frame, NOTIFY_SELECT, 100,
                        reinterpret_cast<intptr_t>(editor_node_of(knob)->tree_item));
    ASSERT_EQ(editor_document().selection_count, 1);
    EXPECT_EQ(editor_document().selection[0]->window, knob);

    rename_selection("turned");
    tree_item_get_text(editor_node_of(knob)->tree_item, &text);
    EXPECT_STREQ(text.c_str(), "turned");
    editor_command(make_tag("del "));
    EXPECT_EQ(window_find_child(main, "Knob", "turned", 0), nullptr);
    ASSERT_TRUE(editor_undo());
    // Looked up again by name, because the old pointer belonged to the deleted window. The name
    // also shows that the undo took back the deletion and not the rename.
    WINDOW* back = window_find_child(main, "Knob", "turned", 0);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(editor_node_of(back)->tree_item, nullptr);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, TextDroppedOnALibraryFolderBecomesAModule) {
    std::string lib = home.file("lib");
    std::filesystem::create_directories(lib + "/sub");
    settings_write_string("LibraryPath", lib.c_str());
    ASSERT_TRUE(start());
    // The library holds nothing but the folder sub, so the first item is that folder.
    TreeItem* sub = tree_get_first_item(editor_document().library_tree);
    ASSERT_NE(sub, nullptr);
    EditorDragData data;
    data.type = kDragXml;
    data.text = "<WINDOW class=\"Fader\" text=\"x\"/>\n";
    ModalScript script;
    // Makes one step of the script: it types a name into the dialog's field and presses its
    // button. With no dialog open it returns false and does nothing. The name is captured as a
    // pointer, which is fine for the string literals below.
    auto answer = [](const char* name) {
        return [name] {
            WINDOW* dialog = window_get_modal();
            if (!dialog)
                return false;
            window_set_text_str(window_get_child(dialog, 10), name);
            window_send_message(dialog, NOTIFY_CLICK, 1);
            return true;
        };
    };
    script.then(answer(""));        // an empty name keeps the dialog open
    script.then(answer("../out"));  // so does a name that leaves the folder
    script.then(answer("mod"));
    // The steps are queued before this, since the drop opens a modal dialog and does not return
    // until the dialog is closed.
    window_send_message(editor_document().library_frame, NOTIFY_DROP_ON_ITEM, 100, reinterpret_cast<intptr_t>(sub),
                        reinterpret_cast<intptr_t>(&data));
    std::ifstream in(lib + "/sub/mod.zrlib", std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The dropped text is wrapped in a ZRML element and its bare line feeds become CR LF.
    EXPECT_EQ(body, "<ZRML>\r\n<WINDOW class=\"Fader\" text=\"x\"/>\r\n</ZRML>\r\n");
    // From sub, the name ../out would have ended up here. The next check covers the folder above
    // the library as well.
    EXPECT_FALSE(std::filesystem::exists(lib + "/out.zrlib"));
    EXPECT_FALSE(std::filesystem::exists(home.file("out.zrlib")));
}

}  // namespace

namespace {

TEST_F(MainFrameTest, SelectingAnObjectShowsItsPage) {
    ASSERT_TRUE(start(fixture().c_str()));
    WINDOW* two = interface_by_name(editor_document().root, "Page \"two\" \\ back", nullptr);
    ASSERT_NE(two, nullptr);
    WINDOW* k2 = window_find_child(two, "Knob", "k2", 0);
    ASSERT_NE(k2, nullptr);
    EditorNode* n = editor_node_of(k2);
    // Goes through the control's kind, as a click on it would, rather than through select_window.
    // The control lies on the second page, so that page has to come to the front.
    n->kind->Select(n, 1);
    EXPECT_EQ(preview.runtime()->hooks.current_page, two);
    EXPECT_EQ(editor_document().selection[0]->window, k2);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, HoldingEPreviewsAndLetsLockedContentsTakeThePointer) {
    ASSERT_TRUE(start(fixture().c_str()));
    WINDOW* main = interface_by_name(editor_document().root, "Main", nullptr);
    WINDOW* box = window_find_child(main, "Container", "Box", 0);
    ASSERT_NE(box, nullptr);
    set_node_locked(box, true);
    WINDOW* tab = box->first;
    ASSERT_NE(tab, nullptr);
    // Locking the container disables what is inside it, so the pointer does not reach the tab
    // while editing.
    EXPECT_FALSE(window_is_enabled(tab));
    WINDOW* frame = editor_document().main_frame;
    window_send_message(frame, MSG_KEYDOWN, 'E', 0);
    EXPECT_EQ(editor_document().preview, 1);
    // The container is still locked. Preview overrides the lock only while the key is down, and
    // letting go disables the tab again.
    EXPECT_TRUE(window_is_enabled(tab));
    EXPECT_EQ(recorder.keys, std::vector<int>{'E'});  // then passed to the plug-ins
    window_send_message(frame, MSG_KEYUP, 'E', 0);
    EXPECT_EQ(editor_document().preview, 0);
    EXPECT_FALSE(window_is_enabled(tab));
}

}  // namespace

namespace {

std::string clipboard_text() {
    int32_t size = clipboard_text_size();
    // The extra four zero bytes leave room for a terminator after the text. The string is then cut
    // at the first zero, so the padding does not reach the comparisons.
    std::string text(size_t(size > 0 ? size : 0) + 4, '\0');
    if (size <= 0 || clipboard_get_text(text.data(), int32_t(text.size())) <= 0)
        return "";
    text.resize(std::strlen(text.c_str()));
    return text;
}

// With the PROJECT tree focused, Copy, Cut, Duplicate and Delete act on the
// items picked in the tree (which may lie under different parents), not on
// the selection on the surface.
TEST_F(MainFrameTest, ProjectTreeCommandsActOnTheItemsPickedInTheTree) {
    ASSERT_TRUE(start(fixture().c_str()));
    EditorDocument& d = editor_document();
    WINDOW* tree = d.project_tree;
    WINDOW* main = interface_by_name(d.root, "Main", nullptr);
    ASSERT_TRUE(tree && main);
    WINDOW* pads = window_find_child(main, "Pads", "k_Pads", 0);
    WINDOW* knob = window_find_child(main, "Knob", "k_Knob", 0);
    WINDOW* box = window_find_child(main, "Container", "Box", 0);
    // Each lookup depends on the one before it and gives null if that failed. Checking inner below
    // thus covers box and t1 too.
    WINDOW* t1 = box ? window_find_child(box, "Tab", "T1", 0) : nullptr;
    WINDOW* inner = t1 ? window_find_child(t1, "Fader", "inner", 0) : nullptr;
    ASSERT_TRUE(pads && knob && inner);
    // Picks in the tree: the first item replaces what was picked there, the others are added to
    // it. The tree gets the focus at the end, because the commands look at the focus to decide
    // between the tree's items and the surface selection.
    auto pick = [&](std::initializer_list<WINDOW*> windows) {
        bool alone = true;
        for (WINDOW* w : windows) {
            tree_select(tree, editor_node_of(w)->tree_item, alone ? 1 : 0, 0);
            alone = false;
        }
        window_set_focus(tree);
    };
    auto count_of = [](WINDOW* parent, const char* cls) {
        int n = 0;
        for (WINDOW* c = parent->first; c; c = c->next)
            if (EditorNode* node = editor_node_of(c);
                node && node->kind && node->kind->kind_name.compare_cstr(cls) == 0)
                n++;
        return n;
    };

    // Copy: both items at their own positions, though not siblings; the
    // surface selection (Knob) is not what is copied.
    select_window(knob, 1);
    pick({pads, inner});
    editor_command(make_tag("copy"));
    std::string copied = clipboard_text();
    // Each control keeps its position within its own parent: k_Pads at 300,0 on the page, inner at
    // 5,5 in its tab.
    EXPECT_NE(copied.find("text=\"k_Pads\" x=\"300\" y=\"0\""), std::string::npos) << copied;
    EXPECT_NE(copied.find("text=\"inner\" x=\"5\" y=\"5\""), std::string::npos) << copied;
    EXPECT_EQ(copied.find("k_Knob"), std::string::npos) << copied;

    // Control+C typed in the tree copies the picked items too.
    clipboard_set_text("none", 4);
    pick({inner});
    {
        // Sent as real input, so the key goes to the window with the focus, the tree, and not
        // straight to the main frame.
        HeldKeys control{KEY_CONTROL};
        input::key('C');
    }
    EXPECT_NE(clipboard_text().find("text=\"inner\""), std::string::npos);

    // Without the tree focused, Copy takes the surface selection.
    window_set_focus(d.main_frame);
    editor_command(make_tag("copy"));
    EXPECT_NE(clipboard_text().find("k_Knob"), std::string::npos);

    // Duplicate: a second Pads on the same page, one entry.
    int entries = undo_history().undo.count;
    pick({pads});
    editor_command(make_tag("dupl"));
    EXPECT_EQ(count_of(main, "Pads"), 2);
    // One entry more, so a single undo removes the copy completely.
    ASSERT_EQ(undo_history().undo.count, entries + 1);
    EXPECT_STREQ(undo_undo_head()->label(), "Duplicate");
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(count_of(main, "Pads"), 1);

    // Cut: copied, then removed as one "Cut" that undo takes back.
    pick({knob, inner});
    editor_command(make_tag("cut "));
    EXPECT_EQ(window_find_child(main, "Knob", "k_Knob", 0), nullptr);
    EXPECT_EQ(window_find_child(t1, "Fader", "inner", 0), nullptr);
    EXPECT_NE(clipboard_text().find("k_Knob"), std::string::npos);
    EXPECT_STREQ(undo_undo_head()->label(), "Cut");
    ASSERT_TRUE(editor_undo());
    // The undo made the controls anew, so both pointers are fetched again before pick() looks up
    // their nodes.
    knob = window_find_child(main, "Knob", "k_Knob", 0);
    inner = window_find_child(t1, "Fader", "inner", 0);
    ASSERT_TRUE(knob && inner);

    // Delete from the tree (Back or Delete on an item): the first item only.
    pick({knob, inner});
    window_send_message(d.project_frame, NOTIFY_ITEM_DELETE, 100, 0);
    EXPECT_EQ(window_find_child(main, "Knob", "k_Knob", 0), nullptr);
    // Both items were picked, but this notification deletes only the first, so inner must still be
    // there. The cut command above took both.
    EXPECT_NE(window_find_child(t1, "Fader", "inner", 0), nullptr);
    EXPECT_STREQ(undo_undo_head()->label(), "Delete");
    // The focus stays on the tree after the deletion, so the next command or key still acts there.
    EXPECT_EQ(window_get_focus(), tree);
}

}  // namespace
