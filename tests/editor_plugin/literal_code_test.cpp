// The code of texts that repeat is copied between expressions and scripts of
// the same text (the defaults every control of a kind sets, number literals
// and names alike, and items copied from control to control, whose names each
// copy finds in its own scope): a session of opens, edits, undo, save and
// reopen leaves the same project, tree and values as when every text is
// compiled, and an edit of one copy leaves the others alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/edit_command.h"
#include "editor/node.h"
#include "editor/project_files.h"
#include "editor/undo_history.h"
#include "plugin_fixture.h"
#include "project_dump.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "support/file_bytes.h"
#include "toolkit/widgets/tree.h"

namespace {

#define SCRIPT(body)                                              \
    "<SCRIPT name=\"s()\" script=\"" body                         \
    "\" trigger_script=\"x+k\" trigger_type=\"0\" trigger=\"1\" " \
    "flag=\"1\"/>"
#define SHARED(k)           \
    "<VARIABLE name=\"k=" k \
    "\"/><VARIABLE name=\"w=x*2+k\"/><VARIABLE name=\"u=\" value=\"0\"/>" SCRIPT("decl t = w + k; u = t / 4;")

const char* const kPage =
    "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\">"
    "<WINDOW class=\"Fader\" text=\"A\" x=\"10\" y=\"10\" width=\"40\" height=\"120\">"
    "<VARIABLE name=\"w=0.9\"/></WINDOW>"
    "<WINDOW class=\"Fader\" text=\"B\" x=\"60\" y=\"10\" width=\"40\" height=\"120\"/>"
    "<WINDOW class=\"Fader\" text=\"C\" x=\"110\" y=\"10\" width=\"40\" height=\"120\"/>"
    "<WINDOW class=\"Fader\" text=\"D\" x=\"160\" y=\"10\" width=\"40\" height=\"120\">"
    "<VARIABLE name=\"friction=0.5\"/></WINDOW>"
    "<WINDOW class=\"Knob\" text=\"K\" x=\"210\" y=\"10\" width=\"60\" height=\"60\">"
    "<VARIABLE name=\"k=3\"/><VARIABLE name=\"w=x*2+k\"/></WINDOW>"
    // The same items on three Faders, each naming its own variables; H lacks
    // the "k" its expression names until an edit gives it one.
    "<WINDOW class=\"Fader\" text=\"E\" x=\"280\" y=\"10\" width=\"40\" height=\"120\">" SHARED("0.25") "</WINDOW>"
    "<WINDOW class=\"Fader\" text=\"F\" x=\"330\" y=\"10\" width=\"40\" height=\"120\">" SHARED("0.5") "</WINDOW>"
    "<WINDOW class=\"Fader\" text=\"G\" x=\"380\" y=\"10\" width=\"40\" height=\"120\">" SHARED("0.75") "</WINDOW>"
    "<WINDOW class=\"Fader\" text=\"H\" x=\"430\" y=\"10\" width=\"40\" height=\"120\">"
    "<VARIABLE name=\"w=x*2+k\"/></WINDOW>"
    "</WINDOW>";

struct Edit {
    const char* label;
    const char* object;
    const char* element;  // null: undo
    const char* back;
};

const Edit kEdits[] = {
    {"friction of one", "B", "<VARIABLE name=\"friction=0.25\"/>", "<VARIABLE name=\"friction=0.9\"/>"},
    {"speed to a kept text", "C", "<VARIABLE name=\"speed=0.9\"/>", "<VARIABLE name=\"speed=1\"/>"},
    {"attraction to a name", "A", "<VARIABLE name=\"attraction=x\"/>", "<VARIABLE name=\"attraction=1\"/>"},
    {"undo", nullptr, nullptr, nullptr},
    {"user variable", "A", "<VARIABLE name=\"w=1\"/>", "<VARIABLE name=\"w=0.9\"/>"},
    {"one shared script edited", "F", SCRIPT("decl t = w - k; u = t;"), SCRIPT("decl t = w + k; u = t / 4;")},
    {"a shared expression's name enters a scope", "H", "<VARIABLE name=\"k=1\"/>", "<VARIABLE name=\"k=1\"/>"},
    {"one shared expression edited", "E", "<VARIABLE name=\"w=x*2+k+friction\"/>", "<VARIABLE name=\"w=x*2+k\"/>"},
};

int dump_values(OBJECT* o, intptr_t user) {
    std::string& out = *reinterpret_cast<std::string*>(user);
    dump_variables(o, true, out);
    // The tokens that colour each script body, as its compilation told them.
    for (SCRIPT* s = o->scripts.first; s; s = s->next) {
        out += s->c_str();
        for (const ScriptTokenRecord& t : s->tokens)
            out += " " + std::to_string(t.offset) + ":" + std::to_string(t.kind);
        out += "\n";
    }
    return 1;
}

class LiteralCodeTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(start());
    }

    VARIABLE* variable(const char* object, const char* name) {
        SCOPE* s = rt().RootObject()->scope.FindScope(object);
        return s ? reinterpret_cast<OBJECT*>(s->user)->FindVariable(name) : nullptr;
    }
    float value(const char* object, const char* name) {
        VARIABLE* v = variable(object, name);
        EXPECT_NE(v, nullptr) << object << "." << name;
        return v ? (v->ValueStorage() ? v->ValuesA()[0].AsFloat() : v->FloatsA()[0]) : -1.0f;
    }

    std::string snapshot() {
        turn(2);
        dstring saved;
        compose_project_text(saved);
        std::string s = saved.c_str();
        dump_project_tree(tree_get_first_item(editor_document().project_tree), 0, s);
        for_each_window(rt().RootObject(), dump_values, reinterpret_cast<intptr_t>(&s));
        return s;
    }

    // The session: open, each edit, save, reopen; a snapshot after each.
    std::vector<std::string> session(bool reuse) {
        rt().literal_codes.reuse = reuse;
        std::string path = home.path() + "/literals.zrml";
        write_bytes(path, std::string("<ZRML>\n<PROJECT version=\"5400\"/>\n") + kPage + "\n</ZRML>\n");
        undo_clear(0);
        editor_document().document_flag = 0;
        EXPECT_TRUE(open_project(path.c_str()));
        std::vector<std::string> out{snapshot()};
        for (const Edit& e : kEdits) {
            SCOPED_TRACE(e.label);
            if (!e.element) {
                EXPECT_TRUE(editor_undo());
            } else {
                WINDOW* page = editor_document().root->first;
                dstring text, back;
                for (auto [to, element] : {std::pair{&text, e.element}, std::pair{&back, e.back}}) {
                    int n = editor_open_path(page, *to);
                    to->append_format("<WINDOW class=\"Fader\" text=\"%s\">%s</WINDOW>\n", e.object, element);
                    editor_close_path(*to, n);
                }
                run_edit_command(e.label, text, &back);
            }
            out.push_back(snapshot());
        }
        EXPECT_EQ(save_project(false), 1);
        EXPECT_TRUE(open_project(path.c_str()));
        out.push_back(snapshot());
        rt().literal_codes.reuse = true;
        return out;
    }
};

