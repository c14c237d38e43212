#pragma once
// TREE: the tree view. Nested items with text, two images (the first shown
// while an item is expanded with children), an optional check box, expand
// arrows, per-item colours, keys, data words and destroy callbacks; siblings
// kept sorted by a replaceable compare; indented rows laid out lazily and
// scrolled with scroll bars. Up to 256 selected items, keyboard navigation in
// display order, clicks, context menus, item drags and drop-target
// highlighting, each reported to the parent (NOTIFY_ITEM_DELETE ...
// NOTIFY_DROP_ON_ITEM, p1 = the tree's id).
//
// Items are "_WTi" tracked blocks; every operation refuses a handle that is
// not a live tree or item and does nothing (0 / null).

#include "foundation/list.h"
#include "platform/theme.h"
#include "toolkit/widgets/widgets.h"

struct TREE;
struct TreeItem;

// Orders two siblings: (text 1, text 2, key 1, key 2, first image 1, first
// image 2); a new item goes after every sibling it compares >= 0 with. Keys
// are handed over as they were given. A compare answers the same for the same
// arguments and orders consistently (a <= b and b <= c give a <= c), so that a list kept in
// its order has its greatest item last.
using TreeCompareFn = int (*)(const char* text1, const char* text2, const char* key1, const char* key2, PIXMAP* image1,
                              PIXMAP* image2);
using TreeItemCallback = void (*)(TreeItem* item, void* argument);

constexpr uint32_t TAG_TREE_ITEM = make_tag("_WTi");
constexpr int TREE_SELECTION_MAX = 256;
constexpr int TREE_INDENT = 20;
constexpr int TREE_ROW_GAP = 3;

// Style bits (low 24 bits).
enum : uint32_t {
    TREE_CHECKBOXES = 0x1,      // items may show check boxes (new items get one)
    TREE_ARROWS = 0x2,          // expand arrows
    TREE_KEEP_SELECTION = 0x4,  // clicks on empty space keep the selection; lighter border
    TREE_WIDE_SELECTION = 0x8,  // the selection box reaches the view's right edge
    TREE_ITEM_DRAG = 0x10,      // moving a pressed item sends NOTIFY_ITEM_DRAG
    TREE_STYLE_MASK = 0x00FFFFFF,
    TREE_LAYOUT_DIRTY = 0x80000000,
};

// Item flags.
enum : uint32_t {
    TREE_ITEM_EXPANDED = 0x1,
    TREE_ITEM_CHECKED = 0x2,
    TREE_ITEM_HAS_CHECKBOX = 0x4,
    TREE_ITEM_SHOWN = 0x8,
    TREE_ITEM_DROP_TARGET = 0x10000000,
    TREE_ITEM_SELECTED = 0x40000000,
};

// Parts of an item under a point.
enum : int { TREE_PART_NONE = 0, TREE_PART_ARROW = 1, TREE_PART_IMAGE = 2, TREE_PART_CHECKBOX = 3, TREE_PART_TEXT = 4 };

constexpr COLOR TREE_BACKGROUND = 0x808080;
constexpr COLOR TREE_SELECTION = theme::kTreeSelection;
constexpr COLOR TREE_BORDER_LIGHT = 0x505050;
constexpr COLOR TREE_BORDER_DARK = 0x282828;

// A sibling list: the tree's top-level items, or an item's children (the
// item itself is the list, so a child's owner is its parent item).
// `in_order_by`: the compare under which every item of the list was placed
// by a sorted insert since the list was last empty (removals keep an order);
// null when unknown. It lets an item that sorts after the last one be
// appended without comparing it with every sibling. `checked_in_fill`: the
// fill (see tree_set_filling) in which the order was last checked.
struct TreeItemList : list<TreeItemList, TreeItem> {
    TreeCompareFn in_order_by = nullptr;
    uint32_t checked_in_fill = 0;
};

