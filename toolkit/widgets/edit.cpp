// EDIT: the text field (single-line proportional, multi-line on a grid).

#include "toolkit/widgets/edit.h"

#include <cstring>

#include "foundation/error.h"
#include "foundation/key_state.h"
#include "foundation/os/settings_dialogs.h"
#include "platform/font/font.h"
#include "platform/shell/keycode.h"
#include "toolkit/widgets/scrollbar.h"

// Runs an editable text field as a window class: edit_proc receives the messages and hands them to
// the key, character, pointer and focus handlers, and edit_paint draws the result. The state is a
// byte string with two indexes into it, caret and anchor, and the bytes between them are the
// selection. Typing, pasting and edit_insert_text meet in replace_selection, which keeps the
// length limit. The parent hears of changes through notices, live while typing and again on a
// commit. A notice may destroy the field, so code that touches it afterwards asks an Alive guard
// first. Painting a single line stores its position, from which edit_index_at turns a point into
// an index.
char edit_paste_buffer[EDIT_TEXT_CAPACITY];

namespace {

ResourceRecord* g_corner = nullptr;  // "api/edit_corner"

WidgetClassRegistration g_registration("EDIT", edit_class_init);

// The text never grows past the buffer's room.
constexpr int kMaxText = EDIT_TEXT_CAPACITY - 1;

// Whether a field outlived a notification. A handler may destroy the field,
// and the next window made can take its address, so a live-block check could
// mistake a new field for it; the destructor clears every guard on it.
class Alive {
public:
    // Guards form a stack threaded through local variables, newest on top. The destructor pops by
    // setting top_ to its own next_, which is right only when guards die in reverse order of
    // creation, so keep them as locals and never on the heap or in a container.
    explicit Alive(EDIT* e) : e_(e), next_(top_) { top_ = this; }
    ~Alive() { top_ = next_; }
    Alive(const Alive&) = delete;
    Alive& operator=(const Alive&) = delete;
    EDIT* get() const { return e_; }
    // The walk does not stop at the first match, because nested calls can hold several guards on
    // one field: on_char has one while replace_selection has another, and both must read null
    // afterwards.
    static void forget(const EDIT* e) {
        for (Alive* a = top_; a; a = a->next_)
            if (a->e_ == e)
                a->e_ = nullptr;
    }

private:
    EDIT* e_;
    Alive* next_;
    static thread_local Alive* top_;
};

// One list per thread, so a guard needs no lock, but a field has to be destroyed on the thread
// that guards it for forget to find the guard.
thread_local Alive* Alive::top_ = nullptr;

EditRun* run_alloc() { return mem_new<EditRun>(0); }

void run_free(EditRun* run) { mem_delete(run, 0); }

// The runs belong to the field. Each is unlinked before it is freed because the loop reads the
// list head again, and a freed run left there would be used once more.
void free_runs(EDIT* e) {
    while (EditRun* r = e->runs.first) {
        r->unlink();
        run_free(r);
    }
}

// The order matters: the window's members go while the object is whole, then the destructor frees
// the runs and clears the guards, and the memory itself goes last. The destructor is called by
// hand because window_free is given the block after the C++ object in it has ended.
void edit_destroy(WINDOW* window) {
    if (!window_is_live(window))
        return;
    EDIT* e = static_cast<EDIT*>(window);
    window_free_members(window);
    e->~EDIT();
    window_free(e);
}

bool held(int key) { return key_is_down(key) != 0; }

// ---- text helpers ---------------------------------------------------------

bool is_word(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' || c == '_' ||
           c == 0xF6;
}
bool is_punct(uint8_t c) { return !is_word(c) && c != ' '; }

const uint8_t* bytes(const EDIT* e) { return reinterpret_cast<const uint8_t*>(e->value.c_str()); }

// The next word start after an index.
int word_end(const EDIT* e, int i) {
    const uint8_t* t = bytes(e);
    int n = e->value.length;
    if (i < 0)
        i = 0;
    if (i < n && is_word(t[i])) {
        while (i < n && is_word(t[i]))
            i++;
    } else {
        while (i < n && !is_word(t[i]))
            i++;
    }
    while (i < n && t[i] == ' ')
        i++;
    return i;
}

// The start of the word before an index.
int word_start(const EDIT* e, int i) {
    const uint8_t* t = bytes(e);
    if (i > e->value.length)
        i = e->value.length;
    while (i > 0 && t[i - 1] == ' ')
        i--;
    if (i > 0 && is_word(t[i - 1])) {
        while (i > 0 && is_word(t[i - 1]))
            i--;
    } else if (i > 0 && is_punct(t[i - 1])) {
        while (i > 0 && is_punct(t[i - 1]))
            i--;
    }
    return i;
}

// Gives the index just after the previous newline, or 0 on the first line. The index is not
// checked against the length, so callers pass one already inside the text.
int line_start(const EDIT* e, int i) {
    const char* t = e->value.c_str();
    while (i > 0 && t[i - 1] != '\n')
        i--;
    return i;
}

// Stops on the newline itself, or at the length on the last line, so the result never includes the
// line break.
int line_end(const EDIT* e, int i) {
    const char* t = e->value.c_str();
    int n = e->value.length;
    while (i < n && t[i] != '\n')
        i++;
    return i;
}

int clamp_index(const EDIT* e, int i) { return i < 0 ? 0 : i > e->value.length ? e->value.length : i; }

// The caret may lie on either side of the anchor, as after dragging to the left. Code that works
// on the selection takes the pair sel_min and sel_max, with the upper end exclusive.
int sel_min(const EDIT* e) { return e->caret < e->anchor ? e->caret : e->anchor; }
int sel_max(const EDIT* e) { return e->caret < e->anchor ? e->anchor : e->caret; }

// ---- grid metrics (multi-line) --------------------------------------------

struct Grid {
    int cw = 1;  // cell width: the space's width + 1
    int lh = 1;  // line height
};

// Both sizes stay at least 1, also without a font, because next_tab divides by a multiple of the
// cell width and grid_index_at divides by the line height.
Grid grid_of(WINDOW* w) {
    Grid g;
    const FONTDATA* f = widget_font(w);
    if (f) {
        g.cw = font_char_width(f, ' ') + 1;
        g.lh = font_line_height(f);
    }
    if (g.lh < 1)
        g.lh = 1;
    if (g.cw < 1)
        g.cw = 1;
    return g;
}

// Tab stops lie four cells apart, and the result is always past x. With a cell width of 8, x = 0
// and x = 31 both go to 32, and x = 32 goes to 64.
int next_tab(const Grid& g, int x) {
    int stop = 4 * g.cw;
    return (x / stop + 1) * stop;
}

// The cell (x, row) of an index on the grid.
void grid_cell(const EDIT* e, const Grid& g, int index, int* cx, int* row) {
    const uint8_t* t = bytes(e);
    int x = 0, r = 0;
    for (int i = 0; i < index && i < e->value.length; i++) {
        if (t[i] == '\n') {
            r++;
            x = 0;
        } else if (t[i] == 9) {
            x = next_tab(g, x);
        } else {
            x += g.cw;
        }
    }
    *cx = x;
    *row = r;
}

// The inverse of grid_cell: px and py are relative to the first cell, with margins and scrolling
// already taken into account by the caller. A row below the last line gives the end of the text,
// and a point right of a line gives the end of that line.
int grid_index_at(const EDIT* e, const Grid& g, int px, int py) {
    if (py <= 0)
        return 0;
    const uint8_t* t = bytes(e);
    int n = e->value.length;
    int row = py / g.lh;
    int i = 0;
    for (int r = 0; r < row; r++) {
        while (i < n && t[i] != '\n')
            i++;
        if (i >= n)
            return n;
        i++;  // past the newline
    }
    if (px <= 0)
        return i;
    int x = 0;
    while (i < n && t[i] != '\n') {
        if (t[i] == 9) {
            int end = next_tab(g, x);
            // A tab splits two cells before its end, the middle of a full tab. With a cell width
            // of 8 and a tab from 0 to 32, px = 15 lands before it and px = 16 after it.
            if (end - 2 * g.cw > px)
                return i;
            x = end;
        } else {
            // A cell splits at its middle, so a click goes to the nearer edge of the glyph: with a
            // width of 8, px = 3 gives the index before the first byte and px = 4 the one after.
            if (x + g.cw / 2 > px)
                return i;
            x += g.cw;
        }
        i++;
    }
    return i;
}

// ---- common steps ----------------------------------------------------------

intptr_t as_word(const void* p) { return reinterpret_cast<intptr_t>(p); }

void notify_caret(EDIT* e) { widget_notify(e, NOTIFY_EDIT_CARET, e->caret, 0); }

// Sent only with EDIT_NOTIFY_CHANGE set. The last argument is 0 for a change still being typed,
// while a commit sends the same notice with 1 whatever the style. The pointer leads to the field's
// own value, not to a copy.
void notify_live_change(EDIT* e) {
    if (e->style & EDIT_NOTIFY_CHANGE)
        widget_notify(e, NOTIFY_EDIT_CHANGE, as_word(static_cast<string*>(&e->value)), 0);
}

// Sets the bit that MSG_FOCUS_TICK toggles and restarts the tick, so the caret does not blink out
// just as it is moved.
void show_caret(EDIT* e) {
    e->style |= EDIT_CARET_SHOWN;
    window_reset_focus_tick();
}

void scroll_to_caret(EDIT* e) {
    if (!(e->style & EDIT_MULTILINE))
        return;
    Grid g = grid_of(e);
    int cx, row;
    grid_cell(e, g, e->caret, &cx, &row);
    int cy = row * g.lh;
    int sx = e->scroll_x, sy = e->scroll_y;
    int W = e->rect.width, H = e->rect.height;
    int nx = sx, ny = sy;
    // Positions on screen are the grid position plus the margins (6, 4) less the scroll position.
    // With a width of 100, no scrolling and the caret at cx = 120, 126 lies past 94, so nx becomes
    // 32 and the caret lands at 94, six pixels from the edge.
    if (cx + 6 < sx + 6)
        nx = cx + 6;
    else if (cx + 6 > sx + W - 6)
        nx = cx + 12 - W;
    if (cy + 4 < sy + 4)
        ny = cy + 4;
    else if (cy + 4 > sy + H - 4 - g.lh)
        ny = cy + 8 + g.lh - H;
    if (nx != sx || ny != sy)
        window_set_scroll_pos(e, nx, ny);
}

// Typing since the last commit: what Control+Z took back before is gone.
void mark_changed(EDIT* e) { e->style = (e->style | EDIT_CHANGED) & ~EDIT_TAKEN_BACK; }

// The shown text is the committed one now (the focus gained, a commit, a
// text set): nothing typed to take back or put in.
void mark_committed(EDIT* e) {
    e->committed.assign(e->value);
    e->style &= ~(EDIT_CHANGED | EDIT_TAKEN_BACK);
}

// Deletes the selection; true when something went.
bool delete_selection(EDIT* e) {
    if (e->caret == e->anchor)
        return false;
    // Both ends are read before the text shrinks, and caret and anchor then meet at the lower one.
    // In "hello" with anchor 1 and caret 4, erasing 3 bytes leaves "ho" with both at 1.
    int a = sel_min(e), b = sel_max(e);
    e->value.erase(a, b - a);
    mark_changed(e);
    e->caret = e->anchor = a;
    return true;
}

// What the field takes in place of the selection: its room (the maximum
// length, never past the buffer) less the text that stays.
int room_for_selection(const EDIT* e) {
    // With a maximum of 10, a text of 10 and 3 bytes selected, the room is 10 - (10 - 3) = 3. The
    // result can be negative: a text set from outside is not cut to max_length, and neither is the
    // present one when the maximum is lowered. Callers therefore test for <= 0.
    int most = e->max_length < kMaxText ? e->max_length : kMaxText;
    return most - (e->value.length - (sel_max(e) - sel_min(e)));
}

// Replaces the selection with `n` bytes, cut to the room left, and notifies.
// A field without room for any of them is left as it is, selection and caret
// included, and tells nobody: the text visibly stops at its room rather than
// being cut later where it is stored. Answers false when the field died
// meanwhile.
bool replace_selection(EDIT* e, const char* text, int n) {
    int room = room_for_selection(e);
    if (n > 0 && room <= 0)
        return true;
    if (n > room)
        n = room;
    delete_selection(e);
    if (n > 0) {
        e->value.insert(e->caret, text, n);
        mark_changed(e);
        e->caret += n;
        e->anchor = e->caret;
    }
    // The text, caret and anchor are complete before the first notice, so a handler that reads the
    // field or changes it again finds a consistent state.
    Alive w(e);
    notify_live_change(e);
    if (!w.get())
        return false;
    notify_caret(e);
    return w.get() != nullptr;
}

void to_clipboard(EDIT* e) {
    int a = sel_min(e), b = sel_max(e);
    clipboard_set_text(e->value.c_str() + a, b - a);
}

// Caret moves by key: caret = to, anchor follows unless Shift is held.
intptr_t move_caret(EDIT* e, int to) {
    // Clamping here lets the key handlers pass caret - 1 at the start or caret + 1 at the end
    // without a test of their own.
    e->caret = clamp_index(e, to);
    if (!held(KEY_SHIFT))
        e->anchor = e->caret;
    e->style |= EDIT_CARET_SHOWN;
    window_invalidate(e);
    Alive w(e);
    notify_caret(e);
    if (!w.get())
        return 1;
    window_reset_focus_tick();
    scroll_to_caret(e);
    return 1;
}

// Back and Delete. `back` chooses the direction.
intptr_t delete_key(EDIT* e, bool back) {
    if (e->style & EDIT_READ_ONLY)
        return 1;
    bool control = held(KEY_CONTROL);
    int n = e->value.length;
    // Without a selection the key makes one of a single byte, and delete_selection does the rest.
    // At the start of the text for Back, or at its end for Delete, the selection stays empty and
    // nothing goes.
    if (e->caret == e->anchor) {
        if (back && e->caret > 0)
            e->anchor = e->caret - 1;
        else if (!back && e->anchor < n)
            e->caret = e->caret + 1;
    }
    bool changed = delete_selection(e);
    // Control removes the rest of the word after the first deletion. In "foo bar" with the caret
    // at 7, Back first takes the "r", then word_start gives 4 and "ba" goes too, leaving "foo ".
    // The indexes must be worked out after the first step, since the text has changed by then.
    if (control) {
        int from = back ? word_start(e, e->caret) : e->caret;
        int to = back ? e->caret : word_end(e, e->caret);
        if (to > from) {
            e->caret = to;
            e->anchor = from;
            changed = delete_selection(e) || changed;
        }
    }
    show_caret(e);
    window_invalidate(e);
    Alive w(e);
    // Nothing deleted (Back at the start, Delete at the end) is no change.
    if (changed) {
        notify_live_change(e);
        if (!w.get())
            return 1;
    }
    if (back) {
        notify_caret(e);
        if (!w.get())
            return 1;
    }
    scroll_to_caret(e);
    return 1;
}

void select_whole(EDIT* e) {
    e->anchor = 0;
    e->caret = e->value.length;
    show_caret(e);
    window_invalidate(e);
}

// The end of an edit without a loss of the focus: the same notices, the
// text selected for the next one.
intptr_t commit_in_place(EDIT* e) {
    Alive w(e);
    select_whole(e);
    if (!(e->style & EDIT_CHANGED))
        return 1;
    // Clears EDIT_CHANGED before the notices go out, so a handler that moves the focus away does
    // not cause a second commit from on_focus.
    mark_committed(e);
    widget_notify(e, NOTIFY_EDIT_CHANGE, as_word(static_cast<string*>(&e->value)), 1);
    if (w.get())
        widget_notify(e, NOTIFY_OBJECT_CHANGED, 0, 0);
    return 1;
}

// Swaps the shown text for `text`, selected whole, as typing it would tell
// the parent.
intptr_t show_instead(EDIT* e, const string& text) {
    // `text` refers to the field's own committed or typed string. It is copied before any notice,
    // as a handler could change that string or destroy the field.
    e->value.assign(text);
    select_whole(e);
    Alive w(e);
    notify_live_change(e);
    if (w.get())
        notify_caret(e);
    if (w.get())
        scroll_to_caret(e);
    return 1;
}

// Control+Z: what was typed since the last commit goes, kept for
// Control+Y; the text is the committed one again.
intptr_t take_back(EDIT* e) {
    // The typing has to be saved before show_instead overwrites the value. With "10" committed and
    // "125" typed, Control+Z shows "10" and keeps "125". EDIT_CHANGED goes off with it, so leaving
    // the field now commits nothing.
    e->typed.assign(e->value);
    e->style = (e->style & ~EDIT_CHANGED) | EDIT_TAKEN_BACK;
    return show_instead(e, e->committed);
}

// Control+Y and Control+Shift+Z after Control+Z: the typing again.
intptr_t put_back(EDIT* e) {
    // The text differs from the committed one again, so EDIT_CHANGED returns and leaving the field
    // commits it. EDIT_CHANGED and EDIT_TAKEN_BACK take turns here and in take_back: setting one
    // clears the other.
    e->style = (e->style | EDIT_CHANGED) & ~EDIT_TAKEN_BACK;
    return show_instead(e, e->typed);
}

// Undo and Redo keys: the field's own typing first; with none, the owner's
// (the key goes on, and what was taken back stays taken back).
intptr_t undo_key(EDIT* e, bool redo) {
    // With typing pending there is nothing to redo, yet the key is swallowed, so the owner does
    // not redo something of its own in the middle of an edit.
    if (e->style & EDIT_CHANGED)
        return redo ? 1 : take_back(e);
    if (redo && (e->style & EDIT_TAKEN_BACK))
        return put_back(e);
    // From here on Redo belongs to the owner too: without this, a later Control+Y would bring back
    // the field's old typing in place of what the owner has just undone.
    e->style &= ~EDIT_TAKEN_BACK;
    return 0;
}

// Escape in a field that edits as it goes: the text as last committed,
// selected, and the keyboard stays.
intptr_t escape_in_place(EDIT* e) {
    Alive w(e);
    // Ends a drag before the text is swapped, since a later move would shift the caret and spoil
    // the whole selection. Releasing the pointers can reach other code, hence the guard test that
    // follows.
    if (window_has_capture(e))
        window_release_pointers(e);
    if (!w.get())
        return 1;
    if (!(e->style & EDIT_CHANGED)) {
        select_whole(e);
        return 1;
    }
    // Unlike take_back this neither saves the typing nor sets EDIT_TAKEN_BACK, so Redo does not
    // bring the abandoned text back.
    e->style &= ~EDIT_CHANGED;
    return show_instead(e, e->committed);
}

intptr_t key_down(EDIT* e, int key) {
    bool multi = (e->style & EDIT_MULTILINE) != 0;
    bool read_only = (e->style & EDIT_READ_ONLY) != 0;
    bool control = held(KEY_CONTROL);
    // Control with Shift or Alt besides is the owner's shortcut (Control+
    // Shift+X), except Control+Shift+Z, the second Redo key.
    bool control_only = control && !held(KEY_SHIFT) && !held(KEY_ALT);
    int n = e->value.length;
    switch (key) {
        case KEY_RETURN:
            if (multi) {
                // Sends the newline as a character message, so it passes the same tests for
                // read-only and room in on_char as a typed letter does.
                window_send_message(e, MSG_CHAR, 10);
                return 1;
            }
            if (e->style & EDIT_RETURN_KEEPS)
                return commit_in_place(e);
            // The commit comes from the focus leaving: on_focus sends the change notices. The
            // field may be gone when the call returns, so nothing of it is touched afterwards.
            window_set_focus(window_get_parent(e), 0);
            return 0;
        case 14:
            if (multi) {
                window_set_focus(window_get_parent(e), 0);
                return 1;
            }
            return 0;
        case KEY_TAB:
            if (multi) {
                window_send_message(e, MSG_CHAR, 9);
                return 1;
            }
            return 0;
        case KEY_ESCAPE: {
            if ((e->style & EDIT_RETURN_KEEPS) && !multi)
                return escape_in_place(e);
            // Here Escape keeps the typing: dropping the focus runs on_focus, which commits a
            // changed text. Its notices may destroy the field, so the guard is asked before the
            // capture is looked at.
            Alive w(e);
            e->anchor = e->caret;
            show_caret(e);
            window_set_focus(nullptr, 0);
            if (!w.get())
                return 1;
            window_invalidate(e);
            if (window_has_capture(e)) {
                window_release_pointers(e);
                return 1;
            }
            return 0;
        }
        case KEY_BACK: return delete_key(e, true);
        case KEY_DELETE: return delete_key(e, false);
        case KEY_INSERT:
            if (read_only)
                return 1;
            // Insert toggles between inserting and overwriting. The state shows in the caret,
            // which the painters draw as wide as a character while overwriting.
            e->style ^= EDIT_OVERWRITE;
            show_caret(e);
            window_invalidate(e);
            return 1;
        case KEY_BEGIN: return move_caret(e, 0);
        case KEY_END: return move_caret(e, n);
        case KEY_LEFT: return move_caret(e, control ? word_start(e, e->caret) : e->caret - 1);
        case KEY_RIGHT: return move_caret(e, control ? word_end(e, e->caret) : e->caret + 1);
        case KEY_UP: {
            int ls = line_start(e, e->caret);
            if (!multi || ls == 0)
                return move_caret(e, 0);
            // The column is a count of bytes, so a tab counts as one, and a shorter line above
            // stops the caret at its end. In "ab\ncdef" with the caret at 7, ls is 3 and the
            // column 4, the line above has 3 - 1 - 0 = 2 bytes, and the caret goes to 2.
            int column = e->caret - ls;
            int prev = line_start(e, ls - 1);
            int len = ls - 1 - prev;
            return move_caret(e, prev + (column < len ? column : len));
        }
        case KEY_DOWN: {
            int le = line_end(e, e->caret);
            if (!multi || le >= n)
                return move_caret(e, n);
            // In "cdef\nab" with the caret at 4, the column is 4 and the next line starts at 5
            // with 2 bytes, so the caret goes to 7. The test above has made sure that le is a
            // newline, which makes le + 1 a valid index.
            int column = e->caret - line_start(e, e->caret);
            int next = le + 1;
            int len = line_end(e, next) - next;
            return move_caret(e, next + (column < len ? column : len));
        }
        default: break;
    }
    // Stands before the control_only block because Shift is allowed here, where it turns Z into
    // Redo. A result of 0 from undo_key passes the key on to the owner.
    if (control && !held(KEY_ALT) && (key == 'Z' || key == 'Y'))
        return undo_key(e, key == 'Y' || held(KEY_SHIFT));
    if (control_only) {
        switch (key) {
            case 'A': {
                e->anchor = 0;
                e->caret = n;
                window_invalidate(e);
                notify_caret(e);
                return 1;
            }
            case 'C': to_clipboard(e); return 1;
            case 'V': {
                if (read_only)
                    return 1;
                // The buffer is shared by all fields. Its bytes go into the value before
                // replace_selection sends a notice, so a handler that pastes elsewhere does no
                // harm to this paste.
                int got = clipboard_get_text(edit_paste_buffer, EDIT_TEXT_CAPACITY);
                Alive w(e);
                if (!replace_selection(e, edit_paste_buffer, got))
                    return 1;
                window_invalidate(e);
                scroll_to_caret(e);
                return 1;
            }
            case 'X': {
                // Copying comes before the read-only test, so Control+X in a read-only field still
                // copies and just removes nothing.
                to_clipboard(e);
                if (read_only)
                    return 1;
                if (delete_selection(e)) {
                    window_invalidate(e);
                    notify_live_change(e);
                }
                return 1;
            }
            default: break;
        }
    }
    // A key that will arrive again as MSG_CHAR is claimed here, so the owner does not take a plain
    // letter for a shortcut. With Control held or in a read-only field it is passed on, since
    // on_char would refuse it.
    if (key >= 32 && key <= 255)
        return control || read_only ? 0 : 1;
    return 0;
}

intptr_t on_char(EDIT* e, int ch) {
    bool multi = (e->style & EDIT_MULTILINE) != 0;
    if ((e->style & EDIT_READ_ONLY) || held(KEY_CONTROL))
        return 0;
    // Below 32 only newline and tab get through, and only in a multi-line field; key_down sends
    // exactly these two for Return and Tab.
    if (ch < 32 && !(multi && (ch == 10 || ch == 9)))
        return 0;
    if (ch > 255)
        return 0;
    // Overwriting takes the byte after the caret, but only once the key is
    // sure to fit: a refused key leaves caret and selection as they were.
    const int caret = e->caret;
    // Selecting the next byte lets replace_selection swap it, and also makes room in a full field:
    // with 3 of 3 bytes used, the room goes from 0 to 1. In "abc" with the caret at 1, typing X
    // gives "aXc" and the caret at 2. At the end of the text the character is simply inserted.
    if ((e->style & EDIT_OVERWRITE) && e->caret == e->anchor && e->anchor < e->value.length &&
        e->anchor < e->max_length)
        e->caret = e->caret + 1;
    // The room can be missing even after the step above, when the text is longer than the maximum.
    // The old caret is then put back, so no selection is left behind.
    if (room_for_selection(e) <= 0) {
        e->caret = caret;
        return 1;
    }
    char c = char(ch);
    Alive w(e);
    if (!replace_selection(e, &c, 1))
        return 1;
    show_caret(e);
    window_invalidate(e);
    scroll_to_caret(e);
    return 1;
}

// ---- pointer ----------------------------------------------------------------

intptr_t on_pointer(EDIT* e, int message, PointerRecord* p, int x, int y) {
    Alive w(e);
    switch (message) {
        case MSG_POINTER_DOWN: {
            e->caret = edit_index_at(e, x, y);
            if (!held(KEY_SHIFT))
                e->anchor = e->caret;
            show_caret(e);
            pointer_capture(p, e);
            if (!w.get())
                return 1;
            window_invalidate(e);
            notify_caret(e);
            // The cause 1 keeps on_focus from selecting the whole text, which would undo the caret
            // position just clicked. The focus comes last because its notices can end the field.
            if (w.get())
                window_set_focus(e, 1);
            return 1;
        }
        case MSG_POINTER_DOUBLE: {
            int i = edit_index_at(e, x, y);
            const uint8_t* t = bytes(e);
            // A point on the first letter of a word selects that word, not
            // the one before it.
            int a = i;
            if (i < e->value.length && is_word(t[i])) {
                while (a > 0 && is_word(t[a - 1]))
                    a--;
            } else {
                a = word_start(e, i);
            }
            // word_end also crosses the spaces behind the word, so they are taken off again. In
            // "foo bar" a double click on index 1 gives a = 0 and c = 4, trimmed to 3, which
            // selects "foo".
            int c = word_end(e, i);
            while (c > a && t[c - 1] == ' ')
                c--;
            e->anchor = a;
            e->caret = c;
            show_caret(e);
            pointer_capture(p, e);
            if (!w.get())
                return 1;
            window_invalidate(e);
            notify_caret(e);
            return 1;
        }
        case MSG_POINTER_DOWN_QUICK: {
            int i = edit_index_at(e, x, y);
            int ls = line_start(e, i), le = line_end(e, i);
            e->anchor = ls;
            // Takes the newline along with the line, so deleting the selection removes the line
            // entirely. In "ab\ncd" a point on the first line selects 0 to 3. The last line has no
            // newline and ends at the length.
            e->caret = le < e->value.length ? le + 1 : le;
            e->style |= EDIT_CARET_SHOWN;
            window_invalidate(e);
            notify_caret(e);
            if (w.get())
                window_reset_focus_tick();
            return 1;
        }
        case MSG_POINTER_MOVE: {
            // Only a drag that began in this field counts. The anchor stays where the button went
            // down and the caret follows, which makes the selection; moves within the same index
            // send no notice.
            if (!pointer_is_captured(p) || pointer_get_window(p) != e)
                return 0;
            int i = edit_index_at(e, x, y);
            if (i != e->caret) {
                e->caret = i;
                e->style |= EDIT_CARET_SHOWN;
                window_invalidate(e);
                notify_caret(e);
                if (!w.get())
                    return 1;
                window_reset_focus_tick();
                scroll_to_caret(e);
            }
            return 1;
        }
        case MSG_POINTER_UP:
            if (pointer_is_captured(p) && pointer_get_window(p) == e) {
                pointer_release(p);
                return 1;
            }
            return 0;
        case MSG_POINTER_ENTER: pointer_set_cursor(p, 1); return 1;
        default: return 0;
    }
}

intptr_t on_focus(EDIT* e, bool gained, int cause) {
    Alive w(e);
    if (gained) {
        // A cause of 0 selects the whole text, so that typing replaces it. Other causes leave
        // caret and anchor alone, as the pointer handler needs after placing them.
        if (cause == 0) {
            e->anchor = 0;
            e->caret = e->value.length;
        }
        show_caret(e);
        widget_notify(e, NOTIFY_EDIT_FOCUS, 0, 0);
        if (!w.get())
            return 0;
        // Comes after the notice, so the value as the handler left it is the one that Control+Z
        // and Escape return to.
        mark_committed(e);
        window_invalidate(e);
        return 0;
    }
    if (cause == 0)
        e->caret = e->anchor = 0;
    if (e->style & EDIT_CHANGED) {
        // Marks the commit before the notices, so a handler that moves the focus or sets the text
        // finds no typing pending. A field left without a change sends NOTIFY_COLOUR_DONE in place
        // of the two change notices.
        mark_committed(e);
        window_invalidate(e);
        widget_notify(e, NOTIFY_EDIT_CHANGE, as_word(static_cast<string*>(&e->value)), 1);
        if (w.get())
            widget_notify(e, NOTIFY_OBJECT_CHANGED, 0, 0);
    } else {
        widget_notify(e, NOTIFY_COLOUR_DONE, 0, 0);
        if (w.get())
            window_invalidate(e);
    }
    return 0;
}

// ---- painting ---------------------------------------------------------------

void invert(int x, int y, int w, int h) {
    if (g_renderer.invert_rect)
        g_renderer.invert_rect(x, y, w, h);
}

// Raises *height to the tallest piece measured so far, so the caller starts it at 0 and passes the
// same variable for each piece. An empty piece has width 0, but its height still counts.
int text_width(const FONTDATA* f, const char* text, int n, int* height) {
    TextRect r;
    font_text_extent(f, &r, text, n);
    if (height && r.h > *height)
        *height = r.h;
    return n > 0 ? r.w : 0;
}

// Measures the text in three pieces, before, inside and after the selection, so that the highlight
// and the caret land exactly between them. There is no scroll position for a single line: the x
// kept in box[0] plays that part from one paint to the next.
void paint_single(EDIT* e, const FONTDATA* f, int width, int height, COLOR colour, bool focused) {
    const char* t = e->value.c_str();
    int a = sel_min(e), b = sel_max(e), n = e->value.length;
    int th = 0;
    int pw = text_width(f, t, a, &th);
    int sw = text_width(f, t + a, b - a, &th);
    int xw = text_width(f, t + b, n - b, &th);
    if (th <= 0)
        th = font_line_height(f);
    int tw = pw + sw + xw;
    uint32_t align = e->flags & WF_ALIGN_MASK;
    int y;
    // The bit 0x40 puts the text at the top, 0x80 at the bottom, and neither or both in the
    // middle; the test for both comes last and overrides the first branch. With a height of 30 and
    // a text height of 16, y is 4, 10 or 7.
    if (align & 0x40)
        y = 4;
    else if (align & 0x80)
        y = height - th - 4;
    else
        y = (height - th) / 2;
    if ((align & 0xC0) == 0xC0)
        y = (height - th) / 2;
    int x;
    // A text wider than the field starts from where it was last drawn, so it does not jump while
    // the caret moves within the visible part. The alignment applies only when the text fits.
    if (tw > width)
        x = e->box[0];
    else if ((align & 0x30) == 0x30)
        x = (width - tw) / 2;
    else if (align & 0x20)
        x = width - tw - 6;
    else
        x = 6;
    // Shifts the text just far enough to bring the caret within 6 pixels of the edges. With a
    // width of 100 and the caret at 130, x goes down by 130 - 94 = 36 and the caret lands at 94.
    // The position is then worked out again from the new x.
    int caret_x = x + pw + (e->caret == b && b != a ? sw : 0);
    if (caret_x < 6)
        x += 6 - caret_x;
    else if (caret_x >= width - 6)
        x -= caret_x - (width - 6);
    caret_x = x + pw + (e->caret == b && b != a ? sw : 0);
    // Keeps the place and size of the drawn text. edit_index_at measures clicks from these values,
    // so they must match what is drawn below.
    e->box[0] = x;
    e->box[1] = y;
    e->box[2] = tw;
    e->box[3] = th;
    if (!focused) {
        font_draw_text_at(x, y, f, colour, t, n);
        return;
    }
    font_draw_text_at(x, y, f, colour, t, a);
    if (b > a) {
        widget_fill(x + pw, y, sw, th, e->highlight);
        font_draw_text_at(x + pw, y, f, 0x808080, t + a, b - a);
    }
    font_draw_text_at(x + pw + sw, y, f, colour, t + b, n - b);
    // The caret inverts the pixels under it, so it shows on text and highlight alike and must be
    // drawn after them. While overwriting it covers the character it would replace, or the width
    // of a space at the end of the text.
    if (e->style & EDIT_CARET_SHOWN) {
        int cw = 2;
        if (e->style & EDIT_OVERWRITE)
            cw = font_char_width(f, e->caret < n ? uint8_t(t[e->caret]) : ' ');
        invert(caret_x, y, cw, th);
    }
}

// Colour of the run covering an index (0 before the first run).
struct RunCursor {
    EditRun* run = nullptr;
    COLOR colour = 0;
    explicit RunCursor(EDIT* e) : run(e->runs.first) {}
    // Moves forward only, so it has to be asked with rising indexes, and the runs must lie in
    // rising order of start. With runs at 0 and 5, indexes 0 to 4 get the first colour and 5
    // onwards the second. Skipped indexes do no harm, as the loop catches up.
    COLOR at(int index) {
        while (run && run->start <= index) {
            colour = run->colour;
            run = run->next;
        }
        return colour;
    }
};

void paint_multi(EDIT* e, const FONTDATA* f, int width, int height, COLOR colour, bool focused, bool use_runs) {
    Grid g = grid_of(e);
    render_set_clip(1, 1, width - 1, height - 1);
    int ox = 6 - e->scroll_x, oy = 4 - e->scroll_y;
    const uint8_t* t = bytes(e);
    int n = e->value.length;
    int a = sel_min(e), b = sel_max(e);

    // The highlight is filled first, in one rectangle per line, and the glyphs go on top. The loop
    // runs to n inclusive so that a selection reaching the end of the text is closed as well.
    if (focused && b > a) {
        int x = 0, row = 0, start_x = -1;
        for (int i = 0; i <= n; i++) {
            bool in = i >= a && i < b;
            if (in && start_x < 0)
                start_x = x;
            bool line_break = i < n && t[i] == '\n';
            bool close = start_x >= 0 && (i == b || i == n || line_break);
            if (close) {
                // A selected newline adds one cell to its line, so an empty line inside the
                // selection still shows. The next line then opens a new rectangle at x = 0.
                int end_x = x + (line_break && in ? g.cw : 0);
                int w = end_x - start_x;
                widget_fill(ox + start_x, oy + row * g.lh, w < 1 ? 1 : w, g.lh, e->highlight);
                start_x = -1;
            }
            if (i == n || i >= b)
                break;
            if (line_break) {
                row++;
                x = 0;
            } else if (t[i] == 9) {
                x = next_tab(g, x);
            } else {
                x += g.cw;
            }
        }
    }

    RunCursor runs(e);
    int x = 0, row = 0, widest = 0;
    for (int i = 0; i < n; i++) {
        uint8_t c = t[i];
        if (c == '\n') {
            row++;
            x = 0;
            continue;
        }
        if (c == 9) {
            x = next_tab(g, x);
        } else {
            COLOR cc = use_runs ? runs.at(i) : colour;
            int gy = oy + row * g.lh;
            // Rows outside the field are not drawn but still walked, since the widest line and the
            // number of rows make up the content size. Control bytes below 32 take a cell without
            // a glyph.
            if (c >= 32 && gy + g.lh > 0 && gy < height && g_renderer.draw_glyph)
                g_renderer.draw_glyph(ox + x, gy, f, c, cc);
            x += g.cw;
        }
        if (x > widest)
            widest = x;
    }
    if (focused && (e->style & EDIT_CARET_SHOWN)) {
        int cx, crow;
        grid_cell(e, g, e->caret, &cx, &crow);
        invert(ox + cx, oy + crow * g.lh, (e->style & EDIT_OVERWRITE) ? g.cw : 2, g.lh);
    }
    render_reset_clip();
    e->box[0] = 6;
    e->box[1] = 4;
    // Adds the margins on both sides, 6 across and 4 down. `row` counts newlines, so a text with
    // two of them has 3 lines.
    window_set_content_size(e, widest + 12, (row + 1) * g.lh + 8);
    if (edit_of(e))
        scrollbar_paint(e, width, height);
}

}  // namespace

