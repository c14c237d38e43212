#pragma once
// RGBCOLOR: picks a COLOR. A full picker shows, by mode, three gradient
// sliders (RGB or HSV), a hue strip, a grey strip or a two-dimensional hue
// field, a preview swatch and optionally a 4 x 4 palette of custom colours
// shared by every picker. A compact swatch shows only the colour, opens a
// full picker as a pop-up below itself when clicked, and lets its colour be
// dragged away (drag data: RgbColourDragData).
//
// Notifications go to the parent of the picker, or for a pop-up to the
// parent of the swatch that opened it, with p1 = that window's id:
//   NOTIFY_COLOUR (p2 = new colour), NOTIFY_OBJECT_CHANGED (edit committed),
//   NOTIFY_COLOUR_DONE (Escape restored the colour).
// GUI thread only; the palette and the last chosen mode are GUI globals.

#include "toolkit/widgets/widgets.h"

enum : uint32_t {
    RGBCOLOR_COMPACT = 1,
    RGBCOLOR_PALETTE = 2,
};

enum : int {
    RGBCOLOR_MODE_RGB = 0,
    RGBCOLOR_MODE_HSV = 1,
    RGBCOLOR_MODE_HUE = 2,
    RGBCOLOR_MODE_GREY = 3,
    RGBCOLOR_MODE_2D = 4,
};

constexpr int RGBCOLOR_PALETTE_MAX = 16;
constexpr int RGBCOLOR_PALETTE_WIDTH = 65;  // the palette column with its line
constexpr int RGBCOLOR_POPUP_WIDTH = 196;
constexpr int RGBCOLOR_POPUP_HEIGHT = 80;
constexpr int RGBCOLOR_FIELD_HEIGHT = 48;
constexpr int RGBCOLOR_DRAG_SIZE = 30;

// The in-process drag-and-drop data of a colour: the four-character code
// 'colo' followed by the colour (8 bytes).
constexpr uint32_t RGBCOLOR_DRAG_TYPE = make_tag("colo");
struct RgbColourDragData {
    uint32_t type = RGBCOLOR_DRAG_TYPE;
    COLOR colour = 0;
};
static_assert(sizeof(RgbColourDragData) == 8, "colour drag data is 8 bytes");

// Command codes of the mode menu.
constexpr int RGBCOLOR_CMD_RGB = int(make_tag("rgb "));
constexpr int RGBCOLOR_CMD_HSV = int(make_tag("hsv "));
constexpr int RGBCOLOR_CMD_HUE = int(make_tag("hue "));
constexpr int RGBCOLOR_CMD_GREY = int(make_tag("grs "));
constexpr int RGBCOLOR_CMD_2D = int(make_tag("2d  "));

struct RGBCOLOR : CONTROLWINDOW {
    uint32_t style = 0;
    int32_t mode = 0;
    int32_t rgb[3] = {0, 0, 0};  // RGB mode: 0..254 (twice the COLOR channel); grey: level in [0]
    int32_t hue = 0;             // degrees
    float saturation = 0.0f;     // 0..1
    float value = 0.0f;          // 0..1
    COLOR colour = 0;
    COLOR colour_before = 0;
    PointerRecord* slider_pointer[3] = {nullptr, nullptr, nullptr};
    PointerRecord* swatch_pointer = nullptr;
    PointerRecord* menu_pointer = nullptr;
    RGBCOLOR* owner_swatch = nullptr;  // a pop-up: the swatch that opened it
    RGBCOLOR* popup = nullptr;         // a compact swatch: its open pop-up
    int32_t pending = 0;               // NOTIFY_OBJECT_CHANGED still due (pop-up)
    PIXMAP* field = nullptr;           // mode 2D: the hue field
    ~RGBCOLOR() override;
};

WindowClass* rgbcolor_class();
void rgbcolor_class_init();
RGBCOLOR* rgbcolor_of(WINDOW* window);
WINDOW* rgbcolor_create();
void rgbcolor_destroy(WINDOW* window);
intptr_t rgbcolor_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void rgbcolor_paint(WINDOW* window, int width, int height);
// Paints a drag window whose user word 0 points at RgbColourDragData.
void rgbcolor_paint_drag_image(WINDOW* window, int width, int height);

// Colour and colour before edit := colour; channels derived; an open pop-up
// follows.
int rgbcolor_set_colour(WINDOW* window, COLOR colour);
COLOR rgbcolor_get_colour(WINDOW* window);
int rgbcolor_set_style(WINDOW* window, uint32_t style);
// Modes 0..3 (others ignored): the shared last mode and the window's mode.
int rgbcolor_select_mode(WINDOW* window, int mode);
// Callers' form: any mode 0..4 for this window alone (the shared last mode
// stays).
int rgbcolor_set_mode(WINDOW* window, int mode);
int rgbcolor_get_mode(WINDOW* window);
// The open pop-up of a compact swatch (null when none).
WINDOW* rgbcolor_get_popup(WINDOW* window);

// The shared palette.
void rgbcolor_set_palette(const COLOR* colours, int n);
int rgbcolor_get_palette(COLOR* out, int n);
// The mode new pickers start in (4, 2D, at program start).
int rgbcolor_get_last_mode();
void rgbcolor_set_last_mode(int mode);

// Conversions over COLOR channels 0..127.
COLOR hsv_to_colour(float hue, float saturation, float value);
void colour_to_hsv(COLOR colour, int* hue, float* saturation, float* value);

// Editing width of a full picker of width w (w - 65 with the palette).
int rgbcolor_edit_width(WINDOW* window, int width);
