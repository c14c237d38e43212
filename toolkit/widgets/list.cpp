// LIST: records, the operations on rows, cells and columns, sorting, layout
// and scrolling. The window procedure and painting are in list_input.cpp.

#include "toolkit/widgets/list.h"

#include <new>

#include "foundation/text.h"
#include "platform/resource/resource.h"

namespace {

// Keeps a table of rows and cells that can be shown as lines under a column header or as a
// wrapping grid of cells. Adding or changing content goes through a few internal helpers that
// place the row by the comparator, lay the rows out again and invalidate the window. Columns are
// items of the same type as cells, held in the list's header row. Layout writes content positions
// into the rows, and scrolling and hit testing read them back, so a change of order, style or size
// has to be followed by list_layout_rows. Scrolling and notifying can run outside code, so
// liveness is checked again where the list is used afterwards.
WindowClass g_list_class;

const char* const kImageNames[1] = {"api/arrow_down"};
ResourceRecord* g_images[1] = {};

WidgetClassRegistration g_registration("LIST", list_class_init);

// Public row operations test this tag before reading a field, so a pointer without it gets the
// neutral result (0 or null).
bool row_ok(const ListRow* row) { return mem_is_tagged(row, TAG_LIST_ROW); }
bool item_ok(const ListItem* item) { return mem_is_tagged(item, TAG_LIST_ITEM); }

// The row a live item belongs to (the header row for a column).
ListRow* owner_row(const ListItem* item) { return item->owner ? item->owner->row : nullptr; }

// Columns and cells share one type; what tells them apart is whether the owning row is the list's
// own header.
bool is_column(const ListItem* item) {
    ListRow* row = owner_row(item);
    return row && item->list && row == &item->list->header;
}

void release_image(ResourceRecord*& r) { widget_release_images(&r, 1); }

void free_item(ListItem* item) { mem_delete(item, TAG_LIST_ITEM); }

void free_row(ListRow* row) { mem_delete(row, TAG_LIST_ROW); }

ListItem* new_item(LIST* l, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value, PIXMAP* list_bitmap,
                   ResourceRecord* grid_image, ResourceRecord* list_image) {
    // The new item knows its list but is in no row yet; the caller has to append it. The two
    // PIXMAP pointers are stored as given and not released by the item, so they must outlive it.
    // The two resource records get a reference of their own, which the destructor gives back.
    ListItem* item = mem_new<ListItem>(TAG_LIST_ITEM);
    if (!item)
        return nullptr;
    item->list = l;
    item->text.assign_cstr(text ? text : "");
    item->text_width = list_text_width(l, item->text.c_str());
    item->grid_bitmap = grid;
    item->list_bitmap = list_bitmap;
    item->data = data;
    item->value = value;
    item->grid_image = grid_image ? resource_add_ref(grid_image) : nullptr;
    item->list_image = list_image ? resource_add_ref(list_image) : nullptr;
    return item;
}

void link_before(ListRowList& rows, ListRow* pos, ListRow* row) {
    // Expects pos to be linked in rows and row to be in no list. With pos at the front, row
    // becomes the new first.
    row->owner = &rows;
    row->next = pos;
    row->prev = pos->prev;
    if (pos->prev)
        pos->prev->next = row;
    else
        rows.first = row;
    pos->prev = row;
    rows.count++;
}

// Puts an unlinked row into place: before the first row that its key sorts
// ahead of, else last. Equal keys keep their order.
void insert_sorted(LIST* l, ListRow* row) {
    // Without a comparator, or when the row has no cell in the sort column yet, key is null and
    // the row simply goes last.
    ListItem* key = l->compare ? row->cells.at(l->sort_column) : nullptr;
    if (key) {
        PIXMAP* key_image = list_item_grid_pixmap(key);
        for (ListRow* r = l->rows.first; r; r = r->next) {
            ListItem* other = r->cells.at(l->sort_column);
            // Rows lacking the sort cell are passed over: a new row is not placed relative to
            // them.
            if (!other)
                continue;
            int v = l->compare(key->text.c_str(), other->text.c_str(), key->data, other->data, key_image,
                               list_item_grid_pixmap(other));
            // The test is strict in both directions so that equal keys stay in insertion order.
            // Ascending 1, 3 with a new 3 finds no row to precede and appends it; descending 3, 2
            // with a new 3 stops at the 2, behind the older 3.
            if (l->descending ? v > 0 : v < 0) {
                link_before(l->rows, r, row);
                return;
            }
        }
    }
    l->rows.append(row);
}

// A row whose key may have changed goes to its new place.
void resort_row(LIST* l, ListRow* row) {
    // A row that cannot be compared keeps its place.
    if (!l->compare || !row->cells.at(l->sort_column))
        return;
    // The row leaves the list first, otherwise it would be compared with itself. The new order
    // makes the stored positions stale, hence the layout afterwards.
    row->unlink();
    insert_sorted(l, row);
    list_layout_rows(l);
}

// After a change of a cell: its row is placed again (columns change no
// order), and the LIST redrawn.
void item_changed(ListItem* item, bool affects_order) {
    LIST* l = item->list;
    if (!l)
        return;
    ListRow* row = owner_row(item);
    // The header row is not part of l->rows and must not be sorted into it.
    if (affects_order && row && row != &l->header)
        resort_row(l, row);
    window_invalidate(l);
}

ListItem* add_column(WINDOW* list, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value, PIXMAP* lb,
                     ResourceRecord* gi, ResourceRecord* li) {
    LIST* l = list_of(list);
    if (!l)
        return nullptr;
    ListItem* column = new_item(l, text, grid, data, value, lb, gi, li);
    if (!column)
        return nullptr;
    // For a column text_width is the width it is laid out with, not just the measure of its title,
    // so the padding is added here.
    column->text_width += LIST_COLUMN_PADDING;
    column->align = 0xD0;
    l->header.cells.append(column);
    list_layout_rows(l);
    window_invalidate(l);
    return column;
}

ListRow* add_row(WINDOW* list, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value, PIXMAP* lb,
                 ResourceRecord* gi, ResourceRecord* li) {
    LIST* l = list_of(list);
    if (!l)
        return nullptr;
    ListRow* row = mem_new<ListRow>(TAG_LIST_ROW);
    if (!row)
        return nullptr;
    row->list = l;
    ListItem* first = new_item(l, text, grid, data, value, lb, gi, li);
    if (!first) {
        // The row is not linked yet, so freeing it is all the cleanup a failed cell needs.
        free_row(row);
        return nullptr;
    }
    // The first cell goes in before the row is placed, because it may hold the sort key.
    row->cells.append(first);
    insert_sorted(l, row);
    // When nothing is selected the new row becomes the selection, without a notification. This
    // covers the first row added and also a row added after list_clear_selection.
    if (!l->selected)
        l->selected = row;
    list_layout_rows(l);
    window_invalidate(l);
    return row;
}

ListItem* add_cell(ListRow* row, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value, PIXMAP* lb,
                   ResourceRecord* gi, ResourceRecord* li) {
    if (!row_ok(row) || !list_of(row->list))
        return nullptr;
    LIST* l = row->list;
    ListItem* cell = new_item(l, text, grid, data, value, lb, gi, li);
    if (!cell)
        return nullptr;
    row->cells.append(cell);
    // This is where a row sorted by a later column finds its place: with sort_column 1, add_row
    // could only append it, and adding the second cell moves it.
    resort_row(l, row);
    window_invalidate(l);
    return cell;
}

ListItem* find_item(ListItemList& cells, const char* text) {
    for (ListItem* c = cells.first; c; c = c->next)
        if (c->text.compare_cstr(text) == 0)
            return c;
    return nullptr;
}

bool set_content(LIST* l, int width, int height) {
    // The window keeps at least 1 x 1.
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;
    // An unchanged size skips the window call, so repeated layouts of the same content cost no
    // scroll bar update.
    if (l->content_width == width && l->content_height == height)
        return false;
    window_set_content_size(l, width, height);
    return true;
}

// One pass of the layout with the current view width; answers the content
// size it needs.
void layout_pass(LIST* l, int* content_w, int* content_h) {
    int view_w = window_get_view_width(l);
    uint32_t view = l->style & LIST_VIEW_GRID;
    if (!view) {
        // Row positions in this view start at 0 below the header; the header height enters only
        // the total. With base_height 13 the pitch is 16 and the header 19, so three rows sit at
        // 0, 16 and 32 and the content is 19 + 48 = 67 high.
        int pitch = list_row_pitch(l);
        int y = 0;
        for (ListRow* r = l->rows.first; r; r = r->next) {
            r->x = 0;
            r->y = y;
            r->width = view_w;
            r->height = pitch;
            y += pitch;
        }
        // Rows are as wide as the view, but the content width is the sum of the column widths, so
        // columns wider than the view make it scroll sideways.
        int columns = 0;
        for (ListItem* c = l->header.cells.first; c; c = c->next)
            columns += c->text_width;
        *content_w = columns;
        *content_h = list_header_height(l) + y;
        return;
    }
    // Grid positions are content coordinates that already include the margin. The content width
    // asked for is 0, which set_content raises to 1, since lines wrap instead of running out to
    // the right.
    int cell_h = list_grid_cell_height(l);
    int x = l->margin, y = l->margin, bottom = 0;
    for (ListRow* r = l->rows.first; r; r = r->next) {
        // A line always takes its first cell, however narrow the view.
        if (x != l->margin && x + l->cell_width + l->margin + l->spacing / 3 > view_w) {
            // With margin 4, spacing 6, cell width 50 and a view of 180, cells start at 4, 60 and
            // 116; the third needs 116 + 50 + 4 + 2 = 172 and fits. The next, at 172, would need
            // 228 and starts a new line at x 4.
            x = l->margin;
            y += cell_h + l->spacing;
        }
        r->x = x;
        r->y = y;
        r->width = l->cell_width;
        r->height = cell_h;
        if (y > bottom)
            bottom = y;
        x += l->cell_width + l->spacing;
    }
    *content_w = 0;
    *content_h = l->rows.first ? bottom + l->spacing + cell_h : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

ListItem::~ListItem() {
    // Gives back the references taken by new_item or list_item_set_images.
    release_image(grid_image);
    release_image(list_image);
}

ListRow::~ListRow() {
    // The loop rereads cells.first and does not step itself, so it depends on deletion taking the
    // cell off the list. The same holds for the loops that free rows.
    while (ListItem* c = cells.first)
        free_item(c);
}

LIST::~LIST() {
    while (ListRow* r = rows.first)
        free_row(r);
    while (ListItem* c = header.cells.first)
        free_item(c);
    // Base class destructors still run after this body, so the pointers to records just freed are
    // cleared.
    selected = nullptr;
    resized_column = nullptr;
}

// ---------------------------------------------------------------------------
// Class

WindowClass* list_class() { return &g_list_class; }

void list_class_init() {
    // Without the arrow image LIST is not registered; a later call tries the load again.
    if (!widget_bitmap(g_images[0]) && !widget_load_images(kImageNames, 1, g_images))
        return;
    window_class_init(&g_list_class, "LIST", list_create, list_destroy, list_proc, list_paint);
    window_register_class(&g_list_class, TAG_LIST);
}

LIST* list_of(WINDOW* window) { return widget_cast<LIST>(window, &g_list_class); }

WINDOW* list_create() { return window_factory_of<LIST>(); }

void list_destroy(WINDOW* window) { window_plain_destroy(window); }

PIXMAP* list_arrow_bitmap() { return widget_bitmap(g_images[0]); }

int list_default_compare(const char* text1, const char* text2, uintptr_t, uintptr_t, PIXMAP* image1, PIXMAP* image2) {
    // Rows with the same image are ordered by text. Different images are grouped by address, the
    // higher one first: image1 at 0x2000 against image2 at 0x1000 gives -1. The order of the
    // groups therefore follows where the bitmaps lie in memory, and a null image comes last in
    // ascending order.
    if (image1 == image2)
        return cstr_natural_compare(text1 ? text1 : "", text2 ? text2 : "");
    return reinterpret_cast<uintptr_t>(image2) <= reinterpret_cast<uintptr_t>(image1) ? -1 : 1;
}

PIXMAP* list_item_grid_pixmap(const ListItem* item) {
    // A bitmap from the resource record wins; the plain pointer is the fallback when the record
    // yields none.
    if (PIXMAP* p = widget_bitmap(item->grid_image))
        return p;
    return item->grid_bitmap;
}

PIXMAP* list_item_list_pixmap(const ListItem* item) {
    if (PIXMAP* p = widget_bitmap(item->list_image))
        return p;
    return item->list_bitmap;
}

int list_text_width(LIST* list, const char* text) {
    TextRect r;
    return font_text_extent(widget_font(list), &r, text ? text : "");
}

// ---------------------------------------------------------------------------
// Adding

ListItem* list_add_column(WINDOW* list, const string& text, PIXMAP* grid, uintptr_t data, intptr_t value,
                          PIXMAP* list_bitmap) {
    return add_column(list, text.c_str(), grid, data, value, list_bitmap, nullptr, nullptr);
}
ListItem* list_add_column_str(WINDOW* list, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value,
                              PIXMAP* list_bitmap) {
    return add_column(list, text, grid, data, value, list_bitmap, nullptr, nullptr);
}
ListItem* list_add_column_image(WINDOW* list, const string& text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                                ResourceRecord* list_image) {
    return add_column(list, text.c_str(), nullptr, data, value, nullptr, grid, list_image);
}
ListItem* list_add_column_image_str(WINDOW* list, const char* text, ResourceRecord* grid, uintptr_t data,
                                    intptr_t value, ResourceRecord* list_image) {
    return add_column(list, text, nullptr, data, value, nullptr, grid, list_image);
}

ListRow* list_add_row(WINDOW* list, const string& text, PIXMAP* grid, uintptr_t data, intptr_t value,
                      PIXMAP* list_bitmap) {
    return add_row(list, text.c_str(), grid, data, value, list_bitmap, nullptr, nullptr);
}
ListRow* list_add_row_str(WINDOW* list, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value,
                          PIXMAP* list_bitmap) {
    return add_row(list, text, grid, data, value, list_bitmap, nullptr, nullptr);
}
ListRow* list_add_row_image(WINDOW* list, const string& text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                            ResourceRecord* list_image) {
    return add_row(list, text.c_str(), nullptr, data, value, nullptr, grid, list_image);
}
ListRow* list_add_row_image_str(WINDOW* list, const char* text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                                ResourceRecord* list_image) {
    return add_row(list, text, nullptr, data, value, nullptr, grid, list_image);
}

ListItem* list_add_cell(ListRow* row, const string& text, PIXMAP* grid, uintptr_t data, intptr_t value,
                        PIXMAP* list_bitmap) {
    return add_cell(row, text.c_str(), grid, data, value, list_bitmap, nullptr, nullptr);
}
ListItem* list_add_cell_str(ListRow* row, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value,
                            PIXMAP* list_bitmap) {
    return add_cell(row, text, grid, data, value, list_bitmap, nullptr, nullptr);
}
ListItem* list_add_cell_image(ListRow* row, const string& text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                              ResourceRecord* list_image) {
    return add_cell(row, text.c_str(), nullptr, data, value, nullptr, grid, list_image);
}
ListItem* list_add_cell_image_str(ListRow* row, const char* text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                                  ResourceRecord* list_image) {
    return add_cell(row, text, nullptr, data, value, nullptr, grid, list_image);
}

ListItem* list_add_column(WINDOW* list, const char* title, int width) {
    // A width of 0 or less keeps the measured title width plus padding. A positive one goes
    // through list_set_column_width and is raised to its minimum if needed.
    ListItem* column = add_column(list, title, nullptr, 0, 0, nullptr, nullptr, nullptr);
    if (column && width > 0)
        list_set_column_width(column, width);
    return column;
}
ListRow* list_add_row(WINDOW* list, const char* text, PIXMAP* image, intptr_t key, uintptr_t data) {
    // Here the key precedes the data, the reverse of the overloads that take a list bitmap. The
    // key is stored as the first cell's value.
    return add_row(list, text, image, data, key, nullptr, nullptr, nullptr);
}
ListRow* list_add_row(WINDOW* list, const string& text, PIXMAP* image, intptr_t key, uintptr_t data) {
    return add_row(list, text.c_str(), image, data, key, nullptr, nullptr, nullptr);
}
ListItem* list_add_cell(ListRow* row, const char* text) {
    return add_cell(row, text, nullptr, 0, 0, nullptr, nullptr, nullptr);
}
ListItem* list_add_cell(ListRow* row, const string& text) {
    return add_cell(row, text.c_str(), nullptr, 0, 0, nullptr, nullptr, nullptr);
}
ListItem* list_add_cell_str(ListRow* row, const char* text) {
    return add_cell(row, text, nullptr, 0, 0, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Removing

int list_remove_row(ListRow* row) {
    if (!row_ok(row))
        return 0;
    LIST* l = row->list;
    if (!list_of(l))
        return 0;
    // The neighbour is picked while the row's links can still be read: the next row, else the
    // previous one, else null for the last remaining row.
    if (l->selected == row)
        l->selected = row->next ? row->next : row->prev;
    if (l->pressed_row == row)
        l->pressed_row = nullptr;
    free_row(row);
    list_layout_rows(l);
    window_invalidate(l);
    // The remaining selection is brought into view and reported even if the removed row was a
    // different one; an emptied list reports nothing. The notification is the last use of l, as
    // the handler may destroy the list.
    if (l->selected) {
        list_scroll_to_row(l, l->selected);
        list_notify_select(l);
    }
    return 0;
}

void list_clear(WINDOW* list) {
    LIST* l = list_of(list);
    if (!l)
        return;
    // Rows go, while the header's columns stay.
    while (ListRow* r = l->rows.first)
        free_row(r);
    // These would otherwise point into freed rows. The parent gets no notification.
    l->selected = nullptr;
    l->drag_pointer = nullptr;
    l->pressed_row = nullptr;
    // Scroll offsets and content size are reset directly, and the two window calls below then
    // apply them. A later layout asks for at least 1 x 1, which differs from 0 x 0, so its size
    // does reach the window.
    l->scroll_x = l->scroll_y = 0;
    l->content_width = l->content_height = 0;
    window_update_origin(l);
    window_update_scrollbars(l);
    window_invalidate(l);
}

// ---------------------------------------------------------------------------
// Reading

ListRow* list_get_first_row(WINDOW* list) {
    LIST* l = list_of(list);
    return l ? l->rows.first : nullptr;
}
ListRow* list_row_get_next(ListRow* row) { return row_ok(row) ? row->next : nullptr; }
ListRow* list_row_get_previous(ListRow* row) { return row_ok(row) ? row->prev : nullptr; }
int list_get_row_count(WINDOW* list) {
    LIST* l = list_of(list);
    return l ? l->rows.count : 0;
}
ListItem* list_get_first_column(WINDOW* list) {
    LIST* l = list_of(list);
    return l ? l->header.cells.first : nullptr;
}
ListItem* list_get_column(WINDOW* list, int n) {
    LIST* l = list_of(list);
    return l ? l->header.cells.at(n) : nullptr;
}
ListRow* list_get_selected_row(WINDOW* list) {
    LIST* l = list_of(list);
    return l ? l->selected : nullptr;
}
ListItem* list_row_get_first_cell(ListRow* row) { return row_ok(row) ? row->cells.first : nullptr; }
ListItem* list_row_get_cell(ListRow* row, int n) { return row_ok(row) ? row->cells.at(n) : nullptr; }
ListRow* list_item_get_row(ListItem* item) {
    // The header row is not handed out: a column answers null.
    if (!item_ok(item) || is_column(item))
        return nullptr;
    return owner_row(item);
}
ListItem* list_item_get_next(ListItem* item) { return item_ok(item) ? item->next : nullptr; }
ListItem* list_item_get_next2(ListItem* item) { return list_item_get_next(item); }

const string* list_item_get_text(ListItem* item, string* out) {
    // The output is cleared before the item is checked, so a rejected item leaves it empty. The
    // returned pointer refers to the item's own string and lasts no longer than the item.
    if (out)
        out->clear();
    if (!item_ok(item))
        return nullptr;
    if (out)
        out->assign(item->text);
    return &item->text;
}

PIXMAP* list_item_get_bitmap(ListItem* item) { return item_ok(item) ? list_item_grid_pixmap(item) : nullptr; }
intptr_t list_item_get_value(ListItem* item) { return item_ok(item) ? item->value : 0; }
uintptr_t list_item_get_data(ListItem* item) { return item_ok(item) ? item->data : 0; }
// A row has no data or value of its own; these belong to its first cell, and a row without cells
// answers 0.
uintptr_t list_row_get_pointer(ListRow* row) { return row_ok(row) && row->cells.first ? row->cells.first->data : 0; }
intptr_t list_row_get_value(ListRow* row) { return row_ok(row) && row->cells.first ? row->cells.first->value : 0; }

ListItem* list_find_column(WINDOW* list, const string& text) { return list_find_column_str(list, text.c_str()); }
ListItem* list_find_column_str(WINDOW* list, const char* text) {
    LIST* l = list_of(list);
    return l && text ? find_item(l->header.cells, text) : nullptr;
}
ListItem* list_row_find_cell(ListRow* row, const string& text) { return list_row_find_cell_str(row, text.c_str()); }
ListItem* list_row_find_cell_str(ListRow* row, const char* text) {
    return row_ok(row) && text ? find_item(row->cells, text) : nullptr;
}
ListRow* list_find_row(WINDOW* list, const string& text, int n) { return list_find_row_str(list, text.c_str(), n); }
ListRow* list_find_row_str(WINDOW* list, const char* text, int n) {
    LIST* l = list_of(list);
    if (!l || !text)
        return nullptr;
    for (ListRow* r = l->rows.first; r; r = r->next) {
        // n is the cell index compared in each row; a row with too few cells is skipped, and the
        // first match in list order is returned.
        ListItem* c = r->cells.at(n);
        if (c && c->text.compare_cstr(text) == 0)
            return r;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Changing

int list_item_set_text(ListItem* item, const string& text) { return list_item_set_text_str(item, text.c_str()); }

int list_item_set_text_str(ListItem* item, const char* text) {
    if (!item_ok(item))
        return 0;
    if (!text)
        text = "";
    // Equal text counts as success and skips the sort, layout and redraw below.
    if (item->text.compare_cstr(text) == 0)
        return 1;
    item->text.assign_cstr(text);
    item->text_width = list_text_width(item->list, item->text.c_str());
    // A column's width feeds the content width, so the layout has to follow. A cell's text width
    // does not enter the layout.
    if (is_column(item))
        list_layout_rows(item->list);
    item_changed(item, true);
    return 1;
}

int list_item_set_align(ListItem* item, uint32_t align) {
    if (!item_ok(item))
        return 0;
    // Bits outside 0xF0 are dropped: 0x1D4 is stored as 0xD0.
    item->align = align & 0xF0;
    item_changed(item, false);
    return 1;
}

int list_item_set_bitmaps(ListItem* item, PIXMAP* grid, PIXMAP* list_bitmap) {
    if (!item_ok(item))
        return 0;
    item->grid_bitmap = grid;
    item->list_bitmap = list_bitmap;
    // The comparator is given the grid bitmap, so a new one can move the row. While the item has a
    // resource image that yields a bitmap, that image still takes precedence.
    item_changed(item, true);
    return 1;
}

int list_item_set_images(ListItem* item, ResourceRecord* grid, ResourceRecord* list_image) {
    if (!item_ok(item))
        return 0;
    // New references are taken before the old ones are released. If the same record is passed
    // again, releasing first could drop its last reference.
    if (grid)
        resource_add_ref(grid);
    if (list_image)
        resource_add_ref(list_image);
    release_image(item->grid_image);
    release_image(item->list_image);
    item->grid_image = grid;
    item->list_image = list_image;
    item_changed(item, true);
    return 1;
}

int list_item_set_data(ListItem* item, uintptr_t data) {
    if (!item_ok(item))
        return 0;
    item->data = data;
    // The comparator receives data, so the row may have to move.
    item_changed(item, true);
    return 1;
}

int list_item_set_value(ListItem* item, intptr_t value) {
    if (!item_ok(item))
        return 0;
    // The value is not passed to the comparator, so neither order nor display is refreshed.
    item->value = value;
    return 1;
}

// Stores a number as the item's value; the item's images are untouched.
int list_item_set_image(ListItem* item, intptr_t value) { return list_item_set_value(item, value); }

int list_row_set_pointer(ListRow* row, uintptr_t data) {
    return row_ok(row) && row->cells.first ? list_item_set_data(row->cells.first, data) : 0;
}

int list_row_set_value(ListRow* row, intptr_t value) {
    return row_ok(row) && row->cells.first ? list_item_set_value(row->cells.first, value) : 0;
}

int list_row_set_background(ListRow* row, COLOR colour) {
    if (!row_ok(row))
        return 0;
    row->background = colour;
    window_invalidate(row->list);
    return 1;
}

int list_row_set_text_colour(ListRow* row, COLOR colour) {
    if (!row_ok(row))
        return 0;
    row->text_colour = colour;
    window_invalidate(row->list);
    return 1;
}

int list_set_column_width(ListItem* column, int width) {
    if (!item_ok(column) || !is_column(column))
        return 0;
    column->text_width = width > LIST_COLUMN_MIN_WIDTH ? width : LIST_COLUMN_MIN_WIDTH;
    list_layout_rows(column->list);
    window_invalidate(column->list);
    return 1;
}

// `size` is a column width here, with the same minimum, and an item that is not a column is
// refused.
int list_set_row_height(ListItem* item, int size) { return list_set_column_width(item, size); }

int list_select_row(ListRow* row) {
    if (!row_ok(row) || !list_of(row->list))
        return 0;
    LIST* l = row->list;
    // Selecting from code scrolls and redraws but sends no NOTIFY_SELECT; list_select_notify is
    // the path that does.
    l->selected = row;
    list_scroll_to_row(l, row);
    window_invalidate(l);
    return 1;
}

int list_clear_selection(WINDOW* list) {
    LIST* l = list_of(list);
    if (!l)
        return 0;
    l->selected = nullptr;
    window_invalidate(l);
    return 1;
}

int list_row_scroll_into_view(ListRow* row) {
    if (!row_ok(row))
        return 0;
    return list_scroll_to_row(row->list, row);
}

int list_cell_scroll_into_view(ListItem* item) {
    if (!item_ok(item) || is_column(item))
        return 0;
    return list_row_scroll_into_view(owner_row(item));
}

int list_set_compare(WINDOW* list, ListCompare compare) {
    LIST* l = list_of(list);
    if (!l)
        return 0;
    l->compare = compare;
    // Rows already present are sorted at once. A null comparator leaves them in their current
    // order, because each row is then appended again in turn.
    return list_sort(l);
}

int list_set_callbacks(WINDOW* list, const ListCallbacks* table) {
    return list_set_compare(list, table ? table->compare : nullptr);
}

int list_set_style(WINDOW* list, uint32_t style) {
    LIST* l = list_of(list);
    if (!l)
        return 0;
    // Bits outside LIST_STYLE_MASK are kept whatever the caller passes.
    uint32_t next = (l->style & ~LIST_STYLE_MASK) | (style & LIST_STYLE_MASK);
    if (next == l->style)
        return 1;
    l->style = next;
    list_layout_rows(l);
    window_invalidate(l);
    return 1;
}

namespace {
int set_grid_number(WINDOW* list, int32_t LIST::*field, int value) {
    LIST* l = list_of(list);
    if (!l)
        return 0;
    // The number is stored without a range check; the grid positions and cell height are derived
    // from it.
    l->*field = value;
    list_layout_rows(l);
    window_invalidate(l);
    return 1;
}
}  // namespace

int list_set_cell_width(WINDOW* list, int width) { return set_grid_number(list, &LIST::cell_width, width); }
int list_set_cell_spacing(WINDOW* list, int spacing) { return set_grid_number(list, &LIST::spacing, spacing); }
int list_set_grid_margin(WINDOW* list, int margin) { return set_grid_number(list, &LIST::margin, margin); }

int list_clear_grid_colour(WINDOW* list) {
    LIST* l = list_of(list);
    if (!l)
        return 0;
    l->grid_colour = 0;
    window_invalidate(l);
    return 1;
}

int list_clear_hover(WINDOW* list) { return list_of(list) ? 1 : 0; }

// ---------------------------------------------------------------------------
// Sorting, layout, scrolling

int list_sort(WINDOW* list) {
    LIST* l = list_of(list);
    if (!l)
        return 0;
    // Rows move one at a time through a temporary list and are inserted again, so equal keys keep
    // their order: b1, a, b2 sorted by letter becomes a, b1, b2. The records themselves move, so
    // pointers such as l->selected stay valid. The cost grows with the square of the row count.
    ListRowList taken;
    while (ListRow* r = l->rows.first) {
        r->unlink();
        taken.append(r);
    }
    while (ListRow* r = taken.first) {
        r->unlink();
        insert_sorted(l, r);
    }
    list_layout_rows(l);
    window_invalidate(l);
    return 1;
}

int list_row_pitch(WINDOW* list) {
    LIST* l = list_of(list);
    return l ? l->base_height + 3 : 0;
}

int list_header_height(WINDOW* list) {
    LIST* l = list_of(list);
    return l ? l->base_height + 6 : 0;
}

int list_grid_cell_height(WINDOW* list) {
    LIST* l = list_of(list);
    if (!l)
        return 0;
    // A grid cell is as high as it is wide, plus one line of text and 4 pixels: width 48 and a 12
    // pixel line give 64.
    return font_line_height(widget_font(l)) + l->cell_width + 4;
}

int list_page_rows(WINDOW* list) {
    LIST* l = list_of(list);
    if (!l)
        return 0;
    // Counts whole rows below the header: a view of 200 with header 19 and pitch 16 gives 181 / 16
    // = 11. The result is at least 1, so paging still moves in a very low view.
    int n = (window_get_view_height(l) - list_header_height(l)) / list_row_pitch(l);
    return n > 1 ? n : 1;
}

int list_layout_rows(WINDOW* list) {
    LIST* l = list_of(list);
    if (!l)
        return 0;
    // The width is remembered because setting the content size can show or hide a scroll bar.
    int view_w = window_get_view_width(l);
    int cw = 0, ch = 0;
    layout_pass(l, &cw, &ch);
    set_content(l, cw, ch);
    // A scroll bar that came or went changes the view width once.
    if (window_is_live(l) && window_get_view_width(l) != view_w) {
        // One repeat with the new width, and no third pass, so a bar that comes and goes with the
        // layout cannot make this loop.
        layout_pass(l, &cw, &ch);
        set_content(l, cw, ch);
    }
    return 1;
}

int list_scroll_to_row(WINDOW* list, ListRow* row) {
    LIST* l = list_of(list);
    if (!l || !row_ok(row) || row->list != l)
        return 0;
    // Starts from the current offsets and changes them just enough to show the row; a row already
    // in view causes no scrolling.
    int sx = l->scroll_x, sy = l->scroll_y;
    int view_w = window_get_view_width(l), view_h = window_get_view_height(l);
    if (!(l->style & LIST_VIEW_GRID)) {
        // The header covers the top of the view, so a row counts as visible from its lower edge
        // on. With header 19, pitch 16 and view height 100, a row at y 160 ends at 195, so sy
        // becomes 95 and the row fills 84 to 100. Sideways scrolling is left alone in this view.
        int header = list_header_height(l), pitch = list_row_pitch(l);
        if (header + row->y - sy < header)
            sy = row->y;
        else if (header + row->y + pitch - sy > view_h)
            sy = header + row->y + pitch - view_h;
    } else {
        // Grid cells are shown with a gap of `spacing` around them, and both directions are
        // adjusted.
        int cell_h = list_grid_cell_height(l);
        if (row->y - l->spacing < sy)
            sy = row->y - l->spacing;
        else if (row->y + cell_h + l->spacing > sy + view_h)
            sy = row->y + cell_h + l->spacing - view_h;
        if (row->x - l->spacing < sx)
            sx = row->x - l->spacing;
        else if (row->x + l->cell_width + l->spacing > sx + view_w)
            sx = row->x + l->cell_width + l->spacing - view_w;
    }
    // The gap can push the target below zero: a cell at margin 4 with spacing 6 asks for -2.
    if (sx < 0)
        sx = 0;
    if (sy < 0)
        sy = 0;
    if (sx != l->scroll_x)
        window_set_scroll_x(l, sx);
    // Setting the horizontal offset may run window code, so the list is checked again before the
    // vertical one.
    if (window_is_live(l) && sy != l->scroll_y)
        window_set_scroll_y(l, sy);
    return 1;
}

ListRow* list_row_at(WINDOW* list, int x, int y) {
    LIST* l = list_of(list);
    if (!l)
        return nullptr;
    if (!(l->style & LIST_VIEW_GRID)) {
        int header = list_header_height(l), pitch = list_row_pitch(l);
        // Rows scrolled up under the header must not be hit through it.
        if (y < header)
            return nullptr;
        for (ListRow* r = l->rows.first; r; r = r->next) {
            // Brings the stored row position to view coordinates. The range below excludes its
            // end, so a point on the border of two rows belongs to the lower one; x plays no part.
            int top = header + r->y - l->scroll_y;
            if (y >= top && y < top + pitch)
                return r;
        }
        return nullptr;
    }
    // In the grid the point is moved into content coordinates instead. The gaps between cells hit
    // no row.
    int cx = l->scroll_x + x, cy = l->scroll_y + y;
    int cell_h = list_grid_cell_height(l);
    for (ListRow* r = l->rows.first; r; r = r->next)
        if (cx >= r->x && cx < r->x + l->cell_width && cy >= r->y && cy < r->y + cell_h)
            return r;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Selection with notification

void list_notify_select(LIST* l) {
    ListRow* row = l->selected;
    // With no selection, or a row without cells, the data sent is 0.
    uintptr_t data = row && row->cells.first ? row->cells.first->data : 0;
    widget_notify(l, NOTIFY_SELECT, reinterpret_cast<intptr_t>(row), intptr_t(data));
}

bool list_select_notify(LIST* l, ListRow* row) {
    // The result tells the caller whether l may still be used. Choosing the selected row again
    // sends nothing; a null row clears the selection and is reported.
    if (l->selected == row)
        return true;
    l->selected = row;
    if (row)
        list_scroll_to_row(l, row);
    // Scrolling may have destroyed the list, and so may the parent's handler further down, which
    // is why the check is made again for the return value.
    if (!window_is_live(l))
        return false;
    window_invalidate(l);
    list_notify_select(l);
    return list_of(l) != nullptr;
}
