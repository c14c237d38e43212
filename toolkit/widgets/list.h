#pragma once
// LIST: rows of text in one of two views. The list view has a header of
// resizable, sortable columns and one cell per column in each row; the grid
// view shows icon cells with wrapped captions. Rows are kept sorted by a
// compare function (natural text order after creation), one row is
// selected, and the parent hears of selection, activation, deletion
// requests, context-menu clicks and drags (all with p1 = the LIST's id):
//
//   NOTIFY_SELECT        p2 = selected row (null after a grid click beside
//                        every cell), p3 = data word of its first cell
//   NOTIFY_ITEM_ACTIVATE p2 = row (double click, Return)
//   NOTIFY_ITEM_DELETE   p2 = selected row (Back, Delete)
//   NOTIFY_ITEM_MENU     p2 = selected row, p3 = pointer (secondary release)
//   NOTIFY_ITEM_DRAG     p2 = selected row, p3 = pointer (LIST_STYLE_DRAG)
//
// Rows ("_WLr") and cells / column headers ("_WLi") are tracked blocks; every
// row or item operation refuses anything else and does nothing for it.
// GUI thread only.

#include "foundation/list.h"
#include "toolkit/widgets/widgets.h"

struct LIST;
struct ListRow;
struct ListItem;

constexpr uint32_t TAG_LIST_ROW = make_tag("_WLr");
constexpr uint32_t TAG_LIST_ITEM = make_tag("_WLi");

enum : uint32_t {
    LIST_STYLE_DRAG = 0x04,     // a pressed row that moves sends NOTIFY_ITEM_DRAG
    LIST_STYLE_NO_WRAP = 0x10,  // grid captions are not word-wrapped
    LIST_VIEW_GRID = 0x20,      // the icon grid view (else the list view)
    LIST_STYLE_MASK = 0x00FFFFFF,
};

// Geometry constants of the two views.
constexpr int LIST_COLUMN_PADDING = 7;     // column width = text width + this
constexpr int LIST_COLUMN_MIN_WIDTH = 24;  // no column is narrower
constexpr int LIST_BORDER_GRAB = 3;        // a column border is grabbed this close

// (text 1, text 2, data 1, data 2, image 1, image 2) -> <0, 0, >0. The first
// of each pair is the row being placed, the second a row already in place.
using ListCompare = int (*)(const char* text1, const char* text2, uintptr_t data1, uintptr_t data2, PIXMAP* image1,
                            PIXMAP* image2);

// The callers' callback table (list_set_callbacks): its compare function
// orders the rows; a null table or a null compare keeps insertion order.
struct ListCallbacks {
    ListCompare compare = nullptr;
};

struct ListItemList : list<ListItemList, ListItem> {
    ListRow* row = nullptr;  // the row (or the LIST's header row) holding it
};
struct ListRowList : list<ListRowList, ListRow> {};

// A cell of a row, or a column header of the header row.
struct ListItem : element<ListItemList, ListItem> {
    uintptr_t data = 0;  // user word
    LIST* list = nullptr;
    cstring<64> text;
    int32_t text_width = 0;                // a column header: the column's width
    uint32_t align = 0;                    // 0xD0 for column headers; 0 for cells: the column's
    PIXMAP* grid_bitmap = nullptr;         // not referenced
    PIXMAP* list_bitmap = nullptr;         // not referenced
    ResourceRecord* grid_image = nullptr;  // counted; drawn before the bitmap
    ResourceRecord* list_image = nullptr;  // counted
    intptr_t value = 0;
    ~ListItem();
};

struct ListRow : element<ListRowList, ListRow> {
    ListItemList cells;  // the first cell holds the row's text, data and images
    LIST* list = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;  // laid out by list_layout_rows
    COLOR background = 0;                         // 0: the alternating default
    COLOR text_colour = 0;
    ListRow() { cells.row = this; }
    ~ListRow();
};

struct LIST : CONTROLWINDOW {
    uint32_t style = 0;
    ListCompare compare = nullptr;
    int32_t sort_column = 0;
    int32_t descending = 0;
    int32_t base_height = 0;  // line height + 2
    ListRow header;           // its cells are the column headers
    ListRowList rows;
    ListRow* selected = nullptr;
    ListItem* resized_column = nullptr;
    int32_t press_x = 0;
    int32_t start_width = 0;
    int32_t cell_width = 48;  // grid view
    int32_t spacing = 32;
    int32_t text_inset = 12;
    int32_t margin = 10;
    PointerRecord* drag_pointer = nullptr;
    // The row under the last primary press (null: none) while a double click
    // may follow it; compared, never read.
    const ListRow* pressed_row = nullptr;
    bool press_pending = false;
    COLOR grid_colour = 0x808080;
    const ListRow* tip_row = nullptr;  // grid view: the cell under the pointer (compared, never read)
    ~LIST() override;
};

