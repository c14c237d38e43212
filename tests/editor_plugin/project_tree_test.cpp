#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/node.h"
#include "editor/param_binding.h"
#include "editor/project_files.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/korvo_plugin.h"
#include "editor_plugin/project_tree.h"
#include "editor_plugin/runtime_hooks.h"
#include "foundation/alloc.h"
#include "platform/builtin_register.h"
#include "plugin_fixture.h"
#include "project_dump.h"
#include "runtime/variable.h"
#include "toolkit/widgets/tree.h"

namespace {

// Every image the tree's order reads, stood in where the art is not built in
// yet (registered once; the resource manager keeps them).
void register_tree_images() {
    static bool done = false;
    if (done)
        return;
    done = true;
    const char* names[] = {
        "korvoplugin/zarn_param",    "korvoplugin/zarn_param_send",     "korvoplugin/zarn_internal_variable",
        "korvoplugin/zarn_variable", "korvoplugin/zarn_variable_bad",   "korvoplugin/zarn_variable_send",
        "korvoplugin/zarn_function", "korvoplugin/zarn_function_bad",   "korvoplugin/zarn_midi",
        "korvoplugin/zarn_midi_bad", "editor/container_open",           "editor/container_close",
        "editor/editor_object",      "korvoplugin/zarn_global_close",   "korvoplugin/zarn_global_open",
        "korvoplugin/zarn_internal", "korvoplugin/zarn_internal_close", "korvoplugin/zarn_internal_open",
    };
    // Kept for the process (the resource manager holds them to the end).
    static struct Kept {
        std::vector<PIXMAP*> images;
        ~Kept() {
            for (PIXMAP* p : images)
                mem_free(p);
        }
    } kept;
    for (const char* n : names) {
        if (builtin_bitmap(n))
            continue;
        PIXMAP* p = static_cast<PIXMAP*>(mem_calloc(1, sizeof(PIXMAP) + 4 * 4));
        kept.images.push_back(p);
        p->format = 0x8888;
        p->width = 2;
        p->height = 2;
        resource_add_memory_bitmap(n, p);
    }
}

std::string text_of(TreeItem* item) {
    const string* t = tree_item_get_text(item);
    return t ? t->c_str() : "";
}

std::vector<std::string> children(TreeItem* parent) {
    std::vector<std::string> out;
    for (TreeItem* c = tree_item_get_first_child(parent); c; c = tree_item_get_next_sibling(c))
        out.push_back(text_of(c));
    return out;
}

TreeItem* child_named(TreeItem* parent, const std::string& prefix) {
    for (TreeItem* c = tree_item_get_first_child(parent); c; c = tree_item_get_next_sibling(c))
        if (text_of(c).rfind(prefix, 0) == 0)
            return c;
    return nullptr;
}

class ProjectTreeTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        register_tree_images();
        ASSERT_TRUE(start());
    }
    // As a device's project arrives: the start's first page goes first.
    void load(const char* text) {
        rt().LoadProjectText(("<RESET/>" + std::string(text)).c_str());
        korvo_plugin().ProjectLoaded();
    }
    WINDOW* tree() { return editor_document().project_tree; }
};

