#pragma once
// DOCK: the docking container. Its child windows are laid out by a private
// tree of DockNode records instead of their own layout descriptors:
// HORIZONTAL and VERTICAL containers place their children side by side or
// one above the other with 4-pixel splitters between them, a GROUP shows its
// window nodes as tabs of which one is visible, and window nodes are the
// leaves. The user moves splitters, selects tabs, collapses groups and drags
// docked windows to highlighted drop zones of the same DOCK. The tree is
// saved and restored as a small XML text (the dock layout).
//
// A docked window carries the property "DOCK" whose word is its window node;
// the word is trusted only when it is a live node that names the window
// back, so a word left behind after its node went away is ignored. A docked
// window that is destroyed or moved to another parent is undocked the next
// time the DOCK looks at its tree (any operation, a resize or a repaint).
//
// Geometry works on node rectangles alone (dock_node_measure/place, the
// splitter moves, undock, wrap, insert, drop zones); dock_apply_windows then
// moves the docked windows to their nodes. The higher operations
// (dock_add_window, dock_drop_window, dock_layout...) do both.
//
// GUI thread only; nothing here locks.

#include <cstdint>

#include "foundation/list.h"
#include "foundation/string.h"
#include "platform/theme.h"
#include "toolkit/widgets/widgets.h"

class XML_TAG;

constexpr uint32_t TAG_DOCK = make_tag("_WDC");
constexpr uint32_t TAG_DOCK_NODE = make_tag("_WDA");

// The property that links a docked window to its window node.
constexpr const char* DOCK_PROPERTY = "DOCK";

// Node kinds.
enum : uint32_t {
    DOCK_HORIZONTAL = 0,
    DOCK_VERTICAL = 1,
    DOCK_GROUP = 2,
    DOCK_WINDOW_NODE = 3,
    DOCK_ROOT = 0xFFFFFFFFu,
};

// Node flags. ELASTIC and FIXED are the caller's (window nodes, stored in the
// layout text); COLLAPSED is a GROUP's run-time state.
enum : int32_t {
    DOCK_NODE_ELASTIC = 1,  // takes the size changes of its container; refuses joining as a tab
    DOCK_NODE_FIXED = 2,    // cannot be dragged away
    DOCK_NODE_COLLAPSED = 4,
};

// DOCK flags (dock_set_flags).
enum : uint32_t {
    DOCK_FLAG_FRAMED_GROUPS = 1,  // groups drawn as framed panels with a collapse button
    DOCK_FLAG_TRANSPARENT = 2,    // no background; the window is made transparent
};

// Drop zones (dock_add_window, dock_drop_zone, dock_insert_node).
enum : int {
    DOCK_ZONE_NONE = -1,
    DOCK_ZONE_JOIN = 2,        // last tab of the target GROUP
    DOCK_ZONE_BEFORE_TAB = 3,  // before a tab (the target is a window node)
    DOCK_ZONE_LEFT = 4,        // a new GROUP left of the target
    DOCK_ZONE_RIGHT = 5,
    DOCK_ZONE_ABOVE = 6,
    DOCK_ZONE_BELOW = 7,
    DOCK_ZONE_COLLAPSE = 8,  // the collapse button of a GROUP (pointer only)
};

// What the captured pointer does.
enum : int {
    DOCK_MODE_IDLE = -1,
    DOCK_MODE_SPLITTER_X = 0,  // a splitter between the children of a HORIZONTAL
    DOCK_MODE_SPLITTER_Y = 1,  // a splitter between the children of a VERTICAL
    DOCK_MODE_PRESSED = 2,     // a docked window or group pressed, drag not started
    DOCK_MODE_DRAGGING = 3,
    DOCK_MODE_SIZE_LEFT = 4,  // top-level DOCK: its frame edges and title bar
    DOCK_MODE_SIZE_RIGHT = 5,
    DOCK_MODE_MOVE = 6,
    DOCK_MODE_SIZE_BOTTOM = 7,
};

