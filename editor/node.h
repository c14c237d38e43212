#pragma once
// Editor nodes: the editor's record of each edited window (its kind, its
// selection and drag state), the node callback that the layout reader calls
// for every window a command or a file touches, the selection, direct
// manipulation with the pointer and the arrow keys, and the commands that
// act on the selection (move, align, distribute, group, rename).
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"
#include "toolkit/window.h"

struct EditorObject;
struct EditorDocument;
struct TreeItem;
struct ResourceRecord;

// The user word of a pointer the editor has captured for a press.
constexpr uintptr_t kEditorPointerMark = 0x45646943u;  // 'EdiC'

constexpr int kNodePagesMax = 16;

struct EditorNode {
    EditorDocument* document = nullptr;
    WINDOW* window = nullptr;
    EditorObject* kind = nullptr;
    TreeItem* tree_item = nullptr;  // in the PROJECT tree, or null
    int32_t selected = 0;
    int32_t locked = 0;
    int32_t highlight = 0;
    int32_t container = 0;
    WindowRect rect;                   // at the start of a move or resize; the band while banding
    int32_t press_x = 0, press_y = 0;  // root coordinates
    // The property pages built for this node, one per host in host order.
    int32_t page_count = 0;
    WINDOW* pages[kNodePagesMax] = {};
    WindowProc previous = nullptr;  // the window's procedure before the editor's
    // Tells this node from one made later for a window made at the same
    // address once this one's is gone.
    uint32_t serial = 0;
};

// What the editor drags: a kind from the palette ('obje') or a layout text
// ('xml ': a copy text, or with `file` set the path of a library file).
constexpr uint32_t kDragKind = 0x6F626A65u;  // 'obje'
constexpr uint32_t kDragXml = 0x786D6C20u;   // 'xml '
struct EditorDragData {
    uint32_t type = 0;
    EditorObject* kind = nullptr;
    int32_t file = 0;
    const char* text = nullptr;
    int32_t dx = 0, dy = 0;  // the pointer's offset in the dragged image
};

// Runs a drag of the editor's data showing the image, or a plain square
// while the image has no pixels; the drop target's answer.
intptr_t editor_drag_run(PointerRecord* pointer, ResourceRecord* image, uintptr_t data, WINDOW* source);

EditorNode* editor_node_of(WINDOW* window);
// The layout reader's callback (op 0: made or updated, op 1: about to be
// destroyed).
void editor_xml_load_callback(WINDOW* window, intptr_t user, int op);
// A node for a window that holds other windows (the root, pages, tab pages).
// With an item, the item becomes the node's PROJECT-tree item (its data the
// node).
EditorNode* attach_container_node(WINDOW* window, EditorObject* kind, TreeItem* item = nullptr);
// A node for a control object, with its PROJECT-tree item (or none): the
// window becomes the last created one and is selected when the select-new
// mode allows. Null when the window already has a node or no node can be
// made.
EditorNode* attach_object_node(WINDOW* window, EditorObject* kind, TreeItem* item);
// The live node an item of the PROJECT tree stands for; null for items that
// are not windows (the device plug-in's project items).
EditorNode* editor_node_of_item(TreeItem* item);

// What the PROJECT tree does with an item that is not a window's (the device
// plug-in's project items): the plug-in that put it there answers through
// the kind of the item, slot by slot as a window's kind answers for its node.
// A null slot, or no hook at all: such items do nothing there.
struct EditorTreeItemHook {
    // The item was picked in the tree; clear_first: it is the only one picked.
    void (*select)(TreeItem* item, int clear_first) = nullptr;
    // Double click or Enter.
    void (*edit)(TreeItem* item) = nullptr;
    void (*context_menu)(TreeItem* item, PointerRecord* pointer) = nullptr;
    // 0 when the user cancelled (nothing written).
    int (*write_delete)(TreeItem* item, string& do_text, string& undo_text) = nullptr;
    void (*write_copy)(TreeItem* item, string& text) = nullptr;
    // The check box: sets (send 1) or clears the item's send flag.
    void (*write_set_send)(TreeItem* item, int send, string& do_text, string& undo_text) = nullptr;
    // The window a copy of the item goes back into (Duplicate): the object
    // holding it; null for the project's own items.
    WINDOW* (*owner)(TreeItem* item) = nullptr;
};
// The hook is kept by address (the plug-in's static table); null removes it.
void editor_set_tree_item_hook(const EditorTreeItemHook* hook);
void editor_node_release(EditorNode* node);

void clear_selection();
void select_window(WINDOW* window, int clear_first);
void selection_toggle(WINDOW* window, bool add);
bool selection_is_group();
EditorNode* selection_current();
// The first selected node's window while it lives; null without one.
WINDOW* selection_first_window();
void set_node_locked(WINDOW* window, bool locked);

// Commands on the selection (each runs through run_edit_command).
void align_selection(uint32_t type, const int* value);
void distribute_selection(bool vertical);
void group_selection();
void rename_selection(const char* text);
void order_selection(uint32_t command);
// Writes the move of the selection from the saved rectangles to the current
// ones, puts the windows back and runs it as "Move".
void move_command();
// Saves every selected window's rectangle into its node.
void save_selection_rects();

// The procedures installed on edited windows.
intptr_t editor_object_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t editor_container_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// The procedure of the FRAME "PROJECT" (its TREE lists the edited windows).
intptr_t project_frame_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);

// Paints the selection frame, the handles and the band over an edited
// window (its overlay; nothing while the preview flag is on).
void editor_node_paint(WINDOW* window, int width, int height);
// Hit test of the handles at (x, y) in the window: edge bits (a selected,
// unlocked window's handles), DRAG_MOVE, DRAG_BAND (inside a Container not
// selected), or 0 outside; *cursor gets the shape.
int editor_hit_handles(EditorNode* node, int x, int y, int* cursor);