TEST_F(ProjectTreeTest, ItemsSortByKindThenNaturally) {
    load(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\">"
        "<WINDOW class=\"Fader\" text=\"Fader10\" x=\"10\" y=\"10\" width=\"40\" height=\"100\"/>"
        "<WINDOW class=\"Fader\" text=\"Fader2\" x=\"60\" y=\"10\" width=\"40\" height=\"100\"/>"
        "</WINDOW>"
        "<VARIABLE name=\"level=3\" send=\"1\"/><VARIABLE name=\"bad=nothing_here+\" send=\"0\"/>"
        "<FUNCTION name=\"twice(a)=a*2\"/>"
        "<MIDIOUT name=\"note\" message=\"0x90\" data1=\"60\" data2=\"100\" channel=\"1\" target=\"0\"/>"
        "<SCRIPT name=\"go()\" script=\"level = 4;\"/>");
    TreeItem* project = project_tree_project_item();
    ASSERT_NE(project, nullptr);
    // Top level: Project, then Internal.
    TreeItem* first = tree_get_first_item(tree());
    EXPECT_EQ(first, project);
    EXPECT_EQ(tree_item_get_next_sibling(first), project_tree_internal_item());

    // Variables (natural order), the function, custom MIDI and scripts, the
    // page, then Resources.
    std::vector<std::string> got = children(project);
    ASSERT_EQ(got.size(), 7u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], "bad\004=nothing_here+");
    EXPECT_EQ(got[1], "level\003=\0063");
    EXPECT_EQ(got[2], "twice(a)\003=a*2");
    EXPECT_EQ(got[3], "go()");
    EXPECT_EQ(got[4].rfind("note\003=(90) ", 0), 0u) << got[4];
    EXPECT_EQ(got[5], "Main");
    EXPECT_EQ(got[6], "Resources");
    TreeItem* main = child_named(project, "Main");
    ASSERT_NE(main, nullptr);

    // Under the page: Fader2 before Fader10; under a Fader its parameters.
    EXPECT_EQ(children(main), (std::vector<std::string>{"Fader2", "Fader10"}));
    TreeItem* fader = child_named(main, "Fader2");
    TreeItem* x = child_named(fader, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(text_of(x), "x");  // a parameter has no "=" part
    EXPECT_TRUE(tree_item_has_checkbox(x));

    // Check boxes: variables and scripts carry the send flag, functions none.
    TreeItem* level = child_named(project, "level");
    EXPECT_TRUE(tree_item_has_checkbox(level));
    EXPECT_TRUE(tree_item_is_checked(level));
    EXPECT_FALSE(tree_item_has_checkbox(child_named(project, "twice")));
    EXPECT_FALSE(tree_item_is_checked(child_named(project, "bad")));

    // The help entries hang in their category folders under Internal.
    TreeItem* math = child_named(project_tree_internal_item(), "Math");
    ASSERT_NE(math, nullptr);
    EXPECT_NE(child_named(math, "pi"), nullptr);
}

// A refresh hands an item the images it holds again without looking them up;
// an item whose image a change replaced gets the new one, and back.
TEST_F(ProjectTreeTest, RefreshFollowsEveryImageChangeOfARecord) {
    load("<VARIABLE name=\"level=3\" send=\"1\"/>");
    TreeItem* project = project_tree_project_item();
    auto image = [&] {
        TreeItem* item = child_named(project, "level");
        if (!item)
            return std::string("no item");
        std::string names;
        for (ResourceRecord* r : item->images)
            names += std::string(r ? r->name.c_str() : "-") + " ";
        return names;
    };
    struct Step {
        const char* edit;
        const char* images;
    } steps[] = {
        {nullptr, "korvoplugin/zarn_variable_send korvoplugin/zarn_variable_send "},
        {"<VARIABLE name=\"level=3\" send=\"0\"/>", "korvoplugin/zarn_variable korvoplugin/zarn_variable "},
        {"<VARIABLE name=\"level=3\" send=\"0\"/>", "korvoplugin/zarn_variable korvoplugin/zarn_variable "},
        {"<VARIABLE name=\"level=nothing_here+\" send=\"0\"/>",
         "korvoplugin/zarn_variable_bad korvoplugin/zarn_variable_bad "},
        {"<VARIABLE name=\"level=3\" send=\"1\"/>", "korvoplugin/zarn_variable_send korvoplugin/zarn_variable_send "},
    };
    for (const Step& step : steps) {
        if (step.edit)
            rt().ApplyXml(step.edit, nullptr, 0);
        rt().NotifyAllItems();
        rt().CompileAll();
        rt().NotifyAllItems();
        EXPECT_EQ(image(), step.images) << (step.edit ? step.edit : "loaded");
    }
}

TEST_F(ProjectTreeTest, SelectingARecordItemMakesItTheDocksItem) {
    load(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\"/><VARIABLE name=\"v=1\"/>"
        "<MIDIOUT name=\"m\" message=\"0xB0\" data1=\"1\" data2=\"2\" channel=\"1\" target=\"0\"/>");
    TreeItem* v = child_named(project_tree_project_item(), "v");
    TreeItem* m = child_named(project_tree_project_item(), "m");
    ASSERT_TRUE(v && m);
    tree_select(tree(), m, 1, 1);
    ASSERT_NE(dock_selection().custom_midi, nullptr);
    tree_select(tree(), v, 1, 1);
    EXPECT_EQ(dock_selection().variable, rt().RootObject()->FindVariable("v"));
    EXPECT_EQ(dock_selection().custom_midi, nullptr);
    EXPECT_EQ(dock_selection().last_listed_variable, dock_selection().variable);
}

