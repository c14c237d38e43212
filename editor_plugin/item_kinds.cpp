/*
 * Carries out the PROJECT tree's commands on variables, custom MIDI outputs, scripts and image
 * resources. The tree calls a static hook table with an item; the item yields its kind object and
 * its record, and the kind's virtual method does the work. Selecting a record updates the tree's
 * picks, the editor's selection and the shared dock selection, while deleting, copying and
 * switching the send flag just append text and leave the record as it is. One static object per
 * kind serves all its records, so none of them keeps state about a record.
 */
#include "editor_plugin/item_kinds.h"

#include "editor/document.h"
#include "editor/editor_object.h"
#include "editor/item_edits.h"
#include "editor/node.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/plugin_commands.h"
#include "runtime/custom_midi.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/project_images.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/menu.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/window.h"

namespace {

// Every attribute group of the item writers: a record written whole.
constexpr uint32_t kWholeRecord = 0xFFFFF000u;
// A resource element with its scale and its image.
constexpr int kWholeResource = 3;

EditorDocument& doc() { return editor_document(); }

// Variables, MIDI outputs and scripts of the project itself hang on the runtime's root object. An
// object without a runtime counts as an ordinary one.
bool is_project_object(const OBJECT* o) { return o && o->runtime && o == o->runtime->RootObject(); }

// path(owner) + what `write` appends + the closing tags; the project's own
// records are addressed without a path.
template <class Write>
void at_owner(string& text, OBJECT* owner, Write write) {
    int n = is_project_object(owner) ? 0 : editor_open_path(owner, text);
    write(text);
    editor_close_path(text, n);
}

// A field of 0 brings the frame forward and leaves the keyboard focus alone. The frame slots stay
// null until the docks are built, hence the test.
void show_in_dock(WINDOW* frame, uint32_t field) {
    if (!window_is_live(frame))
        return;
    dock_show_window(frame);
    if (WINDOW* w = field ? window_get_child(frame, field) : nullptr)
        window_set_focus(w);
}

// What selecting any object's record starts with. Picked alone: the object's
// page is shown and the object becomes the editor's only selection (none for
// the project's records), the object-target choices follow it, and the
// record's item is the tree's only pick. Picked among others: the item just
// joins the picks.
void select_owner(OBJECT* owner, const void* record, int clear_first) {
    TreeItem* item = record_item(record);
    if (!clear_first) {
        if (item && window_is_live(doc().project_tree))
            tree_select(doc().project_tree, item, 0, 0);
        return;
    }
    // The project's records and an owner without an editor node both end up with a null node and
    // take the branch that empties the selection.
    EditorNode* node = owner && !is_project_object(owner) ? editor_node_of(owner) : nullptr;
    if (node && node->kind) {
        // When the object is already the sole selection it is not cleared first, so moving between
        // two records of one object does not drop it in between.
        if (!node->selected || doc().selection_count != 1)
            clear_selection();
        node->kind->Select(node, 1);
    } else {
        select_window(nullptr, 1);
        // This can run follow_selected_object, which may make the owner's first variable current
        // in the docks. Callers therefore set their own record in the docks after select_owner,
        // not before.
        if (owner)
            editor_refresh_object_targets(owner);
    }
    // Comes last so that the record's item ends up as the pick, whatever selecting the object did
    // to the tree.
    project_tree_select_alone(item);
}

// The base of the three records that the runtime's item writers write (a
// VARIABLE, MIDIOUT or SCRIPT element in its object): deletion and copy.
template <class Record>
struct WrittenKind : ItemKind {
    // The cast is unchecked: it holds because the kind and the record come from the same tree
    // item.
    static Record* of(void* record) { return static_cast<Record*>(record); }
    // Records the user may delete and copy.
    virtual bool Removable(const Record*) const { return true; }

    int WriteDelete(void* record, string& do_text, string& undo_text) override {
        Record* r = of(record);
        // Answers 1 with both texts untouched, because 0 would mean that the user cancelled.
        if (!r || !r->object || !Removable(r))
            return 1;
        // The element to delete is written with no attribute groups (mask 0). The undo text below
        // has the same path but every group, since it must bring the whole record back.
        at_owner(do_text, r->object, [r](string& t) {
            t.append_cstr("<DELETE>\n");
            r->WriteXml(t, 0);
            t.append_cstr("</DELETE>\n");
        });
        at_owner(undo_text, r->object, [r](string& t) { r->WriteXml(t, kWholeRecord); });
        return 1;
    }
    // No owner path goes into the copy, so the text is not tied to the object it came from.
    void WriteCopy(void* record, string& text) override {
        Record* r = of(record);
        if (r && r->object && Removable(r))
            r->WriteXml(text, kWholeRecord);
    }
    WINDOW* Owner(void* record) override {
        Record* r = of(record);
        return r && r->object && !is_project_object(r->object) ? r->object : nullptr;
    }
};

// Two different flags decide here: VARF_USER allows deletion and copying, while VARF_PARAM turns
// off the context menu and Edit.
struct VariableObject : WrittenKind<VARIABLE> {
    // An object's own parameters stay: only user variables go.
    bool Removable(const VARIABLE* v) const override { return (v->flags & VARF_USER) != 0; }
    static bool IsParameter(const VARIABLE* v) { return (v->flags & VARF_PARAM) != 0; }

