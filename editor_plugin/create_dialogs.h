#pragma once
// The small modal dialogs that create project items: a tab of a tabbed
// Container, an interface page, a variable, a custom MIDI output, a script
// and an image resource (the procedures are declared in plugin_parts.h).
// Each ends in one edit command whose do text copies the new element into
// its owner; the runtime makes the item and the hooks list it.
//
// GUI thread only.

#include <cstdint>

#include "editor_plugin/plugin_parts.h"

struct WINDOW;

// Runs a plug-in dialog the way the plug-in's commands do: a FRAME with the
// title in the main FRAME (the root without one), the procedure installed
// with the initialise message, a modal loop, the FRAME destroyed. A
// procedure that refuses the initialise message (answers 0) is not run:
// the result is then 0. A FRAME that cannot be made shows the "Error" box
// with the last-error text; the result is 0.
intptr_t run_plugin_dialog(const char* title, PartProc proc);

// The remembered sizes: width and height of the name dialogs, and the width
// of "Create Resource" (which shares the height).
struct CreateDialogSize {
    int32_t width = 220;
    int32_t height = 95;
    int32_t resource_width = 280;
};
CreateDialogSize& create_dialog_size();

// The container the next "Add Tab" adds to when nothing is selected, looked
// up again by its path from the root: null once it was deleted, renamed or
// the project was reset. Forgotten by create_dialogs_reset.
WINDOW* add_tab_remembered_target();
void create_dialogs_reset();
