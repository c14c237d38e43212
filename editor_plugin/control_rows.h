#pragma once
// The plug-in's panels (the SCRIPT frame, the OSC frame, the "OSC" settings
// page) are tables of controls: one row per control and one builder that
// makes them. Rows whose place depends on the font's line height K give
// their y and height as a base plus a multiple of K.
//
// GUI thread only.

#include <cstdint>

struct WINDOW;

enum : uint32_t {
    ROW_UNSORTED = 0x1,  // COMBO: items stay in the order they are added
    ROW_HIDDEN = 0x2,    // created hidden
};

struct ControlRow {
    uint32_t id;
    const char* cls;   // "STATIC", "EDIT", "COMBO", "CHECKBOX", "BUTTON"
    const char* text;  // null: empty
    int16_t x, y, width, height;
    int8_t y_k, height_k;               // y += y_k * K, height += height_k * K
    int32_t layout;                     // layout flags
    uint32_t style;                     // EDIT style bits
    uint8_t font_size;                  // 0: the default font
    uint8_t font_style;                 // 1 bold
    uint8_t options;                    // ROW_*
    uint8_t align;                      // window_set_align bits, 0 none
    const char* hint;                   // null: none
    const char* font_family = nullptr;  // null: the default family
};

// Creates one child per row in `parent`, in table order; every child is
// disabled when `disabled` is set.
void build_control_rows(WINDOW* parent, const ControlRow* rows, int count, int k, bool disabled);

// The line height of the toolkit's default font plus 4.
int default_row_height();
