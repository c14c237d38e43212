/*
 * Runs edit commands against a live window tree and checks what they leave behind. The helpers
 * write a command as layout XML, with or without an inverse, and pass it to run_edit_command; the
 * tests then compare the tree's text, the undo history, what the scripted plug-in was asked and
 * which error boxes came up. A command counts only when a plug-in accepts it; if it is refused,
 * nested in another or cannot be recorded, the tree must read as it did before. Undo and redo are
 * then used to show that the recorded steps really work.
 */
#include <gtest/gtest.h>

#include "editor/editor_fixture.h"
#include "toolkit/layout_xml.h"

namespace {

// The helpers are public because captureless lambdas in the tests call them through an
// EditCommandTest pointer.
class EditCommandTest : public EditorTest {
public:
    // A "Move" of the window to x.
    void move_to(WINDOW* w, int x) {
        // The do and undo buffers are shared by successive commands and the code below appends to
        // them, so text left from an earlier command has to go first.
        edit_buffers_clear();
        WindowRect to = w->rect, from = w->rect;
        to.x = x;
        // Writes the same element twice, with the target rectangle for the do text and the present
        // one for the undo text. Moving a window from x 10 to 300 gives x 300 in the first and x
        // 10 in the second.
        for (auto [out, r] : {std::pair{&do_buffer(), to}, std::pair{&undo_buffer(), from}}) {
            int n = editor_open_path(w->owner, *out);
            window_xml_open(out, "Fader", window_get_text(w)->c_str(), &r, 0, 0, 0, nullptr, nullptr,
                            LAYOUT_XML_CLASS | LAYOUT_XML_TEXT | LAYOUT_XML_X | LAYOUT_XML_Y | LAYOUT_XML_WIDTH |
                                LAYOUT_XML_HEIGHT | LAYOUT_XML_SELF_CLOSE);
            editor_close_path(*out, n);
        }
        run_edit_command("Move", do_buffer(), &undo_buffer());
    }
    // A "Create Object" of a Knob "K" on the page (its inverse from the reader).
    void create_knob() {
        dstring create;
        int n = editor_open_path(page, create);
        create.append_cstr(
            "<COPY>\n<WINDOW class=\"Knob\" text=\"K\" x=\"5\" y=\"5\" width=\"64\" height=\"64\"/>\n</COPY>\n");
        editor_close_path(create, n);
        run_edit_command("Create Object", create, nullptr);
    }
};

TEST_F(EditCommandTest, RefusedCommandRestoresTheTreeAndSaysActionCanceled) {
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    ASSERT_NE(a, nullptr);
    std::string before = tree_text();
    // Set up before the command runs, so that the error box is recorded in shown for the checks
    // below.
    ScriptedAnswers answers;
    plugin.answer = 0;
    move_to(a, 300);
    EXPECT_EQ(a->rect.x, 10);
    EXPECT_EQ(tree_text(), before);
    EXPECT_EQ(undo_history().undo.count, 0);
    EXPECT_EQ(undo_history().pending, nullptr);
    EXPECT_FALSE(undo_is_modified());
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0], (std::pair<std::string, std::string>{"Error", "Action Canceled"}));

    // Created windows are taken back too (inverse from the reader).
    create_knob();
    EXPECT_EQ(window_find_child(page, "Knob", "K", 0), nullptr);
    EXPECT_EQ(tree_text(), before);
}

TEST_F(EditCommandTest, EveryPluginIsAskedAndOneAcceptanceCommits) {
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    ScriptedPlugin second;
    // The second plug-in refuses while the first accepts. Both are asked once and the edit stays,
    // so a refusal does not outvote an acceptance.
    second.answer = 0;
    editor_document().plugins.add(&second);
    plugin.answer = 1;
    move_to(a, 40);
    EXPECT_EQ(plugin.asked.size(), 1u);
    EXPECT_EQ(second.asked.size(), 1u);
    EXPECT_EQ(a->rect.x, 40);
    EXPECT_EQ(undo_history().undo.count, 1);
    EXPECT_TRUE(undo_is_modified());
    EXPECT_EQ(editor_document().document_flag, 1);
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(a->rect.x, 10);
    EXPECT_EQ(plugin.asked.size(), 2u);  // undo tells the plug-ins too
    ASSERT_TRUE(editor_redo());
    EXPECT_EQ(a->rect.x, 40);
    // The second plug-in is a local object, so the document must let go of its pointer before the
    // test returns.
    editor_document().plugins.remove(&second);

    // With no plug-in at all every command is refused.
    editor_document().plugins.remove(&plugin);
    ScriptedAnswers answers;
    move_to(a, 90);
    EXPECT_EQ(a->rect.x, 40);
    EXPECT_EQ(undo_history().undo.count, 1);
}

