#pragma once
// Where the keyboard is in the main window, noted by what holds it rather
// than by its address: a step per level below the main window, each the
// window's id and class and which of its parent's children with both it is.
// Found again after the windows there were made anew (a commit that
// rebuilds a pane), it is the window that took the same place; a place
// gone finds nothing.
//
// GUI thread only.

#include <cstdint>
#include <vector>

struct WINDOW;

struct KeyboardPlace {
    struct Step {
        uint32_t id = 0;
        const WINDOW* klass = nullptr;
        int nth = 0;
    };
    std::vector<Step> steps;  // from the window itself up
    // A field's caret and anchor.
    int caret = 0, anchor = 0;
    bool field = false;
};

// Where the keyboard is; no steps when it is nowhere or outside the main
// window.
KeyboardPlace keyboard_place_note();
// The window at the noted place holds the keyboard again (a field with its
// caret and anchor as noted) when it shows and takes input; false when
// there is none.
bool keyboard_place_restore(const KeyboardPlace& place);