// ---------------------------------------------------------------------------

EDIT::~EDIT() {
    Alive::forget(this);
    free_runs(this);
}

// One prototype for the whole program. edit_of compares windows against it, which is how the
// public functions turn down null results and windows of other classes.
WindowClass* edit_class() {
    static WindowClass prototype;
    return &prototype;
}

void edit_class_init() {
    WindowClass* proto = edit_class();
    window_class_init(proto, "EDIT", window_factory_of<EDIT>, edit_destroy, edit_proc, edit_paint);
    // The image is loaded once, and a further call keeps it. When loading fails the class is not
    // registered.
    if (!g_corner) {
        static const char* const names[] = {"api/edit_corner"};
        if (!widget_load_images(names, 1, &g_corner))
            return;
    }
    window_register_class(proto, TAG_EDIT);
}

EDIT* edit_of(WINDOW* window) { return widget_cast<EDIT>(window, edit_class()); }

// Runs are kept in the order they are added, without sorting, so the caller adds them with rising
// starts. A start is a fixed byte index: editing the text does not move it, so after a change the
// caller clears the runs and adds them again.
intptr_t edit_add_run(WINDOW* window, int start, COLOR colour) {
    EDIT* e = edit_of(window);
    if (!e)
        return 0;
    EditRun* run = run_alloc();
    if (!run) {
        set_last_error("Out of memory");
        return 0;
    }
    run->start = start;
    run->colour = colour;
    e->runs.append(run);
    return window_invalidate(e);
}