// A new output, script or image becomes the docks' item when none of its
// kind is; each switcher clears the others, so the last one to come wins.
// (After a whole load the page is selected, which clears the docks.)
TEST_F(ProjectTreeTest, NewRecordsBecomeCurrentInTurn) {
    load("<WINDOW class=\"ZARNINTERFACE\" text=\"Main\"/>");
    rt().ApplyXml(
        "<MIDIOUT name=\"m\" message=\"0xB0\" data1=\"1\" data2=\"2\" channel=\"1\" target=\"0\"/>"
        "<SCRIPT name=\"s()\" script=\"\"/><RESOURCE name=\"r\" scale=\"0\"/>");
    DockSelection& sel = dock_selection();
    EXPECT_EQ(sel.custom_midi, nullptr);
    EXPECT_EQ(sel.script, nullptr);
    ASSERT_NE(sel.resource, nullptr);
    EXPECT_STREQ(sel.resource->name.c_str(), "r");
    // Deleting the current one leaves none.
    rt().ApplyXml("<DELETE><RESOURCE name=\"r\"/></DELETE>");
    EXPECT_EQ(sel.resource, nullptr);
    EXPECT_EQ(child_named(project_tree_resources_item(), "r"), nullptr);
}

int g_expression_refreshes = 0;

// An object's own variables (neither parameter nor user variable) are never
// listed, but the docks still follow the current one.
TEST_F(ProjectTreeTest, InternalVariablesGetNoItem) {
    load("<WINDOW class=\"ZARNINTERFACE\" text=\"Main\"/>");
    VARIABLE v;
    v.name.assign_cstr("inner");
    v.object = rt().RootObject();
    struct Row {
        uint32_t flags;
        bool listed;
    } rows[] = {{0, false}, {VARF_OUTPUT, false}, {VARF_PARAM, true}, {VARF_USER, true}};
    dock_panels().expression = [](VARIABLE*) { g_expression_refreshes++; };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        v.flags = r.flags;
        variable_hook(&v, 0, HOOK_CHANGED);
        EXPECT_EQ(record_item(&v) != nullptr, r.listed);
        variable_hook(&v, 0, HOOK_DELETED);
        EXPECT_EQ(record_item(&v), nullptr);
    }
    v.flags = 0;
    dock_selection().variable = &v;
    g_expression_refreshes = 0;
    variable_hook(&v, 0, HOOK_CHANGED);
    EXPECT_EQ(record_item(&v), nullptr);
    EXPECT_EQ(g_expression_refreshes, 1);
    variable_hook(&v, 0, HOOK_DELETED);
    EXPECT_EQ(dock_selection().variable, nullptr);
    dock_panels().expression = nullptr;
}

// Deleting the current page makes the next one current (else the one
// before) and selects its item.
TEST_F(ProjectTreeTest, DeletingTheCurrentInterfaceSelectsTheNextElseThePrevious) {
    load(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"A\"/><WINDOW class=\"ZARNINTERFACE\" text=\"B\"/>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"C\"/>");
    WINDOW* root = editor_document().root;
    WINDOW* a = interface_by_name(root, "A", nullptr);
    WINDOW* b = interface_by_name(root, "B", nullptr);
    WINDOW* c = interface_by_name(root, "C", nullptr);
    ASSERT_TRUE(a && b && c);
    rt().SelectInterface(b, false);
    auto selected = [&] { return tree_get_selected(tree(), 0); };
    auto item_of = [](WINDOW* w) { return editor_node_of(w) ? editor_node_of(w)->tree_item : nullptr; };

    rt().ApplyXml("<DELETE><WINDOW class=\"ZARNINTERFACE\" text=\"B\"/></DELETE>");
    EXPECT_EQ(rt().hooks.current_page, c);
    EXPECT_EQ(selected(), item_of(c));
    EXPECT_EQ(tree_get_selected_count(tree()), 1);

    rt().ApplyXml("<DELETE><WINDOW class=\"ZARNINTERFACE\" text=\"C\"/></DELETE>");
    EXPECT_EQ(rt().hooks.current_page, a);
    EXPECT_EQ(selected(), item_of(a));
}

