#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/edit_command.h"
#include "editor/node.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/item_kinds.h"
#include "editor_plugin/project_tree.h"
#include "foundation/os/settings_dialogs.h"
#include "platform/shell/keycode.h"
#include "plugin_fixture.h"
#include "runtime/custom_midi.h"
#include "runtime/object.h"
#include "runtime/project_images.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "toolkit/widgets/menu.h"
#include "toolkit/widgets/tree.h"

namespace {

enum Kind { VAR, MIDI, SCRIPT_, RES };

// A page with a Fader holding one record of each kind, a project-level
// variable and an image resource, in the started editor with its plug-in.
class ItemKindsTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        dock_selection_clear();  // nothing left from an earlier test's records
        ASSERT_TRUE(start());
        rt().LoadProjectText(
            "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\">"
            "<WINDOW class=\"Fader\" text=\"F\" x=\"10\" y=\"10\" width=\"40\" height=\"100\">"
            "<VARIABLE name=\"v=1\" send=\"0\"/>"
            "<MIDIOUT name=\"m\" message=\"0x90\" data1=\"60\" data2=\"100\" channel=\"1\" target=\"0\" flag=\"0\"/>"
            "<SCRIPT name=\"s()\" script=\"v = 2;\" flag=\"0\"/>"
            "</WINDOW></WINDOW>"
            "<VARIABLE name=\"g=3\" send=\"1\"/><RESOURCE name=\"img\" scale=\"0\"/>");
        korvo_plugin().ProjectLoaded();
        undo_clear(0);
        fader = fader_window();
        ASSERT_NE(fader, nullptr);
    }
    void TearDown() override {
        PluginTest::TearDown();
        dock_selection_clear();
    }

    WINDOW* tree() { return editor_document().project_tree; }
    WINDOW* fader_window() {
        WINDOW* page = interface_by_name(editor_document().root, "Main", nullptr);
        return page ? window_find_child(page, "Fader", "F", 0) : nullptr;
    }
    OBJECT* object(bool project) { return project ? rt().RootObject() : static_cast<OBJECT*>(fader_window()); }

    // The records by kind and name (null when gone).
    void* find(Kind kind, const char* name, bool project = false) {
        OBJECT* o = object(project);
        switch (kind) {
            case VAR: return o ? o->FindVariable(name) : nullptr;
            case MIDI: return o ? o->custom_midi.find(name) : nullptr;
            case SCRIPT_: return o ? o->FindScript(name) : nullptr;
            case RES: return rt().images.Find(name);
        }
        return nullptr;
    }
    int user_variables(bool project) {
        int n = 0;
        for (VARIABLE* v = object(project)->variables.first; v; v = v->next)
            n += (v->flags & VARF_USER) != 0;
        return n;
    }

    // What the user does in the PROJECT tree.
    void pick(const void* record) { tree_select(tree(), record_item(record), 1, 1); }
    static uint32_t tag(const char* id) {
        return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
               uint32_t(uint8_t(id[3]));
    }
    void command(const char* id) {
        window_send_message(editor_document().project_frame, MSG_MENU_COMMAND, intptr_t(tag(id)));
    }
    void activate(const void* record) { tree_notify_activate(tree(), record_item(record)); }
    // Space on the picked item flips its check box, as a click on the box does.
    void toggle_check(const void* record) {
        pick(record);
        window_set_focus(tree());
        input::key(KEY_SPACE);
    }
    // The entries of the menu the item's kind pops up, closed again.
    std::vector<std::string> context_menu(const void* record, WINDOW** owner = nullptr) {
        std::vector<std::string> rows;
        TreeItem* item = record_item(record);
        ItemKind* kind = item_kind_of(item);
        if (!kind)
            return rows;
        kind->ContextMenu(const_cast<void*>(record), nullptr);
        WINDOW* top = editor_document().main_frame;
        while (top && top->owner)
            top = top->owner;
        std::vector<WINDOW*> stack{top};
        while (!stack.empty()) {
            WINDOW* w = stack.back();
            stack.pop_back();
            if (MENU* m = menu_of(w)) {
                for (int i = 0; i < m->count; i++)
                    rows.emplace_back(m->entries[i].text ? m->entries[i].text : "");
                if (owner)
                    *owner = m->owner;
                window_destroy(w);
                return rows;
            }
            for (WINDOW* c = w ? w->first : nullptr; c; c = c->next)
                stack.push_back(c);
        }
        return rows;
    }
    const char* last_label() {
        UndoEntry* e = undo_undo_head();
        return e ? e->label() : "";
    }
    int history() { return undo_history().undo.count; }

    WINDOW* fader = nullptr;
};

struct RecordRow {
    Kind kind;
    const char* name;
    bool project;
};

