/*
 * Drives the create dialogs and the tab, untab and alias commands as a user would, then checks the
 * window tree, the objects' item lists and the undo history. The selection carries the target: a
 * test builds windows with make, selects one or none, and then runs a dialog or calls a command.
 * Several tests go on to undo the edit and look windows up again by name, because a restored
 * window can be a new one. The undo history and the dialogs' remembered container and size are
 * shared state.
 */
#include <gtest/gtest.h>

#include "editor_plugin/container_commands.h"
#include "editor_plugin/create_dialogs.h"
#include "editor_plugin/create_fixture.h"
#include "runtime/object.h"
#include "toolkit/widgets/edit.h"

namespace {

class CreateTest : public CreatePartsTest {
protected:
    OBJECT* root_object() { return rt->RootObject(); }
    static std::string text_of(WINDOW* w) { return window_get_text(w)->c_str(); }
    // Looks at direct children only and returns the first whose class name matches, ignoring case.
    // A null parent gives null. The alias test relies on this depth: an ALIAS inside a Container
    // does not count as one on the page.
    static WINDOW* child_of_class(WINDOW* parent, const char* cls) {
        for (WINDOW* c = parent ? parent->first : nullptr; c; c = c->next)
            if (c->klass && c->klass->text.compare_nocase_cstr(cls) == 0)
                return c;
        return nullptr;
    }
};

TEST_F(CreateTest, CreateInterfaceGoesToTheTopEvenWithAnObjectSelected) {
    WINDOW* f = make("Fader", "F", 10, 10, 60, 120);
    select_window(f, 1);
    // Starts at 1, a value neither check expects, so a step that never ran cannot pass for a black
    // name field.
    COLOR start_colour = 1;
    // "Interface" is tested as soon as the field exists: free here.
    run_dialog(create_interface_proc,
               {[&](WINDOW* d) { start_colour = window_get_text_colour(window_get_child(d, 10)); },
                set_text(10, "  Second "), click(1)});
    EXPECT_EQ(start_colour, 0u);
    // The spaces typed around the name are gone, and the new page hangs on the root although a
    // Fader on another page was selected.
    WINDOW* second = window_find_child(root, "ZARNINTERFACE", "Second", 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->owner, root);
    EXPECT_EQ(last_label(), "Create Interface");
    EXPECT_EQ(editor_document().select_new, 0);

    // A page of that name already there: the default is shown in red at once.
    create(create_interface_proc, "Interface");
    run_dialog(create_interface_proc,
               {[&](WINDOW* d) { start_colour = window_get_text_colour(window_get_child(d, 10)); }, click(2)});
    EXPECT_EQ(start_colour, 0x800000u);
}

// The proposed name opens selected in the keyboard's field: a typed name
// replaces it ("Page2", not "Page2Interface").
TEST_F(CreateTest, ATypedNameReplacesTheProposedOne) {
    run_dialog(create_interface_proc, {[](WINDOW* d) {
                                           WINDOW* e = window_get_child(d, 10);
                                           EXPECT_EQ(window_get_focus(), e);
                                           // "Interface" has 9 letters, so a caret at 9 with the
                                           // anchor at 0 spans the whole name.
                                           EXPECT_EQ(edit_get_caret(e), 9);
                                           EXPECT_EQ(edit_get_anchor(e), 0);
                                           input::type("Page2");
                                       },
                                       click(1)});
    EXPECT_NE(window_find_child(root, "ZARNINTERFACE", "Page2", 0), nullptr);
    EXPECT_EQ(window_find_child(root, "ZARNINTERFACE", "Page2Interface", 0), nullptr);
}

TEST_F(CreateTest, EmptyNameKeepsTheDialogOpenAndCancelCreatesNothing) {
    bool open_after_ok = false;
    // A space, a comma and a tab leave nothing to use as a name. Each step has its own turn, so
    // the third one sees what the Ok before it did; the Cancel after it ends the dialog with 0.
    intptr_t result = run_dialog(create_script_proc, {set_text(10, " ,\t"), click(1),
                                                      [&](WINDOW* d) { open_after_ok = window_is_live(d); }, click(2)});
    EXPECT_TRUE(open_after_ok);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(undo_history().undo.count, 0);
}

TEST_F(CreateTest, ItemsGoToTheSelectedObjectOrTheProject) {
    WINDOW* f = make("Fader", "F", 10, 10, 60, 120);
    OBJECT* fader = static_cast<OBJECT*>(f);

    // Nothing selected: the project's items.
    create(create_expression_proc, "f(a, b)");
    // The typed "f(a, b)" is stored under "f" alone, and its parameter list makes the symbol a
    // function.
    VARIABLE* fn = root_object()->FindVariable("f");
    ASSERT_NE(fn, nullptr);
    EXPECT_TRUE(fn->symbol.IsFunction());
    EXPECT_EQ(last_label(), "Create Expression");

    // From here the same dialogs must fill the Fader's own lists; the lookup of "level" in the
    // root object proves the item was not added to the project as well.
    select_window(f, 1);
    create(create_expression_proc, "level");
    EXPECT_NE(fader->FindVariable("level"), nullptr);
    EXPECT_EQ(root_object()->FindVariable("level"), nullptr);
    create(create_custom_midi_proc, "note");
    EXPECT_NE(fader->custom_midi.find("note"), nullptr);
    EXPECT_EQ(last_label(), "Create Custom MIDI");
    create(create_script_proc, "go");
    EXPECT_NE(fader->FindScript("go"), nullptr);
    EXPECT_EQ(last_label(), "Create Script");

    // A name the object already has is only shown in red.
    COLOR colour = 0, highlight = 0;
    // The Fader already has a variable "x", so typing that name turns the text and the highlight
    // red. "fresh" is free and brings the colour back to 0. Cancel closes the dialog, so neither
    // name creates anything.
    run_dialog(create_expression_proc, {set_text(10, "x"),
                                        [&](WINDOW* d) {
                                            WINDOW* e = window_get_child(d, 10);
                                            colour = window_get_text_colour(e);
                                            highlight = edit_of(e)->highlight;
                                        },
                                        set_text(10, "fresh"),
                                        [&](WINDOW* d) {
                                            WINDOW* e = window_get_child(d, 10);
                                            EXPECT_EQ(window_get_text_colour(e), 0u);
                                        },
                                        click(2)});
    EXPECT_EQ(colour, 0x800000u);
    EXPECT_EQ(highlight, 0x601010u);
}

TEST_F(CreateTest, ResourceOkOnAnExistingNameStillRunsAndEndsWithOne) {
    EXPECT_EQ(create(create_resource_proc, "pic"), 1);
    ASSERT_NE(rt->images.Find("pic"), nullptr);
    // Unlike an empty name, a name already taken does not hold this dialog open: Ok returns 1
    // again and adds a second undo entry.
    EXPECT_EQ(create(create_resource_proc, "pic"), 1);
    EXPECT_EQ(undo_history().undo.count, 2);
    EXPECT_EQ(last_label(), "Create resource");
    int count = 0;
    // Counted by walking the list, since finding "pic" by name cannot tell one entry from two.
    for (ProjectResource* r = rt->images.First(); r; r = r->next)
        count++;
    EXPECT_EQ(count, 2);
}

TEST_F(CreateTest, NameDialogsKeepTheirHeightAndRememberTheirSize) {
    CreateDialogSize& size = create_dialog_size();
    // The size outlives a dialog, so it is set to its defaults here to keep earlier runs out. The
    // reference lets the checks below read what the dialog stored.
    size = CreateDialogSize{};
    run_dialog(create_script_proc, {[](WINDOW* d) {
                                        // The width is held between 160 and 400 and the height
                                        // stays at 95: 1000 by 300 becomes 400 by 95, and a width
                                        // of 10 becomes 160. 250 lies within the range and is the
                                        // width remembered.
                                        window_set_size(d, 1000, 300);
                                        EXPECT_EQ(d->rect.width, 400);
                                        EXPECT_EQ(d->rect.height, 95);
                                        window_set_size(d, 10, 95);
                                        EXPECT_EQ(d->rect.width, 160);
                                        window_set_size(d, 250, 95);
                                    },
                                    click(2)});
    EXPECT_EQ(size.width, 250);
    // The resource dialog's width is kept apart, so resizing the script dialog leaves it alone.
    EXPECT_EQ(size.resource_width, 280);
}

TEST_F(CreateTest, AddTabReusesItsContainerOnlyWhileItLives) {
    WINDOW* c = make("Container", "Box", 10, 10, 300, 200);
    select_window(c, 1);
    make_tabbed();
    ASSERT_TRUE(DeviceRuntime::IsTabbedContainer(c));

    // Adding a tab with the Container selected is also what makes the dialog remember it for the
    // empty selection below.
    select_window(c, 1);
    create(add_tab_proc, "Second");
    EXPECT_NE(window_find_child(c, "Tab", "Second", 0), nullptr);
    EXPECT_EQ(last_label(), "Add Tab");

    // Nothing selected: the container of the last opening.
    clear_selection();
    create(add_tab_proc, "Third");
    EXPECT_NE(window_find_child(c, "Tab", "Third", 0), nullptr);
    EXPECT_EQ(add_tab_remembered_target(), c);

    // Once the Container is deleted an empty selection finds nothing to add to.
    EditorNode* node = editor_node_of(c);
    dstring del, back;
    // Fills both texts, the deletion and the one that restores the Container with its tabs; the
    // command keeps the second for the undo below.
    ASSERT_TRUE(node && node->kind && node->kind->WriteDelete(node, del, back));
    run_edit_command("Delete", del, &back);
    EXPECT_EQ(window_find_child(page, "Container", "Box", 0), nullptr);
    clear_selection();
    EXPECT_EQ(add_tab_remembered_target(), nullptr);
    int before = undo_history().undo.count;
    // With no target the dialog returns 0 even though a name was typed and Ok clicked, and no undo
    // entry appears.
    EXPECT_EQ(create(add_tab_proc, "Lost"), 0);
    EXPECT_EQ(undo_history().undo.count, before);

    // Undoing the delete makes a new window at the same place: found again by
    // its path, never through the old pointer.
    ASSERT_TRUE(editor_undo());
    WINDOW* restored = window_find_child(page, "Container", "Box", 0);
    ASSERT_NE(restored, nullptr);
    clear_selection();
    EXPECT_EQ(add_tab_remembered_target(), restored);
    create(add_tab_proc, "Back");
    EXPECT_NE(window_find_child(restored, "Tab", "Back", 0), nullptr);

    // A project reset forgets the container too.
    WINDOW* again = make("Container", "Box2", 10, 10, 300, 200);
    select_window(again, 1);
    make_tabbed();
    select_window(again, 1);
    create(add_tab_proc, "T");
    create_dialogs_reset();
    EXPECT_EQ(add_tab_remembered_target(), nullptr);
}

TEST_F(CreateTest, MakeTabbedThenUndoRestoresSizeAndChildren) {
    WINDOW* c = make("Container", "Box", 10, 10, 300, 200);
    WINDOW* a = make("Fader", "A", 20, 30, 60, 120, c);
    make("Knob", "K", 100, 30, 64, 64, c);
    ASSERT_NE(a, nullptr);
    // A copy, because making the Container tabbed may change its rectangle in place.
    WindowRect before = c->rect;
    select_window(c, 1);
    make_tabbed();
    EXPECT_EQ(last_label(), "Make tabbed");
    WINDOW* tab = window_find_child(c, "Tab", "Default", 0);
    ASSERT_NE(tab, nullptr);
    // The new "Default" tab is the Container's one remaining child; both controls moved beneath
    // it.
    EXPECT_EQ(c->count, 1);
    EXPECT_NE(window_find_child(tab, "Fader", "A", 0), nullptr);
    EXPECT_NE(window_find_child(tab, "Knob", "K", 0), nullptr);

    // A single undo reverses the whole command: the tab, the moved children and the size.
    ASSERT_TRUE(editor_undo());
    EXPECT_FALSE(DeviceRuntime::IsTabbedContainer(c));
    EXPECT_EQ(c->rect.width, before.width);
    EXPECT_EQ(c->rect.height, before.height);
    EXPECT_EQ(window_find_child(c, "Tab", "Default", 0), nullptr);
    // Looked up by name instead of reusing the pointer from before the command. The position is
    // again the one it had directly in the Container.
    WINDOW* back = window_find_child(c, "Fader", "A", 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->rect.x, 20);
    EXPECT_EQ(back->rect.y, 30);
    EXPECT_NE(window_find_child(c, "Knob", "K", 0), nullptr);
}

TEST_F(CreateTest, UntabAsksFirstAndItsUndoBringsTheTabsBack) {
    WINDOW* c = make("Container", "Box", 10, 10, 300, 200);
    make("Fader", "A", 20, 30, 60, 120, c);
    select_window(c, 1);
    make_tabbed();
    WINDOW* tab = window_find_child(c, "Tab", "Default", 0);
    ASSERT_NE(tab, nullptr);
    int height = c->rect.height;

    ScriptedAnswers answers;
    // The answer has to be queued before untab puts up its message box; shown then records the
    // box's title.
    answers.message_box(MB_CANCEL);
    select_window(tab, 1);  // a tab stands for its Container
    untab();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].first, "Warning");
    // Still the very same window, so Cancel left the tab untouched instead of rebuilding it.
    EXPECT_EQ(window_find_child(c, "Tab", "Default", 0), tab);

    answers.message_box(MB_OK);
    select_window(c, 1);
    untab();
    EXPECT_EQ(last_label(), "Untab");
    EXPECT_FALSE(DeviceRuntime::IsTabbedContainer(c));
    EXPECT_NE(window_find_child(c, "Fader", "A", 0), nullptr);
    EXPECT_EQ(window_find_child(c, "Tab", "Default", 0), nullptr);

    ASSERT_TRUE(editor_undo());
    EXPECT_TRUE(DeviceRuntime::IsTabbedContainer(c));
    EXPECT_EQ(c->rect.height, height);
    WINDOW* restored = window_find_child(c, "Tab", "Default", 0);
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(window_find_child(restored, "Fader", "A", 0), nullptr);
    // The Fader must be back under the tab only, with no copy left directly in the Container.
    EXPECT_EQ(window_find_child(c, "Fader", "A", 0), nullptr);
}

