#pragma once
// The plug-in's dialogs describe their controls as rows of a table; one
// builder makes the windows. Coordinates and layout flags are the toolkit's
// (LAYOUT_BOTTOM rows count y from the bottom edge, and so on).
//
// GUI thread only.

#include <cstdint>

struct WINDOW;

enum : uint32_t {
    DC_HIDDEN = 0x1,
    DC_DISABLED = 0x2,
    DC_FOCUS = 0x4,        // gets the keyboard focus once everything is built
    DC_TRANSPARENT = 0x8,  // plain windows drawn over their parent
};

struct DialogControl {
    uint32_t id;
    const char* cls;  // "EDIT", "BUTTON", ...; null: a plain window
    const char* text;
    int32_t x, y, w, h;
    int32_t layout;
    uint32_t style = 0;      // EDIT, STATIC, CHECKBOX or LIST style word (0 leaves the default)
    int32_t max_length = 0;  // EDIT: 0 leaves the default
    uint32_t flags = 0;      // DC_*
    uint32_t align = 0;      // text alignment bits (window_set_align), 0 leaves it
};

// Four-character ids as the plug-in's tables write them ('load', ' add').
constexpr uint32_t dialog_id(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Makes the rows in `parent`, in order; a row whose class cannot be made is
// skipped. Returns the window that took the focus, or null.
WINDOW* dialog_build(WINDOW* parent, const DialogControl* rows, int count);

template <int N>
WINDOW* dialog_build(WINDOW* parent, const DialogControl (&rows)[N]) {
    return dialog_build(parent, rows, N);
}