struct TreeItem : TreeItemList, element<TreeItemList, TreeItem> {
    const char* key = nullptr;  // the caller's, stored and compared as given
    TREE* tree = nullptr;
    cstring<128> text;
    int32_t text_width = 0;
    uint32_t flags = 0;
    int32_t width = 0;     // layout: icons plus text
    int32_t x = 0, y = 0;  // layout position (x = depth * TREE_INDENT)
    int32_t drawn_x = 0, drawn_y = 0;
    COLOR row_colour = 0;
    COLOR text_colour = 0;
    PIXMAP* pixmaps[2] = {nullptr, nullptr};         // no reference
    ResourceRecord* images[2] = {nullptr, nullptr};  // counted references; preferred
    uintptr_t data = 0;
    PIXMAP* placed_image = nullptr;  // the first image when the item was placed in its list
    TreeItemCallback callback = nullptr;
    void* argument = nullptr;
};

struct TREE : CONTROLWINDOW {
    uint32_t style = 0;
    COLOR background = TREE_BACKGROUND;
    COLOR selection_colour = TREE_SELECTION;
    COLOR selection_border = 0;  // 0: by style (TREE_BORDER_LIGHT / _DARK)
    int32_t layout_width = 0, layout_height = 0;
    TreeCompareFn compare = nullptr;
    uint32_t fill = 0;  // the current fill's number; 0 outside one
    uint32_t fills = 0;
    int32_t item_height = 0;
    PointerRecord* drag_candidate = nullptr;
    TreeItemList items;
    TreeItem* drop_target = nullptr;
    int32_t selection_capacity = TREE_SELECTION_MAX;
    int32_t selection_count = 0;
    TreeItem* selection[TREE_SELECTION_MAX] = {};
    ~TREE() override;
};

WindowClass* tree_class();
// Registers "api/arrow_right", "api/arrow_down", "api/treecheck_on",
// "api/treecheck_off" and the class (tag '_WTR'); stays unregistered when an
// image is missing.
void tree_class_init();
TREE* tree_of(WINDOW* window);
// The item when it is a live tree item, else null.
TreeItem* tree_item_of(TreeItem* item);

// Same first image: natural text order; else the images' groups in the order
// the images were first given to a tree item (no image first).
int tree_default_compare(const char* text1, const char* text2, const char* key1, const char* key2, PIXMAP* image1,
                         PIXMAP* image2);

// ---- items ----
// Each returns the new item, or null when the tree is not a live TREE, the
// parent is not a live item of it, or allocation fails. A null second image
// is the first.
TreeItem* tree_add_item(WINDOW* tree, const string& text, PIXMAP* first, PIXMAP* second, TreeItem* parent,
                        const char* key, uintptr_t data, TreeItemCallback callback, void* argument);
TreeItem* tree_add_item_str(WINDOW* tree, const char* text, PIXMAP* first, PIXMAP* second, TreeItem* parent,
                            const char* key, uintptr_t data, TreeItemCallback callback, void* argument);
TreeItem* tree_add_item_res(WINDOW* tree, const string& text, ResourceRecord* first, ResourceRecord* second,
                            TreeItem* parent, const char* key, uintptr_t data, TreeItemCallback callback,
                            void* argument);
TreeItem* tree_add_item_simple(WINDOW* tree, const char* text, ResourceRecord* first, ResourceRecord* second,
                               TreeItem* parent, const char* key, uintptr_t data);

// Removes every item (children, callbacks, images), empties the selection,
// resets scroll position and content size; no notification.
intptr_t tree_clear(WINDOW* tree);
// Deletes the item and its descendants. When the selected item is the item
// or inside it, its next sibling (else previous, else parent) is selected
// and announced; a drop target or drag inside the subtree is forgotten.
int tree_item_delete(TreeItem* item);

