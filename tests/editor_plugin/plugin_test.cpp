#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/node.h"
#include "editor/palette.h"
#include "editor/project_files.h"
#include "editor/property_pane.h"
#include "editor/script_colours.h"
#include "editor/undo_history.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/item_kinds.h"
#include "editor_plugin/korvo_plugin.h"
#include "editor_plugin/plugin_toolbar.h"
#include "editor_plugin/project_tree.h"
#include "foundation/key_state.h"
#include "foundation/text.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "platform/theme.h"
#include "plugin_fixture.h"
#include "runtime/variable.h"
#include "support/contrast.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"

namespace {

constexpr uint32_t tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

std::string saved_layout(WINDOW* dock) {
    dstring text;
    dock_save_layout(dock, &text);
    return text.c_str();
}

// True when every name comes after the one before it in the text.
bool in_order(const std::string& text, std::initializer_list<const char*> names) {
    size_t at = 0;
    for (const char* n : names) {
        size_t found = text.find(std::string("\"") + n + "\"", at);
        if (found == std::string::npos)
            return false;
        at = found;
    }
    return true;
}

// Until the runtime's end of the link has something to read (a text the
// device sent, or its close): however late loopback delivers it, the
// runtime's next read sees it. The ceiling is a hang's.
bool waiting_for_the_runtime(DeviceRuntime& rt) {
    return rt.link.tcp && os_socket_wait(rt.link.tcp, true, false, 60000);
}

uint32_t tag_of_text(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

int32_t read_int(const char* name) {
    int32_t v = -1;
    return settings_read(name, &v, 4) ? v : -1;
}

// Skin folders beside a stand-in program path.
void make_program_with_skins(const TempDir& home, std::initializer_list<const char*> skins) {
    std::filesystem::create_directories(home.file("bin/Skins"));
    for (const char* s : skins)
        std::filesystem::create_directories(home.file("bin/Skins/") + s);
    os_set_program_path(home.file("bin/korvo-editor").c_str());
}

TEST_F(PluginTest, FirstStartWithEmptySettingsTakesTheDefaults) {
    make_program_with_skins(home, {"Pixel", "Dark"});
    ASSERT_TRUE(start());
    EditorDocument& d = editor_document();
    EXPECT_EQ(rt().hooks.width, 1024);
    EXPECT_EQ(rt().hooks.height, 724);
    EXPECT_EQ(rt().editor_mode, 1);
    EXPECT_EQ(rt().budget.limit, 0x8000000u);
    EXPECT_EQ(rt().apply_project_skin, 1);
    EXPECT_EQ(rt().apply_project_size, 1);
    EXPECT_EQ(rt().canvas_antialiasing, 1);
    EXPECT_STREQ(rt().skins.current_name.c_str(), "Pixel");
    cstring<512> first;
    ASSERT_TRUE(rt().skins.GetFirstPath(first));
    EXPECT_EQ(std::string(first.c_str()), home.file("bin/Skins"));
    for (int i = 0; i < SC_COUNT; i++)
        EXPECT_EQ(script_colours().colour[i], kDefaultScriptColours.colour[i]);
    // Each reads on the script's white page and on an expression field's face.
    for (int i = 0; i < SC_COUNT; i++)
        for (COLOR back : {COLOR(0x808080), theme::kField})
            EXPECT_GE(contrast(drawn(script_colours().colour[i]), drawn(back)), 4.5) << kScriptColourNames[i];
    // The default layout: MAPPING over OBJECTS, the preview over SCRIPT,
    // CREATION over PROJECT.
    EXPECT_TRUE(in_order(saved_layout(d.main_dock), {"MAPPING", "OBJECTS", "KORVO", "SCRIPT", "CREATION", "PROJECT"}))
        << saved_layout(d.main_dock);
    // The kinds, the second property host, the toolbar.
    ASSERT_NE(editor_object_find("Fader")->icon, nullptr);
    EXPECT_EQ(editor_object_find("Fader")->icon,
              resource_find_record("korvoplugin/palette_fader", RESOURCE_BITMAP, nullptr));
    EXPECT_STREQ(editor_object_find("KorvoMenu")->display_name.c_str(), "Menu");
    EXPECT_STREQ(editor_object_find("Multiball")->display_name.c_str(), "MultiBall");
    EXPECT_TRUE(editor_object_find("Gesture")->hidden_from_palette);
    EXPECT_STREQ(editor_object_find("ZARNINTERFACE")->display_name.c_str(), "Interface");
    EXPECT_STREQ(editor_object_at(0)->kind_name.c_str(), "Canvas");
    EXPECT_STREQ(editor_object_at(22)->kind_name.c_str(), "Fader");
    ASSERT_EQ(d.property_host_count, 2);
    EXPECT_STREQ(window_get_text(d.property_hosts[1])->c_str(), "Behavior");
    // OBJECTS opens on Properties: seven kinds have no Behavior rows.
    turn();
    EXPECT_TRUE(window_is_visible(d.properties));
    EXPECT_FALSE(window_is_visible(d.property_hosts[1]));
    for (const char* id : {"conn", "sync", "mmap", "size"})
        EXPECT_NE(window_get_child(d.main_frame, tag_of_text(id)), nullptr) << id;
    for (const char* id : {"nint", "nexp", "nmid", "nres", "nscr"})
        EXPECT_NE(window_get_child(d.project_frame, tag_of_text(id)), nullptr) << id;

    editor_exit();
    EXPECT_FALSE(korvo_plugin().started());
    EXPECT_FALSE(rt().started);
    EXPECT_EQ(read_int("Version"), 5400);
    EXPECT_EQ(read_int("KorvoWidth"), 1024);
    EXPECT_EQ(read_int("KorvoHeight"), 724);
    EXPECT_EQ(settings_value_size("SCDefault"), -1);  // colours at their defaults are not written
    cstring<64> skin;
    ASSERT_TRUE(settings_read_string("PreferredSkin", skin));
    EXPECT_STREQ(skin.c_str(), "Pixel");
}

// The first arrangement on a small main DOCK (a 1920 x 1080 screen at 2x):
// a side column is a fifth of the width, 200 at the least, and never
// narrower than its docks need; the preview's column takes the rest.
TEST(DefaultDockLayout, SideColumnsAreAtLeastWhatTheirDocksNeed) {
    auto columns = [](int width, int left, int right) {
        std::string text = default_dock_layout(width, 480, left, right), widths;
        for (size_t at = text.find("<VERTICAL"); at != std::string::npos; at = text.find("<VERTICAL", at + 1)) {
            size_t w = text.find("width=\"", at) + 7;
            widths += (widths.empty() ? "" : " ") + text.substr(w, text.find('"', w) - w);
        }
        return widths;
    };
    EXPECT_EQ(columns(960, 0, 0), "200 546 200");
    EXPECT_EQ(columns(960, 224, 0), "224 522 200");
    EXPECT_EQ(columns(960, 0, 230), "200 516 230");
    EXPECT_EQ(columns(1920, 224, 230), "292 1310 304");
}

// A first start with an empty library opens the CREATION dock on the
// Palette, whose kinds (each with its own icon) come in natural order of
// their names, so Fader and Knob are on its first page.
TEST_F(PluginTest, FirstStartOpensOnThePaletteInNaturalOrder) {
    ASSERT_TRUE(start());
    turn();
    EditorDocument& d = editor_document();
    ASSERT_EQ(tree_get_first_item(d.library_tree), nullptr);
    EXPECT_TRUE(window_is_visible(d.palette_frame));
    EXPECT_FALSE(window_is_visible(d.library_frame));
    std::vector<std::string> rows;
    for (ListRow* r = list_get_first_row(d.palette_list); r; r = list_row_get_next(r)) {
        dstring t;
        rows.emplace_back(list_item_get_text(list_row_get_first_cell(r), &t)->c_str());
    }
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows.front(), "Breakpoint");
    EXPECT_EQ(rows[4], "Fader");
    EXPECT_EQ(rows[6], "Knob");
    for (size_t i = 1; i < rows.size(); i++)
        EXPECT_LT(cstr_natural_compare(rows[i - 1].c_str(), rows[i].c_str()), 0) << rows[i];
}

TEST_F(PluginTest, SkinsFallBackToTheProgramsFolderAndToPixel) {
    struct Row {
        const char* path;       // "SkinsPath": under home, null: none written
        const char* preferred;  // "PreferredSkin"
        const char* first;      // expected first skin path, under home
        const char* skin;
    } rows[] = {
        {"empty", "Missing", "bin/Skins", "Pixel"},  // a path without skins, a skin not found
        {"mine", "Blue", "mine", "Blue"},
        {"mine", "Missing", "mine", ""},  // "Pixel" is not under "mine": none selected
    };
    make_program_with_skins(home, {"Pixel"});
    std::filesystem::create_directories(home.file("empty"));
    std::filesystem::create_directories(home.file("mine/Blue"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        settings_write_string("SkinsPath", home.file(r.path).c_str());
        settings_write_string("PreferredSkin", r.preferred);
        ASSERT_TRUE(start());
        cstring<512> first;
        rt().skins.GetFirstPath(first);
        EXPECT_EQ(std::string(first.c_str()), home.file(r.first));
        EXPECT_STREQ(rt().skins.current_name.c_str(), r.skin);
        editor_exit();
        rt().skins.SelectSkin(nullptr);
        rt().skins.Clear();
        editor_document().plugins.add(&korvo_plugin(), true);
    }
}

TEST_F(PluginTest, LayoutsOfOlderBuildsKeepOnlyTheDockChildren) {
    // The main layout with PROJECT moved to the front, MIDI before OSC.
    const std::string moved =
        "<HORIZONTAL x=\"3\" y=\"3\" width=\"1432\" height=\"805\">"
        "<VERTICAL x=\"3\" y=\"3\" width=\"292\" height=\"805\">"
        "<GROUP x=\"3\" y=\"3\" width=\"292\" height=\"400\">"
        "<WINDOW class=\"FRAME\" text=\"PROJECT\" flags=\"1\" visible=\"1\" group=\"0\"/></GROUP>"
        "<GROUP x=\"3\" y=\"409\" width=\"292\" height=\"400\">"
        "<WINDOW class=\"DOCK\" text=\"MAPPING\" id=\"1683975521\" flags=\"1\" visible=\"1\" group=\"0\"/>"
        "</GROUP></VERTICAL>"
        "<VERTICAL x=\"301\" y=\"3\" width=\"824\" height=\"805\">"
        "<GROUP x=\"301\" y=\"3\" width=\"824\" height=\"805\">"
        "<WINDOW class=\"FRAME\" text=\"KORVO\" flags=\"1\" visible=\"1\" group=\"0\"/></GROUP></VERTICAL>"
        "</HORIZONTAL>";
    const std::string midi_first =
        "<HORIZONTAL x=\"0\" y=\"0\" width=\"292\" height=\"204\"><GROUP x=\"0\" y=\"0\" width=\"292\" "
        "height=\"204\"><WINDOW class=\"FRAME\" text=\"MIDI\" flags=\"0\" visible=\"1\" group=\"1702391922\"/>"
        "<WINDOW class=\"FRAME\" text=\"OSC\" flags=\"0\" visible=\"1\" group=\"1702391922\"/></GROUP></HORIZONTAL>";
    struct Row {
        int32_t version;
        bool main_applied;
    } rows[] = {{1999, false}, {2000, true}, {5400, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        settings_write("Version", &r.version, 4);
        settings_write_string("DockLayout", moved.c_str());
        settings_write_string("MappingLayout", midi_first.c_str());
        ASSERT_TRUE(start());
        WINDOW* main_dock = editor_document().main_dock;
        std::string layout = saved_layout(main_dock);
        EXPECT_EQ(in_order(layout, {"PROJECT", "MAPPING"}), r.main_applied) << layout;
        EXPECT_EQ(in_order(layout, {"MAPPING", "OBJECTS", "KORVO", "SCRIPT", "CREATION", "PROJECT"}), !r.main_applied)
            << layout;
        std::string mapping = saved_layout(window_get_child(main_dock, tag("d_ma")));
        EXPECT_TRUE(in_order(mapping, {"MIDI", "OSC"})) << mapping;
        editor_exit();
        editor_document().plugins.add(&korvo_plugin(), true);
    }
}

// F5 asks the device for one refresh only from the plain mode; Ctrl+R
// toggles the synchro mode between 0 and 3.
TEST_F(PluginTest, SynchroKeys) {
    ASSERT_TRUE(start());
    LoopbackDevice device;
    ASSERT_TRUE(device.Connect(rt()));
    struct Row {
        int key;
        std::vector<int> held;
        int mode;
        const char* sent;  // "" nothing
        intptr_t result;
    } rows[] = {
        {KEY_F1 + 4, {}, 0, "<SYNCHRO mode=\"1\"/>", 1},
        {KEY_F1 + 4, {KEY_SHIFT}, 0, "", 0},
        {KEY_F1 + 4, {KEY_CONTROL}, 0, "", 0},
        {KEY_F1 + 4, {}, 3, "", 1},
        {'R', {KEY_CONTROL}, 0, "<SYNCHRO mode=\"3\"/>", 1},
        {'R', {KEY_CONTROL}, 3, "<SYNCHRO mode=\"0\"/>", 1},
        {'R', {KEY_CONTROL}, 2, "<SYNCHRO mode=\"0\"/>", 1},
        {'R', {KEY_CONTROL, KEY_ALT}, 0, "", 0},
        {'R', {KEY_ALT}, 0, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << " mode " << r.mode << " held " << r.held.size());
        rt().synchro_mode = r.mode;
        intptr_t result;
        for (int k : r.held)
            key_state_set(k, 1);
        result = window_send_message(editor_document().main_frame, MSG_KEYDOWN, r.key, 0, 0);
        key_state_clear_all();
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(device.Received(), r.sent);
    }
}

// Open: the file's own version stands while it loads, the title is the
// file's name, its current page becomes the selection; New ends the device
// connection and empties the project.
TEST_F(PluginTest, OpenAndNewFollowTheProject) {
    ASSERT_TRUE(start());
    // A start without a file, like New, has one empty page, "Default", on
    // show and not modified: what is made next has a page to be seen on.
    auto one_empty_default_page = [this] {
        WINDOW* first = editor_document().root->first;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->next, nullptr);
        EXPECT_STREQ(window_get_text(first)->c_str(), "Default");
        EXPECT_EQ(first->first, nullptr);
        EXPECT_EQ(rt().hooks.current_page, first);
        EXPECT_FALSE(undo_is_modified());
    };
    one_empty_default_page();
    std::string path = home.file("Stage Left.zrml");
    {
        std::ofstream f(path, std::ios::binary);
        f << "<ZRML>\r\n<PROJECT version=\"5000\" width=\"800\" height=\"600\"/>\r\n"
             "<WINDOW class=\"ZARNINTERFACE\" text=\"One\"/>\r\n<WINDOW class=\"ZARNINTERFACE\" text=\"Two\"/>\r\n"
             "</ZRML>\r\n";
    }
    ASSERT_TRUE(open_project(path.c_str()));
    EXPECT_STREQ(rt().title.c_str(), "Stage Left");
    EXPECT_EQ(rt().version, 5400);
    EXPECT_EQ(rt().hooks.width, 800);  // the project's size resizes the preview
    WINDOW* page = rt().hooks.current_page;
    ASSERT_NE(page, nullptr);
    EditorDocument& d = editor_document();
    ASSERT_EQ(d.selection_count, 1);
    EXPECT_EQ(d.selection[0]->window, page);

    LoopbackDevice device;
    ASSERT_TRUE(device.Connect(rt()));
    new_project();
    EXPECT_FALSE(rt().Connected());
    one_empty_default_page();
    EXPECT_STREQ(rt().title.c_str(), "");
}

// A project opens on the page the runtime makes current as it reads it, the
// first, not on the last one read (an empty second page after work on the
// first looked like lost work); a page made afterwards shows at once.
TEST_F(PluginTest, OpenShowsTheFirstPageReadAndANewPageShowsAtOnce) {
    ASSERT_TRUE(start());
    std::string path = home.file("pages.zrml");
    {
        std::ofstream f(path, std::ios::binary);
        f << "<ZRML>\n<PROJECT version=\"5400\" width=\"800\" height=\"600\"/>\n"
             "<WINDOW class=\"ZARNINTERFACE\" text=\"Work\"><WINDOW class=\"Fader\" text=\"F\" x=\"10\" y=\"10\" "
             "width=\"40\" height=\"200\"/></WINDOW>\n<WINDOW class=\"ZARNINTERFACE\" text=\"Zempty\"/>\n</ZRML>\n";
    }
    ASSERT_TRUE(open_project(path.c_str()));
    WINDOW* work = window_find_child(editor_document().root, "ZARNINTERFACE", "Work", 0);
    WINDOW* empty = window_find_child(editor_document().root, "ZARNINTERFACE", "Zempty", 0);
    ASSERT_NE(work, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(rt().hooks.current_page, work);
    EXPECT_TRUE(window_is_visible(work));
    EXPECT_FALSE(window_is_visible(empty));
    EditorDocument& d = editor_document();
    ASSERT_EQ(d.selection_count, 1);
    EXPECT_EQ(d.selection[0]->window, work);

    mstring page("<WINDOW class=\"ZARNINTERFACE\" text=\"Third\"/>");
    run_edit_command("Create Interface", page, nullptr);
    WINDOW* third = window_find_child(editor_document().root, "ZARNINTERFACE", "Third", 0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(rt().hooks.current_page, third);
}

// A whole file is applied from what its check read, and the project's
// version in it reaches the load: a Monitor of a project from before the
// font rule gets the font its height takes and centring, one of a later
// project the kind's own.
TEST_F(PluginTest, OpenReadsTheFilesVersionIntoTheLoad) {
    ASSERT_TRUE(start());
    struct Case {
        const char* version;
        bool legacy;
    };
    for (const Case& c : {Case{"1500", true}, Case{"5400", false}}) {
        SCOPED_TRACE(c.version);
        std::string path = home.file("monitor.zrml");
        {
            std::ofstream f(path, std::ios::binary);
            f << "<ZRML>\n<PROJECT version=\"" << c.version << "\" width=\"800\" height=\"600\"/>\n"
              << "<WINDOW class=\"ZARNINTERFACE\" text=\"Page\">\n"
              << "<WINDOW class=\"Monitor\" text=\"M\" x=\"0\" y=\"0\" width=\"200\" height=\"200\" state=\"1\" "
                 "color=\"13158600\"/>\n</WINDOW>\n</ZRML>\n";
        }
        ASSERT_TRUE(open_project(path.c_str()));
        WINDOW* page = editor_document().root->first;
        ASSERT_NE(page, nullptr);
        WINDOW* monitor = page->first;
        ASSERT_NE(monitor, nullptr);
        ASSERT_NE(monitor->font, nullptr);
        EXPECT_EQ(monitor->font->key.size != 20, c.legacy);
        EXPECT_EQ((monitor->flags & WF_ALIGN_MASK) == 0xF0u, c.legacy);
    }
}

// The preview draws the runtime's page, then a 2-pixel frame around it.
TEST_F(PluginTest, PreviewPaintFramesThePage) {
    ASSERT_TRUE(start());
    WINDOW* root = editor_document().root;
    EXPECT_EQ(window_get_proc(root), preview_proc);
    EXPECT_EQ(window_get_paint(root), preview_paint);
    frame(0, 1);
    renderer->clear();
    window_invalidate(root);
    frame(0, 1);
    int frame_bars = 0;
    for (const DrawCall& c : renderer->of("fill"))
        if (c.colour == 0x404040u && (c.w == 2 || c.h == 2))
            frame_bars++;
    EXPECT_EQ(frame_bars, 4);
    // Exit hands the root back its editor procedures, not the runtime's.
    korvo_plugin().SaveSettings();
    EXPECT_NE(window_get_proc(root), preview_proc);
    EXPECT_NE(window_get_proc(root), project_window_proc);
    EXPECT_NE(window_get_paint(root), project_paint);
}

// Alt+C while connected ends the connection; no dialog is shown.
TEST_F(PluginTest, ConnectionKeyWhileConnectedDisconnects) {
    ASSERT_TRUE(start());
    LoopbackDevice device;
    ASSERT_TRUE(device.Connect(rt()));
    key_state_set(KEY_ALT, 1);
    intptr_t r = window_send_message(editor_document().main_frame, MSG_KEYDOWN, 'C', 0, 0);
    key_state_clear_all();
    EXPECT_EQ(r, 1);
    EXPECT_FALSE(rt().Connected());
    EXPECT_EQ(window_get_modal(), nullptr);
}

// 'help' on a script-help entry shows its prototype in the Help window;
// Close ends it.
TEST_F(PluginTest, HelpShowsThePickedEntry) {
    ASSERT_TRUE(start());
    WINDOW* tree = editor_document().project_tree;
    TreeItem* math = nullptr;
    for (TreeItem* c = tree_item_get_first_child(project_tree_internal_item()); c; c = tree_item_get_next_sibling(c))
        if (std::string(tree_item_get_text(c)->c_str()) == "Math")
            math = c;
    ASSERT_NE(math, nullptr);
    TreeItem* entry = tree_item_get_first_child(math);
    ASSERT_NE(entry, nullptr);
    tree_select(tree, entry, 1, 0);
    std::string shown;
    ModalScript script(20);
    script.then([&] {
        WINDOW* help = window_get_modal();
        if (WINDOW* field = help ? window_get_child(help, tag("help")) : nullptr)
            shown = window_get_text(field)->c_str();
        if (help)
            window_send_message(help, NOTIFY_CLICK, intptr_t(tag("clos")));
        return true;
    });
    EXPECT_EQ(korvo_plugin().Command(tag("help")), 1);
    EXPECT_EQ(shown, tree_item_get_text(entry)->c_str());
    EXPECT_EQ(window_get_modal(), nullptr);
}

// The Create buttons on the PROJECT frame reach the plug-in's commands: each
// opens its dialog modally in the main frame, and the preview gets the
// focus back.
TEST_F(PluginTest, CreateButtonsOpenTheirDialogs) {
    ASSERT_TRUE(start());
    WINDOW* project = editor_document().project_frame;
    for (const char* id : {"nint", "nmid", "nres"}) {
        SCOPED_TRACE(id);
        std::string title;
        WINDOW* owner = nullptr;
        ModalScript script(20);
        script.then([&] {
            WINDOW* dialog = window_get_modal();
            if (dialog) {
                title = window_get_text(dialog)->c_str();
                owner = dialog->owner;
                window_end_modal(dialog, 0);
            }
            return true;
        });
        window_send_message(project, NOTIFY_CLICK, intptr_t(tag_of_text(id)), 0, 0);
        EXPECT_FALSE(title.empty());
        EXPECT_EQ(owner, editor_document().main_frame);
        EXPECT_EQ(window_get_modal(), nullptr);
    }
}

// "Create Expression": whatever its dialog answers, a variable that got its
// tree item meanwhile becomes the docks' variable and its item the selection.
TEST_F(PluginTest, NewExpressionSelectsWhatTheDialogMade) {
    ASSERT_TRUE(start());
    ModalScript script(20);
    script.then([] {
        dstring text;
        text.assign_cstr("<VARIABLE name=\"made=1\"/>");
        run_edit_command("Create Expression", text, nullptr);
        window_end_modal(window_get_modal(), 0);
        return true;
    });
    EXPECT_EQ(korvo_plugin().Command(tag("nexp")), 1);
    VARIABLE* made = rt().RootObject()->FindVariable("made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dock_selection().variable, made);
    EXPECT_EQ(tree_get_selected(editor_document().project_tree, 0), record_item(made));

    // A dialog that makes nothing changes nothing.
    ModalScript cancel(20);
    cancel.then([] {
        window_end_modal(window_get_modal(), 0);
        return true;
    });
    select_variable(nullptr);
    EXPECT_EQ(korvo_plugin().Command(tag("nexp")), 1);
    EXPECT_EQ(dock_selection().variable, nullptr);
}

TEST_F(PluginTest, ToolbarFollowsTheRealLinkState) {
    ASSERT_TRUE(start());
    WINDOW* conn = window_get_child(editor_document().main_frame, tag("conn"));
    WINDOW* sync = window_get_child(editor_document().main_frame, tag("sync"));
    ASSERT_NE(conn, nullptr);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(shown_connection_state(), -1);
    turn();  // the first tick draws both, whatever the state
    EXPECT_EQ(shown_connection_state(), 0);
    EXPECT_EQ(shown_synchro_mode(), 0);
    EXPECT_FALSE(window_is_enabled(sync));

    LoopbackDevice device;
    ASSERT_TRUE(device.Connect(rt()));
    turn();
    EXPECT_EQ(shown_connection_state(), 1);
    EXPECT_TRUE(window_is_enabled(sync));
    EXPECT_EQ(button_of(conn)->colours[0], 0x8000u);
    rt().synchro_mode = 2;
    turn();
    EXPECT_EQ(button_of(sync)->colours[0], 0x8000u);

    // The device goes away on its own: no command, the buttons follow, and
    // the user is told once (No: not connecting again).
    ScriptedAnswers answers;
    answers.message_box(MB_NO);
    device.Close();
    ASSERT_TRUE(waiting_for_the_runtime(rt()));
    turn();
    ASSERT_FALSE(rt().Connected());
    turn(3);
    EXPECT_EQ(shown_connection_state(), 0);
    EXPECT_FALSE(window_is_enabled(sync));
    EXPECT_EQ(button_of(conn)->colours[0], 0u);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].first, "Device disconnected");
    EXPECT_EQ(rt().link.connecting, nullptr);
}

// The edit reaches the device, or the editor takes it back.
TEST_F(PluginTest, AcceptEditRefusesOnlyWhenTheDeviceMissesTheText) {
    ASSERT_TRUE(start());
    const std::string edit = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"/>";
    {
        SCOPED_TRACE("no device");
        EXPECT_EQ(korvo_plugin().AcceptEdit(edit.c_str()), 1);
    }
    {
        SCOPED_TRACE("device reading");
        LoopbackDevice device;
        ASSERT_TRUE(device.Connect(rt()));
        EXPECT_EQ(korvo_plugin().AcceptEdit(edit.c_str()), 1);
        EXPECT_EQ(device.Received(), edit);
        rt().Disconnect();
    }
    {
        SCOPED_TRACE("upload cancelled");
        LoopbackDevice device;
        ASSERT_TRUE(device.Connect(rt()));
        std::string big = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" note=\"" + std::string(4 << 20, 'x') + "\"/>";
        ModalScript script(50);
        script.then([] {
            if (WINDOW* w = window_get_modal())
                window_send_message(w, NOTIFY_CLICK, 2);
            return true;
        });
        EXPECT_EQ(korvo_plugin().AcceptEdit(big.c_str()), 0);
        EXPECT_FALSE(rt().Connected());
    }
    {
        // Too long for the link: not sent, so the device is out of step;
        // the link ends and the user is told once.
        SCOPED_TRACE("longer than a frame");
        LoopbackDevice device;
        ASSERT_TRUE(device.Connect(rt()));
        rt().link.frame_max = uint32_t(edit.size()) - 1;
        EXPECT_EQ(korvo_plugin().AcceptEdit(edit.c_str()), 0);
        rt().link.frame_max = kLinkFrameMax;
        EXPECT_FALSE(rt().Connected());
        ScriptedAnswers answers;
        answers.message_box(MB_NO);
        turn(3);
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].first, "Device out of step");
        EXPECT_NE(answers.shown[0].second.find("longer than the link carries"), std::string::npos);
        EXPECT_FALSE(rt().Connected());
    }
    {
        SCOPED_TRACE("link lost before the text was out");
        LoopbackDevice device;
        ASSERT_TRUE(device.Connect(rt()));
        device.Close();
        ASSERT_TRUE(waiting_for_the_runtime(rt()));
        EXPECT_EQ(korvo_plugin().AcceptEdit(edit.c_str()), 0);
        EXPECT_FALSE(rt().Connected());
    }
}

TEST_F(PluginTest, AnEditTheDeviceLostIsTakenBack) {
    ASSERT_TRUE(start());
    LoopbackDevice device;
    ASSERT_TRUE(device.Connect(rt()));
    device.Close();
    ASSERT_TRUE(waiting_for_the_runtime(rt()));
    ScriptedAnswers answers;
    answers.message_box(MB_OK);
    dstring text;
    text.assign_cstr("<COPY><WINDOW class=\"ZARNINTERFACE\" text=\"Lost\"/></COPY>");
    run_edit_command("Create Interface", text, nullptr);
    EXPECT_EQ(interface_by_name(editor_document().root, "Lost", nullptr), nullptr);
    EXPECT_EQ(undo_undo_head(), nullptr);
}

// A project text the device sends while an edit is offered to it is loaded
// once the edit is committed, not inside it: it is a step of its own after
// the edit's, and undoing it leaves the edit.
TEST_F(PluginTest, DeviceTextsWaitUntilTheEditIsCommitted) {
    ASSERT_TRUE(start());
    LoopbackDevice device;
    ASSERT_TRUE(device.Connect(rt()));
    device.SendText("<WINDOW class=\"ZARNINTERFACE\" text=\"Remote\"/>");
    ASSERT_TRUE(waiting_for_the_runtime(rt()));
    dstring text;
    text.assign_cstr("<COPY><WINDOW class=\"ZARNINTERFACE\" text=\"Local\"/></COPY>");
    run_edit_command("Create Interface", text, nullptr);
    WINDOW* root = editor_document().root;
    ASSERT_NE(interface_by_name(root, "Local", nullptr), nullptr);
    ASSERT_NE(undo_undo_head(), nullptr);
    EXPECT_EQ(interface_by_name(root, "Remote", nullptr), nullptr);
    EXPECT_EQ(rt().link.held.size(), 1u);
    turn();
    EXPECT_NE(interface_by_name(root, "Remote", nullptr), nullptr);
    ASSERT_TRUE(editor_undo());
    EXPECT_NE(interface_by_name(root, "Local", nullptr), nullptr);
    EXPECT_EQ(interface_by_name(root, "Remote", nullptr), nullptr);
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(interface_by_name(root, "Local", nullptr), nullptr);
}

// The preview road: the plug-in started, E held, a Fader dragged with a
// finger; its MIDI leaves on "Korvo Out 0". With E up the editor takes the
// finger (a resize) and nothing is sent.
TEST_F(PluginTest, PreviewDragSendsMidi) {
    ASSERT_TRUE(start());
    rt().LoadProjectText(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Fader\" text=\"Vol\" x=\"20\" y=\"20\" "
        "width=\"60\" height=\"200\" physic=\"0\"><PARAM name=\"x=\" value=\"0\" send=\"17\" midi_target=\"0\" "
        "midi_trigger=\"1\" midi_message=\"0xB0,0xB0,7,7\" midi_scale=\"0,16383\"/></WINDOW></WINDOW>");
    korvo_plugin().ProjectLoaded();
    turn(2);
    WINDOW* page = interface_by_name(editor_document().root, "P", nullptr);
    ASSERT_NE(page, nullptr);
    WINDOW* fader = page->first;
    ASSERT_NE(fader, nullptr);
    ASSERT_NE(editor_node_of(fader), nullptr);
    MidiCapture out(0);
    turn();
    out.take();
    auto drag = [&] {
        int x = fader->abs_x + fader->rect.width / 2;
        int bottom = fader->abs_y + fader->rect.height - 4;
        std::vector<uint8_t> got;
        Finger finger(x, bottom);
        turn();
        for (int i = 1; i <= 8; i++) {
            finger.move(x, bottom - i * 20);
            turn();
            std::vector<uint8_t> bytes = out.take();
            got.insert(got.end(), bytes.begin(), bytes.end());
        }
        finger.lift();
        turn();
        std::vector<uint8_t> bytes = out.take();
        got.insert(got.end(), bytes.begin(), bytes.end());
        return got;
    };
    WINDOW* frame = editor_document().main_frame;
    window_send_message(frame, MSG_KEYDOWN, 'E', 0, 0);
    EXPECT_EQ(editor_document().preview, 1);
    std::vector<uint8_t> got = drag();
    window_send_message(frame, MSG_KEYUP, 'E', 0, 0);
    EXPECT_EQ(editor_document().preview, 0);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], 0xB0);
    EXPECT_EQ(got[1], 7);
    EXPECT_GT(got.back(), got[2]);  // the value rose as the finger went up

    EXPECT_TRUE(drag().empty());
}

}  // namespace

