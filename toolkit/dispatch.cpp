// The window system's engine: start and stop, platform events, key dispatch
// and focus, modal loops, timers, the frame with dirty rectangles and paint.

#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/key_state.h"
#include "foundation/os/sysinfo.h"
#include "foundation/os/threads.h"
#include "host/test_link.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "toolkit/test_driver.h"
#include "toolkit/toolkit_internal.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

WindowSystemState g_state;
MainLoopStep g_main_loop_step = nullptr;

bool default_main_loop_step() { return main_loop_step(); }

}  // namespace

WindowSystemState& window_state() { return g_state; }

MainLoopStep window_set_main_loop_step(MainLoopStep step) {
    MainLoopStep previous = g_main_loop_step ? g_main_loop_step : default_main_loop_step;
    g_main_loop_step = step;
    return previous;
}

namespace {

bool run_main_loop_step() { return g_main_loop_step ? g_main_loop_step() : default_main_loop_step(); }

}  // namespace

// ---------------------------------------------------------------------------
// Start and stop

namespace {

void refresh_root_geometry() {
    WINDOW* root = g_state.root;
    if (!root)
        return;
    int d[4] = {0, 0, 0, 0};
    display_desktop_get(&d[0], &d[1], &d[2], &d[3]);
    int s = d[2] > d[3] ? d[2] : d[3];
    if (root->rect.x != d[0] || root->rect.y != d[1] || root->rect.width != s || root->abs_x != d[0] ||
        root->abs_y != d[1])
        tk_geometry_changed();
    root->rect = WindowRect{d[0], d[1], s, s};
    root->client = WindowRect{0, 0, s, s};
    root->content_width = s;
    root->content_height = s;
    root->scroll_x = root->scroll_y = 0;
    root->abs_x = d[0];
    root->abs_y = d[1];
}

}  // namespace

int window_system_start() {
    WindowSystemState& st = g_state;
    ResourceRecord* previous = st.default_font;
    st.default_font = resource_get_font(nullptr, 11, 0);
    resource_release(previous);

    if (!st.root) {
        void* block = window_alloc(sizeof(WINDOW));
        if (!block)
            return 0;
        st.root = new (block) WINDOW();
    }
    st.focus = st.previous_focus = st.hovered = st.modal = st.key_target = nullptr;
    st.redraw = false;

    while (st.pool.count < 64) {
        void* block = mem_alloc_tagged(sizeof(PointerRecord), TAG_POINTER);
        if (!block)
            return 0;
        std::memset(block, 0, sizeof(PointerRecord));
        auto* p = new (block) PointerRecord();
        st.pool.append(p);
    }
    if (!st.mouse) {
        st.mouse = pointer_create(0, 0, 0, 0);
        if (!st.mouse)
            return 0;
    }
    refresh_root_geometry();

    ResourceRecord* fps = st.fps_font;
    st.fps_font = resource_get_font(nullptr, 10, 1);
    resource_release(fps);

    tk_register_builtin_classes();
    return 1;
}

void window_system_stop() {
    WindowSystemState& st = g_state;
    WINDOW* root = st.root;
    if (root) {
        while (PointerRecord* p = root->pointers.first) {
            pointer_destroy(p);
            if (root->pointers.first == p)  // refused: keep going
                st.pool.append(p);
        }
        while (WINDOW* top = root->first) {
            window_destroy(top);
            if (root->first == top) {
                static_cast<element<WINDOW, WINDOW>*>(top)->unlink();
                tk_children_changed();
            }
        }
        window_free_members(root);
        root->~WINDOW();
        window_free(root);
        st.root = nullptr;
    }
    while (PointerRecord* p = st.no_window.first) {
        pointer_destroy(p);
        if (st.no_window.first == p)
            st.pool.append(p);
    }
    st.mouse = nullptr;
    // The pool goes too, so that a later start makes a fresh one of 64.
    while (PointerRecord* p = st.pool.first) {
        p->unlink();
        mem_free_tagged(p, TAG_POINTER);
    }
    while (WindowTimer* t = st.timers.first) {
        t->unlink();
        mem_free_untagged(t);
    }
    st.focus = st.previous_focus = st.hovered = st.modal = st.key_target = st.highlighted = nullptr;
    // The mouse goes with the pointers: a button held when the system stops
    // is not held in the next one (it would keep that one from ever resting).
    st.mouse_buttons = 0;
    st.focus_heir = nullptr;
    st.hint_window = st.hint_owner = nullptr;
    st.hint_pending = false;
    // A tip closed before the stop does not make the first tip after a new
    // start show at once.
    st.hint_closed_once = false;
    st.redraw = false;
    tk_sibling_indexes_clear();
    resource_release(st.default_font);
    st.default_font = nullptr;
    resource_release(st.fps_font);
    st.fps_font = nullptr;
}

