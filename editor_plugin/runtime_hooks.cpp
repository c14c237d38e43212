#include "editor_plugin/runtime_hooks.h"

#include <optional>

#include "editor/document.h"
#include "editor/editor_object.h"
#include "editor/node.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/item_kinds.h"
#include "editor_plugin/outside_changes.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/project_tree.h"
#include "ports/midi_tables.h"
#include "runtime/custom_midi.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/project_images.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/window.h"

namespace {

// Colour bytes of the tree's texts.
constexpr char kGrey = '\003', kRed = '\004', kBlue = '\006';

DockSelection& current() { return dock_selection(); }

bool g_hold_variables = false;
bool g_keep_current_page = false;

TreeItem* node_item(WINDOW* window) {
    EditorNode* n = editor_node_of(window);
    return n ? tree_item_of(n->tree_item) : nullptr;
}

// The item a record of this object hangs below.
TreeItem* owner_item(OBJECT* owner) {
    DeviceRuntime* rt = owner ? owner->runtime : nullptr;
    if (!owner || (rt && owner == rt->RootObject()))
        return project_tree_project_item();
    return node_item(owner);
}

// An object's records can change before the object has its own item (a
// step sequencer sizes its per-step "x" while its attributes are read): they
// wait for the object's item rather than landing at the tree's top.
// `parent`: the item a new record's item goes below, looked up once (an
// open lists every variable in turn); false when the record waits.
bool new_record_parent(OBJECT* owner, TreeItem*& parent) {
    parent = owner_item(owner);
    return parent || !owner;
}

bool owner_waits(OBJECT* owner) {
    TreeItem* parent;
    return !new_record_parent(owner, parent);
}

// Whether a variable has an item of its own (an object's internal ones have
// none).
bool listed(const VARIABLE* v) { return (v->flags & (VARF_PARAM | VARF_USER)) != 0; }

// The records that waited, now that their object has its item (a variable
// without an item of its own is told without looking one up).
void list_waiting_records(OBJECT* o) {
    if (!o || owner_waits(o))
        return;
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        if (!listed(v) || !record_item(v))
            variable_hook(v, 0, HOOK_CHANGED);
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        if (!record_item(m))
            custom_midi_hook(m, 0, HOOK_CHANGED);
    for (SCRIPT* sc = o->scripts.first; sc; sc = sc->next)
        if (!record_item(sc))
            script_hook(sc, 0, HOOK_CHANGED);
}

void set_text(TreeItem* item, const string& text) {
    const string* shown = tree_item_get_text(item);
    if (!shown || shown->compare(text) != 0)
        tree_item_set_text(item, text);
}

void set_check(TreeItem* item, bool has, bool ticked) {
    tree_item_set_has_checkbox(item, has ? 1 : 0);
    if (has)
        tree_item_set_checked(item, ticked ? 1 : 0);
}

void refresh_mapping_panels(VARIABLE* v) {
    DockPanels& p = dock_panels();
    VARIABLE* mapped = v && v->symbol.IsFunction() ? nullptr : v;
    for (void (*panel)(VARIABLE*) : {p.osc, p.midi, p.kbmouse})
        if (panel)
            panel(mapped);
}

bool belongs_to(WINDOW* window, OBJECT* owner) { return owner && static_cast<WINDOW*>(owner) == window; }

// A page or a tab: the item, the node, and the runtime's current interface.
bool attach_page(WINDOW* page, TreeItem* parent, ProjectItemKind, EditorObject* kind) {
    ResourceRecord* open = project_icon("editor/container_open");
    ResourceRecord* close = project_icon("editor/container_close");
    dstring text;
    text.assign(*window_get_text(page));
    TreeItem* item = tree_add_item_res(editor_document().project_tree, text, open, close, parent, nullptr,
                                       reinterpret_cast<uintptr_t>(kind), nullptr, nullptr);
    if (open)
        resource_release(open);
    if (close)
        resource_release(close);
    if (!item && window_is_live(editor_document().project_tree))
        return false;
    if (item) {
        tree_item_set_has_checkbox(item, 0);
        tree_item_set_expanded(item, 1);
    }
    if (!attach_container_node(page, kind, item)) {
        if (item)
            tree_item_delete(item);
        return false;
    }
    return true;
}

// The next sibling of the same class, else the nearest previous one.
WINDOW* neighbour(WINDOW* w, uint32_t tag) {
    for (WINDOW* c = w->next; c; c = c->next)
        if (window_is_class(c, tag))
            return c;
    for (WINDOW* c = w->prev; c; c = c->prev)
        if (window_is_class(c, tag))
            return c;
    return nullptr;
}

void release_node(WINDOW* w) {
    if (EditorNode* n = editor_node_of(w))
        editor_node_release(n);
}

// Makes a new custom MIDI output, script or resource current when none of its
// kind is, and refreshes the docks when it is current.
template <class T>
void follow_current(T* record, T* DockSelection::*slot, bool created, void (*select)(T*)) {
    if (created && !(current().*slot))
        current().*slot = record;
    if (current().*slot == record)
        select(record);
}

}  // namespace

