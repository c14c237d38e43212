// Pointer tracking: the records, hit tests, hover, bubbling, buttons and
// capture.
//
// Any message sent from here may destroy windows or return the record to the
// pool, so every step re-checks what it is about to touch.

#include "toolkit/pointer.h"

#include <cstring>
#include <new>

#include "foundation/os/threads.h"
#include "platform/shell/native_window.h"
#include "toolkit/toolkit_internal.h"

namespace {

WindowSystemState& st() { return window_state(); }

// Puts a record at the front of a list (unlinking it from the one holding it).
void link_front(PointerList& list, PointerRecord* p) {
    using E = element<PointerList, PointerRecord>;
    E* e = p;
    // Has to come before the links below are overwritten, since leaving the old list needs the old
    // neighbours.
    e->unlink();
    e->owner = &list;
    e->prev = nullptr;
    e->next = list.first;
    if (list.first)
        static_cast<E*>(list.first)->prev = p;
    else
        list.last = p;
    list.first = p;
    list.count++;
}

// The root has no window procedure of its own: it never hears of pointers.
intptr_t send_to(WINDOW* w, int message, intptr_t p1, intptr_t p2 = 0, intptr_t p3 = 0) {
    if (!w || w == st().root)
        return 0;
    return window_send_message(w, message, p1, p2, p3);
}

// True when p is the sole pointer over w. Hover is a state of the window, not of one pointer, so
// MSG_HOVER goes out only for the first to arrive or the last to leave. The caller must know that
// w is live.
bool only_pointer(WINDOW* w, PointerRecord* p) { return w->pointers.count == 1 && w->pointers.first == p; }

// Drops the capture held so far, then takes it for the native window of the pointer's top level. A
// pointer without one falls back to the root's first child.
void capture_platform(PointerRecord* p) {
    native_window_capture(nullptr);
    WINDOW* top = tk_top_level(p->window);
    if (!top && st().root)
        top = st().root->first;
    if (top && top->native)
        native_window_capture(top->native);
}

// The right and bottom edges are outside: with abs_x 10 and width 5, x from 10 to 14 hits and 15
// does not.
bool inside_window(const WINDOW* w, int x, int y) {
    return x >= w->abs_x && y >= w->abs_y && x - w->abs_x < w->rect.width && y - w->abs_y < w->rect.height;
}

bool is_press(int message) {
    return message == MSG_POINTER_DOWN || message == MSG_POINTER_DOUBLE || message == MSG_POINTER_DOWN_QUICK ||
           message == MSG_MIDDLE_DOWN || message == MSG_SECONDARY_DOWN;
}

bool is_release(int message) {
    return message == MSG_POINTER_UP || message == MSG_MIDDLE_UP || message == MSG_SECONDARY_UP;
}

}  // namespace

bool pointer_is_free(const PointerRecord* pointer) { return pointer_is_live(pointer) && pointer->owner == &st().pool; }

// ---------------------------------------------------------------------------
// Records

PointerRecord* pointer_create(int x, int y, int buttons, int kind) {
    WindowSystemState& s = st();
    // The pool does not grow here; when all its records are in use the caller gets null.
    PointerRecord* p = s.pool.first;
    if (!p)
        return nullptr;
    p->unlink();
    p->window = nullptr;
    p->flags = 0;
    p->user = 0;
    p->data = 0;
    p->cursor = 0;
    p->kind = kind;
    p->x = p->prev_x = x;
    p->y = p->prev_y = y;
    // Listed here before any message goes out, so the record no longer counts as free and the
    // checks below can tell when a handler has destroyed it.
    link_front(s.no_window, p);

    if (buttons) {
        pointer_set_buttons(p, buttons);
        // A destroyed record goes back to the pool and is still live memory, so both tests are
        // needed: one for a freed record, one for a returned one.
        if (!pointer_is_live(p) || pointer_is_free(p))
            return nullptr;
    }
    // pointer_set_buttons has already looked for the window, but the press handlers may have moved
    // or removed windows since.
    pointer_update_hover(p);
    if (!pointer_is_live(p) || pointer_is_free(p))
        return nullptr;
    s.last_pointer_time = time_ms();
    if (p->window && !(p->window->flags & WF_DISABLED)) {
        pointer_bubble(p->window, MSG_POINTER_MOVE, p, p->x, p->y);
        if (!pointer_is_live(p) || pointer_is_free(p))
            return nullptr;
    }
    return p;
}

