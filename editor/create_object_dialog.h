#pragma once
// The Create Object dialog (command 'nobj' of the PROJECT frame): a kind
// from the palette's list and a name, checked as it is typed; Ok creates
// the object in the selected container.
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"

struct WINDOW;

// What the dialog remembers from one opening to the next.
struct CreateObjectMemory {
    cstring<64> last_kind;  // the text of the kind chosen last
    cstring<64> proposed;   // the name proposed next
    int32_t width = 220, height = 330;
};
CreateObjectMemory& create_object_memory();

// Runs the dialog modally; the created window, or null.
WINDOW* run_create_object_dialog();
// The dialog itself, not yet run (tests drive it); null with an "Error" box
// when it cannot be made.
WINDOW* create_object_dialog_make();
intptr_t create_object_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);

// Control ids.
constexpr uint32_t kCreateKindTree = 10, kCreateNameEdit = 11;
