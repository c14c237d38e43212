// The palette's rows, the Create Object dialog and the Settings dialog.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/create_object_dialog.h"
#include "editor/edit_command.h"
#include "editor/file_places.h"
#include "editor/palette.h"
#include "editor/settings_dialog.h"
#include "editor_fixture.h"
#include "foundation/os/settings_desktop.h"
#include "foundation/os/settings_dialogs.h"
#include "foundation/text.h"
#include "support/temp_dir.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"

namespace {

std::string text_of(WINDOW* w) { return w ? window_get_text(w)->c_str() : "<none>"; }

// Walks the first item and its siblings only, so items nested below them are not in the result.
std::vector<std::string> tree_texts(WINDOW* tree) {
    std::vector<std::string> out;
    for (TreeItem* i = tree_get_first_item(tree); i; i = tree_item_get_next_sibling(i)) {
        // The string lives for one turn of the loop, so its text is copied into the vector before
        // it goes.
        dstring t;
        out.emplace_back(tree_item_get_text(i, &t)->c_str());
    }
    return out;
}

// Returns the first sibling at the top level whose text matches exactly, or null when none does.
TreeItem* tree_item_named(WINDOW* tree, const char* text) {
    for (TreeItem* i = tree_get_first_item(tree); i; i = tree_item_get_next_sibling(i)) {
        dstring t;
        if (tree_item_get_text(i, &t)->compare_cstr(text) == 0)
            return i;
    }
    return nullptr;
}

// A plug-in with one settings page of its own.
class PagePlugin : public EditorPlugin {
public:
    int applied = 0;
    // Takes only the click with id 1, which the Settings dialog's OK leads to, and counts it in
    // the plug-in. Every other message goes on to the FRAME class's own procedure, so the page
    // still behaves as a normal frame.
    static intptr_t page_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
        if (message == NOTIFY_CLICK && p1 == 1) {
            auto* self = reinterpret_cast<PagePlugin*>(window_get_user(w, 0));
            self->applied++;
            return 1;
        }
        return window_call_class_proc(w, message, p1, p2, p3);
    }
    void AddSettingsPages(WINDOW* dock) override {
        WINDOW* page =
            window_create("FRAME", "Device", 0, 0, 100, 100, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, dock, make_tag("devi"));
        // page_proc casts this slot back to the plug-in without checking it, so it is set before
        // the procedure is installed and before a click can arrive.
        window_set_user(page, 0, reinterpret_cast<uintptr_t>(this));
        window_set_proc(page, page_proc);
    }
};

class DialogsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        gui_register_widget_classes();
        // Both functions hand out references to state that outlives a dialog. Clearing them here
        // lets each test start as if no dialog had been opened before, whatever ran earlier.
        create_object_memory() = CreateObjectMemory{};
        settings_last_page() = 0;
    }
    void TearDown() override {
        // Turns hints back on whatever the test did with the "hint" setting, so the state does not
        // carry over into the next test.
        hint_enable(1);
        EditorTest::TearDown();
    }
    // The dialog that a modal run shows.
    static WINDOW* dialog() { return window_get_modal(); }
};

TEST_F(DialogsTest, PaletteListsTheKindsInNaturalOrderWithoutGesture) {
    WINDOW* frame = top(0, 0, 200, 400, "FRAME", "Palette");
    window_set_proc(frame, palette_proc, 1);
    // The list is read straight after the procedure is set on the frame, so palette_proc has to
    // build it and store it in the document by then.
    WINDOW* list = editor_document().palette_list;
    ASSERT_NE(list, nullptr);
    std::vector<std::string> rows;
    for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r)) {
        dstring t;
        rows.emplace_back(list_item_get_text(list_row_get_first_cell(r), &t)->c_str());
        EXPECT_EQ(list_row_get_value(r), intptr_t(kDragKind));
    }
    // Equal counts show that no kind was dropped or doubled. The lower bound below keeps the test
    // from passing when both sides are nearly empty.
    EXPECT_EQ(rows.size(), palette_kinds().size());
    EXPECT_GT(rows.size(), 20u);
    // Comparing neighbours is enough to prove the whole order. Starting at 1 leaves the first row
    // without a predecessor, and equal names are allowed.
    for (size_t i = 1; i < rows.size(); i++)
        EXPECT_LE(cstr_natural_compare(rows[i - 1].c_str(), rows[i].c_str()), 0) << rows[i];
    for (const std::string& r : rows)
        EXPECT_NE(r, "Gesture");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "MultiBall"), rows.end());  // the display name
    window_destroy(frame);
}