void pointer_destroy(PointerRecord* p) {
    if (!pointer_is_live(p) || pointer_is_free(p))
        return;
    // A primary button still held is let go first, so that the window which saw the press also
    // gets its MSG_POINTER_UP.
    if (p->flags & PF_PRIMARY) {
        pointer_set_buttons(p, 0);
        if (!pointer_is_live(p) || pointer_is_free(p))
            return;
    }
    if (window_is_live(p->window)) {
        send_to(p->window, MSG_HOVER, 0);
        if (!pointer_is_live(p) || pointer_is_free(p))
            return;
    }
    // Must be done while the flags are still set; they are cleared below and would no longer tell
    // that the platform capture is held.
    if (p == st().mouse && (p->flags & PF_CAPTURED))
        native_window_capture(nullptr);
    p->unlink();
    // A free record keeps no reference to a window that may go away.
    p->window = nullptr;
    p->flags = 0;
    st().pool.append(p);
}

// A caller may ask for more than a PointerRecord to keep data of its own behind it; a smaller size
// is raised. The whole block is zeroed because the constructor does not reach that tail.
PointerRecord* pointer_alloc(size_t size) {
    if (size < sizeof(PointerRecord))
        size = sizeof(PointerRecord);
    void* block = mem_alloc_tagged(size, TAG_POINTER);
    if (!block)
        return nullptr;
    std::memset(block, 0, size);
    return new (block) PointerRecord();
}

// Overwrites the links without unlinking, so it is meant for a record in no list; the neighbours
// of a listed one would go on pointing at it. Liveness is not asked, since the record may be new.
void pointer_record_init(PointerRecord* p) {
    if (!p)
        return;
    using E = element<PointerList, PointerRecord>;
    E* e = p;
    e->owner = nullptr;
    e->prev = nullptr;
    e->next = nullptr;
    pointer_clear(p);
    for (PointerContact& c : p->contacts)
        c = PointerContact();
}

// Takes the record out of its list without putting it in the pool, so pointer_create cannot hand
// it out. Unlike pointer_destroy, it sends no button or hover message itself.
void window_unlink_pointer(PointerRecord* p) {
    if (!pointer_is_live(p))
        return;
    pointer_clear(p);
    p->unlink();
}

void pointer_free(PointerRecord* p) {
    if (!pointer_is_live(p))
        return;
    WindowSystemState& s = st();
    // Freed while still listed would leave a dangling link behind.
    p->unlink();
    if (s.mouse == p)
        s.mouse = nullptr;
    // The tag has to be the one pointer_alloc allocated with.
    mem_delete(p, TAG_POINTER);
}

// ---------------------------------------------------------------------------
// Hit tests

WINDOW* window_hit_test(WINDOW* window, int x, int y) {
    if (!window_is_live(window))
        return nullptr;
    // Children are only looked for inside the client area. With abs_x 100, client.x 5 and client
    // width 50, x from 105 to 154 passes; anything else gives null, not the window.
    int cx = window->abs_x + window->client.x;
    int cy = window->abs_y + window->client.y;
    if (x < cx || y < cy || x - cx >= window->client.width || y - cy >= window->client.height)
        return nullptr;
    // Goes from the last child to the first, because later siblings lie on top and the topmost hit
    // must win.
    WINDOW* child = window->last;
    while (child) {
        WINDOW* below = child->prev;
        if ((child->flags & WF_VISIBLE) && !(child->flags & WF_DISABLED) && inside_window(child, x, y)) {
            // A negative answer makes the child itself transparent, but its own children are still
            // searched below and can be hit.
            intptr_t veto = window_send_message(child, MSG_HITTEST);
            if (!window_is_live(window))
                return nullptr;
            if (!window_is_live(child)) {
                // The handler took the candidate away; go on below it if that
                // one is still there and still ours.
                child = window_is_live(below) && below->owner == window ? below : nullptr;
                continue;
            }
            if (child->first) {
                WINDOW* inner = window_hit_test(child, x, y);
                if (!window_is_live(window))
                    return nullptr;
                // Getting the child itself back means none of its descendants took the point, so
                // the child's own answer decides.
                if (inner && inner != child)
                    return inner;
            }
            if (veto >= 0 && window_is_live(child))
                return child;
            below = child->prev;
        }
        child = below;
    }
    return window;
}

