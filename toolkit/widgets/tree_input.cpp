// TREE: selection, keyboard, pointer, drag target and the window procedure.

#include "foundation/key_state.h"
#include "foundation/xml.h"
#include "platform/font/font.h"
#include "platform/shell/keycode.h"
#include "toolkit/widgets/scrollbar.h"
#include "toolkit/widgets/tree_internal.h"

namespace {

intptr_t as_word(const void* p) { return reinterpret_cast<intptr_t>(p); }

// The entry at index 0 stands for the selection wherever one item is needed: key moves, the item a
// drag carries, and the neighbour choice in tree_item_delete.
TreeItem* selected(TREE* t) { return t->selection_count > 0 ? t->selection[0] : nullptr; }

bool has_children(const TreeItem* item) { return item->first != nullptr; }

// The item after this one and all its descendants in display order: the next
// sibling of the nearest item up the chain that has one; null at the end.
TreeItem* after_subtree(TreeItem* item) {
    // Climbs until an item has a next sibling. With A holding B, B holding C, and D after A,
    // starting at C climbs through B to A and gives D. The walk ends null when the whole chain is
    // last in its lists.
    while (item && !item->next)
        item = tree_parent_of(item);
    return item ? item->next : nullptr;
}

// Follows last children as long as each item is expanded. A leaf may carry the expanded flag too,
// since toggle_expansion sets it on whole sibling lists, so the check for a last child is what
// ends the descent.
TreeItem* last_visible_descendant(TreeItem* item) {
    while ((item->flags & TREE_ITEM_EXPANDED) && item->last)
        item = item->last;
    return item;
}

// Null for an empty tree, which select_moved accepts.
TreeItem* last_in_display_order(TREE* t) { return t->items.last ? last_visible_descendant(t->items.last) : nullptr; }

void invalidate(TREE* t) { window_invalidate(t); }

// The user flips an item's expansion; with Alt its siblings follow.
void toggle_expansion(TREE* t, TreeItem* item) {
    if (!has_children(item))
        return;
    item->flags ^= TREE_ITEM_EXPANDED;
    if (key_is_down(KEY_ALT)) {
        // The siblings copy the item's new state instead of each flipping its own, so a mixed list
        // ends up uniformly open or closed.
        uint32_t state = item->flags & TREE_ITEM_EXPANDED;
        for (TreeItem* s = item->owner ? item->owner->first : item; s; s = s->next)
            s->flags = (s->flags & ~TREE_ITEM_EXPANDED) | state;
    }
    // Row positions depend on which items are expanded; the flag makes the next tree_layout
    // recompute them.
    t->style |= TREE_LAYOUT_DIRTY;
    invalidate(t);
}

void toggle_check(TREE* t, TreeItem* item) {
    // The flag is flipped before the parent hears of it, so the notice carries the new state.
    // Nothing is touched after the notice, because the parent may delete the item or the tree
    // while handling it.
    item->flags ^= TREE_ITEM_CHECKED;
    invalidate(t);
    widget_notify(t, NOTIFY_CHECK, as_word(item), (item->flags & TREE_ITEM_CHECKED) ? 1 : 0);
}

// Moves the selection by key: the new item alone, announced.
intptr_t select_moved(TREE* t, TreeItem* item) {
    // A null item comes from an empty tree. The key still counts as handled, hence 1 in both
    // cases.
    if (item)
        tree_select(t, item, 1, 1);
    return 1;
}

intptr_t key_down(TREE* t, int key) {
    // Kept as a plain window handle so that tree_of can tell, after each call that may run other
    // code, whether the tree is still alive. The same pattern recurs in the functions below.
    WINDOW* w = t;
    TreeItem* sel = selected(t);
    TreeItem* first = t->items.first;
    // Without a selection there is nothing to move from: the moving keys and Space start at the
    // first item, the other tree keys are swallowed, and the rest are left unhandled with 0.
    if (!sel) {
        switch (key) {
            case KEY_SPACE:
            case KEY_PREVIOUS:
            case KEY_NEXT:
            case KEY_END:
            case KEY_BEGIN:
            case KEY_UP:
            case KEY_DOWN: return select_moved(t, first);
            case KEY_RETURN:
            case KEY_BACK:
            case KEY_DELETE:
            case KEY_LEFT:
            case KEY_RIGHT: return 1;
            default: return 0;
        }
    }
    // Whole rows that fit the view: a height of 210 with an item height of 17 gives 210 / 20 = 10
    // rows. A view lower than one row gives 0, and paging then stays where it is.
    int page = window_get_view_height(t) / (t->item_height + TREE_ROW_GAP);
    switch (key) {
        case KEY_RETURN:
            tree_scroll_to_item(sel);
            // Scrolling may run the layout and window code, so both handles are checked again
            // before the item is handed to the parent.
            if (tree_of(w) && tree_item_of(sel))
                tree_notify_activate(t, sel);
            return 1;
        case KEY_SPACE:
            if ((t->style & TREE_CHECKBOXES) && (sel->flags & TREE_ITEM_HAS_CHECKBOX)) {
                toggle_check(t, sel);
                // The parent has just been told of the check and may have deleted either one, in
                // which case there is nothing left to scroll to.
                if (!tree_of(w) || !tree_item_of(sel))
                    return 1;
            }
            tree_scroll_to_item(sel);
            return 1;
        case KEY_BACK:
        case KEY_DELETE:
            // The key only asks: the item stays in the tree unless the parent deletes it in
            // answer. Afterwards only the tree is checked, since the item is not used again.
            widget_notify(t, NOTIFY_ITEM_DELETE, as_word(sel), 0);
            if (tree_of(w))
                window_set_focus(t, 0);
            return 1;
        case KEY_PREVIOUS: {
            TreeItem* it = sel;
            // Steps one item at a time. At the start tree_previous_visible returns the item
            // itself, so the remaining steps do nothing, and reselecting the same item sends no
            // notice.
            for (int i = 0; i < page; i++)
                it = tree_previous_visible(it);
            return select_moved(t, it);
        }
        case KEY_NEXT: {
            TreeItem* it = sel;
            for (int i = 0; i < page; i++)
                it = tree_next_visible(it);
            return select_moved(t, it);
        }
        case KEY_END: return select_moved(t, last_in_display_order(t));
        case KEY_BEGIN: return select_moved(t, first);
        case KEY_UP: return select_moved(t, tree_previous_visible(sel));
        case KEY_DOWN: return select_moved(t, tree_next_visible(sel));
        case KEY_LEFT:
            // The first press closes an open branch and keeps the selection; on a closed item or a
            // leaf the press moves to the parent, and at top level it does nothing.
            if ((sel->flags & TREE_ITEM_EXPANDED) && has_children(sel)) {
                sel->flags &= ~TREE_ITEM_EXPANDED;
                // Marked dirty before scrolling, because tree_scroll_to_item runs the layout first
                // and would otherwise scroll by the old row positions.
                t->style |= TREE_LAYOUT_DIRTY;
                tree_scroll_to_item(sel);
                if (tree_of(w))
                    invalidate(t);
            } else if (TreeItem* parent = tree_parent_of(sel)) {
                tree_select(t, parent, 1, 1);
            }
            return 1;
        case KEY_RIGHT:
            // The mirror of Left: the first press opens the branch, the next one moves to its
            // first child. A leaf ignores the key.
            if (has_children(sel)) {
                if (!(sel->flags & TREE_ITEM_EXPANDED)) {
                    sel->flags |= TREE_ITEM_EXPANDED;
                    t->style |= TREE_LAYOUT_DIRTY;
                    tree_scroll_to_item(sel);
                    if (tree_of(w))
                        invalidate(t);
                } else {
                    tree_select(t, sel->first, 1, 1);
                }
            }
            return 1;
        default: return 0;
    }
}

// A press (primary or secondary) or a double click.
intptr_t on_press(TREE* t, int message, PointerRecord* p, int x, int y) {
    WINDOW* w = t;
    int part = TREE_PART_NONE;
    TreeItem* item = tree_hit_test(t, x, y, &part);
    // The hit test may lay the tree out, so the tree is checked before its result is used.
    if (!tree_of(w))
        return 1;
    if (!item) {
        // A press on empty space clears the selection only when the tree already has the focus;
        // otherwise neither focus nor selection changes.
        if (window_get_focus() == w && !(t->style & TREE_KEEP_SELECTION))
            tree_select(t, nullptr, 1, 1);
        return 1;
    }
    bool dbl = message == MSG_POINTER_DOUBLE;
    // The arrow opens or closes the row and picks it as any press on the row
    // does: a row left showing another selection would have Delete take
    // that one. A leaf's arrow slot is plain row.
    if (part == TREE_PART_ARROW && has_children(item)) {
        toggle_expansion(t, item);
        if (!dbl)
            window_set_focus(t, 0);
        // Selecting expands the ancestors but not the item itself, so it does not undo the toggle
        // above.
        if (tree_of(w) && tree_item_of(item))
            tree_select(t, item, 1, 1);
        return dbl ? 0 : 1;
    }
    if (part == TREE_PART_CHECKBOX) {
        // The row is selected before its box flips, so the parent gets NOTIFY_SELECT ahead of
        // NOTIFY_CHECK. It may delete the item on the first, which is why the second step checks
        // again.
        tree_select(t, item, 1, 1);
        if (tree_of(w) && tree_item_of(item))
            toggle_check(t, item);
        if (dbl)
            return 0;
        if (tree_of(w))
            window_set_focus(t, 0);
        return 1;
    }
    if (dbl) {
        tree_select(t, item, 1, 1);
        if (!tree_of(w) || !tree_item_of(item))
            return 1;
        // A double click on the image or text opens or closes a branch, and activates a leaf.
        if (has_children(item))
            toggle_expansion(t, item);
        else
            tree_notify_activate(t, item);
        return 1;
    }
    // Only a primary press arms a drag, and only for the first pointer: while one is held as
    // candidate a second pointer cannot replace it. Arrow presses on a branch and check box
    // presses have returned before this point.
    if (message == MSG_POINTER_DOWN && (t->style & TREE_ITEM_DRAG) && !t->drag_candidate)
        t->drag_candidate = p;
    window_set_focus(t, 0);
    if (tree_of(w) && tree_item_of(item))
        tree_select(t, item, 1, 1);
    return 1;
}

void clear_drop_target(TREE* t) {
    // The stored target may have been deleted since it was set, so its flag is cleared only when
    // it is still a live item.
    if (TreeItem* old = tree_item_of(t->drop_target))
        old->flags &= ~TREE_ITEM_DROP_TARGET;
    t->drop_target = nullptr;
}

// Offers an item to the parent; on acceptance it becomes the drop target.
bool offer(TREE* t, TreeItem* item, intptr_t data) {
    WINDOW* w = t;
    // The parent decides before anything is marked. A refusal leaves the drop target as it was,
    // and so does an item or tree deleted during the call.
    intptr_t accepted = widget_notify(t, NOTIFY_DRAG_OVER_ITEM, as_word(item), data);
    if (!accepted || !tree_of(w) || !tree_item_of(item))
        return false;
    // Unmarking the old target first keeps at most one item highlighted.
    clear_drop_target(t);
    item->flags |= TREE_ITEM_DROP_TARGET;
    t->drop_target = item;
    invalidate(t);
    return true;
}

// Tells the parent the drop target is left and forgets it.
void leave_target(TREE* t, intptr_t data) {
    WINDOW* w = t;
    TreeItem* old = t->drop_target;
    if (!old)
        return;
    // The target is still set while the parent is told, so tree_get_drop_target answers with the
    // item being left.
    widget_notify(t, NOTIFY_DRAG_LEAVE_ITEM, as_word(old), data);
    if (!tree_of(w))
        return;
    clear_drop_target(t);
    invalidate(t);
}

intptr_t on_drag(TREE* t, int message, intptr_t data, int x, int y) {
    WINDOW* w = t;
    int part;
    switch (message) {
        case MSG_DRAG_ENTER: {
            TreeItem* item = tree_hit_test(t, x, y, &part);
            if (!item || !tree_of(w))
                return 0;
            return offer(t, item, data) ? 1 : 0;
        }
        case MSG_DRAG_OVER: {
            TreeItem* item = tree_hit_test(t, x, y, &part);
            // Staying on the accepted target sends nothing more, and so does moving over empty
            // space with no target. An item that was refused is not the target, so it is offered
            // again on each move.
            if (!tree_of(w) || item == t->drop_target)
                return 0;
            leave_target(t, data);
            // Leaving the old target ran the parent's code, which may have deleted the item now
            // under the pointer.
            if (!tree_of(w) || !item || !tree_item_of(item))
                return 0;
            offer(t, item, data);
            return 1;
        }
        case MSG_DRAG_LEAVE: leave_target(t, data); return 1;
        case MSG_DROP: {
            // The drop goes to the item accepted last, without a new hit test; without one the
            // answer is 0.
            TreeItem* target = t->drop_target;
            if (!target)
                return 0;
            intptr_t answer = widget_notify(t, NOTIFY_DROP_ON_ITEM, as_word(target), data);
            // The highlight is removed whatever the parent answered, provided the tree outlived
            // the call.
            if (tree_of(w)) {
                clear_drop_target(t);
                invalidate(t);
            }
            return answer;
        }
        default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

TreeItem* tree_hit_test(WINDOW* tree, int x, int y, int* part) {
    // Set first, so that every null result also reports TREE_PART_NONE.
    if (part)
        *part = TREE_PART_NONE;
    TREE* t = tree_of(tree);
    if (!t || !t->items.first)
        return nullptr;
    // Layout is lazy, so the item positions compared below are current only after this call.
    tree_layout(t);
    if (!tree_of(tree))
        return nullptr;
    // Turns the window point into layout coordinates, which start 2 pixels inside the view: x = 30
    // with scroll_x = 10 gives 38.
    int cx = x + t->scroll_x - 2, cy = y + t->scroll_y - 2;
    int e = t->item_height;
    // Display order, shown items only, descending into expanded ones.
    TreeItem* it = t->items.first;
    while (it) {
        // A hidden item is skipped with its whole subtree, because after_subtree never descends.
        if (it->flags & TREE_ITEM_SHOWN) {
            // The whole width of the row is the item's, its indent too.
            if (cy >= it->y - TREE_ROW_GAP && cy < it->y + e + TREE_ROW_GAP) {
                if (part) {
                    // The columns are peeled off from the left, each TREE_INDENT wide and present
                    // only if the style or item has it. With arrow, image and check box, px = 50
                    // becomes 30, then 10, which is below 16 and so the check box; px = 58 ends at
                    // 18, the text.
                    int px = cx - it->x;
                    int p = TREE_PART_TEXT;
                    // A point left of the item's own x must not match the image or check box. It
                    // counts as the arrow when the style has arrows, else as text.
                    bool done = px < 0;
                    if (t->style & TREE_ARROWS) {
                        if (px < TREE_INDENT) {
                            p = TREE_PART_ARROW;
                            done = true;
                        }
                        px -= TREE_INDENT;
                    }
                    if (!done && tree_first_image(it)) {
                        if (px < TREE_INDENT) {
                            p = TREE_PART_IMAGE;
                            done = true;
                        }
                        px -= TREE_INDENT;
                    }
                    if (!done && (t->style & TREE_CHECKBOXES) && (it->flags & TREE_ITEM_HAS_CHECKBOX) && px < 16)
                        p = TREE_PART_CHECKBOX;
                    *part = p;
                }
                return it;
            }
            // A collapsed item's children have no rows, so only expanded items are entered.
            if ((it->flags & TREE_ITEM_EXPANDED) && it->first) {
                it = it->first;
                continue;
            }
        }
        it = after_subtree(it);
    }
    return nullptr;
}

void tree_scroll_to_item(TreeItem* item) {
    if (!tree_item_of(item))
        return;
    TREE* t = item->tree;
    WINDOW* w = t;
    // The item's position is read below, so a pending layout has to run first.
    tree_layout(t);
    if (!tree_of(w) || !tree_item_of(item))
        return;
    int sx = t->scroll_x, sy = t->scroll_y;
    int W = window_get_view_width(t), H = window_get_view_height(t);
    int r = t->item_height + TREE_ROW_GAP;
    // Scrolls no further than needed; an item already in view leaves the position alone. Across,
    // 24 pixels from the item's x must fit: x = 200 in a view 100 wide at scroll 0 gives 200 - 100
    // + 24 = 124.
    if (item->x < sx)
        sx = item->x;
    else if (item->x - sx + 24 > W)
        sx = item->x - W + 24;
    if (item->y < sy)
        sy = item->y;
    else if (item->y - sy + 2 + r > H)
        sy = item->y - H + 2 + r;
    window_set_scroll_pos(t, sx < 0 ? 0 : sx, sy < 0 ? 0 : sy);
}

TreeItem* tree_next_visible(TreeItem* item) {
    if (!tree_item_of(item))
        return nullptr;
    // Children come straight after an expanded item; otherwise the walk goes past the item's
    // subtree.
    if ((item->flags & TREE_ITEM_EXPANDED) && item->first)
        return item->first;
    TreeItem* after = after_subtree(item);
    return after ? after : item;
}

TreeItem* tree_previous_visible(TreeItem* item) {
    if (!tree_item_of(item))
        return nullptr;
    // The row above a later sibling is the deepest open last descendant of the sibling before it,
    // not that sibling itself. A first child has its parent above it.
    if (item->prev)
        return last_visible_descendant(item->prev);
    if (TreeItem* parent = tree_parent_of(item))
        return parent;
    return item;
}

intptr_t tree_select(WINDOW* tree, TreeItem* item, int alone, int notify) {
    TREE* t = tree_of(tree);
    if (!t)
        return 0;
    // An item of another tree is refused, since its selected flag belongs with that tree's array.
    if (item && (!tree_item_of(item) || item->tree != t))
        return 0;
    // This comes before the clearing below, so other selected items stay selected even when alone
    // is set. It also keeps key moves at either end of the tree from sending a notice.
    if (item && (item->flags & TREE_ITEM_SELECTED))
        return 0;
    if (!item || alone) {
        for (int i = 0; i < t->selection_count; i++) {
            // Flag and array entry are cleared together: an item carries TREE_ITEM_SELECTED while
            // it is in the array.
            if (TreeItem* s = tree_item_of(t->selection[i]))
                s->flags &= ~TREE_ITEM_SELECTED;
            t->selection[i] = nullptr;
        }
        t->selection_count = 0;
    }
    if (item && t->selection_count < t->selection_capacity && t->selection_count < TREE_SELECTION_MAX) {
        t->selection[t->selection_count++] = item;
        // Every ancestor is opened so that the item gets a row. The layout is then marked dirty
        // before scrolling, which needs the new positions.
        for (TreeItem* a = tree_parent_of(item); a; a = tree_parent_of(a))
            a->flags |= TREE_ITEM_EXPANDED;
        t->style |= TREE_LAYOUT_DIRTY;
        item->flags |= TREE_ITEM_SELECTED;
        tree_scroll_to_item(item);
        if (!tree_of(tree))
            return 0;
    }
    // The result is taken before the notice, and the tree is not touched after it, because the
    // parent may destroy the tree in answer.
    intptr_t r = window_invalidate(t);
    if (notify)
        widget_notify(t, NOTIFY_SELECT, as_word(item), item ? as_word(item->key) : 0);
    return r;
}

intptr_t tree_select_item(TreeItem* item, int alone) {
    if (!tree_item_of(item))
        return 0;
    // For selection by code: the parent is not notified.
    return tree_select(item->tree, item, alone, 0);
}

intptr_t tree_clear_selection_quiet(WINDOW* tree) {
    TREE* t = tree_of(tree);
    if (!t)
        return 0;
    // Clears as tree_select does for a null item, but sends no NOTIFY_SELECT.
    for (int i = 0; i < t->selection_count; i++) {
        if (TreeItem* s = tree_item_of(t->selection[i]))
            s->flags &= ~TREE_ITEM_SELECTED;
        t->selection[i] = nullptr;
    }
    t->selection_count = 0;
    return window_invalidate(t);
}

void tree_item_deselect(TreeItem* item) {
    if (!tree_item_of(item) || !(item->flags & TREE_ITEM_SELECTED))
        return;
    TREE* t = item->tree;
    for (int i = 0; i < t->selection_count; i++) {
        if (t->selection[i] == item) {
            // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B, and C becomes the item that key moves start from.
            t->selection[i] = t->selection[t->selection_count - 1];
            t->selection[--t->selection_count] = nullptr;
            break;
        }
    }
    item->flags &= ~TREE_ITEM_SELECTED;
    window_invalidate(t);
}

TreeItem* tree_get_selected(WINDOW* tree, int index) {
    TREE* t = tree_of(tree);
    // The index counts in array order, which is neither display order nor, after a deselect, the
    // order of selecting.
    if (!t || index < 0 || index >= t->selection_count)
        return nullptr;
    return t->selection[index];
}

int tree_get_selected_count(WINDOW* tree) {
    TREE* t = tree_of(tree);
    return t ? t->selection_count : 0;
}

intptr_t tree_notify_activate(WINDOW* tree, TreeItem* item) {
    TREE* t = tree_of(tree);
    if (!t)
        return 0;
    // The item is passed on unchecked; key_down and on_press make sure it is alive before calling.
    return widget_notify(t, NOTIFY_ITEM_ACTIVATE, as_word(item), 0);
}

TreeItem* tree_get_drop_target(WINDOW* tree) {
    TREE* t = tree_of(tree);
    return t ? t->drop_target : nullptr;
}

int tree_item_delete(TreeItem* item) {
    if (!tree_item_of(item))
        return 0;
    TREE* t = item->tree;
    WINDOW* w = t;
    TreeItem* sel = selected(t);
    // Deleting the selected item, or one of its ancestors, hands the
    // selection to a neighbour of the deleted item that survives it.
    bool owns_selection = sel && tree_item_within(sel, item);
    // If the selection lies outside the subtree it is kept as its own neighbour; the tree_select
    // below then finds it still selected and returns without a notice.
    TreeItem* neighbour = sel;
    if (owns_selection) {
        // Next sibling, else previous, else parent: none of them lies inside the deleted subtree.
        neighbour = item->next ? item->next : item->prev ? item->prev : tree_parent_of(item);
        // An armed drag would carry whatever is selected at the next move, by then the neighbour,
        // so it is dropped.
        t->drag_candidate = nullptr;
    }
    if (t->drop_target && tree_item_within(t->drop_target, item))
        t->drop_target = nullptr;
    // The selection must let go of the items before they are destroyed, or its array would keep
    // pointers to dead ones.
    tree_remove_from_selection(t, item);
    tree_destroy_item(item);
    // Destroying the items can run their callbacks, and one of those may take the whole tree down.
    if (!tree_of(w))
        return 0;
    t->style |= TREE_LAYOUT_DIRTY;
    // A callback may have taken the neighbour (or the selection) with it.
    if (neighbour && !tree_item_of(neighbour))
        neighbour = nullptr;
    if (t->drop_target && !tree_item_of(t->drop_target))
        t->drop_target = nullptr;
    tree_select(t, neighbour, 1, 1);
    if (tree_of(w))
        window_invalidate(t);
    return 0;
}

intptr_t tree_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    TREE* t = tree_of(window);
    if (!t)
        return 0;
    // The scroll bars see each message first; a non-zero answer from them ends its handling here.
    if (intptr_t r = scrollbar_handle_message(window, message, p1, p2, p3))
        return r;
    if (!tree_of(window))
        return 0;
    switch (message) {
        case MSG_CREATE:
            t->compare = tree_default_compare;
            // A line height of 15 gives 17, and rows are counted with TREE_ROW_GAP on top, so 20
            // for each.
            t->item_height = font_line_height(widget_font(t)) + 2;
            t->drag_candidate = nullptr;
            t->drop_target = nullptr;
            t->flags = (t->flags & ~WF_ALIGN_MASK) | 0x50;
            t->background = TREE_BACKGROUND;
            t->selection_colour = TREE_SELECTION;
            t->selection_capacity = TREE_SELECTION_MAX;
            return 1;
        case MSG_FOCUS: invalidate(t); return 0;
        case MSG_SETFONT: {
            t->item_height = font_line_height(widget_font(t)) + 2;
            // The texts are measured in the tree's font.
            TreeItem* it = t->items.first;
            while (it) {
                TextRect r;
                // Text widths are kept per item and measured again only here when the font
                // changes. The walk enters collapsed and hidden branches too, since they may be
                // shown later without another measurement.
                it->text_width = font_text_extent(widget_font(t), &r, it->text.c_str());
                if (it->first) {
                    it = it->first;
                    continue;
                }
                it = after_subtree(it);
            }
            t->style |= TREE_LAYOUT_DIRTY;
            return 0;
        }
        case MSG_XML_READ: {
            auto* tag = reinterpret_cast<XML_TAG*>(p1);
            uint32_t style = t->style & TREE_STYLE_MASK;
            // The current style is the default, so a tag without the attribute leaves the style
            // unchanged.
            if (tag)
                tag->attributes.take_uint("style", &style, 0, TREE_STYLE_MASK, style);
            // Only the low 24 bits are replaced; the state bits above them are not part of the
            // stored style.
            t->style = (t->style & ~TREE_STYLE_MASK) | (style & TREE_STYLE_MASK) | TREE_LAYOUT_DIRTY;
            invalidate(t);
            return 1;
        }
        case MSG_XML_WRITE:
            if (auto* out = reinterpret_cast<string*>(p1))
                out->append_format(" style=\"%u\"", unsigned(t->style & TREE_STYLE_MASK));
            return 1;
        case MSG_POINTER_DOWN:
        case MSG_SECONDARY_DOWN:
        case MSG_POINTER_DOUBLE: return on_press(t, message, reinterpret_cast<PointerRecord*>(p1), int(p2), int(p3));
        case MSG_POINTER_MOVE: {
            auto* p = reinterpret_cast<PointerRecord*>(p1);
            // Only the pointer that pressed an item can start the drag.
            if (!(t->style & TREE_ITEM_DRAG) || !p || t->drag_candidate != p)
                return 0;
            TreeItem* sel = selected(t);
            if (!sel)
                return 0;
            // Cleared before the notice, so one press starts at most one drag and the tree is not
            // touched once the parent has run.
            t->drag_candidate = nullptr;
            widget_notify(t, NOTIFY_ITEM_DRAG, as_word(sel), p1);
            return 1;
        }
        case MSG_POINTER_UP:
            if (!(t->style & TREE_ITEM_DRAG))
                return 0;
            // Another pointer's release leaves the armed drag in place.
            if (t->drag_candidate == reinterpret_cast<PointerRecord*>(p1))
                t->drag_candidate = nullptr;
            return 1;
        case MSG_SECONDARY_UP:
            // The menu notice names a single item, so it is sent only when exactly one is
            // selected.
            if (t->selection_count == 1)
                widget_notify(t, NOTIFY_ITEM_MENU, as_word(t->selection[0]), p1);
            return 1;
        case MSG_KEYDOWN: return key_down(t, int(p1));
        case MSG_DRAG_ENTER:
        case MSG_DRAG_OVER:
        case MSG_DRAG_LEAVE:
        case MSG_DROP: return on_drag(t, message, p1, int(p2), int(p3));
        // Hands out the address of the tree's own hint string, which lasts only as long as the
        // tree.
        case MSG_GETHINT: return as_word(static_cast<string*>(&t->hint));
        case MSG_SCROLL_LINE_UP: window_set_scroll_y(t, t->scroll_y - scrollbar_wheel_step(t->item_height)); return 1;
        case MSG_SCROLL_LINE_DOWN: window_set_scroll_y(t, t->scroll_y + scrollbar_wheel_step(t->item_height)); return 1;
        default: return 0;
    }
}