// A new object takes (20, 20) while it is free; the next ones go to the
// first free place in view, across then down, never on top of another.
TEST_F(DialogsTest, NewObjectsGoToAFreePlaceInView) {
    std::vector<WINDOW*> made;
    for (int i = 0; i < 4; i++) {
        WINDOW* w = palette_create("Knob");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->owner, page);
        made.push_back(w);
    }
    EXPECT_EQ(made[0]->rect.x, 20);
    EXPECT_EQ(made[0]->rect.y, 20);
    EXPECT_EQ(made[1]->rect.y, 20);  // beside the first, on its line
    EXPECT_GT(made[1]->rect.x, made[0]->rect.x);
    for (size_t i = 0; i < made.size(); i++) {
        const WindowRect& a = made[i]->rect;
        EXPECT_LE(a.x + a.width, root->client.width);
        EXPECT_LE(a.y + a.height, root->client.height);
        // Starting at i + 1 checks each pair once and never an object against itself: four objects
        // give six pairs.
        for (size_t j = i + 1; j < made.size(); j++) {
            const WindowRect& b = made[j]->rect;
            // Two rectangles are apart when one ends at or before the start of the other on either
            // axis. Touching edges count as apart: an object at x 20 that is 64 wide ends at 84,
            // so a neighbour at x 84 passes, while one at 83 on the same line fails.
            EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y)
                << i << " on " << j;
        }
    }
    // Undoing the last and creating again puts it back in the same place.
    const WindowRect last = made.back()->rect;
    // The rectangle was copied before this call because the undo removes the window that
    // made.back() points to.
    ASSERT_TRUE(editor_undo());
    WINDOW* again = palette_create("Knob");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->rect.x, last.x);
    EXPECT_EQ(again->rect.y, last.y);
}

TEST_F(DialogsTest, CreateObjectRemembersKindAndSizeAndColoursRefusedNames) {
    WINDOW* created = nullptr;
    std::vector<std::string> kinds;
    {
        ModalScript script;
        // The step is handed over before the dialog is opened, since run_create_object_dialog
        // returns only once the dialog has been closed. It returns false while no modal dialog is
        // up and true when its work is done.
        script.then([&] {
            WINDOW* d = dialog();
            if (!d)
                return false;
            WINDOW* tree = window_get_child(d, kCreateKindTree);
            WINDOW* edit = window_get_child(d, kCreateNameEdit);
            kinds = tree_texts(tree);
            // Selecting a kind also writes its name into the name field, which the next check
            // relies on.
            tree_select(tree, tree_item_named(tree, "Knob"), 1, 1);
            EXPECT_EQ(text_of(edit), "Knob");
            window_set_text_str(edit, "1 bad");
            // The test sends the change notice itself after setting the text, so the dialog judges
            // the new name. "1 bad" begins with a digit and holds a space, and turns the text
            // colour to 0x800000; a valid name brings it back to 0.
            window_send_message(d, NOTIFY_EDIT_CHANGE, kCreateNameEdit);
            EXPECT_EQ(window_get_text_colour(edit), 0x800000u);
            window_set_text_str(edit, "myknob");
            window_send_message(d, NOTIFY_EDIT_CHANGE, kCreateNameEdit);
            EXPECT_EQ(window_get_text_colour(edit), 0u);
            // The size is changed while the dialog is still open, so that closing it has something
            // to remember. The second opening below checks both width and height.
            window_set_size(d, 300, 450);
            window_send_message(d, NOTIFY_CLICK, 1);
            return true;
        });
        created = run_create_object_dialog();
    }
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), "Gesture"), kinds.end());
    // Needed beside the search above: an empty list would also contain no "Gesture", for instance
    // if the script never reached the tree.
    EXPECT_FALSE(kinds.empty());
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->klass->text.c_str(), "Knob");
    EXPECT_EQ(text_of(created), "myknob");
    EXPECT_EQ(created->owner, page);
    EXPECT_STREQ(undo_undo_head()->label(), "Create Object");
    EXPECT_EQ(create_object_memory().width, 300);

    // The second opening proposes the kind chosen first, at the size left;
    // an empty name keeps the dialog open.
    ModalScript script;
    bool stayed = false;
    script.then([&] {
        WINDOW* d = dialog();
        if (!d)
            return false;
        WINDOW* tree = window_get_child(d, kCreateKindTree);
        WINDOW* edit = window_get_child(d, kCreateNameEdit);
        // The field proposes the kind "Knob" and not "myknob": the kind is remembered, the typed
        // name is not.
        EXPECT_EQ(text_of(edit), "Knob");
        TreeItem* item = tree_get_selected(tree, 0);
        dstring t;
        EXPECT_STREQ(item ? tree_item_get_text(item, &t)->c_str() : "", "Knob");
        EXPECT_EQ(d->rect.width, 300);
        EXPECT_EQ(d->rect.height, 450);
        window_set_text_str(edit, "");
        window_send_message(d, NOTIFY_CLICK, 1);
        // Has to be evaluated before the cancel click below, which closes the dialog. It requires
        // the same window to be modal still, with the focus put back on the empty name field.
        stayed = window_get_modal() == d && window_get_focus() == edit;
        window_send_message(d, NOTIFY_CLICK, 2);
        return true;
    });
    // Taken before the second run, because the first one already left a "Create Object" step.
    // Equal counts afterwards show that cancelling adds none.
    int commands = undo_history().undo.count;
    EXPECT_EQ(run_create_object_dialog(), nullptr);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(undo_history().undo.count, commands);
}

