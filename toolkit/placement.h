// Where a top-level window (a dialog, a message box, a program's own window)
// opens: wholly inside the work area of a monitor, centred on the window it
// belongs to unless it remembers a place that is still on screen.
#pragma once

#include "toolkit/window.h"

// The rectangle for a window of `width` x `height` (toolkit units). `owner`
// is the rectangle to centre on (null: the work area itself); `remembered` a
// place kept from an earlier opening (null: none), taken when it lies wholly
// inside `work`. The result is never larger than `work` and lies inside it.
WindowRect placement_rect(int width, int height, const WindowRect* owner, const WindowRect* remembered,
                          const WindowRect& work);

// The work area, in toolkit units, of the monitor nearest to `near`.
WindowRect placement_work_area(const WindowRect& near);

// The top-level window a new top-level window belongs to: the one holding the
// keyboard focus, else the first shown one; never `window` itself; null when
// there is none.
WINDOW* placement_owner(WINDOW* window);

// Moves (and, when it does not fit, shrinks) the top-level `window` to its
// place as above. 1 when done, 0 for a window that is not a live top level.
int window_place_on_screen(WINDOW* window, const WindowRect* remembered = nullptr);
