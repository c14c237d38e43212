// Where the keyboard goes when a box closes: back to the window that held it
// before the box took it, found again by what it is (its serial, or its id
// and class below the nearest of its parents that stays), never by its
// address alone, which a rebuild can hand to another window.

#include "toolkit/toolkit_internal.h"

namespace {

uint32_t g_serial = 0;
FocusHome g_home = nullptr;

// The last windows to take the keyboard, newest at `g_newest`: a box takes
// it while it is built (once or several times) before its modal loop starts,
// so the window it came from is the newest one outside it.
constexpr int kRecent = 8;
FocusNote g_recent[kRecent];
int g_newest = 0;

FocusNote note_of(const WINDOW* window) {
    FocusNote note;
    const WINDOW* root = window_state().root;
    for (const WINDOW* w = window; w && w != root && note.count < FocusNote::kDepth; w = w->owner)
        note.levels[note.count++] = FocusNote::Level{w, w->serial, w->id, w->klass};
    return note;
}

// Whether a noted level's window is still that window.
bool stays(const FocusNote::Level& level) {
    return window_is_live(level.window) && level.window->serial == level.serial;
}

bool inside(const FocusNote& note, uint32_t serial) {
    for (int i = 0; i < note.count; i++)
        if (note.levels[i].serial == serial)
            return true;
    return false;
}

bool shows(const WINDOW* w) {
    const WINDOW* root = window_state().root;
    for (; w && w != root; w = w->owner)
        if (!(w->flags & WF_VISIBLE) || (w->flags & WF_DISABLED))
            return false;
    return w == root;
}

// Below `parent`, the window that takes level `at` of the note and the
// levels under it: the same id and class at each level, one that shows.
WINDOW* match_below(WINDOW* parent, const FocusNote& note, int at) {
    const FocusNote::Level& level = note.levels[at];
    for (WINDOW* c = parent->first; c; c = c->next) {
        if (c->id != level.id || c->klass != level.klass)
            continue;
        if (at == 0) {
            if (shows(c))
                return c;
        } else if (WINDOW* found = match_below(c, note, at - 1)) {
            return found;
        }
    }
    return nullptr;
}

// The window the note names now; null when it is gone, hidden, or was one
// nothing tells apart from its siblings (id 0).
WINDOW* find(const FocusNote& note) {
    if (note.count == 0)
        return nullptr;
    if (stays(note.levels[0]))
        return shows(note.levels[0].window) ? const_cast<WINDOW*>(note.levels[0].window) : nullptr;
    if (note.levels[0].id == 0)
        return nullptr;
    for (int i = 1; i < note.count; i++)
        if (stays(note.levels[i]))
            return match_below(const_cast<WINDOW*>(note.levels[i].window), note, i - 1);
    return nullptr;
}

}  // namespace

uint32_t tk_next_serial() { return ++g_serial ? g_serial : ++g_serial; }

FocusHome window_set_focus_home(FocusHome home) {
    FocusHome old = g_home;
    g_home = home;
    return old;
}

WINDOW* window_commit_focus() {
    WINDOW* focus = window_get_focus();
    if (!focus)
        return nullptr;
    const FocusNote note = note_of(focus);
    window_set_focus(nullptr, 1);
    if (WINDOW* back = find(note); back && !window_get_focus())
        window_set_focus(back, 1);
    return window_get_focus();
}

void tk_focus_taken(WINDOW* window) {
    // Nothing taking it is noted too: a box that comes then has no window to
    // give it back to.
    g_newest = (g_newest + 1) % kRecent;
    g_recent[g_newest] = note_of(window);
}

FocusNote tk_focus_before(const WINDOW* box) {
    const uint32_t serial = box->serial;
    FocusNote now = note_of(window_get_focus());
    if (now.count && !inside(now, serial))
        return now;
    for (int k = 0; k < kRecent; k++) {
        const FocusNote& note = g_recent[(g_newest - k + kRecent) % kRecent];
        if (!inside(note, serial))
            return note;
    }
    return FocusNote{};
}

void tk_focus_back(uint32_t box_serial, const FocusNote& note) {
    WindowSystemState& st = window_state();
    if (st.focus && !inside(note_of(st.focus), box_serial))
        return;
    WINDOW* back = find(note);
    if (!back && g_home)
        back = g_home();
    if (!window_is_live(back))
        return;
    st.focus_heir = nullptr;
    window_set_focus(back, 0);
}