namespace {

// Selecting a control on the page makes its first variable the docks' own,
// unless the docks already show one of its variables; selecting the page
// clears them.
TEST_F(PluginTest, SelectingAControlShowsItsFirstVariable) {
    ASSERT_TRUE(start());
    rt().LoadProjectText(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Fader\" text=\"A\" x=\"20\" y=\"20\" "
        "width=\"60\" height=\"200\"/><WINDOW class=\"Knob\" text=\"B\" x=\"120\" y=\"20\" width=\"60\" "
        "height=\"60\"/></WINDOW>");
    korvo_plugin().ProjectLoaded();
    turn();
    WINDOW* page = interface_by_name(editor_document().root, "P", nullptr);
    ASSERT_NE(page, nullptr);
    OBJECT* a = static_cast<OBJECT*>(page->first);
    OBJECT* b = static_cast<OBJECT*>(page->first->next);
    EditorNode* na = editor_node_of(a);
    EditorNode* nb = editor_node_of(b);
    ASSERT_TRUE(na && nb);
    na->kind->Select(na, 1);
    EXPECT_EQ(dock_selection().variable, a->variables.first);
    VARIABLE* second = a->variables.first->next;
    ASSERT_NE(second, nullptr);
    select_variable(second);
    na->kind->Select(na, 1);
    EXPECT_EQ(dock_selection().variable, second);  // one of its own stays
    nb->kind->Select(nb, 1);
    EXPECT_EQ(dock_selection().variable, b->variables.first);
    // The page itself has nothing for the docks.
    EditorNode* np = editor_node_of(page);
    ASSERT_NE(np, nullptr);
    np->kind->Select(np, 1);
    EXPECT_EQ(dock_selection().variable, nullptr);
}

// Selecting a control shows its script in the SCRIPT dock: beside its first
// variable when that is a built-in parameter (which has no expression to
// show there; MAPPING keeps showing the parameter), alone when it has no
// variable. A control with nothing for the dock leaves it showing nothing,
// the "=" row too. A change the hooks report keeps both.
TEST_F(PluginTest, SelectingAControlShowsItsScript) {
    ASSERT_TRUE(start());
    rt().LoadProjectText(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
        "<WINDOW class=\"Fader\" text=\"A\" x=\"20\" y=\"20\" width=\"60\" height=\"200\">"
        "<SCRIPT name=\"s()\" script=\"x=1;\" trigger_type=\"1\"/></WINDOW>"
        "<WINDOW class=\"Knob\" text=\"B\" x=\"120\" y=\"20\" width=\"60\" height=\"60\"/>"
        "<WINDOW class=\"Container\" text=\"C\" x=\"220\" y=\"20\" width=\"200\" height=\"200\">"
        "<SCRIPT name=\"t()\" script=\"decl a; a=1;\" trigger_type=\"4\"/></WINDOW></WINDOW>");
    korvo_plugin().ProjectLoaded();
    turn();
    WINDOW* page = interface_by_name(editor_document().root, "P", nullptr);
    ASSERT_NE(page, nullptr);
    OBJECT* a = static_cast<OBJECT*>(page->first);
    OBJECT* b = static_cast<OBJECT*>(a->next);
    OBJECT* c = static_cast<OBJECT*>(b->next);
    ASSERT_TRUE(a->scripts.first && c->scripts.first);
    ASSERT_TRUE(a->variables.first && a->variables.first->IsParam());
    ASSERT_EQ(c->variables.first, nullptr);
    WINDOW* frame = dock_panels().script_frame;
    ASSERT_NE(frame, nullptr);
    auto control = [frame](const char* id) {
        return window_get_child(frame,
                                uint32_t(id[0]) << 24 | uint32_t(id[1]) << 16 | uint32_t(id[2]) << 8 | uint32_t(id[3]));
    };
    auto shown = [&control](const char* id) {
        WINDOW* w = control(id);
        return w && window_is_visible(w) && window_is_enabled(w);
    };
    auto text = [&control](const char* id) { return std::string(window_get_text(control(id))->c_str()); };
    struct Case {
        OBJECT* o;
        VARIABLE* variable;  // current afterwards
        SCRIPT* script;
        const char* prototype;  // shown, or null: the script's rows hidden
        const char* body;
    } cases[] = {
        {a, a->variables.first, a->scripts.first, "s()", "x=1;"},
        {b, b->variables.first, nullptr, nullptr, ""},
        {c, nullptr, c->scripts.first, "t()", "decl a; a=1;"},
        {a, a->variables.first, a->scripts.first, "s()", "x=1;"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(window_get_text(k.o)->c_str());
        EditorNode* n = editor_node_of(k.o);
        ASSERT_NE(n, nullptr);
        n->kind->Select(n, 1);
        EXPECT_EQ(dock_selection().variable, k.variable);
        EXPECT_EQ(dock_selection().script, k.script);
        EXPECT_FALSE(window_is_visible(control("equa")));
        EXPECT_FALSE(window_is_visible(control("text")));
        EXPECT_EQ(shown("prot"), k.prototype != nullptr);
        EXPECT_EQ(shown("scri"), k.prototype != nullptr);
        EXPECT_EQ(shown("ttyp"), k.prototype != nullptr);
        if (k.prototype) {
            EXPECT_EQ(text("prot"), k.prototype);
        }
        EXPECT_EQ(text("scri"), k.body);
    }
    rt().hooks.script_hook(a->scripts.first, rt().hooks.user, HOOK_CHANGED);
    EXPECT_EQ(dock_selection().variable, a->variables.first);
    EXPECT_EQ(dock_selection().script, a->scripts.first);
    EXPECT_TRUE(shown("scri"));
    // Create Script cancelled made nothing: the docks and the PROJECT tree
    // stay as they were.
    TreeItem* picked = tree_get_selected(editor_document().project_tree, 0);
    ModalScript cancel(20);
    cancel.then([] {
        window_end_modal(window_get_modal(), 0);
        return true;
    });
    EXPECT_EQ(korvo_plugin().Command(tag("nscr")), 1);
    EXPECT_EQ(dock_selection().variable, a->variables.first);
    EXPECT_EQ(dock_selection().script, a->scripts.first);
    EXPECT_EQ(tree_get_selected(editor_document().project_tree, 0), picked);
}

// What a dock shows: every shown field's text and every shown list's
// choice, "" for a list with none.
std::vector<std::string> dock_contents(WINDOW* dock) {
    auto is_class = [](WINDOW* w, const char* name) {
        return w->klass && w->klass->text.compare_nocase_cstr(name) == 0;
    };
    std::vector<std::string> out;
    for (WINDOW* c = dock ? dock->first : nullptr; c; c = c->next) {
        if (!window_is_visible(c))
            continue;
        if (is_class(c, "COMBO")) {
            ComboItem* item = combo_get_selected_item(c);
            std::string chosen = item ? combo_item_get_text(item)->c_str() : "";
            if (!chosen.empty())
                out.push_back(chosen);
        } else if (is_class(c, "EDIT") && window_get_text(c)->length) {
            out.push_back(window_get_text(c)->c_str());
        }
    }
    return out;
}

// A dock with nothing current shows nothing: on a fresh start, and after
// Create Interface took the selection from a control the docks showed.
TEST_F(PluginTest, ADockWithNothingCurrentShowsNothing) {
    ASSERT_TRUE(start());
    const DockPanels& p = dock_panels();
    const std::vector<std::string> nothing;
    auto all_empty = [&] {
        for (WINDOW* dock : {p.script_frame, p.osc_frame, p.midi_frame})
            EXPECT_EQ(dock_contents(dock), nothing) << window_get_text(dock)->c_str();
    };
    {
        SCOPED_TRACE("fresh start");
        all_empty();
    }
    rt().LoadProjectText(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Fader\" text=\"A\" x=\"20\" y=\"20\" "
        "width=\"60\" height=\"200\"><VARIABLE name=\"v=2\" midi_message=\"0xB0,0xB0,7,7\"/></WINDOW></WINDOW>");
    korvo_plugin().ProjectLoaded();
    turn();
    VARIABLE* v =
        static_cast<OBJECT*>(interface_by_name(editor_document().root, "P", nullptr)->first)->FindVariable("v");
    ASSERT_NE(v, nullptr);
    item_kind(ProjectItemKind::Variable)->Select(v, 1);
    ASSERT_EQ(dock_selection().variable, v);
    ASSERT_NE(dock_contents(p.script_frame), nothing);
    ASSERT_NE(dock_contents(p.midi_frame), nothing);
    ModalScript script(20);
    script.then([] {
        WINDOW* d = window_get_modal();
        if (d) {
            window_set_text_str(window_get_child(d, 10), "Second");
            window_send_message(d, NOTIFY_CLICK, 1, 0, 0);
        }
        return true;
    });
    EXPECT_EQ(korvo_plugin().Command(tag("nint")), 1);
    ASSERT_NE(interface_by_name(editor_document().root, "Second", nullptr), nullptr);
    turn();
    const DockSelection& sel = dock_selection();
    EXPECT_TRUE(!sel.variable && !sel.script && !sel.custom_midi && !sel.resource);
    {
        SCOPED_TRACE("after Create Interface");
        all_empty();
    }
}

}  // namespace

namespace {

// The shown page of a property host, or null.
WINDOW* shown_page(WINDOW* host) {
    for (WINDOW* c = host ? host->first : nullptr; c; c = c->next)
        if (window_get_proc(c) == property_pane_proc && window_is_visible(c))
            return c;
    return nullptr;
}

// A kind with nothing for a host says so on its page there: the seven
// kinds without Behavior rows, and Canvas (Behavior only) on Properties.
// A kind with rows shows them alone.
TEST_F(PluginTest, APageWithoutRowsSaysThereIsNothingToSet) {
    ASSERT_TRUE(start());
    const struct {
        const char* kind;
        const char* shown;  // the kind's name as the page gives it
        int host;           // 0 Properties, 1 Behavior; -1: rows on both
    } cases[] = {{"Text", "Text", 1},           {"Monitor", "Monitor", 1}, {"Image", "Image", 1},
                 {"Leds", "Leds", 1},           {"KorvoMenu", "Menu", 1},  {"SurfaceLCD", "SurfaceLCD", 1},
                 {"Container", "Container", 1}, {"Canvas", "Canvas", 0},   {"Fader", "Fader", -1}};
    std::string text = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">";
    for (const auto& c : cases)
        text += std::string("<WINDOW class=\"") + c.kind + "\" text=\"K" + c.kind +
                "\" x=\"20\" y=\"20\" width=\"60\" height=\"60\"/>";
    rt().LoadProjectText((text + "</WINDOW>").c_str());
    korvo_plugin().ProjectLoaded();
    turn();
    WINDOW* page = interface_by_name(editor_document().root, "P", nullptr);
    ASSERT_NE(page, nullptr);
    EditorDocument& d = editor_document();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        WINDOW* control = window_find_child(page, c.kind, (std::string("K") + c.kind).c_str(), 0);
        EditorNode* node = editor_node_of(control);
        ASSERT_TRUE(node && node->kind);
        node->kind->Select(node, 1);
        turn();
        for (int host = 0; host < 2; host++) {
            WINDOW* shown = shown_page(d.property_hosts[host]);
            ASSERT_NE(shown, nullptr) << host;
            ASSERT_NE(shown->first, nullptr) << host << ": a blank pane";
            const std::string said = window_get_text(shown->first)->c_str();
            if (host == c.host)
                EXPECT_EQ(said, std::string(host == 0 ? "Nothing more to set for " : "Nothing to set here for ") +
                                    c.shown + ".");
            else
                EXPECT_EQ(said.find("othing"), std::string::npos) << host;
        }
    }
}

}  // namespace