// Delete through the tree, then undo: each record comes back whole; the
// docks never keep a deleted record.
TEST_F(ItemKindsTest, DeleteThenUndoRestoresEachKind) {
    const RecordRow rows[] = {
        {VAR, "v", false}, {MIDI, "m", false}, {SCRIPT_, "s", false}, {VAR, "g", true}, {RES, "img", false}};
    for (const RecordRow& r : rows) {
        SCOPED_TRACE(r.name);
        void* record = find(r.kind, r.name, r.project);
        ASSERT_NE(record, nullptr);
        pick(record);
        int before = history();
        command("del ");
        EXPECT_EQ(find(r.kind, r.name, r.project), nullptr);
        EXPECT_EQ(history(), before + 1);
        EXPECT_STREQ(last_label(), "Delete");
        const DockSelection& sel = dock_selection();
        EXPECT_TRUE(!sel.variable && !sel.custom_midi && !sel.script && !sel.resource);
        EXPECT_EQ(tree_get_selected_count(tree()), 0);

        ASSERT_TRUE(editor_undo());
        void* back = find(r.kind, r.name, r.project);
        ASSERT_NE(back, nullptr);
        EXPECT_NE(record_item(back), nullptr);
    }
    // The records came back with their contents.
    EXPECT_STREQ(static_cast<VARIABLE*>(find(VAR, "v"))->expression.c_str(), "1");
    EXPECT_EQ(static_cast<VARIABLE*>(find(VAR, "g", true))->flags & VARF_OUTPUT, uint32_t(VARF_OUTPUT));
    EXPECT_STREQ(static_cast<SCRIPT*>(find(SCRIPT_, "s"))->body.c_str(), "v = 2;");
    EXPECT_EQ(static_cast<CUSTOMMIDI*>(find(MIDI, "m"))->message & 0xFF, 0x90);
}

// The Delete key in the tree deletes the picked record, not the object that
// picking it selected.
TEST_F(ItemKindsTest, TheDeleteKeyInTheTreeDeletesTheRecordNotItsObject) {
    pick(find(VAR, "v"));
    ASSERT_EQ(editor_document().selection_count, 1);
    window_set_focus(tree());
    input::key(KEY_DELETE);
    EXPECT_EQ(find(VAR, "v"), nullptr);
    EXPECT_EQ(fader_window(), fader);
    EXPECT_EQ(history(), 1);
}

