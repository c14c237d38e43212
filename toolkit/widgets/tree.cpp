// TREE: items, sorting, layout and drawing. The window procedure (selection,
// keys, pointer, drag) is in tree_input.cpp.

#include "toolkit/widgets/tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/error.h"
#include "foundation/text.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "toolkit/widgets/scrollbar.h"
#include "toolkit/widgets/tree_internal.h"

namespace {

ResourceRecord* g_images[TREE_IMG_COUNT] = {};

WidgetClassRegistration g_registration("TREE", tree_class_init);

// Ranks of the images items were given, in the order they were first seen:
// the default compare groups items by them, so the order of the groups does
// not depend on where the images happen to live in memory.
std::vector<PIXMAP*>& image_ranks() {
    // Built on first use, so it does not depend on the order in which static objects are set up.
    // Entries are not removed, and the pointers are only compared, not followed.
    static std::vector<PIXMAP*> ranks;
    return ranks;
}

// An item without an image has rank 0 and so comes before those with one; the first image seen
// gets 1, the next 2. Asking for the rank of a new image also enters it in the list.
uint32_t image_rank(PIXMAP* image) {
    if (!image)
        return 0;
    std::vector<PIXMAP*>& ranks = image_ranks();
    for (size_t i = 0; i < ranks.size(); i++)
        if (ranks[i] == image)
            return uint32_t(i + 1);
    ranks.push_back(image);
    return uint32_t(ranks.size());
}

void tree_destroy(WINDOW* window) {
    if (!window_is_live(window))
        return;
    TREE* t = static_cast<TREE*>(window);
    // The items go first, because their callbacks can still reach the tree through the item. After
    // that come the window's members, the destructor and the memory.
    tree_destroy_items(t);
    window_free_members(window);
    t->~TREE();
    window_free(t);
}

int measure(TREE* t, const char* text) {
    TextRect r;
    return font_text_extent(widget_font(t), &r, text);
}

// The common path of the four public add functions. The parent must be a live item of the same
// tree. Image resources gain a reference that tree_destroy_item releases, while pixmaps and the
// key are stored as plain pointers and must outlive the item. On failure the result is null and
// the last error is set.
TreeItem* add_item(WINDOW* tree, const char* text, int length, PIXMAP* first, PIXMAP* second,
                   ResourceRecord* first_image, ResourceRecord* second_image, TreeItem* parent, const char* key,
                   uintptr_t data, TreeItemCallback callback, void* argument) {
    TREE* t = tree_of(tree);
    if (!t || (parent && (!tree_item_of(parent) || parent->tree != t))) {
        set_last_error("Invalid Arguments");
        return nullptr;
    }
    void* block = mem_alloc_tagged(sizeof(TreeItem), TAG_TREE_ITEM);
    if (!block) {
        set_last_error("Out of memory");
        return nullptr;
    }
    std::memset(block, 0, sizeof(TreeItem));
    auto* item = new (block) TreeItem();
    item->text.assign_cstr_n(text ? text : "", text ? length : 0);
    item->text_width = measure(t, item->text.c_str());
    item->tree = t;
    item->flags = TREE_ITEM_SHOWN | ((t->style & TREE_CHECKBOXES) ? uint32_t(TREE_ITEM_HAS_CHECKBOX) : 0u);
    item->pixmaps[0] = first;
    // An item given a single image shows it both open and closed.
    item->pixmaps[1] = second ? second : first;
    item->images[0] = resource_add_ref(first_image);
    item->images[1] = resource_add_ref(second_image ? second_image : first_image);
    item->data = data;
    item->key = key;
    item->text_colour = t->text_colour;
    item->callback = callback;
    item->argument = argument;
    // The image gets its rank on adding, even if the tree has no compare yet, so the order of the
    // groups follows the order of the adds.
    image_rank(tree_first_image(item));
    // The insert comes after the text, key and images are set, because the compare reads them.
    tree_insert_sorted(t, parent ? static_cast<TreeItemList*>(parent) : &t->items, item);
    // Rows get their positions later, in tree_layout, so a long run of adds costs one layout.
    t->style |= TREE_LAYOUT_DIRTY;
    window_invalidate(t);
    return item;
}

// Re-sorts an item after a change of what the compare reads.
void changed_sort_key(TreeItem* item) {
    TREE* t = item->tree;
    TreeItemList* list = item->owner;
    if (t->compare) {
        // The item is taken out before the search for its new place; left in, it would be compared
        // with itself and its links would be overwritten. The list was read beforehand for the
        // same move.
        item->unlink();
        tree_insert_sorted(t, list, item);
    } else if (list) {
        list->in_order_by = nullptr;  // stays where it is, whatever a compare would say
    }
    t->style |= TREE_LAYOUT_DIRTY;
    window_invalidate(t);
}

// Only direct children count. An item whose children are all hidden gets no arrow.
bool has_shown_child(const TreeItem* item) {
    for (TreeItem* c = item->first; c; c = c->next)
        if (c->flags & TREE_ITEM_SHOWN)
            return true;
    return false;
}

// Walks the shown items from top to bottom, with y shared by every depth, so that a child's rows
// come between its parent and the parent's next sibling. A hidden or collapsed item takes its
// whole subtree out of the layout.
void layout_level(TREE* t, TreeItemList* list, int x, int* y) {
    int icons_base = 0;
    for (TreeItem* it = list->first; it; it = it->next) {
        if (!(it->flags & TREE_ITEM_SHOWN))
            continue;
        bool image = tree_first_image(it) || tree_second_image(it);
        bool arrows = (t->style & TREE_ARROWS) != 0;
        // Each column of icons is 20 wide: an item with an arrow column, an image and a check box
        // whose text is 30 wide comes to 40 + 20 + 30 = 90.
        icons_base = image && arrows ? 40 : (image || arrows) ? 20 : 0;
        if ((t->style & TREE_CHECKBOXES) && (it->flags & TREE_ITEM_HAS_CHECKBOX))
            icons_base += 20;
        it->width = icons_base + it->text_width;
        // The widest right edge over all depths; tree_layout resets it first, since it only grows
        // here.
        if (x + it->width > t->layout_width)
            t->layout_width = x + it->width;
        it->x = x;
        it->y = *y;
        *y += t->item_height + TREE_ROW_GAP;
        if ((it->flags & TREE_ITEM_EXPANDED) && it->first)
            layout_level(t, it, x + TREE_INDENT, y);
    }
}

void draw_image(PIXMAP* bitmap, int x, int y) {
    if (bitmap && g_renderer.draw_bitmap)
        g_renderer.draw_bitmap(x, y, bitmap, 0, 0);
}

// An item's image in its slot, 16 wide and a row high: at its own size when
// it fits, else scaled down to fit with its proportions kept (a large icon
// would be cut by its neighbours and the next row).
constexpr int kImageSlot = 16;

void draw_in_slot(PIXMAP* bitmap, int x, int y, int height) {
    const int w = bitmap->logical_width(), h = bitmap->logical_height();
    if (w <= kImageSlot && h <= height) {
        // A small image is centred: one 10 wide starts 3 pixels into the slot.
        draw_image(bitmap, x + (kImageSlot - w) / 2, y + (height - h) / 2);
        return;
    }
    if (w <= 0 || h <= 0 || height <= 0 || !g_renderer.draw_bitmap_stretched)
        return;
    // Fitted to the width first, and to the height if that is still too tall. A 32 x 64 image in a
    // row of 20 would be 16 x 32, so it becomes 10 x 20.
    int dw = kImageSlot, dh = int(int64_t(h) * kImageSlot / w);
    if (dh > height) {
        dh = height;
        dw = int(int64_t(w) * height / h);
    }
    // A very flat or narrow image can round down to 0 in one direction; at least one pixel is
    // drawn.
    g_renderer.draw_bitmap_stretched(x + (kImageSlot - dw) / 2, y + (height - dh) / 2, bitmap, std::max(dw, 1),
                                     std::max(dh, 1), 0, BITMAP_LINEAR);
}

struct DrawContext {
    TREE* t;
    const FONTDATA* font;
    int view_width;
    int height;
};

// Follows the same order as layout_level and uses the positions stored there, so the layout has to
// be up to date. ox and oy are the drawing origin less the scroll position.
void draw_level(const DrawContext& dc, TreeItemList* list, int ox, int oy) {
    TREE* t = dc.t;
    int e = t->item_height;
    for (TreeItem* it = list->first; it; it = it->next) {
        if (!(it->flags & TREE_ITEM_SHOWN))
            continue;
        int row_y = oy + it->y;
        // Positions grow down the list, so the items that follow lie below the window as well. The
        // callers' loops end the same way at their next shown item.
        if (row_y >= dc.height)
            return;
        bool expanded = (it->flags & TREE_ITEM_EXPANDED) && it->first;
        // A row above the window is not drawn, but its children are still visited below, as they
        // may reach into view.
        if (row_y + e + TREE_ROW_GAP > 0) {
            int x = ox + it->x;
            // Colour 0 means the row has no colour of its own.
            if (it->row_colour)
                widget_fill(x, row_y, dc.view_width, e + TREE_ROW_GAP, it->row_colour);
            if (t->style & TREE_ARROWS) {
                if (has_shown_child(it)) {
                    PIXMAP* arrow = widget_bitmap(
                        g_images[(it->flags & TREE_ITEM_EXPANDED) ? TREE_IMG_ARROW_DOWN : TREE_IMG_ARROW_RIGHT]);
                    // The width of the right arrow centres both arrows, so the left edge does not
                    // shift when an item is opened.
                    int aw = widget_image_width(g_images[TREE_IMG_ARROW_RIGHT]);
                    if (arrow)
                        draw_image(arrow, x + (16 - aw) / 2, row_y + (e - arrow->logical_height()) / 2);
                }
                // The arrow column is kept for items without an arrow too, so the texts of one
                // level line up.
                x += TREE_INDENT;
            }
            // An open item with children shows its first image and any other its second; if the
            // chosen one is missing, the first is used.
            PIXMAP* image = expanded ? tree_first_image(it) : tree_second_image(it);
            if (!image)
                image = tree_first_image(it);
            if (image) {
                draw_in_slot(image, x, row_y, e);
                x += TREE_INDENT;
            }
            if ((t->style & TREE_CHECKBOXES) && (it->flags & TREE_ITEM_HAS_CHECKBOX)) {
                PIXMAP* box =
                    widget_bitmap(g_images[(it->flags & TREE_ITEM_CHECKED) ? TREE_IMG_CHECK_ON : TREE_IMG_CHECK_OFF]);
                if (box)
                    draw_image(box, x, row_y + (e - box->logical_height()) / 2);
                x += TREE_INDENT;
            }
            // Records where the text part of the row begins, behind the icons. Rows out of view
            // keep the values of the last paint that drew them.
            it->drawn_x = x;
            it->drawn_y = row_y;
            if (it->flags & (TREE_ITEM_SELECTED | TREE_ITEM_DROP_TARGET)) {
                // The narrow mark is the text and 3 pixels on either side, which matches the
                // text's start at x + 3 below.
                int bw = (t->style & TREE_WIDE_SELECTION) ? dc.view_width - x : it->text_width + 6;
                widget_fill(x + 1, row_y + 1, bw - 2, e - 2, t->selection_colour);
                // A border colour set by the caller wins; 0 leaves the choice to the
                // TREE_KEEP_SELECTION style.
                COLOR border = t->selection_border                ? t->selection_border
                               : (t->style & TREE_KEEP_SELECTION) ? TREE_BORDER_LIGHT
                                                                  : TREE_BORDER_DARK;
                widget_fill(x, row_y, bw, 1, border);
                widget_fill(x, row_y, 1, e, border);
                widget_fill(x + bw - 1, row_y, 1, e, border);
                widget_fill(x, row_y + e - 1, bw, 1, border);
            }
            TextRect r{x + 3, row_y, dc.view_width, e};
            font_draw_text(&r, dc.font, it->text_colour, it->text.c_str(), TEXT_ALIGN_VCENTER);
        }
        if (expanded)
            draw_level(dc, it, ox, oy);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with tree_input.cpp

ResourceRecord* tree_image(int index) { return index >= 0 && index < TREE_IMG_COUNT ? g_images[index] : nullptr; }

// An image resource takes precedence over the pixmap, which shows only while the resource slot is
// empty. The bitmap is looked up on each call, so a reloaded resource is picked up.
PIXMAP* tree_first_image(const TreeItem* item) {
    return item->images[0] ? widget_bitmap(item->images[0]) : item->pixmaps[0];
}

PIXMAP* tree_second_image(const TreeItem* item) {
    return item->images[1] ? widget_bitmap(item->images[1]) : item->pixmaps[1];
}

TreeItem* tree_parent_of(const TreeItem* item) {
    TREE* t = item->tree;
    // Every item is itself the list of its children, so the owner can be cast to an item, except
    // for the tree's own top list, which has to be ruled out first.
    if (!item->owner || !t || item->owner == &t->items)
        return nullptr;
    return static_cast<TreeItem*>(item->owner);
}

// An item counts as being within itself.
bool tree_item_within(const TreeItem* item, const TreeItem* ancestor) {
    for (const TreeItem* i = item; i; i = tree_parent_of(i))
        if (i == ancestor)
            return true;
    return false;
}

namespace {

// True while the list is known to be in the order of the tree's compare: it
// was built by sorted inserts under that compare, and no item's first image
// has changed since it was placed (an image's resource may be reloaded
// without the tree being told; the compare reads the image). In a fill no
// image changes so, and the images are looked at once per list.
bool known_in_order(const TREE* t, TreeItemList* list) {
    if (!list->in_order_by || list->in_order_by != t->compare)
        return false;
    if (t->fill && list->checked_in_fill == t->fill)
        return true;
    // Outside a fill this pass runs for each insert; during a fill, once per list.
    for (TreeItem* s = list->first; s; s = s->next)
        if (tree_first_image(s) != s->placed_image) {
            list->in_order_by = nullptr;
            return false;
        }
    // Outside a fill this stores 0, which the test above does not accept as a match.
    list->checked_in_fill = t->fill;
    return true;
}

}  // namespace

// Places an item that is not linked in any list at the moment. Items that compare equal keep the
// order of their inserts, as the new one goes behind them.
void tree_insert_sorted(TREE* t, TreeItemList* list, TreeItem* item) {
    PIXMAP* image = tree_first_image(item);
    item->placed_image = image;
    if (!t->compare || !list->first) {
        list->append(item);
        // A list of one item is in order under any compare. Without a compare this stores null,
        // which means the order is unknown.
        list->in_order_by = t->compare;
        return;
    }
    // In an ordered list the last item sorts after every other, so an item
    // that does not sort before it goes after all of them, as the walk below
    // would find. The common case: a project read in its saved order.
    bool ordered = known_in_order(t, list);
    if (ordered && t->compare(item->text.c_str(), list->last->text.c_str(), item->key, list->last->key, image,
                              tree_first_image(list->last)) >= 0) {
        list->append(item);
        return;
    }
    // The walk keeps an ordered list ordered; an unordered one stays unknown.
    if (!ordered)
        list->in_order_by = nullptr;
    // Stops at the first item that sorts after the new one: inserting d into a, c, e leaves passed
    // at c. If passed stays null, the new item becomes the first.
    TreeItem* passed = nullptr;
    for (TreeItem* s = list->first; s; s = s->next) {
        if (t->compare(item->text.c_str(), s->text.c_str(), item->key, s->key, image, tree_first_image(s)) < 0)
            break;
        passed = s;
    }
    using E = element<TreeItemList, TreeItem>;
    // The links are set by hand from here on, so the owner, both neighbours, the list's ends and
    // its count all have to agree.
    E* e = item;
    e->owner = list;
    if (!passed) {
        e->prev = nullptr;
        e->next = list->first;
        static_cast<E*>(list->first)->prev = item;
        list->first = item;
    } else {
        e->prev = passed;
        e->next = passed->next;
        if (passed->next)
            static_cast<E*>(passed->next)->prev = item;
        else
            list->last = item;
        static_cast<E*>(passed)->next = item;
    }
    list->count++;
}

// Closes the gaps in place and keeps the order: with A, B and C selected and B inside the subtree,
// A and C remain, the third slot becomes null and the count is 2.
void tree_remove_from_selection(TREE* t, const TreeItem* subtree) {
    int kept = 0;
    for (int i = 0; i < t->selection_count; i++) {
        TreeItem* s = t->selection[i];
        if (!tree_item_within(s, subtree))
            t->selection[kept++] = s;
    }
    for (int i = kept; i < t->selection_count; i++)
        t->selection[i] = nullptr;
    t->selection_count = kept;
}

// Destroys the subtree from the bottom up, so a child's callback runs before its parent's. The
// selection is not touched here; tree_remove_from_selection does that part.
void tree_destroy_item(TreeItem* item) {
    if (item->flags & TREE_ITEM_DYING)
        return;
    // Set before anything else: tree_item_of returns null for a dying item, so a callback that
    // tries to change or destroy it again has no effect.
    item->flags |= TREE_ITEM_DYING;
    resource_release(item->images[0]);
    resource_release(item->images[1]);
    item->images[0] = item->images[1] = nullptr;
    while (TreeItem* c = item->first) {
        tree_destroy_item(c);
        if (item->first == c)  // refused (already dying): take it out anyway
            c->unlink();
    }
    if (TreeItemCallback cb = item->callback) {
        // Cleared before the call so that it runs only once. The item still has its text, data and
        // place in the tree at that point, but no image resources or children.
        item->callback = nullptr;
        cb(item, item->argument);
    }
    item->text.clear();
    static_cast<element<TreeItemList, TreeItem>*>(item)->unlink();
    mem_delete(item, TAG_TREE_ITEM);
}

void tree_destroy_items(TREE* t) {
    // The tree lets go of its items before the callbacks run, so they do not find a selection that
    // is being freed. The second pass below clears whatever was selected meanwhile.
    t->selection_count = 0;
    t->drop_target = nullptr;
    t->drag_candidate = nullptr;
    while (TreeItem* it = t->items.first) {
        tree_destroy_item(it);
        if (t->items.first == it)
            it->unlink();
    }
    for (TreeItem*& s : t->selection)
        s = nullptr;
    t->selection_count = 0;
}

// ---------------------------------------------------------------------------

TREE::~TREE() = default;

WindowClass* tree_class() {
    // Built on the first call, so its use does not depend on the order of static set-up.
    static WindowClass prototype;
    return &prototype;
}

void tree_class_init() {
    WindowClass* proto = tree_class();
    window_class_init(proto, "TREE", window_factory_of<TREE>, tree_destroy, tree_proc, tree_paint);
    if (!g_images[0]) {
        static const char* const names[TREE_IMG_COUNT] = {"api/arrow_right", "api/arrow_down", "api/treecheck_on",
                                                          "api/treecheck_off"};
        // If the images cannot be loaded, the class is not registered.
        if (!widget_load_images(names, TREE_IMG_COUNT, g_images))
            return;
    }
    window_register_class(proto, TAG_TREE);
}

TREE* tree_of(WINDOW* window) { return widget_cast<TREE>(window, tree_class()); }

// The check behind the public item functions. It tests the memory tag before reading the flags,
// and gives null for an item in the middle of its destruction.
TreeItem* tree_item_of(TreeItem* item) {
    if (!mem_is_tagged(item, TAG_TREE_ITEM) || (item->flags & TREE_ITEM_DYING))
        return nullptr;
    return item;
}

// Groups by image rank and compares the texts only within a group; the keys are ignored. Items
// with different images never compare equal.
int tree_default_compare(const char* text1, const char* text2, const char*, const char*, PIXMAP* image1,
                         PIXMAP* image2) {
    if (image1 == image2)
        return cstr_natural_compare(text1, text2);
    return image_rank(image1) < image_rank(image2) ? -1 : 1;
}

TreeItem* tree_add_item(WINDOW* tree, const string& text, PIXMAP* first, PIXMAP* second, TreeItem* parent,
                        const char* key, uintptr_t data, TreeItemCallback callback, void* argument) {
    return add_item(tree, text.c_str(), text.length, first, second, nullptr, nullptr, parent, key, data, callback,
                    argument);
}

TreeItem* tree_add_item_str(WINDOW* tree, const char* text, PIXMAP* first, PIXMAP* second, TreeItem* parent,
                            const char* key, uintptr_t data, TreeItemCallback callback, void* argument) {
    return add_item(tree, text, text ? int(std::strlen(text)) : 0, first, second, nullptr, nullptr, parent, key, data,
                    callback, argument);
}

TreeItem* tree_add_item_res(WINDOW* tree, const string& text, ResourceRecord* first, ResourceRecord* second,
                            TreeItem* parent, const char* key, uintptr_t data, TreeItemCallback callback,
                            void* argument) {
    return add_item(tree, text.c_str(), text.length, nullptr, nullptr, first, second, parent, key, data, callback,
                    argument);
}

TreeItem* tree_add_item_simple(WINDOW* tree, const char* text, ResourceRecord* first, ResourceRecord* second,
                               TreeItem* parent, const char* key, uintptr_t data) {
    return add_item(tree, text, text ? int(std::strlen(text)) : 0, nullptr, nullptr, first, second, parent, key, data,
                    nullptr, nullptr);
}

intptr_t tree_clear(WINDOW* tree) {
    TREE* t = tree_of(tree);
    if (!t)
        return 0;
    tree_destroy_items(t);
    // The items' callbacks may have destroyed the tree, so it is looked up again before its
    // members are written.
    if (!tree_of(tree))
        return 0;
    t->scroll_x = t->scroll_y = 0;
    t->content_width = t->content_height = 0;
    t->layout_width = t->layout_height = 0;
    window_update_scrollbars(t);
    // An empty tree's layout is the zeros just set, so no new one is due.
    t->style &= ~TREE_LAYOUT_DIRTY;
    return window_invalidate(t);
}

void tree_item_set_text(TreeItem* item, const string& text) {
    if (!tree_item_of(item) || item->text.compare(text) == 0)
        return;
    item->text.assign(text);
    // The width is measured when the text changes, as layout and drawing read only the stored
    // number.
    item->text_width = measure(item->tree, item->text.c_str());
    changed_sort_key(item);
}

void tree_item_set_key(TreeItem* item, const char* key) {
    // Keys are compared by address. Writing new characters into the same buffer is not seen as a
    // change and does not sort the item again.
    if (!tree_item_of(item) || item->key == key)
        return;
    item->key = key;
    changed_sort_key(item);
}

void tree_item_set_data(TreeItem* item, uintptr_t data) {
    // Neither the compare nor the drawing reads the data word: the item stays
    // where it is (an editor gives each new item its node this way).
    if (tree_item_of(item))
        item->data = data;
}

void tree_item_set_images(TreeItem* item, ResourceRecord* first, ResourceRecord* second) {
    if (!tree_item_of(item))
        return;
    ResourceRecord* old[2] = {item->images[0], item->images[1]};
    // The new references are taken before the old ones are released, so setting the same image
    // again cannot drop its last reference in between. With both null, the item falls back to its
    // pixmaps.
    item->images[0] = resource_add_ref(first ? first : second);
    item->images[1] = resource_add_ref(second ? second : first);
    resource_release(old[0]);
    resource_release(old[1]);
    image_rank(tree_first_image(item));
    changed_sort_key(item);
}

void tree_item_set_pixmaps(TreeItem* item, PIXMAP* first, PIXMAP* second) {
    if (!tree_item_of(item))
        return;
    // These show only in a slot that has no image resource.
    item->pixmaps[0] = first ? first : second;
    item->pixmaps[1] = second ? second : first;
    image_rank(tree_first_image(item));
    changed_sort_key(item);
}

void tree_item_set_callback(TreeItem* item, TreeItemCallback callback, void* argument) {
    if (!tree_item_of(item))
        return;
    item->callback = callback;
    item->argument = argument;
}

namespace {

// A flag that already has the wanted value causes neither a layout nor a redraw. The layout is
// marked dirty only for flags that move rows or change their widths.
void set_flag(TreeItem* item, uint32_t flag, int on, bool relayout) {
    uint32_t before = item->flags;
    if (on)
        item->flags |= flag;
    else
        item->flags &= ~flag;
    if (item->flags == before)
        return;
    if (relayout)
        item->tree->style |= TREE_LAYOUT_DIRTY;
    window_invalidate(item->tree);
}

}  // namespace

void tree_item_set_checked(TreeItem* item, int on) {
    if (tree_item_of(item))
        set_flag(item, TREE_ITEM_CHECKED, on, false);
}

void tree_item_set_has_checkbox(TreeItem* item, int on) {
    if (tree_item_of(item))
        set_flag(item, TREE_ITEM_HAS_CHECKBOX, on, true);
}

void tree_item_set_visible(TreeItem* item, int on) {
    if (!tree_item_of(item))
        return;
    TREE* t = item->tree;
    if (on) {
        item->flags |= TREE_ITEM_SHOWN;
        // A hidden item has no current position, so the layout is marked dirty before scrolling to
        // it.
        t->style |= TREE_LAYOUT_DIRTY;
        tree_scroll_to_item(item);
        window_invalidate(t);
    } else {
        item->flags &= ~TREE_ITEM_SHOWN;
        t->style |= TREE_LAYOUT_DIRTY;
        window_invalidate(t);
    }
}

void tree_item_set_expanded(TreeItem* item, int on) {
    if (tree_item_of(item))
        set_flag(item, TREE_ITEM_EXPANDED, on, true);
}

void tree_item_set_row_colour(TreeItem* item, COLOR colour) {
    if (!tree_item_of(item))
        return;
    item->row_colour = colour;
    window_invalidate(item->tree);
}

void tree_item_set_text_colour(TreeItem* item, COLOR colour) {
    if (!tree_item_of(item))
        return;
    item->text_colour = colour;
    window_invalidate(item->tree);
}

const string* tree_item_get_text(TreeItem* item, string* out) {
    return widget_text_result(tree_item_of(item) ? &item->text : nullptr, out);
}

const char* tree_item_get_key(TreeItem* item) { return tree_item_of(item) ? item->key : nullptr; }
uintptr_t tree_item_get_data(TreeItem* item) { return tree_item_of(item) ? item->data : 0; }

PIXMAP* tree_item_get_image(TreeItem* item, int first) {
    if (!tree_item_of(item))
        return nullptr;
    // Gives the plain pixmaps only; images set as resources are not reported here.
    return first ? item->pixmaps[0] : item->pixmaps[1];
}

int tree_item_has_checkbox(TreeItem* item) {
    return tree_item_of(item) && (item->flags & TREE_ITEM_HAS_CHECKBOX) ? 1 : 0;
}
int tree_item_is_checked(TreeItem* item) { return tree_item_of(item) && (item->flags & TREE_ITEM_CHECKED) ? 1 : 0; }
int tree_item_is_expanded(TreeItem* item) { return tree_item_of(item) && (item->flags & TREE_ITEM_EXPANDED) ? 1 : 0; }
int tree_item_is_selected(TreeItem* item) { return tree_item_of(item) && (item->flags & TREE_ITEM_SELECTED) ? 1 : 0; }

TreeItem* tree_get_first_item(WINDOW* tree) {
    TREE* t = tree_of(tree);
    return t ? t->items.first : nullptr;
}

TreeItem* tree_item_get_first_child(TreeItem* item) { return tree_item_of(item) ? item->first : nullptr; }
TreeItem* tree_item_get_next_sibling(TreeItem* item) { return tree_item_of(item) ? item->next : nullptr; }
TreeItem* tree_item_get_previous_sibling(TreeItem* item) { return tree_item_of(item) ? item->prev : nullptr; }
TreeItem* tree_item_get_parent_or_null(TreeItem* item) { return tree_item_of(item) ? tree_parent_of(item) : nullptr; }

TreeItem* tree_item_get_first_sibling(TreeItem* item) {
    if (!tree_item_of(item))
        return nullptr;
    if (!tree_parent_of(item))
        return item;
    return item->owner ? item->owner->first : item;
}

// Looks at the given item and the siblings after it, without going into children. Start from the
// first child to cover a whole level.
TreeItem* tree_item_find_text(TreeItem* item, const string& text) {
    for (TreeItem* i = tree_item_of(item); i; i = i->next)
        if (i->text.compare(text) == 0)
            return i;
    return nullptr;
}

TreeItem* tree_item_find_key(TreeItem* item, const char* key) {
    // Matches the address of the key, so an equal string stored elsewhere is not found.
    for (TreeItem* i = tree_item_of(item); i; i = i->next)
        if (i->key == key)
            return i;
    return nullptr;
}

void tree_set_compare(WINDOW* tree, TreeCompareFn compare) {
    if (TREE* t = tree_of(tree))
        t->compare = compare;
}

void tree_set_filling(WINDOW* tree, int on) {
    TREE* t = tree_of(tree);
    if (!t)
        return;
    // Zero means no fill is running. Each fill gets a new number, so a list checked during an
    // earlier one is checked again.
    t->fill = 0;
    if (on && ++t->fills == 0)
        t->fills = 1;
    if (on)
        t->fill = t->fills;
}

void tree_set_style(WINDOW* tree, uint32_t style) {
    TREE* t = tree_of(tree);
    if (!t)
        return;
    // Bits outside TREE_STYLE_MASK keep their values whatever the caller passes.
    uint32_t next = (t->style & ~TREE_STYLE_MASK) | (style & TREE_STYLE_MASK);
    if (next == t->style)
        return;
    // Arrows and check boxes change the rows' widths.
    t->style = next | TREE_LAYOUT_DIRTY;
    window_invalidate(t);
}

uint32_t tree_get_style(WINDOW* tree) {
    TREE* t = tree_of(tree);
    return t ? t->style & TREE_STYLE_MASK : 0;
}

void tree_set_background_colour(WINDOW* tree, COLOR colour) {
    if (TREE* t = tree_of(tree)) {
        t->background = colour;
        window_invalidate(t);
    }
}

void tree_set_selection_colour(WINDOW* tree, COLOR colour) {
    if (TREE* t = tree_of(tree)) {
        t->selection_colour = colour;
        window_invalidate(t);
    }
}

void tree_set_selection_border_colour(WINDOW* tree, COLOR colour) {
    if (TREE* t = tree_of(tree)) {
        // With 0 the drawing goes back to its built-in light or dark border.
        t->selection_border = colour;
        window_invalidate(t);
    }
}

void tree_layout(WINDOW* tree) {
    TREE* t = tree_of(tree);
    if (!t || !(t->style & TREE_LAYOUT_DIRTY))
        return;
    // Cleared before the work, so a call that comes back in while the content size is being set
    // returns at once.
    t->style &= ~TREE_LAYOUT_DIRTY;
    t->layout_width = 0;
    t->layout_height = 0;
    int y = 0;
    layout_level(t, &t->items, 0, &y);
    if (y > t->layout_height)
        t->layout_height = y;
    // The drawing starts 2 pixels in, so the width gains 2 on either side and the height the 2 at
    // the top.
    window_set_content_size(t, t->layout_width + 4, t->layout_height + 2);
}

void tree_paint(WINDOW* window, int width, int height) {
    TREE* t = tree_of(window);
    if (!t)
        return;
    widget_fill(0, 0, width, height, t->background);
    if (t->items.first) {
        tree_layout(t);
        // Setting the content size during the layout may have ended the tree, so it is looked up
        // again.
        if (!tree_of(window))
            return;
        // The view width is read after the layout, which may have changed the content size and
        // with it the bars.
        DrawContext dc{t, widget_font(t), window_get_view_width(t), height};
        // With a scroll of 30 the origin is -28, so an item laid out at 40 is drawn at 12.
        draw_level(dc, &t->items, 2 - t->scroll_x, 2 - t->scroll_y);
        // The bars are drawn after the rows, to cover row colours and texts that run past the
        // view.
        scrollbar_paint(t, width, height);
    }
    // Items start two pixels in, clear of the ring.
    if (widget_has_focus(t))
        widget_frame_rect(0, 0, width, height, WIDGET_FOCUS_COLOUR);
}
