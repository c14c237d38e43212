#pragma once
// MACKIEDISPLAY ("SurfaceLCD"): a display-only emulation of a control
// surface's displays: the two-row, 56-character LCD, the timecode display or
// the two-character assignment display. Display messages from a host are not
// taken, so each display shows its fixed sample text.

#include "controls/kind.h"
#include "runtime/object.h"

enum : int32_t { LCD_MAIN = 0, LCD_TIMECODE = 1, LCD_ASSIGNMENT = 2 };

// Characters in one row of the main LCD.
constexpr int kLcdRowLength = 56;

struct MACKIEDISPLAY : OBJECT {
    int32_t color[2] = {kKindSecondColour, kKindColour};  // top row and single texts, bottom row
    int32_t colour_in_use[2] = {kKindSecondColour, kKindColour};
    int32_t target = 0, display = LCD_MAIN;
    cstring<256> shown;

    MACKIEDISPLAY();
    ~MACKIEDISPLAY() override;
};

// The sample text of a display (an unknown one shows nothing).
const char* mackiedisplay_text(int32_t display);

extern ObjectClass mackiedisplay_class;
void mackiedisplay_class_init();
WINDOW* mackiedisplay_create();
void mackiedisplay_delete(WINDOW* window);
intptr_t mackiedisplay_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void mackiedisplay_draw(WINDOW* window, int width, int height);
void mackiedisplay_step(OBJECT* object);
bool mackiedisplay_at_rest(OBJECT* object);