// A Fader's own parameter is not deleted, cut or copied: nothing is written
// and nothing recorded.
TEST_F(ItemKindsTest, AParameterCannotBeDeleted) {
    VARIABLE* x = static_cast<VARIABLE*>(find(VAR, "x"));
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(x->flags & VARF_PARAM);
    pick(x);
    for (const char* id : {"del ", "cut "}) {
        SCOPED_TRACE(id);
        command(id);
        EXPECT_EQ(find(VAR, "x"), x);
        EXPECT_EQ(history(), 0);
    }
    dstring copy;
    item_kind(ProjectItemKind::Variable)->WriteCopy(x, copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(context_menu(x).empty());
}

// The check box flips bit 0 of the record's flags as one "Edit Property"
// command; undo puts flag and box back.
TEST_F(ItemKindsTest, CheckBoxTogglesTheSendFlagAsOneCommand) {
    auto send_of = [&](Kind kind, void* r) -> bool {
        switch (kind) {
            case VAR: return static_cast<VARIABLE*>(r)->flags & VARF_OUTPUT;
            case MIDI: return static_cast<CUSTOMMIDI*>(r)->flag & 1;
            default: return static_cast<SCRIPT*>(r)->flag & 1;
        }
    };
    const RecordRow rows[] = {
        {VAR, "v", false}, {VAR, "x", false}, {MIDI, "m", false}, {SCRIPT_, "s", false}, {VAR, "g", true}};
    for (const RecordRow& r : rows) {
        SCOPED_TRACE(r.name);
        void* record = find(r.kind, r.name, r.project);
        ASSERT_NE(record, nullptr);
        bool was = send_of(r.kind, record);
        ASSERT_EQ(tree_item_is_checked(record_item(record)) != 0, was);
        int before = history();
        toggle_check(record);
        EXPECT_EQ(send_of(r.kind, record), !was);
        EXPECT_EQ(history(), before + 1);
        EXPECT_STREQ(last_label(), "Edit Property");
        ASSERT_TRUE(editor_undo());
        EXPECT_EQ(send_of(r.kind, record), was);
        EXPECT_EQ(tree_item_is_checked(record_item(record)) != 0, was);
    }
}

// With Alt held the siblings follow the flipped box, in the same command.
TEST_F(ItemKindsTest, CheckBoxWithAltSetsTheSiblingsToo) {
    VARIABLE* v = static_cast<VARIABLE*>(find(VAR, "v"));
    CUSTOMMIDI* m = static_cast<CUSTOMMIDI*>(find(MIDI, "m"));
    SCRIPT* s = static_cast<SCRIPT*>(find(SCRIPT_, "s"));
    {
        HeldKeys alt{KEY_ALT};
        toggle_check(v);
    }
    EXPECT_TRUE(v->flags & VARF_OUTPUT);
    EXPECT_TRUE(m->flag & 1);
    EXPECT_TRUE(s->flag & 1);
    EXPECT_EQ(history(), 1);
    ASSERT_TRUE(editor_undo());
    EXPECT_FALSE(v->flags & VARF_OUTPUT);
    EXPECT_FALSE(m->flag & 1);
    EXPECT_FALSE(s->flag & 1);
}

// An object's box flips bit 0 of its send flags as one "Edit Property",
// keeping the lock bit beside it; undo puts flags and box back.
TEST_F(ItemKindsTest, AnObjectsBoxTogglesItsSendFlag) {
    OBJECT* o = object(false);
    o->object_flags |= OBJF_SEND_BIT7;
    TreeItem* item = editor_node_of(fader)->tree_item;
    ASSERT_TRUE(tree_item_has_checkbox(item));
    bool was = o->object_flags & OBJF_OUTPUT;
    tree_select(tree(), item, 1, 1);
    window_set_focus(tree());
    input::key(KEY_SPACE);
    EXPECT_EQ((o->object_flags & OBJF_OUTPUT) != 0, !was);
    EXPECT_TRUE(o->object_flags & OBJF_SEND_BIT7);
    EXPECT_EQ(history(), 1);
    EXPECT_STREQ(last_label(), "Edit Property");
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ((o->object_flags & OBJF_OUTPUT) != 0, was);
    EXPECT_TRUE(o->object_flags & OBJF_SEND_BIT7);
    EXPECT_EQ(tree_item_is_checked(editor_node_of(fader)->tree_item) != 0, was);
}

// Copy + Paste and Duplicate of a user variable give a second variable in
// the same object; each is one command.
TEST_F(ItemKindsTest, CopyPasteAndDuplicateMakeASecondVariable) {
    for (bool project : {false, true}) {
        SCOPED_TRACE(project);
        void* v = find(VAR, project ? "g" : "v", project);
        int users = user_variables(project);
        pick(v);
        command("copy");
        ASSERT_GT(clipboard_text_size(), 1);
        command("past");
        EXPECT_EQ(user_variables(project), users + 1);
        EXPECT_STREQ(last_label(), "Paste");
        ASSERT_TRUE(editor_undo());
        EXPECT_EQ(user_variables(project), users);

        pick(v);
        command("dupl");
        EXPECT_EQ(user_variables(project), users + 1);
        EXPECT_STREQ(last_label(), "Duplicate");
        ASSERT_TRUE(editor_undo());
    }
    // Cut is a copy and a deletion in one command.
    pick(find(VAR, "v"));
    command("cut ");
    EXPECT_EQ(find(VAR, "v"), nullptr);
    EXPECT_STREQ(last_label(), "Cut");
    command("past");
    EXPECT_NE(find(VAR, "v"), nullptr);
}

// Picked together (Ctrl), records stay picked side by side and are cut as one
// command; the docks follow the last one picked.
TEST_F(ItemKindsTest, RecordsPickedTogetherAreCutAsOneCommand) {
    CUSTOMMIDI* m = static_cast<CUSTOMMIDI*>(find(MIDI, "m"));
    pick(find(VAR, "v"));
    tree_select(tree(), record_item(m), 0, 1);
    EXPECT_EQ(tree_get_selected_count(tree()), 2);
    EXPECT_EQ(dock_selection().custom_midi, m);
    command("cut ");
    EXPECT_EQ(find(VAR, "v"), nullptr);
    EXPECT_EQ(find(MIDI, "m"), nullptr);
    EXPECT_EQ(history(), 1);
    ASSERT_TRUE(editor_undo());
    EXPECT_NE(find(VAR, "v"), nullptr);
    EXPECT_NE(find(MIDI, "m"), nullptr);
}

// Picking a record makes it the docks' item and its object the editor's
// only selection (none for the project's records); the item stays picked.
TEST_F(ItemKindsTest, SelectSwitchesTheDocksAndSelectsTheOwner) {
    const RecordRow rows[] = {
        {VAR, "v", false}, {MIDI, "m", false}, {SCRIPT_, "s", false}, {VAR, "g", true}, {RES, "img", false}};
    EditorDocument& d = editor_document();
    for (const RecordRow& r : rows) {
        SCOPED_TRACE(r.name);
        void* record = find(r.kind, r.name, r.project);
        select_window(nullptr, 1);
        pick(record);
        const DockSelection& sel = dock_selection();
        EXPECT_EQ(sel.variable, r.kind == VAR ? record : nullptr);
        EXPECT_EQ(sel.custom_midi, r.kind == MIDI ? record : nullptr);
        EXPECT_EQ(sel.script, r.kind == SCRIPT_ ? record : nullptr);
        EXPECT_EQ(sel.resource, r.kind == RES ? record : nullptr);
        if (r.kind != RES) {
            bool owned = !r.project;
            ASSERT_EQ(d.selection_count, owned ? 1 : 0);
            if (owned) {
                EXPECT_EQ(d.selection[0]->window, fader);
            }
        }
        EXPECT_EQ(tree_get_selected_count(tree()), 1);
        EXPECT_EQ(tree_get_selected(tree(), 0), record_item(record));
    }
}

// Edit (double click, Enter) focuses the SCRIPT frame's field: the
// expression for a variable, the body for a script; a parameter has none.
TEST_F(ItemKindsTest, EditFocusesTheScriptFramesField) {
    WINDOW* frame = dock_panels().script_frame;
    ASSERT_NE(frame, nullptr);
    struct Row {
        Kind kind;
        const char* name;
        const char* field;
    } rows[] = {{VAR, "v", "text"}, {SCRIPT_, "s", "scri"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        void* record = find(r.kind, r.name);
        pick(record);
        activate(record);
        EXPECT_EQ(window_get_focus(), window_get_child(frame, tag(r.field)));
    }
    window_set_focus(tree());
    activate(find(VAR, "x"));
    EXPECT_EQ(window_get_focus(), tree());
}

// A variable picked shows its name before its expression in the SCRIPT
// frame, and the expression's field starts after it.
TEST_F(ItemKindsTest, TheScriptFrameNamesTheVariable) {
    WINDOW* frame = dock_panels().script_frame;
    ASSERT_NE(frame, nullptr);
    for (const char* name : {"v", "g"}) {
        SCOPED_TRACE(name);
        pick(find(VAR, name, std::string(name) == "g"));
        WINDOW* label = window_get_child(frame, tag("equa"));
        WINDOW* field = window_get_child(frame, tag("text"));
        EXPECT_EQ(std::string(window_get_text(label)->c_str()), std::string(name) + " =");
        EXPECT_TRUE(window_is_visible(label));
        EXPECT_GE(field->rect.x, label->rect.x + label->rect.width);
    }
}

// A resource's deletion is one line each way; its menu offers "Edit",
// a variable's the clipboard commands over the PROJECT frame.
TEST_F(ItemKindsTest, ResourceTextsAndMenus) {
    ProjectResource* r = rt().images.Find("img");
    dstring done, undone;
    EXPECT_EQ(item_kind(ProjectItemKind::Resource)->WriteDelete(r, done, undone), 1);
    EXPECT_STREQ(done.c_str(), "<DELETE><RESOURCE name=\"img\"/></DELETE>");
    EXPECT_EQ(std::strchr(undone.c_str(), '\n'), nullptr);
    EXPECT_EQ(std::strncmp(undone.c_str(), "<RESOURCE name=\"img\"", 20), 0);

    WINDOW* owner = nullptr;
    EXPECT_EQ(context_menu(r, &owner), std::vector<std::string>{"Edit"});
    EXPECT_EQ(owner, editor_document().main_frame);
    EXPECT_EQ(context_menu(find(VAR, "v"), &owner),
              (std::vector<std::string>{"Copy", "Cut", "Paste", "Delete", "Duplicate"}));
    EXPECT_EQ(owner, editor_document().project_frame);
    EXPECT_TRUE(context_menu(find(MIDI, "m")).empty());
}

// Editing a resource, by double click or by its menu's "Edit", opens the
// modal "Edit Resource" on it.
TEST_F(ItemKindsTest, EditingAResourceOpensItsDialog) {
    ProjectResource* r = rt().images.Find("img");
    select_resource(nullptr);
    for (bool from_menu : {false, true}) {
        SCOPED_TRACE(from_menu);
        std::string title;
        ModalScript script(20);
        script.then([&] {
            WINDOW* dialog = window_get_modal();
            if (dialog) {
                title = window_get_text(dialog)->c_str();
                window_end_modal(dialog, 0);
            }
            return true;
        });
        if (from_menu)
            window_send_message(editor_document().main_frame, MSG_MENU_COMMAND, intptr_t(tag("redi")));
        else
            activate(r);
        EXPECT_EQ(title, "Edit Resource");
        EXPECT_EQ(dock_selection().resource, r);
        EXPECT_EQ(window_get_modal(), nullptr);
    }
}

}  // namespace
