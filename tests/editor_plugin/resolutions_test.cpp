/*
 * Changes the project's size through the COMBO of resolutions and checks what follows for the
 * windows, the undo history and the COMBO's own selection. The fixture makes a COMBO under the
 * main window; a test sets a size with project text, fills the COMBO and hands a chosen item to
 * the change handler, with the answers to its question queued beforehand. The user's own sizes are
 * kept outside the fixture, shared by the COMBO, the manage dialog and the settings text. They
 * must therefore be reset around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/control_table.h"
#include "editor_plugin/create_fixture.h"
#include "editor_plugin/resolutions.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/list.h"

namespace {

// Tags are four characters long, so "width" and "height" are cut and "add" is padded with a
// leading blank. kSize is the fixture's COMBO; the others are controls of the manage dialog.
constexpr uint32_t kSize = make_tag("size"), kList = make_tag("list"), kName = make_tag("name"),
                   kWidth = make_tag("widt"), kHeight = make_tag("heig"), kAdd = make_tag(" add");

class ResolutionsTest : public CreatePartsTest {
protected:
    void SetUp() override {
        CreatePartsTest::SetUp();
        // An entry left by another test would upset the counts below, such as kBuiltinResolutions
        // + 2, so the list is reset here and again in TearDown.
        resolutions_init();
        combo = child(main, 142, 7, 90, 20, kSize, "COMBO");
        ASSERT_NE(combo, nullptr);
    }
    void TearDown() override {
        resolutions_init();
        CreatePartsTest::TearDown();
    }
    // Sets the size by applying text, not by an edit, so it leaves nothing to undo: the cancel
    // test still counts 0 commands afterwards.
    void set_size(int w, int h) {
        apply("<PROJECT version=\"5400\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"/>");
    }
    // Gives "(none)" when nothing is selected, so that a test can tell an empty selection from a
    // wrong one.
    std::string shown() {
        ComboItem* item = combo_get_selected_item(combo);
        return item ? combo_item_get_text(item)->c_str() : "(none)";
    }
    ComboItem* item(const char* text) { return combo_find_item_text(combo, text); }
    std::vector<std::string> user_names() {
        std::vector<std::string> out;
        // The loop has no count to run to: user_resolution returns null past the last entry, and
        // that ends it.
        for (int i = 0; const UserResolution* r = user_resolution(i); i++)
            out.emplace_back(r->name.c_str());
        return out;
    }
    WINDOW* combo = nullptr;
};

TEST_F(ResolutionsTest, ComboListsBuiltinsUserEntriesAndManageAndShowsTheProjectSize) {
    add_user_resolution("Tablet", 1024, 724);  // same size as "iPad", added later
    set_size(1024, 724);
    fill_resolution_combo(combo);
    // The two beyond the built-ins are "Tablet" and "Manage...".
    EXPECT_EQ(combo_get_count(combo), kBuiltinResolutions + 2);
    EXPECT_EQ(std::string(combo_item_get_text(combo_get_first_item(combo))->c_str()), "iPad");
    EXPECT_EQ(combo_item_get_key(item("Manage...")), 0);
    EXPECT_EQ(shown(), "Tablet");  // the last entry of that size added
    sync_resolution_combo();
    EXPECT_EQ(shown(), "iPad");  // the first built-in of that size

    // A size no entry has leaves the COMBO as it is.
    set_size(1000, 700);
    sync_resolution_combo();
    EXPECT_EQ(shown(), "iPad");
    // Filling again keeps no earlier choice, unlike the sync above: 1000 x 700 matches no entry,
    // so nothing is selected.
    fill_resolution_combo(combo);
    EXPECT_EQ(shown(), "(none)");
}

TEST_F(ResolutionsTest, CancelInTheStretchQuestionKeepsTheSizeAndTheCombo) {
    set_size(1024, 724);
    fill_resolution_combo(combo);
    ScriptedAnswers answers;
    answers.message_box(MB_CANCEL);
    ComboItem* legacy = item("Legacy");
    combo_select_item(legacy);  // what the user's choice did to the COMBO
    // The handler takes the item's address as an integer. The COMBO already stands on "Legacy" by
    // now, so on Cancel the handler has to select "iPad" again as well as leave the size alone.
    EXPECT_EQ(resolution_combo_changed(reinterpret_cast<intptr_t>(legacy)), 0);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].first, "Change Resolution");
    EXPECT_EQ(rt->hooks.width, 1024);
    EXPECT_EQ(undo_history().undo.count, 0);
    EXPECT_EQ(shown(), "iPad");

    // The entry of the current size does nothing.
    EXPECT_EQ(resolution_combo_changed(reinterpret_cast<intptr_t>(item("iPad"))), 1);
    EXPECT_EQ(answers.shown.size(), 1u);
}

TEST_F(ResolutionsTest, StretchThenUndoRestoresEveryGeometry) {
    set_size(1000, 500);
    // A page named with a quote and a backslash: the undo text carries it
    // escaped, and must still read back as that page.
    apply("<WINDOW class=\"ZARNINTERFACE\" text=\"Q \\\"x\\\\\"></WINDOW>");
    attach_tree(root);
    ASSERT_NE(window_find_child(root, "ZARNINTERFACE", "Q \"x\\", 0), nullptr);
    int pages = root->count;
    WINDOW* c = make("Container", "Box", 100, 100, 400, 200);
    ASSERT_NE(c, nullptr);
    WINDOW* f = make("Fader", "F", 20, 40, 60, 120, c);
    ASSERT_NE(f, nullptr);
    // Copies of the rectangles, taken before the stretch changes the windows' own.
    WindowRect box = c->rect, fader = f->rect;
    fill_resolution_combo(combo);
    ScriptedAnswers answers;
    answers.message_box(MB_YES);
    ASSERT_EQ(resolution_combo_changed(reinterpret_cast<intptr_t>(item("Legacy"))), 1);
    EXPECT_EQ(last_label(), "Stretch Template");
    // The device gets the size alone; the undo text keeps the version so
    // that the pages after it are read with their escapes.
    EXPECT_STREQ(undo_undo_head()->do_text(), "<PROJECT width=\"800\" height=\"600\" stretch=\"1\"/>");
    std::string undone = undo_undo_head()->undo_text();
    // rfind from position 0 can match only at the very start, so a result of 0 means the text
    // begins with this prefix.
    EXPECT_EQ(undone.rfind("<PROJECT version=\"5400\" width=\"1000\" height=\"500\"/>\n<WINDOW ", 0), 0u) << undone;
    EXPECT_NE(undone.find(" text=\"Q \\\"x\\\\\""), std::string::npos) << undone;
    EXPECT_EQ(rt->hooks.width, 800);
    EXPECT_EQ(rt->hooks.height, 600);
    // From 1000 x 500 to 800 x 600 the factors are 0.8 across and 1.2 down, so the corner at 100,
    // 100 moves to 80, 120.
    EXPECT_EQ(c->rect.x, 80);
    EXPECT_EQ(c->rect.y, 120);

    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(rt->hooks.width, 1000);
    EXPECT_EQ(rt->hooks.height, 500);
    // The undo text names the pages again; one whose name was read back wrongly could be added as
    // a new page, and the count would show it.
    EXPECT_EQ(root->count, pages);
    EXPECT_NE(window_find_child(root, "ZARNINTERFACE", "Q \"x\\", 0), nullptr);
    // The pointers from before the stretch are used again, so undo has to restore these windows in
    // place, the nested fader included, and to the exact pixel despite any rounding in the
    // stretch.
    for (auto [w, want] : {std::pair{c, box}, std::pair{f, fader}}) {
        EXPECT_EQ(w->rect.x, want.x);
        EXPECT_EQ(w->rect.y, want.y);
        EXPECT_EQ(w->rect.width, want.width);
        EXPECT_EQ(w->rect.height, want.height);
    }

    // No: only the size changes, and undo puts it back.
    answers.message_box(MB_NO);
    resolution_combo_changed(reinterpret_cast<intptr_t>(item("iPad")));
    EXPECT_EQ(last_label(), "Change Resolution");
    // With no stretch there are no pages to put back, so both texts carry the size alone, without
    // version or stretch.
    EXPECT_STREQ(undo_undo_head()->do_text(), "<PROJECT width=\"1024\" height=\"724\"/>");
    EXPECT_STREQ(undo_undo_head()->undo_text(), "<PROJECT width=\"1000\" height=\"500\"/>");
    EXPECT_EQ(rt->hooks.width, 1024);
    EXPECT_EQ(c->rect.x, box.x);
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(rt->hooks.width, 1000);
}

TEST_F(ResolutionsTest, UserListKeepsItsOrderAndItsNamesThroughTheSettingsText) {
    add_user_resolution("Old", 640, 480);
    add_user_resolution("My \"Pad\" \\ 2", 900, 600);
    add_user_resolution("New", 1280, 720);
    std::vector<std::string> order = user_names();
    dstring text;
    resolutions_write_settings(text);
    // Writing also empties the list, so whatever is found after the read came from the text.
    EXPECT_EQ(user_resolution_count(), 0);
    resolutions_read_settings(text.c_str());
    EXPECT_EQ(user_names(), order);
    // Index 1 is the middle of three entries, so it is the 900 x 600 one whichever end of the list
    // new entries join.
    EXPECT_EQ(user_resolution(1)->width, 900);
    EXPECT_EQ(std::string(user_resolution(1)->width_text.c_str()), "900");

    // Entries without a name or a size are skipped; sizes are brought into range.
    resolutions_init();
    resolutions_read_settings(
        "<UserResolution name=\"a\" width=\"99999\" height=\"5\"/><UserResolution width=\"100\" height=\"100\"/>"
        "<UserResolution name=\"b\" width=\"100\"/><Other name=\"c\" width=\"100\" height=\"100\"/>");
    // Only "a" remains, with 99999 lowered to 16384 and 5 raised to 32. The second has no name,
    // "b" has no height, and "c" is under another tag.
    ASSERT_EQ(user_resolution_count(), 1);
    EXPECT_EQ(user_resolution(0)->width, 16384);
    EXPECT_EQ(user_resolution(0)->height, 32);
}

TEST_F(ResolutionsTest, ManageDialogAddsAndDeletesUserEntriesOnly) {
    add_user_resolution("Mine", 500, 400);
    set_size(1024, 724);
    fill_resolution_combo(combo);
    auto row_named = [](WINDOW* d, const char* name) { return list_find_row_str(window_get_child(d, kList), name, 0); };
    // Makes a step that notifies the dialog as its list would. Rows exist only while the dialog
    // runs, so the steps below look them up inside their own bodies and call the result at once.
    auto send = [](int message, ListRow* row) {
        return [message, row](WINDOW* d) { window_send_message(d, message, kList, reinterpret_cast<intptr_t>(row)); };
    };
    // Each flag starts as the opposite of what is expected, so a step that never runs fails the
    // test.
    bool add_enabled_bad = true, add_enabled_good = false, shown_after_add = true;
    int rows = 0;
    // The order matters: activating "Add..." comes before the fields are filled, a width of 20
    // must keep the add button off, and 400 must turn it on before it is clicked.
    std::vector<Step> steps = {[&](WINDOW* d) {
                                   rows = list_get_row_count(window_get_child(d, kList));
                                   send(NOTIFY_ITEM_ACTIVATE, row_named(d, "Add..."))(d);
                               },
                               set_text(kName, "Phone"),
                               set_text(kWidth, "20"),
                               set_text(kHeight, "300"),
                               [&](WINDOW* d) { add_enabled_bad = window_is_enabled(window_get_child(d, kAdd)); },
                               set_text(kWidth, "400"),
                               [&](WINDOW* d) { add_enabled_good = window_is_enabled(window_get_child(d, kAdd)); },
                               click(kAdd),
                               [&](WINDOW* d) {
                                   shown_after_add = window_is_visible(window_get_child(d, kName));
                                   // Deletion is asked for a built-in row first, which must not
                                   // cost the user list an entry; "Mine" is the one that goes.
                                   send(NOTIFY_ITEM_DELETE, row_named(d, "iPad"))(d);
                                   send(NOTIFY_ITEM_DELETE, row_named(d, "Mine"))(d);
                               },
                               click(make_tag("done"))};
    intptr_t result = run_dialog(manage_resolutions_proc, steps);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rows, kBuiltinResolutions + 2);
    EXPECT_FALSE(add_enabled_bad);
    EXPECT_TRUE(add_enabled_good);
    EXPECT_FALSE(shown_after_add);
    EXPECT_EQ(user_names(), std::vector<std::string>{"Phone"});
    EXPECT_EQ(user_resolution(0)->width, 400);

    // "Manage..." in the COMBO runs the dialog and fills the COMBO again.
    ModalScript done;
    // Queued before the handler is called, because the handler runs the dialog to its end before
    // it returns.
    done.then([] {
        window_send_message(window_get_modal(), NOTIFY_CLICK, make_tag("done"));
        return true;
    });
    EXPECT_EQ(resolution_combo_changed(reinterpret_cast<intptr_t>(item("Manage..."))), 0);
    // The COMBO was last filled while "Mine" existed and "Phone" did not, so these two show that
    // it was filled anew.
    EXPECT_NE(item("Phone"), nullptr);
    EXPECT_EQ(item("Mine"), nullptr);
}

}  // namespace
