#pragma once
// MENU: a pop-up list of commands. It opens at a pointer inside the owner's
// top-level window (shifted to stay inside its client area), follows the
// pointer and the arrow keys, and sends the chosen entry's command id to the
// owner as MSG_MENU_COMMAND (p1 = id), then destroys itself. A press or
// release outside it, Escape, or Return with no hot entry closes it without
// a command; a press outside is the menu's alone (popup_press_outside) and
// reaches nothing under it. The window that held the pointer when the menu
// opened (a pop-up the menu belongs to) holds it again once it closes.
//
// The menu keeps its own copy of the entries and their texts: the caller's
// array may go away as soon as menu_popup returns.
// GUI thread only.

#include "toolkit/widgets/widgets.h"

constexpr uint32_t TAG_MENU = make_tag("_WMN");

// One entry; the text "-" makes a separator.
struct MenuEntry {
    const char* text = nullptr;
    PIXMAP* image = nullptr;
    int command = 0;
};

// The callers' short form: (text, command id); with a negative count an
// empty (or null) text ends the array.
struct MenuItem {
    const char* text = nullptr;
    int command = 0;
};

constexpr int MENU_SEPARATOR_HEIGHT = 7;
constexpr int MENU_ITEM_PADDING = 7;  // item height = line height + this

struct MENU : CONTROLWINDOW {
    MenuEntry* entries = nullptr;  // own copy (texts stored behind the array)
    int32_t count = 0;
    int32_t item_height = 0;
    MenuEntry* hot = nullptr;
    WINDOW* owner = nullptr;
    PointerRecord* pointer = nullptr;  // the one the menu captured
    WINDOW* held_by = nullptr;         // what had captured it before
    ~MENU() override;
};

WindowClass* menu_class();
void menu_class_init();
MENU* menu_of(WINDOW* window);
WINDOW* menu_create();
void menu_destroy(WINDOW* window);
intptr_t menu_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void menu_paint(WINDOW* window, int width, int height);

// Opens a menu for `owner` at the pointer (the mouse when null). A negative
// count: the array ends with an entry whose text and image are both null.
// Returns the menu, or null when nothing opened (no owner, no entries, only
// separators, or the window could not be made).
WINDOW* menu_popup(WINDOW* owner, PointerRecord* pointer, const MenuEntry* entries, int count);
WINDOW* menu_popup(WINDOW* owner, PointerRecord* pointer, const MenuItem* items, int count);

// The entry under a y of the menu (null above it, on a separator or below).
MenuEntry* menu_entry_at(WINDOW* menu, int y);
// The index of the hot entry, -1 when none.
int menu_get_hot(WINDOW* menu);
int menu_get_count(WINDOW* menu);