constexpr int DOCK_SPLITTER = 4;      // gap between the children of a container
constexpr int DOCK_GROUP_MARGIN = 6;  // with DOCK_FLAG_FRAMED_GROUPS
constexpr int DOCK_TAB_PADDING = 20;  // tab width = label width + this
constexpr int DOCK_GROUP_MIN_WIDTH = 16;
constexpr int DOCK_COLLAPSE_WIDTH = 20;    // the rightmost pixels of a tab bar
constexpr int DOCK_EDGE = 8;               // drop zones along a group's edges
constexpr int DOCK_DRAG_THRESHOLD = 10;    // pixels before a press becomes a drag
constexpr int DOCK_FRAME_BORDER = 4;       // client inset of a top-level DOCK
constexpr int DOCK_LAYOUT_MAX_DEPTH = 64;  // nesting of a layout text that is read

// The grip drawn across the middle of each splitter, on a panel (the plain
// background, or what a transparent DOCK lets through) and on the framed
// groups' dark background.
constexpr int DOCK_GRIP_LENGTH = 32;
constexpr int DOCK_GRIP_THICKNESS = 2;
constexpr COLOR DOCK_GRIP = 0x2A2A2A;
constexpr COLOR DOCK_GRIP_ON_DARK = 0x464646;

constexpr COLOR DOCK_BACKGROUND = 0x515151;
constexpr COLOR DOCK_FRAMED_BACKGROUND = 0x111111;
constexpr COLOR DOCK_BORDER_COLOUR = 0x242C2C;
constexpr COLOR DOCK_TAB_TEXT_SHOWN = theme::kTabShownText;
constexpr COLOR DOCK_TAB_TEXT_HIDDEN = theme::kTabHiddenText;

// One node of a DOCK's tree (a "_WDA" tracked block, except the root that is
// embedded in the DOCK). Children: the list base; links in the parent: the
// element base, whose owner is the parent node.
struct DockNode : list<DockNode, DockNode>, element<DockNode, DockNode> {
    WINDOW* dock = nullptr;  // the DOCK that owns the node
    uint32_t kind = DOCK_ROOT;
    int32_t flags = 0;
    int32_t stamp = 0;                            // window node: activation count at its last selection by the pointer
    int32_t group = 0;                            // window node: group id
    WINDOW* window = nullptr;                     // window node: the docked window
    int32_t x = 0, y = 0, width = 0, height = 0;  // in the DOCK's client coordinates
    int32_t min_width = 0, min_height = 0;
    int32_t max_width = LAYOUT_MAX, max_height = LAYOUT_MAX;
    cstring<64> text;       // window node: the tab label (the window's text when docked)
    int32_t tab_width = 0;  // window node: label width + DOCK_TAB_PADDING
    int32_t restore_y = 0;  // GROUP: where its splitter stood before collapsing

    DockNode* parent() const { return owner; }
    bool is_container() const { return kind <= DOCK_GROUP; }
};

// The DOCK window record.
struct DOCK : CONTROLWINDOW {
    int32_t framed = 0;                // created at top level: border, title bar, movable, resizable
    int32_t press_x = 0, press_y = 0;  // local; absolute in modes 4-7
    int32_t start_x = 0, start_y = 0;  // the dragged splitter's node position at the press
    int32_t mode = DOCK_MODE_IDLE;
    DockNode* current = nullptr;  // the node being dragged (modes 0-3)
    WINDOW* target_dock = nullptr;
    DockNode* target = nullptr;  // the node under the pointer while dragging
    int32_t drop_zone = DOCK_ZONE_NONE;
    WindowRect highlight;  // drop highlight (window coordinates); modes 4-7: the window rectangle at the press
    DockNode root;         // its first child is the top node
    uint32_t dock_flags = 0;
    // Layout reading: open elements and which of them made a node.
    int32_t load_depth = 0;
    uint64_t load_pushed = 0;
    DockNode* load_current = nullptr;
};

// The result of dock_drop_zone. The rectangle is in the DOCK's client
// coordinates.
struct DockDrop {
    int zone = DOCK_ZONE_JOIN;
    DockNode* target = nullptr;
    WindowRect rect;
};