WINDOW* window_hit_test_screen(int x, int y) {
    WINDOW* root = st().root;
    WINDOW* w = window_hit_test(root, x, y);
    return w ? w : root;
}

// A null window stands for the root. Null comes back both for a point outside and for one that
// hits only the window itself, so a result is always a descendant.
WINDOW* window_child_at(WINDOW* window, int x, int y) {
    if (!window)
        window = st().root;
    WINDOW* w = window_hit_test(window, x, y);
    return w == window ? nullptr : w;
}

// ---------------------------------------------------------------------------
// Hover

void pointer_update_hover(PointerRecord* p) {
    if (!pointer_is_live(p) || (p->flags & PF_NOT_TRACKED))
        return;
    WindowSystemState& s = st();
    // The hit test sends MSG_HITTEST to the candidates, and a handler may free the record; hence
    // the check that follows.
    WINDOW* under = window_hit_test(s.root, p->x, p->y);
    if (!pointer_is_live(p))
        return;
    s.hovered = under;

    // While captured the pointer keeps its window whatever lies under it. PF_INSIDE remembers
    // which side it was on, so each crossing gives one enter or leave. The comparison is exact:
    // being over a child of the capturing window counts as outside.
    if (p->flags & PF_CAPTURED) {
        WINDOW* cap = p->window;
        if (!window_is_live(cap))
            return;
        if (under == cap && !(p->flags & PF_INSIDE)) {
            p->flags |= PF_INSIDE;
            send_to(cap, MSG_POINTER_ENTER, reinterpret_cast<intptr_t>(p), p->x - cap->abs_x, p->y - cap->abs_y);
            if (window_is_live(cap) && pointer_is_live(p) && only_pointer(cap, p)) {
                send_to(cap, MSG_HOVER, 1);
                if (s.hints_enabled)
                    hint_request();
            }
        } else if (under != cap && (p->flags & PF_INSIDE)) {
            p->flags &= ~uint32_t(PF_INSIDE);
            send_to(cap, MSG_POINTER_LEAVE, reinterpret_cast<intptr_t>(p));
            if (window_is_live(cap) && pointer_is_live(p) && only_pointer(cap, p))
                send_to(cap, MSG_HOVER, 0);
        }
        return;
    }

    // While a modal window is up, a window outside its tree is treated as no window, so it gets
    // neither enter nor hover.
    if (s.modal && under && !window_is_ancestor(s.modal, under)) {
        under = nullptr;
        s.hovered = nullptr;
    }
    WINDOW* old = p->window;
    if (under == old)
        return;
    // The record moves to its new list before any message, so handlers see the new state. The old
    // window's count no longer includes this pointer, which is why zero is the test for hover
    // ending.
    link_front(under ? under->pointers : s.no_window, p);
    p->window = under;
    if (old && window_is_live(old)) {
        send_to(old, MSG_POINTER_LEAVE, reinterpret_cast<intptr_t>(p));
        if (window_is_live(old) && old->pointers.count == 0) {
            send_to(old, MSG_HOVER, 0);
            hint_close();
        }
    }
    if (!pointer_is_live(p))
        return;
    // Reset between leave and enter, so nothing chosen for the old window carries over and the
    // enter handler can set its own.
    p->data = 0;
    p->cursor = 0;
    if (under)
        p->flags |= PF_INSIDE;
    else
        p->flags &= ~uint32_t(PF_INSIDE);
    // The leave handler of the old window may have destroyed the new one.
    if (!under || !window_is_live(under))
        return;
    send_to(under, MSG_POINTER_ENTER, reinterpret_cast<intptr_t>(p), p->x - under->abs_x, p->y - under->abs_y);
    if (!window_is_live(under) || !pointer_is_live(p))
        return;
    if (under->pointers.count == 0 || only_pointer(under, p)) {
        send_to(under, MSG_HOVER, 1);
        if (s.hints_enabled)
            hint_request();
    }
    // The enter handler may have chosen a cursor for the window.
    if (pointer_is_live(p) && p == s.mouse && p->window == under)
        cursor_set(p->cursor);
}

