#pragma once
// Where new, pasted and duplicated controls land, and the preview following
// them. Whatever lands never starts where a control already starts. A new
// control goes to the first free place in view (the top left while nothing
// is there) in its container, else on the page; a pasted or duplicated
// group lands 20 right of and below the windows it was copied from, further
// on while that place is taken, else at the first free place in view; and
// the preview scrolls to show what was just made.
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

// Where something lands: the window it goes into and its place there.
struct Landing {
    WINDOW* into = nullptr;
    int x = 0, y = 0;
};

// Where a new object of `width` x `height` goes, made with `target` (what
// `creation_target` gives) selected: in the holder of `target`, the first
// place in view, in steps of 20 across then down from (20, 20), where it
// covers no other object, else such a place anywhere on the holder. A
// container with no such place passes it on to the holder above it, up to
// the page; a page with none takes it where it starts on no other object.
// `target` itself at (20, 20) when there is no holder (a new page is made).
// `made`: a window there already that the place may cover (the one placed).
Landing creation_place(WINDOW* target, int width, int height, WINDOW* made = nullptr);
// Creates an object of the kind, named `name`, where `creation_place` puts
// a box of the size its control takes (the palette's double click, the
// Create Object dialog); the window made or null.
WINDOW* landing_create(EditorObject* kind, const char* name, WINDOW* target);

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
// relative to), the group goes there when none of its windows would start
// where a control starts (a cut put back, a copy into another page), else 20
// right of and below it, and 20 further each time that is taken, while it
// stays on the holder. Failing that, or with no origin, where a new control
// would go (`creation_place`), so that copies never pile up unseen.
struct PastePlace {
    WINDOW* into = nullptr;
    int dx = 0, dy = 0;
};
PastePlace landing_place_paste(WINDOW* target, const char* text, const int* origin);

// Scrolls the preview so that the selected windows are in view (their
// top-left corner first when they cannot all be).
void landing_show_selection();