// ---------------------------------------------------------------------------
// Class.

WindowClass* dock_class();
// Registers the skin images and the class (run by gui_register_widget_classes).
void dock_class_init();
// The DOCK or null.
DOCK* dock_of(WINDOW* window);
// Height of the tab bar (the height of "api/dock_corner").
int dock_tab_bar_height();

intptr_t dock_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void dock_paint(WINDOW* window, int width, int height);
void dock_paint_drop_highlight(WINDOW* window, int width, int height);

// ---------------------------------------------------------------------------
// Docking windows. Results are 1 on success, 0 otherwise (a null or dead
// window, not a DOCK, no live node).

// Docks a window at a point relative to the DOCK window, in the drop zone
// under it (an empty DOCK: the first GROUP). flags: the node flags.
int dock_drop_window(WINDOW* dock, WINDOW* window, int x, int y, int32_t flags);
// Docks a window relative to a target: a docked window (its GROUP; with
// DOCK_ZONE_BEFORE_TAB the window itself) or a DOCK (its first GROUP going
// down through first children). size >= 0 sets the new GROUP's width in a
// HORIZONTAL or height in a VERTICAL container.
int dock_add_window(WINDOW* target, WINDOW* window, int zone, int size, int32_t flags);
// The same for callers that name the DOCK and the neighbour apart: beside is
// a window docked in the DOCK, or null for the DOCK itself.
int dock_add_window(WINDOW* dock, WINDOW* window, WINDOW* beside, int zone, int size, int32_t flags);
// Undocks the window and frees its node; the window stays where it is.
int dock_remove_window(WINDOW* window);

// Stores the flags; DOCK_FLAG_TRANSPARENT makes the window transparent.
int dock_set_flags(WINDOW* dock, uint32_t flags);
uint32_t dock_get_flags(WINDOW* dock);
int dock_set_window_group(WINDOW* window, int32_t group);
int dock_set_window_flags(WINDOW* window, int32_t flags);
// When no visible docked window of the group exists, selects in every GROUP
// the window of that group selected last by the pointer. 1 when a visible
// one existed or one was selected.
int dock_show_group(WINDOW* dock, int32_t group);
// Brings the docked window's tab to the front (expanding a collapsed GROUP).
int dock_select_window(WINDOW* window);
// The same (the name the editor uses).
int dock_show_window(WINDOW* window);
// Shows the docked window whose id is key, looking into nested DOCKs too
// (their tabs in this DOCK are brought to the front as well).
int dock_show_page(WINDOW* dock, uint32_t key);

// ---------------------------------------------------------------------------
// Dock layout XML.

// Clears the string and appends the tree's text; 0 when not a DOCK.
int dock_save_layout(WINDOW* dock, string* out);
// Replaces the tree by the one in the text and lays the DOCK out. Windows the
// text does not name, which were docked before, are docked again as tabs of
// the first GROUP. A null or empty text, or a window that is not a DOCK,
// changes nothing and gives 0; a parse error keeps what was read before it
// (0 with the last-error text); else 1.
int dock_load_layout(WINDOW* dock, const char* text);
// Appends a node, its subtree and its following siblings.
void dock_write_nodes(string* out, DockNode* first);
// The tag callback of the reader (user: the DOCK).
void dock_layout_tag(XML_TAG* tag, void* dock, int event);

// ---------------------------------------------------------------------------
// The node tree.

// The trusted window node of a docked window, or null.
DockNode* dock_window_node(WINDOW* window);
// The top node (the root's first child), or null.
DockNode* dock_top_node(WINDOW* dock);
// A new node (unlinked); null when no block is available.
DockNode* dock_node_create(WINDOW* dock, uint32_t kind);
// A new window node for the window: its rectangle and text, flags 0.
DockNode* dock_node_for_window(WINDOW* dock, WINDOW* window);
// Frees the node with its subtree (unlinking it); the "DOCK" properties that
// name freed nodes are cleared.
void dock_node_free(DockNode* node);
// True for a live node of a live DOCK's tree (or a node unlinked from it).
bool dock_node_is_live(const DockNode* node);