// ---------------------------------------------------------------------------
// Class.

WindowClass* list_class();
// Registers "api/arrow_down" (and its "@2x" twin) and then the class under
// '_WLS'; stays unregistered when the image is missing.
void list_class_init();
// The LIST or null.
LIST* list_of(WINDOW* window);
WINDOW* list_create();
void list_destroy(WINDOW* window);
intptr_t list_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void list_paint(WINDOW* window, int width, int height);

// Natural compare of the texts when the images are equal; otherwise rows are
// grouped by image.
int list_default_compare(const char* text1, const char* text2, uintptr_t data1, uintptr_t data2, PIXMAP* image1,
                         PIXMAP* image2);

// ---------------------------------------------------------------------------
// Adding. Each returns the new record or null (bad handle, no memory: the
// LIST is then unchanged). Arguments: text, grid bitmap / image, data word,
// value word, list bitmap / image. Image resources get one reference.

ListItem* list_add_column(WINDOW* list, const string& text, PIXMAP* grid, uintptr_t data, intptr_t value,
                          PIXMAP* list_bitmap);
ListItem* list_add_column_str(WINDOW* list, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value,
                              PIXMAP* list_bitmap);
ListItem* list_add_column_image(WINDOW* list, const string& text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                                ResourceRecord* list_image);
ListItem* list_add_column_image_str(WINDOW* list, const char* text, ResourceRecord* grid, uintptr_t data,
                                    intptr_t value, ResourceRecord* list_image);

// Sorted insertion; the first row added while nothing is selected becomes
// the selection (no notification).
ListRow* list_add_row(WINDOW* list, const string& text, PIXMAP* grid, uintptr_t data, intptr_t value,
                      PIXMAP* list_bitmap);
ListRow* list_add_row_str(WINDOW* list, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value,
                          PIXMAP* list_bitmap);
ListRow* list_add_row_image(WINDOW* list, const string& text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                            ResourceRecord* list_image);
ListRow* list_add_row_image_str(WINDOW* list, const char* text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                                ResourceRecord* list_image);

// Appended to the row's cells; the row is placed again when a compare
// function is set.
ListItem* list_add_cell(ListRow* row, const string& text, PIXMAP* grid, uintptr_t data, intptr_t value,
                        PIXMAP* list_bitmap);
ListItem* list_add_cell_str(ListRow* row, const char* text, PIXMAP* grid, uintptr_t data, intptr_t value,
                            PIXMAP* list_bitmap);
ListItem* list_add_cell_image(ListRow* row, const string& text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                              ResourceRecord* list_image);
ListItem* list_add_cell_image_str(ListRow* row, const char* text, ResourceRecord* grid, uintptr_t data, intptr_t value,
                                  ResourceRecord* list_image);

// Short forms callers use: a column of a given width (at least 24); a row
// with an image, a value word (`key`) and a data word; a plain text cell.
ListItem* list_add_column(WINDOW* list, const char* title, int width);
ListRow* list_add_row(WINDOW* list, const char* text, PIXMAP* image, intptr_t key, uintptr_t data);
ListRow* list_add_row(WINDOW* list, const string& text, PIXMAP* image, intptr_t key, uintptr_t data);
ListItem* list_add_cell(ListRow* row, const char* text);
ListItem* list_add_cell(ListRow* row, const string& text);
ListItem* list_add_cell_str(ListRow* row, const char* text);

// ---------------------------------------------------------------------------
// Removing.

// A removed selected row hands the selection to its next row, else its
// previous; then, while a row is selected, it is scrolled into view and
// NOTIFY_SELECT sent. Returns 0.
int list_remove_row(ListRow* row);
// Frees every row; no selection, scroll position and content size 0; no
// notification.
void list_clear(WINDOW* list);

// ---------------------------------------------------------------------------
// Reading.

