#pragma once
// The editor's undo history: every committed edit is one entry holding the
// texts that do and undo it. One block per entry (header plus the three texts
// inline), so an entry is freed in one go and a history of long texts costs one
// allocation per command.
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"

struct UndoEntry {
    UndoEntry* prev = nullptr;
    UndoEntry* next = nullptr;
    int32_t do_length = 0, undo_length = 0, label_length = 0;
    // Followed in the same block by the do text, the undo text and the label,
    // each NUL-terminated and padded to a multiple of 4.
    const char* do_text() const;
    const char* undo_text() const;
    const char* label() const;
};

struct UndoList {
    int32_t count = 0;
    UndoEntry* first = nullptr;  // oldest (undo list) / applied next (redo list)
    UndoEntry* last = nullptr;
};

struct UndoHistory {
    int32_t limit = 1;
    UndoEntry* pending = nullptr;
    UndoList undo;
    UndoList redo;
    int32_t change_counter = 0;
    int32_t saved_counter = 0;
    // The project changed in a way no entry takes back (an attribute written
    // by OSC input): it counts as modified until it is saved or cleared.
    bool changed_outside = false;

    ~UndoHistory();
};

// The one history of the editor (inside the document).
UndoHistory& undo_history();

// Frees any pending entry and makes a new one holding copies of the texts; 0
// when the block cannot be had.
int undo_push(const char* label, const char* do_text, const char* undo_text);
// Tests: the next `count` pushes fail as when the block cannot be had.
void undo_refuse_pushes(int count);
int undo_commit();
void undo_drop_pending();
UndoEntry* undo_undo_head();
UndoEntry* undo_redo_head();
// Moves the newest entry to the redo list (copying its undo text to out).
int undo_undo(string* out);
// Moves the first redo entry back (copying its do text to out).
int undo_redo(string* out);
bool undo_is_modified();
// A change no entry takes back: modified until the next save or clear.
void undo_mark_changed_outside();
void undo_clear(int32_t value);
void undo_mark_saved();
void undo_set_limit(int32_t limit);
// Joins the newest n entries into one that does them oldest first and undoes
// them newest first.
int undo_merge(int n);