void edit_clear_runs(WINDOW* window) {
    EDIT* e = edit_of(window);
    if (!e)
        return;
    free_runs(e);
    window_invalidate(e);
}

// Goes through all descendants, not just direct children, and sets the style on the single-line
// fields among them. From then on Return commits in place and Escape restores the committed text,
// both without giving up the focus. A null parent does nothing.
void edit_keep_keyboard_on_return(WINDOW* parent) {
    for (WINDOW* c = parent ? parent->first : nullptr; c; c = c->next) {
        if (EDIT* e = edit_of(c); e && !(e->style & EDIT_MULTILINE))
            e->style |= EDIT_RETURN_KEEPS;
        edit_keep_keyboard_on_return(c);
    }
}

int edit_get_caret(WINDOW* window) {
    EDIT* e = edit_of(window);
    return e ? e->caret : 0;
}

int edit_get_anchor(WINDOW* window) {
    EDIT* e = edit_of(window);
    return e ? e->anchor : 0;
}

void edit_insert_text(WINDOW* window, const char* text) {
    EDIT* e = edit_of(window);
    if (!e || !text)
        return;
    // Behaves like typing: the selection is replaced, the text cut to the room left and the
    // notices sent. It does not look at EDIT_READ_ONLY, which holds back only the user's input.
    if (replace_selection(e, text, int(std::strlen(text))))
        window_invalidate(e);
}

