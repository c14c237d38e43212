#include "editor_plugin/project_tree.h"

#include <cstring>
#include "editor/document.h"
#include "editor/node.h"
#include "editor_plugin/item_kinds.h"
#include "editor_plugin/record_items.h"
#include "foundation/text.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/window.h"

namespace {

ProjectItemPrototype g_kinds[6];

struct ProjectTreeState {
    TreeItem* project = nullptr;
    TreeItem* resources = nullptr;
    TreeItem* internal = nullptr;
    EditorNode node;  // the project node: the runtime's root object
    RecordItems items;
    bool filling = false;
};

ProjectTreeState& state() {
    static ProjectTreeState s;
    return s;
}

struct IconGroup {
    const char* name;
    int group;
};

// The tree's order: parameters, internal variables, variables, functions,
// custom MIDI outputs and scripts, containers, objects, the Project item,
// the Internal items.
constexpr IconGroup kIconGroups[] = {
    {"zarn_param", 1},           {"zarn_param_send", 1},       {"zarn_internal_variable", 2},
    {"zarn_variable", 3},        {"zarn_variable_bad", 3},     {"zarn_variable_send", 3},
    {"zarn_function", 4},        {"zarn_function_bad", 4},     {"zarn_midi", 5},
    {"zarn_midi_bad", 5},        {"editor/container_open", 6}, {"editor/container_close", 6},
    {"editor/editor_object", 7}, {"zarn_global_close", 8},     {"zarn_global_open", 8},
    {"zarn_internal", 9},        {"zarn_internal_close", 9},   {"zarn_internal_open", 9},
};
constexpr int kIconGroupCount = int(sizeof kIconGroups / sizeof kIconGroups[0]);

// Built by two copies, not a formatted print: every item a load adds or
// refreshes names its icons.
void icon_name(const char* name, string& out) {
    if (std::strncmp(name, "editor/", 7) == 0) {
        out.assign_cstr(name);
        return;
    }
    out.assign_cstr("korvoplugin/");
    out.append_cstr(name);
}

// The pixmaps of the grouped images, looked up again while one has none (the
// art may be registered after the tree was built).
PIXMAP* group_pixmap(int index) {
    static PIXMAP* cache[kIconGroupCount] = {};
    if (!cache[index]) {
        cstring<96> name;
        icon_name(kIconGroups[index].name, name);
        if (ResourceRecord* r = resource_find_record(name.c_str(), RESOURCE_BITMAP, nullptr))
            cache[index] = r->bitmap();
    }
    return cache[index];
}

void forget_item(TreeItem* item, void* record) {
    RecordItems& items = state().items;
    if (items.find(record) == item)
        items.erase(record);
}

WINDOW* tree() { return editor_document().project_tree; }

TreeItem* add_fixed(const char* text, TreeItem* parent, const char* first, const char* second, uintptr_t data,
                    const char* key = nullptr) {
    ResourceRecord* a = project_icon(first);
    ResourceRecord* b = second ? project_icon(second) : nullptr;
    dstring t;
    t.assign_cstr(text);
    TreeItem* item = tree_add_item_res(tree(), t, a, b, parent, key, data, nullptr, nullptr);
    if (a)
        resource_release(a);
    if (b)
        resource_release(b);
    if (item)
        tree_item_set_has_checkbox(item, 0);
    return item;
}

// One entry per built-in symbol with a prototype, in its category's folder.
void add_help_entries(DeviceRuntime* runtime) {
    ProjectTreeState& s = state();
    if (!runtime || !s.internal)
        return;
    for (SYMBOL* sym = runtime->root.symbols.first; sym; sym = sym->next) {
        if (!sym->prototype || !*sym->prototype)
            continue;
        TreeItem* folder = s.internal;
        if (sym->category && *sym->category) {
            dstring name;
            name.assign_cstr(sym->category);
            TreeItem* first = tree_item_get_first_child(s.internal);
            folder = first ? tree_item_find_text(first, name) : nullptr;
            if (!folder)
                folder = add_fixed(sym->category, s.internal, "zarn_internal_open", "zarn_internal_close", 0);
            if (!folder)
                continue;
        }
        add_fixed(sym->prototype, folder, "zarn_internal", nullptr,
                  reinterpret_cast<uintptr_t>(project_item_kind(ProjectItemKind::ScriptHelp)));
    }
}

}  // namespace

