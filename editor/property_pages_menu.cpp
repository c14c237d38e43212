// The item list of the menu kind's page: the items are one text of names
// separated by ",", the menu's attribute "content"; "+", "-" and the name
// field each write the whole text again as one edit.

#include <cstdio>
#include <type_traits>

#include "controls/korvo_menu.h"
#include "editor/param_binding.h"
#include "editor/property_pages.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/list.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kList = make_tag("list");
constexpr uint32_t kName = make_tag("name");
constexpr uint32_t kDelete = make_tag("dele");
constexpr uint32_t kAdd = make_tag("add ");

// The row chosen in the list of each menu: the pages are rebuilt after every
// edit, so the choices are kept here, for the menus they were made on (a
// change reaches the pages of every selected menu at once).
struct MenuChoice {
    WINDOW* menu = nullptr;
    int row = -1;
};
constexpr int kChoicesKept = 16;
MenuChoice g_choices[kChoicesKept];
int g_next_choice = 0;

int chosen_row(WINDOW* menu) {
    for (const MenuChoice& c : g_choices)
        if (c.menu == menu)
            return c.row;
    return -1;
}
void choose_row(WINDOW* menu, int row) {
    for (MenuChoice& c : g_choices)
        if (c.menu == menu) {
            c.row = row;
            return;
        }
    g_choices[g_next_choice] = MenuChoice{menu, row};
    g_next_choice = (g_next_choice + 1) % kChoicesKept;
}

KORVOMENU* menu_of(ParamBinding* b) {
    if (!b || !window_is_class(b->owner, TAG_OBJECT))
        return nullptr;
    OBJECT* o = static_cast<OBJECT*>(b->owner);
    ObjectClass* k = o->Class();
    return k && k->text.compare_cstr("KorvoMenu") == 0 ? static_cast<KORVOMENU*>(o) : nullptr;
}

// The items joined by ",", with `replace` (when not null) in place of item
// `skip_or_replace`, or that item left out. False when the text would not
// fit the menu's content (the reader would cut the last item).
bool join_items(KORVOMENU* m, int skip_or_replace, const char* replace, const char* append, string& out) {
    out.clear();
    int n = 0;
    auto add = [&](const char* item) {
        if (n++)
            out.append_char(',');
        out.append_cstr(item);
    };
    for (int i = 0; i < m->count; i++) {
        if (i == skip_or_replace) {
            if (replace)
                add(replace);
            continue;
        }
        add(m->items[i].c_str());
    }
    if (append)
        add(append);
    return out.length < m->content.capacity;
}

// The name field of a row stops where the item would no longer fit: at an
// item's room, or at what the content has left beside the other items.
void show_item_name(WINDOW* name, KORVOMENU* m, int row) {
    bool chosen = row >= 0 && row < m->count;
    window_set_text_str(name, chosen ? m->items[row].c_str() : "");
    int room = std::remove_all_extents_t<decltype(KORVOMENU::items)>::MaxLength();
    if (chosen) {
        dstring others;
        join_items(m, row, "", nullptr, others);
        const int left = decltype(KORVOMENU::content)::MaxLength() - others.length;
        room = left < room ? left : room;
    }
    edit_set_max_length(name, room);
}

void write_content(KORVOMENU* m, const string& content, string& do_text, string& undo_text) {
    write_attr_pair(m, "content", content.c_str(), m->content.c_str(), false, do_text, undo_text);
}

}  // namespace

int add_menu_item_list(WINDOW* page, int x, int y, WINDOW* menu) {
    // Reaches to 5 pixels from the page's right edge, however narrow the dock.
    WINDOW* list = window_create("LIST", "", x, y, 5, 100, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_HSTRETCH, page, kList);
    if (list) {
        list_add_column(list, "Index", 60);
        list_add_column(list, "Item", 85);
        list_set_compare(list, nullptr);
        bind_param_custom(list, "content", nullptr, 0, menu_list_notify, menu);
    }
    int row_h = 20;
    WINDOW* name = window_create("EDIT", "", x, y + 101, 85, row_h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, page, kName);
    bind_param_custom(name, "content", nullptr, 0, menu_item_rename, menu);
    int by = y + 101 + row_h + 2;
    WINDOW* del = window_create("BUTTON", "-", x, by, 40, row_h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, page, kDelete);
    bind_param_custom(del, "content", nullptr, 0, menu_item_delete, menu);
    WINDOW* add = window_create("BUTTON", "+", x + 50, by, 40, row_h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, page, kAdd);
    bind_param_custom(add, "content", nullptr, 0, menu_item_add, menu);
    return by + row_h + 4;
}