void tree_item_set_text(TreeItem* item, const string& text);
void tree_item_set_key(TreeItem* item, const char* key);
void tree_item_set_data(TreeItem* item, uintptr_t data);
void tree_item_set_images(TreeItem* item, ResourceRecord* first, ResourceRecord* second);
void tree_item_set_pixmaps(TreeItem* item, PIXMAP* first, PIXMAP* second);
void tree_item_set_callback(TreeItem* item, TreeItemCallback callback, void* argument);
void tree_item_set_checked(TreeItem* item, int on);
void tree_item_set_has_checkbox(TreeItem* item, int on);
void tree_item_set_visible(TreeItem* item, int on);
void tree_item_set_expanded(TreeItem* item, int on);
void tree_item_set_row_colour(TreeItem* item, COLOR colour);
void tree_item_set_text_colour(TreeItem* item, COLOR colour);

const string* tree_item_get_text(TreeItem* item, string* out = nullptr);
const char* tree_item_get_key(TreeItem* item);
uintptr_t tree_item_get_data(TreeItem* item);
// Non-zero flag: the first pixmap, else the second.
PIXMAP* tree_item_get_image(TreeItem* item, int first);
int tree_item_has_checkbox(TreeItem* item);
int tree_item_is_checked(TreeItem* item);
int tree_item_is_expanded(TreeItem* item);
int tree_item_is_selected(TreeItem* item);
TreeItem* tree_get_first_item(WINDOW* tree);
TreeItem* tree_item_get_first_child(TreeItem* item);
TreeItem* tree_item_get_next_sibling(TreeItem* item);
TreeItem* tree_item_get_previous_sibling(TreeItem* item);
// The parent item; null at top level.
TreeItem* tree_item_get_parent_or_null(TreeItem* item);
inline TreeItem* tree_item_get_parent(TreeItem* item) { return tree_item_get_parent_or_null(item); }
// The first item of the item's sibling list (the item itself at top level).
TreeItem* tree_item_get_first_sibling(TreeItem* item);
// The first of the item and its later siblings with that text / key.
TreeItem* tree_item_find_text(TreeItem* item, const string& text);
TreeItem* tree_item_find_key(TreeItem* item, const char* key);

void tree_set_compare(WINDOW* tree, TreeCompareFn compare);
// A fill: many items added at once, with no item's image changed behind the
// tree's back meanwhile (an open). A list's order, once checked in a fill, is
// not checked again for each item added to it. On: a new fill starts (a fill
// under way is ended first); off: it ends.
void tree_set_filling(WINDOW* tree, int on);
void tree_set_style(WINDOW* tree, uint32_t style);
uint32_t tree_get_style(WINDOW* tree);
void tree_set_background_colour(WINDOW* tree, COLOR colour);
void tree_set_selection_colour(WINDOW* tree, COLOR colour);
// The selection box's border colour; 0 returns to the style's.
void tree_set_selection_border_colour(WINDOW* tree, COLOR colour);

// Runs the layout when it is marked dirty.
void tree_layout(WINDOW* tree);
// The item and part under a window-relative point (null: none); a row is
// its item's across the whole width, left of its indent too.
TreeItem* tree_hit_test(WINDOW* tree, int x, int y, int* part);
void tree_scroll_to_item(TreeItem* item);
// Display order (hidden items included): the item after / before; the item
// itself at the end / start.
TreeItem* tree_next_visible(TreeItem* item);
TreeItem* tree_previous_visible(TreeItem* item);

// ---- selection ----
// Selects the item (alone: clearing the rest; a null item clears); with
// notify NOTIFY_SELECT goes to the parent. An item already selected changes
// nothing.
intptr_t tree_select(WINDOW* tree, TreeItem* item, int alone, int notify);
intptr_t tree_select_item(TreeItem* item, int alone);
intptr_t tree_clear_selection_quiet(WINDOW* tree);
void tree_item_deselect(TreeItem* item);
TreeItem* tree_get_selected(WINDOW* tree, int index);
int tree_get_selected_count(WINDOW* tree);
intptr_t tree_notify_activate(WINDOW* tree, TreeItem* item);
TreeItem* tree_get_drop_target(WINDOW* tree);

intptr_t tree_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void tree_paint(WINDOW* window, int width, int height);