void window_system_install_hooks() {
    ShellHooks& h = shell_hooks();
    h.gui_post_event = gui_post_event;
    h.window_system_start = window_system_start;
    h.window_system_stop = []() -> int {
        window_system_stop();
        return 1;
    };
    h.window_system_frame = window_system_frame;
    h.window_system_idle_ms = window_system_idle_ms;
}

// ---------------------------------------------------------------------------
// Focus

WINDOW* window_get_focus() { return g_state.focus; }
WINDOW* window_get_previous_focus() { return g_state.previous_focus; }

WINDOW* window_set_focus(WINDOW* window, int cause) {
    WindowSystemState& st = g_state;
    if (window && !window_is_live(window))
        return st.focus;
    if (window == st.focus)
        return st.focus;
    WINDOW* old = st.focus;
    st.previous_focus = old;
    st.focus = window;
    st.focus_heir = nullptr;
    tk_focus_taken(window);
    if (old)
        window_send_message(old, MSG_FOCUS, 0, cause);
    if (st.focus != window || !window || !window_is_live(window))
        return nullptr;
    window_send_message(window, MSG_FOCUS, 1, cause);
    return st.focus;
}

void tk_settle_focus() {
    WindowSystemState& st = g_state;
    WINDOW* from = st.focus;
    if (!from) {
        from = st.focus_heir;
        st.focus_heir = nullptr;
        if (!window_is_live(from) || st.modal)
            return;
    }
    WINDOW* top = tk_top_level(from);
    if (!top)
        return;
    // Above the highest hidden window of the chain, then up to one that
    // takes input. A hidden top-level window is the native layer's concern.
    WINDOW* pick = from;
    for (WINDOW* w = from; w != top; w = w->owner)
        if (!(w->flags & WF_VISIBLE))
            pick = w->owner;
    while (pick != top && (pick->flags & WF_DISABLED))
        pick = pick->owner;
    if (pick != st.focus && (top->flags & WF_VISIBLE) && !(pick->flags & WF_DISABLED))
        window_set_focus(pick, 0);
}

void tk_focus_for_press(WINDOW* pressed) {
    WINDOW* focus = g_state.focus;
    if (!focus || !window_is_class(focus, TAG_EDIT) || !window_is_live(pressed) || (pressed->flags & WF_DISABLED) ||
        window_is_class(pressed, TAG_EDIT) || window_is_ancestor(focus, pressed))
        return;
    window_set_focus(pressed, 0);
}

namespace {

bool focusable(const WINDOW* w) { return (w->flags & WF_VISIBLE) && !(w->flags & (WF_DISABLED | WF_NO_TAB_FOCUS)); }

// The first focusable window from `c` on, walking forward or back.
WINDOW* first_focusable(WINDOW* c, bool forward) {
    for (; c; c = forward ? c->next : c->prev)
        if (focusable(c))
            return c;
    return nullptr;
}

// Focus moved by the Tab key: a field it reached below a long page's view
// is brought into it.
WINDOW* tab_to(WINDOW* pick) {
    WINDOW* focused = window_set_focus(pick, 0);
    if (focused == pick)
        window_scroll_into_view(pick);
    return focused;
}

// Tab order: the next focusable sibling of the focus, wrapping round in its
// parent; with no focus in play, the first focusable child of the container.
WINDOW* focus_step(WINDOW* container, bool forward) {
    if (!window_is_live(container))
        return nullptr;
    WINDOW* focus = g_state.focus;
    WINDOW* pick = nullptr;
    if (!focus || focus == container || !window_is_live(focus)) {
        pick = first_focusable(forward ? container->first : container->last, forward);
    } else {
        pick = first_focusable(forward ? focus->next : focus->prev, forward);
        if (!pick && focus->owner)
            pick = first_focusable(forward ? focus->owner->first : focus->owner->last, forward);
    }
    return pick ? tab_to(pick) : nullptr;
}

// The windows below `w` in walking order; each with whether it is a stop.
void ring_order(WINDOW* w, std::vector<std::pair<WINDOW*, bool>>& out) {
    for (WINDOW* c = w->first; c; c = c->next) {
        if (!(c->flags & WF_VISIBLE) || (c->flags & WF_DISABLED))
            continue;
        const bool stop = focusable(c);
        out.emplace_back(c, stop);
        if (!stop)
            ring_order(c, out);
    }
}

WINDOW* ring_step(WINDOW* ring, bool forward) {
    if (!window_is_live(ring))
        return nullptr;
    std::vector<std::pair<WINDOW*, bool>> order;
    ring_order(ring, order);
    const int n = int(order.size());
    // Where the focus is: itself, or the nearest of its ancestors in the
    // walk (a focus inside a stop, such as a COMBO's own field).
    int at = -1;
    for (WINDOW* f = g_state.focus; f && f != ring && at < 0; f = f->owner)
        for (int i = 0; i < n; i++)
            if (order[size_t(i)].first == f) {
                at = i;
                break;
            }
    if (at < 0)
        at = forward ? -1 : n;
    WINDOW* pick = nullptr;
    for (int k = 1; k <= n && !pick; k++) {
        int i = ((at + (forward ? k : -k)) % n + n) % n;
        if (order[size_t(i)].second)
            pick = order[size_t(i)].first;
    }
    return pick ? tab_to(pick) : nullptr;
}

}  // namespace

