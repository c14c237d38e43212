#pragma once
// The kinds of the PROJECT tree's record items: variables, custom MIDI
// outputs, scripts and image resources. An item's data word is its kind, its
// key the record; the tree's commands (Delete, Copy, Cut, Duplicate, Edit,
// the check box, the context menu) reach the kind through the editor's
// tree-item hook, which `install_item_kinds` puts in place.
//
// The slots are the window kinds' slots with the record in place of the
// node; every change they write is an edit command run by the tree.
//
// GUI thread only.

#include "editor_plugin/project_tree.h"
#include "foundation/string.h"

struct PointerRecord;
struct TreeItem;
struct WINDOW;

struct ItemKind : ProjectItemPrototype {
    // The window kinds' slots stay visible beside the record ones.
    using EditorObject::ContextMenu;
    using EditorObject::Deselect;
    using EditorObject::Edit;
    using EditorObject::Select;
    using EditorObject::WriteCopy;
    using EditorObject::WriteDelete;

    // 0 when the user cancelled; a record that cannot be deleted writes nothing.
    virtual int WriteDelete(void* record, string& do_text, string& undo_text) = 0;
    // Shows the record in the docks and its object in the editor;
    // clear_first: the record's item is the only one picked.
    virtual void Select(void* record, int clear_first) = 0;
    // The record stops being the docks' item.
    virtual void Deselect(void* record) = 0;
    virtual void ContextMenu(void* record, PointerRecord* pointer);
    virtual void Edit(void* record);
    // The object form stays reachable beside the record form.
    using EditorObject::WriteSetSend;
    virtual void WriteSetSend(void* record, int send, string& do_text, string& undo_text);
    virtual void WriteCopy(void* record, string& text);
    // The window of the object that holds the record; null for the
    // project's own records (and for resources).
    virtual WINDOW* Owner(void* record);
};

// The prototype of a record kind (Variable, CustomMidi, Script, Resource);
// null for the other kinds.
ItemKind* item_kind(ProjectItemKind which);
// The kind of a tree item when it is a record item, else null.
ItemKind* item_kind_of(TreeItem* item);

// Routes the PROJECT tree's commands on record items to their kinds.
void install_item_kinds();
void remove_item_kinds();