void hold_variable_tells(bool hold) { g_hold_variables = hold; }
void keep_current_page(bool keep) { g_keep_current_page = keep; }

void install_runtime_hooks(DeviceRuntime* rt) {
    if (!rt)
        return;
    RuntimeHooks& h = rt->hooks;
    h.object_hook = object_hook;
    h.interface_hook = interface_hook;
    h.interface_selected = interface_selected_hook;
    h.variable_hook = variable_hook;
    h.custom_midi_hook = custom_midi_hook;
    h.script_hook = script_hook;
    h.resource_hook = resource_hook;
    h.tab_hook = tab_hook;
    h.alias_hook = alias_hook;
    h.xml_load = editor_xml_load_callback;
    h.xml_load_user = 0;
    h.device_text_begin = outside_device_text_begin;
    h.device_text_end = outside_device_text_end;
    h.outside_change = outside_attribute_written;
    install_item_kinds();
}

void remove_runtime_hooks(DeviceRuntime* rt) {
    remove_item_kinds();
    if (!rt)
        return;
    RuntimeHooks& h = rt->hooks;
    h.object_hook = nullptr;
    h.interface_hook = nullptr;
    h.interface_selected = nullptr;
    h.variable_hook = nullptr;
    h.custom_midi_hook = nullptr;
    h.script_hook = nullptr;
    h.resource_hook = nullptr;
    h.tab_hook = nullptr;
    h.alias_hook = nullptr;
    h.xml_load = nullptr;
    h.device_text_begin = nullptr;
    h.device_text_end = nullptr;
    h.outside_change = nullptr;
}

// --- windows ---------------------------------------------------------------------------

void object_hook(OBJECT* o, intptr_t, int event) {
    if (!window_is_live(o))
        return;
    EditorNode* node = editor_node_of(o);
    if (event != HOOK_CHANGED) {
        if (node)
            editor_node_release(node);
        return;
    }
    // A new item is added with the window's name.
    bool created = !node;
    if (created) {
        const char* cls = o->klass ? o->klass->text.c_str() : "";
        EditorObject* kind = editor_object_find(cls);
        if (!kind)
            return;
        ResourceRecord* icon = project_icon("editor/editor_object");
        // The tree copies the name it is handed.
        TreeItem* item =
            tree_add_item_res(editor_document().project_tree, *window_get_text(o), icon, icon, node_item(o->owner),
                              nullptr, reinterpret_cast<uintptr_t>(kind), nullptr, nullptr);
        if (icon)
            resource_release(icon);
        node = attach_object_node(o, kind, item);
        if (!node) {
            if (item)
                tree_item_delete(item);
            return;
        }
        EditorNode* parent = editor_node_of(o->owner);
        if (parent && parent->locked) {
            if (item)
                tree_item_set_visible(item, 0);
            window_enable(o, 0);
        }
        // Told as created, the runtime tells every record of the object next.
        DeviceRuntime* rt = o->runtime;
        if (!rt || rt->hooks.telling_created != o)
            list_waiting_records(o);
    }
    if (TreeItem* item = tree_item_of(node->tree_item)) {
        set_check(item, true, (o->object_flags & OBJF_OUTPUT) != 0);
        // A rename by a script reaches the tree here, not through the reader.
        if (!created)
            set_text(item, *window_get_text(o));
    }
    set_node_locked(o, (o->object_flags & OBJF_SEND_BIT7) != 0);
    DockSelection& sel = current();
    DockPanels& p = dock_panels();
    if (sel.variable && belongs_to(o, sel.variable->object))
        refresh_mapping_panels(sel.variable);
    if (sel.custom_midi && belongs_to(o, sel.custom_midi->object) && p.custom_midi)
        p.custom_midi(sel.custom_midi);
    if (sel.script && belongs_to(o, sel.script->object) && p.script)
        p.script(sel.script);
}

