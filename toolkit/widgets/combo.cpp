// COMBO: the drop-down choice and its modal list window.

#include "toolkit/widgets/combo.h"
#include "platform/theme.h"

#include <cstring>

#include "foundation/error.h"
#include "foundation/os/threads.h"
#include "foundation/text.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "toolkit/widgets/scrollbar.h"

namespace {

// Keeps a drop-down's items in a sorted linked list and runs the drop-down as a second window of
// the same class. What tells the two apart is the owner pointer: null in the closed field, set in
// the list, and the message, paint and item lookup code all branch on it. A press on the field
// builds the list window, lends it the field's items and blocks in a modal loop; pointer and key
// handling move the highlight and end that loop with 1 for a choice or 0 for none. Only then does
// the field take over the highlighted item and tell its parent. Calls that add or remove items
// first end an open loop, and pointers to either window are checked again after calls that may
// have destroyed them.
enum { IMG_CORNER, IMG_ARROW, IMG_SCROLL, IMG_COUNT };
ResourceRecord* g_images[IMG_COUNT] = {};

WidgetClassRegistration g_registration("COMBO", combo_class_init);

intptr_t as_word(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Gate for the public item calls: a pointer whose block does not carry the item tag comes back as
// null, so callers can answer 0 or null without reading it.
ComboItem* item_of(ComboItem* item) { return mem_is_tagged(item, TAG_COMBO_ITEM) ? item : nullptr; }

// The items a window shows: its own, or, for an open list, its combo's.
ComboItemList* items_of(COMBO* c) {
    // The owner is checked as well as tested for null, so a list whose combo has gone falls back
    // to its own list, which is empty.
    if (c->owner && combo_of(c->owner))
        return &c->owner->items;
    return &c->items;
}

PIXMAP* image_of(const ComboItem* item) {
    if (item->image)
        return widget_bitmap(item->image);
    return item->pixmap;
}

// Unlinks first, because the list still points at the item, then gives back the image reference
// that add_item or combo_item_set_image took. The pixmap is left alone, as the item holds no
// reference to it.
void item_free(ComboItem* item) {
    item->unlink();
    resource_release(item->image);
    item->image = nullptr;
    mem_delete(item, TAG_COMBO_ITEM);
}

void free_items(COMBO* c) {
    // Each item_free unlinks the head, so first moves on until the list is empty.
    while (ComboItem* it = c->items.first)
        item_free(it);
    // The current pointer referred to one of the freed items.
    c->current = nullptr;
}

// The open list lets go of the items and its loop ends without a choice:
// whatever it pointed at may be gone or have moved.
void close_open_list(COMBO* c) {
    COMBO* list = c->open_list;
    if (!list || !combo_of(list))
        return;
    // Clearing the highlight here means open_list finds no chosen item when its loop returns. The
    // combo's open_list field is not cleared here; open_list does that once it has destroyed the
    // window.
    list->current = nullptr;
    window_end_modal(list, 0);
}

void combo_destroy(WINDOW* window) {
    if (!window_is_live(window))
        return;
    COMBO* c = static_cast<COMBO*>(window);
    window_free_members(window);
    // The destructor is called by hand because the storage goes back through window_free, not
    // delete. It frees the window's own items; an open list has none of its own, so the combo's
    // items survive the closing of their list.
    c->~COMBO();
    window_free(c);
}

int text_width(COMBO* c, const char* text) {
    TextRect r;
    return font_text_extent(widget_font(c), &r, text);
}

// Inserts a new or re-sorted item by the sort function (appends without one).
void insert_sorted(COMBO* c, ComboItem* item) {
    ComboItemList& items = c->items;
    // With no sort function, or nothing to compare with, the item goes to the end.
    if (!c->sort || !items.first) {
        items.append(item);
        return;
    }
    PIXMAP* image = image_of(item);
    ComboItem* passed = nullptr;
    for (ComboItem* it = items.first; it; it = it->next) {
        // Stops at the first item the new one sorts before. Equal items are passed, so duplicates
        // keep the order of adding: inserting a second "b" into a, b, c passes a and b, stops at c
        // and lands between b and c.
        if (c->sort(item->text.c_str(), it->text.c_str(), item->key, it->key, image, image_of(it)) < 0)
            break;
        passed = it;
    }
    using E = element<ComboItemList, ComboItem>;
    // The links are set through the element base class, and owner, both neighbours, first or last,
    // and count must all agree at the end. A null passed means the item becomes the new head;
    // otherwise it goes right after passed.
    E* e = item;
    e->owner = &items;
    if (!passed) {
        e->prev = nullptr;
        e->next = items.first;
        static_cast<E*>(items.first)->prev = item;
        items.first = item;
    } else {
        e->prev = passed;
        e->next = passed->next;
        if (passed->next)
            static_cast<E*>(passed->next)->prev = item;
        else
            items.last = item;
        static_cast<E*>(passed)->next = item;
    }
    items.count++;
}

// Takes the item out and inserts it again after a change the sort function may look at. The item
// itself is not reallocated, so a current pointer to it stays valid. Without a sort function it
// keeps its place.
void resort(ComboItem* item) {
    COMBO* c = item->combo;
    if (!c || !c->sort)
        return;
    item->unlink();
    insert_sorted(c, item);
}

ComboItem* add_item(WINDOW* window, const char* text, PIXMAP* pixmap, ResourceRecord* image, intptr_t key,
                    uintptr_t user) {
    COMBO* c = combo_of(window);
    // An open list is refused too: it only borrows its combo's items, so additions must go to the
    // combo.
    if (!c || c->owner) {
        set_last_error("Invalid Arguments");
        return nullptr;
    }
    void* block = mem_alloc_tagged(sizeof(ComboItem), TAG_COMBO_ITEM);
    if (!block) {
        set_last_error("Out of memory");
        return nullptr;
    }
    std::memset(block, 0, sizeof(ComboItem));
    auto* item = new (block) ComboItem();
    item->text.assign_cstr(text ? text : "");
    // Measured once here and again when the text changes; open_list uses it to make the list wide
    // enough.
    item->text_width = text_width(c, item->text.c_str());
    item->key = key;
    item->combo = c;
    item->user = user;
    item->pixmap = pixmap;
    item->image = resource_add_ref(image);
    // Must come before the insertion, since an open list has its size and rows worked out for the
    // old set of items.
    close_open_list(c);
    bool first = c->items.count == 0;
    insert_sorted(c, item);
    // The first item also gives the window its text, without a notification.
    if (first)
        c->text.assign(item->text);
    // Applies whenever nothing is current, so also after combo_select_none. An existing current
    // item stays: adding "b" and then "a" sorts to a, b but leaves "b" current.
    if (!c->current)
        c->current = c->items.first;
    window_invalidate(c);
    return item;
}

// Scrolls a window so that an item's row (as last drawn) is in view.
void scroll_item_into(COMBO* w, const ComboItem* item) {
    int view = window_get_view_height(w);
    int y = item->row_y, h = item->row_height;
    int sy = w->scroll_y;
    // Keeps a margin of 2 pixels. With a view of 100, a row at 120 of height 20 and no scroll, 142
    // > 100 and the scroll becomes 120 + 20 + 2 - 100 = 42. A row above the view scrolls to y - 2,
    // which for the first row is -2 and is raised to 0 below. A row already in view changes
    // nothing.
    if (y - sy > 1 && y - sy + h + 2 > view)
        sy = y + h + 2 - view;
    else if (y - sy <= 1)
        sy = y - 2;
    if (sy < 0)
        sy = 0;
    window_set_scroll_pos(w, 0, sy);
}

// Makes an item the window's current one (scrolled into view, its text on
// the window) and, when asked, tells the window's parent.
void make_current(COMBO* w, ComboItem* item, bool notify) {
    w->current = item;
    scroll_item_into(w, item);
    window_set_text(w, item->text);
    window_invalidate(w);
    // Comes last because the parent's handler may do anything, including destroying the window;
    // nothing of the window or item is used after it.
    if (notify)
        widget_notify(w, NOTIFY_SELECT, as_word(item), item->key);
}

// The item of an open list under a content point.
ComboItem* item_at(COMBO* list, int y) {
    ComboItemList* items = items_of(list);
    // A height of at least 1 keeps the division below from dividing by zero.
    int h = list->item_height > 0 ? list->item_height : 1;
    int cy = y + list->scroll_y + 2;
    if (cy < 0 || !items->count)
        return nullptr;
    int k = cy / h;
    // Allows a little slack below the last row. With 3 rows of 20 and no scroll, y = 60 gives cy =
    // 62 and k = 3, but 62 < 64, so the last item is still hit; y = 62 gives 64 and hits nothing.
    if (k >= items->count) {
        if (cy < items->count * h + 4)
            k = items->count - 1;
        else
            return nullptr;
    }
    return items->at(k);
}

bool inside(WINDOW* w, int x, int y) { return x >= 0 && y >= 0 && x < w->rect.width && y < w->rect.height; }

// Moves the current item by key, in the closed field or in an open list, stopping at either end
// without wrapping. Without a current item the move counts from the first one. In an open list
// only the list's highlight moves; the combo follows when the loop ends with 1. Answers 1 even
// when nothing moved, so the key counts as handled.
intptr_t navigate(COMBO* c, int key) {
    ComboItemList* items = items_of(c);
    ComboItem* from = c->current ? c->current : items->first;
    if (!from)
        return 1;
    int h = c->item_height > 0 ? c->item_height : 1;
    // Rows that fit in the view: a 400 pixel list with rows of 20 pages by 20 items.
    int page = window_get_view_height(c) / h;
    ComboItem* to = from;
    switch (key) {
        case KEY_PREVIOUS:
            if (c->current)
                for (int i = 0; i < page && to->prev; i++)
                    to = to->prev;
            break;
        case KEY_NEXT:
            if (c->current)
                for (int i = 0; i < page && to->next; i++)
                    to = to->next;
            break;
        case KEY_END: to = items->last; break;
        case KEY_BEGIN: to = items->first; break;
        case KEY_LEFT:
        case KEY_UP:
            if (to->prev)
                to = to->prev;
            break;
        // Takes the remaining keys of the range combo_proc lets through, as one step forward.
        default:
            if (to->next)
                to = to->next;
            break;
    }
    if (to != c->current)
        make_current(c, to, true);
    return 1;
}

// Opens the list under a closed combo and runs it; answers 1.
intptr_t open_list(COMBO* c, PointerRecord* pointer) {
    ComboItemList& items = c->items;
    // An empty combo opens nothing, and a combo whose list is already running does not start a
    // second one.
    if (!items.count || c->open_list)
        return 1;
    // Same window as c, kept as a WINDOW pointer so that combo_of can test whether the combo
    // survived each call below.
    WINDOW* field = c;
    int h = c->rect.height;
    // Width of the arrow part, the same formula as in paint_closed: a field 24 high gives 18, one
    // 40 high gives 20 instead of 30.
    int a = 3 * h / 4 < 20 ? 3 * h / 4 : 20;
    int ih = c->item_height;
    int width = c->rect.width - a;
    int k = 0;
    for (ComboItem* it = items.first; it; it = it->next, k++) {
        // Row positions are set before the list is first painted, because scroll_item_into reads
        // them when a key or pointer moves the highlight.
        it->row_y = k * ih;
        it->row_height = uint8_t(ih < 255 ? ih : 255);
        // Matches the text offsets in paint_list, 19 after an image and 3 without, plus 2 pixels
        // to spare.
        int need = it->text_width + (image_of(it) ? 21 : 5);
        if (need > width)
            width = need;
    }
    // Up to the maximum the list is as high as its rows; beyond it the list scrolls and widens by
    // the scroll image. 30 rows of 20 make 600, shown in 400.
    int total = items.count * ih;
    int height = total < COMBO_LIST_MAX_HEIGHT ? total : COMBO_LIST_MAX_HEIGHT;
    if (total > COMBO_LIST_MAX_HEIGHT)
        width += widget_image_width(g_images[IMG_SCROLL]);
    width += 1;
    WINDOW* root = window_state().root;
    // The field's position relative to the root window, moved down by its height so that the list
    // starts right under it.
    int x = c->abs_x - (root ? root->abs_x : 0);
    int y = c->abs_y - (root ? root->abs_y : 0) + h;
    WINDOW* lw = window_create("COMBO", "", x, y, width, height, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    COMBO* list = combo_of(lw);
    if (!list || !combo_of(field))
        return 1;
    window_set_focus(lw, 0);
    // Changing the focus can run other code, so both windows are checked before either is touched
    // again.
    if (!combo_of(lw) || !combo_of(field))
        return 1;
    window_set_font(lw, c->font);
    // From here on the new window acts as a list: it shows the combo's items, paints rows and
    // sends its pointer messages to list_pointer.
    list->owner = c;
    list->open_time = time_ms();
    list->item_height = c->item_height;
    list->current = c->current ? c->current : items.first;
    c->open_list = list;
    window_set_content_size(lw, 0, total);
    // The pointer that pressed the field now reports to the list, so one press can be dragged onto
    // an item and released there.
    if (pointer_is_live(pointer))
        pointer_capture(pointer, lw);
    window_invalidate(lw);
    // Blocks until something calls window_end_modal on the list; 1 means the highlighted item was
    // chosen, 0 that it was not.
    intptr_t result = combo_of(lw) ? window_run_modal(lw) : 0;

    ComboItem* chosen = nullptr;
    // The highlight is read while the list still exists, and the link to the combo is cut before
    // the list is destroyed.
    if (combo_of(lw)) {
        chosen = list->current;
        list->owner = nullptr;
        list->current = nullptr;
    }
    // Given back only if the list still holds it, and before the window goes.
    if (pointer_is_live(pointer) && pointer_get_window(pointer) == lw)
        pointer_release(pointer);
    window_destroy(lw);
    if (!combo_of(field))
        return 1;
    c->open_list = nullptr;
    window_set_focus(c, 0);
    if (!combo_of(field))
        return 1;
    window_invalidate(c);
    // The item is tested again because it may have been removed while the loop ran. Choosing the
    // item that is already current sends no notification.
    if (result && item_of(chosen) && chosen->combo == c && chosen != c->current)
        make_current(c, chosen, true);
    return 1;
}

// Pointer messages of an open list.
intptr_t list_pointer(COMBO* list, int message, PointerRecord* p, int x, int y) {
    switch (message) {
        case MSG_POINTER_MOVE:
            if (pointer_get_flags(p) & PF_INSIDE) {
                ComboItem* it = item_at(list, y);
                // Hovering moves the highlight without notifying; the combo's own current item
                // stays as it was until a choice is made.
                if (it && it != list->current)
                    make_current(list, it, false);
            }
            return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_MIDDLE_DOWN:
        case MSG_SECONDARY_DOWN:
            // A press outside or a secondary press cancels. A press on an item only highlights it;
            // the release makes the choice.
            if (popup_press_outside(list, message, p, x, y) || message == MSG_SECONDARY_DOWN) {
                window_end_modal(list, 0);
            } else if (ComboItem* it = item_at(list, y)) {
                if (it != list->current)
                    make_current(list, it, false);
            }
            return 1;
        case MSG_POINTER_UP: {
            // Unsigned subtraction stays right when the millisecond counter wraps: opened at
            // 0xFFFFFFF0 and released at 0x10 gives 32.
            uint32_t elapsed = time_ms() - list->open_time;
            if (inside(list, x, y)) {
                // Lets the release of the opening click pass. A release on an item after 150 ms
                // leaves the list open, one after 250 ms chooses. Outside the list, 300 ms leaves
                // it open and 600 ms cancels.
                if (elapsed > COMBO_CHOOSE_DELAY_MS) {
                    ComboItem* it = item_at(list, y);
                    if (it)
                        make_current(list, it, false);
                    // The list is checked again because make_current calls out of this code before
                    // the loop is ended.
                    if (combo_of(list))
                        window_end_modal(list, 1);
                }
            } else if (elapsed > COMBO_CLOSE_DELAY_MS) {
                window_end_modal(list, 0);
            }
            return 1;
        }
        default: return 0;
    }
}

void draw_image(PIXMAP* bitmap, int x, int y, int flags) {
    if (bitmap && g_renderer.draw_bitmap)
        g_renderer.draw_bitmap(x, y, bitmap, 0, flags);
}

void paint_closed(COMBO* c, int width, int height) {
    int a = 3 * height / 4 < 20 ? 3 * height / 4 : 20;
    int tx = width - a;
    widget_draw_sliced(widget_bitmap(g_images[IMG_CORNER]), 1, 1, width - 2, height - 2, 0, 3);
    PIXMAP* arrow = widget_bitmap(g_images[IMG_ARROW]);
    if (arrow)
        widget_draw_image(arrow, tx + (a - arrow->logical_width()) / 2, (height - arrow->logical_height()) / 2, 0);
    widget_fill(tx, 1, 1, height - 2, 0x404040);
    // Keeps image and text out of the arrow part; the clip must be reset before returning.
    render_set_clip(0, 0, tx, height);
    ComboItem* shown = c->current ? c->current : c->items.first;
    int text_x = 4;
    if (shown) {
        if (PIXMAP* image = image_of(shown)) {
            draw_image(image, 3, (height - image->logical_height()) / 2 + 1, shown->image_flags);
            text_x = 19;
        }
    }
    // Reads the current item's text directly, so a renamed current item shows its new text on the
    // next paint.
    const char* text = c->current ? c->current->text.c_str() : c->text.c_str();
    int flags = 0xD0 | (window_get_focus() == c ? TEXT_UNDERLINE : 0);
    COLOR colour = (c->flags & WF_DISABLED) ? theme::kTextDisabled : c->text_colour;
    // The text ends 4 pixels before the arrow part. At 120 by 24 with an image, a = 18 and text_x
    // = 19, so the width is 79 and the right edge 98, against tx = 102.
    TextRect r{text_x, 2, width - text_x - a - 4, height - 4};
    font_draw_text(&r, widget_font(c), colour, text, flags);
    render_reset_clip();
}

void paint_list(COMBO* list, int width, int height) {
    widget_fill(0, 0, width, height, 0x808080);
    ComboItemList* items = items_of(list);
    int ih = list->item_height;
    int sy = list->scroll_y;
    int view = window_get_view_width(list);
    const FONTDATA* font = widget_font(list);
    int k = 0;
    for (ComboItem* it = items->first; it; it = it->next, k++) {
        int d = k * ih;
        // Draws only rows that touch the view. With a height of 400, a scroll of 100 and rows of
        // 20, those are rows 4 to 24.
        if (d + ih >= sy && d < height + sy) {
            int y = d - sy;
            if (it == list->current) {
                widget_fill(1, y + 1, view - 2, ih - 2, 0x606060);
                widget_fill(0, y, view, 1, 0x404040);
                widget_fill(0, y, 1, ih, 0x404040);
                widget_fill(view - 1, y, 1, ih, 0x404040);
                widget_fill(0, y + ih - 1, view, 1, 0x404040);
            }
            int text_x = 3;
            if (PIXMAP* image = image_of(it)) {
                // An item without text has its image centred in the row.
                int ix = it->text.empty() ? (view - image->logical_width()) / 2 : 3;
                draw_image(image, ix, y + (ih - image->logical_height()) / 2, it->image_flags);
                text_x = 19;
            }
            TextRect r{text_x, y, width, ih};
            font_draw_text(&r, font, list->text_colour, it->text.c_str(), 0xD0);
        }
        // Recorded for rows out of view as well, since scroll_item_into needs the position of rows
        // that are not drawn. The height is capped at 255 to fit its byte.
        it->row_y = d;
        it->row_height = uint8_t(ih < 255 ? ih : 255);
    }
    // The border goes over the rows, which may reach the edges, and the scroll bar is painted
    // last.
    widget_fill(0, 0, width, 1, WIDGET_BORDER_COLOUR);
    widget_fill(0, 0, 1, height, WIDGET_BORDER_COLOUR);
    widget_fill(width - 1, 0, 1, height, WIDGET_BORDER_COLOUR);
    widget_fill(1, height - 1, width - 2, 1, WIDGET_BORDER_COLOUR);
    scrollbar_paint(list, width, height);
}

bool is_press_or_release(int message) {
    return message == MSG_POINTER_DOWN || message == MSG_POINTER_DOUBLE || message == MSG_POINTER_UP;
}

}  // namespace

// ---------------------------------------------------------------------------

COMBO::~COMBO() { free_items(this); }

WindowClass* combo_class() {
    static WindowClass prototype;
    return &prototype;
}

void combo_class_init() {
    WindowClass* proto = combo_class();
    window_class_init(proto, "COMBO", window_factory_of<COMBO>, combo_destroy, combo_proc, combo_paint);
    // Images are loaded once. If loading fails the function returns before registering, so the
    // class is not available without them.
    if (!g_images[0]) {
        static const char* const names[IMG_COUNT] = {"api/edit_corner", "api/arrow_down", "api/scroll_v_center"};
        if (!widget_load_images(names, IMG_COUNT, g_images))
            return;
    }
    window_register_class(proto, TAG_COMBO);
}

COMBO* combo_of(WINDOW* window) { return widget_cast<COMBO>(window, combo_class()); }

int combo_default_sort(const char* text1, const char* text2, intptr_t, intptr_t, PIXMAP*, PIXMAP*) {
    return cstr_natural_compare(text1, text2);
}

ComboItem* combo_add_item(WINDOW* combo, const char* text, PIXMAP* pixmap, intptr_t key, uintptr_t user) {
    return add_item(combo, text, pixmap, nullptr, key, user);
}

ComboItem* combo_add_item_image(WINDOW* combo, const char* text, ResourceRecord* image, intptr_t key, uintptr_t user) {
    return add_item(combo, text, nullptr, image, key, user);
}

intptr_t combo_clear(WINDOW* combo) {
    COMBO* c = combo_of(combo);
    if (!c || c->owner)
        return 0;
    // The loop is ended before the items are freed, so that the list's highlight does not point
    // into freed memory.
    close_open_list(c);
    free_items(c);
    c->text.clear();
    // Scroll and content size belonged to the removed items; they are reset before the scroll bars
    // are worked out again.
    c->scroll_x = c->scroll_y = 0;
    c->content_width = c->content_height = 0;
    window_update_scrollbars(c);
    return window_invalidate(c);
}

int combo_item_remove(ComboItem* item) {
    if (!item_of(item))
        return 0;
    COMBO* c = item->combo;
    // An item without a valid combo has no window to update and is simply freed.
    if (!combo_of(c)) {
        item_free(item);
        return 1;
    }
    close_open_list(c);
    ComboItem* heir = nullptr;
    bool was_current = c->current == item;
    // Picked before item_free, which destroys the links. In a, b, c, removing a current b hands
    // over to c, and removing a current c hands over to b.
    if (was_current)
        heir = item->next ? item->next : item->prev;
    item_free(item);
    if (was_current) {
        c->current = nullptr;
        if (heir)
            make_current(c, heir, true);
        else
            window_invalidate(c);
    } else {
        window_invalidate(c);
    }
    return 1;
}

// Sends no notification. The next item added makes the first item current again.
void combo_select_none(WINDOW* combo) {
    COMBO* c = combo_of(combo);
    if (!c)
        return;
    c->current = nullptr;
    // It shows what it holds: the text of the item that was current would
    // read as a value that no longer is.
    window_set_text_str(combo, "");
    window_invalidate(c);
}

intptr_t combo_select_item(ComboItem* item) {
    if (!item_of(item) || !combo_of(item->combo))
        return 0;
    COMBO* c = item->combo;
    make_current(c, item, false);
    return combo_of(c) ? window_invalidate(c) : 0;
}

ComboItem* combo_get_selected_item(WINDOW* combo) {
    COMBO* c = combo_of(combo);
    return c ? c->current : nullptr;
}

// Answers the first match in list order, so with duplicate keys the one sorted earliest wins.
ComboItem* combo_find_item(WINDOW* combo, intptr_t key) {
    COMBO* c = combo_of(combo);
    if (!c)
        return nullptr;
    for (ComboItem* it = items_of(c)->first; it; it = it->next)
        if (it->key == key)
            return it;
    return nullptr;
}

ComboItem* combo_find_item_text(WINDOW* combo, const char* text) {
    COMBO* c = combo_of(combo);
    if (!c || !text)
        return nullptr;
    for (ComboItem* it = items_of(c)->first; it; it = it->next)
        if (std::strcmp(it->text.c_str(), text) == 0)
            return it;
    return nullptr;
}

ComboItem* combo_get_first_item(WINDOW* combo) {
    COMBO* c = combo_of(combo);
    return c ? items_of(c)->first : nullptr;
}

ComboItem* combo_item_get_next(ComboItem* item) { return item_of(item) ? item->next : nullptr; }
// A non-item also answers 0, which a caller cannot tell from a real key of 0.
intptr_t combo_item_get_key(ComboItem* item) { return item_of(item) ? item->key : 0; }
PIXMAP* combo_item_get_image(ComboItem* item) { return item_of(item) ? image_of(item) : nullptr; }
PIXMAP* combo_item_get_pixmap(ComboItem* item) { return item_of(item) ? item->pixmap : nullptr; }
uintptr_t combo_item_get_user(ComboItem* item) { return item_of(item) ? item->user : 0; }

const string* combo_item_get_text(ComboItem* item, string* out) {
    return widget_text_result(item_of(item) ? &item->text : nullptr, out);
}

void combo_item_set_text(ComboItem* item, const string& text) {
    if (!item_of(item) || item->text.compare(text) == 0)
        return;
    item->text.assign(text);
    COMBO* c = item->combo;
    if (!combo_of(c))
        return;
    item->text_width = text_width(c, item->text.c_str());
    // The new text may sort elsewhere. This follows the measuring, and the redraw comes after
    // both.
    resort(item);
    window_invalidate(c);
}

void combo_item_set_pixmap(ComboItem* item, PIXMAP* pixmap) {
    if (!item_of(item) || item->pixmap == pixmap)
        return;
    item->pixmap = pixmap;
    // Images are passed to the sort function, so a new one can change the item's place.
    resort(item);
    window_invalidate(item->combo);
}

void combo_item_set_image(ComboItem* item, ResourceRecord* image) {
    if (!item_of(item) || item->image == image)
        return;
    ResourceRecord* old = item->image;
    // The new reference is taken and stored before the old one is released, so the item does not
    // hold a released image in between.
    item->image = resource_add_ref(image);
    resource_release(old);
    resort(item);
    window_invalidate(item->combo);
}

void combo_item_set_image_flags(ComboItem* item, int flags) {
    if (!item_of(item))
        return;
    item->image_flags = flags;
    window_invalidate(item->combo);
}

void combo_item_set_key(ComboItem* item, intptr_t key) {
    if (item_of(item))
        item->key = key;
}

void combo_set_sort(WINDOW* combo, ComboSortFn sort) {
    if (COMBO* c = combo_of(combo))
        c->sort = sort;
}

void combo_item_scroll_into_view(ComboItem* item) {
    if (item_of(item) && combo_of(item->combo))
        scroll_item_into(item->combo, item);
}

int combo_get_count(WINDOW* combo) {
    COMBO* c = combo_of(combo);
    return c ? items_of(c)->count : 0;
}

WINDOW* combo_get_open_list(WINDOW* combo) {
    COMBO* c = combo_of(combo);
    return c && combo_of(c->open_list) ? c->open_list : nullptr;
}

intptr_t combo_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    COMBO* c = combo_of(window);
    if (!c)
        return 0;
    // Scroll bars see each message first; a nonzero answer means they used it and the combo does
    // not handle it further.
    if (intptr_t r = scrollbar_handle_message(window, message, p1, p2, p3)) {
        auto* p = reinterpret_cast<PointerRecord*>(p1);
        // The bars let the pointer go on release; the open list keeps it.
        if (combo_of(window) && c->owner && is_press_or_release(message) && pointer_is_live(p))
            pointer_capture(p, window);
        return r;
    }
    // The scroll bar code may have led to the window's end, so it is checked again before c is
    // used.
    if (!combo_of(window))
        return 0;
    switch (message) {
        case MSG_CREATE:
            c->sort = combo_default_sort;
            // Row height is the font's line height plus 5: a line of 15 gives rows of 20.
            c->item_height = font_line_height(widget_font(c)) + 5;
            c->flags = (c->flags & ~WF_ALIGN_MASK) | 0xD0 | WF_TRANSPARENT;
            return 1;
        case MSG_DESTROY:
            // The two windows point at each other, so whichever goes first clears the other's
            // pointer. A list detaches from its combo; a combo ends its list's loop and then
            // clears the list's owner, so the list stops reading the items about to be freed.
            if (c->owner) {
                if (combo_of(c->owner) && c->owner->open_list == c)
                    c->owner->open_list = nullptr;
                c->owner = nullptr;
                c->current = nullptr;
            } else {
                close_open_list(c);
                if (COMBO* list = c->open_list; list && combo_of(list))
                    list->owner = nullptr;
                c->open_list = nullptr;
            }
            return 0;
        case MSG_FOCUS: window_invalidate(c); return 0;
        case MSG_SETFONT: c->item_height = font_line_height(widget_font(c)) + 5; return 0;
        case MSG_POINTER_MOVE:
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_UP:
        case MSG_MIDDLE_DOWN:
        case MSG_SECONDARY_DOWN: {
            auto* p = reinterpret_cast<PointerRecord*>(p1);
            if (c->owner)
                return list_pointer(c, message, p, int(p2), int(p3));
            // Does not return until the list has closed, because open_list runs the modal loop
            // inside this message.
            if (message == MSG_POINTER_DOWN || message == MSG_POINTER_DOUBLE)
                return open_list(c, p);
            if (message == MSG_MIDDLE_DOWN || message == MSG_SECONDARY_DOWN)
                return 1;
            return 0;
        }
        case MSG_KEYDOWN: {
            int key = int(p1);
            if (key == KEY_RETURN) {
                // Return chooses the highlighted item of a list. In the closed field the key is
                // taken but does nothing.
                if (c->owner && c->current)
                    window_end_modal(c, 1);
                return 1;
            }
            if (key == KEY_ESCAPE) {
                if (c->owner) {
                    window_end_modal(c, 0);
                    return 1;
                }
                // Without a list to close, Escape is reported as not handled.
                return 0;
            }
            if (key >= KEY_PREVIOUS && key <= KEY_DOWN)
                return navigate(c, key);
            return 0;
        }
        case MSG_GETHINT: return as_word(static_cast<string*>(&c->hint));
        case MSG_SCROLL_LINE_UP: window_set_scroll_y(c, c->scroll_y - 3 * c->item_height); return 1;
        case MSG_SCROLL_LINE_DOWN: window_set_scroll_y(c, c->scroll_y + 3 * c->item_height); return 1;
        default: return 0;
    }
}

void combo_paint(WINDOW* window, int width, int height) {
    COMBO* c = combo_of(window);
    if (!c)
        return;
    if (c->owner)
        paint_list(c, width, height);
    else
        paint_closed(c, width, height);
}
