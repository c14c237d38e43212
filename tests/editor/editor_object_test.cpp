/*
 * Checks the object kinds of the editor: how they create, name, delete and select windows, and
 * which rows their context menus offer. The tests build a small tree through the layout reader and
 * attach editor nodes to it, then act through a kind or through the current selection. Results are
 * read from the tree, the selection and the text of the newest undo step. Windows loaded with
 * rt->ApplyXml are followed by attach_tree where a test goes on to use their nodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/project_files.h"
#include "runtime/object.h"
#include "toolkit/widgets/menu.h"
#include "toolkit/widgets/widgets.h"

namespace {

class EditorObjectTest : public EditorTest {
protected:
    // The entries of the context menu the node's kind pops up ("-" for a
    // separator); the menu is closed again.
    std::vector<std::string> menu_of_node(WINDOW* w) {
        EditorNode* n = editor_node_of(w);
        std::vector<std::string> rows;
        // A window without a node or kind gives an empty list, which a comparison with the
        // expected rows then reports.
        if (!n || !n->kind)
            return rows;
        gui_register_widget_classes();  // the MENU
        Finger hover(cx(w), cy(w), false);
        n->kind->ContextMenu(n, hover.record());
        // Searches the children of the root and then of each owner above it, since the menu need
        // not be a child of the root. The first menu found is the one read.
        for (WINDOW* top = root; top; top = top->owner)
            for (WINDOW* c = top->first; c; c = c->next)
                if (MENU* m = menu_of(c)) {
                    for (int i = 0; i < m->count; i++)
                        rows.emplace_back(m->entries[i].text ? m->entries[i].text : "");
                    // The menu is destroyed before returning, or the next call could find this old
                    // one first. The rows are copies, so they outlive it.
                    window_destroy(c);
                    return rows;
                }
        return rows;
    }
    // A tabbed Container "Box" with the tabs T1 (a Fader "one") and T2 (a
    // Fader "two"); T1 is shown.
    void make_tabbed_box() {
        rt->ApplyXml(
            "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
            "<WINDOW class=\"Container\" text=\"Box\" x=\"10\" y=\"10\" width=\"300\" height=\"200\" meta=\"1\">"
            "<WINDOW class=\"Tab\" text=\"T1\">"
            "<WINDOW class=\"Fader\" text=\"one\" x=\"5\" y=\"5\" width=\"40\" height=\"100\"/></WINDOW>"
            "<WINDOW class=\"Tab\" text=\"T2\">"
            "<WINDOW class=\"Fader\" text=\"two\" x=\"5\" y=\"5\" width=\"40\" height=\"100\"/></WINDOW>"
            "</WINDOW></WINDOW>");
        attach_tree(root);
        // Each lookup depends on the one before it and gives null when that failed, so the tests
        // assert the pointers before using them.
        box = window_find_child(page, "Container", "Box", 0);
        t1 = box ? window_find_child(box, "Tab", "T1", 0) : nullptr;
        t2 = box ? window_find_child(box, "Tab", "T2", 0) : nullptr;
        one = t1 ? window_find_child(t1, "Fader", "one", 0) : nullptr;
        two = t2 ? window_find_child(t2, "Fader", "two", 0) : nullptr;
    }
    WINDOW *box = nullptr, *t1 = nullptr, *t2 = nullptr, *one = nullptr, *two = nullptr;
    int count(const std::string& text, const std::string& what) {
        int n = 0;
        // The search resumes one character after each hit, so overlapping matches count too: "aa"
        // occurs twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
};

TEST_F(EditorObjectTest, CreatedFaderHasItsDefaultSizeAndNoId) {
    EditorObject* fader = editor_object_find("Fader");
    ASSERT_NE(fader, nullptr);
    select_window(page, 1);
    // The name is cleaned before use: the spaces and the comma around "fresh" are gone from the
    // recorded text.
    WINDOW* w = editor_create_object(fader, "  ,fresh ", page, 20, 20);
    ASSERT_NE(w, nullptr);
    std::string created = undo_undo_head()->do_text();
    EXPECT_NE(created.find("<WINDOW class=\"Fader\" text=\"fresh\" x=\"20\" y=\"20\" width=\"60\" height=\"120\" "
                           "group=\"0\"/>"),
              std::string::npos)
        << created;
    EXPECT_EQ(created.find(" id="), std::string::npos);
    EXPECT_STREQ(undo_undo_head()->label(), "Create Object");
    EXPECT_EQ(w->owner, page);
    // The page was selected before the call. Afterwards the new object is the only one selected,
    // so creating replaces the selection.
    ASSERT_EQ(editor_document().selection_count, 1);
    EXPECT_EQ(editor_document().selection[0]->window, w);
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(window_find_child(page, "Fader", "fresh", 0), nullptr);
}

TEST_F(EditorObjectTest, RootWithoutAVisiblePageWrapsTheObjectInDefault) {
    // With its one page hidden, the root has no visible page to take the knob, so a page named
    // "Default" is created around it in the same command.
    window_show(page, 0);
    WINDOW* w = editor_create_object(editor_object_find("Knob"), "k", root, 5, 5);
    ASSERT_NE(w, nullptr);
    WINDOW* def = interface_by_name(root, "Default", nullptr);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(w->owner, def);
    EXPECT_NE(std::string(undo_undo_head()->do_text()).find("<WINDOW class=\"ZARNINTERFACE\" text=\"Default\">"),
              std::string::npos);
}

TEST_F(EditorObjectTest, BaseKindTakesTheNextSmallId) {
    // A plain EditorObject with just a kind name, so the call below runs the base class's
    // WriteCreate and not that of a registered kind.
    EditorObject base;
    base.kind_name.assign_cstr("Fader");
    rt->ApplyXml(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Knob\" text=\"i1\" id=\"7\"/>"
        "<WINDOW class=\"Knob\" text=\"i2\" id=\"1886613604\"/></WINDOW>");
    dstring d, u;
    base.WriteCreate("n", page, d, u, 0, 0);
    // The ids in use are 7 and 1886613604. The next one is 7 + 1 = 8, so the very large id does
    // not count towards the highest.
    EXPECT_NE(std::string(d.c_str()).find(" id=\"8\""), std::string::npos) << d.c_str();
    // The base kind writes no inverse and leaves the undo text empty.
    EXPECT_TRUE(u.empty());
}

TEST_F(EditorObjectTest, CheckNameLimitsAndClashes) {
    EditorObject* fader = editor_object_find("Fader");
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    ASSERT_NE(a, nullptr);
    // The two lengths sit on either side of the limit: 66 characters are accepted, 67 are refused.
    std::string n66(66, 'n'), n67(67, 'n');
    EXPECT_TRUE(fader->CheckName(n66.c_str(), page));
    EXPECT_FALSE(fader->CheckName(n67.c_str(), page));
    EXPECT_FALSE(fader->CheckName("A", page));        // a child object
    EXPECT_FALSE(fader->CheckName("x", a));           // a variable of the target object
    EXPECT_FALSE(fader->CheckName("2abc", page));     // not an identifier
    EXPECT_TRUE(fader->CheckName("  , ok  ", page));  // cleaned first
    WINDOW* loose = top(0, 0, 50, 50);                // belongs to no runtime
    EXPECT_FALSE(fader->CheckName("ok", loose));
    // Emptied first, so that the empty do buffer below proves that WriteCreate wrote nothing for a
    // parent outside a runtime.
    edit_buffers_clear();
    fader->WriteCreate("ok", loose, do_buffer(), undo_buffer(), 0, 0);
    EXPECT_TRUE(do_buffer().empty());
    window_destroy(loose);
}

TEST_F(EditorObjectTest, DeletingAnObjectWithTwoAliasesDeletesEachOnce) {
    WINDOW* f = make("Fader", "F", 10, 10, 60, 120);
    rt->ApplyXml(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
        "<WINDOW class=\"ALIAS\" text=\"al1\" x=\"200\" y=\"10\" width=\"60\" height=\"120\" path=\"F\"/>"
        "<WINDOW class=\"ALIAS\" text=\"al2\" x=\"300\" y=\"10\" width=\"60\" height=\"120\" path=\"F\"/>"
        "</WINDOW>");
    attach_tree(root);
    // Binding comes after the fader and both aliases exist, so that each path="F" can find its
    // target.
    rt->BindAliases();
    WINDOW* al1 = window_find_child(page, "ALIAS", "al1", 0);
    ASSERT_NE(al1, nullptr);
    std::string before = tree_text();
    select_window(f, 1);
    // The 1 in the call above starts a new selection and the 0 here adds to it. al1 is now due for
    // deletion twice, as a selected window and as an alias of F.
    select_window(al1, 0);

    ScriptedAnswers answers;
    // Cancelling the question must leave the tree and the history untouched, which the next checks
    // confirm before the same deletion is tried with OK.
    answers.message_box(MB_CANCEL);
    delete_selection("Delete");
    EXPECT_EQ(undo_history().undo.count, 0);
    EXPECT_EQ(tree_text(), before);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].second,
              "Object \"F\" has 2 aliases. Deleting will delete all its aliases. Are you sure ?");

    answers.message_box(MB_OK);
    delete_selection("Delete");
    ASSERT_EQ(undo_history().undo.count, 1);
    std::string done = undo_undo_head()->do_text();
    // Three deletions: F, al1 and al2. A fourth would mean that al1 was deleted both for being
    // selected and for being an alias.
    EXPECT_EQ(count(done, "<DELETE>"), 3) << done;
    EXPECT_EQ(count(done, "text=\"al1\""), 1);
    EXPECT_EQ(count(done, "text=\"al2\""), 1);
    EXPECT_EQ(page->first, nullptr);
    ASSERT_TRUE(editor_undo());
    EXPECT_NE(window_find_child(page, "Fader", "F", 0), nullptr);
    EXPECT_NE(window_find_child(page, "ALIAS", "al2", 0), nullptr);
}

// Selecting a window in a hidden tab (from the tree, a command, a search)
// brings that tab to the front; selecting the tab itself does the same.
TEST_F(EditorObjectTest, SelectingInAHiddenTabShowsTheTab) {
    make_tabbed_box();
    ASSERT_TRUE(box && t1 && t2 && one && two);
    ASSERT_TRUE(window_is_visible(t1));
    ASSERT_FALSE(window_is_visible(t2));
    EditorNode* n = editor_node_of(two);
    ASSERT_TRUE(n && n->kind);
    // Selects through the node's kind, as the tree, a command or a search would, and this has to
    // bring T2 forward. Only one tab is visible at a time, so T1 must disappear.
    n->kind->Select(n, 1);
    EXPECT_TRUE(window_is_visible(t2));
    EXPECT_FALSE(window_is_visible(t1));
    ASSERT_EQ(editor_document().selection_count, 1);
    EXPECT_EQ(editor_document().selection[0]->window, two);

    EditorNode* tab = editor_node_of(t1);
    ASSERT_TRUE(tab && tab->kind);
    tab->kind->Select(tab, 1);
    EXPECT_TRUE(window_is_visible(t1));
    EXPECT_FALSE(window_is_visible(t2));
    EXPECT_EQ(editor_document().selection[0]->window, t1);
}

TEST_F(EditorObjectTest, ContainerAndTabMenusCarryTheTabCommands) {
    make_tabbed_box();
    WINDOW* plain = make("Container", "Plain", 400, 10, 200, 200);
    WINDOW* f = make("Fader", "F", 700, 10, 60, 120);
    ASSERT_TRUE(box && t1 && plain && f);
    using Rows = std::vector<std::string>;
    // The rows that every single selection in this test shares; each expected menu is this list
    // plus a tail that depends on the kind.
    const Rows common{"Copy", "Cut", "Paste", "Delete", "Duplicate", "-", "Import", "Export"};
    // Works on a copy, so the common rows stay unchanged from one expected menu to the next.
    auto with = [&](Rows tail) {
        Rows r = common;
        r.insert(r.end(), tail.begin(), tail.end());
        return r;
    };
    const Rows korvo_tail{"-", "Create Alias", "-", "Bring to Front", "Send to Back"};

    select_window(f, 1);
    EXPECT_EQ(menu_of_node(f), with(korvo_tail));
    select_window(box, 1);
    Rows tabbed = with(korvo_tail);
    // A Container with tabs offers to add one or to remove the tabbing; one without them, below,
    // offers only to become tabbed.
    tabbed.insert(tabbed.end(), {"-", "Add tab", "Untab"});
    EXPECT_EQ(menu_of_node(box), tabbed);
    select_window(plain, 1);
    Rows untabbed = with(korvo_tail);
    untabbed.insert(untabbed.end(), {"-", "Make tabbed"});
    EXPECT_EQ(menu_of_node(plain), untabbed);
    select_window(t1, 1);
    // A tab has an order among its siblings, so it gets the single steps "Bring Up" and "Bring
    // Down" as well, and it has no "Create Alias" row.
    EXPECT_EQ(menu_of_node(t1),
              with({"-", "Bring to Front", "Bring Up", "Bring Down", "Send to Back", "-", "Add tab", "Untab"}));

    // Two Containers selected: the group rows, no tab commands (they act on
    // one Container).
    select_window(box, 1);
    select_window(plain, 0);
    // Written out in full because "Group" stands in the middle, between "Duplicate" and "Import",
    // where a tail cannot put it. "Create Alias" is missing as well with two objects selected.
    Rows two{"Copy", "Cut",    "Paste",  "Delete", "Duplicate",      "-",           "Group",
             "-",    "Import", "Export", "-",      "Bring to Front", "Send to Back"};
    EXPECT_EQ(menu_of_node(box), two);
}

}  // namespace
