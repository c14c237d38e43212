#include <gtest/gtest.h>

#include <string>

#include "editor/editor_fixture.h"
#include "editor/project_files.h"
#include "runtime/object.h"
#include "toolkit/widgets/widgets.h"

namespace {

class EditorObjectTest : public EditorTest {
protected:
    int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
};

TEST_F(EditorObjectTest, CreatedFaderHasItsDefaultSizeAndNoId) {
    EditorObject* fader = editor_object_find("Fader");
    ASSERT_NE(fader, nullptr);
    select_window(page, 1);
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
    ASSERT_EQ(editor_document().selection_count, 1);
    EXPECT_EQ(editor_document().selection[0]->window, w);
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(window_find_child(page, "Fader", "fresh", 0), nullptr);
}

TEST_F(EditorObjectTest, RootWithoutAVisiblePageWrapsTheObjectInDefault) {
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
    EditorObject base;
    base.kind_name.assign_cstr("Fader");
    rt->ApplyXml(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Knob\" text=\"i1\" id=\"7\"/>"
        "<WINDOW class=\"Knob\" text=\"i2\" id=\"1886613604\"/></WINDOW>");
    dstring d, u;
    base.WriteCreate("n", page, d, u, 0, 0);
    EXPECT_NE(std::string(d.c_str()).find(" id=\"8\""), std::string::npos) << d.c_str();
    EXPECT_TRUE(u.empty());
}

TEST_F(EditorObjectTest, CheckNameLimitsAndClashes) {
    EditorObject* fader = editor_object_find("Fader");
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    ASSERT_NE(a, nullptr);
    std::string n66(66, 'n'), n67(67, 'n');
    EXPECT_TRUE(fader->CheckName(n66.c_str(), page));
    EXPECT_FALSE(fader->CheckName(n67.c_str(), page));
    EXPECT_FALSE(fader->CheckName("A", page));        // a child object
    EXPECT_FALSE(fader->CheckName("x", a));           // a variable of the target object
    EXPECT_FALSE(fader->CheckName("2abc", page));     // not an identifier
    EXPECT_TRUE(fader->CheckName("  , ok  ", page));  // cleaned first
    WINDOW* loose = top(0, 0, 50, 50);                // belongs to no runtime
    EXPECT_FALSE(fader->CheckName("ok", loose));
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
    rt->BindAliases();
    WINDOW* al1 = window_find_child(page, "ALIAS", "al1", 0);
    ASSERT_NE(al1, nullptr);
    std::string before = tree_text();
    select_window(f, 1);
    select_window(al1, 0);

    ScriptedAnswers answers;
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
    EXPECT_EQ(count(done, "<DELETE>"), 3) << done;
    EXPECT_EQ(count(done, "text=\"al1\""), 1);
    EXPECT_EQ(count(done, "text=\"al2\""), 1);
    EXPECT_EQ(page->first, nullptr);
    ASSERT_TRUE(editor_undo());
    EXPECT_NE(window_find_child(page, "Fader", "F", 0), nullptr);
    EXPECT_NE(window_find_child(page, "ALIAS", "al2", 0), nullptr);
}

}  // namespace
