#pragma once
// CONTAINER ("Container"): a framed control that holds other controls. A
// tabbed Container holds TAB pages ("Tab", type "zrt "), shows one at a time
// and switches them from a 40-pixel tab bar across its top.

#include "controls/kind.h"
#include "runtime/object.h"

class DeviceRuntime;

constexpr int kTabBarHeight = 40;

struct CONTAINER : OBJECT {
    int32_t label = 1;
    int32_t color = kKindColour;
    int32_t colour_in_use = kKindColour;
    int32_t tabbar = 1;
    int32_t body_height = 0;  // the height without the tab bar
    WINDOW* selected = nullptr;
};

// A tab page: a plain window named by its text, unique among its siblings.
struct TAB : WINDOW {
    DeviceRuntime* runtime = nullptr;
    cstring<32> name;
};

extern ObjectClass container_class;
extern WindowClass tab_class;

void container_class_init();
WINDOW* container_create();
void container_delete(WINDOW* window);
intptr_t container_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void container_draw(WINDOW* window, int width, int height);

void tab_class_init();
WINDOW* tab_create();
void tab_delete(WINDOW* window);
intptr_t tab_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void tab_draw(WINDOW* window, int width, int height);

// A tabbed Container showing its tab bar (not transparent, tabbar on).
bool container_shows_tabbar(WINDOW* window);
// The tab a press at window-local x lands on; -1 off the bar or without tabs.
int container_tab_at(WINDOW* window, int x, int y);

enum ContainerImage : int {
    CI_CORNER,
    CI_CORNEROFF,
    CI_CORNERON,
    CI_CORNEROFF_FLIP,
    CI_CORNERON_FLIP,
    CI_MIDDLECORNEROFF,
    CI_MIDDLECORNERON,
    CI_MIDDLECORNEROFF_FLIP,
    CI_MIDDLECORNERON_FLIP,
    CI_MIDDLEOFF_MIDDLEOFF,
    CI_MIDDLEOFF_MIDDLEON,
    CI_MIDDLEON_MIDDLEOFF,
    CI_CORNEROFF_CORNEROFF,
    CI_CORNEROFF_CORNERON,
    CI_CORNERON_CORNEROFF,
    CI_COUNT
};
extern const char* const kContainerImages[CI_COUNT];
