#pragma once
// The open / save / folder dialog the foundation's dialog hook calls: a modal
// FRAME with the current folder, a LIST of its entries, a name field and
// buttons, usable by keyboard alone. It remembers the last folder it
// confirmed. gui_register_widget_classes installs it as the dialog hook.

#include "foundation/os/settings_dialogs.h"
#include "toolkit/widgets/widgets.h"

// The hook (dialog_hook_fn): true with the chosen path added to `result`
// (one path also for DIALOG_OPEN_FILES: the LIST selects a single row).
bool file_dialog_run(const DialogRequest* request, DialogResult* result);
void file_dialog_install();

// The folder the next dialog opens in when its request names none ("" before
// the first confirmed dialog).
const char* file_dialog_last_folder();
void file_dialog_set_last_folder(const char* folder);

// Places to start from: a button per place above the entries opens its
// folder. The user's home ("Home", from $HOME) is always offered first; a
// program adds its own (the editor: its examples). Places whose folder is not
// there are left out. Replaces the earlier list; at most 3 are kept.
struct FileDialogPlace {
    const char* label;
    const char* folder;
};
void file_dialog_set_places(const FileDialogPlace* places, int count);

// The dialog's frame while it is shown (tests drive it), else null.
WINDOW* file_dialog_window();
