#pragma once
// What tree.cpp and tree_input.cpp share (not a public header).

#include "toolkit/widgets/tree.h"

// An item being destroyed (its callback may still look at it); every
// operation treats it as dead.
constexpr uint32_t TREE_ITEM_DYING = 0x20000000;

enum { TREE_IMG_ARROW_RIGHT, TREE_IMG_ARROW_DOWN, TREE_IMG_CHECK_ON, TREE_IMG_CHECK_OFF, TREE_IMG_COUNT };
ResourceRecord* tree_image(int index);

// The images shown: a resource's bitmap, else the pixmap.
PIXMAP* tree_first_image(const TreeItem* item);
PIXMAP* tree_second_image(const TreeItem* item);
// The parent item; null at top level (no handle check).
TreeItem* tree_parent_of(const TreeItem* item);
// True when `item` is `ancestor` or lies below it.
bool tree_item_within(const TreeItem* item, const TreeItem* ancestor);
// Inserts into a sibling list by the tree's compare (appends without one).
void tree_insert_sorted(TREE* tree, TreeItemList* list, TreeItem* item);
// Takes the subtree's items out of the selection, keeping the order.
void tree_remove_from_selection(TREE* tree, const TreeItem* subtree);
// Releases images, destroys the children, calls the callback, frees.
void tree_destroy_item(TreeItem* item);
// Every item, the selection, drop target and drag candidate.
void tree_destroy_items(TREE* tree);