ProjectItemPrototype* project_item_kind(ProjectItemKind which) {
    // Records' items carry the kinds that answer the tree's commands.
    if (ItemKind* record_kind = item_kind(which))
        return record_kind;
    int i = int(which);
    if (i < 0 || i >= int(sizeof g_kinds / sizeof g_kinds[0]))
        return nullptr;
    ProjectItemPrototype& k = g_kinds[i];
    if (k.kind_name.empty()) {
        static const char* const kNames[] = {"Object", "Variable", "CustomMidi", "Script", "ScriptHelp", "Resource"};
        k.kind_name.assign_cstr(kNames[i]);
        k.which = which;
        k.hidden_from_palette = 1;
    }
    return &k;
}

ProjectItemPrototype* project_item_kind_of(TreeItem* item) {
    if (!tree_item_of(item))
        return nullptr;
    uintptr_t data = tree_item_get_data(item);
    for (int i = 0; i < int(sizeof g_kinds / sizeof g_kinds[0]); i++)
        if (ProjectItemPrototype* k = project_item_kind(ProjectItemKind(i)); data == reinterpret_cast<uintptr_t>(k))
            return k;
    return nullptr;
}

ResourceRecord* project_icon(const char* name) {
    if (!name)
        return nullptr;
    cstring<96> full;
    icon_name(name, full);
    return resource_get_bitmap(full.c_str());
}

int icon_group(PIXMAP* image) {
    if (!image)
        return 0;
    // Every item a fill adds is compared with its neighbours, nearly all of
    // one image: the last image placed is asked first (a group's pixmap, once
    // found, stays what group_pixmap answers).
    static PIXMAP* last = nullptr;
    static int last_group = 0;
    if (image == last)
        return last_group;
    for (int i = 0; i < kIconGroupCount; i++)
        if (group_pixmap(i) == image) {
            last = image;
            last_group = kIconGroups[i].group;
            return last_group;
        }
    return 0;
}

int project_tree_compare(const char* text1, const char* text2, const char*, const char*, PIXMAP* image1,
                         PIXMAP* image2) {
    int g1 = icon_group(image1), g2 = icon_group(image2);
    if (g1 == g2)
        return cstr_natural_compare(text1 ? text1 : "", text2 ? text2 : "");
    return g1 - g2;
}

void build_project_tree(DeviceRuntime* runtime) {
    ProjectTreeState& s = state();
    WINDOW* t = tree();
    if (!window_is_live(t))
        return;
    if (tree_item_of(s.project))
        tree_item_delete(s.project);
    if (tree_item_of(s.internal))
        tree_item_delete(s.internal);
    s.items.clear();
    tree_set_compare(t, project_tree_compare);
    s.node = EditorNode{};
    s.node.document = &editor_document();
    s.node.window = runtime ? runtime->RootObject() : nullptr;
    s.node.kind = project_item_kind(ProjectItemKind::Object);
    s.project = add_fixed("Project", nullptr, "zarn_global_open", "zarn_global_close",
                          reinterpret_cast<uintptr_t>(s.node.kind), reinterpret_cast<const char*>(&s.node));
    s.node.tree_item = s.project;
    if (s.project)
        tree_item_set_expanded(s.project, 1);
    s.resources =
        s.project ? add_fixed("Resources", s.project, "zarn_internal_open", "zarn_internal_close", 0) : nullptr;
    s.internal = add_fixed("Internal", nullptr, "zarn_internal_open", "zarn_internal_close", 0);
    add_help_entries(runtime);
}

void project_tree_set_filling(bool on) {
    state().filling = on;
    tree_set_filling(tree(), on ? 1 : 0);
}

void project_tree_images_told() {
    if (state().filling)
        tree_set_filling(tree(), 1);
}