// Minimum and maximum sizes, bottom-up.
void dock_node_measure(DockNode* node);
// Places the node and its subtree (rectangles only).
void dock_node_place(DockNode* node, int x, int y, int width, int height);
// The node or a descendant carries DOCK_NODE_ELASTIC.
bool dock_node_is_elastic(const DockNode* node);
// Measures the top node and places it at (its position, width, height).
void dock_resize_node(DockNode* node, int width, int height);
// Moves the edge between the node and its previous sibling in a HORIZONTAL
// (x) or VERTICAL (y) container, within the children's minimums.
void dock_move_splitter_x(DockNode* node, int x);
void dock_move_splitter_y(DockNode* node, int y);
// Takes a node out of the tree, dissolving containers left with one child.
void dock_undock_node(DockNode* node);
// The node's container of that kind: its parent when it is one (not the
// root), else a new one put in the node's place; null when none can be made.
DockNode* dock_wrap_node(WINDOW* dock, DockNode* node, uint32_t kind);
// Inserts a window node, or the windows of a GROUP, at the target in a zone,
// and lays the DOCK out. 1, or 0 (no target in a non-empty DOCK, a node
// that cannot be allocated, or a node of another kind).
int dock_insert_node(WINDOW* dock, DockNode* node, DockNode* target, int zone);
// The drop zone of a point (client coordinates) over a node for a dragged
// node (null: sizes 0).
DockDrop dock_drop_zone(const DockNode* dragged, DockNode* node, int x, int y);
// The deepest node holding a point (client coordinates); window nodes of
// hidden windows are passed over.
DockNode* dock_node_at(WINDOW* dock, int x, int y);
// The child of a HORIZONTAL or VERTICAL node whose splitter (the edge with
// its previous sibling) lies under a point (client coordinates): the gap
// between the two and, in a DOCK of framed groups, the groups' margins on
// either side. Null elsewhere.
DockNode* dock_splitter_at(WINDOW* dock, int x, int y);
// The first GROUP going down through first children (null for none).
DockNode* dock_first_group(WINDOW* dock);
// Shows the node's window and hides the other windows of its GROUP.
void dock_select_tab(DockNode* window_node);
void dock_expand_group(DockNode* group);
void dock_collapse_group(DockNode* group);
// Collapses or expands a GROUP that has a sibling; 0 for one without.
int dock_toggle_group(DockNode* group);
// Measures, places the top node at its own rectangle and moves the windows;
// the DOCK's minimum size follows the top node.
void dock_layout(WINDOW* dock);
// Moves every docked window to its node's rectangle.
void dock_apply_windows(WINDOW* dock);
// Undocks window nodes whose window died, left the DOCK or no longer names
// its node. True when anything was undocked.
bool dock_prune(WINDOW* dock);
// The rectangle of a GROUP's tab of a window node (client coordinates).
WindowRect dock_tab_rect(const DockNode* window_node);

// ---------------------------------------------------------------------------
// Shared by the DOCK's source files.

// Skin images, in the order the class registers them.
enum : int {
    DOCK_IMAGE_CORNER,
    DOCK_IMAGE_LARGE_COLLAPSE,
    DOCK_IMAGE_LARGE_UNCOLLAPSE,
    DOCK_IMAGE_GRID,
    DOCK_IMAGE_LARGE_TOPCORNER,
    DOCK_IMAGE_TOPCORNER,
    DOCK_IMAGE_CORNER_OFF,
    DOCK_IMAGE_COUNT
};
PIXMAP* dock_image(int index);
int dock_image_width(int index);
// The next value of the activation counter (tabs selected by the pointer).
int32_t dock_next_activation();
// Width of a tab label in the DOCK's font, padding included.
int dock_tab_width(WINDOW* dock, const char* text);
// Puts the item (taken out of its list first) right before the anchor, in
// the anchor's parent.
void dock_node_link_before(DockNode* anchor, DockNode* item);
// Frees every node of the tree and drops the gesture and load pointers into
// it.
void dock_free_nodes(DOCK* d);
