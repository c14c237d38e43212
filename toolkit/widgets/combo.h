#pragma once
// COMBO: a drop-down choice. The closed field shows the current item's image
// and text with an arrow; a press opens the list below it as a modal
// top-level COMBO window that shows the same items. Items stay sorted by a
// replaceable sort function (natural text order after creation). The parent
// hears of every change of the current item made by the user through
// NOTIFY_SELECT (p2 = item, p3 = its key).
//
// COMBO shares the tag '_WCB' with CHECKBOX: every operation checks the exact
// class. Items are "_WCi" tracked blocks; every item operation refuses
// anything else.

#include "foundation/list.h"
#include "toolkit/widgets/widgets.h"

struct COMBO;
struct ComboItem;

// Orders two items: (text 1, text 2, key 1, key 2, image 1, image 2); the
// new item goes after every item it compares >= 0 with.
using ComboSortFn = int (*)(const char* text1, const char* text2, intptr_t key1, intptr_t key2, PIXMAP* image1,
                            PIXMAP* image2);

constexpr uint32_t TAG_COMBO_ITEM = make_tag("_WCi");
constexpr int COMBO_LIST_MAX_HEIGHT = 400;
// The open list: a release on an item chooses it only this long after
// opening; a release outside closes it only after the longer time.
constexpr uint32_t COMBO_CHOOSE_DELAY_MS = 200;
constexpr uint32_t COMBO_CLOSE_DELAY_MS = 500;

struct ComboItemList : list<ComboItemList, ComboItem> {};

struct ComboItem : element<ComboItemList, ComboItem> {
    intptr_t key = 0;
    COMBO* combo = nullptr;
    cstring<64> text;
    int32_t text_width = 0;
    uint8_t row_height = 0;  // as the open list last drew it
    int32_t row_y = 0;
    PIXMAP* pixmap = nullptr;         // no reference
    ResourceRecord* image = nullptr;  // counted reference; preferred
    int32_t image_flags = 0;          // BITMAP_MIRROR_X / _Y
    uintptr_t user = 0;
};

struct COMBO : CONTROLWINDOW {
    COMBO* owner = nullptr;  // an open list: the combo it belongs to
    ComboSortFn sort = nullptr;
    int32_t item_height = 0;
    uint32_t open_time = 0;  // an open list: when it opened (ms)
    ComboItemList items;     // empty in an open list (it shows the owner's)
    ComboItem* current = nullptr;
    COMBO* open_list = nullptr;  // a combo whose list is open: that list
    ~COMBO() override;
};

WindowClass* combo_class();
// Registers "api/edit_corner", "api/arrow_down", "api/scroll_v_center" and the
// class (tag '_WCB'); stays unregistered when an image is missing.
void combo_class_init();
// The COMBO (closed field or open list) or null.
COMBO* combo_of(WINDOW* window);

// The natural text compare (the sort after creation); ignores the rest.
int combo_default_sort(const char* text1, const char* text2, intptr_t key1, intptr_t key2, PIXMAP* image1,
                       PIXMAP* image2);

ComboItem* combo_add_item(WINDOW* combo, const char* text, PIXMAP* pixmap, intptr_t key, uintptr_t user);
// As combo_add_item with an image resource (one reference is taken).
ComboItem* combo_add_item_image(WINDOW* combo, const char* text, ResourceRecord* image, intptr_t key, uintptr_t user);
intptr_t combo_clear(WINDOW* combo);
// 1, or 0 for a non-item. A current item hands over to its next (else
// previous) item, announced with NOTIFY_SELECT.
int combo_item_remove(ComboItem* item);
void combo_select_none(WINDOW* combo);
// Makes the item current without notification.
intptr_t combo_select_item(ComboItem* item);
ComboItem* combo_get_selected_item(WINDOW* combo);
ComboItem* combo_find_item(WINDOW* combo, intptr_t key);
ComboItem* combo_find_item_text(WINDOW* combo, const char* text);
ComboItem* combo_get_first_item(WINDOW* combo);
ComboItem* combo_item_get_next(ComboItem* item);
intptr_t combo_item_get_key(ComboItem* item);
// The image's bitmap when an image resource is set, else the pixmap.
PIXMAP* combo_item_get_image(ComboItem* item);
PIXMAP* combo_item_get_pixmap(ComboItem* item);
uintptr_t combo_item_get_user(ComboItem* item);
// The user word under the name the editor's pages use.
inline uintptr_t combo_item_get_data(ComboItem* item) { return combo_item_get_user(item); }
// Clears `out` (when given) and copies the text into it; returns the item's
// text, an empty string for a non-item.
const string* combo_item_get_text(ComboItem* item, string* out = nullptr);
void combo_item_set_text(ComboItem* item, const string& text);
void combo_item_set_pixmap(ComboItem* item, PIXMAP* pixmap);
void combo_item_set_image(ComboItem* item, ResourceRecord* image);
void combo_item_set_image_flags(ComboItem* item, int flags);
void combo_item_set_key(ComboItem* item, intptr_t key);
// Null keeps the order of adding; existing items keep their order.
void combo_set_sort(WINDOW* combo, ComboSortFn sort);
void combo_item_scroll_into_view(ComboItem* item);

// The number of items (0 for a non-combo).
int combo_get_count(WINDOW* combo);
// The open list of a combo while it is shown (tests drive it), else null.
WINDOW* combo_get_open_list(WINDOW* combo);

intptr_t combo_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void combo_paint(WINDOW* window, int width, int height);