TEST_F(ProjectTreeTest, ResourcesShowTheirSizeOrEmpty) {
    load("<WINDOW class=\"ZARNINTERFACE\" text=\"Main\"/><RESOURCE name=\"blank\" scale=\"0\"/>");
    TreeItem* r = child_named(project_tree_resources_item(), "blank");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text_of(r), "blank \003empty");
    EXPECT_FALSE(tree_item_has_checkbox(r));
    // The page selected after the load cleared the docks; a resource that
    // comes while none is current becomes current.
    EXPECT_EQ(dock_selection().resource, nullptr);
    rt().ApplyXml("<RESOURCE name=\"second\" scale=\"0\"/>");
    EXPECT_NE(dock_selection().resource, nullptr);
}

// Pages, tabs and aliases get nodes and items; an alias is locked and shows
// whether it is bound.
TEST_F(ProjectTreeTest, TabsAndAliasesHangBelowTheirWindows) {
    load(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\">"
        "<WINDOW class=\"Container\" text=\"Box\" x=\"10\" y=\"10\" width=\"200\" height=\"200\" meta=\"1\">"
        "<WINDOW class=\"Tab\" text=\"t2\"/><WINDOW class=\"Tab\" text=\"t1\"/></WINDOW>"
        "<WINDOW class=\"ALIAS\" text=\"a\" x=\"300\" width=\"40\" height=\"40\" path=\"nothing\"/>"
        "</WINDOW>");
    TreeItem* main = child_named(project_tree_project_item(), "Main");
    ASSERT_NE(main, nullptr);
    TreeItem* box = child_named(main, "Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(children(box), (std::vector<std::string>{"t1", "t2"}));
    WINDOW* page = interface_by_name(editor_document().root, "Main", nullptr);
    WINDOW* alias = window_find_child(page, "ALIAS", "a", 0);
    ASSERT_NE(alias, nullptr);
    EditorNode* n = editor_node_of(alias);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->locked);
    EXPECT_NE(child_named(main, "a"), nullptr);
    EXPECT_FALSE(tree_item_has_checkbox(n->tree_item));
}

// The runtime making a page current (a script, the device) makes it the
// editor's selection, unless the user is dragging.
TEST_F(ProjectTreeTest, AnInterfaceTheRuntimeSelectsBecomesTheSelection) {
    load("<WINDOW class=\"ZARNINTERFACE\" text=\"A\"/><WINDOW class=\"ZARNINTERFACE\" text=\"B\"/>");
    WINDOW* a = interface_by_name(editor_document().root, "A", nullptr);
    WINDOW* b = interface_by_name(editor_document().root, "B", nullptr);
    EditorDocument& d = editor_document();
    rt().SelectInterface(a, false);
    clear_selection();
    d.drag_mode = DRAG_MOVE;
    rt().hooks.interface_selected(b);
    EXPECT_EQ(rt().hooks.current_page, a);
    EXPECT_EQ(d.selection_count, 0);
    d.drag_mode = DRAG_NONE;
    rt().hooks.interface_selected(b);
    EXPECT_EQ(rt().hooks.current_page, b);
    ASSERT_EQ(d.selection_count, 1);
    EXPECT_EQ(d.selection[0]->window, b);
    EXPECT_EQ(tree_get_selected(tree(), 0), editor_node_of(b)->tree_item);
    EXPECT_EQ(tree_get_selected_count(tree()), 1);
}