intptr_t edit_set_selection(WINDOW* window, int caret, int anchor) {
    EDIT* e = edit_of(window);
    if (!e)
        return 0;
    // Indexes outside the text are clamped, so a large value means the end and a negative one the
    // start. No caret notice is sent, which lets a handler of that notice call this without a
    // loop.
    e->caret = clamp_index(e, caret);
    e->anchor = clamp_index(e, anchor);
    return window_invalidate(e);
}

void edit_focus_selecting_stem(WINDOW* window) {
    // The focus has to come first, because on_focus with cause 0 selects the whole text and would
    // replace the selection made below. The notices may also destroy the field or move the focus
    // on, so both are looked at again afterwards.
    window_set_focus(window, 0);
    EDIT* e = edit_of(window);
    if (!e || window_get_focus() != window)
        return;
    const char* text = window_get_text(e)->c_str();
    const char* dot = std::strrchr(text, '.');
    // The last dot ends the stem: "photo.final.png" has it at 11, so "photo.final" is selected. A
    // text without a dot, or with its last dot in front as in ".profile", is selected whole.
    edit_set_selection(e, dot && dot != text ? int(dot - text) : int(std::strlen(text)), 0);
}

void edit_set_colour(WINDOW* window, COLOR colour) {
    EDIT* e = edit_of(window);
    if (!e)
        return;
    // A colour of 0 brings back the default, so 0 itself cannot be chosen as the frame colour.
    e->frame_colour = colour ? colour : EDIT_FRAME_COLOUR;
    window_invalidate(e);
}

