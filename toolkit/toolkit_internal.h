#pragma once
// Helpers shared by the toolkit core's source files (not a public header).

#include <cstdint>

#include "toolkit/window.h"

struct FONTDATA;

// Sibling-list surgery the intrusive list does not offer.
void tk_link_front(WINDOW* parent, WINDOW* child);
void tk_link_after(WINDOW* anchor, WINDOW* child);
void tk_link_before(WINDOW* anchor, WINDOW* child);

// A 64-bit sum cut to the 32-bit range (origins of windows placed far out
// stay at the edge instead of wrapping round).
inline int32_t tk_saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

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

// A window's next serial (window_create).
uint32_t tk_next_serial();

// Where the keyboard was: the focus and each window above it below the root,
// by serial, id and class, so that it is found again after the focus went
// into a box, and after a rebuild replaced it.
struct FocusNote {
    struct Level {
        const WINDOW* window;
        uint32_t serial;
        uint32_t id;
        const WINDOW* klass;
    };
    static constexpr int kDepth = 32;
    Level levels[kDepth];
    int count = 0;  // levels[0] is the focus; 0: none
};
// `window` takes the keyboard: noted, so that a box that takes it next knows
// where to give it back.
void tk_focus_taken(WINDOW* window);
// The latest window to hold the keyboard outside `box` (the focus now when it
// is outside): where the box gives it back.
FocusNote tk_focus_before(const WINDOW* box);
// The end of a modal loop on `box` (its serial, the box may be gone): when
// the box or nothing holds the keyboard, it goes back as noted.
void tk_focus_back(uint32_t box_serial, const FocusNote& note);

// Clears every global reference to a window (focus, hover, modal, tooltip...).
void tk_forget_window(WINDOW* window);

// The keyboard never stays on a window the user cannot reach: a focus that
// is hidden (itself or a parent below its top-level window) or disabled goes
// to the nearest parent that shows and takes input, and a destroyed focus's
// heir takes it. Run before keys are dispatched and at every frame, so that a
// window hidden and shown again within one change keeps the keyboard.
void tk_settle_focus();

// A primary press on `pressed` while an edit field holds the keyboard: a
// window that is neither the field nor inside it takes the keyboard before
// the press is delivered (the field commits, as at any focus change, while
// what it edits is still the selection).
void tk_focus_for_press(WINDOW* pressed);

// Origin of one window from its parent (no recursion).
void tk_origin_from_parent(WINDOW* window);

// The top-level window above a window (the window itself when top-level);
// null for the root or a detached window.
WINDOW* tk_top_level(WINDOW* window);

// The text a HINT window was given (before wrapping); empty for others.
const string* tk_hint_source(WINDOW* hint);

// Registers HINT and BKG (window_system_start).
void tk_register_builtin_classes();

// Sibling indexes (sibling_index.cpp). Every change to a child list or an id
// calls tk_children_changed, except that a window created at the end of its
// parent needs no call; every change to a position, size or absolute origin
// calls tk_geometry_changed.
void tk_children_changed();
// The count of those changes. Every destroy is one, so a window that was live
// is live still while the count stands.
uint64_t tk_children_epoch();
void tk_geometry_changed();
void tk_sibling_indexes_clear();
// Off: every question walks the child list, and backgrounds are cut with
// the plain subtraction (what the indexes must match; for tests). The
// indexes are kept meanwhile, and used again when switched back on.
void tk_sibling_indexes_set_enabled(bool on);
bool tk_sibling_indexes_enabled();

// A visit returns false to end the walk.
using SiblingVisit = bool (*)(WINDOW* sibling, void* user);
// Visits, in child order, the later siblings of a window that may overlap an
// area in root coordinates (at least every one that does; the visit checks).
// The visit must neither change the tree nor ask again. False when a visit
// ended the walk.
bool tk_later_siblings_overlapping(WINDOW* window, const WindowRect& area, SiblingVisit visit, void* user);
// Visits, in child order, the children that may have an id (at least every
// one that has; the visit checks). False when a visit ended the walk.
bool tk_children_with_id(WINDOW* parent, uint32_t id, SiblingVisit visit, void* user);
// Texts: within a layout read (between a hold on and its release) a window
// answers another text only after window_set_text, which calls
// tk_texts_changed; outside one a class may change what it answers on its own
// (what is typed into an edit field), so the text index is kept only while
// held, and dropped at the release.
void tk_texts_changed();
void tk_text_index_hold(bool on);
// Visits, in child order, the children that answered `text` (`n` characters,
// no NUL; compared as window_find_child compares) when they were last asked:
// 1 when every candidate was visited, 0 when a visit ended the walk, -1 when
// no index answers (none held, few children, indexes off, or a child's
// answer changed the tree or a text): the caller walks the children itself.
int tk_children_with_text(WINDOW* parent, const char* text, int32_t n, SiblingVisit visit, void* user);

// What is left of `r` once `cut` (which overlaps it) is taken out: up to four
// pieces, the band above, the parts left and right of the cut, the band below.
int tk_rect_pieces_outside(const WindowRect& r, const WindowRect& cut, WindowRect pieces[4]);

// Cuts many rectangles out of one list (rect_cutter.cpp): start() takes the
// list, then each cut() leaves it exactly as dirty_rects_subtract would,
// looking only at the entries near the cut. Not re-entrant; the list must
// not be changed by others between start() and the last cut().
class RectCutter {
public:
    RectCutter();
    ~RectCutter();
    RectCutter(const RectCutter&) = delete;
    RectCutter& operator=(const RectCutter&) = delete;
    void start(WindowRect* list, int count, int capacity);
    int cut(const WindowRect& cut);  // the new count
    int count() const { return count_; }

private:
    struct Grid;
    Grid* grid_;
    WindowRect* list_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};
