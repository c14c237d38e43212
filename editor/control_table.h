#pragma once
// Dialogs, docks and settings pages describe their controls as rows of a
// table; one builder makes the windows. Coordinates and layout flags are the
// toolkit's (LAYOUT_BOTTOM rows count y from the bottom edge, and so on).
// Rows that follow the font's line height give multiples of a unit K the
// caller passes, added to y, height and width. Also the FRAME a modal
// dialog's rows are built in.
//
// GUI thread only.

#include <cstdint>
#include <span>

#include "foundation/alloc.h"  // make_tag: the tables' four-character ids

struct WINDOW;

enum : uint32_t {
    ROW_HIDDEN = 0x1,
    ROW_DISABLED = 0x2,
    ROW_FOCUS = 0x4,        // gets the keyboard focus once everything is built
    ROW_TRANSPARENT = 0x8,  // plain windows drawn over their parent
    ROW_UNSORTED = 0x10,    // COMBO: items stay in the order they are added
};

// The row's own font; size 0 leaves the window's default.
struct RowFont {
    uint8_t size = 0;
    uint8_t style = 0;             // 1 bold
    const char* family = nullptr;  // null: the default family
};

// Multiples of K added to y, height and width.
struct RowK {
    int8_t y = 0, h = 0, w = 0;
};

struct ControlRow {
    uint32_t id;
    const char* cls;   // "EDIT", "BUTTON", ...; null: a plain window
    const char* text;  // null: empty
    int32_t x, y, w, h;
    int32_t layout = 0;
    uint32_t style = 0;      // EDIT, STATIC, CHECKBOX, LIST or TREE style word (0 leaves the default)
    int32_t max_length = 0;  // EDIT: 0 leaves the default
    uint32_t flags = 0;      // ROW_*
    uint32_t align = 0;      // text alignment bits (window_set_align), 0 leaves it
    const char* hint = nullptr;
    RowFont font = {};
    RowK k = {};
};

// Makes the rows in `parent`, in order, with `k` as the rows' unit and
// `flags` (ROW_*) added to every row; a row whose class cannot be made is
// skipped. Returns the window that took the focus, or null.
WINDOW* build_control_rows(WINDOW* parent, std::span<const ControlRow> rows, int k = 0, uint32_t flags = 0);

// A top-level dialog FRAME with its procedure set (which builds the rows),
// brought to the front; null, after showing the error, when it cannot be
// made.
WINDOW* make_dialog_frame(const char* title, int width, int height,
                          intptr_t (*proc)(WINDOW*, int, intptr_t, intptr_t, intptr_t));

// K for rows that follow the text: the line height of `window`'s font (the
// toolkit's default when it has none) plus 4.
int control_row_height(WINDOW* window = nullptr);