void edit_set_highlight_colour(WINDOW* window, COLOR colour) {
    EDIT* e = edit_of(window);
    if (!e)
        return;
    e->highlight = colour ? colour : EDIT_HIGHLIGHT_COLOUR;
    window_invalidate(e);
}

int edit_set_number(WINDOW* window, int value) {
    if (!edit_of(window))
        return 0;
    cstring<16> text;
    text.format("%d", value);
    return window_set_text(window, text);
}

WINDOW* edit_set_max_length(WINDOW* window, int length) {
    EDIT* e = edit_of(window);
    if (!e)
        return nullptr;
    if (length < 1)
        length = 1;
    if (length > EDIT_TEXT_CAPACITY)
        length = EDIT_TEXT_CAPACITY;
    // A lower maximum does not cut the text already there; it only stops more from being added. At
    // the upper limit, room_for_selection still keeps the text one byte below the buffer's
    // capacity.
    e->max_length = length;
    return e;
}

intptr_t edit_set_style(WINDOW* window, uint32_t style) {
    EDIT* e = edit_of(window);
    if (!e)
        return 0;
    // Replaces the bits inside EDIT_STYLE_MASK and keeps the others, so callers cannot disturb
    // what lies outside the mask.
    e->style = (e->style & ~EDIT_STYLE_MASK) | (style & EDIT_STYLE_MASK);
    return window_invalidate(e);
}