void refresh_menu_item_list(WINDOW* page, WINDOW* menu) {
    WINDOW* list = window_get_child(page, kList);
    if (!list_of(list) || !window_is_class(menu, TAG_OBJECT))
        return;
    KORVOMENU* m = static_cast<KORVOMENU*>(menu);
    list_clear(list);
    int chosen = chosen_row(menu);
    if (chosen >= m->count)
        chosen = m->count - 1;
    ListRow* selected = nullptr;
    for (int i = 0; i < m->count; i++) {
        char index[16];
        std::snprintf(index, sizeof index, "%d", i);
        ListRow* row = list_add_row(list, index, nullptr, i, 0);
        list_add_cell(row, m->items[i].c_str());
        if (i == chosen)
            selected = row;
    }
    if (selected)
        list_select_row(selected);
    if (WINDOW* name = window_get_child(page, kName))
        show_item_name(name, m, selected ? chosen : -1);
    if (WINDOW* del = window_get_child(page, kDelete))
        window_enable(del, selected ? 1 : 0);
}

int menu_list_notify(ParamBinding* binding, WINDOW* page, int message, uint32_t, intptr_t p2, intptr_t, string&,
                     string&) {
    KORVOMENU* m = menu_of(binding);
    if (!m)
        return 0;
    ListRow* row = reinterpret_cast<ListRow*>(p2);
    WINDOW* name = window_get_child(page, kName);
    if (message == NOTIFY_SELECT) {
        // The row may be one of another selected menu's list: its index
        // picks the same row here.
        int index = row ? int(list_row_get_value(row)) : -1;
        if (index >= m->count)
            index = -1;
        choose_row(m, index);
        WINDOW* list = window_get_child(page, kList);
        for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r))
            if (int(list_row_get_value(r)) == index)
                list_select_row(r);
        if (WINDOW* del = window_get_child(page, kDelete))
            window_enable(del, row ? 1 : 0);
        if (name)
            show_item_name(name, m, index);
    } else if (message == NOTIFY_ITEM_ACTIVATE && name) {
        window_set_focus(name);
        edit_set_selection(name, int(window_get_text(name)->length), 0);
    }
    return 0;
}

int menu_item_add(ParamBinding* binding, WINDOW*, int message, uint32_t, intptr_t, intptr_t, string& do_text,
                  string& undo_text) {
    KORVOMENU* m = menu_of(binding);
    if (!m || message != NOTIFY_CLICK || m->count >= kMenuMaxItems)
        return 0;
    char item[32];
    std::snprintf(item, sizeof item, "Option %d", m->count + 1);
    dstring content;
    if (!join_items(m, -1, nullptr, item, content))
        return 0;
    choose_row(m, m->count);
    write_content(m, content, do_text, undo_text);
    return 1;
}

int menu_item_delete(ParamBinding* binding, WINDOW*, int message, uint32_t, intptr_t, intptr_t, string& do_text,
                     string& undo_text) {
    KORVOMENU* m = menu_of(binding);
    int row = m ? chosen_row(m) : -1;
    if (!m || message != NOTIFY_CLICK || row < 0 || row >= m->count)
        return 0;
    dstring content;
    join_items(m, row, nullptr, nullptr, content);
    choose_row(m, -1);
    write_content(m, content, do_text, undo_text);
    return 1;
}

int menu_item_rename(ParamBinding* binding, WINDOW*, int message, uint32_t, intptr_t p2, intptr_t p3, string& do_text,
                     string& undo_text) {
    KORVOMENU* m = menu_of(binding);
    int row = m ? chosen_row(m) : -1;
    if (!m || message != NOTIFY_EDIT_CHANGE || !p3 || !p2 || row < 0 || row >= m->count)
        return 0;
    // An empty item would end the list there and lose every item after it.
    const string* text = reinterpret_cast<const string*>(p2);
    if (text->empty())
        return 0;
    dstring content;
    if (!join_items(m, row, text->c_str(), nullptr, content))
        return 0;
    write_content(m, content, do_text, undo_text);
    return 1;
}