namespace {

WINDOW* find_below(WINDOW* parent, uint32_t id) {
    for (WINDOW* c = parent ? parent->first : nullptr; c; c = c->next) {
        if (c->id == id)
            return c;
        if (WINDOW* below = find_below(c, id))
            return below;
    }
    return nullptr;
}

// New leaves nothing of the last project on show: the preview back at its
// origin, MAPPING without the last control's variable and object target,
// and the title naming the untitled project from the start.
TEST_F(PluginTest, NewStartsCleanAfterAProject) {
    ASSERT_TRUE(start());
    rt().LoadProjectText(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Fader\" text=\"A\" x=\"20\" y=\"20\" "
        "width=\"60\" height=\"200\"/></WINDOW>");
    korvo_plugin().ProjectLoaded();
    turn();
    WINDOW* page = interface_by_name(editor_document().root, "P", nullptr);
    ASSERT_NE(page, nullptr);
    EditorNode* node = editor_node_of(page->first);
    ASSERT_TRUE(node && node->kind);
    node->kind->Select(node, 1);
    turn();
    WINDOW* target = find_below(dock_panels().midi_frame, tag("otar"));
    ASSERT_NE(target, nullptr);
    ComboItem* chosen = combo_get_selected_item(target);
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(std::string(combo_item_get_text(chosen)->c_str()).rfind("Parent (", 0), 0u);
    ASSERT_NE(dock_selection().variable, nullptr);
    // A main window smaller than the surface: the preview scrolls.
    window_set_size(editor_document().main_frame, 500, 400);
    turn();
    WINDOW* view = editor_document().root;
    window_set_scroll_x(view, 30);
    window_set_scroll_y(view, 40);
    ASSERT_EQ(view->scroll_x, 30);
    ASSERT_EQ(view->scroll_y, 40);

    ASSERT_EQ(new_project(), 1);
    turn();
    EXPECT_EQ(view->scroll_x, 0);
    EXPECT_EQ(view->scroll_y, 0);
    EXPECT_EQ(dock_selection().variable, nullptr);
    EXPECT_EQ(combo_get_count(target), 0);
    EXPECT_FALSE(window_is_enabled(target));
    EXPECT_STREQ(window_get_text(editor_document().main_frame)->c_str(), "Korvo Editor [Untitled]");
}

}  // namespace
