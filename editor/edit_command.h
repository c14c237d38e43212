#pragma once
// Edit commands: apply a do text under the edited root, let the plug-ins
// accept it, record it in the history or take it back.
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"

// Runs one command. `undo_text` null: the layout reader writes the inverse
// into the undo buffer while applying. A command arriving while another is
// being offered to the plug-ins is refused with an error and changes nothing.
// A command memory ran out on before it was applied, recorded and offered
// whole (a block the heap refused since its texts began, see
// EditComposition) is taken back before any plug-in hears of it and told.
void run_edit_command(const char* label, const string& do_text, const string* undo_text);

// Where a command's texts begin to be written (a copy of the selection, a
// paste's wrapping): a block the heap refuses from here on may have cut
// them, so the command run while one is alive counts refusals from the
// outermost one's start, not from its own.
class EditComposition {
public:
    EditComposition();
    ~EditComposition();
    EditComposition(const EditComposition&) = delete;
    EditComposition& operator=(const EditComposition&) = delete;
    // A block was refused since the outermost one began.
    bool cut() const;
    // A command run since was taken back as out of memory (and told).
    bool ran_out() const;
};
// True while a command is between being applied and being committed or
// taken back.
bool edit_command_busy();
// A change that reached the project from outside the editor's commands (a
// device's text), already applied: recorded as one committed entry that Undo
// takes back, so the project counts as modified. Nothing is applied and no
// plug-in is asked. Without an entry (during a command, or when it cannot be
// had) the project is still marked modified.
void record_outside_change(const char* label, const string& do_text, const string& undo_text);
// The Undo and Redo commands; false when there is nothing to undo/redo, or
// when memory ran out on the step: it is taken back before any plug-in hears
// of it, stays where it was on its list, and is told.
bool editor_undo();
bool editor_redo();

// What the editor refreshes after a command (title, pages, status); the
// main frame installs it, tests may leave it empty.
using EditorRefresh = void (*)();
void editor_set_refresh(EditorRefresh refresh);
void editor_refresh();
// Shows the error box ("Error", Ok) over the main frame.
void editor_show_error(const char* text);
