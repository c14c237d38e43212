#pragma once
// KORVOMENU ("KorvoMenu"): a drop-down menu. Closed, it shows the selected
// item in one row; pressed, it grows downward to one row per item below the
// closed row and follows the finger; released over an item, it selects it.
// The output `selection` is the item's index or, with `scale`, the index
// scaled to 0..1.

#include "controls/kind.h"
#include "runtime/object.h"

constexpr int kMenuMaxItems = 32;
// A release in the closed row within this time of opening keeps the menu open.
constexpr uint32_t kMenuQuickTapMs = 1000;

struct KORVOMENU : OBJECT {
    int32_t open = 0;
    int32_t closed_height = 0;  // the height when the menu opened
    cstring<512> content;       // the item list text
    int32_t colour_in_use = kKindColour, color = kKindColour;
    VARIABLE selection;
    int32_t highlight = -1;  // -1: none
    int32_t shown = 0;       // the item shown in the closed row
    cstring<32> items[kMenuMaxItems];
    int32_t count = 0, reserved = 0, scale = 0;
    PointerRecord* owner = nullptr;  // the pointer holding the menu
    uint32_t open_time = 0;          // 0 when no quick tap is pending

    KORVOMENU();
    ~KORVOMENU() override;
};

// Reads `content` into the items: comma-separated tokens (quoted ones may
// hold commas), blanks after each comma skipped, at most 32 items of at most
// 31 characters; an empty token ends the list.
void korvomenu_parse(KORVOMENU* menu);
// The item under a window-local y while open; -1 in the closed row or when
// the menu has no list.
int korvomenu_item_at(KORVOMENU* menu, int y);

extern ObjectClass korvomenu_class;
void korvomenu_class_init();
WINDOW* korvomenu_create();
void korvomenu_delete(WINDOW* window);
intptr_t korvomenu_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void korvomenu_draw(WINDOW* window, int width, int height);
void korvomenu_step(OBJECT* object);
bool korvomenu_at_rest(OBJECT* object);