// An edit whose step the history cannot record (its block not had) is taken
// back before the plug-ins hear of it and said: the project stays as saved,
// and Undo still takes back the edit before it.
TEST_F(EditCommandTest, AnEditThatCannotBeRecordedIsTakenBackAndTold) {
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    move_to(a, 40);
    // Marking the moved state as saved makes it the baseline: the project reads as unmodified, yet
    // one step is left that Undo can take back.
    undo_mark_saved();
    const std::string before = tree_text();
    const size_t told = plugin.asked.size();
    struct Edit {
        const char* label;
        void (*run)(EditCommandTest*, WINDOW*);
    };
    // Covers both sources of the inverse: "Move" passes its own undo text, "Create Object" leaves
    // it to the layout reader.
    const Edit edits[] = {
        {"Move", [](EditCommandTest* t, WINDOW* w) { t->move_to(w, 300); }},
        {"Create Object", [](EditCommandTest* t, WINDOW*) { t->create_knob(); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.label);
        ScriptedAnswers answers;
        // Pushes are refused only around the edit itself and allowed again straight after, so the
        // checks and the final undo work on a normal history.
        undo_refuse_pushes(1);
        edit.run(this, a);
        undo_refuse_pushes(0);
        EXPECT_EQ(tree_text(), before);
        EXPECT_FALSE(undo_is_modified());
        EXPECT_EQ(plugin.asked.size(), told);
        EXPECT_EQ(undo_history().pending, nullptr);
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].first, "Error");
        EXPECT_NE(answers.shown[0].second.find("Out of memory"), std::string::npos) << answers.shown[0].second;
        EXPECT_NE(answers.shown[0].second.find(edit.label), std::string::npos) << answers.shown[0].second;
    }
    // The one step left is the first move, so the undo takes A from x 40 back to 10.
    ASSERT_EQ(undo_history().undo.count, 1);
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(a->rect.x, 10);
}

TEST_F(EditCommandTest, CommandThatChangesNothingLeavesNoEntry) {
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    dstring text;
    int n = editor_open_path(page, text);
    // A already stands at x 10, so the command leaves the tree as it was. The plug-in is then not
    // asked, and no step is recorded.
    text.append_cstr("<WINDOW class=\"Fader\" text=\"A\" x=\"10\"/>\n");
    editor_close_path(text, n);
    run_edit_command("Edit Property", text, nullptr);
    EXPECT_EQ(undo_history().undo.count, 0);
    EXPECT_FALSE(undo_is_modified());
    EXPECT_TRUE(plugin.asked.empty());
    EXPECT_EQ(a->rect.x, 10);
}

TEST_F(EditCommandTest, CommandFromInsideAcceptEditIsRefused) {
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    WINDOW* b = make("Fader", "B", 100, 10, 60, 120);
    ScriptedAnswers answers;
    // The callback is a plain function pointer and its lambda cannot capture, so it reaches the
    // window and the fixture through statics, which are set anew before use.
    static WINDOW* other;
    static EditCommandTest* self;
    other = b;
    self = this;
    plugin.during_accept = [](ScriptedPlugin* p) {
        // Cleared first so that the callback runs only once, even if AcceptEdit were entered again
        // from the nested command.
        p->during_accept = nullptr;
        self->move_to(other, 500);  // a nested modal loop's command
    };
    move_to(a, 50);
    EXPECT_EQ(a->rect.x, 50);
    EXPECT_EQ(b->rect.x, 100);
    EXPECT_EQ(undo_history().undo.count, 1);
    EXPECT_STREQ(undo_undo_head()->label(), "Move");
    ASSERT_FALSE(answers.shown.empty());
    EXPECT_EQ(answers.shown[0].first, "Error");
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(a->rect.x, 10);
}

TEST_F(EditCommandTest, HostileNamesAreEscapedInPathsAndRenames) {
    // Holds a quote, a backslash, angle brackets and a slash. Dropping those from q"uo\te<x/>
    // leaves q, uo, te and x, which is the "quotex" expected below.
    const char* hostile = "q\"uo\\te<x/>";
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    select_window(a, 1);
    rename_selection(hostile);
    // Object names are identifiers: the runtime keeps the letters; nothing
    // of the typed text leaks into the command as markup.
    EXPECT_STREQ(window_get_text(a)->c_str(), "quotex");
    int children = 0;
    for (WINDOW* c = page->first; c; c = c->next)
        children++;
    // Had the "<x/>" in the name been read as markup, the page could hold more than the one
    // renamed fader.
    EXPECT_EQ(children, 1);
    ASSERT_EQ(undo_history().undo.count, 1);
    // The window is addressed by its text in a later command.
    move_to(a, 77);
    EXPECT_EQ(a->rect.x, 77);
    // A page with a hostile name is addressed too.
    rt->ApplyXml("<WINDOW class=\"ZARNINTERFACE\" text=\"p\\\"g\\\\\"/>");
    WINDOW* pg = interface_by_name(root, "p\"g\\", nullptr);
    ASSERT_NE(pg, nullptr);
    attach_tree(root);
    WINDOW* c = make("Knob", "C", 1, 2, 64, 64, pg);
    ASSERT_NE(c, nullptr);
    // Two undos are enough, newest first: the move to 77, then the rename. The knob made in
    // between adds no step, because make applies its XML directly and not through
    // run_edit_command.
    ASSERT_TRUE(editor_undo());
    ASSERT_TRUE(editor_undo());
    EXPECT_STREQ(window_get_text(a)->c_str(), "A");
    EXPECT_EQ(a->rect.x, 10);
}

TEST_F(EditCommandTest, RenameWritesTheWindowAsASelfClosingElement) {
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    select_window(a, 1);
    rename_selection("F1");
    ASSERT_EQ(undo_history().undo.count, 1);
    // The path and the inner element still use the old name "A", since the window is looked up
    // before it is renamed; the new name stands only on the RENAME element.
    EXPECT_STREQ(undo_undo_head()->do_text(),
                 "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">\n<RENAME text=\"F1\">\n<WINDOW class=\"Fader\" "
                 "text=\"A\"/>\n</RENAME>\n</WINDOW>\n");
    ASSERT_FALSE(plugin.asked.empty());
    EXPECT_EQ(plugin.asked.back(), undo_undo_head()->do_text());
    EXPECT_STREQ(window_get_text(a)->c_str(), "F1");
    ASSERT_TRUE(editor_undo());
    EXPECT_STREQ(window_get_text(a)->c_str(), "A");
}

}  // namespace