WINDOW* window_focus_next(WINDOW* container) { return focus_step(container, true); }

WINDOW* window_focus_previous(WINDOW* container) { return focus_step(container, false); }

WINDOW* window_focus_next_in(WINDOW* ring) { return ring_step(ring, true); }

WINDOW* window_focus_previous_in(WINDOW* ring) { return ring_step(ring, false); }

void window_reset_focus_tick() { g_state.last_focus_tick = time_ms(); }

// ---------------------------------------------------------------------------
// Modal loops

WINDOW* window_get_modal() { return g_state.modal; }

bool window_is_in_modal(WINDOW* window) {
    WINDOW* modal = g_state.modal;
    if (!modal)
        return true;
    return window_is_ancestor(modal, window);
}

int window_set_modal(WINDOW* window) {
    if (!window_is_live(window))
        return 0;
    window->flags |= WF_MODAL;
    g_state.modal = window;
    return 1;
}

void window_set_modal_hook(ModalHook hook, intptr_t value) {
    g_state.modal_hook = hook;
    g_state.modal_hook_value = value;
}

intptr_t window_modal_hook_call(WINDOW* window) {
    if (!window)
        window = g_state.modal;
    if (!g_state.modal_hook)
        return reinterpret_cast<intptr_t>(window);
    return g_state.modal_hook(window, g_state.modal_hook_value);
}

intptr_t window_run_modal(WINDOW* window, intptr_t, ModalStep step, intptr_t user) {
    WindowSystemState& st = g_state;
    if (!window_is_live(window))
        return 0;
    // However the loop ends, the keyboard the box holds goes back.
    struct Back {
        uint32_t box;
        FocusNote note;
        ~Back() { tk_focus_back(box, note); }
    } back{window->serial, tk_focus_before(window)};
    st.modal_result = 0;
    window->flags |= WF_MODAL;
    if (st.modal && st.modal != window)
        window_mark_dirty(st.modal);
    st.modal = window;
    while (run_main_loop_step()) {
        if (!window_is_live(window))
            break;
        st.modal = window;
        if (!(window->flags & WF_MODAL))
            break;
        if (st.modal_hook) {
            st.modal_hook(window, st.modal_hook_value);
            if (!window_is_live(window)) {
                st.modal = nullptr;
                return 0;
            }
        }
        if (step) {
            int r = step(window, user);
            if (!window_is_live(window)) {
                st.modal = nullptr;
                return 0;
            }
            if (r == 0)
                break;
        }
    }
    st.modal = nullptr;
    // A window that died during the step ends the loop with 0.
    if (!window_is_live(window))
        return 0;
    return st.modal_result;
}

int window_end_modal(WINDOW* window, intptr_t value) {
    if (!window_is_live(window))
        return 0;
    window->flags &= ~WF_MODAL;
    g_state.modal_result = value;
    return 1;
}

// ---------------------------------------------------------------------------
// Timers. Records are untagged tracked blocks.

int window_set_timer(WINDOW* window, uint32_t interval_ms, int send_now) {
    if (!window_is_live(window))
        return 0;
    WindowTimer* t = window->timer;
    if (!t) {
        t = mem_new<WindowTimer>(0);
        if (!t)
            return 0;
        t->window = window;
        window->timer = t;
        g_state.timers.append(t);
    }
    t->interval = interval_ms;
    t->last_fired = time_ms();
    t->frame_stamp = 0;
    if (send_now)
        window_send_message(window, MSG_TIMER);
    return 1;
}

bool tk_timer_remove(WINDOW* window) {
    WindowTimer* t = window->timer;
    if (!t)
        return false;
    window->timer = nullptr;
    t->unlink();
    mem_delete(t, 0);
    g_state.timers.changed = true;
    return true;
}

int window_kill_timer(WINDOW* window) {
    if (!window_is_live(window))
        return 0;
    return tk_timer_remove(window) ? 1 : 0;
}