int pointer_refresh_hover(PointerRecord* p) {
    if (!pointer_is_live(p))
        return 0;
    pointer_update_hover(p);
    return 1;
}

// ---------------------------------------------------------------------------
// Delivery

intptr_t pointer_bubble(WINDOW* window, int message, PointerRecord* pointer, int x, int y) {
    // After popup_press_outside has marked the pointer, its messages are swallowed and reported as
    // handled, moves included. The release that ends the mark is swallowed too, so no window sees
    // half a click.
    if (pointer_is_live(pointer) && (pointer->flags & PF_DISMISSING)) {
        if (is_release(message))
            pointer->flags &= ~uint32_t(PF_DISMISSING);
        return 1;
    }
    if (!window_is_live(window) || (window->flags & WF_DISABLED))
        return 0;
    WINDOW* root = st().root;
    WINDOW* w = window;
    // Counts over the whole walk, not per window: sixteen redirections to another window are
    // followed, and from the seventeenth on the message goes to the parent.
    int retests = 0;
    while (w && w != root) {
        if (!window_is_live(w))
            return 0;
        // Read before the call, since the handler may destroy w and the walk still needs the next
        // step.
        WINDOW* parent = w->owner;
        WindowProc proc = tk_proc_of(w);
        // Coordinates are made local for each window in turn: x 130 reaches a window at abs_x 100
        // as 30 and its parent at abs_x 80 as 50.
        intptr_t r = proc ? proc(w, message, reinterpret_cast<intptr_t>(pointer), x - w->abs_x, y - w->abs_y) : 0;
        if (r > 0)
            return r;
        if (r < 0) {
            if (!pointer_is_live(pointer))
                return 0;
            pointer_update_hover(pointer);
            if (!pointer_is_live(pointer))
                return 0;
            WINDOW* again = pointer->window;
            // The same window again (or a handler that keeps bouncing the
            // pointer around) is not asked once more: the message goes on to
            // the parent as if it had not been handled.
            if (again != w && ++retests <= POINTER_RETEST_LIMIT) {
                // This is null when the pointer is now over no window, which ends the walk with 0.
                w = again;
                continue;
            }
        }
        w = parent;
    }
    return 0;
}

intptr_t pointer_move(PointerRecord* p, int x, int y) {
    if (!pointer_is_live(p))
        return 0;
    p->prev_x = p->x;
    p->prev_y = p->y;
    p->x = x;
    p->y = y;
    // Done before the move is delivered, so a window receives its enter message ahead of the first
    // move in it.
    pointer_update_hover(p);
    if (!pointer_is_live(p))
        return 0;
    st().last_pointer_time = time_ms();
    if (!p->window)
        return 0;
    return pointer_bubble(p->window, MSG_POINTER_MOVE, p, p->x, p->y);
}