TEST_F(DialogsTest, SettingsCancelKeepsEverythingAndTheShownPageIsRemembered) {
    PagePlugin plugin_pages;
    // The document holds a pointer to this local object, so it is removed again at the end of the
    // test, before the object goes out of scope.
    editor_document().plugins.add(&plugin_pages);
    EditorDocument& d = editor_document();
    // Flag and path start at known values that differ from what the script enters, so a cancelled
    // change that got through would be seen.
    d.editor_flags = 1;
    d.library_path.assign_cstr("/lib/one");
    std::string version;
    {
        ModalScript script;
        script.then([&] {
            WINDOW* dlg = dialog();
            if (!dlg)
                return false;
            WINDOW* dock = window_get_child(dlg, make_tag("dock"));
            WINDOW* editor_page = window_get_child(dock, kSettingsEditorPage);
            WINDOW* device = window_get_child(dock, make_tag("devi"));
            // SetUp cleared the remembered page to 0, and with that the dialog opens on the editor
            // page.
            EXPECT_TRUE(window_is_visible(editor_page));
            EXPECT_FALSE(window_is_visible(device));
            EXPECT_EQ(text_of(window_get_child(editor_page, make_tag("path"))), "/lib/one");
            checkbox_set_checked(window_get_child(editor_page, make_tag("hint")), 0);
            window_set_text_str(window_get_child(editor_page, make_tag("path")), "/lib/two");
            // Looks only at the dialog's direct children and does not stop at a match, so the last
            // one that fits supplies the text. The rfind call at position 0 tests for a prefix.
            for (WINDOW* c = dlg->first; c; c = c->next)
                if (window_is_class(c, make_tag("_WST")) || text_of(c).rfind("Editor ", 0) == 0)
                    version = text_of(c);
            // Switches pages by visibility alone. The dialog remembers the page that is visible
            // when it closes, even on cancel, as the check of settings_last_page below shows.
            window_show(editor_page, 0);
            window_show(device, 1);
            window_send_message(dlg, NOTIFY_CLICK, 2);
            return true;
        });
        EXPECT_EQ(run_settings_dialog(), 2);
    }
    EXPECT_EQ(version, "Editor 5.4");
    EXPECT_EQ(d.editor_flags & 1, 1);
    EXPECT_STREQ(d.library_path.c_str(), "/lib/one");
    EXPECT_EQ(plugin_pages.applied, 0);
    EXPECT_EQ(settings_last_page(), make_tag("devi"));

    ScriptedAnswers answers;
    // The folder answer is queued before the dialog runs, so that it is there when the "load"
    // click asks for a directory.
    answers.dialog("/lib/two");
    ModalScript script;
    script.then([&] {
        WINDOW* dlg = dialog();
        if (!dlg)
            return false;
        WINDOW* dock = window_get_child(dlg, make_tag("dock"));
        WINDOW* editor_page = window_get_child(dock, kSettingsEditorPage);
        EXPECT_TRUE(window_is_visible(window_get_child(dock, make_tag("devi"))));
        EXPECT_FALSE(window_is_visible(editor_page));
        checkbox_set_checked(window_get_child(editor_page, make_tag("hint")), 0);
        // Sent to the editor page rather than to the dialog. The path is not typed this time: it
        // comes from the queued answer and reaches the document with the OK click below.
        window_send_message(editor_page, NOTIFY_CLICK, make_tag("load"));
        EXPECT_STREQ(dialog_last_request() ? dialog_last_request()->title : "", "Select Library directory");
        window_send_message(dlg, NOTIFY_CLICK, 1);
        return true;
    });
    EXPECT_EQ(run_settings_dialog(), 1);
    EXPECT_EQ(d.editor_flags & 1, 0);
    EXPECT_STREQ(d.library_path.c_str(), "/lib/two");
    // OK sends click 1 on to the plug-in's page exactly once; the cancelled run before it sent
    // none.
    EXPECT_EQ(plugin_pages.applied, 1);
    editor_document().plugins.remove(&plugin_pages);
}

// The file dialog's "Examples": beside an installed program, else this
// source tree's examples.
TEST(FilePlaces, ExamplesInstalledElseTheSourceTree) {
    TempDir prefix;
    // Only the bin folder is made. The program file need not exist, and with no
    // share/korvo/examples beside it the lookup falls back to the source tree.
    std::filesystem::create_directories(prefix.file("bin"));
    os_set_program_path(prefix.file("bin/korvo-editor").c_str());
    cstring<1024> found;
    ASSERT_TRUE(editor_examples_folder(found));
    EXPECT_TRUE(std::filesystem::exists(std::string(found.c_str()) + "/mixer.zrml")) << found.c_str();
    // Creating this folder is the only change between the two lookups, and it flips the answer:
    // from <prefix>/bin/korvo-editor the result becomes <prefix>/share/korvo/examples.
    std::filesystem::create_directories(prefix.file("share/korvo/examples"));
    ASSERT_TRUE(editor_examples_folder(found));
    EXPECT_EQ(std::string(found.c_str()), prefix.file("share/korvo/examples"));
    // Drops the program path set above, which would otherwise go on pointing into the temporary
    // folder.
    os_set_program_path(nullptr);
}

}  // namespace