namespace {

void run_timers() {
    WindowSystemState& st = g_state;
    uint32_t now = time_ms();
    WindowTimer* t = st.timers.first;
    while (t) {
        WindowTimer* next = t->next;
        if (t->frame_stamp == st.frame_counter) {
            t = next;
            continue;
        }
        t->frame_stamp = st.frame_counter;
        if (uint32_t(now - t->last_fired) > t->interval && t->window) {
            t->last_fired = now;
            st.timers.changed = false;
            window_send_message(t->window, MSG_TIMER);
            if (st.timers.changed) {
                st.timers.changed = false;
                t = st.timers.first;
                continue;
            }
        }
        t = next;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Invalidation

void window_mark_dirty(WINDOW* window) {
    WindowSystemState& st = g_state;
    for (WINDOW* w = window; w; w = w->owner) {
        if (!(w->flags & WF_VISIBLE))
            return;
        st.redraw = true;
        // The window where the climb starts changed itself; the parents are
        // marked only because something inside them did.
        if (w == window)
            w->flags &= ~uint32_t(WF_DIRTY_INSIDE);
        if (w->flags & WF_DIRTY)
            return;
        w->flags |= w == window ? uint32_t(WF_DIRTY) : uint32_t(WF_DIRTY | WF_DIRTY_INSIDE);
        if (st.invalidate_mode == 1 && !(w->flags & WF_TRANSPARENT))
            return;
    }
}

// Beside window_mark_dirty so that it is taken in line: a page of n objects
// sized one by one marks n² siblings, nearly all visible and already dirty
// (one flag dropped, no climb).
void window_mark_children_dirty(WINDOW* parent) {
    for (WINDOW* c = parent->first; c; c = c->next)
        window_mark_dirty(c);
}

int window_invalidate(WINDOW* window) {
    if (!window_is_live(window))
        return 0;
    window->invalidate();
    return 1;
}

void window_set_invalidate_mode(int mode) { g_state.invalidate_mode = mode; }
void window_show_fps(int on) { g_state.fps_shown = on != 0; }
int window_get_fps_shown() { return g_state.fps_shown ? 1 : 0; }

// ---------------------------------------------------------------------------
// Rectangle lists

bool rect_intersect(WindowRect* r, const WindowRect& c) {
    if (!r)
        return false;
    int64_t x0 = r->x > c.x ? r->x : c.x;
    int64_t y0 = r->y > c.y ? r->y : c.y;
    int64_t x1 = int64_t(r->x) + r->width;
    int64_t cx1 = int64_t(c.x) + c.width;
    if (cx1 < x1)
        x1 = cx1;
    int64_t y1 = int64_t(r->y) + r->height;
    int64_t cy1 = int64_t(c.y) + c.height;
    if (cy1 < y1)
        y1 = cy1;
    int64_t w = x1 - x0, h = y1 - y0;
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    *r = WindowRect{int32_t(x0), int32_t(y0), int32_t(w), int32_t(h)};
    return w > 0 && h > 0;
}

namespace {

bool overlaps(const WindowRect& a, const WindowRect& b) {
    return int64_t(a.x) < int64_t(b.x) + b.width && int64_t(b.x) < int64_t(a.x) + a.width &&
           int64_t(a.y) < int64_t(b.y) + b.height && int64_t(b.y) < int64_t(a.y) + a.height && a.width > 0 &&
           a.height > 0 && b.width > 0 && b.height > 0;
}

}  // namespace

int tk_rect_pieces_outside(const WindowRect& r, const WindowRect& cut, WindowRect pieces[4]) {
    int32_t top = r.y > cut.y ? r.y : cut.y;
    int32_t r_bottom = r.y + r.height, c_bottom = cut.y + cut.height;
    int32_t bottom = r_bottom < c_bottom ? r_bottom : c_bottom;
    int32_t r_right = r.x + r.width, c_right = cut.x + cut.width;
    int n = 0;
    if (cut.y > r.y)
        pieces[n++] = WindowRect{r.x, r.y, r.width, cut.y - r.y};
    if (cut.x > r.x)
        pieces[n++] = WindowRect{r.x, top, cut.x - r.x, bottom - top};
    if (c_right < r_right)
        pieces[n++] = WindowRect{c_right, top, r_right - c_right, bottom - top};
    if (c_bottom < r_bottom)
        pieces[n++] = WindowRect{r.x, c_bottom, r.width, r_bottom - c_bottom};
    return n;
}

int dirty_rects_subtract(WindowRect* list, int count, int capacity, const WindowRect& cut) {
    if (!list || count <= 0)
        return count < 0 ? 0 : count;
    int total = count;
    int end = count;  // entries [i, end) are not examined yet
    int i = 0;
    while (i < end) {
        WindowRect r = list[i];
        if (!overlaps(r, cut)) {
            i++;
            continue;
        }
        // The last entry takes its place and is examined next. Once the list
        // is full, pieces that do not fit are dropped: the list of unchanged
        // parts then says less than it could, which only shows more.
        list[i] = list[total - 1];
        total--;
        if (total < end)
            end = total;
        WindowRect pieces[4];
        int n = tk_rect_pieces_outside(r, cut, pieces);
        for (int k = 0; k < n && total < capacity; k++)
            list[total++] = pieces[k];
    }
    return total;
}

// A rectangle list on the stack, left unfilled: WindowRect's member
// initialisers would zero all 16 KB of it for every window painted.
struct RectBuffer {
    alignas(WindowRect) unsigned char raw[sizeof(WindowRect) * DIRTY_RECTS_MAX];
    WindowRect* data() { return reinterpret_cast<WindowRect*>(raw); }
};

// ---------------------------------------------------------------------------
// Background filling

namespace {

// Pieces of `start` (window coordinates) not covered by visible, opaque
// children or by later siblings of the window and of its ancestors.
int visible_pieces(WINDOW* w, const WindowRect& start, WindowRect* list, int capacity) {
    int count = 1;
    list[0] = start;
    WindowRect client_area = w->client;
    // Many children leave many pieces: the cutter only compares each child
    // with the pieces near it. Nothing below calls out, so one will do.
    static RectCutter cutter;
    bool many = w->count >= 32 && tk_sibling_indexes_enabled();
    if (many)
        cutter.start(list, count, capacity);
    for (WINDOW* c = w->first; c && count > 0; c = c->next) {
        if (!(c->flags & WF_VISIBLE) || (c->flags & WF_TRANSPARENT))
            continue;
        WindowRect r{c->abs_x - w->abs_x, c->abs_y - w->abs_y, c->rect.width, c->rect.height};
        if (!rect_intersect(&r, client_area))
            continue;
        count = many ? cutter.cut(r) : dirty_rects_subtract(list, count, capacity, r);
    }
    // Only siblings over `start` can cut anything out of it (the pieces stay
    // inside it), so the index may leave the others out.
    struct Cut {
        WINDOW* w;
        WindowRect* list;
        int* count;
        int capacity;
    } cut{w, list, &count, capacity};
    auto visit = [](WINDOW* s, void* user) {
        Cut& c = *static_cast<Cut*>(user);
        if (!(s->flags & WF_VISIBLE) || (s->flags & WF_TRANSPARENT))
            return true;
        WindowRect r{s->abs_x - c.w->abs_x, s->abs_y - c.w->abs_y, s->rect.width, s->rect.height};
        *c.count = dirty_rects_subtract(c.list, *c.count, c.capacity, r);
        return *c.count > 0;
    };
    WindowRect area{tk_saturate(int64_t(start.x) + w->abs_x), tk_saturate(int64_t(start.y) + w->abs_y), start.width,
                    start.height};
    WINDOW* root = g_state.root;
    for (WINDOW* a = w; a && a != root && count > 0; a = a->owner)
        if (!tk_later_siblings_overlapping(a, area, visit, &cut))
            break;
    return count;
}

}  // namespace

int window_fill_background(WINDOW* window, int x, int y, int width, int height, COLOR colour) {
    if (!window_is_live(window))
        return 0;
    RectBuffer buffer;
    WindowRect* list = buffer.data();
    int count = visible_pieces(window, WindowRect{x, y, width, height}, list, DIRTY_RECTS_MAX);
    if (g_renderer.fill_rect)
        for (int i = 0; i < count; i++)
            g_renderer.fill_rect(list[i].x, list[i].y, list[i].width, list[i].height, colour);
    return count;
}

int window_paint_visible_parts(WINDOW* window, WindowPaint function) {
    if (!window_is_live(window) || !function)
        return 0;
    RectBuffer buffer;
    WindowRect* list = buffer.data();
    int count =
        visible_pieces(window, WindowRect{0, 0, window->rect.width, window->rect.height}, list, DIRTY_RECTS_MAX);
    for (int i = 0; i < count; i++) {
        render_set_clip(list[i].x, list[i].y, list[i].width, list[i].height);
        function(window, window->rect.width, window->rect.height);
        render_reset_clip();
        if (!window_is_live(window))
            break;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Painting

namespace {

void set_draw_area(const WindowRect& position, const WindowRect& clip) {
    render_set_origin(position.x, position.y);
    int limit[4] = {clip.x, clip.y, clip.width, clip.height};
    render_set_clip_limit(limit);
}

}  // namespace

int window_paint_tree(WINDOW* w, WindowRect* unchanged, int count, int capacity, const WindowRect& clip, int force,
                      int origin_x, int origin_y) {
    if (!window_is_live(w) || !(w->flags & WF_VISIBLE))
        return count;
    WindowRect pos{w->abs_x - origin_x, w->abs_y - origin_y, w->rect.width, w->rect.height};
    WindowRect inter = pos;
    if (!rect_intersect(&inter, clip))
        return count;
    force = force || (w->flags & WF_DIRTY);
    if (force) {
        w->flags &= ~uint32_t(WF_DIRTY | WF_DIRTY_INSIDE);
        set_draw_area(pos, inter);
        count = dirty_rects_subtract(unchanged, count, capacity, inter);
        if (WindowPaint paint = tk_paint_of(w))
            paint(w, w->rect.width, w->rect.height);
        if (!window_is_live(w))
            return count;
        // Whatever lies above the repainted area is drawn again later in
        // this walk.
        struct Mark {
            WindowRect inter;
            int origin_x, origin_y;
        } mark{inter, origin_x, origin_y};
        auto visit = [](WINDOW* s, void* user) {
            const Mark& m = *static_cast<const Mark*>(user);
            if (!(s->flags & WF_VISIBLE))
                return true;
            WindowRect r{s->abs_x - m.origin_x, s->abs_y - m.origin_y, s->rect.width, s->rect.height};
            if (overlaps(r, m.inter))
                s->flags |= WF_DIRTY;
            return true;
        };
        WindowRect area{tk_saturate(int64_t(inter.x) + origin_x), tk_saturate(int64_t(inter.y) + origin_y), inter.width,
                        inter.height};
        WINDOW* root = g_state.root;
        for (WINDOW* a = w; a && a != root; a = a->owner)
            tk_later_siblings_overlapping(a, area, visit, &mark);
    }
    if (w->first) {
        WindowRect area{pos.x + w->client.x, pos.y + w->client.y, w->client.width, w->client.height};
        if (rect_intersect(&area, inter)) {
            for (WINDOW* c = w->first; c;) {
                WINDOW* next = c->next;
                count = window_paint_tree(c, unchanged, count, capacity, area, force, origin_x, origin_y);
                if (!window_is_live(w))
                    return count;
                if (window_is_live(c) && c->owner == w)
                    next = c->next;
                else if (next && (!window_is_live(next) || next->owner != w))
                    break;
                c = next;
            }
        }
    }
    if (force && w->overlay) {
        set_draw_area(pos, inter);
        w->overlay(w, w->rect.width, w->rect.height);
    }
    return count;
}

namespace {

void draw_fps_overlay(WindowRect* unchanged, int* count) {
    WindowSystemState& st = g_state;
    float now = time_seconds();
    float frame = now - st.fps_last;
    st.fps_last = now;
    render_set_origin(0, 0);
    WINDOW* root = st.root;
    int limit[4] = {0, 0, root ? root->rect.width : 0, root ? root->rect.height : 0};
    render_set_clip_limit(limit);
    if (g_renderer.fill_rect)
        g_renderer.fill_rect(0, 0, 50, 20, 0);
    int fps = frame > 0.0f ? int(1.0f / frame) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d fps", fps);
    font_draw_text_at(0, 0, tk_font_data(st.fps_font), 0x808080, text);
    *count = dirty_rects_subtract(unchanged, *count, DIRTY_RECTS_MAX, WindowRect{0, 0, 50, 15});
}

// How many separate changed areas a frame draws one by one; more than this
// and the whole window is drawn once.
constexpr int kDamageMax = 32;

struct Damage {
    WindowRect rects[kDamageMax];
    int count = 0;
};

// Gathers the visible area of every changed window (dirty, and not only
// inside) at or below `w`, relative to (origin_x, origin_y), into `out`; the
// marks of the windows passed on the way down are cleared, since drawing
// those areas redraws all that changed in them. False when there are more
// areas than `out` holds.
bool collect_damage(WINDOW* w, const WindowRect& clip, int origin_x, int origin_y, Damage* out) {
    if (!(w->flags & WF_VISIBLE))
        return true;
    WindowRect pos{w->abs_x - origin_x, w->abs_y - origin_y, w->rect.width, w->rect.height};
    if (!rect_intersect(&pos, clip))
        return true;
    if ((w->flags & (WF_DIRTY | WF_DIRTY_INSIDE)) == WF_DIRTY) {
        for (int i = 0; i < out->count; i++) {
            WindowRect inside = pos;
            if (rect_intersect(&inside, out->rects[i]) && inside.x == pos.x && inside.y == pos.y &&
                inside.width == pos.width && inside.height == pos.height)
                return true;  // already drawn with an area that holds it
        }
        if (out->count == kDamageMax)
            return false;
        out->rects[out->count++] = pos;
        return true;
    }
    w->flags &= ~uint32_t(WF_DIRTY | WF_DIRTY_INSIDE);
    if (!w->first)
        return true;
    WindowRect area{w->abs_x - origin_x + w->client.x, w->abs_y - origin_y + w->client.y, w->client.width,
                    w->client.height};
    if (!rect_intersect(&area, pos))
        return true;
    for (WINDOW* c = w->first; c; c = c->next)
        if (!collect_damage(c, area, origin_x, origin_y, out))
            return false;
    return true;
}

// Paints a top-level window whose dirty mark only says that something inside
// it changed: each changed window's area is drawn again from the bottom up,
// everything under and over it included, so the pixels are those a whole
// repaint gives. Only where the drawing target keeps the window's last frame
// (elsewhere the whole window is drawn) and in invalidation mode 0 (mode 1
// draws the marked windows alone).
int paint_changed_parts(WINDOW* top, WindowRect* unchanged, int count, const WindowRect& clip) {
    bool partial = g_state.invalidate_mode == 0 && g_render_backend.keeps_pixels &&
                   (top->flags & (WF_DIRTY | WF_DIRTY_INSIDE)) == uint32_t(WF_DIRTY | WF_DIRTY_INSIDE);
    Damage damage;
    if (!partial || !collect_damage(top, clip, top->abs_x, top->abs_y, &damage) || damage.count == 0)
        return window_paint_tree(top, unchanged, count, DIRTY_RECTS_MAX, clip, 1, top->abs_x, top->abs_y);
    for (int i = 0; i < damage.count && window_is_live(top); i++)
        count = window_paint_tree(top, unchanged, count, DIRTY_RECTS_MAX, damage.rects[i], 1, top->abs_x, top->abs_y);
    return count;
}

bool paint_top_level(WINDOW* top, int force) {
    if (force)
        window_mark_dirty(top);
    NATIVEWINDOW* nw = top->native;
    if (!nw || !native_window_is_visible(nw) || !native_window_can_draw(nw))
        return false;
    top->flags |= WF_VISIBLE;
    if (!render_begin_window(nw))
        return false;
    RectBuffer buffer;
    WindowRect* unchanged = buffer.data();
    unchanged[0] = WindowRect{0, 0, top->rect.width, top->rect.height};
    int count = 1;
    WindowRect clip{0, 0, top->rect.width, top->rect.height};
    if (top->flags & WF_DIRTY)
        count = paint_changed_parts(top, unchanged, count, clip);
    else
        count = window_paint_tree(top, unchanged, count, DIRTY_RECTS_MAX, clip, 0, top->abs_x, top->abs_y);
    render_end_frame();
    if (g_state.fps_shown)
        draw_fps_overlay(unchanged, &count);
    // The native window may have gone with its window during painting.
    if (window_is_live(top) && top->native == nw)
        render_present(nw, reinterpret_cast<const int*>(unchanged), count);
    return true;
}

}  // namespace

int window_paint_now(WINDOW* window) {
    if (!window_is_live(window) || !window->native)
        return 0;
    return paint_top_level(window, 0) ? 1 : 0;
}

namespace {

void frame_common() {
    WindowSystemState& st = g_state;
    st.frame_counter++;
    test_driver_poll();
    refresh_root_geometry();
    run_timers();
    tk_settle_focus();
    uint32_t now = time_ms();
    if (uint32_t(now - st.last_focus_tick) > 500) {
        st.last_focus_tick = now;
        if (st.focus)
            window_send_message(st.focus, MSG_FOCUS_TICK);
    }
    if (st.hints_enabled && st.hint_pending && uint32_t(time_ms() - st.hint_request_time) > 700) {
        st.hint_pending = false;
        hint_show_hovered();
    }
}

}  // namespace

int window_system_idle_ms() {
    const WindowSystemState& st = g_state;
    if (!st.root)
        return INT_MAX;
    if (st.redraw || st.modal || st.mouse_buttons || host_test_link_open())
        return 0;
    const uint32_t now = time_ms();
    int64_t due = INT_MAX;
    // Each fires in the first frame after its period has passed.
    auto until = [&](uint32_t since, uint32_t period) {
        const uint32_t passed = now - since;
        const int64_t left = passed > period ? 0 : int64_t(period - passed) + 1;
        if (left < due)
            due = left;
    };
    for (const WindowTimer* t = st.timers.first; t; t = t->next)
        if (t->window)
            until(t->last_fired, t->interval);
    // Only an edit box's caret blinks on the tick: any other focused window
    // takes its tick with the next frame, and is no reason to wake.
    if (st.focus && window_is_class(st.focus, TAG_EDIT))
        until(st.last_focus_tick, 500);
    if (st.hints_enabled && st.hint_pending)
        until(st.hint_request_time, 700);
    return int(due);
}

void window_system_tick() {
    if (!g_state.root)
        return;
    frame_common();
}

void window_system_frame(int force) {
    WindowSystemState& st = g_state;
    if (!st.root)
        return;
    frame_common();
    if (!st.root)
        return;
    if (!st.redraw && !force)
        return;
    st.redraw = false;
    WINDOW* root = st.root;
    for (WINDOW* top = root->first; top;) {
        WINDOW* next = top->next;
        paint_top_level(top, force);
        if (!st.root)
            return;
        if (window_is_live(top) && top->owner == root)
            next = top->next;
        else if (next && (!window_is_live(next) || next->owner != root))
            break;
        top = next;
    }
}

// ---------------------------------------------------------------------------
// Platform events

namespace {

WINDOW* top_level_of_native(intptr_t native) {
    for (WINDOW* w = g_state.root->first; w; w = w->next)
        if (reinterpret_cast<intptr_t>(w->native) == native)
            return w;
    return nullptr;
}

intptr_t key_dispatch(int event, intptr_t code) {
    WindowSystemState& st = g_state;
    hint_close();
    int state_bit = key_is_down(int(code)) ? 1 : 0;
    if (event == MSG_KEYDOWN)
        key_state_set(int(code), 1);
    else if (event == MSG_KEYUP)
        key_state_set(int(code), 0);
    tk_settle_focus();
    WINDOW* target = st.focus ? st.focus : st.root->first;
    if (!target)
        return 0;
    if (st.modal && !window_is_ancestor(st.modal, target))
        target = st.modal;
    if (!window_is_live(target) || (target->flags & WF_DISABLED))
        return 0;
    WINDOW* root = st.root;
    for (WINDOW* t = target; t && t != root;) {
        st.key_target = t;
        intptr_t r = window_send_message(t, event, code, state_bit, 0);
        if (r)
            return r;
        if (!st.key_target || !window_is_live(t) || t == st.modal)
            break;
        t = t->owner;
    }
    return 0;
}

}  // namespace

intptr_t gui_post_event(int event, intptr_t p1, intptr_t p2) {
    WindowSystemState& st = g_state;
    if (!st.root)
        return 0;
    WINDOW* first = st.root->first;
    PointerRecord* mouse = st.mouse;
    switch (event) {
        case EVENT_WINDOW_RECT: {
            const int* r = reinterpret_cast<const int*>(p2);
            if (!r || r[2] <= 0 || r[3] <= 0)
                return 0;
            WINDOW* w = top_level_of_native(p1);
            if (!w)
                return 0;
            window_move(w, r[0], r[1], 0);
            if (window_is_live(w))
                window_set_size(w, r[2], r[3], 0);
            return 0;
        }
        case EVENT_APP_FOCUS:
            if (p1) {
                // Back from elsewhere: the window that had the focus has it
                // again as it was left (cause 1: a field keeps its caret and
                // selection). A native window of the program's own taking the
                // desktop's focus (a dialog opening) can report this without
                // a loss before it: the focus set meanwhile stays.
                if (!st.focus && st.previous_focus)
                    window_set_focus(st.previous_focus, 1);
            } else {
                // A release made elsewhere never comes: a press that closed
                // a pop-up holds nothing back past the focus.
                if (mouse) {
                    mouse->flags &= ~uint32_t(PF_DISMISSING);
                    pointer_release(mouse);
                }
                tk_settle_focus();
                st.focus_heir = nullptr;
                st.previous_focus = st.focus;
                st.focus = nullptr;
            }
            return 0;
        case MSG_CLOSE: return first ? window_send_message(first, MSG_CLOSE) : 0;
        case MSG_MENU_COMMAND: return first ? window_send_message(first, MSG_MENU_COMMAND, p1) : 0;
        case MSG_POINTER_MOVE: return mouse ? pointer_move(mouse, int(p1), int(p2)) : 0;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_UP:
            if (!mouse)
                return 0;
            if (mouse->x != int(p1) || mouse->y != int(p2)) {
                pointer_move(mouse, int(p1), int(p2));
                if (!pointer_is_live(mouse))
                    return 0;
            }
            if (event == MSG_POINTER_DOWN)
                st.mouse_buttons |= 1;
            else
                st.mouse_buttons &= ~1u;
            return pointer_set_buttons(mouse, int(st.mouse_buttons));
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK:
        case MSG_MIDDLE_DOWN:
        case MSG_MIDDLE_UP:
        case MSG_SECONDARY_DOWN:
        case MSG_SECONDARY_UP:
        case MSG_WHEEL_BACK:
        case MSG_WHEEL_FORWARD:
        case MSG_WHEEL_LEFT:
        case MSG_WHEEL_RIGHT:
        case MSG_POINTER_ENTER:
        case MSG_POINTER_LEAVE:
            if (!mouse)
                return 0;
            pointer_update_hover(mouse);
            if (!pointer_is_live(mouse))
                return 0;
            if (event == MSG_POINTER_DOUBLE || event == MSG_POINTER_DOWN_QUICK)
                mouse->flags |= PF_PRIMARY;
            if (mouse->window)
                return pointer_bubble(mouse->window, event, mouse, int(p1), int(p2));
            return 0;
        case MSG_KEYDOWN:
        case MSG_KEYUP:
        case MSG_CHAR: return key_dispatch(event, p1);
        case MSG_COPYDATA:
        case MSG_DROPFILE: return first ? window_send_message(first, event, p1, p2) : 0;
        case MSG_NATIVE_CLOSE: {
            WINDOW* w = top_level_of_native(p1);
            return w ? window_send_message(w, MSG_NATIVE_CLOSE) : 0;
        }
        default: return 0;
    }
}