ListRow* list_get_first_row(WINDOW* list);
ListRow* list_row_get_next(ListRow* row);
ListRow* list_row_get_previous(ListRow* row);
int list_get_row_count(WINDOW* list);
ListItem* list_get_first_column(WINDOW* list);
// The n-th column header, or null.
ListItem* list_get_column(WINDOW* list, int n);
ListRow* list_get_selected_row(WINDOW* list);
ListItem* list_row_get_first_cell(ListRow* row);
ListItem* list_row_get_cell(ListRow* row, int n);
// The row holding a cell (null for a column header or a bad handle).
ListRow* list_item_get_row(ListItem* item);
ListItem* list_item_get_next(ListItem* item);
// The same as list_item_get_next, under the name the editor's services use.
ListItem* list_item_get_next2(ListItem* item);
// Clears `out` (when given), copies the text into it and returns the item's
// own text; null for a bad handle.
const string* list_item_get_text(ListItem* item, string* out);
// The grid image's bitmap, else the grid bitmap.
PIXMAP* list_item_get_bitmap(ListItem* item);
intptr_t list_item_get_value(ListItem* item);
uintptr_t list_item_get_data(ListItem* item);
uintptr_t list_row_get_pointer(ListRow* row);
intptr_t list_row_get_value(ListRow* row);
ListItem* list_find_column(WINDOW* list, const string& text);
ListItem* list_find_column_str(WINDOW* list, const char* text);
ListItem* list_row_find_cell(ListRow* row, const string& text);
ListItem* list_row_find_cell_str(ListRow* row, const char* text);
// The first row whose n-th cell has that text.
ListRow* list_find_row(WINDOW* list, const string& text, int n);
ListRow* list_find_row_str(WINDOW* list, const char* text, int n);

// ---------------------------------------------------------------------------
// Changing. Setters of text, data, bitmaps and images place the cell's row
// again when a compare function is set; a column header's change re-sorts
// nothing.

// Only when different: the text and its width (a column's width becomes its
// bare text width).
int list_item_set_text(ListItem* item, const string& text);
int list_item_set_text_str(ListItem* item, const char* text);
int list_item_set_align(ListItem* item, uint32_t align);
int list_item_set_bitmaps(ListItem* item, PIXMAP* grid, PIXMAP* list_bitmap);
int list_item_set_images(ListItem* item, ResourceRecord* grid, ResourceRecord* list_image);
int list_item_set_data(ListItem* item, uintptr_t data);
int list_item_set_value(ListItem* item, intptr_t value);
// Callers' name for list_item_set_value.
int list_item_set_image(ListItem* item, intptr_t value);
int list_row_set_pointer(ListRow* row, uintptr_t data);
int list_row_set_value(ListRow* row, intptr_t value);
int list_row_set_background(ListRow* row, COLOR colour);
int list_row_set_text_colour(ListRow* row, COLOR colour);
// Column headers only: width := max(w, 24).
int list_set_column_width(ListItem* column, int width);
// Callers' name for list_set_column_width (does nothing for a cell).
int list_set_row_height(ListItem* item, int size);
// Selection and scrolling without notification.
int list_select_row(ListRow* row);
int list_clear_selection(WINDOW* list);
int list_row_scroll_into_view(ListRow* row);
int list_cell_scroll_into_view(ListItem* item);
int list_set_compare(WINDOW* list, ListCompare compare);
int list_set_callbacks(WINDOW* list, const ListCallbacks* table);
// The low 24 bits; nothing when unchanged; lays the rows out again.
int list_set_style(WINDOW* list, uint32_t style);
int list_set_cell_width(WINDOW* list, int width);
int list_set_cell_spacing(WINDOW* list, int spacing);
int list_set_grid_margin(WINDOW* list, int margin);
int list_clear_grid_colour(WINDOW* list);
// A LIST shows no hover row; kept for callers that ask for none.
int list_clear_hover(WINDOW* list);

// ---------------------------------------------------------------------------
// Sorting, layout and geometry.

// Takes every row out and puts them back one by one in their former order.
int list_sort(WINDOW* list);
int list_layout_rows(WINDOW* list);
// Scrolls by the least amount that shows the whole row.
int list_scroll_to_row(WINDOW* list, ListRow* row);
// Row pitch of the list view (base + 3), header height (base + 6), grid
// cell height (line height + cell width + 4).
int list_row_pitch(WINDOW* list);
int list_header_height(WINDOW* list);
int list_grid_cell_height(WINDOW* list);
// Rows a page key moves: (view height - header) / row pitch.
int list_page_rows(WINDOW* list);
// The row painted under a point of the window (local coordinates): in the
// list view below the header, in the grid view a cell's rectangle.
ListRow* list_row_at(WINDOW* list, int x, int y);

// ---------------------------------------------------------------------------
// Shared by the LIST's own source files.

// Selects the row (when it is not already), scrolls it into view,
// invalidates and sends NOTIFY_SELECT. False when the LIST died meanwhile.
bool list_select_notify(LIST* list, ListRow* row);
// NOTIFY_SELECT for the current selection (p3 = its first cell's data).
void list_notify_select(LIST* list);
// The bitmap of an item's grid / list slot (image resource first).
PIXMAP* list_item_grid_pixmap(const ListItem* item);
PIXMAP* list_item_list_pixmap(const ListItem* item);
// The bare text width of a text in the LIST's font.
int list_text_width(LIST* list, const char* text);
// The arrow image of the sort column (null before the class init).
PIXMAP* list_arrow_bitmap();