    void Select(void* record, int clear_first) override {
        VARIABLE* v = of(record);
        select_owner(v->object, v, clear_first);
        select_variable(v);
        // The SCRIPT, OSC and MIDI frames all join this group in build_docks, so the group is
        // shown and not one particular frame.
        if (window_is_live(doc().main_dock))
            dock_show_group(doc().main_dock, int32_t(make_tag("expr")));
    }
    // Every current item goes; no dock shows anything.
    void Deselect(void*) override { select_variable(nullptr); }
    void ContextMenu(void* record, PointerRecord* pointer) override {
        if (IsParameter(of(record)))
            return;
        static const MenuItem kRows[] = {{"Copy", int(make_tag("copy"))},
                                         {"Cut", int(make_tag("cut "))},
                                         {"Paste", int(make_tag("past"))},
                                         {"Delete", int(make_tag("del "))},
                                         {"Duplicate", int(make_tag("dupl"))}};
        EditorDocument& d = doc();
        // The last argument is the number of rows in kRows and has to change with the table.
        menu_popup(d.project_frame ? d.project_frame : d.main_frame, pointer, kRows, 5);
    }
    void Edit(void* record) override {
        VARIABLE* v = of(record);
        if (IsParameter(v))
            return;
        // A variable that is already current is not selected again, which would reduce the tree's
        // picks to this one item.
        if (dock_selection().variable != v)
            Select(v, 1);
        show_in_dock(dock_panels().script_frame, make_tag("text"));
    }
    void WriteSetSend(void* record, int send, string& do_text, string& undo_text) override {
        VARIABLE* v = of(record);
        uint32_t flags = send ? v->flags | VARF_OUTPUT : v->flags & ~uint32_t(VARF_OUTPUT);
        make_variable_send_command(do_text, undo_text, v, flags);
    }
};

// Edit and ContextMenu are not overridden, so both do nothing for a MIDI output.
struct MidiObject : WrittenKind<CUSTOMMIDI> {
    void Select(void* record, int clear_first) override {
        CUSTOMMIDI* m = of(record);
        select_owner(m->object, m, clear_first);
        select_custom_midi(m);
        show_in_dock(dock_panels().midi_frame, 0);
    }
    // Passing null clears all four current items, not just the MIDI output.
    void Deselect(void*) override { select_custom_midi(nullptr); }
    void WriteSetSend(void* record, int send, string& do_text, string& undo_text) override {
        CUSTOMMIDI* m = of(record);
        // Bit 0 is the send switch and the other bits are kept: a flag of 6 becomes 7 when
        // switched on, and 7 goes back to 6 when switched off.
        make_custom_midi_flag_command(do_text, undo_text, m, send ? m->flag | 1 : m->flag & ~1);
    }
};

struct ScriptObject : WrittenKind<SCRIPT> {
    // The script's own target choices go grey with the switch.
    void Select(void* record, int clear_first) override {
        SCRIPT* s = of(record);
        select_owner(s->object, s, clear_first);
        select_script(s);
        show_in_dock(dock_panels().script_frame, 0);
    }
    void Deselect(void*) override { select_script(nullptr); }
    void Edit(void* record) override {
        SCRIPT* s = of(record);
        // A script shown beside a built-in parameter already counts as current, so editing it
        // keeps that parameter selected.
        if (dock_selection().script != s)
            Select(s, 1);
        show_in_dock(dock_panels().script_frame, make_tag("scri"));
    }
    void WriteSetSend(void* record, int send, string& do_text, string& undo_text) override {
        SCRIPT* s = of(record);
        make_script_flag_command(do_text, undo_text, s, send ? s->flag | 1 : s->flag & ~1);
    }
};

// Copying, the send switch and Owner keep the base versions: a resource adds nothing to a copy and
// has no owner window.
struct ResourceObject : ItemKind {
    static ProjectResource* of(void* record) { return static_cast<ProjectResource*>(record); }

