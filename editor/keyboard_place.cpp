/*
 * Notes the focused window as a path of sibling positions and walks that path down again to give
 * the keyboard back. The note climbs the owners from the focus to the main frame, so the restore
 * reads the steps from the back. Both sides count siblings with the same id and class test, which
 * is what makes the index match.
 */
#include "editor/keyboard_place.h"

#include "editor/document.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/window.h"

namespace {

bool same_kind(const WINDOW* w, uint32_t id, const WINDOW* klass) { return w->id == id && w->klass == klass; }

}  // namespace

KeyboardPlace keyboard_place_note() {
    KeyboardPlace place;
    WINDOW* main = editor_document().main_frame;
    WINDOW* focus = window_get_focus();
    if (!window_is_live(main) || !window_is_live(focus) || !window_is_ancestor(main, focus))
        return place;
    for (WINDOW* w = focus; w && w != main; w = w->owner) {
        KeyboardPlace::Step step{w->id, w->klass, 0};
        // Counts the like siblings ahead of w: the second of two with the same id and class gets
        // nth 1.
        for (WINDOW* s = w->owner ? w->owner->first : nullptr; s && s != w; s = s->next)
            step.nth += same_kind(s, w->id, w->klass) ? 1 : 0;
        place.steps.push_back(step);
    }
    place.field = edit_of(focus) != nullptr;
    place.caret = edit_get_caret(focus);
    place.anchor = edit_get_anchor(focus);
    return place;
}

bool keyboard_place_restore(const KeyboardPlace& place) {
    WINDOW* w = editor_document().main_frame;
    if (!window_is_live(w) || place.steps.empty())
        return false;
    // A level with too few matches leaves found null, which ends the walk and makes the restore
    // fail.
    for (auto step = place.steps.rbegin(); step != place.steps.rend() && w; ++step) {
        int nth = step->nth;
        WINDOW* found = nullptr;
        for (WINDOW* c = w->first; c && !found; c = c->next)
            if (same_kind(c, step->id, step->klass) && nth-- == 0)
                found = c;
        w = found;
    }
    if (!w || !window_is_visible(w) || (w->flags & WF_DISABLED))
        return false;
    if (window_get_focus() == w)
        return true;
    if (place.field && edit_of(w))
        edit_set_selection(w, place.caret, place.anchor);
    return window_set_focus(w, place.field ? 1 : 0) == w;
}
