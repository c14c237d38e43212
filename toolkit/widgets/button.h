#pragma once
// STATIC: a text label that word-wraps its text to its size, with an optional
// border and background image. BUTTON: a push button with four visual states
// (normal, hovered, pressed, disabled), each with its own image and tint, an
// optional skin frame, a word-wrapped label, and NOTIFY_CLICK to its parent.

#include "toolkit/widgets/widgets.h"

// STATIC style bits. STATIC_CUT_START: one line that, when too long for the
// label, loses its start behind an ellipsis rather than wrapping and losing
// its end (a path keeps the folder it ends in).
enum : uint32_t { STATIC_BORDER = 0x1, STATIC_CUT_START = 0x2 };

// BUTTON style bits (low 16 bits) and state bits.
enum : uint32_t {
    BUTTON_DEFAULT = 0x1,            // no effect
    BUTTON_STRETCH = 0x2,            // stretch the state image (nine-slice with BUTTON_TILE)
    BUTTON_TILE = 0x4,               // repeat the state image (without BUTTON_STRETCH)
    BUTTON_SKIN = 0x8,               // skin frame "api/button_top" tinted with the state colour
    BUTTON_NO_FILL = 0x10,           // no background fill
    BUTTON_TOUCH_ON_RELEASE = 0x20,  // pointers other than the mouse click on release too
    BUTTON_TAKES_FOCUS = 0x40,       // a press gives the button the keyboard focus
    BUTTON_HOVERED = 0x10000000,
    BUTTON_KEY_PRESSED = 0x20000000,
    BUTTON_POINTER_PRESSED = 0x40000000,
};

// State indexes of the image and colour arrays.
enum : int { BUTTON_NORMAL = 0, BUTTON_HOVER = 1, BUTTON_PRESSED = 2, BUTTON_DISABLED = 3 };

constexpr COLOR BUTTON_HIGHLIGHT_TINT = 0x3F608080;

struct STATIC : CONTROLWINDOW {
    uint32_t style = 0;
    // As long as a message box text, so that the box's label shows all of it.
    cstring<1024> display;  // word-wrapped to the window size
    cstring<1024> source;   // as received
    PIXMAP* pixmap = nullptr;
    COLOR pixmap_tint = 0;
    COLOR background = 0;
    COLOR border = 0;
};

struct BUTTON : CONTROLWINDOW {
    uint32_t style = 0;
    PIXMAP* pixmaps[4] = {nullptr, nullptr, nullptr, nullptr};
    ResourceRecord* images[4] = {nullptr, nullptr, nullptr, nullptr};
    COLOR colours[4] = {0, 0, 0, 0};
    ~BUTTON() override;
};

// The scratch BUTTON painting wraps its label into.
extern cstring<256> button_label_buffer;

WindowClass* static_class();
WindowClass* button_class();
void static_class_init();
void button_class_init();
STATIC* static_of(WINDOW* window);
BUTTON* button_of(WINDOW* window);

void static_set_style(WINDOW* window, uint32_t style);
intptr_t static_set_pixmap(WINDOW* window, PIXMAP* pixmap, COLOR tint);
intptr_t static_set_colours(WINDOW* window, COLOR background, COLOR border);

// Images in state order normal, hovered, pressed, disabled. A null hovered
// image becomes the normal one, a null pressed image the hovered argument
// (the normal one when that is null too), a null disabled image the normal
// one.
intptr_t button_set_images(WINDOW* window, ResourceRecord* normal, ResourceRecord* hovered, ResourceRecord* pressed,
                           ResourceRecord* disabled);
intptr_t button_set_pixmaps(WINDOW* window, PIXMAP* normal, PIXMAP* hovered, PIXMAP* pressed, PIXMAP* disabled);
// 0 counts as not given (same fallbacks).
intptr_t button_set_colours(WINDOW* window, COLOR normal, COLOR hovered, COLOR pressed, COLOR disabled);
intptr_t button_set_style(WINDOW* window, uint32_t style);
uint32_t button_get_style(WINDOW* window);
// The state index used for drawing: 3 disabled, 2 pressed, 1 hovered, 0.
int button_state_index(WINDOW* window);

intptr_t static_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t button_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void static_paint(WINDOW* window, int width, int height);
void button_paint(WINDOW* window, int width, int height);
