#pragma once
// The PROJECT tree as the device plug-in fills it: the fixed items
// ("Project", "Resources", "Internal" with the script-help entries), the
// kinds its items stand for, the sort order by icon group, and which tree
// item shows which project record (variable, custom MIDI output, script,
// image resource).
//
// GUI thread only.

#include <cstdint>

#include "editor/editor_object.h"

struct TreeItem;
struct PIXMAP;
struct ResourceRecord;
struct EditorNode;
class DeviceRuntime;

// What a plug-in item of the tree stands for (the item's data word is the
// kind's prototype, its key the record).
enum class ProjectItemKind : int32_t {
    Object = 0,  // the generic object kind ("Project")
    Variable,
    CustomMidi,
    Script,
    ScriptHelp,
    Resource,
};

struct ProjectItemPrototype : EditorObject {
    ProjectItemKind which = ProjectItemKind::Object;
};

ProjectItemPrototype* project_item_kind(ProjectItemKind which);
// The prototype an item carries, or null for items that are not the
// plug-in's (window items carry their node).
ProjectItemPrototype* project_item_kind_of(TreeItem* item);

// "korvoplugin/<name>" (or "editor/<name>" when the name starts with
// "editor/"); a counted reference the caller releases, null when the
// resource manager has no record at all.
ResourceRecord* project_icon(const char* name);

// The group of an image in the tree's order (0: none of the listed images).
int icon_group(PIXMAP* image);
int project_tree_compare(const char* text1, const char* text2, const char* key1, const char* key2, PIXMAP* image1,
                         PIXMAP* image2);

// Builds the fixed items in the document's PROJECT tree (the help entries
// from the runtime's built-in symbols) and installs the compare. Again:
// rebuilt from scratch.
void build_project_tree(DeviceRuntime* runtime);
// Before the whole project goes (a reset): every item below Project but
// Resources is deleted at once, a page with everything inside it in one
// go, rather than item by item as each window and record is taken apart.
// The tree's pick is cleared without telling anyone.
void project_tree_clear_project();
// An open fills the tree: a list's order is checked once, not for every item
// added (see tree_set_filling). A project image told while it lasts may be
// one of the tree's, so the lists are checked again after it.
void project_tree_set_filling(bool on);
void project_tree_images_told();
// Takes the project node off its window and item (exit).
void project_tree_detach();
TreeItem* project_tree_project_item();
TreeItem* project_tree_resources_item();
TreeItem* project_tree_internal_item();
EditorNode* project_tree_node();

// The item that shows a record, or null. Adding an item for a record
// remembers it; the item's deletion forgets it. `text` null: no text yet.
TreeItem* record_item(const void* record);
TreeItem* add_record_item(const void* record, TreeItem* parent, ProjectItemKind kind, const char* first_image,
                          const char* second_image, const string* text = nullptr);
// Deletes the record's item (forgetting it first).
void delete_record_item(const void* record);
// Both images of an item by name.
void set_item_images(TreeItem* item, const char* first, const char* second);

// Selects the item alone in the PROJECT tree without telling anyone (null:
// clears the tree's selection the same way).
void project_tree_select_alone(TreeItem* item);