TEST_F(LiteralCodeTest, ASessionLeavesWhatCompilingEveryExpressionLeaves) {
    std::vector<std::string> compiled = session(false);
    std::vector<std::string> reused = session(true);
    ASSERT_EQ(compiled.size(), reused.size());
    for (size_t i = 0; i < compiled.size(); i++)
        EXPECT_EQ(first_difference(reused[i], compiled[i]), "") << "step " << i;
    // The session did what it means to: each edit reached its own variable.
    EXPECT_NE(compiled[1], compiled[0]);
    EXPECT_EQ(compiled[4], compiled[2]);
    for (size_t i : {6, 7, 8})
        EXPECT_NE(compiled[i], compiled[i - 1]) << "step " << i;
}

TEST_F(LiteralCodeTest, AnEditedCopyLeavesTheOthersAlone) {
    session(true);
    // Reopened after the session: B's friction and C's speed were edited, A's
    // user variable too; every other default is still its own literal.
    EXPECT_FLOAT_EQ(value("B", "friction"), 0.25f);
    EXPECT_FLOAT_EQ(value("C", "speed"), 0.9f);
    EXPECT_FLOAT_EQ(value("A", "w"), 1.0f);
    EXPECT_FLOAT_EQ(value("D", "friction"), 0.5f);
    for (const char* f : {"A", "C"})
        EXPECT_FLOAT_EQ(value(f, "friction"), 0.9f) << f;
    for (const char* f : {"A", "B", "D"})
        EXPECT_FLOAT_EQ(value(f, "speed"), 1.0f) << f;
    // Each copy of a shared expression reads its own object's variables.
    for (auto [o, k] : {std::pair{"F", 0.5f}, std::pair{"G", 0.75f}, std::pair{"H", 1.0f}, std::pair{"K", 3.0f}}) {
        EXPECT_FLOAT_EQ(value(o, "k"), k) << o;
        EXPECT_FLOAT_EQ(value(o, "w"), value(o, "x") * 2 + k) << o;
    }
    EXPECT_FLOAT_EQ(value("E", "w"), value("E", "x") * 2 + 0.25f + value("E", "friction"));
    // Edited once more in place, one copy changes and no other.
    WINDOW* page = editor_document().root->first;
    dstring text, back;
    int n = editor_open_path(page, text);
    text.append_cstr("<WINDOW class=\"Fader\" text=\"A\"><VARIABLE name=\"friction=0.75\"/></WINDOW>\n");
    editor_close_path(text, n);
    n = editor_open_path(page, back);
    back.append_cstr("<WINDOW class=\"Fader\" text=\"A\"><VARIABLE name=\"friction=0.9\"/></WINDOW>\n");
    editor_close_path(back, n);
    run_edit_command("friction", text, &back);
    turn(2);
    EXPECT_FLOAT_EQ(value("A", "friction"), 0.75f);
    EXPECT_FLOAT_EQ(value("C", "friction"), 0.9f);
    EXPECT_FLOAT_EQ(value("B", "friction"), 0.25f);
}

}  // namespace
