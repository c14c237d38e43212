#pragma once
// Helpers shared by the toolkit core's source files (not a public header).

#include "toolkit/window.h"

struct FONTDATA;

// Sibling-list surgery the intrusive list does not offer.
void tk_link_front(WINDOW* parent, WINDOW* child);
void tk_link_after(WINDOW* anchor, WINDOW* child);
void tk_link_before(WINDOW* anchor, WINDOW* child);

// Holds a rectangle's size within a layout's minimum and maximum.
void tk_clamp_size(WindowRect& r, const LayoutRect& l);

// The FONTDATA of a window's font record (null when none or unserved).
const FONTDATA* tk_font_data(ResourceRecord* font);

// Procedures with the own-else-class rule.
WindowProc tk_proc_of(const WINDOW* window);
WindowPaint tk_paint_of(const WINDOW* window);

// Removes and frees a window's timer (marks the timer list changed).
bool tk_timer_remove(WINDOW* window);

// Moves every pointer record of a dying window to its parent's list (or the
// list of pointers over no window), releasing captures.
void tk_pointers_to_parent(WINDOW* window);

// Clears every global reference to a window (focus, hover, modal, tooltip...).
void tk_forget_window(WINDOW* window);

// Origin of one window from its parent (no recursion).
void tk_origin_from_parent(WINDOW* window);

// The top-level window above a window (the window itself when top-level);
// null for the root or a detached window.
WINDOW* tk_top_level(WINDOW* window);

// The text a HINT window was given (before wrapping); empty for others.
const string* tk_hint_source(WINDOW* hint);

// Registers HINT and BKG (window_system_start).
void tk_register_builtin_classes();