// Focus in a property page's expression field makes its variable the docks'
// and selects its item alone; the pane goes on with its own handling.
TEST_F(ProjectTreeTest, FocusInAnExpressionFieldSelectsItsVariable) {
    load("<WINDOW class=\"ZARNINTERFACE\" text=\"Main\"/><VARIABLE name=\"v=1\"/><VARIABLE name=\"w=2\"/>");
    VARIABLE* bound = rt().RootObject()->FindVariable("v");
    ASSERT_NE(bound, nullptr);
    WINDOW* pane =
        window_create("FRAME", "", 0, 0, 100, 100, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, editor_document().main_frame, 0);
    WINDOW* field = window_create("EDIT", "", 0, 0, 50, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, pane, 7);
    WINDOW* other = window_create("EDIT", "", 0, 30, 50, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, pane, 8);
    bind_param_custom(field, "name", bound, make_tag("exp "), nullptr, nullptr);
    bind_param_custom(other, "name", bound, make_tag("txt "), nullptr, nullptr);
    tree_select(tree(), child_named(project_tree_project_item(), "w"), 1, 0);
    EXPECT_EQ(korvo_plugin().PaneMessage(pane, NOTIFY_EDIT_FOCUS, 8, 0, 0), 0);
    EXPECT_EQ(dock_selection().variable, nullptr);
    EXPECT_EQ(korvo_plugin().PaneMessage(pane, NOTIFY_EDIT_FOCUS, 7, 0, 0), 0);
    EXPECT_EQ(dock_selection().variable, bound);
    EXPECT_EQ(tree_get_selected(tree(), 0), record_item(bound));
    EXPECT_EQ(tree_get_selected_count(tree()), 1);
}

// Every example opens with only "Project" and "Internal" at the top of the
// tree; each control's parameters hang below that control (beats.zrml once
// showed its pads' "x" beside "Project").
TEST_F(ProjectTreeTest, ExamplesOpenWithEveryItemBelowItsOwner) {
    for (const char* name : {"beats", "mixer", "canvas", "xy"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(KORVO_SOURCE_DIR) + "/examples/" + name + ".zrml";
        ASSERT_TRUE(open_project(path.c_str()));
        std::vector<std::string> top;
        for (TreeItem* i = tree_get_first_item(tree()); i; i = tree_item_get_next_sibling(i))
            top.push_back(text_of(i));
        EXPECT_EQ(top, (std::vector<std::string>{"Project", "Internal"}));
    }
    ASSERT_TRUE(open_project((std::string(KORVO_SOURCE_DIR) + "/examples/beats.zrml").c_str()));
    TreeItem* beats = child_named(project_tree_project_item(), "Beats");
    ASSERT_NE(beats, nullptr);
    // The step sequencers size their per-step "x" before they have items.
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"Drums", {"x"}},
        {"Mutes", {"x"}},
        {"Lights", {"x\003=Hats.x"}},
        {"Hats", {"out", "step", "x"}},
    };
    for (const auto& [control, params] : expected) {
        SCOPED_TRACE(control);
        TreeItem* item = child_named(beats, control);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(children(item), params);
    }
}

// An open holds the variables' tells and lists them all in the notify pass
// after the read, and its reset deletes the previous project's items at
// once; what each open leaves is what the editor leaves when the same
// project's text is told record by record, as a device sends it: every item
// with its text, images, check box, place and expanded state, the tree's
// pick and the docks' records.
TEST_F(ProjectTreeTest, OpensListWhatRecordByRecordTellingLists) {
    auto state = [&] {
        std::string out;
        dump_project_tree(tree_get_first_item(tree()), 0, out);
        auto walk = [&](auto& self, TreeItem* item) -> void {
            for (; item; item = tree_item_get_next_sibling(item)) {
                out += text_of(item) + (tree_item_is_expanded(item) ? " +" : " -") +
                       (tree_item_is_selected(item) ? " picked\n" : "\n");
                self(self, tree_item_get_first_child(item));
            }
        };
        walk(walk, tree_get_first_item(tree()));
        const DockSelection& sel = dock_selection();
        out += std::string("docks: ") + (sel.variable ? sel.variable->name.c_str() : "-") + " " +
               (sel.custom_midi ? sel.custom_midi->Name() : "-") + " " + (sel.script ? sel.script->c_str() : "-") +
               " " + (sel.resource ? sel.resource->name.c_str() : "-") + "\n";
        return out;
    };
    const char* const names[] = {"beats", "mixer", "canvas", "xy"};
    auto path = [](const char* name) { return std::string(KORVO_SOURCE_DIR) + "/examples/" + name + ".zrml"; };
    std::vector<std::string> told;
    for (const char* name : names) {
        char* text = read_text_file(path(name).c_str());
        ASSERT_NE(text, nullptr) << name;
        load(text);
        std::free(text);
        told.push_back(state());
    }
    for (size_t i = 0; i < told.size(); i++) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(open_project(path(names[i]).c_str()));
        EXPECT_EQ(told[i], state());
    }
}

}  // namespace