void interface_hook(WINDOW* w, intptr_t, int event) {
    if (!window_is_live(w))
        return;
    DeviceRuntime* rt = runtime_of_window(w);
    EditorNode* node = editor_node_of(w);
    if (event != HOOK_CHANGED) {
        // The next page (else the previous one) takes over when the page
        // going was the current one (the runtime made that neighbour current
        // already), unless the whole project is going. Another page going
        // (a device removing it) leaves the user where they are.
        WINDOW* next = rt && rt->resetting ? nullptr : neighbour(w, TAG_INTERFACE);
        if (next && rt && window_is_live(rt->hooks.current_page) && rt->hooks.current_page != next &&
            rt->hooks.current_page != w)
            next = nullptr;
        if (next) {
            project_tree_select_alone(node_item(next));
            if (rt)
                rt->SelectInterface(next, true);
        }
        release_node(w);
        return;
    }
    if (node)
        return;
    if (attach_page(w, project_tree_project_item(), ProjectItemKind::Object, editor_object_find("ZARNINTERFACE")) &&
        rt && !(g_keep_current_page && window_is_live(rt->hooks.current_page)))
        rt->hooks.current_page = w;
}

void tab_hook(WINDOW* w, intptr_t, int event) {
    if (!window_is_live(w))
        return;
    if (event != HOOK_CHANGED) {
        DeviceRuntime* rt = runtime_of_window(w);
        if (WINDOW* next = rt && rt->resetting ? nullptr : neighbour(w, TAG_TAB))
            project_tree_select_alone(node_item(next));
        release_node(w);
        return;
    }
    if (!editor_node_of(w))
        attach_page(w, node_item(w->owner), ProjectItemKind::Object, editor_object_find("Tab"));
}

void alias_hook(OBJECTALIAS* a, intptr_t, int event) {
    if (!window_is_live(a))
        return;
    EditorNode* node = editor_node_of(a);
    if (event != HOOK_CHANGED) {
        if (node)
            editor_node_release(node);
        return;
    }
    if (!node) {
        EditorObject* kind = editor_object_find("ALIAS");
        ResourceRecord* icon = project_icon("alias_object");
        dstring text;
        text.assign(*window_get_text(a));
        TreeItem* item = tree_add_item_res(editor_document().project_tree, text, icon, icon, node_item(a->owner),
                                           nullptr, reinterpret_cast<uintptr_t>(kind), nullptr, nullptr);
        if (icon)
            resource_release(icon);
        node = kind ? attach_object_node(a, kind, item) : nullptr;
        if (!node) {
            if (item)
                tree_item_delete(item);
            return;
        }
        if (item)
            tree_item_set_has_checkbox(item, 0);
        // The windows inside an alias are not edited.
        set_node_locked(a, true);
    }
    const char* image = a->Target() ? "alias_object" : "zarn_function_bad";
    set_item_images(node->tree_item, image, image);
}

// --- project records -------------------------------------------------------------------

void variable_hook(VARIABLE* v, intptr_t, int event) {
    if (!v)
        return;
    if (event != HOOK_CHANGED) {
        if (current().variable == v)
            item_kind(ProjectItemKind::Variable)->Deselect(v);
        if (current().last_listed_variable == v)
            current().last_listed_variable = nullptr;
        delete_record_item(v);
        return;
    }
    if (g_hold_variables)
        return;
    const ScriptCode& code = v->symbol.body;
    bool ok = code.IsOk();
    bool constant = ok && code.IsConstant();
    bool send = (v->flags & VARF_OUTPUT) != 0;
    bool parameter = (v->flags & VARF_PARAM) != 0;
    if (!listed(v)) {
        // An object's internal variable: no item, but the docks follow it.
        if (current().variable == v) {
            select_variable(v);
            refresh_mapping_panels(v);
        }
        return;
    }
    // The item's text, images and check box, worked out before a new item is
    // added: added with them, it is sorted into its place once, where adding it
    // plain and setting them would sort it three times (and look its images up
    // twice) to the same place. A parameter shows its name alone, handed as it
    // is (the runtime tells every parameter again after each load).
    const string* shown = &v->name;
    std::optional<dstring> text;
    const char* image;
    bool checkable = true;
    if (parameter) {
        image = send ? "zarn_param_send" : "zarn_param";
    } else {
        shown = &text.emplace(v->name.length + 8);
        text->assign(v->name);
        text->append_char(ok ? kGrey : kRed);
        text->append_char('=');
        if (v->symbol.IsFunction()) {
            text->append_cstr(v->expression.c_str());
            image = ok ? "zarn_function" : "zarn_function_bad";
            checkable = send = false;
        } else {
            if (constant)
                text->append_char(kBlue);
            text->append(v->expression);
            image = !ok ? "zarn_variable_bad" : send ? "zarn_variable_send" : "zarn_variable";
        }
    }
    TreeItem* item = record_item(v);
    bool created = !item;
    if (created) {
        TreeItem* parent;
        if (!new_record_parent(v->object, parent))
            return;
        item = add_record_item(v, parent, ProjectItemKind::Variable, image, nullptr, shown);
        if (!item)
            return;
        current().last_listed_variable = v;
    }
    if (current().variable == v)
        select_variable(v);
    if (!created)
        set_item_images(item, image, nullptr);
    set_check(item, checkable, send);
    // A new item was added with its text.
    if (!created)
        set_text(item, *shown);
}