int edit_index_at(WINDOW* window, int x, int y) {
    EDIT* e = edit_of(window);
    if (!e)
        return 0;
    // A multi-line grid always starts at (6, 4); a single line where it
    // was last drawn.
    if (e->style & EDIT_MULTILINE)
        return grid_index_at(e, grid_of(e), x + e->scroll_x - 6, y + e->scroll_y - 4);
    // The single line is measured from where the last paint put it, so the answer follows the
    // drawn text even when the caret has pulled it sideways.
    int px = x + e->scroll_x - e->box[0];
    int py = y + e->scroll_y - e->box[1];
    return clamp_index(e, font_text_index_at(px, py, widget_font(e), e->value.c_str(), e->value.length));
}

intptr_t edit_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    EDIT* e = edit_of(window);
    if (!e)
        return 0;
    // The scrollbar sees each message first, and a result other than 0 ends the handling, so a
    // drag on the bar does not move the caret. The window is then looked up again, as it may not
    // have outlived that call.
    if (intptr_t r = scrollbar_handle_message(window, message, p1, p2, p3))
        return r;
    if (!edit_of(window))
        return 0;
    switch (message) {
        case MSG_CREATE: {
            const auto* info = reinterpret_cast<const WindowCreateInfo*>(p1);
            e->value.clear();
            if (info && info->text)
                e->value.assign(*info->text);
            // The caret starts at the front. The committed text is not set here; on_focus does
            // that when the keyboard first arrives, before anything can be typed.
            e->caret = e->anchor = 0;
            e->frame_colour = EDIT_FRAME_COLOUR;
            e->max_length = EDIT_TEXT_CAPACITY;
            e->highlight = EDIT_HIGHLIGHT_COLOUR;
            // 0xD0 holds both vertical bits, so paint_single centres the line in the height, and
            // of the horizontal pair 0x30 only 0x10, so the text starts 6 pixels from the left.
            e->flags = (e->flags & ~WF_ALIGN_MASK) | 0xD0;
            e->flags |= WF_TRANSPARENT;
            return 1;
        }
        case MSG_SIZE: {
            const auto* r = reinterpret_cast<const WindowRect*>(p1);
            int w = r ? r->width : e->rect.width, h = r ? r->height : e->rect.height;
            // Leaves one pixel on each side for the frame: a field of 200 by 24 gets a client area
            // of 198 by 22 at (1, 1).
            window_set_client_rect(e, 1, 1, w - 2, h - 2);
            return 0;
        }
        case MSG_SETTEXT: {
            // The same text again (a parent refreshing its values in place,
            // the field being edited among them) leaves the field as it is.
            const auto* text = reinterpret_cast<const string*>(p1);
            // A null text stands for the empty one. Without this early return, a parent that
            // writes the value back from a change notice would move the caret and drop the typing
            // to undo at each key.
            if (text ? e->value.compare(*text) == 0 : e->value.empty())
                return 1;
            if (text)
                e->value.assign(*text);
            else
                e->value.clear();
            // A text set from outside counts as committed: Control+Z cannot go back past it, and
            // leaving the field sends no change notice for it.
            mark_committed(e);
            // Shown in a field holding the keyboard, the value comes back as
            // the keyboard reaching it finds it: selected whole.
            e->anchor = 0;
            e->caret = window_get_focus() == e ? e->value.length : 0;
            return 1;
        }
        case MSG_GETTEXT: {
            auto* out = reinterpret_cast<string*>(p1);
            // With a string given, the text is copied into it. Without one, the caller gets the
            // field's own string, which changes with each edit and is gone when the field is.
            if (out) {
                out->assign(e->value);
                return as_word(out);
            }
            return as_word(static_cast<string*>(&e->value));
        }
        case MSG_FOCUS: return on_focus(e, p1 != 0, int(p2));
        case MSG_FOCUS_TICK:
            e->style ^= EDIT_CARET_SHOWN;
            window_invalidate(e);
            return 0;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK:
        case MSG_POINTER_MOVE:
        case MSG_POINTER_UP:
        case MSG_POINTER_ENTER: return on_pointer(e, message, reinterpret_cast<PointerRecord*>(p1), int(p2), int(p3));
        case MSG_KEYDOWN: return key_down(e, int(p1));
        case MSG_CHAR: return on_char(e, int(p1));
        case MSG_GETHINT: return as_word(static_cast<string*>(&e->hint));
        default: return 0;
    }
}

void edit_paint(WINDOW* window, int width, int height) {
    EDIT* e = edit_of(window);
    if (!e)
        return;
    const FONTDATA* f = widget_font(e);
    bool focused = window_get_focus() == window;
    bool enabled = !(e->flags & WF_DISABLED);
    PIXMAP* corner = widget_bitmap(g_corner);
    COLOR colour;
    if (focused || enabled) {
        widget_draw_sliced(corner, 1, 1, width - 2, height - 2, e->frame_colour, 3);
        colour = enabled ? e->text_colour : EDIT_DISABLED_TEXT;
    } else {
        widget_draw_sliced(corner, 1, 1, width - 2, height - 2, 0x727272, 3);
        colour = EDIT_DISABLED_TEXT;
    }
    // Coloured runs apply only in an enabled multi-line field whose text colour is 0; a text
    // colour of its own, or the disabled one, paints the whole text alike.
    if (e->style & EDIT_MULTILINE)
        paint_multi(e, f, width, height, colour, focused, enabled && colour == 0);
    else
        paint_single(e, f, width, height, colour, focused);
}
