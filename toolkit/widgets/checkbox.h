#pragma once
// CHECKBOX: a two-state toggle with an optional box and tick, optional images
// per state and a label; NOTIFY_CHECK to the parent on every toggle. It shares
// the tag '_WCB' with COMBO, so every operation checks the exact class.

#include "toolkit/widgets/widgets.h"

enum : uint32_t {
    CHECKBOX_BOX = 0x2,             // draw the box
    CHECKBOX_CHECKED = 0x80000000,  // state bit
    CHECKBOX_STYLE_MASK = 0x00FFFFFF,
};

struct CHECKBOX : CONTROLWINDOW {
    uint32_t style = 0;
    PIXMAP* checked_pixmap = nullptr;
    PIXMAP* unchecked_pixmap = nullptr;
    ResourceRecord* checked_image = nullptr;
    ResourceRecord* unchecked_image = nullptr;
    ~CHECKBOX() override;
};

WindowClass* checkbox_class();
void checkbox_class_init();
CHECKBOX* checkbox_of(WINDOW* window);

int checkbox_is_checked(WINDOW* window);
intptr_t checkbox_set_checked(WINDOW* window, int on);
intptr_t checkbox_set_images(WINDOW* window, ResourceRecord* checked, ResourceRecord* unchecked);
intptr_t checkbox_set_images_exact(WINDOW* window, ResourceRecord* checked, ResourceRecord* unchecked);
intptr_t checkbox_set_pixmaps(WINDOW* window, PIXMAP* checked, PIXMAP* unchecked);
intptr_t checkbox_set_style(WINDOW* window, uint32_t style);

intptr_t checkbox_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void checkbox_paint(WINDOW* window, int width, int height);