void custom_midi_hook(CUSTOMMIDI* m, intptr_t, int event) {
    if (!m)
        return;
    if (event != HOOK_CHANGED) {
        if (current().custom_midi == m)
            select_custom_midi(nullptr);
        delete_record_item(m);
        return;
    }
    bool ok = m->codes[CMIDI_DATA1].IsOk() && m->codes[CMIDI_DATA2].IsOk() && m->codes[CMIDI_CHANNEL].IsOk();
    TreeItem* item = record_item(m);
    bool created = false;
    if (!item) {
        TreeItem* parent;
        if (!new_record_parent(m->object, parent))
            return;
        item = add_record_item(m, parent, ProjectItemKind::CustomMidi, "zarn_midi", nullptr);
        if (!item)
            return;
        created = true;
    }
    follow_current(m, &DockSelection::custom_midi, created, select_custom_midi);
    dstring text;
    const char* name = midi_message_short_name(m->message);
    text.format("%s%c=(%02X) %s", m->Name(), ok ? kGrey : kRed, unsigned(m->message & 0xFF), name ? name : "");
    set_text(item, text);
    set_item_images(item, ok ? "zarn_midi" : "zarn_midi_bad", nullptr);
    set_check(item, true, (m->flag & 1) != 0);
}

void script_hook(SCRIPT* s, intptr_t, int event) {
    if (!s)
        return;
    if (event != HOOK_CHANGED) {
        dock_selection_script_gone(s);
        delete_record_item(s);
        return;
    }
    bool ok = s->script_symbol.body.IsOk() && (s->trigger_type != TRIGGER_EXPRESSION || s->trigger_symbol.body.IsOk());
    TreeItem* item = record_item(s);
    bool created = false;
    if (!item) {
        TreeItem* parent;
        if (!new_record_parent(s->object, parent))
            return;
        item = add_record_item(s, parent, ProjectItemKind::Script, "zarn_midi", nullptr);
        if (!item)
            return;
        created = true;
    }
    follow_current(s, &DockSelection::script, created, follow_script);
    dstring text;
    text.assign_cstr(s->c_str());
    set_text(item, text);
    set_item_images(item, ok ? "zarn_midi" : "zarn_midi_bad", nullptr);
    set_check(item, true, (s->flag & 1) != 0);
}

void resource_hook(ProjectResource* r, intptr_t, int event) {
    if (!r)
        return;
    project_tree_images_told();
    if (event != HOOK_CHANGED) {
        if (current().resource == r)
            select_resource(nullptr);
        delete_record_item(r);
        return;
    }
    dstring text;
    text.assign(r->name);
    if (r->data) {
        int w = 0, h = 0;
        r->GetSize(&w, &h);
        text.append_format(" %c%dx%d", kGrey, w, h);
        if (r->scale > 0)
            text.append_format(" (%dx)", 1 << r->scale);
    } else {
        text.append_format(" %cempty", kGrey);
    }
    TreeItem* item = record_item(r);
    bool created = false;
    if (!item) {
        item = add_record_item(r, project_tree_resources_item(), ProjectItemKind::Resource, "zarn_param", nullptr);
        if (!item)
            return;
        tree_item_set_has_checkbox(item, 0);
        created = true;
    }
    follow_current(r, &DockSelection::resource, created, select_resource);
    set_text(item, text);
}

void interface_selected_hook(WINDOW* page) {
    EditorDocument& d = editor_document();
    EditorNode* node = editor_node_of(page);
    if (d.drag_mode != DRAG_NONE || !node)
        return;
    if (DeviceRuntime* rt = runtime_of_window(page))
        rt->SelectInterface(node->window, true);
    item_kind(ProjectItemKind::Variable)->Deselect(static_cast<VARIABLE*>(nullptr));
    select_custom_midi(nullptr);
    select_script(nullptr);
    select_resource(nullptr);
    if (node->kind)
        node->kind->Select(node, 1);
    project_tree_select_alone(tree_item_of(node->tree_item));
}