intptr_t pointer_set_buttons(PointerRecord* p, int buttons) {
    if (!pointer_is_live(p))
        return 0;
    pointer_update_hover(p);
    if (!pointer_is_live(p))
        return 0;
    // `buttons` is the state as it is now; comparing it with the flags gives at most one press or
    // release per call, primary before middle before secondary. With middle and primary both held,
    // a call with 0 releases the primary and a second one the middle.
    int message = 0;
    bool contact_up = false;
    if (buttons & POINTER_BUTTON_PRIMARY) {
        // A button reported again while already held is not a new press.
        if (p->flags & PF_PRIMARY)
            return 0;
        p->flags |= PF_PRIMARY;
        message = (buttons & POINTER_BUTTON_DOUBLE) ? MSG_POINTER_DOUBLE : MSG_POINTER_DOWN;
    } else if (buttons & POINTER_BUTTON_MIDDLE) {
        if (p->flags & PF_MIDDLE)
            return 0;
        p->flags |= PF_MIDDLE;
        message = MSG_MIDDLE_DOWN;
    } else if (buttons & POINTER_BUTTON_SECONDARY) {
        if (p->flags & PF_SECONDARY)
            return 0;
        p->flags |= PF_SECONDARY;
        message = MSG_SECONDARY_DOWN;
    } else if (p->flags & PF_PRIMARY) {
        p->flags &= ~uint32_t(PF_PRIMARY);
        message = MSG_POINTER_UP;
        contact_up = p->kind == POINTER_KIND_CONTACT;
    } else if (p->flags & PF_MIDDLE) {
        p->flags &= ~uint32_t(PF_MIDDLE);
        message = MSG_MIDDLE_UP;
    } else if (p->flags & PF_SECONDARY) {
        p->flags &= ~uint32_t(PF_SECONDARY);
        message = MSG_SECONDARY_UP;
    } else {
        return 0;
    }
    if (!p->window)
        return 0;
    if (message == MSG_POINTER_DOWN || message == MSG_POINTER_DOUBLE) {
        // The field's commit may remake the windows under the pointer.
        tk_focus_for_press(p->window);
        if (!pointer_is_live(p))
            return 0;
        pointer_update_hover(p);
        if (!pointer_is_live(p) || !p->window)
            return 0;
    }
    intptr_t r = pointer_bubble(p->window, message, p, p->x, p->y);
    // A lifted contact no longer hovers over anything. With its window cleared, the next
    // pointer_update_hover treats whatever is under it as newly entered.
    if (contact_up && pointer_is_live(p)) {
        WINDOW* w = p->window;
        if (window_is_live(w))
            send_to(w, MSG_HOVER, 0);
        if (pointer_is_live(p))
            p->window = nullptr;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Capture

int pointer_capture(PointerRecord* p, WINDOW* window) {
    if (!pointer_is_live(p))
        return 0;
    // Without a window the pointer is captured for the one it is already in.
    if (window) {
        if (!window_is_live(window))
            return 0;
        link_front(window->pointers, p);
        p->window = window;
    }
    // Set before the hover update, which would otherwise go by the hit test and move the pointer
    // out of the window just given.
    p->flags |= PF_CAPTURED;
    pointer_update_hover(p);
    if (!pointer_is_live(p))
        return 0;
    // The platform captures only the system mouse; for other records the flag alone does the work.
    if (p == st().mouse)
        capture_platform(p);
    return 1;
}

int pointer_release(PointerRecord* p) {
    if (!pointer_is_live(p))
        return 0;
    // Hover is not updated here, so the pointer stays with its window until the next move or
    // refresh finds the one under it.
    p->flags &= ~uint32_t(PF_CAPTURED);
    if (p == st().mouse)
        native_window_capture(nullptr);
    return 1;
}

bool pointer_is_captured(PointerRecord* p) { return pointer_is_live(p) && (p->flags & PF_CAPTURED) != 0; }

int window_release_pointers(WINDOW* window) {
    if (!window_is_live(window))
        return 0;
    // pointer_release does not relink the record, so p->next stays usable in this walk.
    for (PointerRecord* p = window->pointers.first; p; p = p->next)
        pointer_release(p);
    return 1;
}

// Looks only at pointers listed with this very window; one captured by a child does not count.
bool window_has_capture(WINDOW* window) {
    if (!window_is_live(window))
        return false;
    for (PointerRecord* p = window->pointers.first; p; p = p->next)
        if (p->flags & PF_CAPTURED)
            return true;
    return false;
}

// x and y are relative to the popup, as pointer_bubble passes them. For a popup 200 wide and 100
// high, (199, 50) is inside and (200, 50) is outside.
bool popup_press_outside(WINDOW* popup, int message, PointerRecord* pointer, int x, int y) {
    if (!is_press(message) || !window_is_live(popup) || !pointer_is_live(pointer) ||
        (x >= 0 && y >= 0 && x < popup->rect.width && y < popup->rect.height))
        return false;
    // Makes pointer_bubble swallow the rest of this press, so the click that dismisses the popup
    // does not also act on the window beneath.
    pointer->flags |= PF_DISMISSING;
    return true;
}
