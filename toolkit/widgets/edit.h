#pragma once
// EDIT: the text field. Single-line with proportional text, or multi-line on
// a fixed character grid (one cell per byte, tab stops every four cells) with
// scroll bars and coloured runs. Caret and selection, keyboard and pointer
// editing, the clipboard, overwrite mode and a maximum length. The parent
// hears of focus (NOTIFY_EDIT_FOCUS), caret moves (NOTIFY_EDIT_CARET), live
// changes with EDIT_NOTIFY_CHANGE (NOTIFY_EDIT_CHANGE, p3 = 0) and the end of
// editing (NOTIFY_EDIT_CHANGE with p3 = 1 then NOTIFY_OBJECT_CHANGED after a
// change, NOTIFY_COLOUR_DONE without one).
//
// Control+Z takes back what was typed since the field got the focus or last
// committed, and Control+Y or Control+Shift+Z puts it in again; with
// nothing of its own to take back or put in, the field passes those keys on
// (to its owner's Undo and Redo), as it passes every shortcut with a
// modifier other than Control alone. A text set that equals the shown one
// changes nothing, caret, selection and typing included, so that a parent
// refreshing its values in place leaves the field being edited as it is; a
// new text is the committed one, selected whole while the field holds the
// keyboard.
//
// EDIT shares the tag '_WED' with KEYREC: every operation checks the exact
// class and does nothing (0 / null) for any other window.

#include "foundation/list.h"
#include "toolkit/widgets/widgets.h"

// Style word: the low 24 bits are the caller's, the high bits state.
enum : uint32_t {
    EDIT_READ_ONLY = 0x1,
    EDIT_NOTIFY_CHANGE = 0x2,  // NOTIFY_EDIT_CHANGE (p3 = 0) after every change
    EDIT_MULTILINE = 0x4,
    // Single-line, for fields that edit as they go: Return ends the edit
    // (its notices as for a loss of the focus) with the text selected, and
    // Escape takes back what was typed since the last commit; the field
    // keeps the keyboard after either.
    EDIT_RETURN_KEEPS = 0x8,
    EDIT_STYLE_MASK = 0x00FFFFFF,
    EDIT_TAKEN_BACK = 0x08000000,   // `typed` holds what Control+Z took back
    EDIT_CARET_SHOWN = 0x10000000,  // blink phase
    EDIT_OVERWRITE = 0x20000000,
    EDIT_CHANGED = 0x40000000,  // typed into since the field got the focus or last committed
};

// The text buffer's size; the text holds at most one byte less: as much as
// the longest text a record keeps (a script body), so a field shows and
// edits every stored text whole.
constexpr int EDIT_TEXT_CAPACITY = 4096;
constexpr COLOR EDIT_FRAME_COLOUR = 0x808080;
constexpr COLOR EDIT_HIGHLIGHT_COLOUR = 0x41507F;
constexpr COLOR EDIT_DISABLED_TEXT = 0x282828;

struct EditRunList;
// A coloured run: from `start` up to the next run's start (text before the
// first run has colour 0). Runs are kept in the order they were added, which
// callers keep ascending.
struct EditRun : element<EditRunList, EditRun> {
    int32_t start = 0;
    COLOR colour = 0;
};
struct EditRunList : list<EditRunList, EditRun> {};

struct EDIT : CONTROLWINDOW {
    uint32_t style = 0;
    cstring<EDIT_TEXT_CAPACITY> value;
    int32_t max_length = EDIT_TEXT_CAPACITY;
    int32_t caret = 0;
    int32_t anchor = 0;
    int32_t box[4] = {0, 0, 0, 0};  // where the text was last drawn: x, y, width, height
    COLOR highlight = EDIT_HIGHLIGHT_COLOUR;
    COLOR frame_colour = EDIT_FRAME_COLOUR;
    EditRunList runs;
    // The text as it was when the field got the focus, last committed or was
    // set: what Escape and Control+Z give back while EDIT_CHANGED is set.
    dstring committed;
    dstring typed;
    ~EDIT() override;
};

// The scratch the clipboard text is read into (shared by every field).
extern char edit_paste_buffer[EDIT_TEXT_CAPACITY];

WindowClass* edit_class();
// Registers "api/edit_corner" and the class (tag '_WED'); stays unregistered
// when the image is missing.
void edit_class_init();
// The EDIT or null.
EDIT* edit_of(WINDOW* window);

// Appends a run; the invalidation result, 0 when it cannot be allocated.
intptr_t edit_add_run(WINDOW* window, int start, COLOR colour);
void edit_clear_runs(WINDOW* window);
int edit_get_caret(WINDOW* window);
int edit_get_anchor(WINDOW* window);
// Replaces the selection with the text (also on a read-only field) and
// notifies as typing does.
void edit_insert_text(WINDOW* window, const char* text);
// Both clamped to 0..text length.
intptr_t edit_set_selection(WINDOW* window, int caret, int anchor);
// The keyboard in the field with the stem of its text selected (up to the
// last dot, the whole text without one), so that a name typed replaces a
// proposed one and an extension stays.
void edit_focus_selecting_stem(WINDOW* window);
// Every single-line field below the window takes EDIT_RETURN_KEEPS: for
// panels whose fields edit as they go, where Return has nothing to confirm.
void edit_keep_keyboard_on_return(WINDOW* parent);
// 0 restores the default.
void edit_set_colour(WINDOW* window, COLOR colour);
void edit_set_highlight_colour(WINDOW* window, COLOR colour);
// Text = the number ("%d"), as window_set_text sets it.
int edit_set_number(WINDOW* window, int value);
// 1..EDIT_TEXT_CAPACITY: typing and pasting stop at it (a paste inserts
// what fits, a key that does not fit is refused); the present text is not
// cut, so a longer text shown in the field is kept unless it is edited. The
// window or null.
WINDOW* edit_set_max_length(WINDOW* window, int length);
// Replaces the low 24 style bits.
intptr_t edit_set_style(WINDOW* window, uint32_t style);

// The caret index under a window-relative point (scroll position and the
// text box origin taken into account).
int edit_index_at(WINDOW* window, int x, int y);

intptr_t edit_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void edit_paint(WINDOW* window, int width, int height);