TEST_F(CreateTest, AliasTargetsTheHoldingContainerOrTheShownPage) {
    EXPECT_EQ(create_alias(), 0);  // nothing selected

    WINDOW* c = make("Container", "Box", 10, 10, 300, 200);
    WINDOW* a = make("Fader", "A", 20, 30, 60, 120, c);
    select_window(a, 1);
    EXPECT_EQ(create_alias(), 1);
    EXPECT_EQ(last_label(), "Create Alias");
    WINDOW* alias = child_of_class(c, "ALIAS");
    ASSERT_NE(alias, nullptr);
    // The path names the holding Container and then the object, without the page. The alias also
    // takes over the Fader's position and size.
    EXPECT_EQ(static_cast<OBJECTALIAS*>(alias)->path.c_str(), std::string("Box.A"));
    EXPECT_EQ(alias->rect.x, 20);
    EXPECT_EQ(alias->rect.width, 60);

    // An object sitting in the root itself (the runtime puts new ones into a
    // page; an object can still end up there): the alias goes to the page
    // shown, not to the first one.
    apply("<WINDOW class=\"ZARNINTERFACE\" text=\"Q\"></WINDOW>");
    attach_tree(root);
    WINDOW* q = window_find_child(root, "ZARNINTERFACE", "Q", 0);
    ASSERT_NE(q, nullptr);
    // Makes Q the shown page, while make still puts the new Fader elsewhere until it is moved to
    // the root.
    rt->SelectInterface(q, false);
    WINDOW* r = make("Fader", "R", 5, 5, 40, 80);
    window_set_parent(r, root);
    select_window(r, 1);
    create_alias();
    EXPECT_EQ(child_of_class(page, "ALIAS"), nullptr);
    WINDOW* shown = child_of_class(q, "ALIAS");
    ASSERT_NE(shown, nullptr);
    // R sits directly in the root, so its path has no Container in front.
    EXPECT_EQ(static_cast<OBJECTALIAS*>(shown)->path.c_str(), std::string("R"));
}

}  // namespace