void project_tree_clear_project() {
    ProjectTreeState& s = state();
    TreeItem* project = tree_item_of(s.project);
    if (!project || !window_is_live(tree()))
        return;
    tree_clear_selection_quiet(tree());
    TreeItem* resources = tree_item_of(s.resources);
    for (TreeItem* c = tree_item_get_first_child(project); c;) {
        TreeItem* next = tree_item_get_next_sibling(c);
        if (c != resources)
            tree_item_delete(c);
        c = next;
    }
}

void project_tree_detach() {
    ProjectTreeState& s = state();
    s.node.window = nullptr;
    s.node.tree_item = nullptr;
}

TreeItem* project_tree_project_item() { return tree_item_of(state().project); }
TreeItem* project_tree_resources_item() { return tree_item_of(state().resources); }
TreeItem* project_tree_internal_item() { return tree_item_of(state().internal); }
EditorNode* project_tree_node() { return &state().node; }

TreeItem* record_item(const void* record) {
    RecordItems& items = state().items;
    TreeItem* held = items.find(record);
    if (!held)
        return nullptr;
    if (!tree_item_of(held)) {
        items.erase(record);
        return nullptr;
    }
    return held;
}

TreeItem* add_record_item(const void* record, TreeItem* parent, ProjectItemKind kind, const char* first_image,
                          const char* second_image, const string* text) {
    ResourceRecord* a = project_icon(first_image);
    ResourceRecord* b = second_image ? project_icon(second_image) : nullptr;
    cstring<4> none;
    TreeItem* item =
        tree_add_item_res(tree(), text ? *text : none, a, b, tree_item_of(parent), static_cast<const char*>(record),
                          reinterpret_cast<uintptr_t>(project_item_kind(kind)), forget_item, const_cast<void*>(record));
    if (a)
        resource_release(a);
    if (b)
        resource_release(b);
    if (item)
        state().items.set(record, item);
    return item;
}

void delete_record_item(const void* record) {
    // One look-up: a whole project's records are deleted in turn at a reset,
    // most after their object's item took theirs with it.
    RecordItems& items = state().items;
    TreeItem* held = items.find(record);
    if (!held)
        return;
    TreeItem* item = tree_item_of(held);
    items.erase(record);
    if (!item)
        return;
    // Unpicked first: the tree would otherwise hand its pick to a neighbour
    // and announce it, selecting records and windows while the runtime is
    // still taking this one apart (a reset deletes them all in turn).
    tree_item_deselect(item);
    tree_item_delete(item);
}

namespace {

// The record an icon name resolves to, when the item holds it already: there
// is one bitmap record per name, so the look-up would find this one. Null
// when it is not held (or has no image, which the look-up notes as missing).
ResourceRecord* held_icon(ResourceRecord* held, const char* name) {
    if (!name || !held || !held->bitmap())
        return nullptr;
    const char* n = held->name.c_str();
    if (std::strncmp(name, "editor/", 7) != 0) {
        if (std::strncmp(n, "korvoplugin/", 12) != 0)
            return nullptr;
        n += 12;
    }
    return std::strcmp(n, name) == 0 ? held : nullptr;
}

}  // namespace

void set_item_images(TreeItem* item, const char* first, const char* second) {
    if (!tree_item_of(item))
        return;
    // Every refresh sets every record item's images (the runtime tells every
    // record again after a load): an item that holds them already keeps them,
    // neither looked up, sorted nor redrawn again, as nothing the tree's order
    // or drawing reads changes.
    if (held_icon(item->images[0], first) && held_icon(item->images[1], second ? second : first))
        return;
    ResourceRecord* a = project_icon(first);
    ResourceRecord* b = project_icon(second ? second : first);
    tree_item_set_images(item, a, b);
    if (a)
        resource_release(a);
    if (b)
        resource_release(b);
}

void project_tree_select_alone(TreeItem* item) {
    WINDOW* t = tree();
    if (!window_is_live(t))
        return;
    tree_clear_selection_quiet(t);
    if (tree_item_of(item))
        tree_select(t, item, 1, 0);
}
