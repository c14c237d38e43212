#pragma once
// Where new, pasted and duplicated controls land, and the preview following
// them. A new control goes to (20, 20) or the first free place in view; a
// pasted or duplicated group lands beside the windows it was copied from,
// never on top of them or of an earlier copy, else at the first free place in
// view; and the preview scrolls to show what was just made.
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"

struct WINDOW;
struct EditorObject;

// The window objects pasted into or created in `target` land in: the page on
// show for the root, else the nearest window up that holds objects; null
// when there is none.
WINDOW* landing_holder(WINDOW* target);

// Where a new object of the kind goes in `target` (what `creation_target`
// gives): (20, 20) while nothing covers it there and it is in view, else the
// first place in view, in steps of 20 across then down, where it covers no
// other object, else such a place anywhere on the holder; (20, 20) when
// there is none.
void creation_point(EditorObject* kind, WINDOW* target, int* x, int* y);

// Remembers the copy text just put on the clipboard and the copy origin its
// positions are relative to, so that pasting that text again knows where
// its windows came from.
void landing_note_copy(const string& text, int origin_x, int origin_y);
// The origin noted with `text` when it is the copy noted last; else false.
bool landing_copied_origin(const char* text, int* x, int* y);

// Where a copy text pasted with `target` selected (the root: nothing)
// goes, and the paste offset (the COPY element's delta) it goes with.
// Controls pasted with nothing selected go to the page on show (the runtime
// would put them on its first page, seen or not); pages keep their place.
// With the origin known (`origin`: the x, y the text's positions are
// relative to), the group goes there when that place is free (a cut put
// back, a copy into another page), else 20 right of and below it, and 20
// further each time that is taken, while it stays on the holder. Failing
// that, or with no origin, the first free place in view (anywhere on the
// holder after that); failing that too, along the same steps from the
// origin (or from the corner of the view) to the first place where no
// control already starts, so that copies never pile up unseen.
struct PastePlace {
    WINDOW* into = nullptr;
    int dx = 0, dy = 0;
};
PastePlace landing_place_paste(WINDOW* target, const char* text, const int* origin);

// Scrolls the preview so that the selected windows are in view (their
// top-left corner first when they cannot all be).
void landing_show_selection();