    // Resources are project-level: no path. The deletion is one line.
    int WriteDelete(void* record, string& do_text, string& undo_text) override {
        ProjectResource* r = of(record);
        if (!r)
            return 1;
        do_text.append_cstr("<DELETE>");
        r->WriteXml(do_text, 0);
        do_text.append_cstr("</DELETE>");
        // The undo text needs the scale and the image as well, while the deletion above writes the
        // element with 0.
        r->WriteXml(undo_text, kWholeResource);
        return 1;
    }
    // clear_first is ignored: the docks change, but the tree's picks and the editor's selection
    // are not touched here.
    void Select(void* record, int) override { select_resource(of(record)); }
    void Deselect(void*) override { select_resource(nullptr); }
    // "Edit" is the plug-in's own command: the menu goes to the main frame,
    // which hands the plug-in what it does not know.
    void ContextMenu(void*, PointerRecord* pointer) override {
        static const MenuItem kRows[] = {{"Edit", int(make_tag("redi"))}};
        EditorDocument& d = doc();
        menu_popup(d.main_frame ? d.main_frame : d.root, pointer, kRows, 1);
    }
    void Edit(void* record) override {
        ProjectResource* r = of(record);
        // The command below carries an id and no record, so the resource has to be current first.
        if (dock_selection().resource != r)
            select_resource(r);
        plugin_command(make_tag("redi"));
    }
};

VariableObject g_variable_kind;
MidiObject g_midi_kind;
ScriptObject g_script_kind;
ResourceObject g_resource_kind;

struct KindRow {
    ProjectItemKind which;
    ItemKind* kind;
    const char* name;
};
const KindRow kKinds[] = {
    {ProjectItemKind::Variable, &g_variable_kind, "Variable"},
    {ProjectItemKind::CustomMidi, &g_midi_kind, "CustomMidi"},
    {ProjectItemKind::Script, &g_script_kind, "Script"},
    {ProjectItemKind::Resource, &g_resource_kind, "Resource"},
};

// The item's kind and record, or a null kind.
ItemKind* resolve(TreeItem* item, void** record) {
    // The key is a record pointer kept in the tree's text-key slot, not a string. A null key gives
    // a null kind, so callers need to test just the result.
    ItemKind* kind = item_kind_of(item);
    *record = kind ? const_cast<char*>(tree_item_get_key(item)) : nullptr;
    return *record ? kind : nullptr;
}

// The PROJECT tree's calls, each handed to the item's kind.
const EditorTreeItemHook kTreeHook = {
    [](TreeItem* item, int clear_first) {
        // The lambdas fill the hook struct by position, so their order must follow its members.
        void* r;
        if (ItemKind* k = resolve(item, &r))
            k->Select(r, clear_first);
    },
    [](TreeItem* item) {
        void* r;
        if (ItemKind* k = resolve(item, &r))
            k->Edit(r);
    },
    [](TreeItem* item, PointerRecord* pointer) {
        void* r;
        if (ItemKind* k = resolve(item, &r))
            k->ContextMenu(r, pointer);
    },
    [](TreeItem* item, string& do_text, string& undo_text) {
        void* r;
        ItemKind* k = resolve(item, &r);
        // An item that is not a record answers 1 with nothing written, like a record that may not
        // be deleted.
        return k ? k->WriteDelete(r, do_text, undo_text) : 1;
    },
    [](TreeItem* item, string& text) {
        void* r;
        if (ItemKind* k = resolve(item, &r))
            k->WriteCopy(r, text);
    },
    [](TreeItem* item, int send, string& do_text, string& undo_text) {
        void* r;
        if (ItemKind* k = resolve(item, &r))
            k->WriteSetSend(r, send, do_text, undo_text);
    },
    [](TreeItem* item) -> WINDOW* {
        void* r;
        ItemKind* k = resolve(item, &r);
        return k ? k->Owner(r) : nullptr;
    },
};

}  // namespace

void ItemKind::ContextMenu(void*, PointerRecord*) {}
void ItemKind::Edit(void*) {}
void ItemKind::WriteSetSend(void*, int, string&, string&) {}
void ItemKind::WriteCopy(void*, string&) {}
WINDOW* ItemKind::Owner(void*) { return nullptr; }

ItemKind* item_kind(ProjectItemKind which) {
    for (const KindRow& row : kKinds)
        if (row.which == which) {
            // An empty name marks a kind not set up yet. The first lookup fills in its name and
            // its number, so reach the kinds through this function and not through the objects
            // directly.
            if (row.kind->kind_name.empty()) {
                row.kind->kind_name.assign_cstr(row.name);
                row.kind->which = which;
                row.kind->hidden_from_palette = 1;
            }
            return row.kind;
        }
    return nullptr;
}

// Looks the kind up by number, then compares addresses: an item whose prototype is not one of the
// four objects here gives null, even if its number matches.
ItemKind* item_kind_of(TreeItem* item) {
    ProjectItemPrototype* kind = project_item_kind_of(item);
    ItemKind* record_kind = kind ? item_kind(kind->which) : nullptr;
    return record_kind == kind ? record_kind : nullptr;
}

// The editor is handed a pointer to a static table, which outlives any use of the hook.
void install_item_kinds() { editor_set_tree_item_hook(&kTreeHook); }
void remove_item_kinds() { editor_set_tree_item_hook(nullptr); }
